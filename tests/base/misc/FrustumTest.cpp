#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "base/misc/Frustum.h"
#include "base/misc/MathUtil.h"
#include "base/misc/TopDownCullingBody.h"

namespace frustum_test
{
// The documented per-plane rules, evaluated one plane at a time in the stated order.
bool scalarSphere(const Frustum& f, const Vector3& c, float r)
{
    for (int i = 0; i < Frustum::NUM_PLANES; ++i)
    {
        const Plane& p = f.getPlane(i);
        float v = p.normal.x * c.x;
        v = v + p.normal.y * c.y;
        v = v + p.normal.z * c.z;
        v = v + p.d;
        v = v + r;
        if (!(v > 0.0f))
            return false;
    }
    return true;
}

bool scalarBox(const Frustum& f, const Vector3& c, const Vector3& h)
{
    for (int i = 0; i < Frustum::NUM_PLANES; ++i)
    {
        const Plane& p = f.getPlane(i);
        float v = std::fabs(p.normal.x) * h.x;
        v = v + std::fabs(p.normal.y) * h.y;
        v = v + std::fabs(p.normal.z) * h.z;
        v = v + p.normal.x * c.x;
        v = v + p.normal.y * c.y;
        v = v + p.normal.z * c.z;
        v = v + p.d;
        if (!(v > 0.0f))
            return false;
    }
    return true;
}

// Camera at eye looking along direction with the engine's reversed-depth projection.
Frustum cameraFrustum(const Vector3& eye, const Vector3& direction, bool infiniteFar, float farDistance)
{
    Matrix4x4 view;
    Matrix4x4::setLookAtView(view, eye, direction, Vector3(0, 1, 0));
    Matrix4x4 projection;
    Matrix4x4::setPerspective(1.0f, 0.5f, farDistance, infiniteFar, projection);
    Matrix4x4 viewProjection;
    MathUtil::multiplyMatrix4x4(viewProjection, projection, view);
    Frustum frustum;
    frustum.setFromViewProjection(viewProjection, farDistance);
    return frustum;
}

// An axis-aligned box frustum -1 < x < 1, -2 < y < 2, -3 < z < 3 (planes in the engine order).
Frustum boxFrustum()
{
    const float planes[24] = {-1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 2, 0, -1, 0, 2, 0, 0, 1, 3, 0, 0, -1, 3};
    return Frustum(planes);
}
}

TEST(Frustum, InfiniteFarProjectionCutsAtTheFarDistance)
{
    const Vector3 eye(10, 2, -4);
    const Vector3 direction = Vector3(1, 0, 1).normalize();
    for (bool infiniteFar : {true, false})
    {
        const Frustum frustum = frustum_test::cameraFrustum(eye, direction, infiniteFar, 500.0f);
        EXPECT_FALSE(frustum.containsPoint(eye + direction * 501.0f)) << infiniteFar;
        EXPECT_TRUE(frustum.containsPoint(eye + direction * 499.0f)) << infiniteFar;
        EXPECT_TRUE(frustum.containsPoint(eye + direction * 1.0f)) << infiniteFar;
        EXPECT_FALSE(frustum.containsPoint(eye + direction * 0.25f)) << "in front of the near plane";
        EXPECT_FALSE(frustum.containsPoint(eye - direction * 10.0f)) << "behind the eye";
        EXPECT_FALSE(frustum.containsPoint(eye + direction * 10.0f + Vector3(0, 20, 0))) << "above";
        EXPECT_TRUE(frustum.intersectsSphere(eye + direction * 502.0f, 3.0f));
        EXPECT_FALSE(frustum.intersectsSphere(eye + direction * 502.0f, 1.0f));
    }
}

TEST(Frustum, PlanesFollowTheEngineOrder)
{
    Matrix4x4 projection;
    Matrix4x4::setPerspective(1.5707964f, 1.0f, 100.0f, false, projection);
    Frustum frustum;
    frustum.setFromViewProjection(projection, 100.0f);
    // 0 right, 1 left, 2 bottom, 3 top, 4 far, 5 near: each rejects a point just past its side.
    const Vector3 outside[6] = {Vector3(20, 0, -10), Vector3(-20, 0, -10), Vector3(0, -20, -10),
                                Vector3(0, 20, -10), Vector3(0, 0, -101), Vector3(0, 0, -0.5f)};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_LE(frustum.getPlane(i).getDistance(outside[i]), 0.0f) << i;
        EXPECT_GT(frustum.getPlane(i).getDistance(Vector3(0, 0, -10)), 0.0f) << i;
        EXPECT_NEAR(frustum.getPlane(i).normal.length(), 1.0f, 1e-6f) << i;
    }
}

