#pragma once
// The camera's culling shape: six planes taken from a view-projection matrix (0 right, 1 left,
// 2 bottom, 3 top, 4 far, 5 near for the engine's reversed-depth projections), plus a transposed
// copy for the four-wide sphere and box tests that run for every candidate object every frame.
#include "base/misc/CullingBody.h"
#include "base/misc/Plane.h"

struct Matrix4x4;

class Frustum : public CullingBody
{
public:
    static constexpr int NUM_PLANES = 6;

    // All planes (0, 1, 0, 0) and no transposed copy: give it planes before testing.
    Frustum();
    // Six planes as consecutive (nx, ny, nz, d) quadruples, taken as they are.
    explicit Frustum(const float* planes);

    void setPlanes(const Plane planes[NUM_PLANES]);
    const Plane& getPlane(int i) const { return mPlanes[i]; }

    // farDistance only matters for a projection without far plane (infinite far): plane 4 then cuts
    // at that distance along the view axis.
    void setFromViewProjection(const Matrix4x4& viewProjection, float farDistance);

    // Strictly inside all six planes: a point on a plane is outside.
    bool containsPoint(const Vector3& p) const override;
    // For every plane n . centre + d + radius > 0.
    bool intersectsSphere(const Vector3& centre, float radius) const override;
    // For every plane |nx| hx + |ny| hy + |nz| hz + n . centre + d > 0.
    bool intersectsBox(const Vector3& centre, const Vector3& halfExtents) const override;
    int32_t getType() const override { return TYPE_FRUSTUM; }

    // Corners left-bottom-near, left-top-near, left-bottom-far, left-top-far, then the same on the
    // right. A corner whose edge runs parallel to its cutting plane keeps its previous value.
    void computeCorners(Vector3 outCorners[8]) const;

private:
    void buildTransposed();

    Plane mPlanes[NUM_PLANES];
    // [component nx, ny, nz, d][lane]: lanes 0 to 3 hold planes 3, 2, 1, 0; lanes 4 to 7 hold two
    // padding planes (normal 0, d = 1, passing every test) followed by planes 5 and 4.
    alignas(16) float mTransposed[4][8] = {};
};
