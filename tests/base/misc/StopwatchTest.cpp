#include <gtest/gtest.h>

#include "base/misc/Stopwatch.h"

TEST(Stopwatch, NeverStartedReadsZero)
{
    Stopwatch stopwatch;
    EXPECT_FALSE(stopwatch.isRunning());
    EXPECT_EQ(stopwatch.getElapsedMilliseconds(), 0.0);
}

TEST(Stopwatch, ReadingsOfARunningStopwatchNeverDecrease)
{
    Stopwatch stopwatch;
    stopwatch.start();
    EXPECT_TRUE(stopwatch.isRunning());
    double last = stopwatch.getElapsedMilliseconds();
    EXPECT_GE(last, 0.0);
    for (int i = 0; i < 1000; ++i)
    {
        const double now = stopwatch.getElapsedMilliseconds();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_TRUE(stopwatch.isRunning()); // reading does not stop it
}

TEST(Stopwatch, SecondStartKeepsTheFirstStartTime)
{
    Stopwatch stopwatch;
    stopwatch.start();
    // Wait until some time has passed, then start again: the reading must not fall back.
    double before = 0.0;
    while ((before = stopwatch.getElapsedMilliseconds()) < 2.0)
    {
    }
    stopwatch.start();
    EXPECT_GE(stopwatch.getElapsedMilliseconds(), before);
}