TEST(Frustum, PointsOnAPlaneAreOutsideButOnATopDownEdgeInside)
{
    const Frustum frustum = frustum_test::boxFrustum();
    EXPECT_TRUE(frustum.containsPoint(Vector3(0.5f, 0, 0)));
    EXPECT_FALSE(frustum.containsPoint(Vector3(1, 0, 0)));
    EXPECT_FALSE(frustum.containsPoint(Vector3(0, -2, 0)));
    EXPECT_FALSE(frustum.intersectsSphere(Vector3(1, 0, 0), 0.0f));
    EXPECT_FALSE(frustum.intersectsSphere(Vector3(2, 0, 0), 1.0f)) << "touching from outside";
    EXPECT_TRUE(frustum.intersectsSphere(Vector3(1.5f, 0, 0), 1.0f));
    EXPECT_FALSE(frustum.intersectsBox(Vector3(2, 0, 0), Vector3(1, 1, 1))) << "touching from outside";
    EXPECT_TRUE(frustum.intersectsBox(Vector3(2, 0, 0), Vector3(1.25f, 1, 1)));
    EXPECT_EQ(frustum.getType(), 0);

    const TopDownCullingBody body(-1, -2, 2, 4);
    EXPECT_TRUE(body.containsPoint(Vector3(1, 100, 2)));
    EXPECT_FALSE(body.containsPoint(Vector3(1.01f, 0, 0)));
    EXPECT_TRUE(body.intersectsSphere(Vector3(2, -50, 0), 1.0f));
    EXPECT_FALSE(body.intersectsSphere(Vector3(2.5f, 0, 0), 1.0f));
    EXPECT_TRUE(body.intersectsBox(Vector3(0, 0, -3), Vector3(0, 0, 1)));
    EXPECT_FALSE(body.intersectsBox(Vector3(0, 0, -3.5f), Vector3(5, 5, 1)));
    EXPECT_EQ(body.getType(), 2);
}

TEST(Frustum, FourWideTestsMatchThePerPlaneRule)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    uint32_t accepted = 0;
    uint32_t total = 0;
    for (int f = 0; f < 20; ++f)
    {
        const Vector3 eye(unit(random) * 50, unit(random) * 50, unit(random) * 50);
        Vector3 direction(unit(random), unit(random) * 0.5f, unit(random));
        direction.normalize();
        const Frustum frustum = frustum_test::cameraFrustum(eye, direction, f % 2 == 0, 120.0f);
        for (int i = 0; i < 500; ++i)
        {
            const Vector3 c = eye + Vector3(unit(random), unit(random), unit(random)) * 150.0f;
            const float r = (unit(random) + 1.0f) * 20.0f;
            const Vector3 h(std::fabs(unit(random)) * 20, std::fabs(unit(random)) * 20, std::fabs(unit(random)) * 20);
            const bool sphere = frustum.intersectsSphere(c, r);
            ASSERT_EQ(sphere, frustum_test::scalarSphere(frustum, c, r));
            ASSERT_EQ(frustum.intersectsBox(c, h), frustum_test::scalarBox(frustum, c, h));
            ASSERT_EQ(frustum.intersectsSphere(c, 0.0f), frustum.containsPoint(c));
            accepted += sphere ? 1 : 0;
            ++total;
        }
    }
    // Both outcomes occur, so the comparison is not vacuous.
    EXPECT_GT(accepted, total / 20);
    EXPECT_LT(accepted, total - total / 20);

    // Exactly on a plane: every plane of the box frustum, spheres of radius 0 and boxes of extent 0.
    const Frustum box = frustum_test::boxFrustum();
    const Vector3 onPlanes[] = {Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 2, 0),
                                Vector3(0, -2, 0), Vector3(0, 0, 3), Vector3(0, 0, -3)};
    for (const Vector3& p : onPlanes)
    {
        EXPECT_FALSE(box.intersectsSphere(p, 0.0f));
        EXPECT_FALSE(box.intersectsBox(p, Vector3(0, 0, 0)));
        EXPECT_EQ(box.intersectsSphere(p * 1.5f, 0.5f * p.length()), frustum_test::scalarSphere(box, p * 1.5f, 0.5f * p.length()));
    }
}

