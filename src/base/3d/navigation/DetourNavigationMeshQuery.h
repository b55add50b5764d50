#pragma once
// The run-time form of a navigation mesh: its polygons handed to Detour as one tile, with a query
// object over it, answering path, wall-distance and random-point questions in the mesh's own space.
// Polygons with more corners than Detour takes are cut into fans of smaller pieces.
#include <cstdint>

#include <DetourNavMeshQuery.h>

#include "base/misc/Vector3.h"

class NavigationMesh;
class dtNavMesh;

// What a caller asks of findPath. Slope angles are radians from the horizontal.
struct NavigationPathRequest
{
    Vector3 start;
    Vector3 end;
    float stepSize = 0.5f;
    float minSlopeAngle = -1.57079f;
    float maxSlopeAngle = 1.57079f;
    float slopePenalty = 10000.0f;
};

// A walked path over the mesh: failed 1 when no path was found (no points then). start and end are
// the request's. The caller owns it.
class NavigationMeshPath
{
public:
    NavigationMeshPath(const Vector3& start, const Vector3& end) : start(start), end(end) {}
    virtual ~NavigationMeshPath() { delete[] points; }
    NavigationMeshPath(const NavigationMeshPath&) = delete;
    NavigationMeshPath& operator=(const NavigationMeshPath&) = delete;

    uint32_t failed = 1;
    uint32_t numPoints = 0;
    Vector3 start;
    Vector3 end;
    Vector3* points = nullptr;
};

class DetourNavigationMeshQuery
{
public:
    // The most polygons of a corridor and the most points of a walked path.
    static constexpr int MAX_CORRIDOR_POLYGONS = 256;
    static constexpr int MAX_PATH_POINTS = 2048;

    // Prices moves by distance times the area cost, times the penalty where the move climbs or falls
    // more steeply than the slope bounds allow. Detour here is built with plain (non-virtual) filter
    // members, so Detour's own searches never call this; the corridor search of findPath does.
    class PathQueryFilter : public dtQueryFilter
    {
    public:
        float getCost(const float* pa, const float* pb, const dtPolyRef prevRef, const dtMeshTile* prevTile,
                      const dtPoly* prevPoly, const dtPolyRef curRef, const dtMeshTile* curTile, const dtPoly* curPoly,
                      const dtPolyRef nextRef, const dtMeshTile* nextTile, const dtPoly* nextPoly) const;

        float minSlopeSine = -1.0f;
        float maxSlopeSine = 1.0f;
        float slopePenalty = 1.0f;
    };

    // Builds the Detour data of mesh; on failure (logged) the object answers as if nothing were found.
    explicit DetourNavigationMeshQuery(const NavigationMesh& mesh);
    ~DetourNavigationMeshQuery();
    DetourNavigationMeshQuery(const DetourNavigationMeshQuery&) = delete;
    DetourNavigationMeshQuery& operator=(const DetourNavigationMeshQuery&) = delete;

    bool isValid() const { return mQuery != nullptr; }
    // How many Detour polygons the mesh's polygons became.
    uint32_t getNumPolygons() const { return mNumPolygons; }

    // Never null.
    NavigationMeshPath* findPath(const NavigationPathRequest& request) const;
    // The distance from position to the nearest wall within maxRadius, with the wall point and its
    // normal; inside tells whether position lies within the outline of its nearest polygon. -1, the
    // outputs other than inside unchanged, when no polygon lies within maxRadius (4 vertically).
    float findDistanceToWall(const Vector3& position, float maxRadius, bool& inside, Vector3& hitPosition,
                             Vector3& hitNormal) const;
    // A random point on the mesh reachable from the polygon nearest centre, within radius of it.
    bool findRandomPointAroundCircle(const Vector3& centre, float radius, Vector3& out) const;
    // The random source of Detour's random-point searches: uniform in [0, 1).
    static float getRandomFloat();

    const dtQueryFilter& getFilter() const { return mFilter; }
    dtNavMeshQuery* getDetourQuery() const { return mQuery; }

private:
    // The polygon corridor from startRef to endRef priced with filter: Detour's A* rules over the
    // one tile. Returns the corridor length (0 when none); a corridor that cannot reach endRef ends
    // at the polygon nearest to endPos.
    int findCorridor(dtPolyRef startRef, dtPolyRef endRef, const float* startPos, const float* endPos,
                     const PathQueryFilter& filter, dtPolyRef* corridor, int maxCorridor) const;
    void release();

    dtNavMesh* mNavMesh = nullptr;
    dtNavMeshQuery* mQuery = nullptr;
    dtQueryFilter mFilter;
    uint32_t mNumPolygons = 0;
};
