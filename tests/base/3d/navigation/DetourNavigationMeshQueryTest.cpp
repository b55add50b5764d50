#include <gtest/gtest.h>

#include <DetourNavMesh.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/3d/navigation/DetourNavigationMeshQuery.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/navigation/NavigationPath.h"
#include "base/misc/EntityManager.h"
#include "support/CaptureLogSink.h"

namespace detour_navigation_mesh_query_test
{
struct MeshDeleter
{
    void operator()(NavigationMesh* mesh) const { delete mesh; }
};
using MeshPtr = std::unique_ptr<NavigationMesh, MeshDeleter>;
using PathPtr = std::unique_ptr<NavigationMeshPath>;

// Builds a mesh from quads given by corner indices; neighbours come from shared edges.
MeshPtr makeMesh(const std::vector<Vector3>& vertices, const std::vector<std::vector<uint16_t>>& polygons,
                 float cellSize = 0.1f, float cellHeight = 0.05f)
{
    Vector3 lo = vertices[0];
    Vector3 hi = vertices[0];
    for (const Vector3& v : vertices)
        for (int a = 0; a < 3; ++a)
        {
            lo[a] = std::min(lo[a], v[a]);
            hi[a] = std::max(hi[a], v[a]);
        }
    uint32_t indices = 0;
    for (const auto& p : polygons)
        indices += static_cast<uint32_t>(p.size());
    MeshPtr mesh(new NavigationMesh(cellSize, cellHeight, lo, hi, static_cast<uint32_t>(vertices.size()),
                                    static_cast<uint32_t>(polygons.size()), indices));
    for (const Vector3& v : vertices)
        mesh->addVertex(v);
    for (size_t p = 0; p < polygons.size(); ++p)
    {
        const auto& corners = polygons[p];
        std::vector<uint16_t> neighbours(corners.size(), NavigationMesh::NO_NEIGHBOUR);
        for (size_t k = 0; k < corners.size(); ++k)
        {
            const uint16_t a = corners[k];
            const uint16_t b = corners[(k + 1) % corners.size()];
            for (size_t q = 0; q < polygons.size(); ++q)
                for (size_t j = 0; q != p && j < polygons[q].size(); ++j)
                    if (polygons[q][j] == b && polygons[q][(j + 1) % polygons[q].size()] == a)
                        neighbours[k] = static_cast<uint16_t>(q);
        }
        mesh->addNode(corners.data(), neighbours.data(), static_cast<uint32_t>(corners.size()));
    }
    return mesh;
}

// One square floor polygon from (x0, z0) to (x1, z1) at height 0, wound as Recast winds.
MeshPtr floorSquare(float x0, float z0, float x1, float z1)
{
    return makeMesh({{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}}, {{0, 1, 2, 3}});
}

TEST(DetourNavigationMeshQueryTest, MeshWithoutVerticesFindsNothing)
{
    testutil::CaptureLogSink sink;
    NavigationMesh empty(0.3f, 0.2f, Vector3(), Vector3(1, 1, 1), 0, 0, 0);
    DetourNavigationMeshQuery query(empty);
    EXPECT_EQ(sink.all(), "Error: No vertices to create navigation mesh.\n");
    EXPECT_FALSE(query.isValid());

    NavigationPathRequest request;
    request.start = Vector3(1, 2, 3);
    request.end = Vector3(4, 5, 6);
    PathPtr path(query.findPath(request));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->failed, 1u);
    EXPECT_EQ(path->numPoints, 0u);
    EXPECT_EQ(path->start.z, 3.0f);
    EXPECT_EQ(path->end.x, 4.0f);

    bool inside = true;
    Vector3 hit(7, 7, 7);
    Vector3 normal(8, 8, 8);
    EXPECT_EQ(query.findDistanceToWall(Vector3(), 5.0f, inside, hit, normal), -1.0f);
    EXPECT_FALSE(inside);
    EXPECT_EQ(hit.x, 7.0f);
}

TEST(DetourNavigationMeshQueryTest, VerticesWithoutPolygonsCannotBeCreated)
{
    testutil::CaptureLogSink sink;
    NavigationMesh mesh(0.3f, 0.2f, Vector3(), Vector3(1, 1, 1), 3, 0, 0);
    mesh.addVertex(Vector3(0, 0, 0));
    DetourNavigationMeshQuery query(mesh);
    EXPECT_EQ(sink.all(), "Error: Could not ceate navigation mesh.\n");
    EXPECT_FALSE(query.isValid());
}

