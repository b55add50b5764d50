#pragma once
// The Linux side of the engine's thread notions: threads created suspended (on a latch) so their
// owner can name, pin and prioritise them before they run, nice values for the five priorities,
// flush-to-zero mode, yielding and the performance counter.
#include <cstddef>
#include <cstdint>
#include <pthread.h>

// A started operating-system thread. Created by platformThreadCreate, released only by
// platformThreadJoin.
struct PlatformThreadHandle;

// Creates a thread that blocks before it runs routine(argument) until platformThreadResume.
// A stack size of 0 keeps the system default. Null when the thread cannot be created.
PlatformThreadHandle* platformThreadCreate(void* (*routine)(void*), void* argument, uint32_t stackSize);
// The kernel thread id of the created thread (valid before it is resumed).
uint64_t platformThreadGetId(const PlatformThreadHandle* handle);
// Names the thread for debuggers and tools; the kernel keeps at most 15 bytes, so the name is cut
// there (at a UTF-8 character boundary). Callers keep the full name themselves.
void platformThreadSetName(PlatformThreadHandle* handle, const char* name);
// Pins the thread to the processors of the mask (bit i = processor i). A refused mask is ignored.
void platformThreadSetAffinity(PlatformThreadHandle* handle, uint32_t mask);
// Pins the calling thread to the processors of the mask, as platformThreadSetAffinity does.
void platformSetCurrentThreadAffinity(uint32_t mask);
// Applies the nice value of an engine priority (0 highest to 4 lowest). Priority 2 keeps the nice
// value the thread inherited; any value outside 0 to 4 sets the normal nice value 0. A raise that
// the system refuses (no privilege) is ignored.
void platformThreadSetPriority(PlatformThreadHandle* handle, int32_t priority);
// The nice value that a priority asks for; false for priority 2 (nothing is set).
bool platformNiceValueForPriority(int32_t priority, int* niceValue);
// Lets the created thread run.
void platformThreadResume(PlatformThreadHandle* handle);
// Waits for the thread's end and releases the handle.
void platformThreadJoin(PlatformThreadHandle* handle);

// The kernel thread id of the calling thread.
uint64_t platformCurrentThreadId();
// The calling thread's stack: its lowest usable address and its size in bytes (for the main thread
// the size its resource limit lets it grow to). False when the system does not tell. Not cheap (the
// main thread's answer reads /proc/self/maps): callers keep the answer per thread.
bool platformCurrentThreadStack(uintptr_t& lowest, size_t& size);
// Turns on flush-to-zero and denormals-are-zero for the calling thread's SSE arithmetic.
void platformEnableFlushToZero();
// Gives the rest of the time slice to other threads.
void platformYieldThread();
// A processor hint for spin-wait loops.
void platformSpinPause();
// Number of hardware threads (at least 1).
uint32_t platformHardwareThreadCount();
// Number of processors the calling thread may run on under its affinity mask (taskset, cgroup
// cpusets), at least 1; the hardware thread count when the mask cannot be read.
uint32_t platformUsableProcessorCount();

// The longest name the kernel keeps for a thread, in bytes.
constexpr uint32_t PLATFORM_THREAD_NAME_MAX = 15;
// Cuts a name to at most PLATFORM_THREAD_NAME_MAX bytes without splitting a UTF-8 character; out
// must hold PLATFORM_THREAD_NAME_MAX + 1 bytes.
void platformShortThreadName(const char* name, char* out);
