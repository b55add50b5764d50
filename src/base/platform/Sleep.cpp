#include "base/platform/Sleep.h"

#include <chrono>
#include <thread>

void sleepMicroseconds(uint32_t microseconds)
{
    if (microseconds == 0)
        return;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const Clock::duration wanted = std::chrono::microseconds(microseconds);
    const Clock::time_point deadline = Clock::time_point::max() - now < wanted ? Clock::time_point::max() : now + wanted;
    constexpr auto ONE_DAY = std::chrono::hours(24);
    for (Clock::time_point current = now; current < deadline; current = Clock::now())
    {
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - current);
        if (remaining > ONE_DAY)
            remaining = std::chrono::duration_cast<std::chrono::milliseconds>(ONE_DAY);
        std::this_thread::sleep_for(remaining);
    }
}
