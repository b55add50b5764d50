#pragma once
// A whole MP3 file as a sequence of float samples, over a memory image of the file or over read and
// seek callbacks with an input buffer of its own. It skips ID3v2, ID3v1 and APE tags, finds the
// first frame, indexes the frames (or takes the length from a Xing/Info frame, which is never
// played), drops the encoder delay and padding that frame declares, and rewinds.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/audio/Mp3FrameDecoder.h"

class Mp3StreamDecoder
{
public:
    // Result codes.
    static constexpr int RESULT_OK = 0;
    static constexpr int RESULT_BAD_PARAMETER = -1;
    static constexpr int RESULT_OUT_OF_MEMORY = -2;
    static constexpr int RESULT_IO_ERROR = -3;
    // The scan stopped at a Xing/Info frame that gives the frame count; not an error.
    static constexpr int RESULT_TAG_FOUND = -4;
    // A frame that does not fit the stream (another rate, layer or channel count).
    static constexpr int RESULT_BAD_FRAME = -5;

    static constexpr uint32_t INPUT_BUFFER_BYTES = 131072;
    // The input is refilled once fewer bytes than this (about ten worst-case frames) remain.
    static constexpr uint32_t REFILL_BYTES = 16384;

    struct Callbacks
    {
        // Bytes read into buffer, fewer at the end.
        uint32_t (*read)(void* buffer, uint32_t bytes, void* data) = nullptr;
        // 0 on success.
        int (*seek)(uint64_t position, void* data) = nullptr;
        void* data = nullptr;
    };

    struct IndexEntry
    {
        uint64_t sample;
        uint64_t offset;
    };

    Mp3StreamDecoder() = default;
    ~Mp3StreamDecoder() { close(); }
    Mp3StreamDecoder(const Mp3StreamDecoder&) = delete;
    Mp3StreamDecoder& operator=(const Mp3StreamDecoder&) = delete;

    // Over a memory image that the caller keeps alive until close.
    int openMemory(const uint8_t* image, uint64_t size);
    // Over callbacks: scans the file for its first frame and length, then stands at the first frame.
    int openCallbacks(const Callbacks& callbacks);
    // Samples delivered into output (all channels, interleaved), at most count.
    uint64_t read(float* output, uint64_t count);
    // The next read starts again with the first sample the stream gives (behind an Info frame, with
    // the encoder delay dropped again).
    int rewind();
    // Frees the input buffer and the index and clears the decoder; the image stays the caller's.
    void close();

    const Mp3FrameInfo& getInfo() const { return mInfo; }
    // Samples of all channels the stream gives.
    uint64_t getSamples() const { return mSamples; }
    uint64_t getDetectedSamples() const { return mDetectedSamples; }
    bool isVbrTagFound() const { return mVbrTagFound; }
    int getLastError() const { return mLastError; }
    const std::vector<IndexEntry>& getIndex() const { return mIndex; }

    // The size of a leading ID3v2 tag (0 when there is none), capped at size.
    static uint64_t getId3v2Size(const uint8_t* data, uint64_t size);
    // Cuts ID3v1, extended ID3v1 ("TAG+") and APE tags from the end of the data.
    static void trimTrailingTags(const uint8_t* data, uint64_t& size);
    // 1: a Xing/Info frame with frame count (frames, delay and padding set); -1: one without the
    // count; 0: no usable tag.
    static int checkVbrTag(const uint8_t* frame, int size, uint32_t& frames, int& delay, int& padding);

private:
    void clear();
    int scanMemory();
    int scanStream();
    int indexFrame(const uint8_t* frame, int frameSize, uint64_t remaining, uint64_t byteOffset,
                   const Mp3FrameInfo& info);
    // Moves the unconsumed input to the front and fills the buffer behind it.
    bool refill();
    void deliver(float* output, uint64_t count, uint64_t& delivered);

    Mp3FrameDecoder mFrameDecoder;
    float mBuffer[Mp3FrameDecoder::MAX_SAMPLES_PER_FRAME * 2] = {};
    uint32_t mBufferSamples = 0;
    uint32_t mBufferConsumed = 0;
    Mp3FrameInfo mInfo;
    int mSamplesPerFrame = 0;
    uint64_t mSamples = 0;
    uint64_t mDetectedSamples = 0;
    uint64_t mStartDelay = 0;
    uint64_t mToSkip = 0;
    uint64_t mCurSample = 0;
    uint64_t mStartOffset = 0;
    uint64_t mOffset = 0;
    uint64_t mEndOffset = 0;
    int mFreeFormatBytes = 0;
    bool mFirstFrameYielded = false;
    std::vector<IndexEntry> mIndex;
    const uint8_t* mImage = nullptr;
    uint64_t mImageSize = 0;
    std::unique_ptr<uint8_t[]> mInput;
    uint32_t mInputFilled = 0;
    uint32_t mInputConsumed = 0;
    bool mEndOfFile = false;
    Callbacks mCallbacks;
    bool mVbrTagFound = false;
    bool mIndexBuilt = false;
    int mLastError = 0;
};
