#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"

namespace matrix_test
{
constexpr float PI = 3.14159265f;

void expectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectMatrixNear(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element " << r << "," << c;
}

Matrix4x4 sampleAffine()
{
    Matrix4x4 m;
    Matrix4x4::compose(m, Vector3(0.4f, -1.1f, 2.3f), Vector3(1.5f, 0.5f, 2.0f), Vector3(3.0f, -2.0f, 7.0f));
    return m;
}
}

TEST(Matrix4x4, ComposeFollowsTheEngineEulerConvention)
{
    using matrix_test::expectVectorNear;
    Matrix4x4 m;
    Matrix4x4::compose(m, Vector3(0.0f, matrix_test::PI / 2.0f, 0.0f), Vector3(1, 1, 1), Vector3(0, 0, 0));
    expectVectorNear(m.transformPoint(Vector3(1, 0, 0)), Vector3(0, 0, -1), 1e-6f);

    // Positive angles turn the other two axes counter-clockwise seen from the axis' positive end.
    Matrix4x4 rz;
    Matrix4x4::compose(rz, Vector3(0, 0, matrix_test::PI / 2.0f), Vector3(1, 1, 1), Vector3(0, 0, 0));
    expectVectorNear(rz.transformPoint(Vector3(1, 0, 0)), Vector3(0, 1, 0), 1e-6f);
    Matrix4x4 rx;
    Matrix4x4::compose(rx, Vector3(matrix_test::PI / 2.0f, 0, 0), Vector3(1, 1, 1), Vector3(0, 0, 0));
    expectVectorNear(rx.transformPoint(Vector3(0, 1, 0)), Vector3(0, 0, 1), 1e-6f);

    // Rows against the closed form: x first, then y, then z; then scale before and translation after.
    const float x = 0.3f, y = -0.7f, z = 1.9f;
    Matrix4x4 e;
    Matrix4x4::compose(e, Vector3(x, y, z), Vector3(2, 3, 4), Vector3(5, 6, 7));
    const float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z),
                sz = std::sin(z);
    expectVectorNear(e.getRow(0), Vector3(cy * cz, cy * sz, -sy) * 2.0f, 1e-5f);
    expectVectorNear(e.getRow(1), Vector3(sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy) * 3.0f, 1e-5f);
    expectVectorNear(e.getRow(2), Vector3(cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy) * 4.0f, 1e-5f);
    expectVectorNear(e.getRow(3), Vector3(5, 6, 7), 0.0f);
    EXPECT_EQ(e.m[0][3], 0.0f);
    EXPECT_EQ(e.m[3][3], 1.0f);
}

TEST(Matrix4x4, ProductsApplyTheSecondFactorFirst)
{
    Matrix4x4 parent;
    Matrix4x4::compose(parent, Vector3(0.2f, 0.5f, -0.3f), Vector3(1, 2, 1), Vector3(10, 0, 0));
    Matrix4x4 local;
    Matrix4x4::compose(local, Vector3(-1.0f, 0.1f, 0.7f), Vector3(0.5f, 1, 3), Vector3(0, 4, 0));
    const Vector3 p(1.5f, -2.0f, 0.25f);

    Matrix4x4 world;
    MathUtil::multiplyMatrix4x4(world, parent, local);
    matrix_test::expectVectorNear(world.transformPoint(p), parent.transformPoint(local.transformPoint(p)), 1e-4f);

    Matrix4x4 affine;
    Matrix4x4::multiplyAffine(affine, parent, local);
    matrix_test::expectMatrixNear(affine, world, 1e-5f);

    // The output may be one of the inputs.
    Matrix4x4 inPlace = parent;
    MathUtil::multiplyMatrix4x4(inPlace, inPlace, local);
    matrix_test::expectMatrixNear(inPlace, world, 0.0f);
    inPlace = local;
    Matrix4x4::multiplyAffine(inPlace, parent, inPlace);
    matrix_test::expectMatrixNear(inPlace, affine, 0.0f);
}

