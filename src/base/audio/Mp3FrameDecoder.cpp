#include "base/audio/Mp3FrameDecoder.h"

#include <cstring>
#include <mutex>

#include <mpg123.h>

namespace mp3_frame_decoder_detail
{
// kbps by [MPEG-1][layer - 1][index].
constexpr int BITRATES[2][3][15] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}};
constexpr int SAMPLE_RATES[3] = {44100, 48000, 32000};

bool isMpeg1(const uint8_t* h)
{
    return (h[1] & 0x08) != 0;
}

bool hasCrc(const uint8_t* h)
{
    return (h[1] & 0x01) == 0;
}

// Most significant bit first, never past its end (reads there give 0 and set overrun).
struct BitReader
{
    const uint8_t* data;
    int bits;
    int position = 0;
    bool overrun = false;

    uint32_t read(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
        {
            uint32_t bit = 0;
            if (position < bits)
                bit = (data[position >> 3] >> (7 - (position & 7))) & 1;
            else
                overrun = true;
            ++position;
            value = (value << 1) | bit;
        }
        return value;
    }
};

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}
} // namespace mp3_frame_decoder_detail
using namespace mp3_frame_decoder_detail;

Mp3FrameDecoder::~Mp3FrameDecoder()
{
    closeBackend();
}

bool Mp3FrameDecoder::isValidHeader(const uint8_t* h)
{
    if (h[0] != 0xFF)
        return false;
    if (h[1] < 0xF0 && (h[1] & 0xFE) != 0xE2)
        return false;
    return ((h[1] >> 1) & 3) != 0 && (h[2] >> 4) != 15 && ((h[2] >> 2) & 3) != 3;
}

bool Mp3FrameDecoder::headersMatch(const uint8_t* h, const uint8_t* other)
{
    return isValidHeader(other) && (h[1] >> 1) == (other[1] >> 1) && ((h[2] >> 2) & 3) == ((other[2] >> 2) & 3) &&
           ((h[2] >> 4) == 0) == ((other[2] >> 4) == 0);
}

int Mp3FrameDecoder::layer(const uint8_t* h)
{
    return 4 - ((h[1] >> 1) & 3);
}

int Mp3FrameDecoder::bitrateKbps(const uint8_t* h)
{
    return BITRATES[isMpeg1(h) ? 1 : 0][layer(h) - 1][h[2] >> 4];
}

int Mp3FrameDecoder::sampleRate(const uint8_t* h)
{
    int rate = SAMPLE_RATES[(h[2] >> 2) & 3];
    if (!isMpeg1(h))
        rate /= 2;
    if ((h[1] & 0x10) == 0)
        rate /= 2;
    return rate;
}

int Mp3FrameDecoder::samplesPerFrame(const uint8_t* h)
{
    int l = layer(h);
    if (l == 1)
        return 384;
    if (l == 3 && !isMpeg1(h))
        return 576;
    return 1152;
}

int Mp3FrameDecoder::channels(const uint8_t* h)
{
    return h[3] >= 0xC0 ? 1 : 2;
}

int Mp3FrameDecoder::paddingBytes(const uint8_t* h)
{
    if ((h[2] & 0x02) == 0)
        return 0;
    return layer(h) == 1 ? 4 : 1;
}

int Mp3FrameDecoder::frameBytes(const uint8_t* h, int freeFormatBytes)
{
    int kbps = bitrateKbps(h);
    if (kbps == 0)
        return freeFormatBytes;
    int bytes = samplesPerFrame(h) * kbps * 125 / sampleRate(h);
    if (layer(h) == 1)
        bytes &= ~3;
    return bytes;
}

