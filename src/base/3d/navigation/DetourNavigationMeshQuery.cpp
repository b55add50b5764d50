#include "base/3d/navigation/DetourNavigationMeshQuery.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <queue>
#include <vector>

#include "base/3d/navigation/NavigationMesh.h"
#include "base/misc/Log.h"
#include "base/misc/PCGRand.h"

namespace detour_navigation_mesh_query_detail
{
// Detour keeps polygon indices in 15 bits of its neighbour words.
constexpr uint32_t MAX_POLYGONS = 0x7FFE;
constexpr uint16_t NULL_INDEX = 0xFFFF;
constexpr int VERTS_PER_POLYGON = 6;
// Vertex coordinates are stored as 16-bit cell counts.
constexpr float MAX_CELLS = 65000.0f;
// Detour's heuristic scale: just below 1 so that ties lean towards the goal.
constexpr float HEURISTIC_SCALE = 0.999f;
constexpr float STEER_SLOP = 0.01f;
constexpr float STEER_HEIGHT = 1000.0f;
constexpr int MAX_VISITED = 16;
constexpr float STORED_AREA_COSTS[] = {1.0f, 10.0f, 1.0f, 1.0f, 2.0f, 1.5f};

// One piece of a mesh polygon as handed to Detour.
struct Piece
{
    uint32_t node;
    uint16_t corners[VERTS_PER_POLYGON];
    // Per edge: the mesh polygon's own edge number, or -1 for a cut inside the polygon.
    int32_t sourceEdge[VERTS_PER_POLYGON];
    // Per edge: the piece across a cut.
    uint32_t cutNeighbour[VERTS_PER_POLYGON];
    int count;
};

// Replaces the corridor's start, up to the furthest polygon it shares with visited, by the visited
// polygons, staying within maxPath.
int fixupCorridor(dtPolyRef* path, int npath, int maxPath, const dtPolyRef* visited, int nvisited)
{
    int furthestPath = -1;
    int furthestVisited = -1;
    for (int i = npath - 1; i >= 0 && furthestPath < 0; --i)
    {
        for (int j = nvisited - 1; j >= 0; --j)
        {
            if (path[i] == visited[j])
            {
                furthestPath = i;
                furthestVisited = j;
                break;
            }
        }
    }
    if (furthestPath < 0)
        return npath;
    const int req = nvisited - furthestVisited;
    const int orig = std::min(furthestPath + 1, npath);
    int size = std::max(0, npath - orig);
    if (req + size > maxPath)
        size = maxPath - req;
    if (size > 0)
        std::memmove(path + req, path + orig, static_cast<size_t>(size) * sizeof(dtPolyRef));
    for (int i = 0; i < req; ++i)
        path[i] = visited[(nvisited - 1) - i];
    return req + size;
}
} // namespace detour_navigation_mesh_query_detail

float DetourNavigationMeshQuery::PathQueryFilter::getCost(const float* pa, const float* pb, const dtPolyRef,
                                                          const dtMeshTile*, const dtPoly*, const dtPolyRef,
                                                          const dtMeshTile*, const dtPoly* curPoly, const dtPolyRef,
                                                          const dtMeshTile*, const dtPoly*) const
{
    const float distance = dtVdist(pa, pb);
    if (distance == 0.0f)
        return 0.0f;
    float cost = distance * getAreaCost(curPoly->getArea());
    const float sine = (pb[1] - pa[1]) / distance;
    if (!(sine >= minSlopeSine) || sine > maxSlopeSine)
        cost *= slopePenalty;
    return cost;
}

