#pragma once
// The description of sound data that every loader fills and every device's createBuffer consumes:
// sample format, rate, channels and length, the decoded (or compressed) bytes of a sound loaded
// whole, or the producer of a streamed one. The byte arrays belong to whoever holds the description:
// they are freed with it, or earlier once the device has made its buffer.
#include <cstdint>
#include <memory>
#include <string>

class IStreamedAudioData;

struct AudioBufferDesc
{
    // Sample format codes (format).
    static constexpr uint32_t FORMAT_MONO8 = 0;
    static constexpr uint32_t FORMAT_STEREO8 = 1;
    static constexpr uint32_t FORMAT_MONO16 = 2;
    // Interleaved.
    static constexpr uint32_t FORMAT_STEREO16 = 3;
    static constexpr uint32_t FORMAT_MONO_FLOAT = 4;
    // Layout by interleaved.
    static constexpr uint32_t FORMAT_STEREO_FLOAT = 5;
    // formatData holds the file's 52-byte format record.
    static constexpr uint32_t FORMAT_XMA2 = 6;
    // data holds the whole Ogg Vorbis file, decoded while it plays.
    static constexpr uint32_t FORMAT_OGG_VORBIS = 7;

    static constexpr uint32_t XMA2_FORMAT_RECORD_SIZE = 52;

    uint32_t format = FORMAT_MONO16;
    // Float data only: true when samples are interleaved frame by frame, false when every sample of
    // channel 0 comes before those of channel 1. Integer data is always interleaved.
    bool interleaved = false;
    // Frames per second.
    uint32_t sampleRate = 0;
    // Every loader produces 1 or 2.
    uint32_t channels = 0;
    // Length in sample frames, where the loader knows it.
    int32_t frameCount = 0;
    std::unique_ptr<uint8_t[]> formatData;
    uint32_t formatDataSize = 0;
    // A display name of the data; the whole-file loader stores the path it actually loaded.
    std::string name = "<unnamed>";
    // The samples of a sound loaded whole.
    std::unique_ptr<uint8_t[]> data;
    uint32_t dataSize = 0;
    // Length of the streaming buffer in seconds.
    float streamBufferSeconds = 1.0f;
    // The producer of a streamed sound (not owned); null for a sound loaded whole.
    IStreamedAudioData* streamedData = nullptr;

    void freeData()
    {
        data.reset();
        dataSize = 0;
    }
    void freeFormatData()
    {
        formatData.reset();
        formatDataSize = 0;
    }
};
