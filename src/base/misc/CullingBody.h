#pragma once
// The shape that visibility and query code tests spheres, boxes and points against. The tests are
// conservative: a shape that is not entirely outside any single bounding plane passes, so a shape
// near a corner may pass although it lies outside.
#include <cstdint>

#include "base/misc/Vector3.h"

class CullingBody
{
public:
    static constexpr int32_t TYPE_FRUSTUM = 0;
    static constexpr int32_t TYPE_TOP_DOWN = 2;

    virtual ~CullingBody() = default;
    virtual bool containsPoint(const Vector3& point) const = 0;
    virtual bool intersectsSphere(const Vector3& centre, float radius) const = 0;
    // An axis-aligned box in world space.
    virtual bool intersectsBox(const Vector3& centre, const Vector3& halfExtents) const = 0;
    virtual int32_t getType() const = 0;
};
