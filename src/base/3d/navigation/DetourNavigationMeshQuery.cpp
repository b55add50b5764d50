#include "base/3d/navigation/DetourNavigationMeshQuery.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/3d/navigation/NavigationMesh.h"
#include "base/misc/Log.h"

namespace detour_navigation_mesh_query_detail
{
// Detour keeps polygon indices in 15 bits of its neighbour words.
constexpr uint32_t MAX_POLYGONS = 0x7FFE;
constexpr uint16_t NULL_INDEX = 0xFFFF;
constexpr int VERTS_PER_POLYGON = DT_VERTS_PER_POLYGON;
// Vertex coordinates are stored as 16-bit cell counts.
constexpr float MAX_CELLS = 65000.0f;

uint64_t edgeKey(uint16_t a, uint16_t b)
{
    const uint16_t low = std::min(a, b);
    const uint16_t high = std::max(a, b);
    return (static_cast<uint64_t>(low) << 16) | high;
}
} // namespace detour_navigation_mesh_query_detail

DetourNavigationMeshQuery::DetourNavigationMeshQuery(const NavigationMesh& mesh)
{
    using namespace detour_navigation_mesh_query_detail;
    const uint32_t numVertices = mesh.getNumVertices();
    if (numVertices < 3 || mesh.getNumNodes() == 0)
        return;

    // The grid bounds, widened to every vertex: a vertex outside them would wrap when quantised.
    Vector3 boundsMin = mesh.getGridMinBound();
    Vector3 boundsMax = mesh.getGridMaxBound();
    for (uint32_t i = 0; i < numVertices; ++i)
    {
        const Vector3 v = mesh.getVertex(i);
        for (int axis = 0; axis < 3; ++axis)
        {
            boundsMin[axis] = std::min(boundsMin[axis], v[axis]);
            boundsMax[axis] = std::max(boundsMax[axis], v[axis]);
        }
    }
    // Cells no finer than the mesh's own and coarse enough for 16-bit coordinates.
    const float extentXZ = std::max(boundsMax.x - boundsMin.x, boundsMax.z - boundsMin.z);
    const float extentY = boundsMax.y - boundsMin.y;
    const float cellSize = std::max({mesh.getCellSize(), extentXZ / MAX_CELLS, 1e-4f});
    const float cellHeight = std::max({mesh.getCellHeight(), extentY / MAX_CELLS, 1e-4f});

    std::vector<uint16_t> vertices(static_cast<size_t>(numVertices) * 3);
    for (uint32_t i = 0; i < numVertices; ++i)
    {
        const Vector3 v = mesh.getVertex(i);
        vertices[3 * i + 0] = static_cast<uint16_t>(std::lround((v.x - boundsMin.x) / cellSize));
        vertices[3 * i + 1] = static_cast<uint16_t>(std::lround((v.y - boundsMin.y) / cellHeight));
        vertices[3 * i + 2] = static_cast<uint16_t>(std::lround((v.z - boundsMin.z) / cellSize));
    }

    // Nodes with more corners than Detour takes become fans of pieces sharing the first corner.
    std::vector<uint16_t> polygons;
    uint32_t numPolygons = 0;
    bool tooMany = false;
    for (uint32_t n = 0; n < mesh.getNumNodes() && !tooMany; ++n)
    {
        const uint32_t count = mesh.getNode(n).count;
        const uint16_t* corners = mesh.getNodeVertexIndices(n);
        if (count < 3)
            continue;
        bool valid = true;
        for (uint32_t i = 0; i < count; ++i)
            valid = valid && corners[i] < numVertices;
        if (!valid)
            continue;
        for (uint32_t start = 1; start + 1 < count;)
        {
            const uint32_t end = std::min(start + VERTS_PER_POLYGON - 2, count - 1);
            if (numPolygons >= MAX_POLYGONS)
            {
                tooMany = true;
                break;
            }
            const size_t base = polygons.size();
            polygons.resize(base + 2 * VERTS_PER_POLYGON, NULL_INDEX);
            uint32_t k = 0;
            polygons[base + k++] = corners[0];
            for (uint32_t i = start; i <= end; ++i)
                polygons[base + k++] = corners[i];
            ++numPolygons;
            start = end;
        }
    }
    if (tooMany)
    {
        Log::getInstance().printError("Error: Navigation mesh has more than %u polygons for path finding.\n",
                                      MAX_POLYGONS);
        return;
    }
    if (numPolygons == 0)
        return;

    // Neighbours from shared edges: an edge used by exactly two pieces joins them.
    std::unordered_map<uint64_t, std::pair<uint32_t, uint32_t>> firstUse;
    firstUse.reserve(numPolygons * 4);
    for (uint32_t p = 0; p < numPolygons; ++p)
    {
        uint16_t* polygon = polygons.data() + static_cast<size_t>(p) * 2 * VERTS_PER_POLYGON;
        int corners = 0;
        while (corners < VERTS_PER_POLYGON && polygon[corners] != NULL_INDEX)
            ++corners;
        for (int e = 0; e < corners; ++e)
        {
            const uint64_t key = edgeKey(polygon[e], polygon[(e + 1) % corners]);
            auto inserted = firstUse.emplace(key, std::make_pair(p, static_cast<uint32_t>(e)));
            if (inserted.second)
                continue;
            const uint32_t other = inserted.first->second.first;
            const uint32_t otherEdge = inserted.first->second.second;
            uint16_t* otherPolygon = polygons.data() + static_cast<size_t>(other) * 2 * VERTS_PER_POLYGON;
            if (other != p && otherPolygon[VERTS_PER_POLYGON + otherEdge] == NULL_INDEX)
            {
                otherPolygon[VERTS_PER_POLYGON + otherEdge] = static_cast<uint16_t>(p);
                polygon[VERTS_PER_POLYGON + e] = static_cast<uint16_t>(other);
            }
        }
    }

    std::vector<uint16_t> flags(numPolygons, 1);
    std::vector<uint8_t> areas(numPolygons, 0);
    dtNavMeshCreateParams params = {};
    params.verts = vertices.data();
    params.vertCount = static_cast<int>(numVertices);
    params.polys = polygons.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = static_cast<int>(numPolygons);
    params.nvp = VERTS_PER_POLYGON;
    params.bmin[0] = boundsMin.x;
    params.bmin[1] = boundsMin.y;
    params.bmin[2] = boundsMin.z;
    params.bmax[0] = boundsMax.x;
    params.bmax[1] = boundsMax.y;
    params.bmax[2] = boundsMax.z;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.5f;
    params.walkableClimb = 0.5f;
    params.cs = cellSize;
    params.ch = cellHeight;
    params.buildBvTree = true;

    unsigned char* data = nullptr;
    int dataSize = 0;
    if (!dtCreateNavMeshData(&params, &data, &dataSize))
    {
        Log::getInstance().printError("Error: Failed to build the path-finding data of a navigation mesh.\n");
        return;
    }
    mNavMesh = dtAllocNavMesh();
    if (mNavMesh == nullptr || dtStatusFailed(mNavMesh->init(data, dataSize, DT_TILE_FREE_DATA)))
    {
        // A failed init has not taken the tile, so the data is still ours.
        dtFree(data);
        Log::getInstance().printError("Error: Failed to build the path-finding data of a navigation mesh.\n");
        release();
        return;
    }
    mQuery = dtAllocNavMeshQuery();
    if (mQuery == nullptr || dtStatusFailed(mQuery->init(mNavMesh, MAX_SEARCH_NODES)))
    {
        Log::getInstance().printError("Error: Failed to build the path-finding data of a navigation mesh.\n");
        release();
        return;
    }
    mNumPolygons = numPolygons;
}

