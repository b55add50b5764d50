#pragma once
// Conversion of performance-counter tick differences (base/platform/PerformanceCounter.h).
#include <cstdint>

double ticksToMilliseconds(uint64_t ticks);
