#pragma once
// Anything that takes more than one step to become usable (textures, sounds, scene files, geometry
// built in the background). Its stream operation does the next piece of work; the StreamingManager
// runs it to the end at once or steps it from its queue on the main thread.
#include <atomic>
#include <cstdint>

#include "base/misc/IStreamingCallback.h"

class IRenderDevice;
class IAudioDevice;
class LuauScriptSystem;

class Streamable
{
public:
    // Streaming states.
    static constexpr int32_t STATE_IDLE = 0;
    // In progress and waiting for other work: the queue moves on until the next update.
    static constexpr int32_t STATE_YIELDING = 1;
    // In progress; may be stepped again at once.
    static constexpr int32_t STATE_IN_PROGRESS = 2;
    static constexpr int32_t STATE_LOADED = 3;
    static constexpr int32_t STATE_FAILED = 4;

    // Streaming modes.
    static constexpr int32_t MODE_NONE = 0;
    static constexpr int32_t MODE_SYNCHRONOUS = 1;
    static constexpr int32_t MODE_QUEUED = 2;

    Streamable() = default;
    Streamable(const Streamable&) = delete;
    Streamable& operator=(const Streamable&) = delete;
    // Takes the object out of the manager's queue when it is still registered.
    virtual ~Streamable();

    // Does the next piece of work and returns whether the object is now loaded. A loaded or
    // failed object returns at once.
    virtual bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) = 0;
    virtual void resetStreamingState() { mStreamingState = STATE_IDLE; }

    int32_t getStreamingState() const { return mStreamingState; }
    void setStreamingState(int32_t state) { mStreamingState = state; }
    int32_t getStreamingMode() const { return mStreamingMode.load(std::memory_order_acquire); }

private:
    friend class StreamingManager;

    int32_t mStreamingState = STATE_IDLE;
    // Read by a deleting thread while the stepping thread may clear it.
    std::atomic<int32_t> mStreamingMode{MODE_NONE};
};

// A pooled carrier that delivers a notification from the streaming queue, after everything queued
// before it.
class StreamableCallback : public Streamable
{
public:
    StreamableCallback() = default;

    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    IStreamingCallback* mListener = nullptr;
    void* mArgument = nullptr;
};
