#include <gtest/gtest.h>

#include <memory>

#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/SceneChangeQueues.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Resource.h"
#include "base/misc/ResourceManager.h"
#include "engine/app/EngineManager.h"
#include "support/CaptureLogSink.h"

namespace audio_source_test
{
class AudioScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CullingWorld::getAudioWorld().setPropertiesWithClipDistances(-2025, -400, -2025, 2025, 400, 2025, 64, 150, 400);
        root = std::make_unique<TransformGroup>("root");
        EngineManager::getInstance().setRenderRoot(root.get());
        CullingWorld::processChangeQueues();
    }
    void TearDown() override
    {
        EngineManager::getInstance().setRenderRoot(nullptr);
        root.reset();
        CullingWorld::processChangeQueues();
    }
    // The scene loader's defaults: range 10, inner range 1, volume 1, loops 0.
    AudioSource* addSource(const char* name, const char* const* files, uint32_t count, const float* probabilities)
    {
        AudioSource* source = new AudioSource(name, files, count, 10.0f, 1.0f, 1.0f, 0, probabilities, 0.5f, 2.0f, 3,
                                              Streamable::MODE_SYNCHRONOUS);
        root->insertChild(source, Node::APPEND);
        return source;
    }
    size_t queued() const { return SceneChangeQueues::getInstance().getNumQueued(SceneChangeQueues::AUDIO_SOURCES); }

    testutil::CaptureLogSink log; // the sound chunks of these files cannot load here
    std::unique_ptr<TransformGroup> root;
};

class ClockDevice : public IAudioDevice
{
public:
    bool init(AudioDeviceInitParams) override { return true; }
    const AudioFileFormatEntry* getSupportedFileFormats() override { return nullptr; }
    IAudioBuffer* createBuffer(const AudioBufferDesc&) override { return nullptr; }
    const char* getVendorName() override { return "test"; }
    const char* getName() override { return "clock"; }
    uint32_t getSampleRate() override { return 48000; }
    void update() override {}
    uint64_t getMixPosition() override { return 777; }
    double samplesToMilliseconds(uint64_t) override { return 0.0; }
    uint64_t millisecondsToSamples(double) override { return 0; }
};

// A sound chunk that needs two steps; only names under "ok/" load.
class StepChunk : public Resource
{
public:
    using Resource::Resource;
    bool beginLoad(bool) override
    {
        mPrepared = getName().rfind("ok/", 0) == 0;
        return mPrepared;
    }
    bool stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*) override
    {
        ++steps;
        setStreamingState(steps >= 2 ? STATE_LOADED : STATE_IN_PROGRESS);
        return steps >= 2;
    }
    int steps = 0;
};

void registerChunkLoader()
{
    static bool registered = false;
    if (!registered)
        gResourceManager.registerLoader(new GenericResourceLoader<StepChunk>(Resource::TYPE_SAMPLE_CHUNK));
    registered = true;
}

class Voice : public IAudioSource
{
public:
    bool isPlaying() override { return playing; }
    uint64_t getPlayPosition() override { return 42; }
    bool playing = true;
};
} // namespace audio_source_test

using AudioSourceScene = audio_source_test::AudioScene;

TEST_F(AudioSourceScene, DefaultsGiveARangeSphereAtTheWorldPositionAfterTheDrain)
{
    const char* files[] = {"sounds/a.ogg", "sounds\\b.ogg"};
    const float probabilities[] = {0.25f, 0.75f};
    AudioSource* source = addSource("source", files, 2, probabilities);
    source->setTranslation(Vector3(30.0f, 2.0f, -40.0f));
    EXPECT_TRUE(source->isOfType(EntityType::AudioSource | EntityType::TransformGroup));
    EXPECT_TRUE(source->hasFlags(AudioSource::FLAG_HAS_SAMPLE));
    EXPECT_EQ(source->getPriority(), 2u);
    EXPECT_EQ(source->getColor(), Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(queued(), 1u);
    CullingWorld::processChangeQueues();
    EXPECT_EQ(source->getWorldBoundingSphere().mRadius, 10.0f);
    EXPECT_EQ(source->getWorldBoundingSphere().mCentre, Vector3(30.0f, 2.0f, -40.0f));
    const CullingWorld::Item* item = CullingWorld::getAudioWorld().findItem(source->getCullingHandle());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->radius, 10.0f);

    AudioSourceSample& sample = source->getSample();
    EXPECT_STREQ(sample.getName(), "source");
    EXPECT_EQ(sample.getOwner(), source);
    ASSERT_EQ(sample.getNumElements(), 2u);
    EXPECT_STREQ(source->getSampleFileName(1), "sounds/b.ogg");
    EXPECT_STREQ(source->getSampleFileName(2), "");
    EXPECT_EQ(sample.getElements()[0].probability, 0.25f);
    EXPECT_NE(sample.getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES, 0u);
    EXPECT_EQ(sample.getStateFlags() & AudioSourceSample::FLAG_ENABLED, AudioSourceSample::FLAG_ENABLED);
    EXPECT_EQ(sample.getRange(), 10.0f);
    EXPECT_EQ(sample.getInnerRange(), 1.0f);
    EXPECT_EQ(sample.getGroup(), 3u);
    EXPECT_EQ(sample.getMaxRetriggerDelay(), 2.0f);
    EXPECT_FALSE(sample.isLoaded()); // no sound loader in this program

    // Hidden: leaves the audio world at the next drain; destroyed while queued: out of the queue.
    source->setVisibility(false);
    CullingWorld::processChangeQueues();
    EXPECT_FALSE(source->hasFlags(ScenegraphNode::FLAG_IN_CULLING_WORLD));
    source->setVisibility(true);
    EXPECT_EQ(queued(), 1u);
    delete source;
    EXPECT_EQ(queued(), 0u);
}

