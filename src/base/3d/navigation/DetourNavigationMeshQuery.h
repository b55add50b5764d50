#pragma once
// The run-time form of a navigation mesh for path finding: the mesh's polygons handed to Detour as
// one tile, with a query object over it. Nodes with more corners than Detour takes are cut into fans
// of smaller convex pieces, and neighbours are found again from shared edges, so any convex node list
// works. Positions are in the mesh's own space.
#include <cstdint>
#include <vector>

#include "base/misc/Vector3.h"

class NavigationMesh;
class dtNavMesh;
class dtNavMeshQuery;

class DetourNavigationMeshQuery
{
public:
    // The most search nodes one path query may visit.
    static constexpr int MAX_SEARCH_NODES = 2048;
    // The most polygons one path may cross.
    static constexpr int MAX_PATH_POLYGONS = 1024;

    // Builds the Detour data of mesh; a mesh without usable polygons gives a query that finds nothing
    // (isValid false), with an error in the log when the mesh could not be converted.
    explicit DetourNavigationMeshQuery(const NavigationMesh& mesh);
    ~DetourNavigationMeshQuery();
    DetourNavigationMeshQuery(const DetourNavigationMeshQuery&) = delete;
    DetourNavigationMeshQuery& operator=(const DetourNavigationMeshQuery&) = delete;

    bool isValid() const { return mQuery != nullptr; }
    // How many Detour polygons the mesh's nodes became.
    uint32_t getNumPolygons() const { return mNumPolygons; }

    // The point of the mesh nearest to position within the box of halfExtents around it.
    bool findNearestPoint(const Vector3& position, const Vector3& halfExtents, Vector3& out) const;
    // The corners of the shortest path from start to end (both snapped to the mesh within
    // halfExtents), start and end included. False, out empty, when either end is off the mesh or no
    // path exists; a path that ends short of an unreachable end is returned with false.
    bool findPath(const Vector3& start, const Vector3& end, const Vector3& halfExtents, std::vector<Vector3>& out) const;

private:
    // Frees the navigation data and the query.
    void release();

    dtNavMesh* mNavMesh = nullptr;
    dtNavMeshQuery* mQuery = nullptr;
    uint32_t mNumPolygons = 0;
};
