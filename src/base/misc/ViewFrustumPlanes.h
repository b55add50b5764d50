#pragma once
// The view frustum in the form the renderer's per-object tests read fastest: eight planes as two
// groups of four, each group holding the four x, y, z and distance coefficients side by side. A point
// is inside a plane when x a + y b + z c + d (plus the tested radius) is above 0. Frustums of six
// planes fill the last two slots with planes that pass everything.
#include "base/misc/Vector3.h"

class Frustum;

struct ViewFrustumPlanes
{
    static constexpr int NUM_PLANES = 8;

    struct Group
    {
        float x[4];
        float y[4];
        float z[4];
        float d[4];
    };
    Group groups[2];

    // Planes 0 to 5 of the frustum, then two planes that pass every test.
    void setFromFrustum(const Frustum& frustum);
    // Plane i (0 to 7) as normal and distance.
    void setPlane(int i, const Vector3& normal, float d);
    // Signed distance + radius > 0 for all eight planes.
    bool containsSphere(const Vector3& centre, float radius) const;
};
