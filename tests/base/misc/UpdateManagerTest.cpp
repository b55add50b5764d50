#include <gtest/gtest.h>

#include <string>

#include "base/misc/FrameTimer.h"
#include "base/misc/UpdateManager.h"
#include "base/platform/PerformanceCounter.h"

namespace update_manager_test_detail
{
// Logs its tag; can remove itself or another object, or add one, during its update.
class ScriptedUpdateable : public Updateable
{
public:
    ScriptedUpdateable(std::string* log, char tag) : mLog(log), mTag(tag) {}

    void update(float) override
    {
        mLog->push_back(mTag);
        if (mRemoveSelf)
            UpdateManager::getInstance().removeUpdateable(this);
        if (mRemoveOther != nullptr)
            UpdateManager::getInstance().removeUpdateable(mRemoveOther);
        if (mAddOther != nullptr)
        {
            UpdateManager::getInstance().addUpdateable(mAddOther);
            mAddOther = nullptr;
        }
    }

    std::string* mLog;
    char mTag;
    bool mRemoveSelf = false;
    Updateable* mRemoveOther = nullptr;
    Updateable* mAddOther = nullptr;
};
}

// Removes the listed objects again; declared after them, so it runs while they still exist.
struct UpdateableCleanup
{
    ~UpdateableCleanup()
    {
        for (Updateable* object : objects)
            UpdateManager::getInstance().removeUpdateable(object);
        EXPECT_EQ(UpdateManager::getInstance().getNumUpdateables(), 0u);
    }
    std::vector<Updateable*> objects;
};

class UpdateManagerTest : public testing::Test
{
protected:
    void add(update_manager_test_detail::ScriptedUpdateable& object) { mManager.addUpdateable(&object); }

    UpdateManager& mManager = UpdateManager::getInstance();
    std::string mLog;
};

TEST_F(UpdateManagerTest, SelfRemovalDoesNotSkipTheNext)
{
    update_manager_test_detail::ScriptedUpdateable a(&mLog, 'a'), b(&mLog, 'b'), c(&mLog, 'c');
    a.mRemoveSelf = true;
    add(a);
    add(b);
    add(c);
    UpdateableCleanup cleanup{{&b, &c}};
    mManager.updateAll(16.0f);
    EXPECT_EQ(mLog, "abc");
    mManager.updateAll(16.0f);
    EXPECT_EQ(mLog, "abcbc");
}

TEST_F(UpdateManagerTest, ObjectsRemovedOrAddedDuringThePass)
{
    update_manager_test_detail::ScriptedUpdateable a(&mLog, 'a'), b(&mLog, 'b'), c(&mLog, 'c'), d(&mLog, 'd');
    a.mRemoveOther = &b; // removed before its turn: not updated
    c.mAddOther = &d;    // added during the pass: updated in the same pass
    add(a);
    add(b);
    add(c);
    UpdateableCleanup cleanup{{&a, &c, &d}};
    mManager.updateAll(16.0f);
    EXPECT_EQ(mLog, "acd");

    // Removing what was never added changes nothing.
    update_manager_test_detail::ScriptedUpdateable stranger(&mLog, 's');
    mManager.removeUpdateable(&stranger);
    EXPECT_EQ(mManager.getNumUpdateables(), 3u);
}

TEST_F(UpdateManagerTest, OneShotObjectsRunOnce)
{
    update_manager_test_detail::ScriptedUpdateable regular(&mLog, 'r'), once(&mLog, 'o');
    add(regular);
    mManager.addOneShotUpdateable(&once);
    EXPECT_EQ(once.mUpdateListMarker, 1);
    UpdateableCleanup cleanup{{&regular}};
    mManager.updateAll(16.0f);
    mManager.updateAll(16.0f);
    EXPECT_EQ(mLog, "ror");
}

TEST(FrameTimer, CapsStallsAndPausedFrames)
{
    FrameTimer timer;
    uint64_t now = queryPerformanceCounter();
    timer.tickAt(now);
    timer.tickAt(now + 2 * PERFORMANCE_COUNTER_FREQUENCY);
    EXPECT_EQ(timer.getLastDeltaMilliseconds(), 66.66666412353516f);
    timer.tickAt(now + 2 * PERFORMANCE_COUNTER_FREQUENCY + 5000000);
    EXPECT_FLOAT_EQ(timer.getLastDeltaMilliseconds(), 5.0f);

    double total = timer.getTotalMilliseconds();
    timer.setPaused(true);
    timer.tickAt(now + 3 * PERFORMANCE_COUNTER_FREQUENCY);
    EXPECT_LE(timer.getLastDeltaMilliseconds(), 0.0001f);
    EXPECT_DOUBLE_EQ(timer.getTotalMilliseconds(), total + 0.0001);
}
