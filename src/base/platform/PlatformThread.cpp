#include "base/platform/PlatformThread.h"

#include <ctime>
#include <latch>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "base/platform/PerformanceCounter.h"

struct PlatformThreadHandle
{
    pthread_t thread{};
    void* (*routine)(void*) = nullptr;
    void* argument = nullptr;
    uint64_t threadId = 0;
    // Counted down by the new thread once its id is stored.
    std::latch idKnown{1};
    // Counted down by the owner to let the thread run (the suspended start).
    std::latch resumed{1};
};

namespace platform_thread_detail
{
void* latchedStart(void* argument)
{
    PlatformThreadHandle* handle = static_cast<PlatformThreadHandle*>(argument);
    handle->threadId = platformCurrentThreadId();
    handle->idKnown.count_down();
    handle->resumed.wait();
    return handle->routine(handle->argument);
}
}

PlatformThreadHandle* platformThreadCreate(void* (*routine)(void*), void* argument, uint32_t stackSize)
{
    PlatformThreadHandle* handle = new PlatformThreadHandle();
    handle->routine = routine;
    handle->argument = argument;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes, stackSize);
    int result = pthread_create(&handle->thread, &attributes, platform_thread_detail::latchedStart, handle);
    pthread_attr_destroy(&attributes);
    if (result != 0)
    {
        delete handle;
        return nullptr;
    }
    handle->idKnown.wait();
    return handle;
}

uint64_t platformThreadGetId(const PlatformThreadHandle* handle)
{
    return handle != nullptr ? handle->threadId : 0;
}

void platformShortThreadName(const char* name, char* out)
{
    uint32_t length = 0;
    while (name[length] != '\0' && length < PLATFORM_THREAD_NAME_MAX)
        ++length;
    // When the cut falls inside a character, drop the character's leading bytes too.
    if (name[length] != '\0')
    {
        uint32_t cut = length;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        length = cut;
    }
    for (uint32_t i = 0; i < length; ++i)
        out[i] = name[i];
    out[length] = '\0';
}

void platformThreadSetName(PlatformThreadHandle* handle, const char* name)
{
    if (handle == nullptr || name == nullptr)
        return;
    char shortName[PLATFORM_THREAD_NAME_MAX + 1];
    platformShortThreadName(name, shortName);
    pthread_setname_np(handle->thread, shortName);
}

void platformThreadSetAffinity(PlatformThreadHandle* handle, uint32_t mask)
{
    if (handle == nullptr)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (uint32_t i = 0; i < 32; ++i)
    {
        if ((mask >> i) & 1u)
            CPU_SET(i, &set);
    }
    pthread_setaffinity_np(handle->thread, sizeof(set), &set);
}

void platformSetCurrentThreadAffinity(uint32_t mask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // All bits mean any processor, also beyond the 32 a mask can name; threads created later
    // inherit this set, so it must not shrink the machine.
    if (mask == 0xFFFFFFFFu)
    {
        for (uint32_t i = 0; i < CPU_SETSIZE; ++i)
            CPU_SET(i, &set);
        pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
        return;
    }
    for (uint32_t i = 0; i < 32; ++i)
    {
        if ((mask >> i) & 1u)
            CPU_SET(i, &set);
    }
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

bool platformNiceValueForPriority(int32_t priority, int* niceValue)
{
    switch (priority)
    {
    case 0: *niceValue = -10; return true;
    case 1: *niceValue = -5; return true;
    case 2: return false;
    case 3: *niceValue = 5; return true;
    case 4: *niceValue = 10; return true;
    default: *niceValue = 0; return true;
    }
}

void platformThreadSetPriority(PlatformThreadHandle* handle, int32_t priority)
{
    int niceValue = 0;
    if (handle == nullptr || !platformNiceValueForPriority(priority, &niceValue))
        return;
    // On Linux the nice value belongs to the kernel thread, addressed by its id.
    setpriority(PRIO_PROCESS, static_cast<id_t>(handle->threadId), niceValue);
}

void platformThreadResume(PlatformThreadHandle* handle)
{
    if (handle != nullptr)
        handle->resumed.count_down();
}

void platformThreadJoin(PlatformThreadHandle* handle)
{
    if (handle == nullptr)
        return;
    pthread_join(handle->thread, nullptr);
    delete handle;
}

uint64_t platformCurrentThreadId()
{
    return static_cast<uint64_t>(gettid());
}

bool platformCurrentThreadStack(uintptr_t& lowest, size_t& size)
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return false;
    void* address = nullptr;
    size_t bytes = 0;
    const bool known = pthread_attr_getstack(&attributes, &address, &bytes) == 0 && address != nullptr && bytes > 0;
    pthread_attr_destroy(&attributes);
    if (!known)
        return false;
    lowest = reinterpret_cast<uintptr_t>(address);
    size = bytes;
    return true;
}

void platformEnableFlushToZero()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

void platformYieldThread()
{
    sched_yield();
}

void platformSpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

uint32_t platformHardwareThreadCount()
{
    uint32_t count = std::thread::hardware_concurrency();
    if (count == 0)
    {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<uint32_t>(online) : 1;
    }
    return count;
}

uint32_t platformUsableProcessorCount()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0)
    {
        const int count = CPU_COUNT(&mask);
        if (count > 0)
            return static_cast<uint32_t>(count);
    }
    return platformHardwareThreadCount();
}

uint64_t queryPerformanceCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * PERFORMANCE_COUNTER_FREQUENCY + static_cast<uint64_t>(now.tv_nsec);
}
