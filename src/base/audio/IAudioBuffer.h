#pragma once
// One sound as the audio device holds it, made by IAudioDevice::createBuffer. The owner (a sample
// resource, a streamed sample) deletes it, before the device and after the sources that play it.
#include <cstdint>

class IAudioBuffer
{
public:
    virtual ~IAudioBuffer() = default;
    // A format code of AudioBufferDesc.
    virtual uint32_t getFormat() = 0;
    virtual bool isInterleaved() = 0;
    virtual uint32_t getBytesPerFrame() = 0;
    virtual uint32_t getSampleRate() = 0;
    // Frames / sample rate * 1000.
    virtual float getDurationMs() = 0;
    // Frames * bytes per frame.
    virtual uint32_t getDataSize() = 0;
    virtual const char* getName() = 0;
};
