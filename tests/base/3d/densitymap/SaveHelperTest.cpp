#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "base/3d/densitymap/SaveHelper.h"

namespace save_helper_test
{
struct Completion
{
    int calls = 0;
    bool success = true;
    void* record = nullptr;
};

void complete(void* record, bool success)
{
    auto* completion = static_cast<Completion*>(record);
    ++completion->calls;
    completion->success = success;
    completion->record = record;
}

// Writes nothing; tells the path it was given.
class RecordingSave : public SaveHelper
{
public:
    RecordingSave(std::atomic<bool>* ran) : SaveHelper("maps/field.qdm", "TestSaveHelper"), mRan(ran) {}
    bool save(const char* path) override
    {
        mRan->store(std::string(path) == "maps/field.qdm");
        return true;
    }

private:
    std::atomic<bool>* mRan;
};
}

using namespace save_helper_test;

TEST(SaveHelper, NothingPreparedCompletesAtOnceWithFailure)
{
    Completion completion;
    size_t pending = SaveHelper::getPending().size();
    SaveHelper::startSave(nullptr, &complete, &completion);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(completion.success);
    EXPECT_EQ(completion.record, &completion);
    EXPECT_EQ(SaveHelper::getPending().size(), pending);
}

TEST(SaveHelper, PreparedSaveRunsOnItsWriterThreadAndStaysPending)
{
    std::atomic<bool> ran{false};
    Completion completion;
    auto* helper = new RecordingSave(&ran);
    SaveHelper::startSave(helper, &complete, &completion);
    ASSERT_FALSE(SaveHelper::getPending().empty());
    EXPECT_EQ(SaveHelper::getPending().back().get(), helper);
    EXPECT_EQ(helper->getCompletion(), &complete);
    EXPECT_EQ(helper->getCompletionRecord(), &completion);
    // Deleting a helper waits for its writer.
    SaveHelper::getPending().pop_back();
    EXPECT_TRUE(ran.load());
    // The completion runs on the main thread's poll, never on the writer.
    EXPECT_EQ(completion.calls, 0);
}
