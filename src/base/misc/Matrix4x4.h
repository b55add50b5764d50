#pragma once
// The engine's 4x4 float matrix. Row-major: m[r][c] is row r, column c. Rows 0 to 2 are the images
// of the x, y and z axes, row 3 the translation. Points and directions are row vectors multiplied
// from the left: p' = (p.x, p.y, p.z, 1) * M. Right-handed, Y up. Euler angles are radians applied
// x first, then y, then z, about the fixed axes (M = Rx * Ry * Rz).
//
// Builders take their output first and return it where that lets calls chain; they never allocate,
// lock or log, and may run on any thread.
#include <cstdint>

#include "base/misc/Vector3.h"

struct Quaternion;

struct Matrix4x4
{
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};

    // Identity.
    Matrix4x4() = default;
    Matrix4x4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
              float m21, float m22, float m23, float m30, float m31, float m32, float m33);

    Matrix4x4& operator+=(const Matrix4x4& other);
    bool operator==(const Matrix4x4& other) const;

    void setIdentity();
    Vector3 getRow(int row) const { return Vector3(m[row][0], m[row][1], m[row][2]); }
    void setRow(int row, const Vector3& v, float w);
    Vector3 getTranslation() const { return getRow(3); }
    void setTranslation(const Vector3& t)
    {
        m[3][0] = t.x;
        m[3][1] = t.y;
        m[3][2] = t.z;
    }

    // Row vector with translation: p * M (w taken as 1, the result's w dropped).
    Vector3 transformPoint(const Vector3& p) const;
    // Row vector without translation: d * M's 3x3 part.
    Vector3 transformDirection(const Vector3& d) const;
    // The largest row length of the 3x3 part: how far a unit sphere reaches after this transform.
    float getMaxScaledAxisLength() const;
    // The radius a sphere of radius factor gets under the matrix's largest axis scale: the longest of
    // rows 0 to 2 (x, y, z) each multiplied by factor.
    static void getMaxScaledAxisLength(const Matrix4x4& m, float factor, float* out);

    // Product of two affine matrices: the transform that applies b first, then a. Only the 3x3 parts
    // and the translations combine; column 3 becomes 0, 0, 0, 1. out may be a or b.
    static void multiplyAffine(Matrix4x4& out, const Matrix4x4& a, const Matrix4x4& b);

    // Lengths of rows 0 to 2; a length strictly inside (0.99999, 1.00001) is reported as exactly 1.
    static void getScale(const Matrix4x4& m, Vector3& out);
    // Rows 0 to 2 divided by their lengths (tiny rows copied), translation kept, column 3 = 0, 0, 0, 1.
    static void removeScale(const Matrix4x4& m, Matrix4x4& out);
    // Gram-Schmidt repair of the basis rows in place; translation and column 3 untouched.
    static void orthonormalize(Matrix4x4& m);

    // Rotates in place about principal axis 0 (x), 1 (y) or 2 (z); the new rotation applies before
    // the existing transform (in the local frame). Another axis index leaves m unchanged.
    static Matrix4x4& rotateAboutAxis(Matrix4x4& m, float angle, int axis);
    // Writes the 3x3 part; a zero (or not-a-number) axis leaves m unchanged.
    static Matrix4x4& setRotationFromAxisAngle(Matrix4x4& m, float angle, const Vector3& axis);
    // Writes the 3x3 part from a unit quaternion: v * M equals v rotated by q.
    static Matrix4x4& setRotationFromQuaternion(Matrix4x4& m, const Quaternion& q);
    // Writes the 3x3 part: z row = direction, x row = up x z, y row = z x x.
    static void setRotationFromDirection(Matrix4x4& m, const Vector3& direction, const Vector3& up);
    // Scale first, then the Euler rotation, then the translation.
    static Matrix4x4& compose(Matrix4x4& out, const Vector3& rotation, const Vector3& scale, const Vector3& translation);

    // View matrix of a camera at eye looking along direction: the camera looks down its -z axis.
    static void setLookAtView(Matrix4x4& out, const Vector3& eye, const Vector3& direction, const Vector3& up);
    // Euler angles of the 3x3 part; with a scale given, rows are divided by its components first (a
    // zero component counts as 1). At +-90 degrees pitch z is 0 and x takes the whole turn.
    static void getEulerAngles(const Matrix4x4& m, Vector3& out, const Vector3* scale = nullptr);
    // As getEulerAngles without scale; returns false in the gimbal case (|m[0][2]| >= 0.9999).
    static bool getEulerAnglesChecked(const Matrix4x4& m, Vector3& out);

    // Builds a basis with z = direction from this matrix's axes as fall-backs; keeps this translation.
    // out may be this matrix.
    void setDirection(const Vector3& direction, const Vector3& up, Matrix4x4& out) const;
    // out moves a point by b, then applies M, then moves it by a (a = pivot, b = -pivot rotates
    // about the pivot).
    static void wrapWithTranslations(const Vector3& a, const Matrix4x4& M, const Vector3& b, Matrix4x4& out);

    // Reversed-depth projections for a view space that looks down -z: the near plane maps to depth 1,
    // the far plane (or infinity) to 0. Every element is written.
    static void setPerspective(float fieldOfView, float nearDistance, float farDistance, bool infiniteFar, Matrix4x4& out);
    // Bounds are tangents of the half angles at distance 1 from the eye.
    static void setPerspectiveOffCenter(float left, float right, float bottom, float top, float nearDistance,
                                        float farDistance, bool infiniteFar, Matrix4x4& out);
    static void setOrthographicOffCenter(float left, float right, float bottom, float top, float nearDistance,
                                         float farDistance, Matrix4x4& out);
    // World-to-view rotation of cube face 0 to 5 (+X, -X, +Y, -Y, +Z, -Z) with the standard cube-map
    // up vectors. A face above 5 leaves out unchanged.
    static void setCubeMapFaceRotation(uint32_t face, Matrix4x4& out);
};