int Mp3FrameDecoder::sideInfoBytes(const uint8_t* h)
{
    bool mono = channels(h) == 1;
    if (isMpeg1(h))
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

int Mp3FrameDecoder::findFrame(const uint8_t* bytes, int count, int& freeFormatBytes, int& frameSize)
{
    for (int i = 0; i < count - 4; ++i)
    {
        const uint8_t* h = bytes + i;
        if (!isValidHeader(h))
            continue;
        int fb = frameBytes(h, freeFormatBytes);
        int total = fb + paddingBytes(h);
        if (fb == 0)
        {
            // Free format: the size is the distance to a matching header that a second one confirms.
            for (int k = 4; k < 2304 && i + 2 * k < count - 4; ++k)
            {
                if (!headersMatch(h, h + k))
                    continue;
                int fbNext = k - paddingBytes(h);
                int next = fbNext + paddingBytes(h + k);
                if (i + k + next + 4 <= count && headersMatch(h, h + k + next))
                {
                    total = k;
                    fb = k - paddingBytes(h);
                    freeFormatBytes = fb;
                    break;
                }
            }
        }
        bool accepted = false;
        if (fb != 0 && i + total <= count)
        {
            int position = i + total;
            int matched = 0;
            for (;;)
            {
                if (position + 4 > count)
                {
                    accepted = matched > 0;
                    break;
                }
                const uint8_t* next = bytes + position;
                if (!headersMatch(h, next))
                    break;
                if (++matched == 10)
                {
                    accepted = true;
                    break;
                }
                position += frameBytes(next, freeFormatBytes) + paddingBytes(next);
            }
        }
        if (!accepted && i == 0 && fb != 0 && total == count)
            accepted = true;
        if (accepted)
        {
            frameSize = total;
            return i;
        }
        freeFormatBytes = 0;
    }
    frameSize = 0;
    return count;
}

int Mp3FrameDecoder::readSideInfo(const uint8_t* frame, int count, Mp3GranuleInfo granules[4])
{
    int offset = 4 + (hasCrc(frame) ? 2 : 0);
    int size = sideInfoBytes(frame);
    if (offset + size > count)
        return -1;
    BitReader reader{frame + offset, size * 8};
    bool mpeg1 = isMpeg1(frame);
    int channelCount = channels(frame);
    int mainDataBegin = static_cast<int>(reader.read(mpeg1 ? 9 : 8));
    reader.read(mpeg1 ? (channelCount == 1 ? 5 : 3) : (channelCount == 1 ? 1 : 2));
    if (mpeg1)
        reader.read(4 * channelCount);
    int granuleCount = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granuleCount; ++gr)
    {
        for (int ch = 0; ch < channelCount; ++ch)
        {
            Mp3GranuleInfo& g = granules[gr * 2 + ch];
            g.part23Length = reader.read(12);
            g.bigValues = reader.read(9);
            reader.read(8);                 // global_gain
            reader.read(mpeg1 ? 4 : 9);     // scalefac_compress
            g.windowSwitching = reader.read(1) != 0;
            g.blockType = 0;
            if (g.windowSwitching)
            {
                g.blockType = reader.read(2);
                reader.read(1 + 2 * 5 + 3 * 3); // mixed flag, two tables, three subblock gains
            }
            else
            {
                reader.read(3 * 5 + 4 + 3); // three tables, region counts
            }
            reader.read(mpeg1 ? 3 : 2); // preflag (MPEG-1 only), scalefac_scale, count1 table
            if (g.bigValues > 288 || (g.windowSwitching && g.blockType == 0))
                return -1;
        }
    }
    return reader.overrun ? -1 : mainDataBegin;
}

void Mp3FrameDecoder::reset()
{
    std::memset(mLastHeader, 0, sizeof(mLastHeader));
    mReservoirBytes = 0;
    mFreeFormatBytes = 0;
    closeBackend();
}

void Mp3FrameDecoder::closeBackend()
{
    if (mBackend != nullptr)
    {
        mpg123_delete(mBackend);
        mBackend = nullptr;
    }
    mBackendFreeFormat = -1;
}

void Mp3FrameDecoder::openBackend()
{
    initLibrary();
    int error = MPG123_OK;
    mBackend = mpg123_new(nullptr, &error);
    if (mBackend == nullptr)
        return;
    // Exactly the frames fed, as they are: no read-ahead, no gapless trimming or info-frame
    // handling (the stream decoder does those), no resampling, float output.
    mpg123_param(mBackend, MPG123_FLAGS,
                 MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_INFOFRAME | MPG123_FORCE_FLOAT | MPG123_NO_RESYNC |
                     MPG123_NO_FRANKENSTEIN,
                 0.0);
    if (mFreeFormatBytes > 0)
        mpg123_param(mBackend, MPG123_FREEFORMAT_SIZE, mFreeFormatBytes, 0.0);
    mpg123_format_none(mBackend);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mBackend, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(mBackend) != MPG123_OK)
    {
        mpg123_delete(mBackend);
        mBackend = nullptr;
        return;
    }
    mBackendFreeFormat = mFreeFormatBytes;
}

