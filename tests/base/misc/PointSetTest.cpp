#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/3d/geometry/Brep.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/PointSet.h"

namespace point_set_test
{
// Checks that every point lies inside the box (rows 0 to 2 axes, row 3 centre).
void expectEncloses(const Matrix4x4& box, const float halfExtents[3], const Brep& brep, float tolerance)
{
    const Vector3 centre = box.getTranslation();
    for (uint32_t i = 0; i < brep.getNumPoints(); ++i)
    {
        const BrepPoint& p = brep.getPoint(i);
        const Vector3 offset = Vector3(p.x, p.y, p.z) - centre;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float along = std::fabs(offset.dot(box.getRow(axis)));
            ASSERT_LE(along, halfExtents[axis] + tolerance) << "point " << i << " axis " << axis;
        }
    }
}

void expectOrthonormalRows(const Matrix4x4& box)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(box.getRow(i).length(), 1.0f, 1e-5f) << i;
        for (int j = i + 1; j < 3; ++j)
            EXPECT_NEAR(box.getRow(i).dot(box.getRow(j)), 0.0f, 1e-4f) << i << "," << j;
    }
}
}

TEST(PointSet, PrincipalAxisOfAnElongatedCloud)
{
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> coords;
    for (int i = 0; i < 400; ++i)
    {
        const float along = normal(random) * 10.0f;
        coords.insert(coords.end(), {along * 0.7071068f + normal(random), along * 0.7071068f + normal(random),
                                     normal(random) * 0.5f});
    }
    PointSet set(coords.data(), 400);
    Vector3 centroid;
    MathUtil::centrePoints(set, centroid);
    Vector3 axis;
    const float eigenvalue = MathUtil::getPrincipalAxis(set, axis);
    EXPECT_GT(eigenvalue, 0.0f);
    EXPECT_NEAR(std::fabs(axis.x), 0.7071f, 0.02f);
    EXPECT_NEAR(std::fabs(axis.y), 0.7071f, 0.02f);
    EXPECT_NEAR(axis.z, 0.0f, 0.02f);
    EXPECT_GT(axis.x * axis.y, 0.0f);

    PointSet empty;
    MathUtil::centrePoints(empty, centroid);
    EXPECT_EQ(centroid, Vector3(0, 0, 0));
    EXPECT_EQ(MathUtil::getPrincipalAxis(empty, axis), 0.0f);
    EXPECT_EQ(axis, Vector3(1, 0, 0));
}

TEST(PointSet, EigenvectorsOfRepeatedRoots)
{
    // diag(1, 4, 4) plus rotation-free: the simple root 1 has axis x, the double root 4 any vector
    // in the y-z plane.
    Covariance c;
    c.xx = 1.0f;
    c.yy = 4.0f;
    c.zz = 4.0f;
    Vector3 v;
    EXPECT_EQ(MathUtil::getEigenvector(c, 1.0f, v), 1.0f);
    EXPECT_NEAR(std::fabs(v.x), 1.0f, 1e-6f);
    MathUtil::getEigenvectorOfDoubleRoot(c, 4.0f, v);
    EXPECT_NEAR(v.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);

    // A cloud shaped like a flat disc: the repeated root is the largest, its axis lies in the disc.
    std::vector<float> disc;
    for (int i = 0; i < 36; ++i)
    {
        const float a = static_cast<float>(i) * 0.17453293f;
        disc.insert(disc.end(), {std::cos(a) * 5.0f, 0.0f, std::sin(a) * 5.0f});
    }
    PointSet set(disc.data(), 36);
    Vector3 axis;
    MathUtil::getPrincipalAxis(set, axis);
    EXPECT_NEAR(axis.length(), 1.0f, 1e-5f);
    EXPECT_NEAR(axis.y, 0.0f, 1e-5f);

    // A vanishing cofactor row gives the zero vector and 0.
    Covariance zero;
    EXPECT_EQ(MathUtil::getEigenvector(zero, 0.0f, v), 0.0f);
    EXPECT_EQ(v, Vector3(0, 0, 0));
}

