#pragma once
// Wall-clock time of one piece of work on the performance counter, for the durations that logs
// report (the scene writer's "saved in ... ms" line). A value on its owner's stack; owns nothing.
#include <cstdint>

class Stopwatch
{
public:
    Stopwatch() = default;

    // Starts once: a second start while running keeps the time of the first.
    void start();
    // Milliseconds since the start while running (reading does not stop it); 0 for a stopwatch
    // never started.
    double getElapsedMilliseconds() const;
    bool isRunning() const { return mRunning; }

private:
    int64_t mStartTicks = 0;
    bool mRunning = false;
    double mElapsedMs = 0.0;
};