DetourNavigationMeshQuery::~DetourNavigationMeshQuery()
{
    release();
}

void DetourNavigationMeshQuery::release()
{
    // The query refers to the navigation data, so it goes first.
    if (mQuery != nullptr)
    {
        dtFreeNavMeshQuery(mQuery);
        mQuery = nullptr;
    }
    if (mNavMesh != nullptr)
    {
        dtFreeNavMesh(mNavMesh);
        mNavMesh = nullptr;
    }
    mNumPolygons = 0;
}

bool DetourNavigationMeshQuery::findNearestPoint(const Vector3& position, const Vector3& halfExtents,
                                                 Vector3& out) const
{
    if (mQuery == nullptr)
        return false;
    const float centre[3] = {position.x, position.y, position.z};
    const float extents[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    float nearest[3] = {0.0f, 0.0f, 0.0f};
    dtQueryFilter filter;
    dtPolyRef polygon = 0;
    if (dtStatusFailed(mQuery->findNearestPoly(centre, extents, &filter, &polygon, nearest)) || polygon == 0)
        return false;
    out = Vector3(nearest[0], nearest[1], nearest[2]);
    return true;
}

bool DetourNavigationMeshQuery::findPath(const Vector3& start, const Vector3& end, const Vector3& halfExtents,
                                         std::vector<Vector3>& out) const
{
    out.clear();
    if (mQuery == nullptr)
        return false;
    dtQueryFilter filter;
    const float extents[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    const float startCentre[3] = {start.x, start.y, start.z};
    const float endCentre[3] = {end.x, end.y, end.z};
    float startPoint[3];
    float endPoint[3];
    dtPolyRef startPolygon = 0;
    dtPolyRef endPolygon = 0;
    if (dtStatusFailed(mQuery->findNearestPoly(startCentre, extents, &filter, &startPolygon, startPoint)) ||
        startPolygon == 0)
        return false;
    if (dtStatusFailed(mQuery->findNearestPoly(endCentre, extents, &filter, &endPolygon, endPoint)) ||
        endPolygon == 0)
        return false;

    std::vector<dtPolyRef> corridor(MAX_PATH_POLYGONS);
    int corridorLength = 0;
    const dtStatus status = mQuery->findPath(startPolygon, endPolygon, startPoint, endPoint, &filter,
                                             corridor.data(), &corridorLength, MAX_PATH_POLYGONS);
    if (dtStatusFailed(status) || corridorLength == 0)
        return false;
    // A partial corridor ends at the polygon nearest to the end: the path goes there.
    float target[3] = {endPoint[0], endPoint[1], endPoint[2]};
    if (corridor[corridorLength - 1] != endPolygon)
    {
        if (dtStatusFailed(mQuery->closestPointOnPoly(corridor[corridorLength - 1], endPoint, target, nullptr)))
            return false;
    }

    std::vector<float> points(static_cast<size_t>(MAX_PATH_POLYGONS) * 3);
    int numPoints = 0;
    if (dtStatusFailed(mQuery->findStraightPath(startPoint, target, corridor.data(), corridorLength, points.data(),
                                                nullptr, nullptr, &numPoints, MAX_PATH_POLYGONS)))
        return false;
    out.reserve(static_cast<size_t>(numPoints));
    for (int i = 0; i < numPoints; ++i)
        out.emplace_back(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
    return corridor[corridorLength - 1] == endPolygon;
}
