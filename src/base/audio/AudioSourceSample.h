#pragma once
// The sound list embedded in every audio source node: an entity named like its node holding the
// ordered sound elements (file name, probability, loaded sound, voice) with the range, volume, loop
// count, retrigger delays and audio group the node gives it. Loading requests every element's sound
// chunk through the resource manager; playing, element choice and retriggering belong to the audio
// system, which completes this class.
#include <cstdint>
#include <string>
#include <vector>

#include "base/misc/Entity.h"
#include "base/misc/Streamable.h"

class AudioSource;
class IAudioSource;
class Resource;

class AudioSourceSample : public Entity, public Streamable
{
public:
    // State flags.
    static constexpr uint32_t FLAG_ENABLED = 0x1 | 0x2;
    static constexpr uint32_t FLAG_PROBABILITIES = 0x4;
    static constexpr uint32_t FLAG_PLAYING = 0x8;
    static constexpr uint32_t FLAG_PLAYBACK_STARTED = 0x10;

    struct SampleElement
    {
        std::string fileName;
        float probability = 1.0f;
        // The loaded sound chunk (one reference), null until loaded.
        Resource* chunk = nullptr;
        IAudioSource* voice = nullptr;
    };

    AudioSourceSample(AudioSource* owner, const char* name);
    // Releases the voices and the loaded chunks.
    ~AudioSourceSample() override;

    // Appends an element; a loaded sample loads it at once.
    void addSampleElement(const char* fileName, float probability);
    // Ignored for an index past the list. The current element stays the same element (the first
    // one when it was the removed one).
    void removeSampleElement(uint32_t index);
    // Reloads the element when the sample is loaded.
    void setSampleElementFileName(uint32_t index, const char* fileName);
    void setSampleElementProbability(uint32_t index, float probability)
    {
        if (index < mElements.size())
            mElements[index].probability = probability;
    }
    // The two elements trade places with all their data; the current element index follows its
    // element.
    void swapSampleElements(uint32_t first, uint32_t second);
    void setCurrentElementIndex(uint32_t index) { mCurrentElement = index; }
    // The audio system hands out the voices; the sample only keeps them.
    void setElementVoice(uint32_t index, IAudioSource* voice);
    // Starts the current element again at volume: its voice is stopped at once, given the volume
    // and the restart is counted for the audio system.
    void playCurrentElement(float volume);
    // Requests every element's sound chunk (resource type 3) with the streaming mode; true when
    // loading has been started for all of them. A failure releases what was requested.
    bool load(bool flag, int32_t streamingMode);
    // Releases every element's voice and chunk; the sample counts as not loaded afterwards.
    void releaseVoice();
    // Loaded when every requested chunk is.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    void setRange(float innerRange, float range);
    // Also reaches the voices of the elements, so that a playing source sounds as set.
    void setVolume(float volume);
    void setGroup(uint32_t group) { mGroup = group; }
    void setLoopCount(uint32_t loops) { mLoopCount = loops; }
    void setMinRetriggerDelay(float delay) { mMinRetriggerDelay = delay; }
    // A changed maximum restarts a pending retrigger with the new delay.
    void setMaxRetriggerDelay(float delay);
    // Records the device time and the current element's play offset while the sample is enabled.
    void recordPlayTime(uint64_t deviceTime, uint64_t playOffset);

    AudioSource* getOwner() const { return mOwner; }
    const std::vector<SampleElement>& getElements() const { return mElements; }
    uint32_t getNumElements() const { return static_cast<uint32_t>(mElements.size()); }
    const SampleElement* getCurrentElement() const;
    uint32_t getCurrentElementIndex() const { return mCurrentElement; }
    float getRange() const { return mRange; }
    float getInnerRange() const { return mInnerRange; }
    float getVolume() const { return mVolume; }
    uint32_t getGroup() const { return mGroup; }
    uint32_t getLoopCount() const { return mLoopCount; }
    float getMinRetriggerDelay() const { return mMinRetriggerDelay; }
    float getMaxRetriggerDelay() const { return mMaxRetriggerDelay; }
    uint32_t getStateFlags() const { return mStateFlags; }
    void setStateFlags(uint32_t flags) { mStateFlags = flags; }
    bool isLoaded() const { return mLoaded; }
    void setLoaded(bool loaded) { mLoaded = loaded; }
    uint64_t getRecordedDeviceTime() const { return mRecordedDeviceTime; }
    uint64_t getRecordedPlayOffset() const { return mRecordedPlayOffset; }
    // Counts restarts of a pending retrigger (the audio system plays them).
    uint32_t getRetriggerRestarts() const { return mRetriggerRestarts; }

private:
    bool loadElement(SampleElement& element, int32_t streamingMode);
    static void releaseElement(SampleElement& element);

    AudioSource* mOwner;
    std::vector<SampleElement> mElements;
    float mRange = 0.0f;
    float mInnerRange = 0.0f;
    float mVolume = 1.0f;
    uint32_t mLoopCount = 0;
    float mMinRetriggerDelay = 0.0f;
    float mMaxRetriggerDelay = 0.0f;
    uint32_t mGroup = 0;
    uint32_t mCurrentElement = 0;
    bool mLoaded = false;
    uint32_t mStateFlags = 0;
    uint64_t mRecordedDeviceTime = 0;
    uint64_t mRecordedPlayOffset = 0;
    uint32_t mRetriggerRestarts = 0;
};
