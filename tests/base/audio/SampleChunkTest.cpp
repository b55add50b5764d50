#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/NullAudioBuffer.h"
#include "base/audio/NullAudioDevice.h"
#include "base/audio/SampleChunk.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"
#include "base/audio/AudioTestFiles.h"

namespace sample_chunk_test
{
// A device that cannot make buffers, as a real one may when it runs out.
class RefusingDevice : public NullAudioDevice
{
public:
    IAudioBuffer* createBuffer(const AudioBufferDesc&) override
    {
        ++requests;
        return nullptr;
    }
    int requests = 0;
};

class SampleChunks : public ::testing::Test
{
protected:
    SampleChunks() : mLoader(new NativeFileLoader(0, mDir.file("").c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
        mPreviousDevice = EngineServices::getInstance().audioDevice;
        EngineServices::getInstance().audioDevice = &mDevice;
    }
    ~SampleChunks() override
    {
        EngineServices::getInstance().audioDevice = mPreviousDevice;
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    void writeWav(const std::string& name, uint32_t frames)
    {
        std::vector<int16_t> samples(frames * 2, 1000);
        ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / name, audio_test_files::wav16(2, 44100, samples)));
    }

    testutil::CaptureLogSink mLog;
    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
    NullAudioDevice mDevice;
    IAudioDevice* mPreviousDevice = nullptr;
};
} // namespace sample_chunk_test

using sample_chunk_test::SampleChunks;

TEST_F(SampleChunks, StartsEmptyAndLoadsThroughTheDeviceFormats)
{
    writeWav("click.wav", 441);
    SampleChunk chunk("click.wav", Resource::TYPE_SAMPLE_CHUNK);
    EXPECT_EQ(chunk.getBufferDesc().name, "<unnamed>");
    EXPECT_EQ(chunk.getBufferDesc().streamBufferSeconds, 1.0f);
    EXPECT_EQ(chunk.getAudioBuffer(), nullptr);

    ASSERT_TRUE(chunk.beginLoad(true)) << mLog.all();
    EXPECT_TRUE(chunk.isPrepared());
    EXPECT_EQ(chunk.getBufferDesc().name, "click.wav");
    EXPECT_EQ(chunk.getBufferDesc().format, AudioBufferDesc::FORMAT_STEREO16);
    EXPECT_NE(chunk.getBufferDesc().data, nullptr);
    // Prepared already: nothing is read again.
    std::filesystem::remove(mDir.path() / "click.wav");
    EXPECT_TRUE(chunk.beginLoad(true));

    EXPECT_TRUE(chunk.stream(nullptr, &mDevice, nullptr));
    EXPECT_EQ(chunk.getStreamingState(), Streamable::STATE_LOADED);
    auto* buffer = static_cast<NullAudioBuffer*>(chunk.getAudioBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->getFrameCount(), 441u);
    EXPECT_EQ(buffer->getFormat(), AudioBufferDesc::FORMAT_STEREO16);
    EXPECT_FLOAT_EQ(buffer->getDurationMs(), 10.0f);
    // The decoded samples are dropped once the device has its buffer.
    EXPECT_FALSE(chunk.isPrepared());
    EXPECT_EQ(chunk.getBufferDesc().data, nullptr);
    EXPECT_EQ(chunk.getBufferDesc().dataSize, 0u);
    // A loaded chunk streams no further.
    EXPECT_TRUE(chunk.stream(nullptr, &mDevice, nullptr));
    EXPECT_EQ(chunk.getAudioBuffer(), buffer);
}

