#pragma once
// A polyline spline: straight segments between the control points, parameterised by arc length.
// It does not interpolate on refit (its control points are already on the curve). One trailing pad
// point, a copy of point 0, serves the closing segment.
#include "base/misc/Spline.h"

class LinearSpline : public Spline
{
public:
    explicit LinearSpline(int32_t closed);

    void evaluateSegment(uint32_t segment, float t, Vector3& outPosition, Vector3& outTangent) const override;
    void evaluate(float globalT, Vector3& outPosition, Vector3& outTangent) const override;
    // maxDistance is not used: every segment is tested.
    float getClosestPoint(const Vector3& point, float maxDistance, Vector3& outPosition) const override;
    // Exact within the range; tolerance is not used.
    float getClosestPointNear(float globalT, float range, const Vector3& point, float tolerance,
                              Vector3& outPosition) const override;
    float moveAlongByDistance(float globalT, float distance, bool forward, float tolerance,
                              Vector3& outPosition) const override;
    float getLengthAt(uint32_t segment, float t) const override;
    float getAttributeValue(uint32_t attribute, float globalT) const override;
    void update() override;
    void updateAttributes() override;
    // Attributes are not copied.
    std::unique_ptr<Spline> clone() const override;

private:
    // Segment and local parameter of a global parameter (wrapped when closed, clamped when open).
    void findSegment(float globalT, uint32_t& outSegment, float& outT) const;
    // Arc length at the end of a segment (the closing segment ends at the total length).
    float segmentEndLength(uint32_t segment) const;
};
