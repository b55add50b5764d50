#pragma once
// Sleeping the calling thread.
#include <cstdint>

// Blocks for at least the given number of microseconds (0 returns at once), in steps of whole
// milliseconds rounded up, at most one day per step, until the steady clock reaches the deadline.
void sleepMicroseconds(uint32_t microseconds);
