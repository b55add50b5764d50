#include <gtest/gtest.h>

#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "base/3d/geometry/ConvexHull.h"

namespace convex_hull_test
{
std::vector<float> unitCubeCorners()
{
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i)
    {
        corners.push_back(static_cast<float>(i & 1));
        corners.push_back(static_cast<float>((i >> 1) & 1));
        corners.push_back(static_cast<float>((i >> 2) & 1));
    }
    return corners;
}

struct Hull
{
    std::vector<float> vertices;
    std::vector<int32_t> indices;
};

Hull hullOf(std::vector<float>& points)
{
    float* vertices = nullptr;
    int32_t* indices = nullptr;
    int32_t vertexCount = -1;
    uint32_t triangleCount = 0;
    buildConvexHull(points.data(), static_cast<int32_t>(points.size() / 3), vertices, vertexCount, indices,
                    triangleCount);
    Hull hull;
    EXPECT_NE(vertices, nullptr);
    EXPECT_NE(indices, nullptr);
    hull.vertices.assign(vertices, vertices + vertexCount * 3);
    hull.indices.assign(indices, indices + triangleCount * 3);
    delete[] vertices;
    delete[] indices;
    return hull;
}
} // namespace convex_hull_test

TEST(ConvexHullTest, CubeCornersGivenTwiceMakeTwelveTrianglesFannedPerFace)
{
    using namespace convex_hull_test;
    std::vector<float> points = unitCubeCorners();
    const std::vector<float> corners = points;
    points.insert(points.end(), corners.begin(), corners.end());
    const Hull hull = hullOf(points);
    ASSERT_EQ(hull.vertices.size(), 24u);
    ASSERT_EQ(hull.indices.size(), 36u);
    // The caller's array starts with the kept points in input order.
    for (size_t i = 0; i < corners.size(); ++i)
        EXPECT_EQ(points[i], corners[i]) << i;

    // Triangles come in pairs, one pair per square face, both fanned from the same corner.
    std::set<std::pair<int, float>> faces;
    for (size_t t = 0; t < 12; t += 2)
    {
        const int32_t* a = &hull.indices[t * 3];
        const int32_t* b = &hull.indices[t * 3 + 3];
        EXPECT_EQ(a[0], b[0]) << t;
        EXPECT_EQ(a[2], b[1]) << t;
        // All four corners share one coordinate: the face's axis and side.
        const int32_t quad[4] = {a[0], a[1], a[2], b[2]};
        int axis = -1;
        for (int k = 0; k < 3; ++k)
        {
            bool same = true;
            for (int32_t v : quad)
                same = same && hull.vertices[v * 3 + k] == hull.vertices[quad[0] * 3 + k];
            if (same)
                axis = k;
        }
        ASSERT_GE(axis, 0) << t;
        faces.insert({axis, hull.vertices[quad[0] * 3 + axis]});
    }
    EXPECT_EQ(faces.size(), 6u);
}

TEST(ConvexHullTest, NearPointsAndBadCoordinatesAreFilteredBeforeTheHull)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* label;
        std::vector<float> points;
        std::vector<float> kept;
    };
    const Case cases[] = {
        {"0.0009 apart", {0, 0, 0, 0.03f, 0, 0}, {0, 0, 0}},
        {"0.001 apart", {0, 0, 0, 0.0316228f, 0, 0}, {0, 0, 0, 0.0316228f, 0, 0}},
        {"across a grid cell", {0.031f, 0, 0, 0.0325f, 0, 0, 0.1f, 0.1f, 0.1f}, {0.031f, 0, 0, 0.1f, 0.1f, 0.1f}},
        {"not a number", {nan, 0, 0, 1, 2, 3, 1, nan, 3}, {1, 2, 3}},
        {"infinite", {INFINITY, 0, 0, 4, 5, 6}, {4, 5, 6}},
        {"the first of a cluster wins", {5, 5, 5, 5.01f, 5, 5, 5, 5.02f, 5}, {5, 5, 5}},
    };
    for (const Case& c : cases)
    {
        std::vector<float> points = c.points;
        const uint32_t kept = packDistinctPoints(points.data(), static_cast<uint32_t>(points.size() / 3));
        ASSERT_EQ(kept * 3, c.kept.size()) << c.label;
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(points[i], c.kept[i]) << c.label;
    }

    // No points: no vertices, no triangles, two empty arrays.
    std::vector<float> none;
    float* vertices = nullptr;
    int32_t* indices = nullptr;
    int32_t vertexCount = -1;
    uint32_t triangleCount = 7;
    buildConvexHull(none.data(), 0, vertices, vertexCount, indices, triangleCount);
    EXPECT_EQ(vertexCount, 0);
    EXPECT_EQ(triangleCount, 0u);
    delete[] vertices;
    delete[] indices;
}

