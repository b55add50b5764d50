#include "base/3d/navigation/NavigationMeshBuilder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "base/3d/navigation/NavigationMesh.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/VerboseLogging.h"

void RecastBuildContext::doLog(const rcLogCategory category, const char* message, const int length)
{
    (void)length;
    if (category == RC_LOG_WARNING)
        Log::getInstance().printWarning("Warning: %s\n", message);
    else if (category == RC_LOG_ERROR)
        Log::getInstance().printError("Error:  %s\n", message);
    else
        Log::getInstance().print("%s\n", message);
}

namespace navigation_mesh_builder_detail
{
constexpr int VERTS_PER_POLYGON = 6;

// Everything the build allocates, freed on every way out.
struct BuildState
{
    rcHeightfield* solid = nullptr;
    rcCompactHeightfield* chf = nullptr;
    rcContourSet* cset = nullptr;
    rcPolyMesh* pmesh = nullptr;

    ~BuildState()
    {
        rcFreePolyMesh(pmesh);
        rcFreeContourSet(cset);
        rcFreeCompactHeightfield(chf);
        rcFreeHeightField(solid);
    }
};

NavigationMesh* fail(const char* message)
{
    Log::getInstance().printError("%s", message);
    return nullptr;
}
} // namespace navigation_mesh_builder_detail

