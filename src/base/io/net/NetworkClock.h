#pragma once
// The network time of this process and the conversion of a peer's time into it. Network time is
// the system millisecond timer minus a base fixed when the network layer is first used, as a 32-bit
// number that wraps; messages carry it, and the receiving side turns a peer's time into its own
// with the per-connection clock offset that the network manager estimates from its pings.
#include <cstdint>

namespace NetworkClock
{
// Fixes the time base when this is the first use of the network layer.
void start();
// Milliseconds since the time base (fixed by this call when it was not yet).
uint32_t now();

// The network manager's answer for a connection: false when it knows no such connection, else the
// milliseconds that turn the peer's network time into local network time.
using ClockOffsetLookup = bool (*)(int32_t connectionId, int32_t& offsetMilliseconds);
// Installed by the network manager while it exists; null uninstalls.
void setClockOffsetLookup(ClockOffsetLookup lookup);
// The peer's time as local network time; false (out = remoteTime) for a connection the network
// manager does not know, and for every connection while there is no network manager.
bool toLocalTime(int32_t connectionId, uint32_t remoteTime, uint32_t& out);
}