TEST_F(SampleChunks, ReloadDecodesTheFileAgainIntoANewBuffer)
{
    writeWav("loop.wav", 100);
    SampleChunk chunk("loop.wav", Resource::TYPE_SAMPLE_CHUNK);
    ASSERT_TRUE(chunk.beginLoad(true));
    ASSERT_TRUE(chunk.stream(nullptr, &mDevice, nullptr));
    EXPECT_EQ(static_cast<NullAudioBuffer*>(chunk.getAudioBuffer())->getFrameCount(), 100u);

    writeWav("loop.wav", 300);
    ASSERT_TRUE(chunk.reload());
    ASSERT_NE(chunk.getAudioBuffer(), nullptr);
    EXPECT_EQ(static_cast<NullAudioBuffer*>(chunk.getAudioBuffer())->getFrameCount(), 300u);
    EXPECT_EQ(chunk.getStreamingState(), Streamable::STATE_LOADED);

    chunk.resetStreamingState();
    EXPECT_EQ(chunk.getAudioBuffer(), nullptr);
    EXPECT_EQ(chunk.getStreamingState(), Streamable::STATE_IDLE);

    // A reload whose file has gone fails and leaves no buffer behind.
    std::filesystem::remove(mDir.path() / "loop.wav");
    EXPECT_FALSE(chunk.reload());
    EXPECT_EQ(chunk.getAudioBuffer(), nullptr);
    EXPECT_FALSE(chunk.isPrepared());
}

TEST_F(SampleChunks, PrefersACompressedFileBesideTheRequest)
{
    writeWav("wind.wav", 100);
    ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / "wind.ogg", audio_test_files::oggTone(1, 22050, 5000)));
    SampleChunk chunk("wind.wav", Resource::TYPE_SAMPLE_CHUNK);
    ASSERT_TRUE(chunk.beginLoad(true)) << mLog.all();
    EXPECT_EQ(chunk.getBufferDesc().name, "wind.ogg");
    ASSERT_TRUE(chunk.stream(nullptr, &mDevice, nullptr));
    auto* buffer = static_cast<NullAudioBuffer*>(chunk.getAudioBuffer());
    EXPECT_EQ(buffer->getFormat(), AudioBufferDesc::FORMAT_MONO16);
    EXPECT_EQ(buffer->getFrameCount(), 5000u);
    EXPECT_EQ(buffer->getSampleRate(), 22050u);
}

TEST_F(SampleChunks, FailuresLeaveTheChunkUnloaded)
{
    // Unloadable files: nothing is prepared and streaming does nothing.
    for (const char* name : {"missing.wav", "noise.mp3", "raw"})
    {
        mLog.clear();
        SampleChunk chunk(name, Resource::TYPE_SAMPLE_CHUNK);
        EXPECT_FALSE(chunk.beginLoad(true)) << name;
        EXPECT_FALSE(mLog.all().empty()) << name;
        EXPECT_FALSE(chunk.stream(nullptr, &mDevice, nullptr)) << name;
        EXPECT_EQ(chunk.getStreamingState(), Streamable::STATE_IDLE) << name;
    }

    // Without a device there is no format table to load by.
    writeWav("click.wav", 10);
    EngineServices::getInstance().audioDevice = nullptr;
    SampleChunk orphan("click.wav", Resource::TYPE_SAMPLE_CHUNK);
    EXPECT_FALSE(orphan.beginLoad(true));
    EngineServices::getInstance().audioDevice = &mDevice;

    // A device that makes no buffer fails the stream; the decoded data is dropped all the same.
    sample_chunk_test::RefusingDevice refusing;
    SampleChunk chunk("click.wav", Resource::TYPE_SAMPLE_CHUNK);
    ASSERT_TRUE(chunk.beginLoad(true));
    EXPECT_FALSE(chunk.stream(nullptr, &refusing, nullptr));
    EXPECT_EQ(chunk.getStreamingState(), Streamable::STATE_FAILED);
    EXPECT_EQ(chunk.getAudioBuffer(), nullptr);
    EXPECT_EQ(chunk.getBufferDesc().data, nullptr);
    EXPECT_FALSE(chunk.stream(nullptr, &refusing, nullptr));
    EXPECT_EQ(refusing.requests, 1);
}
