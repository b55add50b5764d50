#pragma once
// A listener for the end of a streaming job (scene files, asset pointers, scripts), notified
// through StreamingManager::addCallback.
#include <cstdint>

class LuauScriptSystem;

class IStreamingCallback
{
public:
    virtual ~IStreamingCallback() = default;
    // mode: 1 delivered at once, 2 delivered by a queue step; scriptSystem: null for a delivery at
    // once, else the script system the step passed to its streams.
    virtual void onStreamingCallback(int32_t mode, void* argument, LuauScriptSystem* scriptSystem) = 0;
    virtual const char* getName() const = 0;
};
