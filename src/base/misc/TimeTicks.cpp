#include "base/misc/TimeTicks.h"

#include <atomic>
#include <cmath>

#include "base/platform/PerformanceCounter.h"

double ticksToMilliseconds(uint64_t ticks)
{
    // Computed on first use; concurrent first calls store the same value, so relaxed order suffices.
    static std::atomic<double> ticksPerMillisecond{0.0};
    double perMillisecond = ticksPerMillisecond.load(std::memory_order_relaxed);
    if (perMillisecond == 0.0 || std::isnan(perMillisecond))
    {
        perMillisecond = static_cast<double>(PERFORMANCE_COUNTER_FREQUENCY) * 0.001;
        ticksPerMillisecond.store(perMillisecond, std::memory_order_relaxed);
    }
    return static_cast<double>(ticks) / perMillisecond;
}

namespace time_ticks_detail
{
std::atomic<uint64_t> engineTimeBase{0};
}

uint64_t EngineTimeBase::get()
{
    return time_ticks_detail::engineTimeBase.load(std::memory_order_relaxed);
}

void EngineTimeBase::set(uint64_t counter)
{
    time_ticks_detail::engineTimeBase.store(counter, std::memory_order_relaxed);
}
