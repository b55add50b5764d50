#include "base/io/net/NetworkClock.h"

#include <atomic>
#include <mutex>

#include "base/platform/PerformanceCounter.h"

namespace network_clock_detail
{
std::once_flag gStarted;
uint64_t gBaseMilliseconds = 0;
std::atomic<NetworkClock::ClockOffsetLookup> gLookup{nullptr};

uint64_t systemMilliseconds()
{
    return queryPerformanceCounter() / (PERFORMANCE_COUNTER_FREQUENCY / 1000);
}
}

void NetworkClock::start()
{
    std::call_once(network_clock_detail::gStarted,
                   [] { network_clock_detail::gBaseMilliseconds = network_clock_detail::systemMilliseconds(); });
}

uint32_t NetworkClock::now()
{
    start();
    return uint32_t(network_clock_detail::systemMilliseconds() - network_clock_detail::gBaseMilliseconds);
}

void NetworkClock::setClockOffsetLookup(ClockOffsetLookup lookup)
{
    network_clock_detail::gLookup.store(lookup);
}

bool NetworkClock::toLocalTime(int32_t connectionId, uint32_t remoteTime, uint32_t& out)
{
    out = remoteTime;
    ClockOffsetLookup lookup = network_clock_detail::gLookup.load();
    int32_t offset = 0;
    if (lookup == nullptr || !lookup(connectionId, offset))
        return false;
    out = remoteTime + uint32_t(offset);
    return true;
}
