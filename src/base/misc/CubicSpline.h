#pragma once
// A uniform cubic B-spline with a 33-sample arc-length table per segment, so that the global
// parameter runs in proportion to distance along the curve. Refitting solves the control points so
// that the curve passes through an edited position. Traffic, vehicles, cameras and editor tools
// evaluate and search it many times per frame: the searches use fixed sample counts, iteration
// limits and tolerances, so their cost is bounded.
//
// Segment i blends padded points i to i + 3 (real points i - 1 to i + 2). An open spline's pads are
// reflections, so the curve starts at the first point and ends at the last; a closed spline's pads
// repeat the points across the seam, so it closes smoothly.
#include "base/misc/Spline.h"

class CubicSpline : public Spline
{
public:
    static constexpr uint32_t SAMPLES_PER_SEGMENT = 32;

    explicit CubicSpline(int32_t closed);

    void evaluateSegment(uint32_t segment, float t, Vector3& outPosition, Vector3& outTangent) const override;
    void evaluateSegmentSecondDerivative(Vector3& out, uint32_t segment, float t) const;
    // Global parameter to segment and local parameter through the arc-length tables.
    void findSegment(float globalT, uint32_t& outSegment, float& outT) const;
    void evaluate(float globalT, Vector3& outPosition, Vector3& outTangent) const override;
    // maxDistance is a good-enough radius: the search stops at the first segment that yields a
    // candidate within it.
    float getClosestPoint(const Vector3& point, float maxDistance, Vector3& outPosition) const override;
    // Bisection between globalT - range / 2 and globalT + range / 2.
    float getClosestPointNear(float globalT, float range, const Vector3& point, float tolerance,
                              Vector3& outPosition) const override;
    // Measured as a chord: on curved stretches the arc travelled is slightly longer than distance.
    // A distance beyond reach returns globalT with its position.
    float moveAlongByDistance(float globalT, float distance, bool forward, float tolerance,
                              Vector3& outPosition) const override;
    float getLengthAt(uint32_t segment, float t) const override;
    float getAttributeValue(uint32_t attribute, float globalT) const override;
    void update() override;
    void updateAttributes() override;
    std::unique_ptr<Spline> clone() const override;

    // Chord length of the segment sampled at 33 parameters; fills the segment's table row.
    float computeSegmentLength(uint32_t segment);
    // outCurvature = (T x S) / |T|^3 with T, S the first and second derivatives.
    void getCurvature(float globalT, Vector3& outPosition, Vector3& outTangent, Vector3& outCurvature) const;
    // Smallest and largest value of one coordinate (0, 1 or 2) over a segment, with their local
    // parameters.
    void getSegmentExtent(float& outMin, float& outMax, float& outMinT, float& outMaxT, uint32_t segment,
                          uint32_t component) const;
    // Closest point in the horizontal (x, z) plane within one segment between two local parameters;
    // returns the best squared horizontal distance and its parameter in outT.
    float getClosestPointInRangeXZ(float& outT, uint32_t segment, float startT, float endT, float tolerance,
                                   const float point2D[2]) const;

private:
    // Newton refinement from four starts within segment; true when it improved the best.
    bool refineClosestInSegment(uint32_t segment, const Vector3& point, float maxDistanceSq, Vector3& bestPosition,
                                float& bestDistanceSq, float& bestT) const;

    std::vector<float> mArcLengths; // count rows of 33 entries
};
