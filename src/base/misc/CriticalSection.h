#pragma once
// The lock that guards state shared between threads. It may be entered again by the thread that
// holds it (several callers re-enter their owner's lock).
#include <mutex>

class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { mMutex.lock(); }
    bool tryEnter() { return mMutex.try_lock(); }
    void leave() { mMutex.unlock(); }

    // For the standard lock helpers.
    void lock() { mMutex.lock(); }
    void unlock() { mMutex.unlock(); }

private:
    std::recursive_mutex mMutex;
};

// Holds a critical section for its scope; unlock ends the hold early.
class ScopedLock
{
public:
    explicit ScopedLock(CriticalSection& section) : mSection(&section), mLocked(true) { section.enter(); }
    explicit ScopedLock(CriticalSection* section) : mSection(section), mLocked(true) { section->enter(); }
    ~ScopedLock()
    {
        if (mLocked)
            mSection->leave();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void unlock()
    {
        if (mLocked)
        {
            mLocked = false;
            mSection->leave();
        }
    }
    void lock()
    {
        if (!mLocked)
        {
            mSection->enter();
            mLocked = true;
        }
    }

private:
    CriticalSection* mSection;
    bool mLocked;
};