TEST(ConvexHullTest, HullTouchesTrianglesThatCrossOrLieInside)
{
    using namespace convex_hull_test;
    const std::vector<float> cube = unitCubeCorners();
    struct Case
    {
        const char* label;
        float triangle[9];
        bool touches;
    };
    const Case cases[] = {
        {"clearly outside", {3, 0, 0, 4, 0, 0, 3, 1, 0}, false},
        {"above the top face", {0, 1.5f, 0, 1, 1.5f, 0, 0, 1.5f, 1}, false},
        {"crossing the surface", {0.5f, 0.5f, 0.5f, 2.5f, 0.5f, 0.5f, 0.5f, 2.5f, 0.5f}, true},
        {"inside", {0.2f, 0.2f, 0.2f, 0.8f, 0.2f, 0.2f, 0.2f, 0.8f, 0.5f}, true},
        {"piercing through", {-1, 0.5f, 0.5f, 2, 0.4f, 0.5f, 2, 0.6f, 0.5f}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convexHullIntersectsTriangle(cube.data(), 8, c.triangle), c.touches) << c.label;
}

TEST(ConvexHullTest, GjkDistanceOfPlacedCloudsAndTheSupportScan)
{
    using namespace convex_hull_test;
    const std::vector<float> cube = unitCubeCorners();
    // B is the same cube moved 3 along x by its matrix and far from the origin along z: the gap is 2.
    GjkPointCloudQuery query;
    query.numPointsA = 8;
    query.pointsA = cube.data();
    query.numPointsB = 8;
    query.pointsB = cube.data();
    query.matrixA.setTranslation(Vector3(0.0f, 0.0f, 100.0f));
    query.matrixB.setTranslation(Vector3(3.0f, 0.0f, 100.0f));
    query.marginB = 0.25f;
    btVoronoiSimplexSolver solver;
    float distance = 0.0f;
    Vector3 normal, pointOnB;
    EXPECT_EQ(computeGjkDistance(solver, query, distance, normal, pointOnB), 0);
    EXPECT_NEAR(distance, 1.75f, 1e-5f);
    EXPECT_NEAR(std::fabs(normal.x), 1.0f, 1e-5f);
    // B's closest point, moved out by its margin, back in world space.
    EXPECT_NEAR(pointOnB.x, 2.75f, 1e-5f);
    EXPECT_GE(pointOnB.z, 99.99f);

    struct SupportCase
    {
        const char* label;
        Vector3 direction;
        Vector3 expected;
    };
    const float points[] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0};
    const SupportCase supports[] = {
        {"along x, first of equals", Vector3(1, 0, 0), Vector3(1, 0, 0)},
        {"along y", Vector3(0, 5, 0), Vector3(0, 2, 0)},
        {"too short counts as x", Vector3(0, 0.009f, 0), Vector3(1, 0, 0)},
    };
    for (const SupportCase& c : supports)
    {
        Vector3 out(9, 9, 9);
        getPointCloudSupport(out, c.direction, points, 4);
        EXPECT_EQ(out.x, c.expected.x) << c.label;
        EXPECT_EQ(out.y, c.expected.y) << c.label;
        EXPECT_EQ(out.z, c.expected.z) << c.label;
    }
    Vector3 none(9, 9, 9);
    getPointCloudSupport(none, Vector3(1, 0, 0), points, 0);
    EXPECT_EQ(none.x, 0.0f);
}
