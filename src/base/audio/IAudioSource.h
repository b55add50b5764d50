#pragma once
// A playable sound of the audio device (a "voice"): one buffer with its playback settings. Only the
// queries the scene's audio sources make so far are declared; the audio system completes the
// interface.
#include <cstdint>

class IAudioSource
{
public:
    virtual ~IAudioSource() = default;
    virtual bool isPlaying() = 0;
    // Frames played since the start of the buffer.
    virtual uint64_t getPlayPosition() = 0;
    // Voices that cannot change their volume or stop early ignore these.
    virtual void setVolume(float /*volume*/) {}
    // Stops after delay seconds, fading out over fadeTime seconds.
    virtual void stop(float /*fadeTime*/, float /*delay*/) {}
};