DetourNavigationMeshQuery::DetourNavigationMeshQuery(const NavigationMesh& mesh)
{
    using namespace detour_navigation_mesh_query_detail;
    mFilter.setIncludeFlags(0xFFFF);
    mFilter.setExcludeFlags(0);
    for (int area = 0; area < 6; ++area)
        mFilter.setAreaCost(area, STORED_AREA_COSTS[area]);

    Log& log = Log::getInstance();
    const uint32_t numVertices = mesh.getNumVertices();
    if (numVertices == 0)
    {
        log.printError("Error: No vertices to create navigation mesh.\n");
        return;
    }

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

    // Polygons with more corners than Detour takes become fans of pieces around their first corner.
    const uint32_t numNodes = mesh.getNumNodes();
    std::vector<Piece> pieces;
    std::vector<uint32_t> firstPiece(numNodes, 0);
    std::vector<uint32_t> numPieces(numNodes, 0);
    for (uint32_t n = 0; n < numNodes; ++n)
    {
        const uint32_t count = mesh.getNode(n).count;
        const uint16_t* corners = mesh.getNodeVertexIndices(n);
        if (count < 3 || !mesh.areVertexIndicesValid(corners, count))
            continue;
        firstPiece[n] = static_cast<uint32_t>(pieces.size());
        for (uint32_t start = 1; start + 1 < count;)
        {
            const uint32_t end = std::min<uint32_t>(start + VERTS_PER_POLYGON - 2, count - 1);
            Piece piece = {};
            piece.node = n;
            int k = 0;
            piece.corners[k] = corners[0];
            piece.sourceEdge[k++] = start == 1 ? 0 : -1;
            for (uint32_t i = start; i <= end; ++i)
            {
                piece.corners[k] = corners[i];
                piece.sourceEdge[k++] = i < end ? static_cast<int32_t>(i) : (end == count - 1 ? static_cast<int32_t>(end) : -1);
            }
            piece.count = k;
            const uint32_t index = static_cast<uint32_t>(pieces.size());
            if (start != 1)
            {
                piece.cutNeighbour[0] = index - 1;
                pieces.back().cutNeighbour[pieces.back().count - 1] = index;
            }
            pieces.push_back(piece);
            ++numPieces[n];
            start = end;
        }
    }
    const uint32_t numPolygons = static_cast<uint32_t>(pieces.size());

    // Neighbours are the mesh's own entries, pointed at the piece that holds the shared edge; entries
    // that name no usable polygon become boundaries (Detour does not check them).
    std::vector<uint16_t> polygons(static_cast<size_t>(numPolygons) * 2 * VERTS_PER_POLYGON, NULL_INDEX);
    for (uint32_t p = 0; p < numPolygons; ++p)
    {
        const Piece& piece = pieces[p];
        uint16_t* polygon = polygons.data() + static_cast<size_t>(p) * 2 * VERTS_PER_POLYGON;
        const uint16_t* ownNeighbours = mesh.getNodeNeighbourIndices(piece.node);
        for (int e = 0; e < piece.count; ++e)
        {
            polygon[e] = piece.corners[e];
            if (piece.sourceEdge[e] < 0)
            {
                polygon[VERTS_PER_POLYGON + e] = static_cast<uint16_t>(piece.cutNeighbour[e]);
                continue;
            }
            const uint16_t other = ownNeighbours[piece.sourceEdge[e]];
            if (other == NavigationMesh::NO_NEIGHBOUR || other >= numNodes || numPieces[other] == 0 ||
                other == piece.node)
                continue;
            if (numPieces[other] == 1)
            {
                polygon[VERTS_PER_POLYGON + e] = static_cast<uint16_t>(firstPiece[other]);
                continue;
            }
            const uint16_t a = piece.corners[e];
            const uint16_t b = piece.corners[(e + 1) % piece.count];
            for (uint32_t q = firstPiece[other]; q < firstPiece[other] + numPieces[other]; ++q)
            {
                const Piece& candidate = pieces[q];
                for (int f = 0; f < candidate.count; ++f)
                {
                    const uint16_t c = candidate.corners[f];
                    const uint16_t d = candidate.corners[(f + 1) % candidate.count];
                    if ((c == b && d == a) || (c == a && d == b))
                        polygon[VERTS_PER_POLYGON + e] = static_cast<uint16_t>(q);
                }
            }
        }
    }

    std::vector<uint16_t> vertices(static_cast<size_t>(numVertices) * 3);
    for (uint32_t i = 0; i < numVertices; ++i)
    {
        const Vector3 v = mesh.getVertex(i);
        vertices[3 * i + 0] = static_cast<uint16_t>(std::lround((v.x - boundsMin.x) / cellSize));
        vertices[3 * i + 1] = static_cast<uint16_t>(std::lround((v.y - boundsMin.y) / cellHeight));
        vertices[3 * i + 2] = static_cast<uint16_t>(std::lround((v.z - boundsMin.z) / cellSize));
    }
    std::vector<uint16_t> flags(numPolygons, 0x0101);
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
    params.cs = cellSize;
    params.ch = cellHeight;
    params.buildBvTree = true;

    unsigned char* data = nullptr;
    int dataSize = 0;
    mNavMesh = dtAllocNavMesh();
    mQuery = dtAllocNavMeshQuery();
    if (mNavMesh == nullptr || mQuery == nullptr || numPolygons == 0 || numPolygons > MAX_POLYGONS ||
        numVertices >= 0xFFFF || !dtCreateNavMeshData(&params, &data, &dataSize))
    {
        log.printError("Error: Could not ceate navigation mesh.\n");
        release();
        return;
    }
    if (dtStatusFailed(mNavMesh->init(data, dataSize, DT_TILE_FREE_DATA)))
    {
        // A failed init has not taken the tile, so the data is still ours.
        dtFree(data);
        log.printError("Error: Could not init navigation mesh.\n");
        release();
        return;
    }
    // Detour sizes its node hash as a quarter of the nodes rounded to a power of two, which is zero
    // for fewer than four nodes, so tiny meshes get four.
    const int searchNodes = std::max<int>(static_cast<int>(numPolygons), 4);
    if (dtStatusFailed(mQuery->init(mNavMesh, searchNodes)))
    {
        log.printError("Error: Could not init navigation query object.\n");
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

float DetourNavigationMeshQuery::getRandomFloat()
{
    return MathUtil::getRandomFloat();
}

int DetourNavigationMeshQuery::findCorridor(dtPolyRef startRef, dtPolyRef endRef, const float* startPos,
                                            const float* endPos, const PathQueryFilter& filter, dtPolyRef* corridor,
                                            int maxCorridor) const
{
    using namespace detour_navigation_mesh_query_detail;
    const dtNavMesh* navMesh = mNavMesh;
    const dtMeshTile* tile = navMesh->getTile(0);
    if (tile == nullptr || tile->header == nullptr || !mNavMesh->isValidPolyRef(startRef) ||
        !mNavMesh->isValidPolyRef(endRef))
        return 0;
    const dtPolyRef base = mNavMesh->getPolyRefBase(tile);
    const uint32_t numPolygons = static_cast<uint32_t>(tile->header->polyCount);
    auto indexOf = [&](dtPolyRef ref) {
        unsigned int salt = 0, it = 0, ip = 0;
        mNavMesh->decodePolyId(ref, salt, it, ip);
        return static_cast<uint32_t>(ip);
    };
    const uint32_t start = indexOf(startRef);
    const uint32_t end = indexOf(endRef);
    if (start >= numPolygons || end >= numPolygons)
        return 0;

    constexpr uint8_t OPEN = 1;
    constexpr uint8_t CLOSED = 2;
    constexpr uint32_t NONE = 0xFFFFFFFFu;
    struct SearchNode
    {
        float pos[3];
        float cost;
        float total;
        uint32_t parent;
        uint8_t flags;
    };
    // One search node per polygon.
    std::vector<SearchNode> nodes(numPolygons, SearchNode{{0, 0, 0}, 0, 0, NONE, 0});
    using Entry = std::pair<float, uint32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;

    SearchNode& first = nodes[start];
    dtVcopy(first.pos, startPos);
    first.cost = 0.0f;
    first.total = dtVdist(startPos, endPos) * HEURISTIC_SCALE;
    first.flags = OPEN;
    open.push({first.total, start});
    uint32_t lastBest = start;
    float lastBestCost = first.total;

    while (!open.empty())
    {
        const Entry top = open.top();
        open.pop();
        SearchNode& best = nodes[top.second];
        // Entries left behind by a cheaper route to the same polygon.
        if (!(best.flags & OPEN) || top.first != best.total)
            continue;
        best.flags = CLOSED;
        const uint32_t bestIndex = top.second;
        if (bestIndex == end)
        {
            lastBest = end;
            break;
        }
        const dtPoly* bestPoly = &tile->polys[bestIndex];
        const uint32_t parentIndex = best.parent;
        const dtPoly* parentPoly = parentIndex != NONE ? &tile->polys[parentIndex] : nullptr;
        const dtPolyRef parentRef = parentIndex != NONE ? (base | parentIndex) : 0;
        const dtPolyRef bestRef = base | bestIndex;
        for (int e = 0; e < bestPoly->vertCount; ++e)
        {
            const unsigned short nei = bestPoly->neis[e];
            if (nei == 0 || (nei & DT_EXT_LINK))
                continue;
            const uint32_t next = nei - 1u;
            if (next >= numPolygons || next == parentIndex)
                continue;
            const dtPoly* nextPoly = &tile->polys[next];
            const dtPolyRef nextRef = base | next;
            // The base's pass test (Detour keeps it out of line in its library).
            if ((nextPoly->flags & filter.getIncludeFlags()) == 0 || (nextPoly->flags & filter.getExcludeFlags()) != 0)
                continue;
            SearchNode& node = nodes[next];
            if (node.flags == 0)
            {
                // Entered through the middle of the shared edge.
                const float* va = &tile->verts[bestPoly->verts[e] * 3];
                const float* vb = &tile->verts[bestPoly->verts[(e + 1) % bestPoly->vertCount] * 3];
                dtVlerp(node.pos, va, vb, 0.5f);
            }
            float cost;
            float heuristic;
            if (next == end)
            {
                const float curCost = filter.getCost(best.pos, node.pos, parentRef, tile, parentPoly, bestRef, tile,
                                                     bestPoly, nextRef, tile, nextPoly);
                const float endCost = filter.getCost(node.pos, endPos, bestRef, tile, bestPoly, nextRef, tile,
                                                     nextPoly, 0, nullptr, nullptr);
                cost = best.cost + curCost + endCost;
                heuristic = 0.0f;
            }
            else
            {
                const float curCost = filter.getCost(best.pos, node.pos, parentRef, tile, parentPoly, bestRef, tile,
                                                     bestPoly, nextRef, tile, nextPoly);
                cost = best.cost + curCost;
                heuristic = dtVdist(node.pos, endPos) * HEURISTIC_SCALE;
            }
            const float total = cost + heuristic;
            if ((node.flags & (OPEN | CLOSED)) && total >= node.total)
                continue;
            node.parent = bestIndex;
            node.cost = cost;
            node.total = total;
            node.flags = OPEN;
            open.push({total, next});
            if (heuristic < lastBestCost)
            {
                lastBestCost = heuristic;
                lastBest = next;
            }
        }
    }

    // Walk back from the polygon reached; a corridor longer than the buffer keeps its start.
    int length = 0;
    for (uint32_t i = lastBest; i != NONE; i = nodes[i].parent)
        ++length;
    uint32_t node = lastBest;
    for (; length > maxCorridor; --length)
        node = nodes[node].parent;
    for (int i = length - 1; i >= 0; --i)
    {
        corridor[i] = base | node;
        node = nodes[node].parent;
    }
    return length;
}

NavigationMeshPath* DetourNavigationMeshQuery::findPath(const NavigationPathRequest& request) const
{
    using namespace detour_navigation_mesh_query_detail;
    NavigationMeshPath* path = new NavigationMeshPath(request.start, request.end);
    if (mQuery == nullptr)
        return path;

    const float extents[3] = {2.0f, 4.0f, 2.0f};
    const float startCentre[3] = {request.start.x, request.start.y, request.start.z};
    const float endCentre[3] = {request.end.x, request.end.y, request.end.z};
    float startNearest[3];
    float endNearest[3];
    dtPolyRef startRef = 0;
    dtPolyRef endRef = 0;
    mQuery->findNearestPoly(startCentre, extents, &mFilter, &startRef, startNearest);
    mQuery->findNearestPoly(endCentre, extents, &mFilter, &endRef, endNearest);
    if (startRef == 0 || endRef == 0)
        return path;

    PathQueryFilter filter;
    filter.minSlopeSine = std::cos(std::max(1.57079f - request.minSlopeAngle, 0.0f));
    filter.maxSlopeSine = std::cos(std::max(1.57079f - request.maxSlopeAngle, 0.0f));
    filter.slopePenalty = request.slopePenalty;

    dtPolyRef corridor[MAX_CORRIDOR_POLYGONS];
    int corridorLength =
        findCorridor(startRef, endRef, startNearest, endNearest, filter, corridor, MAX_CORRIDOR_POLYGONS);
    if (corridorLength == 0)
        return path;

    std::vector<Vector3> points;
    float position[3];
    float target[3];
    if (dtStatusFailed(mQuery->closestPointOnPoly(corridor[0], startCentre, position, nullptr)) ||
        dtStatusFailed(mQuery->closestPointOnPoly(corridor[corridorLength - 1], endCentre, target, nullptr)))
        return path;
    points.emplace_back(position[0], position[1], position[2]);

    while (corridorLength > 0 && points.size() < MAX_PATH_POINTS)
    {
        // The next corner far enough from where we stand.
        float corners[3 * 3];
        unsigned char cornerFlags[3];
        dtPolyRef cornerRefs[3];
        int numCorners = 0;
        mQuery->findStraightPath(position, target, corridor, corridorLength, corners, cornerFlags, cornerRefs,
                                 &numCorners, 3);
        int steer = 0;
        for (; steer < numCorners; ++steer)
        {
            const float* c = corners + 3 * steer;
            const float dx = c[0] - position[0];
            const float dz = c[2] - position[2];
            if (dx * dx + dz * dz >= STEER_SLOP * STEER_SLOP || std::fabs(c[1] - position[1]) >= STEER_HEIGHT)
                break;
        }
        if (steer >= numCorners)
            break;
        const float* steerPoint = corners + 3 * steer;
        const bool endOfPath = (cornerFlags[steer] & DT_STRAIGHTPATH_END) != 0;

        const float dx = steerPoint[0] - position[0];
        const float dz = steerPoint[2] - position[2];
        const float length = std::sqrt(dx * dx + dz * dz);
        float scale = 1.0f;
        if (!(endOfPath && length < request.stepSize) && length > 0.0f)
            scale = request.stepSize / length;
        const float moveTarget[3] = {position[0] + dx * scale, position[1], position[2] + dz * scale};

        float reached[3];
        dtPolyRef visited[MAX_VISITED];
        int numVisited = 0;
        mQuery->moveAlongSurface(corridor[0], position, moveTarget, &mFilter, reached, visited, &numVisited,
                                 MAX_VISITED);
        corridorLength = fixupCorridor(corridor, corridorLength, MAX_CORRIDOR_POLYGONS, visited, numVisited);
        float height = reached[1];
        if (corridorLength > 0 && dtStatusSucceed(mQuery->getPolyHeight(corridor[0], reached, &height)))
            reached[1] = height;
        const float previousHeight = position[1];
        dtVcopy(position, reached);

        const float rx = steerPoint[0] - position[0];
        const float rz = steerPoint[2] - position[2];
        if (endOfPath && rx * rx + rz * rz < STEER_SLOP * STEER_SLOP && std::fabs(position[1] - previousHeight) < 1.0f)
        {
            points.emplace_back(target[0], target[1], target[2]);
            break;
        }
        points.emplace_back(position[0], position[1], position[2]);
    }

    path->failed = 0;
    path->numPoints = static_cast<uint32_t>(points.size());
    path->points = new Vector3[points.size()];
    std::copy(points.begin(), points.end(), path->points);
    return path;
}

float DetourNavigationMeshQuery::findDistanceToWall(const Vector3& position, float maxRadius, bool& inside,
                                                    Vector3& hitPosition, Vector3& hitNormal) const
{
    inside = false;
    if (mQuery == nullptr)
        return -1.0f;
    const float centre[3] = {position.x, position.y, position.z};
    const float extents[3] = {maxRadius, 4.0f, maxRadius};
    float nearest[3];
    dtPolyRef ref = 0;
    mQuery->findNearestPoly(centre, extents, &mFilter, &ref, nearest);
    if (ref == 0 || !mNavMesh->isValidPolyRef(ref))
        return -1.0f;
    float distance = -1.0f;
    float hit[3] = {hitPosition.x, hitPosition.y, hitPosition.z};
    float normal[3] = {hitNormal.x, hitNormal.y, hitNormal.z};
    if (dtStatusFailed(mQuery->findDistanceToWall(ref, centre, maxRadius, &mFilter, &distance, hit, normal)))
        return -1.0f;
    hitPosition = Vector3(hit[0], hit[1], hit[2]);
    hitNormal = Vector3(normal[0], normal[1], normal[2]);

    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    mNavMesh->getTileAndPolyByRefUnsafe(ref, &tile, &poly);
    float outline[3 * DT_VERTS_PER_POLYGON];
    for (int i = 0; i < poly->vertCount; ++i)
        dtVcopy(outline + 3 * i, &tile->verts[poly->verts[i] * 3]);
    inside = dtPointInPolygon(centre, outline, poly->vertCount);
    return distance;
}

bool DetourNavigationMeshQuery::findRandomPointAroundCircle(const Vector3& centre, float radius, Vector3& out) const
{
    if (mQuery == nullptr)
        return false;
    const float position[3] = {centre.x, centre.y, centre.z};
    const float extents[3] = {2.0f, 4.0f, 2.0f};
    float nearest[3];
    dtPolyRef startRef = 0;
    mQuery->findNearestPoly(position, extents, &mFilter, &startRef, nearest);
    if (startRef == 0)
        return false;
    dtPolyRef randomRef = 0;
    float point[3];
    if (dtStatusFailed(mQuery->findRandomPointAroundCircle(startRef, position, radius, &mFilter, &getRandomFloat,
                                                          &randomRef, point)))
        return false;
    out = Vector3(point[0], point[1], point[2]);
    return true;
}
