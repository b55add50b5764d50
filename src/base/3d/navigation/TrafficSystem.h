#pragma once
// The traffic system's per-spline record. The traffic system creates all of its road splines as one
// array and fills each accepted spline's record; the record starts in the state below.
#include <cstdint>
#include <vector>

class ScenegraphNode;
class CubicSpline;

class TrafficSystem
{
public:
    struct RoadSplineGroup;

    struct RoadSpline
    {
        ScenegraphNode* splineNode = nullptr;
        CubicSpline* spline = nullptr;
        RoadSplineGroup* group = nullptr;
        uint64_t reserved0 = 0;
        uint32_t successorCount = 0;
        // Owned: the road splines that start where this one ends.
        RoadSpline** successors = nullptr;
        // Set by the traffic system for every spline it accepts.
        int32_t samplingBits;
        float sampleCount;
        int32_t sampleMask;
        // The sum of the lengths of this and all earlier road splines.
        float cumulativeLength = 0.0f;
        float maxSpeedScale = 1.0f;
        // No limit.
        float speedLimit = 3.4028235e38f;
        uint32_t reserved1 = 0;
        uint32_t vehicleTypeMask = 1;
        uint32_t reserved2 = 0;
        int32_t sectionCount = 0;
        std::vector<float> markedPositions;
        struct Interval
        {
            float start = 0.0f;
            float end = 0.0f;
        };
        std::vector<Interval> intervals;

        RoadSpline() = default;
        ~RoadSpline() { delete[] successors; }
        RoadSpline(const RoadSpline&) = delete;
        RoadSpline& operator=(const RoadSpline&) = delete;
    };
};
