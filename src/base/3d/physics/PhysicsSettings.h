#pragma once
// The process-wide configuration of the physics layer, filled with its defaults at program start
// and read when the physics world and the scene physics context are created. The engine start
// fills the thread count and the log mask (and the debug allocator when asked for); the engine
// shut-down frees what the start made.
#include <cstdint>
#include <string>

#include "base/misc/Vector3.h"

class Bt2PhysicsDebugUserAllocator;

struct PhysicsSettings
{
    // Categories of the physics log: bits of the log mask.
    static constexpr uint32_t LOG_ERROR = 0;
    static constexpr uint32_t LOG_WARNING = 1;
    static constexpr uint32_t LOG_INFO = 2;
    static constexpr uint32_t LOG_COOKING = 3;

    static PhysicsSettings& getInstance();

    Vector3 gravity = Vector3(0.0f, -9.81f, 0.0f);
    // Deliberately not exactly 1/60: the simulation's sub-step length in seconds.
    float fixedTimeStep = 0.016666f;
    int32_t maxSubSteps = 3;
    // Only printed in the start-up banner: the scene context has exactly one physics thread.
    uint32_t physicsThreadCount = 1;
    bool logInfo = true;
    bool logWarnings = true;
    bool useDebugAllocator = false;
    bool bulletProfiling = false;
    // Made at engine start, freed at engine shut-down; null outside.
    uint32_t* logMask = nullptr;
    Bt2PhysicsDebugUserAllocator* debugAllocator = nullptr;
    std::string visualDebuggerHost = "localhost";
    uint16_t visualDebuggerPort = 5425;

    // The log mask of the engine start: every category, without information when logInfo is off
    // and without warnings when logWarnings is off.
    uint32_t makeLogMask() const;
};

// The physics log: prints through the log hub while bit category of the settings' log mask is set
// (nothing while no mask exists). Errors (0) go out as errors with "Error (physics): ", warnings (1)
// and run-time cooking warnings (3) as warnings with "Warning (physics): ", information (2) as plain
// text with "Info (physics): "; the prefix comes first, then the formatted text.
void physicsLog(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
