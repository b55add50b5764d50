#pragma once
// A condition on the state of the world (time of day, day of year, weather, where the viewer is)
// that hides a scene node and, through inheritance, its subtree. Conditions are plain values shared
// by many nodes: the VisibilityConditionRegistry keeps one reference-counted record per distinct
// value with the value's current result, so each distinct condition is evaluated once per change
// of the world state.
#include <atomic>
#include <cstdint>

struct VisibilityEnvironment;

struct VisibilityCondition
{
    // 0 means not set.
    uint16_t minuteOfDayStart = 0;
    uint16_t minuteOfDayEnd = 0;
    uint16_t dayOfYearStart = 0;
    uint16_t dayOfYearEnd = 0;
    uint32_t weatherRequiredMask = 0;
    uint32_t weatherPreventMask = 0;
    uint32_t viewerSpacialityRequiredMask = 0;
    uint32_t viewerSpacialityPreventMask = 0;
    // Only the low byte is the flag.
    uint32_t renderInvisible = 0;
    float visibleShaderParameter = 1.0f;

    // All fields at their defaults: the node has no condition.
    bool isEmpty() const;
    // Compares the whole value; the float by its bits, so the order is total.
    bool operator==(const VisibilityCondition& other) const;
    bool operator<(const VisibilityCondition& other) const;

    // True when visible. Weather, viewer spaciality, minute of day and day of year are tested in
    // this order; a test whose environment value is unknown, or whose range is not set, passes. A
    // range whose start is not below its end wraps (across midnight or the year's end).
    static bool evaluate(const VisibilityEnvironment& environment, const VisibilityCondition& condition);
};

// The registry's shared record of one condition value. It stays at its address while it exists.
struct VisibilityConditionRecord
{
    VisibilityCondition value;
    // 1 visible, 0 hidden.
    uint8_t result = 1;
    std::atomic<int32_t> refCount{0};
};
