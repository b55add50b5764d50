#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/misc/GeometryQueries.h"
#include "base/misc/Matrix4x4.h"

TEST(GeometryQueries, ClosestPointsOnLines)
{
    Vector3 a, b;
    EXPECT_TRUE(MathUtil::getClosestPointsOnLines(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 1, 5),
                                                  Vector3(0, 0, 2), a, b));
    EXPECT_EQ(a, Vector3(2, 0, 0));
    EXPECT_EQ(b, Vector3(2, 1, 0));

    EXPECT_FALSE(MathUtil::getClosestPointsOnLines(Vector3(1, 2, 3), Vector3(1, 0, 0), Vector3(4, 0, 0),
                                                   Vector3(2, 0, 0), a, b));
    EXPECT_EQ(a, Vector3(1, 2, 3));
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_FLOAT_EQ(b.x, 1.0f);
}

TEST(GeometryQueries, PointInQuadAndPolygon)
{
    const Vector2 q1(0, 0), q2(2, 0), q3(2, 2), q4(0, 2);
    struct Case
    {
        Vector2 p;
        bool inside;
    };
    const Case cases[] = {{Vector2(1, 1), true}, {Vector2(2, 1), true}, {Vector2(0, 0), true}, {Vector2(2.01f, 1), false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(MathUtil::isPointInQuad2D(c.p, q1, q2, q3, q4), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(MathUtil::isPointInQuad2D(c.p, q4, q3, q2, q1), c.inside) << "reversed " << c.p.x << "," << c.p.y;
    }

    // A concave U: the notch is outside.
    const std::vector<Vector2> u = {Vector2(0, 0), Vector2(3, 0), Vector2(3, 3), Vector2(2, 3),
                                    Vector2(2, 1), Vector2(1, 1), Vector2(1, 3), Vector2(0, 3)};
    EXPECT_TRUE(MathUtil::isPointInPolygon2D(Vector2(0.5f, 2), u));
    EXPECT_TRUE(MathUtil::isPointInPolygon2D(Vector2(1.5f, 0.5f), u));
    EXPECT_FALSE(MathUtil::isPointInPolygon2D(Vector2(1.5f, 2), u));
    EXPECT_FALSE(MathUtil::isPointInPolygon2D(Vector2(4, 1), u));
    EXPECT_FALSE(MathUtil::isPointInPolygon2D(Vector2(0, 0), {}));
}

TEST(GeometryQueries, RayTriangle)
{
    const Vector3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    float t = -1.0f;
    EXPECT_TRUE(MathUtil::intersectRayTriangle(Vector3(0.2f, 0.2f, 5), Vector3(0, 0, -2), a, b, c, t));
    EXPECT_FLOAT_EQ(t, 2.5f);
    EXPECT_FALSE(MathUtil::intersectRayTriangle(Vector3(0.2f, 0.2f, -5), Vector3(0, 0, 1), a, b, c, t)) << "back face";
    EXPECT_FALSE(MathUtil::intersectRayTriangle(Vector3(0.2f, 0.2f, -5), Vector3(0, 0, -1), a, b, c, t)) << "behind";
    EXPECT_FALSE(MathUtil::intersectRayTriangle(Vector3(0, 0, 1), Vector3(1, 0, 0), a, b, c, t)) << "parallel";
    // det is 1 here, so the edge tolerance is 1e-4 in barycentric units.
    EXPECT_TRUE(MathUtil::intersectRayTriangle(Vector3(-0.00005f, 0.5f, 1), Vector3(0, 0, -1), a, b, c, t));
    EXPECT_FALSE(MathUtil::intersectRayTriangle(Vector3(-0.0002f, 0.5f, 1), Vector3(0, 0, -1), a, b, c, t));
}

TEST(GeometryQueries, SegmentIntersection)
{
    struct Case
    {
        const char* name;
        Vector2 p0, p1, q0, q1;
        bool hit;
        float x, y;
    };
    const Case cases[] = {
        {"crossing", Vector2(0, 0), Vector2(4, 0), Vector2(1, -1), Vector2(1, 3), true, 1, 0},
        {"shared end point", Vector2(0, 0), Vector2(4, 0), Vector2(4, 0), Vector2(5, 3), false, 0, 0},
        {"collinear overlap", Vector2(0, 0), Vector2(4, 0), Vector2(2, 0), Vector2(6, 0), false, 0, 0},
        {"beyond the end", Vector2(0, 0), Vector2(4, 0), Vector2(5, -1), Vector2(5, 1), false, 0, 0},
        {"one side", Vector2(0, 0), Vector2(4, 0), Vector2(1, 1), Vector2(2, 3), false, 0, 0},
        {"degenerate", Vector2(1, 1), Vector2(1, 1), Vector2(0, 0), Vector2(2, 2), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        float x = -7, y = -7;
        EXPECT_EQ(MathUtil::intersectSegments2D(c.p0, c.p1, c.q0, c.q1, x, y), c.hit) << c.name;
        if (c.hit)
        {
            EXPECT_NEAR(x, c.x, 1e-6f) << c.name;
            EXPECT_NEAR(y, c.y, 1e-6f) << c.name;
        }
    }
}

TEST(GeometryQueries, SquaredDistances)
{
    const Vector3 a(0, 0, 0), b(4, 0, 0);
    EXPECT_EQ(MathUtil::getSquaredDistancePointSegment(a, b, Vector3(2, 3, 0)), 9.0f);
    EXPECT_EQ(MathUtil::getSquaredDistancePointSegment(a, b, Vector3(-1, 1, 0)), 2.0f);
    EXPECT_EQ(MathUtil::getSquaredDistancePointSegment(a, b, Vector3(6, 0, 0)), 4.0f);
    EXPECT_EQ(MathUtil::getSquaredDistancePointSegment(a, a, Vector3(0, 3, 4)), 25.0f);

    // Every region of the triangle: face, three edges, three corners.
    const Vector3 t0(0, 0, 0), t1(4, 0, 0), t2(0, 4, 0);
    struct Case
    {
        Vector3 p;
        float distanceSq;
    };
    const Case cases[] = {{Vector3(1, 1, 2), 4.0f},  {Vector3(2, -1, 0), 1.0f}, {Vector3(-3, 2, 0), 9.0f},
                          {Vector3(3, 3, 0), 2.0f},  {Vector3(-1, -1, 0), 2.0f}, {Vector3(6, -1, 0), 5.0f},
                          {Vector3(-1, 6, 0), 5.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(MathUtil::getSquaredDistancePointTriangle(c.p, t0, t1, t2), c.distanceSq, 1e-5f) << c.p.x << "," << c.p.y;
}

TEST(GeometryQueries, SphereAndCylinderAgainstBoxes)
{
    const Vector3 lo(0, 0, 0), hi(2, 2, 2);
    EXPECT_TRUE(MathUtil::testSphereBox(Vector3(3, 1, 1), 1.0f, lo, hi)) << "touching a face";
    EXPECT_TRUE(MathUtil::testSphereBox(Vector3(-1, 1, 1), 1.0f, lo, hi)) << "touching the other face";
    EXPECT_FALSE(MathUtil::testSphereBox(Vector3(3.01f, 1, 1), 1.0f, lo, hi));
    EXPECT_FALSE(MathUtil::testSphereBox(Vector3(2.8f, 2.8f, 2.8f), 1.0f, lo, hi)) << "corner region";
    EXPECT_TRUE(MathUtil::testSphereBox(Vector3(2.5f, 2.5f, 1), 1.0f, lo, hi));

    // A cylinder of radius 1 and height 6 standing along y above the box reaches 3 down.
    EXPECT_TRUE(MathUtil::testCylinderBox(Vector3(1, 5, 1), 1.0f, 6.0f, 1, lo, hi));
    EXPECT_FALSE(MathUtil::testCylinderBox(Vector3(1, 5.5f, 1), 1.0f, 6.0f, 1, lo, hi));
    // Diagonal from the box edge: the radius limits the sum of the other two axes only.
    EXPECT_TRUE(MathUtil::testCylinderBox(Vector3(2.6f, 4, 2.6f), 1.0f, 6.0f, 1, lo, hi));
    EXPECT_FALSE(MathUtil::testCylinderBox(Vector3(2.8f, 4, 2.8f), 1.0f, 6.0f, 1, lo, hi));
}

TEST(GeometryQueries, OrientedBoxesOverlap)
{
    const Vector3 half(1, 1, 1);
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_TRUE(MathUtil::testOrientedBoxesOverlap(identity, Vector3(1.9f, 0, 0), half, Vector3(0, 0, 0), half));
    EXPECT_FALSE(MathUtil::testOrientedBoxesOverlap(identity, Vector3(2.1f, 0, 0), half, Vector3(0, 0, 0), half));

    // B turned 45 degrees about z: its corner reaches sqrt(2) along x.
    const float c = 0.70710678f;
    const float turned[3][3] = {{c, -c, 0}, {c, c, 0}, {0, 0, 1}};
    EXPECT_TRUE(MathUtil::testOrientedBoxesOverlap(turned, Vector3(2.3f, 0, 0), half, Vector3(0, 0, 0), half));
    EXPECT_FALSE(MathUtil::testOrientedBoxesOverlap(turned, Vector3(2.5f, 0, 0), half, Vector3(0, 0, 0), half));

    // Two long thin boxes crossing at an angle, then lifted apart.
    Matrix4x4 r;
    Matrix4x4::compose(r, Vector3(0.6f, 0, 0.9f), Vector3(1, 1, 1), Vector3(0, 0, 0));
    float rotation[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rotation[i][j] = r.m[j][i];
    const Vector3 thinA(5, 0.1f, 0.1f);
    const Vector3 thinB(5, 0.1f, 0.1f);
    EXPECT_TRUE(MathUtil::testOrientedBoxesOverlap(rotation, Vector3(0, 0, 0), thinB, Vector3(0, 0, 0), thinA));
    EXPECT_FALSE(MathUtil::testOrientedBoxesOverlap(rotation, Vector3(0, 0, 0.5f), thinB, Vector3(0, 0, 0), thinA));

    // Two unit cubes that no face axis separates, only the cross product of an edge pair.
    Matrix4x4::compose(r, Vector3(1.871f, -0.697f, 0.812f), Vector3(1, 1, 1), Vector3(0, 0, 0));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rotation[i][j] = r.m[j][i];
    EXPECT_FALSE(MathUtil::testOrientedBoxesOverlap(rotation, Vector3(-1.829f, 2.560f, -1.188f), half,
                                                    Vector3(0, 0, 0), half));
    EXPECT_TRUE(MathUtil::testOrientedBoxesOverlap(rotation, Vector3(-1.829f, 2.560f, -1.188f) * 0.5f, half,
                                                   Vector3(0, 0, 0), half));
}

TEST(GeometryQueries, OrientedRectangles)
{
    OrientedRect a;
    a.halfAlong = 2.0f;
    a.halfAcross = 1.0f;
    a.margin = 0.25f;
    OrientedRect b = a;
    // Same axis, apart along it by twice the along extent plus the total margin: touching.
    b.centreX = 2.0f * 2.0f + 0.25f + 0.25f + 0.5f;
    EXPECT_TRUE(MathUtil::testOrientedRectsOverlap(a, b, 0.5f));
    b.centreX += 0.01f;
    EXPECT_FALSE(MathUtil::testOrientedRectsOverlap(a, b, 0.5f));

    // Turned 90 degrees: B's along extent now counts across.
    b.axisX = 0.0f;
    b.axisZ = 1.0f;
    b.centreX = 2.0f + 1.0f;
    EXPECT_TRUE(MathUtil::testOrientedRectsOverlap(a, b, -0.5f));
    b.centreX = 3.01f;
    EXPECT_FALSE(MathUtil::testOrientedRectsOverlap(a, b, -0.5f));

    Vector2 support;
    MathUtil::getOrientedRectSupportPoint(a, Vector2(1, 0), support);
    EXPECT_EQ(support, Vector2(2.25f, 1.0f)) << "a tie in the cross direction takes the positive side";
    MathUtil::getOrientedRectSupportPoint(a, Vector2(-1, 0), support);
    EXPECT_EQ(support, Vector2(-2.25f, 1.0f));
    MathUtil::getOrientedRectSupportPoint(a, Vector2(0, 1), support);
    EXPECT_EQ(support, Vector2(2.0f, 1.25f));
}

TEST(GeometryQueries, Tangents)
{
    // A quad in the x-y plane facing +z: u along +x, v along +y, except vertex 4 which only belongs
    // to a triangle with collinear texture coordinates.
    const float positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 0};
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f};
    const uint16_t indices16[] = {0, 1, 2, 0, 2, 3, 4, 0, 2};
    float tangents[20];
    MathUtil::computeTangents16(5, positions, normals, uvs, 3, indices16, tangents);
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_NEAR(tangents[4 * v], 1.0f, 1e-6f) << v;
        EXPECT_NEAR(tangents[4 * v + 1], 0.0f, 1e-6f) << v;
        EXPECT_EQ(tangents[4 * v + 3], 1.0f) << v;
    }
    EXPECT_EQ(tangents[16], 1.0f);
    EXPECT_EQ(tangents[17], 0.0f);
    EXPECT_EQ(tangents[18], 0.0f);
    EXPECT_EQ(tangents[19], 1.0f);

    // Mirrored u: the tangent turns round and the handedness flips.
    const float mirrored[] = {1, 0, 0, 0, 0, 1, 1, 1, 0.5f, 0.5f};
    const uint32_t indices32[] = {0, 1, 2, 0, 2, 3};
    MathUtil::computeTangents32(4, positions, normals, mirrored, 2, indices32, tangents);
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_NEAR(tangents[4 * v], -1.0f, 1e-6f) << v;
        EXPECT_EQ(tangents[4 * v + 3], -1.0f) << v;
    }

    // An index past the vertex arrays is skipped instead of written through.
    const uint32_t bad[] = {0, 1, 9};
    MathUtil::computeTangents32(4, positions, normals, uvs, 1, bad, tangents);
    EXPECT_EQ(tangents[0], 1.0f);
    EXPECT_EQ(tangents[3], 1.0f);
}
