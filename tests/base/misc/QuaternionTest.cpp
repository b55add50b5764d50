#include <gtest/gtest.h>

#include <cmath>

#include "base/misc/MathUtil.h"

namespace quaternion_test
{
constexpr float PI = 3.14159265f;

Quaternion axisAngle(const Vector3& axis, float angle)
{
    Vector3 a = axis;
    a.normalize();
    const float s = std::sin(angle / 2.0f);
    return Quaternion(std::cos(angle / 2.0f), a.x * s, a.y * s, a.z * s);
}

void expectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance)
{
    // q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(a.dot(b)), 1.0f, tolerance) << a.w << " " << a.x << " " << a.y << " " << a.z;
}
}

TEST(Quaternion, MatrixConversionsAgreeWithVectorRotation)
{
    // Rotations chosen to reach every branch of the matrix-to-quaternion conversion.
    const Quaternion rotations[] = {
        quaternion_test::axisAngle(Vector3(1, 2, 3), 0.7f),  // trace >= 0
        quaternion_test::axisAngle(Vector3(0.1f, 0.2f, 1), 3.0f),  // m22 largest
        quaternion_test::axisAngle(Vector3(0.1f, 1, 0.2f), 3.0f),  // m11 largest
        quaternion_test::axisAngle(Vector3(1, 0.1f, 0.2f), 3.0f),  // m00 largest
    };
    const Vector3 v(0.3f, -1.2f, 2.0f);
    for (const Quaternion& q : rotations)
    {
        Matrix4x4 m;
        Matrix4x4::setRotationFromQuaternion(m, q);
        Vector3 rotated;
        Quaternion::rotateVector(q, v, rotated);
        const Vector3 viaMatrix = m.transformDirection(v);
        EXPECT_NEAR(rotated.x, viaMatrix.x, 1e-5f);
        EXPECT_NEAR(rotated.y, viaMatrix.y, 1e-5f);
        EXPECT_NEAR(rotated.z, viaMatrix.z, 1e-5f);

        Quaternion back;
        MathUtil::matrixToQuaternion(back, m);
        quaternion_test::expectSameRotation(back, q, 1e-5f);
    }

    Quaternion identity;
    MathUtil::matrixToQuaternion(identity, Matrix4x4());
    EXPECT_EQ(identity, Quaternion(1, 0, 0, 0));

    Matrix4x4 halfTurn;
    Matrix4x4::rotateAboutAxis(halfTurn, quaternion_test::PI, 0);
    Quaternion q;
    MathUtil::matrixToQuaternion(q, halfTurn);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    EXPECT_NEAR(q.x, 1.0f, 1e-6f);
    EXPECT_NEAR(q.y, 0.0f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-6f);
}

TEST(Quaternion, SlerpAndNlerp)
{
    const Quaternion a = quaternion_test::axisAngle(Vector3(0, 0, 1), 0.0f);
    const Quaternion b = quaternion_test::axisAngle(Vector3(0, 0, 1), quaternion_test::PI / 2.0f);
    Quaternion out;
    MathUtil::slerpQuaternion(out, a, b, 0.5f);
    quaternion_test::expectSameRotation(out, quaternion_test::axisAngle(Vector3(0, 0, 1), quaternion_test::PI / 4.0f),
                                        1e-6f);
    MathUtil::nlerpQuaternion(out, a, b, 0.5f);
    quaternion_test::expectSameRotation(out, quaternion_test::axisAngle(Vector3(0, 0, 1), quaternion_test::PI / 4.0f),
                                        1e-6f);

    // Nearly equal quaternions: the first comes back bit for bit, whatever t.
    const Quaternion near1(1.0f, 0.0f, 0.0f, 0.0f);
    const Quaternion near2(0.9999999f, 0.0004472136f, 0.0f, 0.0f);
    ASSERT_GT(near1.dot(near2), 0.9999998f);
    for (float t : {0.0f, 0.5f, 1.0f})
    {
        MathUtil::slerpQuaternion(out, near1, near2, t);
        EXPECT_EQ(out, near1) << t;
    }

    // The opposite sign of the same rotation takes the shorter way and stays unit length.
    const Quaternion negB(-b.w, -b.x, -b.y, -b.z);
    MathUtil::nlerpQuaternion(out, a, negB, 0.5f);
    quaternion_test::expectSameRotation(out, quaternion_test::axisAngle(Vector3(0, 0, 1), quaternion_test::PI / 4.0f),
                                        1e-6f);
    MathUtil::slerpQuaternion(out, a, negB, 0.3f);
    EXPECT_NEAR(out.dot(out), 1.0f, 1e-6f);
}

TEST(Quaternion, EulerConversionRebuildsTheRotation)
{
    Vector3 angles;
    MathUtil::quaternionToEuler(quaternion_test::axisAngle(Vector3(0, 1, 0), quaternion_test::PI / 2.0f), angles);
    EXPECT_EQ(angles, Vector3(0.0f, 1.5707964f, 0.0f));

    const Vector3 cases[] = {Vector3(0.3f, -0.2f, 1.1f), Vector3(-2.0f, 0.9f, 2.5f), Vector3(0.0f, -1.0f, 0.0f)};
    for (const Vector3& e : cases)
    {
        Matrix4x4 m;
        Matrix4x4::compose(m, e, Vector3(1, 1, 1), Vector3(0, 0, 0));
        Quaternion q;
        MathUtil::matrixToQuaternion(q, m);
        MathUtil::quaternionToEuler(q, angles);
        EXPECT_NEAR(angles.x, e.x, 1e-5f);
        EXPECT_NEAR(angles.y, e.y, 1e-5f);
        EXPECT_NEAR(angles.z, e.z, 1e-5f);
    }
}

