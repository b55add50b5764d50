#include <gtest/gtest.h>

#include <memory>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFileFormatEntry.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/IStreamedAudioData.h"
#include "base/audio/NullAudioBuffer.h"
#include "base/audio/NullAudioDevice.h"
#include "support/CaptureLogSink.h"

TEST(NullAudioDevice, KeepsTimeInCounterTicks)
{
    testutil::CaptureLogSink log;
    NullAudioDevice device;
    EXPECT_EQ(log.all(), "Sound System\n  Driver: NULL\n");
    ASSERT_TRUE(device.init({}));
    EXPECT_STREQ(device.getName(), "NullAudioDevice");
    EXPECT_STREQ(device.getVendorName(), "Vantor");
    EXPECT_EQ(device.getSampleRate(), 44100u);
    uint64_t start = device.getMixPosition();
    EXPECT_GT(start, 0u);
    device.update();
    EXPECT_GE(device.getMixPosition(), start);
    // The three conversions agree on the counter's unit (nanoseconds).
    EXPECT_EQ(device.millisecondsToSamples(1.5), 1500000u);
    EXPECT_DOUBLE_EQ(device.samplesToMilliseconds(2500000), 2.5);
    EXPECT_EQ(device.millisecondsToSamples(-3.0), 0u);
}

namespace null_audio_device_test
{
class FixedChunkStream : public IStreamedAudioData
{
public:
    uint32_t getChunkSize() override { return 8192; }
    void startStreaming() override {}
    void stopStreaming() override {}
    uint32_t readData(uint32_t, void*, bool* endOfStream) override
    {
        *endOfStream = true;
        return 0;
    }
    void rewind() override {}
};
} // namespace null_audio_device_test

TEST(NullAudioDevice, PublishesCompressedOggAndWaveFormats)
{
    testutil::CaptureLogSink log;
    NullAudioDevice device;
    const AudioFileFormatEntry* rows = device.getSupportedFileFormats();
    ASSERT_NE(rows, nullptr);
    EXPECT_STREQ(rows[0].extension, ".ogg");
    EXPECT_EQ(rows[0].kind, AUDIO_LOADER_OGG_COMPRESSED);
    EXPECT_EQ(rows[0].flags, AudioFileFormatEntry::FLAG_PREFERRED);
    EXPECT_STREQ(rows[1].extension, ".oga");
    EXPECT_EQ(rows[1].kind, AUDIO_LOADER_OGG_COMPRESSED);
    EXPECT_EQ(rows[1].flags, AudioFileFormatEntry::FLAG_PREFERRED);
    EXPECT_STREQ(rows[2].extension, ".wav");
    EXPECT_EQ(rows[2].kind, AUDIO_LOADER_WAV);
    EXPECT_EQ(rows[2].flags, 0);
    EXPECT_EQ(rows[3].extension, nullptr);
}

TEST(NullAudioDevice, BuffersKeepTheSizesOfTheirSound)
{
    testutil::CaptureLogSink log;
    NullAudioDevice device;
    struct Case
    {
        uint32_t format;
        uint32_t channels;   // of the description
        uint32_t reportedFormat;
        uint32_t bytesPerFrame;
        uint32_t bufferChannels;
    };
    const Case cases[] = {
        {AudioBufferDesc::FORMAT_MONO8, 1, 0, 1, 1},
        {AudioBufferDesc::FORMAT_STEREO8, 2, 1, 2, 2},
        {AudioBufferDesc::FORMAT_MONO16, 1, 2, 2, 1},
        {AudioBufferDesc::FORMAT_STEREO16, 2, 3, 4, 2},
        {AudioBufferDesc::FORMAT_MONO_FLOAT, 1, 4, 4, 1},
        {AudioBufferDesc::FORMAT_STEREO_FLOAT, 2, 5, 8, 2},
        {AudioBufferDesc::FORMAT_XMA2, 2, 6, 2, 1},
        // Compressed Ogg counts as the 16-bit PCM it decodes to.
        {AudioBufferDesc::FORMAT_OGG_VORBIS, 2, 3, 4, 2},
        {AudioBufferDesc::FORMAT_OGG_VORBIS, 1, 2, 2, 1},
    };
    for (const Case& c : cases)
    {
        AudioBufferDesc desc;
        desc.format = c.format;
        desc.channels = c.channels;
        desc.sampleRate = 44100;
        desc.frameCount = 44100;
        desc.name = "sounds/a.ogg";
        std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(desc));
        ASSERT_NE(buffer, nullptr);
        auto* nullBuffer = static_cast<NullAudioBuffer*>(buffer.get());
        EXPECT_EQ(buffer->getFormat(), c.reportedFormat) << c.format;
        EXPECT_EQ(buffer->getBytesPerFrame(), c.bytesPerFrame) << c.format;
        EXPECT_EQ(nullBuffer->getChannels(), c.bufferChannels) << c.format;
        EXPECT_EQ(buffer->getDataSize(), 44100 * c.bytesPerFrame) << c.format;
        EXPECT_FLOAT_EQ(buffer->getDurationMs(), 1000.0f) << c.format;
        EXPECT_STREQ(buffer->getName(), "sounds/a.ogg");
        EXPECT_FALSE(nullBuffer->isStreamed());
    }

    null_audio_device_test::FixedChunkStream stream;
    AudioBufferDesc streamed;
    streamed.format = AudioBufferDesc::FORMAT_STEREO_FLOAT;
    streamed.sampleRate = 48000;
    streamed.streamedData = &stream;
    std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(streamed));
    auto* streamedBuffer = dynamic_cast<NullAudioStreamedBuffer*>(buffer.get());
    ASSERT_NE(streamedBuffer, nullptr);
    EXPECT_EQ(streamedBuffer->getStreamedData(), &stream);
    EXPECT_EQ(streamedBuffer->getDataSize(), 8192u);
    EXPECT_EQ(streamedBuffer->getFrameCount(), 1024u);

    // A rate of 0 has no duration rather than an infinite one.
    AudioBufferDesc noRate;
    noRate.frameCount = 100;
    std::unique_ptr<IAudioBuffer> silent(device.createBuffer(noRate));
    EXPECT_EQ(silent->getDurationMs(), 0.0f);
}

