#include "base/3d/densitymap/SaveHelper.h"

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
