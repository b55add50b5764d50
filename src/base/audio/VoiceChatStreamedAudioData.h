#pragma once
// The streamed sound of one remote voice-chat speaker. Encoded voice packets arrive over the network
// late, twice or out of order; pushPacket puts each into a ring of 50 packet slots by its sequence
// number, and the fill level of the ring sets the playback rate at which the speaker's sound source
// catches up or waits. The decoder takes the slot at the read position, under the same lock, on the
// audio mixer's thread.
//
// A slot marked filled may never have held a packet (no buffer, byte count 0): when a packet older
// than the one at the read position arrives, the read position moves back and the slots it passes
// are all marked filled. The decoder takes such a slot as a lost packet instead of reading it.
#include <cstdint>
#include <memory>

#include "base/misc/CriticalSection.h"

class VoiceChatStreamedAudioData
{
public:
    static constexpr uint32_t SLOT_COUNT = 50;
    // How far the read position moves back when an older packet than the one it waits for arrives.
    static constexpr uint32_t REWIND_SLOTS = 25;
    // Fill levels from which the sound plays faster (to catch up) or no longer slower.
    static constexpr uint32_t FAST_FILL_LEVEL = 16;
    static constexpr uint32_t NORMAL_FILL_LEVEL = 10;
    static constexpr float FAST_RATE = 1.1f;
    static constexpr float NORMAL_RATE = 1.0f;
    static constexpr float SLOW_RATE = 0.9f;

    struct Slot
    {
        std::unique_ptr<uint8_t[]> data;
        uint32_t byteCount = 0;
        uint32_t capacity = 0;
        uint16_t sequenceNumber = 0;
        // Holds a packet the decoder has not taken yet.
        bool filled = false;
    };

    VoiceChatStreamedAudioData() = default;
    VoiceChatStreamedAudioData(const VoiceChatStreamedAudioData&) = delete;
    VoiceChatStreamedAudioData& operator=(const VoiceChatStreamedAudioData&) = delete;

    // Stores one received packet (the bytes are copied). The receiver thread calls it; buffers are
    // allocated and freed outside the lock, so the decoder never waits for the allocator.
    void pushPacket(const uint8_t* data, uint32_t byteCount, uint16_t sequenceNumber);

    // Written without the lock by pushPacket; the receiver reads it after the push.
    float getPlaybackRate() const { return mPlaybackRate; }
    uint32_t getReadPosition() const { return mReadPosition; }
    uint32_t getWritePosition() const { return mWritePosition; }
    const Slot& getSlot(uint32_t index) const { return mSlots[index % SLOT_COUNT]; }
    CriticalSection& getLock() { return mLock; }

private:
    Slot mSlots[SLOT_COUNT];
    uint32_t mReadPosition = 0;
    uint32_t mWritePosition = 0;
    CriticalSection mLock;
    float mPlaybackRate = NORMAL_RATE;
    uint16_t mLastSequenceNumber = 0;
    bool mFirstPacket = true;
};
