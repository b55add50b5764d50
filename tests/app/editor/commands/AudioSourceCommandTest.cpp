// The audio-source page's command: ranges and the update queue, volume reaching the voices, group
// and priority by name, the element list (add, remove, move) with its undo, per-source switches and
// the retrigger restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AttributeCommandFixture.h"
#include "app/editor/commands/AudioSourceCommand.h"
#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/SceneChangeQueues.h"
#include "base/audio/AudioGroups.h"
#include "base/audio/IAudioSource.h"
#include "engine/app/EngineManager.h"
#include "support/CaptureLogSink.h"

namespace editor_commands_test
{
// A voice that counts what the sample asks of it.
class CountingVoice : public IAudioSource
{
public:
    bool isPlaying() override { return false; }
    uint64_t getPlayPosition() override { return 0; }
    void setVolume(float value) override
    {
        ++volumeCalls;
        volume = value;
    }
    void stop(float fadeTime, float delay) override
    {
        ++stops;
        lastStop = {fadeTime, delay};
    }
    int volumeCalls = 0;
    float volume = 0.0f;
    int stops = 0;
    std::vector<float> lastStop;
};

class AudioSourceCommandTest : public AttributeCommandTest
{
protected:
    using A = AudioSourceCommand;

    void SetUp() override
    {
        AttributeCommandTest::SetUp();
        AudioGroups::resetToDefaults();
        CullingWorld::getAudioWorld().setPropertiesWithClipDistances(-2025, -400, -2025, 2025, 400, 2025, 64, 150, 400);
        EngineManager::getInstance().setRenderRoot(root);
        CullingWorld::processChangeQueues();
    }
    void TearDown() override
    {
        EngineManager::getInstance().setRenderRoot(nullptr);
        AttributeCommandTest::TearDown();
        CullingWorld::processChangeQueues();
    }
    AudioSource* source(const char* name, uint32_t loops = 0)
    {
        const char* files[] = {"sounds/a.ogg", "sounds/b.ogg", "sounds/c.ogg"};
        const float probabilities[] = {0.5f, 0.25f, 0.125f};
        AudioSource* node = add(new AudioSource(name, files, 3, 10.0f, 1.0f, 1.0f, loops, probabilities, 0.5f, 2.0f, 1,
                                                Streamable::MODE_SYNCHRONOUS));
        return node;
    }
    size_t queued() const { return SceneChangeQueues::getInstance().getNumQueued(SceneChangeQueues::AUDIO_SOURCES); }
    static AttributeValue bytes(std::vector<uint8_t> values)
    {
        return AttributeValue::makePointer(new AttributeArray(std::move(values)));
    }
    // True when the edit made an undo entry.
    bool editField(int32_t fieldId, const AttributeValue& value)
    {
        const size_t entries = undoCount();
        edit(A::createPrototype(fieldId, nullptr), value);
        return undoCount() > entries;
    }
    // The element-list fields are made by the sample list for one source and element.
    bool editElement(AudioSource* target, int32_t fieldId, int32_t element, const AttributeValue& value)
    {
        auto command = std::make_unique<A>(fieldId, target, nullptr, element, value, 0, 8);
        if (!command->execute())
            return false;
        editor->pushCommand(std::move(command), false);
        return true;
    }
    const ValueCommand* lastCommand() const
    {
        return static_cast<const ValueCommand*>(editor->getUndoCommand(undoCount() - 1));
    }
    static std::vector<std::string> fileNames(AudioSource* target)
    {
        std::vector<std::string> names;
        for (const AudioSourceSample::SampleElement& element : target->getSample().getElements())
            names.push_back(element.fileName);
        return names;
    }

