#include "base/misc/Frustum.h"

#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "base/misc/Matrix4x4.h"

namespace frustum_detail
{
// Lane layout of the transposed copy: plane index per lane, -1 for padding.
constexpr int LANE_PLANE[8] = {3, 2, 1, 0, -1, -1, 5, 4};

inline Plane columnCombination(const Matrix4x4& m, int a, float sign, int b)
{
    return Plane(m.m[0][a] + sign * m.m[0][b], m.m[1][a] + sign * m.m[1][b], m.m[2][a] + sign * m.m[2][b],
                 m.m[3][a] + sign * m.m[3][b]);
}

#if !defined(__SSE__)
// The scalar rule that the four-wide path reproduces bit for bit: the same products and sums in the
// same order.
inline float sphereLane(const float (*t)[8], int lane, const Vector3& c, float r)
{
    float v = t[0][lane] * c.x;
    v = v + t[1][lane] * c.y;
    v = v + t[2][lane] * c.z;
    v = v + t[3][lane];
    return v + r;
}

inline float boxLane(const float (*t)[8], int lane, const Vector3& c, const Vector3& h)
{
    float v = std::fabs(t[0][lane]) * h.x;
    v = v + std::fabs(t[1][lane]) * h.y;
    v = v + std::fabs(t[2][lane]) * h.z;
    v = v + t[0][lane] * c.x;
    v = v + t[1][lane] * c.y;
    v = v + t[2][lane] * c.z;
    return v + t[3][lane];
}
#endif
}

Frustum::Frustum()
{
    for (Plane& p : mPlanes)
        p = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

Frustum::Frustum(const float* planes)
{
    for (int i = 0; i < NUM_PLANES; ++i)
        mPlanes[i] = Plane(planes[4 * i], planes[4 * i + 1], planes[4 * i + 2], planes[4 * i + 3]);
    buildTransposed();
}

void Frustum::setPlanes(const Plane planes[NUM_PLANES])
{
    for (int i = 0; i < NUM_PLANES; ++i)
        mPlanes[i] = planes[i];
    buildTransposed();
}

void Frustum::buildTransposed()
{
    for (int lane = 0; lane < 8; ++lane)
    {
        int index = frustum_detail::LANE_PLANE[lane];
        if (index < 0)
        {
            mTransposed[0][lane] = 0.0f;
            mTransposed[1][lane] = 0.0f;
            mTransposed[2][lane] = 0.0f;
            mTransposed[3][lane] = 1.0f;
            continue;
        }
        const Plane& p = mPlanes[index];
        mTransposed[0][lane] = p.normal.x;
        mTransposed[1][lane] = p.normal.y;
        mTransposed[2][lane] = p.normal.z;
        mTransposed[3][lane] = p.d;
    }
}

void Frustum::setFromViewProjection(const Matrix4x4& m, float farDistance)
{
    using frustum_detail::columnCombination;
    mPlanes[0] = columnCombination(m, 3, -1.0f, 0).normalize();
    mPlanes[1] = columnCombination(m, 3, 1.0f, 0).normalize();
    mPlanes[2] = columnCombination(m, 3, 1.0f, 1).normalize();
    mPlanes[3] = columnCombination(m, 3, -1.0f, 1).normalize();

    double nx = m.m[0][2];
    double ny = m.m[1][2];
    double nz = m.m[2][2];
    double lengthSq = nx * nx + ny * ny + nz * nz;
    if (lengthSq > 0.0)
    {
        double length = std::sqrt(lengthSq);
        mPlanes[4] = Plane(static_cast<float>(nx / length), static_cast<float>(ny / length),
                           static_cast<float>(nz / length), static_cast<float>(m.m[3][2] / length));
    }
    else
    {
        // No far plane in the projection: take the view axis (the difference of columns 2 and 3
        // without its constant) and cut it at farDistance.
        Plane far(m.m[0][2] - m.m[0][3], m.m[1][2] - m.m[1][3], m.m[2][2] - m.m[2][3], -m.m[3][3]);
        far.normalize();
        far.d += farDistance;
        mPlanes[4] = far;
    }

    mPlanes[5] = columnCombination(m, 3, -1.0f, 2).normalize();
    buildTransposed();
}

bool Frustum::containsPoint(const Vector3& p) const
{
    for (const Plane& plane : mPlanes)
    {
        if (!(plane.getDistance(p) > 0.0f))
            return false;
    }
    return true;
}

#if defined(__SSE__)

bool Frustum::intersectsSphere(const Vector3& centre, float radius) const
{
    const __m128 cx = _mm_set1_ps(centre.x);
    const __m128 cy = _mm_set1_ps(centre.y);
    const __m128 cz = _mm_set1_ps(centre.z);
    const __m128 r = _mm_set1_ps(radius);
    const __m128 zero = _mm_setzero_ps();
    int passed = 0;
    for (int group = 0; group < 2; ++group)
    {
        const int lane = group * 4;
        __m128 v = _mm_mul_ps(_mm_load_ps(&mTransposed[0][lane]), cx);
        v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(&mTransposed[1][lane]), cy));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(&mTransposed[2][lane]), cz));
        v = _mm_add_ps(v, _mm_load_ps(&mTransposed[3][lane]));
        v = _mm_add_ps(v, r);
        passed |= _mm_movemask_ps(_mm_cmpgt_ps(v, zero)) << lane;
    }
    return passed == 0xFF;
}