namespace null_audio_device_test
{
// A stream of a fixed number of full chunks, then the end.
class CountedStream : public IStreamedAudioData
{
public:
    explicit CountedStream(uint32_t chunks) : mChunks(chunks) {}
    uint32_t getChunkSize() override { return 4410 * 2; }
    void startStreaming() override {}
    void stopStreaming() override {}
    uint32_t readData(uint32_t bytes, void*, bool* endOfStream) override
    {
        ++reads;
        if (mRead < mChunks)
        {
            ++mRead;
            *endOfStream = false;
            return bytes;
        }
        *endOfStream = true;
        ++ends;
        return 0;
    }
    void rewind() override
    {
        mRead = 0;
        ++rewinds;
    }
    int reads = 0;
    int ends = 0;
    int rewinds = 0;

private:
    uint32_t mChunks;
    uint32_t mRead = 0;
};

std::unique_ptr<IAudioBuffer> monoSecond(NullAudioDevice& device)
{
    AudioBufferDesc desc;
    desc.format = AudioBufferDesc::FORMAT_MONO16;
    desc.sampleRate = 44100;
    desc.channels = 1;
    desc.frameCount = 44100;
    return std::unique_ptr<IAudioBuffer>(device.createBuffer(desc));
}
} // namespace null_audio_device_test

TEST(NullAudioDevice, SourcesKeepTimeWithDelaysPitchAndWraps)
{
    testutil::CaptureLogSink log;
    NullAudioDevice device;
    auto buffer = null_audio_device_test::monoSecond(device);
    AudioSourceDesc desc;
    desc.buffer = buffer.get();
    std::unique_ptr<IAudioSource> source(device.createSource(desc));
    ASSERT_NE(source, nullptr);
    source->play(1.0f, 1.0f, 1, 0.0f, 500.0f, nullptr);
    EXPECT_EQ(source->getPendingDelay(), 22050u);
    device.advanceSources(250.0);
    EXPECT_EQ(source->getPlayPosition(), 0u);
    device.advanceSources(250.0);
    EXPECT_EQ(source->getPlayPosition(), 0u);
    device.advanceSources(100.0);
    EXPECT_EQ(source->getPlayPosition(), 4410u);
    EXPECT_EQ(source->getRemainingFrames(), 44100u - 4410u);
    // A whole second wraps to the start; the source keeps playing.
    device.advanceSources(1000.0);
    EXPECT_EQ(source->getPlayPosition(), 0u);
    EXPECT_TRUE(source->isPlaying());

    std::unique_ptr<IAudioSource> fast(device.createSource(desc));
    fast->play(1.0f, 2.0f, 1, 0.0f, 0.0f, nullptr);
    device.advanceSources(100.0);
    EXPECT_EQ(fast->getPlayPosition(), 2205u);
    fast->resume();
    EXPECT_FALSE(fast->isPlaying());
    fast->resume();
    EXPECT_TRUE(fast->isPlaying());
    fast->stop(0.0f, 0.0f);
    device.advanceSources(100.0);
    EXPECT_EQ(fast->getPlayPosition(), 2205u);
    EXPECT_TRUE(fast->addEffect(3));
    char line[256];
    EXPECT_FALSE(fast->getDebugLine(line));
}

TEST(NullAudioDevice, StreamedSourcesDrainTheirStream)
{
    testutil::CaptureLogSink log;
    NullAudioDevice device;
    null_audio_device_test::CountedStream stream(3);
    AudioBufferDesc bufferDesc;
    bufferDesc.format = AudioBufferDesc::FORMAT_MONO16;
    bufferDesc.sampleRate = 44100;
    bufferDesc.streamedData = &stream;
    std::unique_ptr<IAudioBuffer> buffer(device.createBuffer(bufferDesc));
    AudioSourceDesc desc;
    desc.buffer = buffer.get();
    std::unique_ptr<IAudioSource> source(device.createSource(desc));
    // One block read ahead at creation.
    EXPECT_EQ(stream.reads, 1);
    source->play(1.0f, 1.0f, 1, 0.0f, 0.0f, nullptr);
    for (int step = 0; step < 10 && source->isPlaying(); ++step)
        device.advanceSources(100.0);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(stream.ends, 1);
    EXPECT_EQ(stream.rewinds, 1);
    source->stop(0.0f, 0.0f);
    EXPECT_EQ(source->getPlayPosition(), 0u);
    EXPECT_EQ(stream.rewinds, 2);

    // Endless: the stream is rewound at every end and the source plays on.
    source->play(1.0f, 1.0f, 0, 0.0f, 0.0f, nullptr);
    for (int step = 0; step < 20; ++step)
        device.advanceSources(100.0);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_GE(stream.ends, 3);
}
