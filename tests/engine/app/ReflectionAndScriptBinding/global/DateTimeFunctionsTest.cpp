#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/misc/FrameTimer.h"
#include "support/EngineScriptFixture.h"

namespace date_time_functions_test
{
using testutil::EngineScriptTest;

class DateTimeTest : public EngineScriptTest
{
protected:
    // The interval timers are process-wide: start from all closed.
    void closeAllIntervalTimers()
    {
        run("for i = 0, 15 do closeIntervalTimer(i) end");
        mLog.clear();
    }
};
}

using namespace date_time_functions_test;

TEST_F(DateTimeTest, DateAtFormatsTheGivenFieldsInLocalTime)
{
    setTimeZone("UTC");
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"getDateAt('%Y-%m-%d %H:%M:%S', 2024, 5, 6, 7, 8, 9, 0, 0)", "2024-05-06 07:08:09"},
        // Rounded down to the hour, then the offset.
        {"getDateAt('%H:%M:%S', 2024, 5, 6, 7, 8, 9, 60, 3600)", "07:01:00"},
        {"getDateAt('%H:%M:%S', 2024, 5, 6, 7, 8, 9, 60, 0)", "07:09:09"},
        {"getDateAt('%H:%M:%S', 2024, 5, 6, 7, 8, 9, 0, -3600)", "07:08:09"},
        // Out-of-range fields roll over.
        {"getDateAt('%Y-%m-%d', 2023, 13, 1, 0, 0, 0, 0, 0)", "2024-01-01"},
        {"getDateAt('%d', 2024, 2, 30, 0, 0, 0, 0, 0)", "01"},
        // A text longer than 63 bytes does not fit and comes back empty.
        {"getDateAt(string.rep('%Y', 16), 2024, 5, 6, 7, 8, 9, 0, 0)", ""},
        {"getDateAt(string.rep('%Y', 15), 2024, 5, 6, 7, 8, 9, 0, 0)", "202420242024202420242024202420242024202420242024202420242024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

// Each date is converted with its own season's daylight-saving state, whatever the season of the run.
TEST_F(DateTimeTest, DateAtKeepsTheHourInBothSeasons)
{
    setTimeZone("Europe/Berlin");
    EXPECT_EQ(eval("getDateAt('%H', 2024, 1, 15, 12, 0, 0, 0, 0)"), "12");
    EXPECT_EQ(eval("getDateAt('%H', 2024, 7, 15, 12, 0, 0, 0, 0)"), "12");
    EXPECT_EQ(eval("getDateAt('%H:%M', 2024, 3, 31, 1, 30, 0, 0, 0)"), "01:30");
}

TEST_F(DateTimeTest, DateDifferenceIsTheCalendarDifference)
{
    setTimeZone("UTC");
    EXPECT_EQ(eval("getDateDiffSeconds(2024, 1, 1, 0, 0, 0, 2024, 1, 1, 0, 0, 0)"), "0");
    EXPECT_EQ(eval("getDateDiffSeconds(2024, 1, 1, 0, 0, 0, 2024, 1, 2, 0, 0, 0)"), "-86400");
    EXPECT_EQ(eval("getDateDiffSeconds(2024, 1, 2, 0, 0, 0, 2024, 1, 1, 0, 0, 0)"), "86400");
    // Before 1970 the difference is 0.
    EXPECT_EQ(eval("getDateDiffSeconds(1960, 1, 2, 0, 0, 0, 2024, 1, 1, 0, 0, 0)"), "0");
    setTimeZone("Europe/Berlin");
    // One day across the change to summer time is still one day.
    EXPECT_EQ(eval("getDateDiffSeconds(2024, 3, 31, 12, 0, 0, 2024, 3, 30, 12, 0, 0)"), "86400");
    EXPECT_EQ(eval("getDateDiffSeconds(2024, 10, 28, 0, 0, 0, 2024, 10, 27, 0, 0, 0)"), "86400");
}

TEST_F(DateTimeTest, CurrentTimeAndDateAgree)
{
    setTimeZone("UTC");
    std::time_t before = std::time(nullptr);
    std::vector<std::string> values = run("return getTime(), getDate('%Y-%m-%d %H:%M:%S'), getTimeSec()");
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(values.size(), 3u);
    double now = std::stod(values[0]);
    EXPECT_GE(now, double(before));
    EXPECT_LE(now, double(after));
    std::tm calendar{};
    std::time_t seconds = std::time_t(now);
    gmtime_r(&seconds, &calendar);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &calendar);
    if (before == after)
    {
        EXPECT_EQ(values[1], text);
    }
    EXPECT_GE(std::stod(values[2]), 0.0);
    EXPECT_EQ(eval("getTimeSec() >= " + values[2]), "true");
}

TEST_F(DateTimeTest, SixteenIntervalTimersThenAnError)
{
    closeAllIntervalTimers();
    std::string opened;
    for (int i = 0; i < 16; ++i)
        opened += eval("openIntervalTimer()") + " ";
    EXPECT_EQ(opened, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 ");
    EXPECT_EQ(mLog.all(), "");
    EXPECT_EQ(eval("openIntervalTimer()"), "-1");
    EXPECT_TRUE(logged("Script error in openIntervalTimer: No more interval timers\n"));
    mLog.clear();
    EXPECT_EQ(eval("select('#', closeIntervalTimer(3))"), "0");
    EXPECT_EQ(eval("openIntervalTimer()"), "3");
    EXPECT_EQ(eval("readIntervalTimerMs(3) >= 0"), "true");
    EXPECT_EQ(mLog.all(), "");
    closeAllIntervalTimers();
}

TEST_F(DateTimeTest, BadIntervalTimerIndexIsReported)
{
    closeAllIntervalTimers();
    // A bad index answers the engine time in milliseconds.
    EXPECT_EQ(eval("math.abs(readIntervalTimerMs(-1) - getTimeSec() * 1000) < 1000"), "true");
    EXPECT_TRUE(logged("Script error in readIntervalTimerMs: Bad interval timer index -1\n"));
    mLog.clear();
    EXPECT_EQ(eval("openIntervalTimer()"), "0");
    run("closeIntervalTimer(0)");
    EXPECT_EQ(mLog.all(), "");
    run("closeIntervalTimer(0)");
    EXPECT_TRUE(logged("Script error in closeIntervalTimer: Bad interval timer index 0\n"));
    mLog.clear();
    run("readIntervalTimerMs(16)");
    EXPECT_TRUE(logged("Bad interval timer index 16"));
}

TEST_F(DateTimeTest, ShaderTimeReadsTheShaderClock)
{
    FrameTimer::getShaderClock().tick();
    double expected = FrameTimer::getShaderClock().getTotalMilliseconds() * 0.001;
    std::vector<std::string> value = run("return getShaderTimeSec()");
    ASSERT_EQ(value.size(), 1u);
    EXPECT_DOUBLE_EQ(std::stod(value[0]), expected);
}
