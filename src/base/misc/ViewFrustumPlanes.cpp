#include "base/misc/ViewFrustumPlanes.h"

#include "base/misc/Frustum.h"

void ViewFrustumPlanes::setPlane(int i, const Vector3& normal, float d)
{
    Group& group = groups[i / 4];
    const int lane = i % 4;
    group.x[lane] = normal.x;
    group.y[lane] = normal.y;
    group.z[lane] = normal.z;
    group.d[lane] = d;
}

void ViewFrustumPlanes::setFromFrustum(const Frustum& frustum)
{
    for (int i = 0; i < Frustum::NUM_PLANES; ++i)
        setPlane(i, frustum.getPlane(i).normal, frustum.getPlane(i).d);
    for (int i = Frustum::NUM_PLANES; i < NUM_PLANES; ++i)
        setPlane(i, Vector3(0.0f, 0.0f, 0.0f), 1.0f);
}

bool ViewFrustumPlanes::containsSphere(const Vector3& centre, float radius) const
{
    for (const Group& group : groups)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            const float distance =
                centre.x * group.x[lane] + centre.y * group.y[lane] + centre.z * group.z[lane] + group.d[lane];
            if (!(distance + radius > 0.0f))
                return false;
        }
    }
    return true;
}
