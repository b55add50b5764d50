#include <chrono>

#include <gtest/gtest.h>

#include "base/platform/Sleep.h"

namespace sleep_test
{
TEST(SleepMicroseconds, SleepsAtLeastTheTimeAndZeroReturnsAtOnce)
{
    using Clock = std::chrono::steady_clock;
    const struct
    {
        uint32_t microseconds;
    } cases[] = {{100}, {1500}, {20000}};
    for (const auto& c : cases)
    {
        const Clock::time_point start = Clock::now();
        sleepMicroseconds(c.microseconds);
        EXPECT_GE(Clock::now() - start, std::chrono::microseconds(c.microseconds)) << c.microseconds;
    }
    const Clock::time_point start = Clock::now();
    sleepMicroseconds(0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5));
}
}
