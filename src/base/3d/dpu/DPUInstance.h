#pragma once
// The one process-wide DPU: the context every program runs on, its debugger and the statistics of
// the density-map runs. Created by the first DPUInstance::get; lives until the process ends. The
// context has no lock: it is used by one thread (the script thread) at a time.
#include <cstdint>

class DPUContext;
class DPU_Debugger;

struct DPUStatistics
{
    uint64_t processorTicks = 0;
    uint64_t callTicks = 0;
    uint64_t processorTicksTotal = 0;
    int32_t callCount = 0;
    int32_t workTotal = 0;
    uint64_t callTicksByLog2[64] = {};
    uint64_t processorTicksByLog2[64] = {};
    int32_t callCountByLog2[64] = {};
    int32_t workByLog2[64] = {};
    uint64_t regionTicks = 0;
    int32_t regionCalls = 0;
    int32_t regionBlocks = 0;
};

struct DPUInstance
{
    DPUContext* context = nullptr;
    DPU_Debugger* debugger = nullptr;
    DPUStatistics* statistics = nullptr;

    static DPUInstance* get();
    // Creates a context with its debugger attached and statistics (what get runs once).
    static DPUInstance* create();
    static void destroy(DPUInstance* instance);
};