NavigationMesh* buildNavigationMesh(const NavigationMeshBuildInput& input)
{
    using namespace navigation_mesh_builder_detail;
    RecastBuildContext context;
    BuildState state;

    const int walkableHeight = static_cast<int>(std::ceil(input.agentHeight / input.cellHeight));
    const int walkableClimb = static_cast<int>(std::ceil(input.agentMaxClimb / input.cellHeight));
    const int walkableRadius = static_cast<int>(std::ceil(input.agentRadius / input.cellSize));
    const int maxEdgeLength = static_cast<int>(input.maxEdgeLength / input.cellSize);
    const float cellArea = input.cellSize * input.cellSize;
    const int minRegionArea = static_cast<int>(input.minRegionArea / cellArea);
    const int mergeRegionArea = static_cast<int>(input.mergeRegionArea / cellArea);
    const int numVertices = static_cast<int>(input.numVertices);
    const int numTriangles = static_cast<int>(input.numTriangles);

    float boundsMin[3];
    float boundsMax[3];
    rcCalcBounds(input.vertices, numVertices, boundsMin, boundsMax);
    int gridWidth = 0;
    int gridHeight = 0;
    rcCalcGridSize(boundsMin, boundsMax, input.cellSize, &gridWidth, &gridHeight);

    Log& log = Log::getInstance();
    if (verboseLogging)
    {
        log.print(" Cell size: %f Cell height: %f Slope angle: %f Agent radius: %f Agent height:%f\n", input.cellSize,
                  input.cellHeight, input.slopeAngle, input.agentRadius, input.agentHeight);
        log.print(" Input: %u triangles %u vertices\n", input.numTriangles, input.numVertices);
        log.print(" Bounds: %f,%f,%f to %f,%f,%f\n", boundsMin[0], boundsMin[1], boundsMin[2], boundsMax[0],
                  boundsMax[1], boundsMax[2]);
        log.print(" Grid: %d x %d = %d cells\n", gridWidth, gridHeight, gridWidth * gridHeight);
    }

    state.solid = rcAllocHeightfield();
    if (state.solid == nullptr)
        return fail("Error: buildNavigation, out of memory 'solid'.\n");
    if (!rcCreateHeightfield(&context, *state.solid, gridWidth, gridHeight, boundsMin, boundsMax, input.cellSize,
                             input.cellHeight))
        return fail("Error: buildNavigation, could not create solid heightfield.\n");

    std::vector<unsigned char> areas(input.numTriangles, 0);
    rcMarkWalkableTriangles(&context, input.slopeAngle, input.vertices, numVertices, input.triangles, numTriangles,
                            areas.data());
    if (input.triangleFlags != nullptr)
    {
        for (uint32_t i = 0; i < input.numTriangles; ++i)
        {
            if (input.triangleFlags[i] & 1)
                areas[i] = RC_WALKABLE_AREA;
            if (input.triangleFlags[i] & 2)
                areas[i] = RC_NULL_AREA;
        }
    }
    if (verboseLogging)
    {
        const long walkable = std::count_if(areas.begin(), areas.end(), [](unsigned char a) { return a != 0; });
        log.print(" Walkable: %d triangles\n", static_cast<int>(walkable));
    }

    rcRasterizeTriangles(&context, input.vertices, numVertices, input.triangles, areas.data(), numTriangles,
                         *state.solid, 1);
    rcFilterLowHangingWalkableObstacles(&context, walkableClimb, *state.solid);
    rcFilterLedgeSpans(&context, walkableHeight, walkableClimb, *state.solid);
    rcFilterWalkableLowHeightSpans(&context, walkableHeight, *state.solid);

    state.chf = rcAllocCompactHeightfield();
    if (state.chf == nullptr)
        return fail("Error: buildNavigation: Out of memory 'chf'.");
    if (!rcBuildCompactHeightfield(&context, walkableHeight, walkableClimb, *state.solid, *state.chf))
        return fail("Error: buildNavigation: Could not build compact data.");
    if (!rcErodeWalkableArea(&context, walkableRadius, *state.chf))
        return fail("Error: buildNavigation: Could not erode.");
    if (!rcBuildDistanceField(&context, *state.chf))
        return fail("Error: buildNavigation: Could not build distance field.");
    // One tile without a border.
    if (!rcBuildRegions(&context, *state.chf, 0, minRegionArea, mergeRegionArea))
        return fail("Error: buildNavigation: Could not build regions.");

    state.cset = rcAllocContourSet();
    if (state.cset == nullptr)
        return fail("Error: buildNavigation: Out of memory 'cset'.");
    if (!rcBuildContours(&context, *state.chf, input.maxEdgeError, maxEdgeLength, *state.cset, RC_CONTOUR_TESS_WALL_EDGES))
        return fail("Error: buildNavigation: Could not create contours.");

    state.pmesh = rcAllocPolyMesh();
    if (state.pmesh == nullptr)
        return fail("Error: buildNavigation: Out of memory 'pmesh'.");
    if (!rcBuildPolyMesh(&context, *state.cset, VERTS_PER_POLYGON, *state.pmesh))
        return fail("Error: buildNavigation: Could not triangulate contours.");
    const rcPolyMesh& pmesh = *state.pmesh;
    if (verboseLogging)
        log.print("Output: %i polygons %i vertices( %i KB)\n", pmesh.npolys, pmesh.nverts,
                  (pmesh.npolys * 6 * 4 + pmesh.nverts * 6) / 1024);

    const uint32_t numPolygons = static_cast<uint32_t>(pmesh.npolys);
    NavigationMesh* mesh = new NavigationMesh(
        input.cellSize, input.cellHeight, Vector3(pmesh.bmin[0], pmesh.bmin[1], pmesh.bmin[2]),
        Vector3(pmesh.bmax[0], pmesh.bmax[1], pmesh.bmax[2]), static_cast<uint32_t>(pmesh.nverts), numPolygons,
        numPolygons * VERTS_PER_POLYGON);
    for (int i = 0; i < pmesh.nverts; ++i)
    {
        const unsigned short* v = pmesh.verts + 3 * i;
        mesh->addVertex(Vector3(v[0] * pmesh.cs + pmesh.bmin[0], v[1] * pmesh.ch + pmesh.bmin[1],
                                v[2] * pmesh.cs + pmesh.bmin[2]));
    }
    for (uint32_t p = 0; p < numPolygons; ++p)
    {
        const unsigned short* polygon = pmesh.polys + static_cast<size_t>(p) * 2 * pmesh.nvp;
        uint16_t corners[VERTS_PER_POLYGON];
        uint16_t neighbours[VERTS_PER_POLYGON];
        uint32_t count = 0;
        while (count < static_cast<uint32_t>(pmesh.nvp) && count < VERTS_PER_POLYGON &&
               polygon[count] != RC_MESH_NULL_IDX)
        {
            corners[count] = polygon[count];
            const unsigned short neighbour = polygon[pmesh.nvp + count];
            // Recast marks tile-border portals with the high bit; one tile has no other tile there.
            neighbours[count] = (neighbour & 0x8000) ? NavigationMesh::NO_NEIGHBOUR : neighbour;
            ++count;
        }
        mesh->addNode(corners, neighbours, count);
    }
    return mesh;
}

