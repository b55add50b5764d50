#include "base/platform/DebuggerPresence.h"

#include <gtest/gtest.h>

TEST(DebuggerPresence, TracerPidLineDecides)
{
    struct Case
    {
        const char* text;
        bool traced;
    };
    const Case cases[] = {
        {"Name:\tvantor\nState:\tR (running)\nTracerPid:\t0\nUid:\t1000\n", false},
        {"Name:\tvantor\nTracerPid:\t4711\nUid:\t1000\n", true},
        {"TracerPid:\t12", true},
        {"Name:\tvantor\nUid:\t1000\n", false},
        {"", false},
        // Only a line that starts with the key counts.
        {"Name:\tTracerPid:\t5\nTracerPid:\t0\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusTextShowsTracer(c.text), c.traced) << c.text;
    EXPECT_FALSE(statusTextShowsTracer(nullptr));
}

TEST(DebuggerPresence, TheBreakpointLeavesAnUntracedProcessRunning)
{
    if (isDebuggerPresent())
        GTEST_SKIP() << "running under a debugger";
    debugBreakIfDebuggerPresent();
    SUCCEED();
}