TEST(DetourNavigationMeshQueryTest, StartAndEndInOnePolygon)
{
    MeshPtr mesh = floorSquare(0, 0, 10, 10);
    DetourNavigationMeshQuery query(*mesh);
    ASSERT_TRUE(query.isValid());
    NavigationPathRequest request;
    request.start = Vector3(2, 0.5f, 2);
    request.end = Vector3(8, 0.5f, 7);
    PathPtr path(query.findPath(request));
    EXPECT_EQ(path->failed, 0u);
    ASSERT_GE(path->numPoints, 2u);
    EXPECT_NEAR(path->points[0].x, 2.0f, 1e-4f);
    EXPECT_NEAR(path->points[0].y, 0.0f, 1e-4f);
    const Vector3 last = path->points[path->numPoints - 1];
    EXPECT_NEAR(last.x, 8.0f, 1e-4f);
    EXPECT_NEAR(last.z, 7.0f, 1e-4f);
    EXPECT_NEAR(last.y, 0.0f, 1e-4f);
    // Steps of the request's size, the last one shorter.
    for (uint32_t i = 1; i + 1 < path->numPoints; ++i)
    {
        const Vector3 d = path->points[i] - path->points[i - 1];
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.z * d.z), 0.5f, 1e-3f) << i;
    }
}

