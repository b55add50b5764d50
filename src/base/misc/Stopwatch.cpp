#include "base/misc/Stopwatch.h"

#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"

void Stopwatch::start()
{
    if (mRunning)
        return;
    mRunning = true;
    mStartTicks = static_cast<int64_t>(queryPerformanceCounter());
}

double Stopwatch::getElapsedMilliseconds() const
{
    if (!mRunning)
        return mElapsedMs;
    return ticksToMilliseconds(queryPerformanceCounter() - static_cast<uint64_t>(mStartTicks));
}
