#pragma once
// A playable sound of the audio device: one buffer with its playback settings. Playing it again
// first stops what it played before. Times are milliseconds, positions frames of the sound.
#include <cstdint>

#include "base/misc/Vector3.h"

class IAudioBuffer;

struct AudioSourceDesc
{
    IAudioBuffer* buffer = nullptr;
    bool is3D = false;
    // Read by neither device.
    bool reserved = false;
};

class IAudioSource
{
public:
    virtual ~IAudioSource() = default;
    // loops 0 plays endlessly. With after, the sound starts once after's last loop has ended.
    virtual void play(float /*volume*/, float /*pitch*/, uint32_t /*loops*/, float /*startOffsetMs*/,
                      float /*delayMs*/, IAudioSource* /*after*/)
    {
    }
    virtual bool isPlaying() = 0;
    // Frames played since the start of the buffer.
    virtual uint64_t getPlayPosition() = 0;
    // Frames until the last loop ends plus the start delay still pending; 0 for endless loops.
    virtual uint64_t getRemainingFrames() { return 0; }
    virtual uint64_t getPendingDelay() { return 0; }
    virtual void pause() {}
    // Holds the volume for delayMs, then fades to silence over fadeMs; both 0 stop at once.
    virtual void stop(float /*delayMs*/, float /*fadeMs*/) {}
    virtual void resume() {}
    virtual void setVolume(float /*volume*/) {}
    virtual void set3dPosition(const Vector3& /*position*/) {}
    // Metres per millisecond.
    virtual void set3dVelocity(const Vector3& /*velocity*/) {}
    virtual void setReserved() {}
    // min < max attenuates with distance; otherwise the distance does not matter.
    virtual void set3dRange(float /*minDistance*/, float /*maxDistance*/) {}
    virtual void setPitch(float /*pitch*/) {}
    // Values <= 0 take the audio group's.
    virtual void setFrequencyFilter(float /*lowGain*/, float /*highGain*/, float /*lowCutoff*/, float /*highCutoff*/,
                                    float /*lowResonance*/, float /*highResonance*/)
    {
    }
    virtual bool addEffect(uint32_t /*slot*/) { return true; }
    virtual void removeEffect(uint32_t /*slot*/) {}
    virtual void setGroup(uint32_t /*group*/) {}
    virtual bool getDebugHeader(char (&/*out*/)[256]) { return false; }
    virtual bool getDebugLine(char (&/*out*/)[256]) { return false; }
};