TEST(Matrix4x4, InversesUndoTheTransform)
{
    const Matrix4x4 m = matrix_test::sampleAffine();
    Matrix4x4 inverse;
    ASSERT_TRUE(MathUtil::invertAffineMatrix4x4(inverse, m));
    Matrix4x4 product;
    MathUtil::multiplyMatrix4x4(product, m, inverse);
    matrix_test::expectMatrixNear(product, Matrix4x4(), 1e-5f);

    Matrix4x4 projection;
    Matrix4x4::setPerspective(1.0f, 0.5f, 100.0f, false, projection);
    Matrix4x4 viewProjection;
    MathUtil::multiplyMatrix4x4(viewProjection, projection, m);
    Matrix4x4 general;
    ASSERT_TRUE(MathUtil::invertMatrix4x4(general, viewProjection));
    MathUtil::multiplyMatrix4x4(product, viewProjection, general);
    matrix_test::expectMatrixNear(product, Matrix4x4(), 1e-4f);
}

TEST(Matrix4x4, SingularInversesReportFailure)
{
    Matrix4x4 m = matrix_test::sampleAffine();
    m.setRow(1, Vector3(0, 0, 0), 0.0f);

    Matrix4x4 untouched(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    Matrix4x4 out = untouched;
    EXPECT_FALSE(MathUtil::invertAffineMatrix4x4(out, m));
    EXPECT_EQ(out, untouched);

    // The general inverse leaves the adjugate: m times it is det * I = 0.
    EXPECT_FALSE(MathUtil::invertMatrix4x4(out, m));
    EXPECT_NE(out, untouched);
    Matrix4x4 product;
    MathUtil::multiplyMatrix4x4(product, out, m);
    matrix_test::expectMatrixNear(product, Matrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1e-3f);
}

TEST(Matrix4x4, ScaleBandAndRemoval)
{
    struct Case
    {
        float length;
        float reported;
    };
    const Case cases[] = {{0.999995f, 1.0f}, {1.000005f, 1.0f}, {0.99999f, 0.99999f}, {2.0f, 2.0f}};
    for (const Case& c : cases)
    {
        Matrix4x4 m;
        m.setRow(0, Vector3(c.length, 0, 0), 0.0f);
        Vector3 scale;
        Matrix4x4::getScale(m, scale);
        EXPECT_EQ(scale.x, c.reported) << c.length;
        EXPECT_EQ(scale.y, 1.0f);
    }

    const Matrix4x4 m = matrix_test::sampleAffine();
    Matrix4x4 unscaled;
    Matrix4x4::removeScale(m, unscaled);
    Matrix4x4 expected;
    Matrix4x4::compose(expected, Vector3(0.4f, -1.1f, 2.3f), Vector3(1, 1, 1), Vector3(3.0f, -2.0f, 7.0f));
    matrix_test::expectMatrixNear(unscaled, expected, 1e-6f);
}

TEST(Matrix4x4, OrthonormalizeRepairsADriftedBasis)
{
    Matrix4x4 m;
    Matrix4x4::compose(m, Vector3(0.3f, 0.2f, 0.1f), Vector3(1, 1, 1), Vector3(1, 2, 3));
    m.m[0][0] *= 1.01f;
    m.m[1][2] += 0.02f;
    m.m[2][0] -= 0.03f;
    m.m[0][3] = 0.5f;
    Matrix4x4::orthonormalize(m);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(m.getRow(i).length(), 1.0f, 1e-5f);
        for (int j = i + 1; j < 3; ++j)
            EXPECT_NEAR(m.getRow(i).dot(m.getRow(j)), 0.0f, 1e-5f);
    }
    EXPECT_EQ(m.getRow(3), Vector3(1, 2, 3));
    EXPECT_EQ(m.m[0][3], 0.5f);
}