TEST(Projection, ReversedDepth)
{
    const float nearDistance = 0.5f;
    const float farDistance = 200.0f;
    Matrix4x4 finite;
    Matrix4x4::setPerspective(1.2f, nearDistance, farDistance, false, finite);
    Matrix4x4 infinite;
    Matrix4x4::setPerspective(1.2f, nearDistance, farDistance, true, infinite);
    const ViewportRect unit{0, 0, 1, 1};
    const Matrix4x4 identity;
    struct Case
    {
        const Matrix4x4* projection;
        float distance;
        float depth;
    };
    const Case cases[] = {{&finite, nearDistance, 1.0f}, {&finite, farDistance, 0.0f}, {&infinite, nearDistance, 1.0f},
                          {&infinite, 10.0f, nearDistance / 10.0f}, {&infinite, 1e6f, nearDistance / 1e6f}};
    for (const Case& c : cases)
    {
        float x, y, depth;
        MathUtil::projectToViewport(0, 0, -c.distance, *c.projection, identity, unit, x, y, depth);
        EXPECT_NEAR(depth, c.depth, 1e-6f) << c.distance;
        EXPECT_FLOAT_EQ(x, 0.5f);
        EXPECT_FLOAT_EQ(y, 0.5f);
    }

    Matrix4x4 offCenter;
    const float t = std::tan(0.6f);
    Matrix4x4::setPerspectiveOffCenter(-t, t, -t, t, nearDistance, farDistance, false, offCenter);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(offCenter.m[r][c], finite.m[r][c], 1e-5f);

    Matrix4x4 ortho;
    Matrix4x4::setOrthographicOffCenter(-2, 6, -1, 3, 1, 11, ortho);
    float x, y, depth;
    MathUtil::projectToViewport(-2, 3, -1, ortho, identity, unit, x, y, depth);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    EXPECT_FLOAT_EQ(depth, 1.0f);
    MathUtil::projectToViewport(6, -1, -11, ortho, identity, unit, x, y, depth);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_NEAR(depth, 0.0f, 1e-6f);
}

TEST(Projection, CubeMapFaces)
{
    const Vector3 axes[6] = {Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0),
                             Vector3(0, -1, 0), Vector3(0, 0, 1), Vector3(0, 0, -1)};
    const Vector3 ups[6] = {Vector3(0, -1, 0), Vector3(0, -1, 0), Vector3(0, 0, 1),
                            Vector3(0, 0, -1), Vector3(0, -1, 0), Vector3(0, -1, 0)};
    for (uint32_t face = 0; face < 6; ++face)
    {
        Matrix4x4 m(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
        Matrix4x4::setCubeMapFaceRotation(face, m);
        EXPECT_EQ(m.transformDirection(axes[face]), Vector3(0, 0, -1)) << face;
        EXPECT_EQ(m.transformDirection(ups[face]), Vector3(0, 1, 0)) << face;
        // A proper rotation: right-handed, not mirrored.
        EXPECT_EQ(m.getRow(0).cross(m.getRow(1)).dot(m.getRow(2)), 1.0f) << face;
        EXPECT_EQ(m.getTranslation(), Vector3(0, 0, 0));
        EXPECT_EQ(m.m[3][3], 1.0f);
        EXPECT_EQ(m.m[0][3], 0.0f);
    }
    Matrix4x4 sentinel(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    Matrix4x4 m = sentinel;
    Matrix4x4::setCubeMapFaceRotation(6, m);
    EXPECT_EQ(m, sentinel);
}

TEST(Projection, ViewportMappingRoundTrip)
{
    const Matrix4x4 identity;
    const ViewportRect unit{0, 0, 1, 1};
    float x, y, depth;
    MathUtil::projectToViewport(0, 0, 0.5f, identity, identity, unit, x, y, depth);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.5f);
    EXPECT_EQ(depth, 0.5f);
    float wx, wy, wz;
    MathUtil::unprojectFromViewport(x, y, depth, identity, identity, unit, wx, wy, wz);
    EXPECT_EQ(wx, 0.0f);
    EXPECT_EQ(wy, 0.0f);
    EXPECT_EQ(wz, 0.5f);

    Matrix4x4 projection;
    Matrix4x4::setPerspective(1.0f, 0.1f, 500.0f, false, projection);
    Matrix4x4 view;
    Matrix4x4::setLookAtView(view, Vector3(10, 5, -3), Vector3(-1, -0.2f, 0.5f), Vector3(0, 1, 0));
    const ViewportRect screen{100, 50, 1280, 720};
    const Vector3 point(4, 3, 0);
    MathUtil::projectToViewport(point.x, point.y, point.z, projection, view, screen, x, y, depth);
    EXPECT_GT(x, 100.0f);
    EXPECT_LT(x, 1380.0f);
    MathUtil::unprojectFromViewport(x, y, depth, projection, view, screen, wx, wy, wz);
    EXPECT_NEAR(wx, point.x, 1e-2f);
    EXPECT_NEAR(wy, point.y, 1e-2f);
    EXPECT_NEAR(wz, point.z, 1e-2f);
}
