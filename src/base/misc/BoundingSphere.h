#pragma once
// The bounding volume the engine creates for nodes and geometry. A radius of exactly 0 means empty:
// merging into an empty sphere adopts the other sphere.
#include "base/misc/BoundingVolume.h"

class BoundingSphere : public BoundingVolume
{
public:
    BoundingSphere() : BoundingVolume(KIND_SPHERE) {}
    BoundingSphere(const Vector3& centre, float radius) : BoundingVolume(KIND_SPHERE), mCentre(centre), mRadius(radius)
    {
    }
    BoundingSphere(const BoundingSphere&) = default;
    BoundingSphere& operator=(const BoundingSphere&) = default;

    void copyFrom(const BoundingVolume& other) override;
    void clear() override;
    void merge(const BoundingVolume& other, const Matrix4x4* transform) override;
    bool intersects(const BoundingVolume& other) const override;
    bool intersectsCullingBody(const CullingBody& body) const override;
    bool intersectsRay(const Vector3& origin, const Vector3& direction) const override;
    bool intersectRay(const Vector3& origin, const Vector3& direction, float& outT) const override;
    bool containsPoint(const Vector3& point) const override;
    void transform(const Matrix4x4& m) override;
    std::unique_ptr<BoundingVolume> clone() const override;

    // Grows this sphere to enclose the given one.
    void mergeSphere(const Vector3& centre, float radius);

    // The smallest sphere around count points (packed x, y, z); count 0 gives the empty sphere.
    static std::unique_ptr<BoundingSphere> createFromPoints(const float* points, uint32_t count);

    Vector3 mCentre;
    float mRadius = 0.0f;
};
