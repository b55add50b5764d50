#pragma once
// Runs the conversions of a Texmonger run in parallel: one "Texture Converter" thread per
// conversion, at most WorkerSlots::capacity at once, every ASTC target started before the first
// DDS target (ASTC encodes occupy every worker and are best started while the queue is full).
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class ProtectedLogSink;
struct TextureConversion;
struct WorkerSlots;

// True when the target was written or is up to date; false after an error it has reported.
using ConvertTextureFunction = bool (*)(TextureConversion& conversion, WorkerSlots& workers, bool silent);

// What the tasks share with the program that started them.
struct ConversionTaskContext
{
    ProtectedLogSink* stdoutLog = nullptr;
    ProtectedLogSink* fileLog = nullptr;
    WorkerSlots* workers = nullptr;
    bool abortOnError = false;
    // Cleared by any failed task.
    std::atomic<bool>* allSucceeded = nullptr;
    ConvertTextureFunction convert = nullptr;
};

struct ConversionTask
{
    ConversionTaskContext* application;
    TextureConversion* conversion;
    bool silent;
};

// Pairs of target texture type id (0 astc, 1 dds) and task, in run order.
using ConversionTaskList = std::vector<std::pair<int32_t, std::unique_ptr<ConversionTask>>>;

// The body of one task's thread: numbers the job on both sinks, converts, records a failure.
int runConversionTask(ConversionTask* task);

// Starts the tasks and waits for all that were started. stopped is set when a failure with
// abortOnError kept further tasks from starting.
void runConversionsParallel(WorkerSlots& workers, ConversionTaskList& tasks, bool& stopped);