bool Frustum::intersectsBox(const Vector3& centre, const Vector3& halfExtents) const
{
    const __m128 cx = _mm_set1_ps(centre.x);
    const __m128 cy = _mm_set1_ps(centre.y);
    const __m128 cz = _mm_set1_ps(centre.z);
    const __m128 hx = _mm_set1_ps(halfExtents.x);
    const __m128 hy = _mm_set1_ps(halfExtents.y);
    const __m128 hz = _mm_set1_ps(halfExtents.z);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    int passed = 0;
    for (int group = 0; group < 2; ++group)
    {
        const int lane = group * 4;
        const __m128 nx = _mm_load_ps(&mTransposed[0][lane]);
        const __m128 ny = _mm_load_ps(&mTransposed[1][lane]);
        const __m128 nz = _mm_load_ps(&mTransposed[2][lane]);
        __m128 v = _mm_mul_ps(_mm_andnot_ps(signBit, nx), hx);
        v = _mm_add_ps(v, _mm_mul_ps(_mm_andnot_ps(signBit, ny), hy));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_andnot_ps(signBit, nz), hz));
        v = _mm_add_ps(v, _mm_mul_ps(nx, cx));
        v = _mm_add_ps(v, _mm_mul_ps(ny, cy));
        v = _mm_add_ps(v, _mm_mul_ps(nz, cz));
        v = _mm_add_ps(v, _mm_load_ps(&mTransposed[3][lane]));
        passed |= _mm_movemask_ps(_mm_cmpgt_ps(v, zero)) << lane;
    }
    return passed == 0xFF;
}

#else

bool Frustum::intersectsSphere(const Vector3& centre, float radius) const
{
    bool inside = true;
    for (int lane = 0; lane < 8; ++lane)
        inside &= frustum_detail::sphereLane(mTransposed, lane, centre, radius) > 0.0f;
    return inside;
}

bool Frustum::intersectsBox(const Vector3& centre, const Vector3& halfExtents) const
{
    bool inside = true;
    for (int lane = 0; lane < 8; ++lane)
        inside &= frustum_detail::boxLane(mTransposed, lane, centre, halfExtents) > 0.0f;
    return inside;
}

#endif

void Frustum::computeCorners(Vector3 outCorners[8]) const
{
    struct Edge
    {
        int a;
        int b;
    };
    static const Edge EDGES[4] = {{1, 5}, {1, 4}, {0, 5}, {0, 4}};
    for (int e = 0; e < 4; ++e)
    {
        Vector3 q;
        Vector3 v;
        mPlanes[EDGES[e].a].intersectPlane(mPlanes[EDGES[e].b], q, v);
        for (int k = 0; k < 2; ++k)
        {
            const Plane& cut = mPlanes[2 + k];
            float nv = cut.normal.dot(v);
            if (std::fabs(nv) < 1e-4f)
                continue;
            float t = -(cut.normal.dot(q) + cut.d) / nv;
            outCorners[2 * e + k] = q + v * t;
        }
    }
}
