#pragma once
// A producer of sound data that a device's streamed reader pulls piece by piece: file loaders that
// decode while playing, internet radio, loop synthesis, video sound, voice chat.
#include <cstdint>

class IStreamedAudioData
{
public:
    virtual ~IStreamedAudioData() = default;
    // Bytes the reader asks for in every readData call; read once, when the reader is created.
    virtual uint32_t getChunkSize() = 0;
    // Called once when a reader starts to use the data, and when it is destroyed.
    virtual void startStreaming() = 0;
    virtual void stopStreaming() = 0;
    // Delivers whole frames of the buffer's format, at most bytes of them. Non-interleaved float
    // data is laid out as one block per channel of the requested frame count, the delivered frames
    // at the start of each block. endOfStream becomes true when the data has ended or failed; a short
    // delivery with it false means nothing more is available at the moment.
    virtual uint32_t readData(uint32_t bytes, void* buffer, bool* endOfStream) = 0;
    // The next readData starts again at the beginning.
    virtual void rewind() = 0;
};
