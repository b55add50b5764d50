#pragma once
// MPEG audio frames, one per call, from a byte range into float samples. Layer I and II headers are
// recognised so a stream can be followed, but only Layer III frames give samples. The decoder finds
// and locks onto frames itself (validity, matching headers, free-format sizes, confirming frames),
// reads each frame's side information and keeps the bit reservoir's fill; the Layer III signal
// processing of the frames it accepts runs in libmpg123, fed exactly those frames.
#include <cstdint>

struct mpg123_handle_struct;

struct Mp3FrameInfo
{
    // Bytes to advance past: skipped bytes plus the frame, or only the skipped bytes.
    int32_t frameBytes = 0;
    // Bytes skipped before the frame.
    int32_t frameOffset = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int32_t layer = 0;
    // 0 for free format.
    int32_t bitrateKbps = 0;
};

// The fields of a granule and channel that the decoder checks.
struct Mp3GranuleInfo
{
    uint32_t part23Length = 0;
    uint32_t bigValues = 0;
    uint32_t blockType = 0;
    bool windowSwitching = false;
};

class Mp3FrameDecoder
{
public:
    // Samples per channel in one MPEG-1 Layer III frame; the output holds this many frames of two
    // channels.
    static constexpr int MAX_SAMPLES_PER_FRAME = 1152;
    static constexpr int RESERVOIR_BYTES = 511;

    Mp3FrameDecoder() = default;
    ~Mp3FrameDecoder();
    Mp3FrameDecoder(const Mp3FrameDecoder&) = delete;
    Mp3FrameDecoder& operator=(const Mp3FrameDecoder&) = delete;

    // Decodes the next frame of bytes into output (interleaved, up to 1,152 frames of two channels)
    // and returns its samples per channel: 0, 576 or 1,152. With output null nothing is decoded,
    // and the frame's samples per channel are returned (384 for Layer I). info is filled on every
    // call; info.frameBytes says how far to advance.
    int decodeFrame(const uint8_t* bytes, int count, float* output, Mp3FrameInfo& info);

    // Back to the all-zero state: not synchronised, empty reservoir, no free-format size.
    void reset();
    bool isSynchronised() const { return mLastHeader[0] == 0xFF; }
    int getFreeFormatBytes() const { return mFreeFormatBytes; }

    // Offset of the first locked frame in bytes, or count when there is none; frameSize gets the
    // frame's bytes with padding (0 when none). freeFormatBytes is the remembered free-format size,
    // set when a free-format frame is found and reset to 0 when a candidate is rejected.
    static int findFrame(const uint8_t* bytes, int count, int& freeFormatBytes, int& frameSize);
    static bool isValidHeader(const uint8_t* header);
    // The other header is valid and has the first's version, layer, sample rate and free-format-ness.
    static bool headersMatch(const uint8_t* header, const uint8_t* other);
    // Frame bytes without padding; bit-rate index 0 gives freeFormatBytes.
    static int frameBytes(const uint8_t* header, int freeFormatBytes);
    static int paddingBytes(const uint8_t* header);
    static int samplesPerFrame(const uint8_t* header);
    static int sampleRate(const uint8_t* header);
    static int layer(const uint8_t* header);
    static int bitrateKbps(const uint8_t* header);
    static int channels(const uint8_t* header);
    // Bytes of Layer III side information behind the header (and its CRC).
    static int sideInfoBytes(const uint8_t* header);
    // Reads the side information of a Layer III frame that starts at frame (header included, count
    // bytes available) into granules [granule * 2 + channel] and returns main_data_begin, or -1 when
    // it does not fit or is invalid (big_values above 288, block type 0 with window switching).
    static int readSideInfo(const uint8_t* frame, int count, Mp3GranuleInfo granules[4]);

private:
    void openBackend();
    void closeBackend();
    // Hands one frame to libmpg123 and takes its samples; false when it gave none.
    bool decodeInBackend(const uint8_t* frame, int size, float* output, int expectedSamples, int channelCount);

    uint8_t mLastHeader[4] = {};
    int mReservoirBytes = 0;
    int mFreeFormatBytes = 0;
    mpg123_handle_struct* mBackend = nullptr;
    // The free-format size the backend was opened with.
    int mBackendFreeFormat = -1;
};
