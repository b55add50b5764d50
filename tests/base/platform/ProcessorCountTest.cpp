#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <thread>

#include "base/platform/PlatformThread.h"

TEST(ProcessorCount, FollowsTheAffinityMaskOfTheCallingThread)
{
    const uint32_t usable = platformUsableProcessorCount();
    EXPECT_GE(usable, 1u);
    EXPECT_LE(usable, platformHardwareThreadCount());

    // A thread pinned to one processor (as under taskset -c N) may use exactly one, whatever the
    // machine has.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    for (const int count : {1, 2})
    {
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        int taken = 0;
        for (int cpu = first; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
            {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        uint32_t seen = 0;
        std::thread worker([&] {
            if (pthread_setaffinity_np(pthread_self(), sizeof(pinned), &pinned) == 0)
                seen = platformUsableProcessorCount();
        });
        worker.join();
        EXPECT_EQ(seen, static_cast<uint32_t>(taken)) << "pinned to " << taken << " processor(s)";
    }
}