namespace navigation_mesh_builder_detail
{
struct Polygon
{
    std::vector<uint16_t> corners;
    std::vector<uint16_t> neighbours;
};

// The longest closed chain of boundary edges (neighbour NO_NEIGHBOUR) of polygons [first, end), as
// its vertex list with the first vertex repeated at the end; empty when no chain closes.
std::vector<uint32_t> findLongestBoundaryLoop(const std::vector<Polygon>& polygons, size_t first, size_t end,
                                              const std::vector<Vector3>& points)
{
    struct Edge
    {
        uint32_t from;
        uint32_t to;
    };
    std::vector<Edge> edges;
    for (size_t p = first; p < end; ++p)
    {
        const Polygon& polygon = polygons[p];
        const size_t count = polygon.corners.size();
        for (size_t k = 0; k < count; ++k)
        {
            if (polygon.neighbours[k] == NavigationMesh::NO_NEIGHBOUR)
                edges.push_back({polygon.corners[k], polygon.corners[(k + 1) % count]});
        }
    }
    std::vector<bool> taken(edges.size(), false);
    std::vector<uint32_t> best;
    float bestLength = 0.0f;
    for (;;)
    {
        size_t start = edges.size();
        for (size_t e = edges.size(); e-- > 0;)
        {
            if (!taken[e])
            {
                start = e;
                break;
            }
        }
        if (start == edges.size())
            break;
        taken[start] = true;
        std::vector<uint32_t> chain = {edges[start].from, edges[start].to};
        float length = (points[edges[start].to] - points[edges[start].from]).length();
        bool stuck = false;
        while (chain.back() != chain.front())
        {
            size_t next = edges.size();
            for (size_t e = 0; e < edges.size(); ++e)
            {
                if (!taken[e] && edges[e].from == chain.back())
                {
                    next = e;
                    break;
                }
            }
            if (next == edges.size())
            {
                stuck = true;
                break;
            }
            taken[next] = true;
            length += (points[edges[next].to] - points[edges[next].from]).length();
            chain.push_back(edges[next].to);
        }
        if (stuck)
            break;
        if (length > bestLength)
        {
            bestLength = length;
            best = chain;
        }
    }
    return best;
}
} // namespace navigation_mesh_builder_detail

