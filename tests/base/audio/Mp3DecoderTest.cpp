#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioLoaderMP3.h"
#include "base/audio/AudioUtil.h"
#include "base/audio/Mp3FrameDecoder.h"
#include "base/audio/Mp3StreamDecoder.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"
#include "base/audio/Mp3FlacTestFiles.h"

namespace mp3_decoder_test
{
namespace mft = mp3_flac_test_files;

const uint8_t* bytesOf(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

// An MPEG-1 Layer III frame of 128 kbps at 44,100 Hz (417 bytes, 418 with padding) whose side
// information is all zero: valid, and it needs no main data.
std::string silentLayer3Frame(bool padding = false, uint8_t rateIndex = 0)
{
    const uint8_t header[4] = {0xFF, 0xFB, static_cast<uint8_t>(0x90 | (rateIndex << 2) | (padding ? 2 : 0)), 0x00};
    std::string frame(Mp3FrameDecoder::frameBytes(header, 0) + Mp3FrameDecoder::paddingBytes(header), '\0');
    std::memcpy(frame.data(), header, 4);
    return frame;
}

// MPEG-1 Layer II, 160 kbps at 44,100 Hz: 522 bytes.
std::string layer2Frame()
{
    std::string frame(522, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFD';
    frame[2] = '\x90';
    frame[3] = '\x00';
    return frame;
}

std::string repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Offsets of the frames in an encoded stream (a plain walk of frame sizes; the encoder's output
// holds nothing else).
std::vector<size_t> frameOffsets(const std::string& stream, int freeFormatBytes = 0)
{
    std::vector<size_t> offsets;
    size_t position = 0;
    while (position + 4 <= stream.size() && Mp3FrameDecoder::isValidHeader(bytesOf(stream) + position))
    {
        offsets.push_back(position);
        const uint8_t* h = bytesOf(stream) + position;
        int size = Mp3FrameDecoder::frameBytes(h, freeFormatBytes) + Mp3FrameDecoder::paddingBytes(h);
        if (size <= 0)
            break;
        position += static_cast<size_t>(size);
    }
    return offsets;
}

// Smallest RMS difference between decoded and source over a few alignments; offset gets the best.
double alignedRms(const std::vector<float>& decoded, const std::vector<float>& source, uint32_t channels, int& offset)
{
    double best = 1e9;
    for (int shift = -64; shift <= 64; ++shift)
    {
        double sum = 0.0;
        size_t count = 0;
        for (size_t frame = 2000; frame + 2000 < source.size() / channels; ++frame)
        {
            long other = static_cast<long>(frame) + shift;
            if (other < 0 || static_cast<size_t>(other) >= decoded.size() / channels)
                continue;
            for (uint32_t c = 0; c < channels; ++c)
            {
                double d = decoded[static_cast<size_t>(other) * channels + c] - source[frame * channels + c];
                sum += d * d;
                ++count;
            }
        }
        double rms = count > 0 ? std::sqrt(sum / count) : 1e9;
        if (rms < best)
        {
            best = rms;
            offset = shift;
        }
    }
    return best;
}

class Mp3Files : public ::testing::Test
{
protected:
    Mp3Files() : mLoader(new NativeFileLoader(0, mDir.file("").c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~Mp3Files() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }
    void write(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / name, bytes)) << name;
    }
    std::vector<float> samplesOf(const AudioBufferDesc& desc)
    {
        std::vector<float> out(desc.dataSize / 4);
        std::memcpy(out.data(), desc.data.get(), out.size() * 4);
        return out;
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
};
} // namespace mp3_decoder_test

using namespace mp3_decoder_test;

TEST(Mp3Frames, HeaderValidityAndDerivedValues)
{
    struct Case
    {
        uint8_t header[4];
        bool valid;
        int layer;
        int rate;
        int samples;
        int bytes; // without padding
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, true, 3, 44100, 1152, 417},
        {{0xFF, 0xFA, 0x90, 0x00}, true, 3, 44100, 1152, 417}, // with CRC
        {{0xFF, 0xF3, 0x90, 0x00}, true, 3, 22050, 576, 261},  // MPEG-2, 80 kbps
        {{0xFF, 0xE2, 0x40, 0xC0}, true, 3, 11025, 576, 208},  // MPEG-2.5 Layer III without CRC
        {{0xFF, 0xE3, 0x40, 0xC0}, true, 3, 11025, 576, 208},
        {{0xFF, 0xFD, 0x90, 0x00}, true, 2, 44100, 1152, 522},
        {{0xFF, 0xFF, 0x40, 0x00}, true, 1, 44100, 384, 136},  // 128 kbps Layer I: 139.3 rounded down to 4s
        {{0xFF, 0xE4, 0x40, 0x00}, false, 0, 0, 0, 0},         // MPEG-2.5 Layer II
        {{0xFF, 0xF9, 0x90, 0x00}, false, 0, 0, 0, 0},         // layer code 0
        {{0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0, 0, 0},         // bit-rate index 15
        {{0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0, 0, 0},         // sample-rate index 3
        {{0xFE, 0xFB, 0x90, 0x00}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.header[1]) << " " << int(c.header[2]));
        ASSERT_EQ(Mp3FrameDecoder::isValidHeader(c.header), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(Mp3FrameDecoder::layer(c.header), c.layer);
        EXPECT_EQ(Mp3FrameDecoder::sampleRate(c.header), c.rate);
        EXPECT_EQ(Mp3FrameDecoder::samplesPerFrame(c.header), c.samples);
        EXPECT_EQ(Mp3FrameDecoder::frameBytes(c.header, 0), c.bytes);
    }
    std::string padded = silentLayer3Frame(true);
    EXPECT_EQ(Mp3FrameDecoder::frameBytes(bytesOf(padded), 0) + Mp3FrameDecoder::paddingBytes(bytesOf(padded)), 418);
    // Matching ignores the CRC bit but not the sample rate or free-format-ness.
    const uint8_t a[4] = {0xFF, 0xFB, 0x90, 0x00}, crc[4] = {0xFF, 0xFA, 0xA0, 0xC0}, rate[4] = {0xFF, 0xFB, 0x94, 0x00},
                  free[4] = {0xFF, 0xFB, 0x00, 0x00};
    EXPECT_TRUE(Mp3FrameDecoder::headersMatch(a, crc));
    EXPECT_FALSE(Mp3FrameDecoder::headersMatch(a, rate));
    EXPECT_FALSE(Mp3FrameDecoder::headersMatch(a, free));
}

TEST(Mp3Frames, SearchLocksOnConfirmedFramesOnly)
{
    int freeFormat = 0;
    int size = 0;
    // Junk, then 11 frames: locked at the junk's end.
    std::string stream = std::string(33, '\x12') + repeat(silentLayer3Frame(), 11);
    EXPECT_EQ(Mp3FrameDecoder::findFrame(bytesOf(stream), static_cast<int>(stream.size()), freeFormat, size), 33);
    EXPECT_EQ(size, 417);
    std::string paddedStream = repeat(silentLayer3Frame(true), 11);
    EXPECT_EQ(Mp3FrameDecoder::findFrame(bytesOf(paddedStream), static_cast<int>(paddedStream.size()), freeFormat, size), 0);
    EXPECT_EQ(size, 418);

    // Exactly one frame is accepted without confirmation; one byte more and it is not.
    std::string one = silentLayer3Frame();
    EXPECT_EQ(Mp3FrameDecoder::findFrame(bytesOf(one), 417, freeFormat, size), 0);
    EXPECT_EQ(size, 417);
    std::string oneAndJunk = one + "x";
    EXPECT_EQ(Mp3FrameDecoder::findFrame(bytesOf(oneAndJunk), 418, freeFormat, size), 418);
    EXPECT_EQ(size, 0);

    // A header whose follower does not match is passed over byte by byte: the real stream starts 5
    // bytes into the false frame.
    std::string falseStart = silentLayer3Frame().substr(0, 5) + repeat(silentLayer3Frame(), 11);
    EXPECT_EQ(Mp3FrameDecoder::findFrame(bytesOf(falseStart), static_cast<int>(falseStart.size()), freeFormat, size), 5);
    // A follower at the right distance with another sample rate rejects the candidate.
    std::string otherRate = silentLayer3Frame() + repeat(silentLayer3Frame(false, 1), 11);
    EXPECT_EQ(Mp3FrameDecoder::findFrame(bytesOf(otherRate), static_cast<int>(otherRate.size()), freeFormat, size), 417);
}

TEST(Mp3Frames, LayerTwoSynchronisesWithoutSamples)
{
    std::string stream = repeat(layer2Frame(), 12);
    Mp3FrameDecoder decoder;
    std::vector<float> out(Mp3FrameDecoder::MAX_SAMPLES_PER_FRAME * 2);
    Mp3FrameInfo info;
    size_t position = 0;
    for (int frame = 0; frame < 12; ++frame)
    {
        EXPECT_EQ(decoder.decodeFrame(bytesOf(stream) + position, static_cast<int>(stream.size() - position),
                                      out.data(), info), 0);
        EXPECT_EQ(info.layer, 2);
        EXPECT_EQ(info.frameBytes, 522);
        EXPECT_TRUE(decoder.isSynchronised());
        position += static_cast<size_t>(info.frameBytes);
    }
    // Without output the header still gives the frame's length in samples.
    Mp3FrameDecoder counter;
    EXPECT_EQ(counter.decodeFrame(bytesOf(stream), static_cast<int>(stream.size()), nullptr, info), 1152);
}

TEST(Mp3Frames, FreeFormatSizeIsFoundAndKeptUntilReset)
{
    std::vector<float> source = mft::sineFrames(2, 44100, 22050);
    mft::Mp3Options options;
    options.vbrTag = false;
    options.freeFormat = true;
    std::string stream = mft::encodeMp3(source, options);
    ASSERT_GT(stream.size(), 1000u);
    ASSERT_EQ(static_cast<uint8_t>(stream[2]) >> 4, 0) << "the encoder wrote no free-format stream";

    int freeFormat = 0;
    int size = 0;
    ASSERT_EQ(Mp3FrameDecoder::findFrame(bytesOf(stream), static_cast<int>(stream.size()), freeFormat, size), 0);
    EXPECT_GT(freeFormat, 0);
    EXPECT_EQ(size, freeFormat + Mp3FrameDecoder::paddingBytes(bytesOf(stream)));
    // Three frames: two followers confirm the size.
    std::vector<size_t> offsets = frameOffsets(stream, freeFormat);
    ASSERT_GT(offsets.size(), 10u);
    int threeFrames = static_cast<int>(offsets[3]);
    int onlyThree = 0;
    EXPECT_EQ(Mp3FrameDecoder::findFrame(bytesOf(stream), threeFrames + 4, onlyThree, size), 0);
    EXPECT_EQ(onlyThree, freeFormat);

    Mp3FrameDecoder decoder;
    std::vector<float> out(Mp3FrameDecoder::MAX_SAMPLES_PER_FRAME * 2);
    Mp3FrameInfo info;
    size_t position = 0;
    int total = 0;
    float peak = 0.0f;
    while (position < stream.size())
    {
        int samples = decoder.decodeFrame(bytesOf(stream) + position, static_cast<int>(stream.size() - position), out.data(), info);
        total += samples;
        for (int i = 0; i < samples * 2; ++i)
            peak = std::max(peak, std::fabs(out[i]));
        if (info.frameBytes == 0)
            break;
        EXPECT_EQ(info.bitrateKbps, 0);
        EXPECT_EQ(decoder.getFreeFormatBytes(), freeFormat);
        position += static_cast<size_t>(info.frameBytes);
    }
    EXPECT_GE(total, 22050);
    EXPECT_NEAR(peak, 0.5f, 0.1f);
    decoder.reset();
    EXPECT_EQ(decoder.getFreeFormatBytes(), 0);
    EXPECT_FALSE(decoder.isSynchronised());
}

TEST(Mp3Frames, JumpingIntoAStreamWaitsForTheReservoir)
{
    std::vector<float> source = mft::sineFrames(2, 44100, 44100);
    mft::Mp3Options options;
    options.vbrTag = false;
    std::string stream = mft::encodeMp3(source, options);
    std::vector<size_t> offsets = frameOffsets(stream);
    ASSERT_GT(offsets.size(), 30u);
    // A frame in the middle whose main data begins in earlier frames.
    size_t jump = 0;
    for (size_t i = 10; i < offsets.size() - 5 && jump == 0; ++i)
    {
        Mp3GranuleInfo granules[4];
        if (Mp3FrameDecoder::readSideInfo(bytesOf(stream) + offsets[i], 417, granules) > 0)
            jump = offsets[i];
    }
    ASSERT_NE(jump, 0u) << "the encoder used no bit reservoir";
    Mp3FrameDecoder decoder;
    std::vector<float> out(Mp3FrameDecoder::MAX_SAMPLES_PER_FRAME * 2);
    Mp3FrameInfo info;
    EXPECT_EQ(decoder.decodeFrame(bytesOf(stream) + jump, static_cast<int>(stream.size() - jump), out.data(), info), 0);
    EXPECT_EQ(info.frameOffset, 0);
    EXPECT_TRUE(decoder.isSynchronised());
    size_t position = jump + static_cast<size_t>(info.frameBytes);
    int samples = 0;
    for (int i = 0; i < 3; ++i)
    {
        samples = decoder.decodeFrame(bytesOf(stream) + position, static_cast<int>(stream.size() - position), out.data(), info);
        position += static_cast<size_t>(info.frameBytes);
    }
    EXPECT_EQ(samples, 1152);
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.3f);
    EXPECT_LT(peak, 0.7f);
}

TEST(Mp3Frames, InvalidSideInformationDropsSynchronisation)
{
    std::string stream = repeat(silentLayer3Frame(), 12);
    // big_values of the first granule above 288 (bits 32 to 40 of the side information).
    std::string bad = silentLayer3Frame();
    bad[4 + 4] = '\xFF';
    bad[4 + 5] = '\x80';
    std::string mixed = silentLayer3Frame() + bad + repeat(silentLayer3Frame(), 10);
    Mp3FrameDecoder decoder;
    std::vector<float> out(Mp3FrameDecoder::MAX_SAMPLES_PER_FRAME * 2);
    Mp3FrameInfo info;
    EXPECT_EQ(decoder.decodeFrame(bytesOf(mixed), static_cast<int>(mixed.size()), out.data(), info), 1152);
    EXPECT_TRUE(decoder.isSynchronised());
    EXPECT_EQ(decoder.decodeFrame(bytesOf(mixed) + 417, static_cast<int>(mixed.size() - 417), out.data(), info), 0);
    EXPECT_FALSE(decoder.isSynchronised());
}

namespace mp3_decoder_test
{
// The Info frame's tag: where it starts in the first frame of an encoded stream.
size_t infoTagOffset(const std::string& stream)
{
    size_t found = stream.find("Info");
    return found < 64 ? found : std::string::npos;
}

uint32_t readBe32(const std::string& bytes, size_t at)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) | static_cast<uint8_t>(bytes[at + 3]);
}
} // namespace mp3_decoder_test

TEST_F(Mp3Files, TaggedStreamLoadsWholeWithoutDelayAndPadding)
{
    std::vector<float> source = mft::sineFrames(2, 44100, 44100);
    std::string stream = mft::encodeMp3(source, mft::Mp3Options());
    size_t tag = infoTagOffset(stream);
    ASSERT_NE(tag, std::string::npos) << "the encoder wrote no Info frame";
    write("tone.mp3", stream);

    AudioBufferDesc desc;
    ASSERT_TRUE(AudioUtil::loadMp3File("tone.mp3", desc));
    EXPECT_EQ(desc.format, AudioBufferDesc::FORMAT_STEREO_FLOAT);
    EXPECT_TRUE(desc.interleaved);
    EXPECT_EQ(desc.channels, 2u);
    EXPECT_EQ(desc.sampleRate, 44100u);
    EXPECT_EQ(desc.frameCount, 44100);
    EXPECT_EQ(desc.dataSize, 44100u * 2 * 4);
    std::vector<float> decoded = samplesOf(desc);
    int offset = 99;
    EXPECT_LT(alignedRms(decoded, source, 2, offset), 0.02);
    EXPECT_LE(std::abs(offset), 1);

    // Without the frame count the whole stream is scanned: every frame after the Info frame plays,
    // delay and padding included, and the Info frame itself does not.
    uint32_t tagFrames = readBe32(stream, tag + 8);
    std::string uncounted = stream;
    uncounted[tag + 7] = static_cast<char>(uncounted[tag + 7] & ~1);
    write("uncounted.mp3", uncounted);
    AudioBufferDesc full;
    ASSERT_TRUE(AudioUtil::loadMp3File("uncounted.mp3", full));
    EXPECT_EQ(full.frameCount, static_cast<int32_t>(tagFrames * 1152));
    std::vector<float> all = samplesOf(full);
    ASSERT_EQ(all.size(), static_cast<size_t>(tagFrames) * 1152 * 2);
    // The counted decode is the uncounted one without the delay the Info frame declares.
    size_t delay = all.size() - decoded.size();
    ASSERT_GT(delay, 1105u * 2 - 1);
    size_t start = 1105 * 2;
    bool same = true;
    for (size_t i = 0; i < decoded.size() && same; ++i)
        same = decoded[i] == all[start + i];
    EXPECT_TRUE(same);
}

TEST_F(Mp3Files, TagsAroundTheAudioGiveTextsAndNoGarbage)
{
    std::vector<float> source = mft::sineFrames(2, 44100, 11025);
    std::string stream = mft::encodeMp3(source, mft::Mp3Options());
    std::string longTitle = std::string(1, '\0') + std::string(299, 'x');
    std::string frames = mft::id3v23Frame("TIT2", longTitle) +
                         mft::id3v23Frame("TPE1", std::string(1, '\0') + "Caf\xE9") +
                         mft::id3v23Frame("TIT2", std::string(1, '\1') + mft::utf16LeWithMark(u"Gr\u00FC\u00DFe \u266A")) +
                         mft::id3v23Frame("TALB", std::string(1, '\1') + "\xFE\xFF" + std::string("\0A\0B", 4));
    write("plain.mp3", stream);
    write("tagged.mp3", mft::id3v2Tag(3, frames) + stream + mft::trailingId3v1Tags());

    AudioLoaderMP3 loader;
    AudioBufferDesc streamed;
    ASSERT_TRUE(loader.open("tagged.mp3", streamed));
    EXPECT_STREQ(loader.getTitle(), "Gr\u00FC\u00DFe \u266A");
    EXPECT_STREQ(loader.getArtist(), "Caf\u00E9");
    EXPECT_STREQ(loader.getAlbum(), "AB");

    AudioBufferDesc plain, tagged;
    ASSERT_TRUE(AudioUtil::loadMp3File("plain.mp3", plain));
    ASSERT_TRUE(AudioUtil::loadMp3File("tagged.mp3", tagged));
    ASSERT_EQ(tagged.dataSize, plain.dataSize);
    EXPECT_EQ(std::memcmp(tagged.data.get(), plain.data.get(), plain.dataSize), 0);
    EXPECT_EQ(streamed.frameCount, plain.frameCount);

    // Streaming gives the same samples, chunk by chunk, and sets the end flag on the short read.
    std::vector<float> chunk(loader.getChunkSize() / 4);
    std::vector<float> all;
    bool end = false;
    for (int i = 0; i < 10 && !end; ++i)
    {
        uint32_t got = loader.readData(loader.getChunkSize(), chunk.data(), &end);
        all.insert(all.end(), chunk.begin(), chunk.begin() + got / 4);
    }
    EXPECT_TRUE(end);
    ASSERT_EQ(all.size() * 4, plain.dataSize);
    EXPECT_EQ(std::memcmp(all.data(), plain.data.get(), plain.dataSize), 0);

    // Without tags the texts are empty.
    AudioLoaderMP3 bare;
    AudioBufferDesc bareDesc;
    ASSERT_TRUE(bare.open("plain.mp3", bareDesc));
    EXPECT_STREQ(bare.getTitle(), "");
    EXPECT_STREQ(bare.getArtist(), "");
    EXPECT_STREQ(bare.getAlbum(), "");
}

TEST_F(Mp3Files, ChunksHoldWholeFramesOfOneBufferLength)
{
    struct Case
    {
        uint32_t rate;
        uint32_t channels;
        uint32_t chunkBytes;
    };
    const Case cases[] = {{44100, 2, 44104}, {22050, 2, 22056}, {48000, 1, 48000}};
    for (const Case& c : cases)
    {
        mft::Mp3Options options;
        options.rate = c.rate;
        options.channels = c.channels;
        options.kbps = 64;
        write("chunk.mp3", mft::encodeMp3(mft::sineFrames(c.channels, c.rate, c.rate / 4), options));
        AudioLoaderMP3 loader;
        AudioBufferDesc desc;
        ASSERT_TRUE(loader.open("chunk.mp3", desc)) << c.rate;
        EXPECT_EQ(loader.getChunkSize(), c.chunkBytes) << c.rate;
        EXPECT_EQ(desc.frameCount, static_cast<int32_t>(c.rate / 4)) << c.rate;
        EXPECT_EQ(desc.format, c.channels == 1 ? AudioBufferDesc::FORMAT_MONO_FLOAT : AudioBufferDesc::FORMAT_STEREO_FLOAT);
    }
}

TEST_F(Mp3Files, DeclaredLengthBeyondADescriptionIsRefused)
{
    std::string stream = mft::encodeMp3(mft::sineFrames(2, 44100, 4410), mft::Mp3Options());
    size_t tag = infoTagOffset(stream);
    ASSERT_NE(tag, std::string::npos);
    // 2^30 frames of 1,152 stereo samples: in 32 bits the byte count wraps into a small number.
    stream[tag + 8] = '\x40';
    stream[tag + 9] = stream[tag + 10] = stream[tag + 11] = '\0';
    write("huge.mp3", stream);
    AudioBufferDesc desc;
    EXPECT_FALSE(AudioUtil::loadMp3File("huge.mp3", desc));
    EXPECT_EQ(desc.data, nullptr);
    write("empty.mp3", "ID3");
    EXPECT_FALSE(AudioUtil::loadMp3File("empty.mp3", desc));
    EXPECT_FALSE(AudioUtil::loadMp3File("missing.mp3", desc));
}
