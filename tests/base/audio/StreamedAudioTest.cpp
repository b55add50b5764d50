#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <FLAC/format.h>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioLoaderFlac.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/AudioUtil.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/StreamedSample.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"
#include "base/audio/AudioTestFiles.h"
#include "base/audio/Mp3FlacTestFiles.h"
#include "base/audio/SoftAudioTestSupport.h"

namespace streamed_audio_test
{
namespace mft = mp3_flac_test_files;

class StreamedFiles : public ::testing::Test
{
protected:
    StreamedFiles() : mLoader(new NativeFileLoader(0, mDir.file("").c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~StreamedFiles() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }
    void write(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / name, bytes)) << name;
    }
    std::string errors() const
    {
        std::string out;
        for (const auto& entry : mLog.entries())
            if (entry.channel == testutil::CaptureLogSink::Channel::Error)
                out += entry.text;
        return out;
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
    testutil::CaptureLogSink mLog;
};

// A stereo ramp of 16-bit values: left i * 7, right -i * 5.
std::vector<int32_t> stereoRamp(uint32_t frames)
{
    std::vector<int32_t> samples;
    for (uint32_t i = 0; i < frames; ++i)
    {
        samples.push_back(static_cast<int32_t>(i * 7 % 30000));
        samples.push_back(-static_cast<int32_t>(i * 5 % 30000));
    }
    return samples;
}

float sampleOf(const AudioBufferDesc& desc, size_t index)
{
    float value;
    std::memcpy(&value, desc.data.get() + index * 4, 4);
    return value;
}

// Reads a streamed Ogg loader to its end, waiting while the read-ahead has nothing ready.
std::vector<float> readAllOgg(AudioLoaderOGG& loader, uint32_t channels, std::vector<float>* firstChannel = nullptr)
{
    std::vector<float> block(loader.getChunkSize() / 4);
    uint32_t frames = loader.getChunkSize() / (channels * 4);
    std::vector<float> out;
    bool end = false;
    for (int idle = 0; !end && idle < 5000;)
    {
        uint32_t got = loader.readData(loader.getChunkSize(), block.data(), &end) / (channels * 4);
        if (got == 0)
        {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        out.insert(out.end(), block.begin(), block.begin() + got);
        if (firstChannel != nullptr)
            firstChannel->insert(firstChannel->end(), block.begin(), block.begin() + got);
        (void)frames;
    }
    return out;
}
} // namespace streamed_audio_test

using namespace streamed_audio_test;

TEST_F(StreamedFiles, FlacStreamsDecodeToPlanarFloat)
{
    mft::FlacOptions options;
    options.declaredSamples = 10000;
    options.comments = {"ARTIST=Band", "title=Song \u00E9"};
    std::vector<int32_t> ramp = stereoRamp(10000);
    write("ramp.flac", mft::encodeFlac(ramp, options));

    AudioLoaderFlac loader;
    AudioBufferDesc streamed;
    ASSERT_TRUE(loader.open("ramp.flac", streamed));
    EXPECT_EQ(loader.getChunkSize(), 36864u);
    EXPECT_EQ(streamed.format, AudioBufferDesc::FORMAT_STEREO_FLOAT);
    EXPECT_FALSE(streamed.interleaved);
    EXPECT_EQ(streamed.streamedData, &loader);
    EXPECT_STREQ(loader.getArtist(), "Band");
    EXPECT_STREQ(loader.getTitle(), "Song \u00E9");
    EXPECT_STREQ(loader.getAlbum(), "");

    AudioBufferDesc whole;
    ASSERT_TRUE(AudioUtil::loadFlacFile("ramp.flac", whole));
    EXPECT_EQ(whole.format, AudioBufferDesc::FORMAT_STEREO_FLOAT);
    EXPECT_FALSE(whole.interleaved);
    EXPECT_EQ(whole.streamedData, nullptr);
    ASSERT_EQ(whole.dataSize, 10000u * 2 * 4);
    bool same = true;
    for (size_t i = 0; i < 10000 && same; ++i)
        same = sampleOf(whole, i) == ramp[2 * i] / 32768.0f && sampleOf(whole, 10000 + i) == ramp[2 * i + 1] / 32768.0f;
    EXPECT_TRUE(same);

    // A read decodes at most one FLAC frame; after a rewind reading starts at the first sample again.
    std::vector<float> block(loader.getChunkSize() / 4);
    bool end = false;
    uint32_t frames = loader.getChunkSize() / 8;
    uint32_t got = loader.readData(loader.getChunkSize(), block.data(), &end) / 8;
    ASSERT_GT(got, 100u);
    loader.readData(loader.getChunkSize(), block.data(), &end);
    loader.rewind();
    got = loader.readData(loader.getChunkSize(), block.data(), &end) / 8;
    ASSERT_GT(got, 100u);
    EXPECT_FALSE(end);
    for (uint32_t i = 0; i < 100; ++i)
    {
        ASSERT_EQ(block[i], ramp[2 * i] / 32768.0f) << i;
        ASSERT_EQ(block[frames + i], ramp[2 * i + 1] / 32768.0f) << i;
    }
}

TEST_F(StreamedFiles, FlacSampleScaleFollowsTheBitDepthAndMonoFramesFillBothChannels)
{
    mft::FlacOptions options;
    options.channels = 1;
    options.bits = 24;
    options.declaredSamples = 3000;
    write("deep.flac", mft::encodeFlac(std::vector<int32_t>(3000, 1 << 22), options));
    AudioBufferDesc desc;
    ASSERT_TRUE(AudioUtil::loadFlacFile("deep.flac", desc));
    EXPECT_EQ(desc.format, AudioBufferDesc::FORMAT_MONO_FLOAT);
    ASSERT_EQ(desc.dataSize, 3000u * 4);
    EXPECT_EQ(sampleOf(desc, 0), 0.5f);
    EXPECT_EQ(sampleOf(desc, 2999), 0.5f);

    // A one-channel frame inside a stereo stream goes to both output channels.
    mft::FlacOptions stereo;
    stereo.declaredSamples = 1000;
    write("stereo.flac", mft::encodeFlac(stereoRamp(1000), stereo));
    AudioLoaderFlac loader;
    AudioBufferDesc streamed;
    ASSERT_TRUE(loader.open("stereo.flac", streamed));
    FLAC__Frame frame = {};
    frame.header.blocksize = 4;
    frame.header.channels = 1;
    frame.header.bits_per_sample = 16;
    const int32_t mono[4] = {16384, -16384, 8192, 0};
    const int32_t* planes[1] = {mono};
    loader.onWrite(&frame, planes);
    float out[8];
    bool end = false;
    ASSERT_EQ(loader.readData(sizeof(out), out, &end), sizeof(out));
    const float expected[8] = {0.5f, -0.5f, 0.25f, 0.0f, 0.5f, -0.5f, 0.25f, 0.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST_F(StreamedFiles, FlacDeclaredLengthRules)
{
    std::vector<int32_t> ramp = stereoRamp(5000);
    struct Case
    {
        const char* name;
        uint64_t declared;
        bool loads;
    };
    const Case cases[] = {
        {"unknown.flac", 0, false},
        // In 32 bits the byte count of 2^31 samples wraps to 0.
        {"huge.flac", 1ull << 31, false},
        {"long.flac", 8000, true},
    };
    for (const Case& c : cases)
    {
        mft::FlacOptions options;
        options.declaredSamples = c.declared;
        write(c.name, mft::encodeFlac(ramp, options));
        mLog.clear();
        AudioBufferDesc desc;
        EXPECT_EQ(AudioUtil::loadFlacFile(c.name, desc), c.loads) << c.name;
        EXPECT_EQ(desc.data != nullptr, c.loads) << c.name;
        EXPECT_EQ(errors().empty(), c.loads) << c.name;
        if (!c.loads)
            continue;
        // The declared length with a silent tail in each channel.
        ASSERT_EQ(desc.dataSize, 8000u * 2 * 4);
        EXPECT_EQ(sampleOf(desc, 4999), ramp[2 * 4999] / 32768.0f);
        EXPECT_EQ(sampleOf(desc, 8000 + 4999), ramp[2 * 4999 + 1] / 32768.0f);
        bool silent = true;
        for (size_t i = 5000; i < 8000; ++i)
            silent = silent && sampleOf(desc, i) == 0.0f && sampleOf(desc, 8000 + i) == 0.0f;
        EXPECT_TRUE(silent);
    }
}

TEST_F(StreamedFiles, OggStreamsDecodeWithTheirTagsAndRefuseOtherLayouts)
{
    namespace atf = audio_test_files;
    write("tone.ogg", atf::oggTone(2, 44100, 22050, {"ARTIST=Someone", "Album=Record", "TITLE=Caf\xE9"}));
    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    ASSERT_TRUE(loader.open("tone.ogg", desc));
    EXPECT_EQ(desc.format, AudioBufferDesc::FORMAT_STEREO_FLOAT);
    EXPECT_FALSE(desc.interleaved);
    EXPECT_EQ(loader.getChunkSize(), 352800u);
    EXPECT_STREQ(loader.getArtist(), "Someone");
    EXPECT_STREQ(loader.getAlbum(), "Record");
    // Not UTF-8: taken as Latin-1.
    EXPECT_STREQ(loader.getTitle(), "Caf\u00E9");

    // Less than one frame: nothing, and the end flag stays as the caller set it.
    float scratch[2];
    for (bool flag : {false, true})
    {
        bool end = flag;
        EXPECT_EQ(loader.readData(7, scratch, &end), 0u);
        EXPECT_EQ(end, flag);
    }
    std::vector<float> left;
    readAllOgg(loader, 2, &left);
    EXPECT_GT(left.size(), 21000u);
    EXPECT_LE(left.size(), 22050u);
    float peak = 0.0f;
    for (float v : left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.1f);
    // A rewind plays the stream again.
    loader.rewind();
    std::vector<float> again;
    readAllOgg(loader, 2, &again);
    EXPECT_GT(again.size(), 21000u);
    EXPECT_LE(again.size(), left.size());

    write("surround.ogg", atf::oggTone(6, 44100, 4410));
    AudioLoaderOGG surround;
    AudioBufferDesc surroundDesc;
    EXPECT_FALSE(surround.open("surround.ogg", surroundDesc));
    write("broken.ogg", "OggS but not really");
    AudioLoaderOGG broken;
    EXPECT_FALSE(broken.open("broken.ogg", surroundDesc));
}

TEST_F(StreamedFiles, OggHeadersLargerThanOneBlockGrowTheInputBlockByBlock)
{
    namespace atf = audio_test_files;
    const size_t commentBytes = 150000;
    std::string ogg = atf::oggTone(1, 22050, 22050 * 20, {"COMMENT=" + std::string(commentBytes, 'c')});
    write("long.ogg", ogg);
    AudioLoaderOGG loader;
    AudioBufferDesc desc;
    ASSERT_TRUE(loader.open("long.ogg", desc));
    uint32_t growth = loader.getInputGrowth();
    ASSERT_GT(growth, 0u);
    ASSERT_LT(growth, commentBytes);
    EXPECT_EQ(loader.getInputCapacity() % growth, 0u);
    EXPECT_GE(loader.getInputCapacity(), commentBytes);
    EXPECT_LT(loader.getInputCapacity() - growth, commentBytes + 8192);
    std::vector<float> all = readAllOgg(loader, 1);
    EXPECT_GT(all.size(), 22050u * 19);

    // A stream too short to have a length still reads whole pages.
    write("short.ogg", atf::oggTone(1, 22050, 10));
    AudioLoaderOGG tiny;
    AudioBufferDesc tinyDesc;
    ASSERT_TRUE(tiny.open("short.ogg", tinyDesc));
    EXPECT_GE(tiny.getInputCapacity(), AudioLoaderOGG::MIN_INPUT_BYTES);
    readAllOgg(tiny, 1);
}

TEST_F(StreamedFiles, WholeFilesLoadByTheDeviceTables)
{
    std::string mp3 = mft::encodeMp3(mft::sineFrames(2, 44100, 4410), mft::Mp3Options());
    write("beat.mp3", mp3);
    mft::FlacOptions options;
    options.declaredSamples = 2000;
    write("song.flac", mft::encodeFlac(stereoRamp(2000), options));
    soft_audio_test::PullDevice soft;
    NullAudioDevice null;
    struct Case
    {
        const char* path;
        const AudioFileFormatEntry* table;
        bool loads;
        uint32_t format;
        bool interleaved;
        const char* error;
    };
    const Case cases[] = {
        {"beat.mp3", soft.device.getSupportedFileFormats(), true, AudioBufferDesc::FORMAT_STEREO_FLOAT, true, ""},
        {"song.flac", soft.device.getSupportedFileFormats(), true, AudioBufferDesc::FORMAT_STEREO_FLOAT, false, ""},
        {"beat.mp3", null.getSupportedFileFormats(), false, AudioBufferDesc::FORMAT_MONO16, false,
         "Error: Audio file 'beat.mp3' has no loader configured.\n"},
    };
    for (const Case& c : cases)
    {
        mLog.clear();
        AudioBufferDesc desc;
        EXPECT_EQ(AudioUtil::loadAudioFile(c.path, c.table, desc), c.loads) << c.path;
        EXPECT_EQ(desc.format, c.format) << c.path;
        EXPECT_EQ(desc.interleaved, c.interleaved) << c.path;
        EXPECT_EQ(errors(), c.error) << c.path;
        if (c.loads)
        {
            std::unique_ptr<IAudioBuffer> buffer(soft.device.createBuffer(desc));
            EXPECT_NE(buffer, nullptr) << c.path;
        }
    }
}

TEST_F(StreamedFiles, StreamedSamplesChooseTheirLoaderByName)
{
    namespace atf = audio_test_files;
    write("tone.OgA", atf::oggTone(2, 44100, 4410));
    write("tone.wav", atf::wav16(1, 22050, std::vector<int16_t>(100, 0)));
    soft_audio_test::PullDevice pull(44100);
    StreamedSample sample("music", false, &pull.device);
    EXPECT_TRUE(sample.isOfType(EntityType::StreamedSample));
    EXPECT_STREQ(sample.getTitle(), "");

    // Every control of an unloaded sample refuses with its own message.
    EXPECT_FALSE(sample.play(1));
    EXPECT_FALSE(sample.pause());
    EXPECT_FALSE(sample.resume());
    sample.stop();
    EXPECT_EQ(errors(), "Error: Can't play stream sample, no file loaded.\n"
                        "Error: Can't pause, no streamed sampled file loaded.\n"
                        "Error: Can't play, no streamed sample music file loaded.\n"
                        "Error: Can't stop streamed sample, no file loaded.\n");
    mLog.clear();
    EXPECT_FALSE(sample.load("tone.wav"));
    EXPECT_EQ(errors(), "Error: Can't load streamed sample 'tone.wav'.\n");
    mLog.clear();
    EXPECT_FALSE(sample.load("missing.ogg"));
    EXPECT_EQ(errors(), "Error: Can't load streamed sample 'missing.ogg'.\n");

    mLog.clear();
    ASSERT_TRUE(sample.load("tone.OgA"));
    EXPECT_TRUE(sample.isLoaded());
    EXPECT_STREQ(sample.getArtist(), "");
    EXPECT_STREQ(sample.getTitle(), "");
    EXPECT_FALSE(sample.load("tone.OgA"));
    EXPECT_EQ(errors(), "Error: Stream sample already loaded, please unload before loading another file.\n");
    EXPECT_TRUE(sample.unload());
    EXPECT_FALSE(sample.isLoaded());
    EXPECT_TRUE(sample.load("tone.OgA"));
    mLog.clear();

    // The stored volume is what play uses; a change while playing reaches the voice at once.
    sample.setVolume(0.25f);
    EXPECT_EQ(sample.getVolume(), 0.25f);
    EXPECT_TRUE(sample.play(1));
    std::vector<float> quiet = pull.mix(2048);
    sample.setVolume(1.0f);
    std::vector<float> loud = pull.mix(2048);
    float quietPeak = 0.0f, loudPeak = 0.0f;
    for (size_t i = 0; i < quiet.size(); ++i)
    {
        quietPeak = std::max(quietPeak, std::fabs(quiet[i]));
        loudPeak = std::max(loudPeak, std::fabs(loud[i]));
    }
    EXPECT_NEAR(quietPeak, 0.125f, 0.03f);
    EXPECT_NEAR(loudPeak, 0.5f, 0.1f);
    EXPECT_TRUE(sample.pause());
    EXPECT_TRUE(sample.resume());
    sample.stop();
    EXPECT_EQ(errors(), "");
}

TEST_F(StreamedFiles, StreamedMp3LoopsPlayTheWholeFileDecodeTwice)
{
    std::string mp3 = mft::encodeMp3(mft::sineFrames(2, 44100, 11025), mft::Mp3Options());
    write("loop.mp3", mp3);
    AudioBufferDesc whole;
    ASSERT_TRUE(AudioUtil::loadMp3File("loop.mp3", whole));
    ASSERT_EQ(whole.frameCount, 11025);

    soft_audio_test::PullDevice pull(44100);
    StreamedSample sample("loop", false, &pull.device);
    ASSERT_TRUE(sample.load("loop.mp3"));
    ASSERT_TRUE(sample.play(2));
    std::vector<float> out = pull.mix(11025 * 2 + 4096);
    const float* expected = reinterpret_cast<const float*>(whole.data.get());
    // The loop's rewind starts again behind the Info frame and drops the encoder delay again: the
    // second pass is the first one, sample for sample.
    for (size_t pass = 0; pass < 2; ++pass)
    {
        size_t mismatches = 0;
        for (size_t i = 0; i < 11025 * 2; ++i)
            if (std::fabs(out[pass * 11025 * 2 + i] - expected[i]) > 1e-5f)
                ++mismatches;
        EXPECT_EQ(mismatches, 0u) << pass;
    }
    bool silentAfter = true;
    for (size_t i = 2 * 11025 * 2; i < out.size(); ++i)
        silentAfter = silentAfter && out[i] == 0.0f;
    EXPECT_TRUE(silentAfter);
}