bool Mp3FrameDecoder::decodeInBackend(const uint8_t* frame, int size, float* output, int expectedSamples,
                                      int channelCount)
{
    if (mBackend != nullptr && mBackendFreeFormat != mFreeFormatBytes)
        closeBackend();
    if (mBackend == nullptr)
        openBackend();
    if (mBackend == nullptr)
        return false;
    if (mpg123_feed(mBackend, frame, static_cast<size_t>(size)) != MPG123_OK)
        return false;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        int result = mpg123_decode_frame(mBackend, &number, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result != MPG123_OK)
            return false;
        size_t wanted = static_cast<size_t>(expectedSamples) * channelCount * sizeof(float);
        if (output != nullptr)
        {
            size_t copied = bytes < wanted ? bytes : wanted;
            if (audio != nullptr)
                std::memcpy(output, audio, copied);
            if (copied < wanted)
                std::memset(reinterpret_cast<uint8_t*>(output) + copied, 0, wanted - copied);
        }
        return true;
    }
    return false;
}

int Mp3FrameDecoder::decodeFrame(const uint8_t* bytes, int count, float* output, Mp3FrameInfo& info)
{
    info = Mp3FrameInfo();
    int offset = 0;
    int size = 0;
    bool fast = false;
    if (count > 4 && isSynchronised() && headersMatch(mLastHeader, bytes))
    {
        size = frameBytes(bytes, mFreeFormatBytes) + paddingBytes(bytes);
        fast = size > 0 && (count == size || (count >= size + 4 && headersMatch(mLastHeader, bytes + size)));
    }
    if (!fast)
    {
        reset();
        offset = findFrame(bytes, count, mFreeFormatBytes, size);
        if (size == 0 || offset + size > count)
        {
            info.frameBytes = offset;
            return 0;
        }
    }
    const uint8_t* frame = bytes + offset;
    std::memcpy(mLastHeader, frame, 4);
    info.frameBytes = offset + size;
    info.frameOffset = offset;
    info.channels = channels(frame);
    info.sampleRate = sampleRate(frame);
    info.layer = layer(frame);
    info.bitrateKbps = bitrateKbps(frame);
    int samples = samplesPerFrame(frame);
    if (output == nullptr)
        return samples;
    if (info.layer != 3)
        return 0;

    Mp3GranuleInfo granules[4];
    int mainDataBegin = readSideInfo(frame, size, granules);
    int mainStart = 4 + (hasCrc(frame) ? 2 : 0) + sideInfoBytes(frame);
    int frameMainBytes = size - mainStart;
    int neededBits = 0;
    int granuleCount = isMpeg1(frame) ? 2 : 1;
    for (int gr = 0; gr < granuleCount; ++gr)
        for (int ch = 0; ch < info.channels; ++ch)
            neededBits += static_cast<int>(granules[gr * 2 + ch].part23Length);
    if (mainDataBegin < 0 || frameMainBytes < 0 || frameMainBytes * 8 + 8 * mainDataBegin < neededBits)
    {
        std::memset(mLastHeader, 0, sizeof(mLastHeader));
        return 0;
    }
    bool reservoirFilled = mReservoirBytes >= mainDataBegin;
    // The backend keeps its own reservoir: it sees every accepted frame, also those that give nothing.
    bool decoded = decodeInBackend(frame, size, reservoirFilled ? output : nullptr, samples, info.channels);
    int available = (reservoirFilled ? mainDataBegin : mReservoirBytes) + frameMainBytes;
    int unread = reservoirFilled ? available - (neededBits + 7) / 8 : available;
    if (unread < 0)
        unread = 0;
    mReservoirBytes = unread < RESERVOIR_BYTES ? unread : RESERVOIR_BYTES;
    if (!reservoirFilled)
        return 0;
    if (!decoded)
        std::memset(output, 0, sizeof(float) * static_cast<size_t>(samples) * info.channels);
    return samples;
}
