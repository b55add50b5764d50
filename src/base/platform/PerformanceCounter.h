#pragma once
// The high-resolution performance counter: CLOCK_MONOTONIC in nanoseconds.
#include <cstdint>

uint64_t queryPerformanceCounter();
// Counter ticks per second.
constexpr uint64_t PERFORMANCE_COUNTER_FREQUENCY = 1000000000ull;
