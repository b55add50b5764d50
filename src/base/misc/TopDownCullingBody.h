#pragma once
// The culling shape of top-down renders (map captures): a rectangle in the XZ plane, height
// ignored. Its edges count as inside.
#include "base/misc/CullingBody.h"

class TopDownCullingBody : public CullingBody
{
public:
    TopDownCullingBody() = default;
    // From a corner (x, z) and a size (width, depth).
    TopDownCullingBody(float x, float z, float width, float depth)
        : mMinX(x), mMinZ(z), mMaxX(x + width), mMaxZ(z + depth)
    {
    }

    bool containsPoint(const Vector3& p) const override
    {
        return mMinX <= p.x && p.x <= mMaxX && mMinZ <= p.z && p.z <= mMaxZ;
    }
    bool intersectsSphere(const Vector3& centre, float radius) const override
    {
        return mMinX <= centre.x + radius && centre.x - radius <= mMaxX && mMinZ <= centre.z + radius &&
               centre.z - radius <= mMaxZ;
    }
    bool intersectsBox(const Vector3& centre, const Vector3& halfExtents) const override
    {
        return mMinX <= centre.x + halfExtents.x && centre.x - halfExtents.x <= mMaxX &&
               mMinZ <= centre.z + halfExtents.z && centre.z - halfExtents.z <= mMaxZ;
    }
    int32_t getType() const override { return TYPE_TOP_DOWN; }

    float mMinX = 0.0f;
    float mMinZ = 0.0f;
    float mMaxX = 0.0f;
    float mMaxZ = 0.0f;
};