    testutil::CaptureLogSink log; // the sound files cannot load here
};

TEST_F(AudioSourceCommandTest, RangeQueuesOnlyOnChangeWhileVolumeAlwaysReachesTheVoices)
{
    AudioSource* node = source("s");
    CountingVoice voice;
    node->getSample().setElementVoice(0, &voice);
    select({node});
    CullingWorld::processChangeQueues();
    ASSERT_EQ(queued(), 0u);

    EXPECT_FALSE(editField(A::FIELD_RANGE, AttributeValue::makeFloat(10.0f)));
    EXPECT_EQ(queued(), 0u);
    ASSERT_TRUE(editField(A::FIELD_RANGE, AttributeValue::makeFloat(25.0f)));
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(node->getSample().getRange(), 25.0f);
    EXPECT_EQ(node->getRange(), 25.0f);
    ASSERT_TRUE(editField(A::FIELD_INNER_RANGE, AttributeValue::makeFloat(4.0f)));
    EXPECT_EQ(node->getSample().getInnerRange(), 4.0f);
    EXPECT_EQ(node->getSample().getRange(), 25.0f);

    EXPECT_FALSE(editField(A::FIELD_VOLUME, AttributeValue::makeFloat(1.0f)));
    EXPECT_EQ(voice.volumeCalls, 1);
    ASSERT_TRUE(editField(A::FIELD_VOLUME, AttributeValue::makeFloat(0.5f)));
    EXPECT_EQ(voice.volume, 0.5f);
    EXPECT_EQ(node->getVolume(), 0.5f);

    editor->undo();
    editor->undo();
    editor->undo();
    EXPECT_EQ(node->getVolume(), 1.0f);
    EXPECT_EQ(node->getRange(), 10.0f);
    EXPECT_EQ(node->getSample().getInnerRange(), 1.0f);
    node->getSample().setElementVoice(0, nullptr);
}

TEST_F(AudioSourceCommandTest, GroupAndPriorityByName)
{
    AudioSource* node = source("s");
    select({node});
    ASSERT_TRUE(editField(A::FIELD_GROUP, AttributeValue::makeString("environment")));
    EXPECT_EQ(node->getAudioGroup(), 2u);
    EXPECT_EQ(node->getSample().getGroup(), 2u);
    EXPECT_EQ(lastCommand()->getOldValue().stringValue, "DEFAULT");
    ASSERT_TRUE(editField(A::FIELD_GROUP, AttributeValue::makeString("no such group")));
    EXPECT_EQ(node->getAudioGroup(), AudioGroups::getDefaultGroupId());

    struct Case
    {
        const char* text;
        uint32_t priority;
    };
    const Case cases[] = {{"Highest", 2}, {"Very High", 4}, {"very low", 2}, {"Very low", 0}, {"High", 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        editField(A::FIELD_PRIORITY, AttributeValue::makeString(c.text));
        EXPECT_EQ(node->getPriority(), c.priority);
    }
    EXPECT_EQ(lastCommand()->getOldValue().stringValue, "Very low");
}

TEST_F(AudioSourceCommandTest, RemovedElementComesBackAtTheEnd)
{
    AudioSource* node = source("s");
    ASSERT_TRUE(editElement(node, A::FIELD_SAMPLE_REMOVE, 1, AttributeValue::makeString("")));
    EXPECT_EQ(fileNames(node), (std::vector<std::string>{"sounds/a.ogg", "sounds/c.ogg"}));
    EXPECT_EQ(lastCommand()->getOldValue().stringValue, "sounds/b.ogg;0.250000");
    editor->undo();
    EXPECT_EQ(fileNames(node), (std::vector<std::string>{"sounds/a.ogg", "sounds/c.ogg", "sounds/b.ogg"}));
    EXPECT_EQ(node->getSample().getElements()[2].probability, 0.25f);
    // Redo removes the element where it now is.
    editor->redo();
    EXPECT_EQ(fileNames(node), (std::vector<std::string>{"sounds/a.ogg", "sounds/c.ogg"}));
}

TEST_F(AudioSourceCommandTest, AddedElementIsRemovedByUndoAndAddedAgainByRedo)
{
    AudioSource* node = source("s");
    ASSERT_TRUE(editElement(node, A::FIELD_SAMPLE_ADD, -1, AttributeValue::makeString("sounds/d.ogg")));
    ASSERT_EQ(node->getSample().getNumElements(), 4u);
    EXPECT_EQ(node->getSample().getElements()[3].probability, 1.0f);
    editor->undo();
    EXPECT_EQ(fileNames(node), (std::vector<std::string>{"sounds/a.ogg", "sounds/b.ogg", "sounds/c.ogg"}));
    editor->redo();
    EXPECT_EQ(fileNames(node).back(), "sounds/d.ogg");
}

TEST_F(AudioSourceCommandTest, MovedElementTakesTheCurrentIndexAlong)
{
    AudioSource* node = source("s");
    node->getSample().setCurrentElementIndex(0);
    ASSERT_TRUE(editElement(node, A::FIELD_SAMPLE_MOVE, 0, AttributeValue::makeInteger(1)));
    EXPECT_EQ(fileNames(node), (std::vector<std::string>{"sounds/b.ogg", "sounds/a.ogg", "sounds/c.ogg"}));
    EXPECT_EQ(node->getSample().getCurrentElementIndex(), 1u);
    EXPECT_EQ(node->getSample().getElements()[1].probability, 0.5f);
    editor->undo();
    EXPECT_EQ(fileNames(node), (std::vector<std::string>{"sounds/a.ogg", "sounds/b.ogg", "sounds/c.ogg"}));
    EXPECT_EQ(node->getSample().getCurrentElementIndex(), 0u);
    // A target outside the list moves nothing.
    EXPECT_FALSE(editElement(node, A::FIELD_SAMPLE_MOVE, 0, AttributeValue::makeInteger(3)));

    ASSERT_TRUE(editElement(node, A::FIELD_SAMPLE_FILE_NAME, 2, AttributeValue::makeString("sounds\\e.ogg")));
    ASSERT_TRUE(editElement(node, A::FIELD_SAMPLE_PROBABILITY, 2, AttributeValue::makeFloat(0.75f)));
    EXPECT_EQ(fileNames(node)[2], "sounds/e.ogg");
    editor->undo();
    editor->undo();
    EXPECT_EQ(fileNames(node)[2], "sounds/c.ogg");
    EXPECT_EQ(node->getSample().getElements()[2].probability, 0.125f);
}

TEST_F(AudioSourceCommandTest, LoopsAndRandomPerSource)
{
    AudioSource* looping = source("a", 0);
    AudioSource* once = source("b", 1);
    select({looping, once});
    ASSERT_TRUE(editField(A::FIELD_LOOPS, bytes({1, 1})));
    EXPECT_EQ(looping->getSample().getLoopCount(), 0u);
    EXPECT_EQ(once->getSample().getLoopCount(), 0u);
    EXPECT_EQ(once->getLoops(), 0u);
    editor->undo();
    EXPECT_EQ(looping->getSample().getLoopCount(), 0u);
    EXPECT_EQ(once->getSample().getLoopCount(), 1u);

    ASSERT_TRUE(editField(A::FIELD_RANDOM, bytes({0, 1})));
    EXPECT_EQ(looping->getSample().getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES, 0u);
    editor->undo();
    EXPECT_NE(looping->getSample().getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES, 0u);

    // A single-value field on two sources: each gets its own colour back.
    Vector3 red = looping->getColor();
    once->setColor(Vector3(0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(editField(A::FIELD_GREEN, AttributeValue::makeFloat(0.5f)));
    EXPECT_EQ(once->getColor(), Vector3(0.0f, 0.5f, 1.0f));
    editor->undo();
    EXPECT_EQ(looping->getColor(), red);
    EXPECT_EQ(once->getColor(), Vector3(0.0f, 0.0f, 1.0f));
}

TEST_F(AudioSourceCommandTest, RetriggerDelayRestartsAWaitingSource)
{
    AudioSource* node = source("s");
    CountingVoice voice;
    AudioSourceSample& sample = node->getSample();
    sample.setElementVoice(0, &voice);
    sample.setCurrentElementIndex(0);
    select({node});
    struct Case
    {
        uint32_t state;
        bool restarts;
    };
    const Case cases[] = {{AudioSourceSample::FLAG_PLAYBACK_STARTED, true},
                          {AudioSourceSample::FLAG_PLAYBACK_STARTED | AudioSourceSample::FLAG_PLAYING, false},
                          {0, false}};
    float delay = 3.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        sample.setStateFlags((sample.getStateFlags() & AudioSourceSample::FLAG_ENABLED) | c.state);
        const int stops = voice.stops;
        const uint32_t restarts = sample.getRetriggerRestarts();
        ASSERT_TRUE(editField(A::FIELD_RETRIGGER_MAX_DELAY, AttributeValue::makeFloat(delay)));
        delay += 1.0f;
        EXPECT_EQ(voice.stops - stops, c.restarts ? 1 : 0);
        if (c.restarts)
        {
            EXPECT_EQ(voice.lastStop, (std::vector<float>{0.0f, 0.0f}));
            EXPECT_EQ(voice.volume, node->getVolume());
            EXPECT_EQ(sample.getRetriggerRestarts(), restarts + 1);
        }
    }
    sample.setElementVoice(0, nullptr);
}
} // namespace editor_commands_test