TEST(Matrix4x4, RotationBuilders)
{
    using matrix_test::expectVectorNear;
    Matrix4x4 m;
    Matrix4x4::rotateAboutAxis(m, matrix_test::PI / 2.0f, 2);
    expectVectorNear(m.getRow(0), Vector3(0, 1, 0), 1e-7f);
    expectVectorNear(m.getRow(1), Vector3(-1, 0, 0), 1e-7f);
    EXPECT_EQ(m.m[0][3], 0.0f);

    // Axis-angle, quaternion and the principal-axis rotation agree.
    for (int axis = 0; axis < 3; ++axis)
    {
        Matrix4x4 principal;
        Matrix4x4::rotateAboutAxis(principal, 0.8f, axis);
        Vector3 dir;
        dir[axis] = 2.0f;
        Matrix4x4 fromAxis;
        Matrix4x4::setRotationFromAxisAngle(fromAxis, 0.8f, dir);
        matrix_test::expectMatrixNear(fromAxis, principal, 1e-6f);
    }

    Matrix4x4 sentinel(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Matrix4x4 unchanged = sentinel;
    Matrix4x4::setRotationFromAxisAngle(unchanged, 1.0f, Vector3(0, 0, 0));
    EXPECT_EQ(unchanged, sentinel);
    Matrix4x4::rotateAboutAxis(unchanged, 1.0f, 3);
    EXPECT_EQ(unchanged, sentinel);

    Matrix4x4 fromDirection;
    Matrix4x4::setRotationFromDirection(fromDirection, Vector3(0, 0, 5), Vector3(0, 1, 0));
    matrix_test::expectMatrixNear(fromDirection, Matrix4x4(), 1e-7f);
}

TEST(Matrix4x4, LookAtViewPutsTheCameraDownMinusZ)
{
    Matrix4x4 view;
    Matrix4x4::setLookAtView(view, Vector3(0, 0, 5), Vector3(0, 0, -1), Vector3(0, 1, 0));
    Matrix4x4 expected;
    expected.setTranslation(Vector3(0, 0, -5));
    matrix_test::expectMatrixNear(view, expected, 0.0f);

    const Vector3 eye(3, 4, -2);
    const Vector3 direction(1, 0, 1);
    Matrix4x4::setLookAtView(view, eye, direction, Vector3(0, 1, 0));
    matrix_test::expectVectorNear(view.transformPoint(eye), Vector3(0, 0, 0), 1e-5f);
    matrix_test::expectVectorNear(view.transformPoint(eye + Vector3(1, 0, 1) * 2.0f), Vector3(0, 0, -2.828427f), 1e-5f);
    matrix_test::expectVectorNear(view.transformPoint(eye + Vector3(0, 1, 0)), Vector3(0, 1, 0), 1e-5f);
}

TEST(Matrix4x4, EulerAnglesRoundTrip)
{
    const Vector3 angles[] = {Vector3(0.3f, -0.2f, 1.1f), Vector3(-2.5f, 1.2f, 3.0f), Vector3(1.0f, -1.4f, -0.5f),
                              Vector3(0, 0, 0)};
    for (const Vector3& a : angles)
    {
        const Vector3 scale(2, 2, 2);
        Matrix4x4 m;
        Matrix4x4::compose(m, a, scale, Vector3(1, 2, 3));
        Vector3 out;
        Matrix4x4::getEulerAngles(m, out, &scale);
        matrix_test::expectVectorNear(out, a, 1e-5f);

        Matrix4x4 unit;
        Matrix4x4::compose(unit, a, Vector3(1, 1, 1), Vector3(0, 0, 0));
        EXPECT_TRUE(Matrix4x4::getEulerAnglesChecked(unit, out));
        matrix_test::expectVectorNear(out, a, 1e-5f);
    }

    // A zero scale component counts as 1.
    Matrix4x4 m;
    Matrix4x4::compose(m, Vector3(0.3f, -0.2f, 1.1f), Vector3(1, 1, 1), Vector3(0, 0, 0));
    const Vector3 zeroScale(0, 0, 0);
    Vector3 out;
    Matrix4x4::getEulerAngles(m, out, &zeroScale);
    matrix_test::expectVectorNear(out, Vector3(0.3f, -0.2f, 1.1f), 1e-5f);
}

TEST(Matrix4x4, EulerAnglesAtGimbalLock)
{
    // Pitch +90 degrees: x and z turn about the same axis and x takes the whole turn.
    Matrix4x4 m;
    Matrix4x4::compose(m, Vector3(0.7f, 1.5707964f, 0.2f), Vector3(1, 1, 1), Vector3(0, 0, 0));
    m.m[0][0] = m.m[0][1] = 0.0f;
    m.m[0][2] = -1.0f;
    Vector3 out;
    Matrix4x4::getEulerAngles(m, out);
    EXPECT_FLOAT_EQ(out.y, 1.5707964f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_NEAR(out.x, 0.5f, 1e-5f);
    Matrix4x4 rebuilt;
    Matrix4x4::compose(rebuilt, out, Vector3(1, 1, 1), Vector3(0, 0, 0));
    matrix_test::expectMatrixNear(rebuilt, m, 1e-5f);

    EXPECT_FALSE(Matrix4x4::getEulerAnglesChecked(m, out));
    EXPECT_EQ(out.y, 1.5707964f);
    EXPECT_EQ(out.z, 0.0f);
}

TEST(Matrix4x4, EulerAnglesFromDirectionPointsMinusZAlongTheDirection)
{
    const Vector3 v = Vector3(1, -0.5f, 2).normalize();
    Vector3 angles;
    MathUtil::getEulerAnglesFromDirection(Vector3(0, 1, 0), v, angles);
    Matrix4x4 m;
    Matrix4x4::compose(m, angles, Vector3(1, 1, 1), Vector3(0, 0, 0));
    matrix_test::expectVectorNear(m.transformDirection(Vector3(0, 0, -1)), v, 1e-5f);
}

TEST(Matrix4x4, SetDirectionAndPivotWrapping)
{
    Matrix4x4 m;
    m.setTranslation(Vector3(4, 5, 6));
    Matrix4x4 out;
    m.setDirection(Vector3(0, 0, 3), Vector3(0, 1, 0), out);
    matrix_test::expectMatrixNear(out, m, 1e-7f);

    // Direction parallel to up: the matrix's own y axis takes over as the reference.
    m.setDirection(Vector3(0, 2, 0), Vector3(0, 1, 0), m);
    matrix_test::expectVectorNear(m.getRow(2), Vector3(0, 1, 0), 1e-7f);
    EXPECT_NEAR(m.getRow(0).length(), 1.0f, 1e-6f);
    EXPECT_NEAR(m.getRow(0).dot(m.getRow(2)), 0.0f, 1e-6f);
    EXPECT_NEAR(m.getRow(1).dot(m.getRow(2)), 0.0f, 1e-6f);
    EXPECT_EQ(m.getTranslation(), Vector3(4, 5, 6));

    Matrix4x4 rotation;
    Matrix4x4::rotateAboutAxis(rotation, 1.0f, 1);
    const Vector3 pivot(2, 0, -3);
    Matrix4x4 wrapped;
    Matrix4x4::wrapWithTranslations(pivot, rotation, -pivot, wrapped);
    matrix_test::expectVectorNear(wrapped.transformPoint(pivot), pivot, 1e-6f);
    matrix_test::expectVectorNear(wrapped.transformPoint(pivot + Vector3(1, 0, 0)),
                                  pivot + rotation.transformDirection(Vector3(1, 0, 0)), 1e-6f);
}

TEST(MathUtil, ScalarAndVectorHelpers)
{
    const Vector3 a(1, 2, 3);
    const Vector3 b(5, -2, 0);
    struct Case
    {
        float t;
        Vector3 expected;
    };
    const Case cases[] = {{0.0f, a}, {1.0f, b}, {2.0f, b}, {-1.0f, a}, {NAN, a}, {0.25f, Vector3(2, 1, 2.25f)}};
    for (const Case& c : cases)
    {
        Vector3 out;
        MathUtil::lerpVector3(out, c.t, a, b);
        EXPECT_EQ(out, c.expected) << c.t;
    }
    // The two-float form follows the same rule.
    for (const Case& c : cases)
    {
        Vector2 out;
        MathUtil::lerpVector2(out, c.t, Vector2(a.x, a.y), Vector2(b.x, b.y));
        EXPECT_EQ(out, Vector2(c.expected.x, c.expected.y)) << c.t;
    }

    const uint32_t log2Cases[][2] = {{1, 0}, {2, 1}, {4096, 12}, {6, 0}, {0, 0}, {0x80000000u, 31}};
    for (const auto& c : log2Cases)
        EXPECT_EQ(MathUtil::getLog2(c[0]), c[1]) << c[0];

    Vector3 tiny(0.0005f, 0, 0);
    EXPECT_EQ(tiny.normalize(), Vector3(0.0005f, 0, 0));
    Vector3 big(3, 0, 4);
    EXPECT_EQ(big.normalize(), Vector3(0.6f, 0, 0.8f));
}
