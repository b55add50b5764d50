#pragma once
// Conversion of performance-counter tick differences (base/platform/PerformanceCounter.h).
#include <cstdint>

double ticksToMilliseconds(uint64_t ticks);

// The performance-counter value that engine time counts from: the script clock and the editor's
// frame pacing subtract it. 0 at program start; the script debugger's discovery moves it to the
// moment it starts looking for a debugger, so that its ping schedule starts at 0.
class EngineTimeBase
{
public:
    static uint64_t get();
    static void set(uint64_t counter);
};
