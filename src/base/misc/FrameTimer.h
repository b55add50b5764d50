#pragma once
// Measures the frame time for the per-frame update: the elapsed time is capped at one 15 Hz frame
// (66.67 ms), so a stall does not make the simulation jump, and at 0.0001 ms while paused.
#include <cstdint>

class FrameTimer
{
public:
    static constexpr double MAX_FRAME_MILLISECONDS = 66.66666412353516;
    static constexpr double PAUSED_FRAME_MILLISECONDS = 0.0001;

    FrameTimer();

    // The shader clock: the process-wide timer whose total the renderer hands to shaders as their
    // time; the engine update ticks it while play mode runs, the editor's animated preview otherwise.
    static FrameTimer& getShaderClock();

    // Measures the time since the previous tick.
    void tick();
    // The same with a given performance-counter value.
    void tickAt(uint64_t counter);

    void setPaused(bool paused) { mPaused = paused ? 1 : 0; }
    bool isPaused() const { return mPaused != 0; }
    double getTotalMilliseconds() const { return mTotal; }
    float getLastDeltaMilliseconds() const { return mLastDelta; }

private:
    double mTotal;
    float mLastDelta;
    uint8_t mPaused;
    uint64_t mLastCounter;
};