TEST(PointSet, OrientedBoxOfABrep)
{
    Brep brep;
    for (int i = 0; i < 8; ++i)
        brep.addPoint(Vector3((i & 1) ? 1.0f : -1.0f, (i & 2) ? 2.0f : -2.0f, (i & 4) ? 3.0f : -3.0f));
    Matrix4x4 box;
    float half[3];
    MathUtil::computeOrientedBoundingBox(brep, box, half);
    EXPECT_NEAR(std::fabs(box.m[0][2]), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(box.m[1][1]), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(box.m[2][0]), 1.0f, 1e-5f);
    EXPECT_NEAR(box.getTranslation().length(), 0.0f, 1e-5f);
    EXPECT_NEAR(half[0], 3.0f, 1e-5f);
    EXPECT_NEAR(half[1], 2.0f, 1e-5f);
    EXPECT_NEAR(half[2], 1.0f, 1e-5f);

    // An off-centre rotated cloud is enclosed.
    Matrix4x4 pose;
    Matrix4x4::compose(pose, Vector3(0.4f, 1.0f, -0.3f), Vector3(1, 1, 1), Vector3(20, -5, 8));
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Brep cloud;
    for (int i = 0; i < 300; ++i)
        cloud.addPoint(pose.transformPoint(Vector3(unit(random) * 4, unit(random) * 1, unit(random) * 0.5f)));
    MathUtil::computeOrientedBoundingBox(cloud, box, half);
    point_set_test::expectOrthonormalRows(box);
    point_set_test::expectEncloses(box, half, cloud, 1e-4f);
}

TEST(PointSet, OrientedBoxCountsEveryVertexOfALargeMesh)
{
    // More vertices than a 16-bit count holds; the last ones lie far out and must be inside the box.
    Brep brep;
    for (uint32_t i = 0; i < 70000; ++i)
    {
        const float t = static_cast<float>(i % 1000) * 0.001f;
        const float far = i >= 65536 ? 50.0f : 0.0f;
        brep.addPoint(Vector3(t + far, t * 0.5f, static_cast<float>(i % 7) * 0.1f));
    }
    ASSERT_EQ(brep.getNumPoints(), 70000u);
    Matrix4x4 box;
    float half[3];
    MathUtil::computeOrientedBoundingBox(brep, box, half);
    point_set_test::expectEncloses(box, half, brep, 1e-3f);
}

