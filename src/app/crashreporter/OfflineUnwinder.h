#pragma once
// Unwinds the crashing thread of a dump outside the crashed process, with elfutils: from the
// recorded registers, through the recorded stack memory, with the call-frame information
// (.eh_frame, then .debug_frame) of each module's file on disk. A module file is used only when its
// GNU build ID is the one recorded for it in the dump: a file replaced since the crash (an update)
// would describe other code. Where there is no usable call-frame information the walk goes on
// through the frame-pointer chain and then by scanning the stack for a return address; frames found
// that way are not trusted.
#include <vector>

#include "app/crashreporter/CrashSignature.h"

namespace crash_dump
{
struct CrashDump;
}

constexpr size_t MAX_CRASH_FRAMES = 256;

// False when the walk cannot start: the dump has no x86-64 registers, no stack memory or no
// module map.
bool unwindCrashingThread(const crash_dump::CrashDump& dump, std::vector<CrashFrame>& frames);
// The frames the crash handler's in-process unwinder recorded; only the first, which comes from the
// registers, is trusted (the dump does not tell how the others were found). False without them.
bool framesFromRecordedStack(const crash_dump::CrashDump& dump, std::vector<CrashFrame>& frames);
