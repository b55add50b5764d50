#include "base/misc/VerboseLogging.h"

uint8_t verboseLogging = 0;
