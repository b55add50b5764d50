#pragma once
// The engine's single door to sound output. Only what the scene graph needs so far is declared:
// the device's identity, its per-frame update and its clock; the audio system completes the
// interface (buffers, sources, listener, groups, effects, recording).
#include <cstdint>

class IAudioDevice
{
public:
    virtual ~IAudioDevice() = default;

    // Always succeeds for the devices that exist.
    virtual bool init() = 0;
    virtual const char* getVendorName() = 0;
    virtual const char* getName() = 0;
    virtual uint32_t getSampleRate() = 0;
    // Once per engine frame.
    virtual void update() = 0;
    // The device's current time, in the device's own units (mixed sample frames); audio sources
    // record it while their sample plays.
    virtual uint64_t getMixPosition() = 0;
    virtual double samplesToMilliseconds(uint64_t samples) = 0;
    virtual uint64_t millisecondsToSamples(double milliseconds) = 0;
};