TEST_F(AudioSourceScene, CloneKeepsTheSampleListAndSettings)
{
    const char* files[] = {"a.ogg", "b.ogg"};
    AudioSource* source = addSource("source", files, 2, nullptr);
    source->setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    std::unique_ptr<AudioSource> copy(source->clone());
    EXPECT_STREQ(copy->getName(), "source");
    EXPECT_STREQ(copy->getSampleFileName(0), "a.ogg");
    EXPECT_STREQ(copy->getSampleFileName(1), "b.ogg");
    EXPECT_EQ(copy->getSample().getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES, 0u);
    EXPECT_EQ(copy->getRange(), 10.0f);
    EXPECT_EQ(copy->getInnerRange(), 1.0f);
    EXPECT_EQ(copy->getAudioGroup(), 3u);
    EXPECT_EQ(copy->getSample().getMinRetriggerDelay(), 0.5f);
    EXPECT_EQ(copy->getTranslation(), Vector3(1.0f, 2.0f, 3.0f));
}

TEST_F(AudioSourceScene, PlayStateClearsAStalePlayingMarkAndRecordsDeviceTime)
{
    const char* files[] = {"a.ogg"};
    AudioSource* source = addSource("source", files, 1, nullptr);
    AudioSourceSample& sample = source->getSample();
    EngineServices& services = EngineServices::getInstance();
    IAudioDevice* saved = services.audioDevice;
    audio_source_test::ClockDevice device;
    services.audioDevice = &device;

    // Marked playing without a voice: the mark goes, the just-started mark too.
    sample.setStateFlags(sample.getStateFlags() | AudioSourceSample::FLAG_PLAYING |
                         AudioSourceSample::FLAG_PLAYBACK_STARTED);
    source->updatePlayState();
    EXPECT_EQ(sample.getStateFlags() & (AudioSourceSample::FLAG_PLAYING | AudioSourceSample::FLAG_PLAYBACK_STARTED),
              0u);
    // Enabled and not playing: the device time is recorded.
    source->updatePlayState();
    EXPECT_EQ(sample.getRecordedDeviceTime(), 777u);
    services.audioDevice = saved;
}

TEST_F(AudioSourceScene, LoadedSoundsMakeTheSampleLoadedAndNewElementsLoadAtOnce)
{
    audio_source_test::registerChunkLoader();
    const char* files[] = {"ok/a.ogg", "ok/b.ogg"};
    AudioSource* source = addSource("source", files, 2, nullptr);
    AudioSourceSample& sample = source->getSample();
    ASSERT_TRUE(sample.isLoaded()) << log.all();
    EXPECT_EQ(sample.getStreamingState(), Streamable::STATE_LOADED);
    for (const AudioSourceSample::SampleElement& element : sample.getElements())
    {
        ASSERT_NE(element.chunk, nullptr);
        EXPECT_EQ(element.chunk->getStreamingState(), Streamable::STATE_LOADED);
    }
    sample.addSampleElement("ok/c.ogg", 1.0f);
    ASSERT_NE(sample.getElements()[2].chunk, nullptr);

    // A list with a sound that cannot load is not loaded and keeps no chunk.
    const char* mixed[] = {"ok/a.ogg", "missing.ogg"};
    AudioSource* other = addSource("other", mixed, 2, nullptr);
    EXPECT_FALSE(other->getSample().isLoaded());
    EXPECT_EQ(other->getSample().getElements()[0].chunk, nullptr);

    // Destroying the source releases its chunks.
    Resource* chunk = sample.getElements()[0].chunk;
    chunk->addRef();
    EXPECT_EQ(chunk->getRefCount(), 2);
    delete source;
    EXPECT_EQ(chunk->getRefCount(), 1);
    chunk->release();
}