NavigationMesh* mergeNavigationMeshes(const Matrix4x4& worldA, const NavigationMesh& meshA, const Matrix4x4& worldB,
                                      const NavigationMesh& meshB, float maxDistance, bool flatten)
{
    using namespace navigation_mesh_builder_detail;
    const uint32_t numA = meshA.getNumVertices();
    const uint32_t numB = meshB.getNumVertices();
    const uint32_t polygonsA = meshA.getNumNodes();
    const uint32_t polygonsB = meshB.getNumNodes();
    // 16-bit indices: beyond these counts vertex and polygon numbers would wrap onto others, and
    // 0xFFFF is the empty neighbour.
    if (static_cast<uint64_t>(numA) + numB > 0xFFFF || static_cast<uint64_t>(polygonsA) + polygonsB > 0xFFFE)
    {
        Log::getInstance().printError(
            "Error: Could not merge navigation meshes: %u vertices and %u polygons exceed 65535 and 65534.\n",
            numA + numB, polygonsA + polygonsB);
        return nullptr;
    }

    // 1. The points in a frame with the world axes around node A's position.
    const Vector3 origin = worldA.getTranslation();
    std::vector<Vector3> points;
    points.reserve(numA + numB);
    for (uint32_t i = 0; i < numA; ++i)
        points.push_back(worldA.transformPoint(meshA.getVertex(i)) - origin);
    for (uint32_t i = 0; i < numB; ++i)
        points.push_back(worldB.transformPoint(meshB.getVertex(i)) - origin);
    if (flatten)
    {
        for (Vector3& p : points)
            p.y = 0.0f;
    }

    std::vector<Polygon> polygons;
    polygons.reserve(polygonsA + polygonsB);
    for (uint32_t p = 0; p < polygonsA; ++p)
    {
        const uint32_t count = meshA.getNode(p).count;
        const uint16_t* corners = meshA.getNodeVertexIndices(p);
        const uint16_t* neighbours = meshA.getNodeNeighbourIndices(p);
        polygons.push_back({std::vector<uint16_t>(corners, corners + count),
                            std::vector<uint16_t>(neighbours, neighbours + count)});
    }
    for (uint32_t p = 0; p < polygonsB; ++p)
    {
        const uint32_t count = meshB.getNode(p).count;
        const uint16_t* corners = meshB.getNodeVertexIndices(p);
        const uint16_t* neighbours = meshB.getNodeNeighbourIndices(p);
        Polygon polygon;
        for (uint32_t k = 0; k < count; ++k)
        {
            polygon.corners.push_back(static_cast<uint16_t>(corners[k] + numA));
            polygon.neighbours.push_back(neighbours[k] == NavigationMesh::NO_NEIGHBOUR
                                             ? NavigationMesh::NO_NEIGHBOUR
                                             : static_cast<uint16_t>(neighbours[k] + polygonsA));
        }
        polygons.push_back(std::move(polygon));
    }
    // Indices outside their mesh (damaged scene data) would read past the points.
    for (Polygon& polygon : polygons)
    {
        for (uint16_t& corner : polygon.corners)
            corner = std::min<uint16_t>(corner, static_cast<uint16_t>(points.empty() ? 0 : points.size() - 1));
    }
    if (points.empty())
        polygons.clear();

    // 2. and 3. The seam: vertices of boundary edges of A and B that face each other.
    const std::vector<uint32_t> loopA = findLongestBoundaryLoop(polygons, 0, polygonsA, points);
    const std::vector<uint32_t> loopB = findLongestBoundaryLoop(polygons, polygonsA, polygons.size(), points);
    const float maxDistanceSq = maxDistance * maxDistance;
    std::set<uint32_t> seamSet;
    Vector3 direction;
    for (size_t i = 0; i + 1 < loopA.size(); ++i)
    {
        const Vector3& a0 = points[loopA[i]];
        const Vector3& a1 = points[loopA[i + 1]];
        for (size_t j = 0; j + 1 < loopB.size(); ++j)
        {
            const Vector3& b0 = points[loopB[j]];
            const Vector3& b1 = points[loopB[j + 1]];
            int close = 0;
            close += MathUtil::getPointSegmentDistanceSquared(b0, b1, a0) < maxDistanceSq;
            close += MathUtil::getPointSegmentDistanceSquared(b0, b1, a1) < maxDistanceSq;
            close += MathUtil::getPointSegmentDistanceSquared(a0, a1, b0) < maxDistanceSq;
            close += MathUtil::getPointSegmentDistanceSquared(a0, a1, b1) < maxDistanceSq;
            if (close >= 2)
            {
                seamSet.insert({loopA[i], loopA[i + 1], loopB[j], loopB[j + 1]});
                direction = direction + (a1 - a0);
            }
        }
    }
    std::vector<uint32_t> seam(seamSet.begin(), seamSet.end());
    Vector3 axis = direction;
    if (axis.lengthSquared() > 0.000001f)
        axis = axis * (1.0f / axis.length());
    std::stable_sort(seam.begin(), seam.end(),
                     [&](uint32_t l, uint32_t r) { return points[l].dot(axis) < points[r].dot(axis); });

    // 4. The merged mesh.
    const uint32_t extra = seam.size() > 3 ? static_cast<uint32_t>(seam.size()) - 2 : 0;
    const uint32_t polygonCapacity = std::min<uint32_t>(polygonsA + polygonsB + extra, 0xFFFE);
    const uint32_t indexCapacity = meshA.getNumIndices() + meshB.getNumIndices() + 3 * extra;
    Vector3 boundsMin;
    Vector3 boundsMax;
    if (!points.empty())
    {
        boundsMin = points[0];
        boundsMax = points[0];
        for (const Vector3& p : points)
        {
            for (int axisIndex = 0; axisIndex < 3; ++axisIndex)
            {
                boundsMin[axisIndex] = std::min(boundsMin[axisIndex], p[axisIndex]);
                boundsMax[axisIndex] = std::max(boundsMax[axisIndex], p[axisIndex]);
            }
        }
    }

    // 5. Stitching: triangles and quads across the seam, walking it with one anchor per mesh.
    if (!seam.empty())
    {
        std::map<std::pair<uint16_t, uint16_t>, std::pair<uint32_t, uint32_t>> edgeMap;
        for (uint32_t p = 0; p < polygons.size(); ++p)
        {
            const size_t count = polygons[p].corners.size();
            for (size_t k = 0; k < count; ++k)
                edgeMap.emplace(std::make_pair(polygons[p].corners[k], polygons[p].corners[(k + 1) % count]),
                                std::make_pair(p, static_cast<uint32_t>(k)));
        }
        auto meshOf = [numA](uint32_t vertex) { return vertex < numA ? 0 : 1; };
        size_t anchor[2] = {seam.size(), seam.size()};
        for (size_t i = 0; i < seam.size(); ++i)
        {
            if (anchor[meshOf(seam[i])] == seam.size())
                anchor[meshOf(seam[i])] = i;
        }
        uint32_t indicesUsed = meshA.getNumIndices() + meshB.getNumIndices();
        if (anchor[0] != seam.size() && anchor[1] != seam.size())
        {
            for (size_t i = 0; i < seam.size(); ++i)
            {
                if (i == anchor[0] || i == anchor[1])
                    continue;
                size_t j = i + 1;
                while (j < seam.size() && (j == anchor[0] || j == anchor[1]))
                    ++j;
                const uint32_t v = seam[i];
                const uint32_t a = seam[anchor[0]];
                const uint32_t b = seam[anchor[1]];
                const Vector3& pa = points[a];
                const Vector3& pb = points[b];
                const Vector3& pv = points[v];
                std::vector<uint16_t> corners;
                if ((pv.z - pa.z) * (pb.x - pa.x) - (pv.x - pa.x) * (pb.z - pa.z) >= 0.0f)
                    corners = {static_cast<uint16_t>(b), static_cast<uint16_t>(a), static_cast<uint16_t>(v)};
                else
                    corners = {static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(v)};
                const int own = meshOf(v);
                if (j >= seam.size() || meshOf(seam[j]) == own)
                {
                    anchor[own] = i;
                }
                else
                {
                    const uint16_t w = static_cast<uint16_t>(seam[j]);
                    if (own != meshOf(corners[1]))
                        corners = {corners[0], corners[1], w, static_cast<uint16_t>(v)};
                    else
                        corners.push_back(w);
                    anchor[own] = i;
                    anchor[1 - own] = j;
                }
                if (polygons.size() >= polygonCapacity || indicesUsed + corners.size() > indexCapacity)
                    continue;
                const uint32_t index = static_cast<uint32_t>(polygons.size());
                Polygon polygon;
                polygon.corners = corners;
                polygon.neighbours.assign(corners.size(), NavigationMesh::NO_NEIGHBOUR);
                for (size_t k = 0; k < corners.size(); ++k)
                {
                    const uint16_t from = corners[k];
                    const uint16_t to = corners[(k + 1) % corners.size()];
                    auto match = edgeMap.find(std::make_pair(to, from));
                    if (match != edgeMap.end())
                    {
                        polygon.neighbours[k] = static_cast<uint16_t>(match->second.first);
                        polygons[match->second.first].neighbours[match->second.second] = static_cast<uint16_t>(index);
                    }
                }
                for (size_t k = 0; k < corners.size(); ++k)
                    edgeMap.emplace(std::make_pair(corners[k], corners[(k + 1) % corners.size()]),
                                    std::make_pair(index, static_cast<uint32_t>(k)));
                indicesUsed += static_cast<uint32_t>(corners.size());
                polygons.push_back(std::move(polygon));
            }
        }
    }

    NavigationMesh* merged =
        new NavigationMesh(std::max(meshA.getCellSize(), meshB.getCellSize()),
                           std::max(meshA.getCellHeight(), meshB.getCellHeight()), boundsMin, boundsMax,
                           static_cast<uint32_t>(points.size()), polygonCapacity, indexCapacity);
    for (const Vector3& p : points)
        merged->addVertex(p);
    for (const Polygon& polygon : polygons)
        merged->addNode(polygon.corners.data(), polygon.neighbours.data(), static_cast<uint32_t>(polygon.corners.size()));
    return merged;
}
