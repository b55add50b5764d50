#include "base/3d/densitymap/SaveHelper.h"

#include "base/misc/UpdateManager.h"

namespace save_helper_detail
{
// The per-frame poll of finished saves. Never destroyed: the update list may outlive the static
// objects of this file, and no frame runs after exit.
class FinishedSavePoll : public Updateable
{
public:
    void update(float) override { SaveHelper::pollFinished(); }
};

void registerPoll()
{
    static FinishedSavePoll* poll = [] {
        auto* created = new FinishedSavePoll();
        UpdateManager::getInstance().addUpdateable(created);
        return created;
    }();
    (void)poll;
}
}

SaveHelper::SaveHelper(const char* path, const char* threadName)
    : mPath(path != nullptr ? path : ""), mThreadName(threadName != nullptr ? threadName : "")
{
}

SaveHelper::~SaveHelper()
{
    waitForWriter();
}

void SaveHelper::waitForWriter()
{
    if (mThread)
    {
        mThread->requestStop();
        mThread->join();
        mThread.reset();
    }
}

void SaveHelper::PendingDeleter::operator()(SaveHelper* helper) const
{
    if (helper == nullptr)
        return;
    helper->waitForWriter();
    delete helper;
}

SaveHelper::PendingList& SaveHelper::getPending()
{
    static PendingList pending;
    return pending;
}

void SaveHelper::startSave(SaveHelper* helper, CompletionFunction completion, void* record)
{
    if (helper == nullptr)
    {
        if (completion != nullptr)
            completion(record, false);
        return;
    }
    getPending().emplace_back(helper);
    helper->mCompletion = completion;
    helper->mCompletionRecord = record;
    save_helper_detail::registerPoll();
    helper->mThread = std::make_unique<Thread>();
    helper->mThread->start(&SaveHelper::writerEntry, helper, Thread::NO_AFFINITY, helper->mThreadName.c_str(),
                           WRITER_PRIORITY, WRITER_STACK_SIZE);
}

int SaveHelper::writerEntry(void* userData, const std::atomic<bool>*)
{
    auto* helper = static_cast<SaveHelper*>(userData);
    helper->mResult.store(helper->save(helper->mPath.c_str()));
    helper->mFinished.store(true);
    return 0;
}

void SaveHelper::pollFinished()
{
    PendingList& pending = getPending();
    for (size_t i = 0; i < pending.size();)
    {
        SaveHelper* helper = pending[i].get();
        if (!helper->isFinished())
        {
            ++i;
            continue;
        }
        // Taken out first: the completion may start another save, which appends to the list.
        std::unique_ptr<SaveHelper, PendingDeleter> finished = std::move(pending[i]);
        pending.erase(pending.begin() + long(i));
        if (finished->mCompletion != nullptr)
            finished->mCompletion(finished->mCompletionRecord, finished->getResult());
    }
}
