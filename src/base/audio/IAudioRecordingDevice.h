#pragma once
// An opened capture device of an audio device; destroying it closes the capture.
#include <cstdint>

class IAudioRecordingDevice
{
public:
    static constexpr uint32_t DEVICE_GONE = 0xFFFFFFFFu;

    virtual ~IAudioRecordingDevice() = default;
    // Writes at most maxFrames mono frames in the format and rate it was opened with; the number
    // written, or DEVICE_GONE when the capture device has disappeared.
    virtual uint32_t readSamples(void* buffer, uint32_t maxFrames) = 0;
};
