#pragma once
// A named worker thread of the engine or the editor. The owner starts it with an entry function,
// name, affinity, priority and stack size, and stops it by setting its stop-requested flag (and
// releasing whatever the entry waits on) and joining it. The entry never runs bare: it runs with
// denormals flushed to zero and, once a crash handler is installed, with an alternate signal stack
// (so a stack overflow is reported); the per-thread objects created on the thread are destroyed
// and that stack is released when it returns.
#include <atomic>
#include <cstdint>
#include <string>

struct PlatformThreadHandle;

class Thread
{
public:
    // The entry receives the user data and the stop-requested flag, which it polls. The result is
    // not read.
    using EntryFunction = int (*)(void* userData, const std::atomic<bool>* stopRequested);

    static constexpr uint32_t NO_AFFINITY = 0xFFFFFFFFu;
    static constexpr uint32_t STACK_GRANULARITY = 0x80000u;

    Thread();
    // A thread still running is stopped and joined, so that it never reads a freed object.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread. Priority 0 (highest) to 4 (lowest), 2 normal. The stack size is rounded up
    // to a multiple of 512 KiB; 0 keeps the default stack. Returns the suspend count the thread had
    // before it was let run: 1 when started, 0xFFFFFFFF when the thread could not be created.
    uint32_t start(EntryFunction entry, void* userData, uint32_t affinityMask, const char* name, int32_t priority,
                   uint32_t stackSize);
    // Sets the stop flag, waits for a started thread to end and clears the name. The object may be
    // started again. Must not be called on the thread itself.
    void join();

    void requestStop() { mStopRequested.store(true); }
    bool isStopRequested() const { return mStopRequested.load(); }
    bool isStarted() const { return mEntry != nullptr; }
    // The full name (the system's thread name keeps only its first 15 bytes).
    const std::string& getName() const { return mName; }
    uint32_t getAffinityMask() const { return mAffinityMask; }
    int32_t getPriority() const { return mPriority; }
    // The kernel thread id; 0 while never started.
    uint64_t getThreadId() const { return mThreadId; }

    static uint32_t roundStackSize(uint32_t stackSize) { return (stackSize + 0x7FFFFu) & 0xFFF80000u; }

private:
    static void* entryWrapper(void* argument);

    EntryFunction mEntry;
    void* mUserData;
    std::atomic<bool> mStopRequested;
    std::string mName;
    uint32_t mAffinityMask;
    int32_t mPriority;
    PlatformThreadHandle* mHandle;
    uint64_t mThreadId;
};

// The kernel id of the user-interface thread, written once by the program at start-up (0 until
// then). Code that keeps larger per-thread state on the main thread compares it with
// platformCurrentThreadId().
extern std::atomic<uint64_t> mainThreadId;

// The first thing every program's main does: records mainThreadId and creates the main thread's
// per-thread list (ThreadLocalUtil), so per-thread objects may be made from then on.
void initializeMainThread();