TEST(Plane, IntersectionLineAndFitting)
{
    Vector3 point(7, 7, 7);
    Vector3 direction(7, 7, 7);
    EXPECT_FALSE(Plane(0, 1, 0, 1).intersectPlane(Plane(0, 2, 0, -3), point, direction));
    EXPECT_EQ(point, Vector3(0, 0, 0));
    EXPECT_EQ(direction, Vector3(0, 0, 0));

    // Each choice of the zeroed coordinate gives a point on both planes and the unit line direction.
    const Plane pairs[][2] = {{Plane(1, 0, 0, -2), Plane(0, 1, 0, 3)},
                              {Plane(1, 0, 0, -2), Plane(0, 0, 1, 3)},
                              {Plane(0, 1, 0, -2), Plane(0, 0, 1, 3)},
                              {Plane(0.6f, 0.8f, 0, 1), Plane(0, 0.28f, 0.96f, -4)}};
    for (const auto& pair : pairs)
    {
        ASSERT_TRUE(pair[0].intersectPlane(pair[1], point, direction));
        EXPECT_NEAR(pair[0].getDistance(point), 0.0f, 1e-5f);
        EXPECT_NEAR(pair[1].getDistance(point), 0.0f, 1e-5f);
        EXPECT_NEAR(direction.length(), 1.0f, 1e-6f);
        EXPECT_NEAR(direction.dot(pair[0].normal), 0.0f, 1e-6f);
        EXPECT_NEAR(direction.dot(pair[1].normal), 0.0f, 1e-6f);
    }

    Plane scaled(0, 3, 4, 10);
    scaled.normalize();
    EXPECT_EQ(scaled.normal, Vector3(0, 0.6f, 0.8f));
    EXPECT_EQ(scaled.d, 2.0f);

    // Points on the plane y = 0.5 x + 2 fit that plane.
    float points[3 * 12];
    for (int i = 0; i < 12; ++i)
    {
        const float x = static_cast<float>(i % 4) * 3.0f - 4.0f;
        const float z = static_cast<float>(i / 4) * 2.0f + 1.0f;
        points[3 * i] = x;
        points[3 * i + 1] = 0.5f * x + 2.0f;
        points[3 * i + 2] = z;
    }
    Plane fitted;
    MathUtil::fitPlaneToPoints(fitted, points, 12);
    const float length = fitted.normal.length();
    ASSERT_GT(length, 0.5f);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(fitted.getDistance(Vector3(points[3 * i], points[3 * i + 1], points[3 * i + 2])) / length, 0.0f, 1e-4f);
}

TEST(Frustum, CornersOfABoxFrustum)
{
    const Frustum box = frustum_test::boxFrustum();
    Vector3 corners[8];
    box.computeCorners(corners);
    // Left = x -1, right = x 1; bottom y -2, top y 2; near (plane 5) z 3, far (plane 4) z -3.
    const Vector3 expected[8] = {Vector3(-1, -2, 3), Vector3(-1, 2, 3), Vector3(-1, -2, -3), Vector3(-1, 2, -3),
                                 Vector3(1, -2, 3),  Vector3(1, 2, 3),  Vector3(1, -2, -3),  Vector3(1, 2, -3)};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR(corners[i].x, expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(corners[i].y, expected[i].y, 1e-6f) << i;
        EXPECT_NEAR(corners[i].z, expected[i].z, 1e-6f) << i;
    }

    // A bottom plane parallel to the edge lines: those corners keep what they held.
    const float planes[24] = {-1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 2, 0, -1, 0, 2, 0, 0, 1, 3, 0, 0, -1, 3};
    const Frustum tilted(planes);
    Vector3 kept[8];
    for (Vector3& k : kept)
        k = Vector3(42, 42, 42);
    tilted.computeCorners(kept);
    for (int i = 0; i < 8; i += 2)
        EXPECT_EQ(kept[i], Vector3(42, 42, 42)) << i;
    EXPECT_NEAR(kept[1].y, 2.0f, 1e-6f);
}