TEST(PointSet, OrientedBoxOfDegeneratePointsKeepsAFrame)
{
    struct Case
    {
        const char* name;
        std::vector<Vector3> points;
    };
    const Case cases[] = {
        {"line along x", {Vector3(0, 1, 1), Vector3(2, 1, 1), Vector3(5, 1, 1)}},
        {"line along z", {Vector3(3, 0, 0), Vector3(3, 0, 4), Vector3(3, 0, -4)}},
        {"plane", {Vector3(0, 2, 0), Vector3(1, 2, 0), Vector3(0, 2, 3), Vector3(4, 2, 1)}},
        {"single point", {Vector3(1, 2, 3)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Brep brep;
        for (const Vector3& p : c.points)
            brep.addPoint(p);
        Matrix4x4 box;
        float half[3];
        MathUtil::computeOrientedBoundingBox(brep, box, half);
        point_set_test::expectOrthonormalRows(box);
        point_set_test::expectEncloses(box, half, brep, 1e-4f);
    }

    Brep empty;
    Matrix4x4 box;
    float half[3] = {7, 7, 7};
    MathUtil::computeOrientedBoundingBox(empty, box, half);
    EXPECT_EQ(box, Matrix4x4());
    EXPECT_EQ(half[0], 0.0f);
}

TEST(Polygon2D, ConvexHull)
{
    struct Case
    {
        const char* name;
        std::vector<float> points;
        std::vector<uint32_t> hull;
    };
    const Case cases[] = {
        {"square with centre and edge midpoint", {0, 0, 2, 0, 2, 2, 0, 2, 1, 1, 1, 0}, {0, 1, 2, 3}},
        {"unsorted input", {2, 2, 0, 0, 0, 2, 2, 0}, {1, 3, 0, 2}},
        {"collinear", {0, 0, 1, 1, 2, 2, 3, 3}, {0, 3}},
        {"two points", {1, 0, 0, 0}, {1, 0}},
        {"one point", {1, 1}, {}},
        {"none", {}, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<uint32_t> hull = {99};
        buildConvexHull2D(c.points.data(), 8, static_cast<uint32_t>(c.points.size() / 2), hull);
        EXPECT_EQ(hull, c.hull) << c.name;
    }

    // A stride that skips other data between the points.
    const float interleaved[] = {0, 0, 9, 4, 0, 9, 4, 3, 9, 0, 3, 9, 2, 1, 9};
    std::vector<uint32_t> hull;
    buildConvexHull2D(interleaved, 12, 5, hull);
    EXPECT_EQ(hull, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(Polygon2D, EarClipping)
{
    // Counter-clockwise triangle: the single triple starts at the last point.
    const float triangle[] = {0, 0, 1, 0, 0, 1};
    std::vector<uint16_t> indices;
    EXPECT_TRUE(triangulatePolygon2D(triangle, 3, indices));
    EXPECT_EQ(indices, (std::vector<uint16_t>{2, 0, 1}));

    // Clockwise square: the list is reversed, so the triangles come out counter-clockwise.
    const float clockwise[] = {0, 0, 0, 1, 1, 1, 1, 0};
    indices.clear();
    EXPECT_TRUE(triangulatePolygon2D(clockwise, 4, indices));
    ASSERT_EQ(indices.size(), 6u);
    for (size_t t = 0; t < indices.size(); t += 3)
    {
        const float tri[6] = {clockwise[2 * indices[t]],     clockwise[2 * indices[t] + 1],
                              clockwise[2 * indices[t + 1]], clockwise[2 * indices[t + 1] + 1],
                              clockwise[2 * indices[t + 2]], clockwise[2 * indices[t + 2] + 1]};
        EXPECT_GT(MathUtil::computePolygonArea2D(tri, 3), 0.0f);
    }

    // A concave L shape: the triangles cover exactly its area.
    const float shape[] = {0, 0, 3, 0, 3, 1, 1, 1, 1, 3, 0, 3};
    indices.clear();
    EXPECT_TRUE(triangulatePolygon2D(shape, 6, indices));
    ASSERT_EQ(indices.size(), 12u);
    float area = 0.0f;
    for (size_t t = 0; t < indices.size(); t += 3)
    {
        const float tri[6] = {shape[2 * indices[t]],     shape[2 * indices[t] + 1], shape[2 * indices[t + 1]],
                              shape[2 * indices[t + 1] + 1], shape[2 * indices[t + 2]], shape[2 * indices[t + 2] + 1]};
        const float a = MathUtil::computePolygonArea2D(tri, 3);
        EXPECT_GT(a, 0.0f);
        area += a;
    }
    EXPECT_FLOAT_EQ(area, MathUtil::computePolygonArea2D(shape, 6));
    EXPECT_FLOAT_EQ(area, 5.0f);

    // All points on one line: no ear exists, the clipper gives up.
    const float line[] = {0, 0, 1, 0, 2, 0, 3, 0};
    indices.clear();
    EXPECT_FALSE(triangulatePolygon2D(line, 4, indices));
    EXPECT_TRUE(indices.empty());
}

TEST(Polygon2D, AreaAndEarTest)
{
    const float square[] = {0, 0, 2, 0, 2, 2, 0, 2};
    EXPECT_EQ(MathUtil::computePolygonArea2D(square, 4), 4.0f);
    const float reversed[] = {0, 2, 2, 2, 2, 0, 0, 0};
    EXPECT_EQ(MathUtil::computePolygonArea2D(reversed, 4), -4.0f);
    EXPECT_EQ(MathUtil::computePolygonArea2D(nullptr, 0), 0.0f);

    // Corner (0, 1, 2) of the square with a fifth point: inside the triangle, on its edge, outside.
    struct Case
    {
        float x;
        float y;
        bool ear;
    };
    const Case cases[] = {{1.5f, 0.5f, false}, {1.0f, 1.0f, false}, {0.5f, 1.5f, true}};
    for (const Case& c : cases)
    {
        const float points[] = {0, 0, 2, 0, 2, 2, 0, 2, c.x, c.y};
        const uint32_t list[] = {0, 1, 2, 3, 4};
        EXPECT_EQ(MathUtil::isPolygonEar2D(points, 0, 1, 2, 5, list), c.ear) << c.x << "," << c.y;
    }
    const uint32_t list[] = {0, 1, 2, 3};
    EXPECT_FALSE(MathUtil::isPolygonEar2D(square, 2, 1, 0, 4, list)) << "a right turn";
}

TEST(PointSet, RadicalInverse)
{
    struct Case
    {
        uint32_t i;
        uint32_t base;
        float value;
    };
    const Case cases[] = {{0, 2, 0.0f}, {1, 2, 0.5f}, {2, 2, 0.25f}, {3, 2, 0.75f}, {1, 3, 1.0f / 3.0f},
                          {5, 3, 7.0f / 9.0f}, {7, 1, 0.0f}, {7, 0, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MathUtil::radicalInverse(c.i, c.base), c.value) << c.i << " base " << c.base;
    const float large = MathUtil::radicalInverse(0xFFFFFFFFu, 2);
    EXPECT_GT(large, 0.0f);
    EXPECT_LE(large, 1.0f);
}
