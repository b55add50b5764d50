// The input side of a voice speaker's packet ring: where packets land, when the read position
// moves back, and the playback rate the fill level gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/audio/VoiceChatStreamedAudioData.h"

namespace
{
void push(VoiceChatStreamedAudioData& voice, uint16_t sequenceNumber, uint8_t fill = 0xAB, uint32_t size = 8)
{
    std::vector<uint8_t> bytes(size, fill);
    voice.pushPacket(bytes.data(), size, sequenceNumber);
}
} // namespace

TEST(VoiceChatStreamedAudioData, PacketsLandBySequenceNumber)
{
    {
        // The first packet goes to slot 1 as number 1, whatever it carries.
        VoiceChatStreamedAudioData voice;
        push(voice, 777, 1);
        EXPECT_EQ(voice.getWritePosition(), 1u);
        EXPECT_EQ(voice.getSlot(1).sequenceNumber, 1);
        EXPECT_TRUE(voice.getSlot(1).filled);
        EXPECT_EQ(voice.getSlot(1).data[0], 1);
        push(voice, 2, 2);
        EXPECT_EQ(voice.getWritePosition(), 2u);
    }
    {
        VoiceChatStreamedAudioData voice;
        push(voice, 5);
        push(voice, 51, 7);
        EXPECT_EQ(voice.getWritePosition(), 1u);
        EXPECT_EQ(voice.getSlot(1).sequenceNumber, 51);
        EXPECT_EQ(voice.getSlot(1).data[0], 7);
        // Three below the last one, from slot 1.
        push(voice, 48);
        EXPECT_EQ(voice.getWritePosition(), 48u);
    }
    {
        // 65,535 to 0 is no step: the new packet replaces the previous one. A duplicate does too.
        VoiceChatStreamedAudioData voice;
        push(voice, 0);
        push(voice, 65535, 3);
        EXPECT_EQ(voice.getWritePosition(), 0u);
        push(voice, 0, 4);
        EXPECT_EQ(voice.getWritePosition(), 0u);
        EXPECT_EQ(voice.getSlot(0).sequenceNumber, 0);
        EXPECT_EQ(voice.getSlot(0).data[0], 4);
        push(voice, 0, 5);
        EXPECT_EQ(voice.getWritePosition(), 0u);
        EXPECT_EQ(voice.getSlot(0).data[0], 5);
    }
}

TEST(VoiceChatStreamedAudioData, AnOlderPacketThanTheReadSlotsMovesTheReadPositionBack)
{
    VoiceChatStreamedAudioData voice;
    push(voice, 0);
    // Slot 0, the read slot, gets number 50.
    push(voice, 50);
    ASSERT_EQ(voice.getWritePosition(), 0u);
    for (uint32_t i = 1; i < VoiceChatStreamedAudioData::SLOT_COUNT; ++i)
    {
        if (i != 1)
            EXPECT_FALSE(voice.getSlot(i).filled) << i;
    }
    push(voice, 40);
    EXPECT_EQ(voice.getWritePosition(), 40u);
    EXPECT_EQ(voice.getReadPosition(), 25u);
    for (uint32_t i = 25; i < 50; ++i)
        EXPECT_TRUE(voice.getSlot(i).filled) << i;
    // Passed slots that never held a packet stay without bytes.
    EXPECT_EQ(voice.getSlot(30).byteCount, 0u);
    EXPECT_EQ(voice.getSlot(30).data, nullptr);
}

TEST(VoiceChatStreamedAudioData, FillLevelSetsThePlaybackRate)
{
    struct Case
    {
        uint16_t sequenceNumber;
        float rate;
    };
    // The first packet is number 1 in slot 1; the read position stays at 0, so the slot is the level.
    const Case cases[] = {{9, 0.9f}, {10, 1.0f}, {15, 1.0f}, {16, 1.1f}};
    for (const Case& c : cases)
    {
        VoiceChatStreamedAudioData voice;
        push(voice, 1);
        EXPECT_EQ(voice.getPlaybackRate(), 0.9f);
        push(voice, c.sequenceNumber);
        EXPECT_EQ(voice.getWritePosition(), c.sequenceNumber);
        EXPECT_EQ(voice.getPlaybackRate(), c.rate) << c.sequenceNumber;
    }
}

TEST(VoiceChatStreamedAudioData, SlotBuffersAreReusedWhilePacketsFit)
{
    VoiceChatStreamedAudioData voice;
    push(voice, 0, 1, 16);
    const uint8_t* buffer = voice.getSlot(1).data.get();
    push(voice, 1, 2, 12);
    EXPECT_EQ(voice.getSlot(1).data.get(), buffer);
    EXPECT_EQ(voice.getSlot(1).byteCount, 12u);
    EXPECT_EQ(voice.getSlot(1).capacity, 16u);
    push(voice, 1, 3, 32);
    EXPECT_EQ(voice.getSlot(1).capacity, 32u);
    EXPECT_EQ(voice.getSlot(1).data[31], 3);
}
