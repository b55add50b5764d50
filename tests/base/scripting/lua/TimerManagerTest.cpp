#include "base/scripting/lua/TimerManager.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace timer_manager_test
{
// Appends its name to a shared trace when called, then runs an optional action.
class TraceListener : public TimerManager::TimerListener
{
public:
    TraceListener(std::string name, std::string& trace) : mName(std::move(name)), mTrace(trace) {}
    void onTimer() override
    {
        mTrace += mName + " ";
        if (mAction)
            mAction();
    }
    std::function<void()> mAction;

private:
    std::string mName;
    std::string& mTrace;
};
}

using timer_manager_test::TraceListener;

TEST(TimerManager, ListenersFireInDueOrderAndEqualTimesInScheduleOrder)
{
    TimerManager timers;
    std::string trace;
    TraceListener a("a5", trace), b("b1", trace), c("c5", trace), d("d3", trace);
    timers.schedule(5, &a);
    timers.schedule(1, &b);
    timers.schedule(5, &c);
    timers.schedule(3, &d);
    timers.update(0.5f);
    EXPECT_EQ(trace, "");
    timers.update(0.5f);
    EXPECT_EQ(trace, "b1 ");
    timers.update(10);
    EXPECT_EQ(trace, "b1 d3 a5 c5 ");
    EXPECT_EQ(timers.getEntryCount(), 0u);
    EXPECT_DOUBLE_EQ(timers.getCurrentTime(), 11.0);
}

TEST(TimerManager, ListenersScheduledDuringAnUpdateWaitForTheNextOne)
{
    TimerManager timers;
    std::string trace;
    TraceListener repeating("r", trace);
    int remaining = 2;
    repeating.mAction = [&] {
        if (--remaining > 0)
            timers.schedule(0, &repeating);
    };
    timers.schedule(0, &repeating);
    timers.update(0);
    EXPECT_EQ(trace, "r ");
    timers.update(0);
    EXPECT_EQ(trace, "r r ");
    timers.update(0);
    EXPECT_EQ(trace, "r r ");
}

TEST(TimerManager, RemoveTakesTheFirstEntryOnly)
{
    TimerManager timers;
    std::string trace;
    TraceListener twice("t", trace), other("o", trace), never("n", trace);
    timers.schedule(1, &twice);
    timers.schedule(2, &other);
    timers.schedule(3, &twice);
    timers.remove(&never);
    timers.remove(&twice);
    EXPECT_EQ(timers.getEntryCount(), 2u);
    timers.update(5);
    EXPECT_EQ(trace, "o t ");
}

TEST(TimerManager, AListenerMayDeleteItselfAndRemoveLaterOnes)
{
    TimerManager timers;
    std::string trace;
    auto* selfDeleting = new TraceListener("s", trace);
    TraceListener later("l", trace);
    selfDeleting->mAction = [&] {
        timers.remove(&later);
        delete selfDeleting;
    };
    timers.schedule(1, selfDeleting);
    timers.schedule(2, &later);
    timers.update(1);
    timers.update(5);
    EXPECT_EQ(trace, "s ");
}

// Both listeners are due in the same update: the first takes the second out (and deletes it) before
// its turn comes, so the second is never called.
TEST(TimerManager, AListenerRemovedWhileItsBatchRunsIsNotCalled)
{
    TimerManager timers;
    std::string trace;
    TraceListener first("f", trace);
    auto* second = new TraceListener("s", trace);
    TraceListener third("t", trace);
    first.mAction = [&] {
        timers.remove(second);
        delete second;
        second = nullptr;
    };
    timers.schedule(1, &first);
    timers.schedule(1, second);
    timers.schedule(1, &third);
    timers.update(1);
    EXPECT_EQ(trace, "f t ");
    EXPECT_EQ(timers.getEntryCount(), 0u);
}
