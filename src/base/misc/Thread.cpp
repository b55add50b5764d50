#include "base/misc/Thread.h"

#include "base/misc/SourceError.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/platform/CrashHandler.h"
#include "base/platform/PlatformThread.h"

std::atomic<uint64_t> mainThreadId{0};

void initializeMainThread()
{
    mainThreadId.store(platformCurrentThreadId());
    ThreadLocalUtil::createThreadCell();
}

Thread::Thread()
    : mEntry(nullptr), mUserData(nullptr), mStopRequested(false), mAffinityMask(NO_AFFINITY), mPriority(2),
      mHandle(nullptr), mThreadId(0)
{
}

Thread::~Thread()
{
    if (mEntry != nullptr)
        join();
}

uint32_t Thread::start(EntryFunction entry, void* userData, uint32_t affinityMask, const char* name, int32_t priority,
                       uint32_t stackSize)
{
    if (mEntry != nullptr)
    {
        logSourceError("Thread", "Thread started again before it was joined", name, __FILE__, __LINE__);
        return 0xFFFFFFFFu;
    }
    mEntry = entry;
    mUserData = userData;
    mStopRequested.store(false);
    mName = name != nullptr ? name : "";
    mPriority = priority;
    mAffinityMask = affinityMask;

    mHandle = platformThreadCreate(&Thread::entryWrapper, this, roundStackSize(stackSize));
    if (mHandle == nullptr)
    {
        logSourceError("Thread", "Failed to create thread", mName.c_str(), __FILE__, __LINE__);
        mEntry = nullptr;
        return 0xFFFFFFFFu;
    }
    mThreadId = platformThreadGetId(mHandle);
    if (!mName.empty())
        platformThreadSetName(mHandle, mName.c_str());
    if (affinityMask != NO_AFFINITY)
        platformThreadSetAffinity(mHandle, affinityMask);
    platformThreadSetPriority(mHandle, priority);
    platformThreadResume(mHandle);
    return 1;
}

void Thread::join()
{
    mStopRequested.store(true);
    if (mEntry != nullptr)
    {
        platformThreadJoin(mHandle);
        mHandle = nullptr;
        mEntry = nullptr;
    }
    mName.clear();
}

void* Thread::entryWrapper(void* argument)
{
    Thread* thread = static_cast<Thread*>(argument);
    ThreadLocalUtil::createThreadCell();
    // A stack overflow on this thread can only be reported from a stack of its own.
    prepareThreadForCrashHandling();
    platformEnableFlushToZero();
    thread->mEntry(thread->mUserData, &thread->mStopRequested);
    ThreadLocalUtil::freeThreadObjects();
    releaseThreadCrashHandling();
    return nullptr;
}
