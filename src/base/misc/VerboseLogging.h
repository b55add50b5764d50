#pragma once
// Process-wide switch for extra statistics in the log (the navigation-mesh build's sizes and
// counts): clear at program start, set by the editor during its start-up.
#include <cstdint>

extern uint8_t verboseLogging;
