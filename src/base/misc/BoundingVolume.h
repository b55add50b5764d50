#pragma once
// The bounding volume interface of nodes and geometry, used for culling, picking and queries. Every
// operation that takes another volume does nothing (or answers false) when the other volume is not
// of a kind it handles.
#include <cstdint>
#include <memory>

#include "base/misc/Vector3.h"

struct Matrix4x4;
class CullingBody;

class BoundingVolume
{
public:
    static constexpr uint32_t KIND_SPHERE = 0;
    static constexpr uint32_t KIND_BOX = 1;

    virtual ~BoundingVolume() = default;
    virtual void copyFrom(const BoundingVolume& other) = 0;
    virtual void clear() = 0;
    // Grows this volume to enclose other, transformed by transform when one is given.
    virtual void merge(const BoundingVolume& other, const Matrix4x4* transform) = 0;
    virtual bool intersects(const BoundingVolume& other) const = 0;
    virtual bool intersectsCullingBody(const CullingBody& body) const = 0;
    // The direction is taken as unit length; the whole line counts, also behind the origin.
    virtual bool intersectsRay(const Vector3& origin, const Vector3& direction) const = 0;
    // The entry parameter of the line; negative when the origin is inside or the volume lies behind.
    virtual bool intersectRay(const Vector3& origin, const Vector3& direction, float& outT) const = 0;
    virtual bool containsPoint(const Vector3& point) const = 0;
    virtual void transform(const Matrix4x4& m) = 0;
    virtual std::unique_ptr<BoundingVolume> clone() const = 0;

    uint32_t getKind() const { return mKind; }

protected:
    explicit BoundingVolume(uint32_t kind) : mKind(kind) {}
    BoundingVolume(const BoundingVolume&) = default;
    BoundingVolume& operator=(const BoundingVolume&) = default;

    uint32_t mKind;
};

// The axis-aligned box kind, given by its corners. The engine creates none of its own; the sphere's
// intersection test reads the corners of any volume of this kind.
class BoundingBox : public BoundingVolume
{
public:
    Vector3 mMin;
    Vector3 mMax;

protected:
    BoundingBox(const Vector3& minCorner, const Vector3& maxCorner)
        : BoundingVolume(KIND_BOX), mMin(minCorner), mMax(maxCorner)
    {
    }
};