TEST(DetourNavigationMeshQueryTest, UnreachableEndGivesThePartialPath)
{
    // Two floors with a gap: the walk stops at the first floor's point closest to the end.
    MeshPtr mesh = makeMesh({{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {5, 0, 0}, {5, 0, 4}, {9, 0, 4}, {9, 0, 0}},
                            {{0, 1, 2, 3}, {4, 5, 6, 7}});
    DetourNavigationMeshQuery query(*mesh);
    NavigationPathRequest request;
    request.start = Vector3(1, 0, 2);
    request.end = Vector3(8, 0, 3);
    PathPtr path(query.findPath(request));
    EXPECT_EQ(path->failed, 0u);
    ASSERT_GE(path->numPoints, 2u);
    const Vector3 last = path->points[path->numPoints - 1];
    EXPECT_NEAR(last.x, 4.0f, 1e-3f);
    EXPECT_NEAR(last.z, 3.0f, 1e-3f);

    // Off the mesh altogether: no path, but the request's ends.
    request.end = Vector3(50, 0, 50);
    PathPtr none(query.findPath(request));
    EXPECT_EQ(none->failed, 1u);
    EXPECT_EQ(none->numPoints, 0u);
    EXPECT_EQ(none->end.x, 50.0f);
}

// A platform at height 1 reached from a ground strip by a short ramp of 0.5 rad, or around by a
// long ramp of 0.15 rad.
struct RampScene
{
    RampScene()
    {
        const float a = 10.0f - 1.0f / std::tan(0.5f);
        const float b = 2.0f + 1.0f / std::tan(0.15f);
        vertices = {{0, 0, 0}, {2, 0, 0}, {a, 0, 0},  {10, 1, 0},  {12, 1, 0}, {0, 0, 2},
                    {2, 0, 2}, {a, 0, 2}, {10, 1, 2}, {12, 1, 2},  {10, 0, b}, {12, 0, b},
                    {0, 0, b}, {2, 0, b}, {0, 0, b + 2}, {2, 0, b + 2}, {10, 0, b + 2}, {12, 0, b + 2}};
        // Wound like the square floors: (x0, z0), (x0, z1), (x1, z1), (x1, z0).
        polygons = {
            {0, 5, 6, 1},     // ground, west end
            {1, 6, 7, 2},     // ground toward the short ramp
            {2, 7, 8, 3},     // short ramp
            {3, 8, 9, 4},     // platform
            {5, 12, 13, 6},   // ground strip north
            {12, 14, 15, 13}, // north-west corner
            {13, 15, 16, 10}, // ground along the north
            {10, 16, 17, 11}, // bottom of the long ramp
            {8, 10, 11, 9},   // long ramp down from the platform
        };
        mesh = makeMesh(vertices, polygons);
    }
    std::vector<Vector3> vertices;
    std::vector<std::vector<uint16_t>> polygons;
    MeshPtr mesh;
};

TEST(DetourNavigationMeshQueryTest, SlopeLimitsChooseTheRamp)
{
    RampScene scene;
    DetourNavigationMeshQuery query(*scene.mesh);
    ASSERT_TRUE(query.isValid());
    NavigationPathRequest request;
    request.start = Vector3(1, 0, 1);
    request.end = Vector3(11, 1, 1);

    auto farthestNorth = [](const NavigationMeshPath& path) {
        float z = 0.0f;
        for (uint32_t i = 0; i < path.numPoints; ++i)
            z = std::max(z, path.points[i].z);
        return z;
    };

    PathPtr direct(query.findPath(request));
    ASSERT_EQ(direct->failed, 0u);
    EXPECT_LE(farthestNorth(*direct), 2.0f + 1e-3f);
    EXPECT_NEAR(direct->points[direct->numPoints - 1].x, 11.0f, 1e-3f);
    EXPECT_NEAR(direct->points[direct->numPoints - 1].y, 1.0f, 0.06f);

    request.maxSlopeAngle = 0.2f;
    request.slopePenalty = 10000.0f;
    PathPtr around(query.findPath(request));
    ASSERT_EQ(around->failed, 0u);
    EXPECT_GT(farthestNorth(*around), 8.0f);
    EXPECT_NEAR(around->points[around->numPoints - 1].x, 11.0f, 1e-3f);
    EXPECT_NEAR(around->points[around->numPoints - 1].z, 1.0f, 1e-3f);

    // A slope bound every move breaks still finds the only corridor there is.
    request.maxSlopeAngle = 1.57079f;
    request.minSlopeAngle = 1.0f;
    request.end = Vector3(1.5f, 0, 1.5f);
    PathPtr penalised(query.findPath(request));
    EXPECT_EQ(penalised->failed, 0u);
}

TEST(DetourNavigationMeshQueryTest, MoveCostIsDistanceTimesAreaCostWithTheSlopePenalty)
{
    DetourNavigationMeshQuery::PathQueryFilter filter;
    filter.minSlopeSine = -0.5f;
    filter.maxSlopeSine = 0.5f;
    filter.slopePenalty = 100.0f;
    filter.setAreaCost(2, 3.0f);
    dtPoly poly = {};
    poly.setArea(2);
    struct Case
    {
        float b[3];
        float cost;
    };
    const float a[3] = {1, 1, 1};
    const Case cases[] = {
        {{1, 1, 1}, 0.0f},        // no move costs nothing, even where a slope rule would apply
        {{4, 1, 5}, 15.0f},       // flat: 5 m x area cost 3
        {{1, 4, 5}, 1500.0f},     // climbing 0.6 > 0.5: penalised
        {{1, -2, 5}, 1500.0f},    // falling -0.6 < -0.5: penalised
        {{1, 2.8f, 5}, 13.1590f},   // 0.41: within the bounds
    };
    for (const Case& c : cases)
    {
        const float cost =
            filter.getCost(a, c.b, 0, nullptr, nullptr, 0, nullptr, &poly, 0, nullptr, nullptr);
        EXPECT_NEAR(cost, c.cost, c.cost * 1e-4f + 1e-6f) << c.b[0] << " " << c.b[1] << " " << c.b[2];
    }
}

TEST(DetourNavigationMeshQueryTest, DistanceToWall)
{
    MeshPtr mesh = floorSquare(0, 0, 10, 10);
    DetourNavigationMeshQuery query(*mesh);
    bool inside = false;
    Vector3 hit(-1, -1, -1);
    Vector3 normal;
    EXPECT_NEAR(query.findDistanceToWall(Vector3(3, 0, 5), 8.0f, inside, hit, normal), 3.0f, 1e-3f);
    EXPECT_TRUE(inside);
    EXPECT_NEAR(hit.x, 0.0f, 1e-3f);
    EXPECT_NEAR(normal.x, 1.0f, 1e-3f);

    // Beside the polygon but within the search box: found, not inside.
    query.findDistanceToWall(Vector3(11, 0, 5), 3.0f, inside, hit, normal);
    EXPECT_FALSE(inside);

    // Far from every polygon: -1 and the outputs untouched.
    hit = Vector3(7, 7, 7);
    normal = Vector3(8, 8, 8);
    inside = true;
    EXPECT_EQ(query.findDistanceToWall(Vector3(50, 0, 50), 3.0f, inside, hit, normal), -1.0f);
    EXPECT_FALSE(inside);
    EXPECT_EQ(hit.y, 7.0f);
    EXPECT_EQ(normal.z, 8.0f);
}

TEST(DetourNavigationMeshQueryTest, PolygonsWithMoreThanSixCornersAreCut)
{
    // An octagon with a square attached to one of its edges: the octagon becomes two pieces, and the
    // square still links to the piece that holds the shared edge.
    std::vector<Vector3> vertices;
    for (int i = 0; i < 8; ++i)
    {
        const float angle = -static_cast<float>(i) * 0.785398f;
        vertices.emplace_back(5.0f + 4.0f * std::cos(angle), 0.0f, 5.0f + 4.0f * std::sin(angle));
    }
    // The square beyond the edge from corner 6 to corner 7.
    const Vector3 c6 = vertices[6];
    const Vector3 c7 = vertices[7];
    const Vector3 out = Vector3(c7.z - c6.z, 0, c6.x - c7.x);
    vertices.push_back(c7 + out);
    vertices.push_back(c6 + out);
    MeshPtr mesh = makeMesh(vertices, {{0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 9, 8}});
    testutil::CaptureLogSink sink;
    DetourNavigationMeshQuery query(*mesh);
    ASSERT_TRUE(query.isValid()) << sink.all();
    EXPECT_EQ(query.getNumPolygons(), 3u);

    NavigationPathRequest request;
    request.start = vertices[2] * 0.5f + Vector3(2.5f, 0, 2.5f);
    const Vector3 squareCentre = (vertices[6] + vertices[7] + vertices[8] + vertices[9]) * 0.25f;
    request.end = squareCentre;
    PathPtr path(query.findPath(request));
    EXPECT_EQ(path->failed, 0u);
    ASSERT_GT(path->numPoints, 0u);
    const Vector3 last = path->points[path->numPoints - 1];
    EXPECT_NEAR(last.x, squareCentre.x, 1e-2f);
    EXPECT_NEAR(last.z, squareCentre.z, 1e-2f);
}

TEST(DetourNavigationMeshQueryTest, NeighboursNamingNoPolygonBecomeBoundaries)
{
    // Damaged scene data: a neighbour entry past the polygon count must not reach Detour.
    NavigationMesh mesh(0.1f, 0.05f, Vector3(), Vector3(4, 0, 4), 4, 1, 4);
    mesh.addVertex(Vector3(0, 0, 0));
    mesh.addVertex(Vector3(0, 0, 4));
    mesh.addVertex(Vector3(4, 0, 4));
    mesh.addVertex(Vector3(4, 0, 0));
    const uint16_t corners[] = {0, 1, 2, 3};
    const uint16_t neighbours[] = {7, 0, 0xFFFF, 300};
    mesh.addNode(corners, neighbours, 4);
    DetourNavigationMeshQuery query(mesh);
    ASSERT_TRUE(query.isValid());
    bool inside = false;
    Vector3 hit;
    Vector3 normal;
    EXPECT_NEAR(query.findDistanceToWall(Vector3(1, 0, 2), 4.0f, inside, hit, normal), 1.0f, 1e-3f);
    NavigationPathRequest request;
    request.start = Vector3(1, 0, 1);
    request.end = Vector3(3, 0, 3);
    PathPtr path(query.findPath(request));
    EXPECT_EQ(path->failed, 0u);
}

TEST(DetourNavigationMeshQueryTest, RandomPointsLieOnTheMeshWithinTheCircle)
{
    MeshPtr mesh = floorSquare(0, 0, 10, 10);
    DetourNavigationMeshQuery query(*mesh);
    for (int i = 0; i < 20; ++i)
    {
        Vector3 point;
        ASSERT_TRUE(query.findRandomPointAroundCircle(Vector3(5, 0, 5), 2.0f, point));
        EXPECT_GE(point.x, 0.0f);
        EXPECT_LE(point.x, 10.0f);
        EXPECT_NEAR(point.y, 0.0f, 1e-3f);
    }
    const float r = DetourNavigationMeshQuery::getRandomFloat();
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
}

class CountedPath : public NavigationMeshPath
{
public:
    explicit CountedPath(int& deleted) : NavigationMeshPath(Vector3(), Vector3()), mDeleted(deleted) {}
    ~CountedPath() override { ++mDeleted; }

private:
    int& mDeleted;
};

TEST(NavigationPathTest, DeletingTheEntityDeletesItsPathAndUnregistersIt)
{
    int deleted = 0;
    NavigationPath* entity = new NavigationPath("path", 3);
    EXPECT_TRUE(entity->isOfType(EntityType::NavigationPath));
    EXPECT_EQ(entity->getOption(), 3);
    const uint32_t id = entity->getId();
    EXPECT_EQ(EntityManager::getInstance().getEntity(id), entity);
    entity->setPath(new CountedPath(deleted));
    entity->setPath(new CountedPath(deleted));
    EXPECT_EQ(deleted, 1);
    delete entity;
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(EntityManager::getInstance().getEntity(id), nullptr);
}
} // namespace detour_navigation_mesh_query_test
