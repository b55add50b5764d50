#include "base/audio/VoiceChatStreamedAudioData.h"

#include <cstring>

namespace voice_chat_streamed_audio_detail
{
// Sequence numbers wrap at 16 bits; the distance between two of them is folded back by 65,535.
constexpr int32_t WRAP = 65535;
constexpr int32_t WRAP_LIMIT = 64535;

uint32_t ringPosition(int64_t position)
{
    const int64_t count = VoiceChatStreamedAudioData::SLOT_COUNT;
    return static_cast<uint32_t>(((position % count) + count) % count);
}
} // namespace voice_chat_streamed_audio_detail

void VoiceChatStreamedAudioData::pushPacket(const uint8_t* data, uint32_t byteCount, uint16_t sequenceNumber)
{
    using namespace voice_chat_streamed_audio_detail;
    // The first packet starts the ring right after the read position, whatever its number.
    if (mFirstPacket)
    {
        sequenceNumber = static_cast<uint16_t>(mLastSequenceNumber + 1);
        mFirstPacket = false;
    }
    int32_t offset = static_cast<int32_t>(sequenceNumber) - static_cast<int32_t>(mLastSequenceNumber);
    if (offset < -WRAP_LIMIT)
        offset += WRAP;
    else if (offset > WRAP_LIMIT)
        offset -= WRAP;
    mLastSequenceNumber = sequenceNumber;
    mWritePosition = ringPosition(static_cast<int64_t>(mWritePosition) + offset);

    Slot& slot = mSlots[mWritePosition];
    std::unique_ptr<uint8_t[]> newBuffer;
    if (slot.capacity < byteCount || !slot.data)
        newBuffer.reset(new uint8_t[byteCount > 0 ? byteCount : 1]);
    std::unique_ptr<uint8_t[]> oldBuffer;
    uint32_t fillLevel = 0;
    {
        ScopedLock lock(mLock);
        if (newBuffer)
        {
            oldBuffer = std::move(slot.data);
            slot.data = std::move(newBuffer);
            slot.capacity = byteCount;
        }
        slot.byteCount = byteCount;
        if (byteCount > 0 && data != nullptr)
            std::memcpy(slot.data.get(), data, byteCount);
        slot.sequenceNumber = sequenceNumber;
        slot.filled = true;

        const int32_t difference = static_cast<int32_t>(mWritePosition) - static_cast<int32_t>(mReadPosition);
        fillLevel = static_cast<uint32_t>(difference < 0 ? difference + static_cast<int32_t>(SLOT_COUNT) : difference);

        // An older packet than the one the decoder waits for: the decoder is ahead of the stream and
        // goes back to give the late packets their place.
        if (sequenceNumber < mSlots[mReadPosition].sequenceNumber)
        {
            mReadPosition = ringPosition(static_cast<int64_t>(mReadPosition) - REWIND_SLOTS);
            for (uint32_t i = 0; i < REWIND_SLOTS; ++i)
                mSlots[(mReadPosition + i) % SLOT_COUNT].filled = true;
        }
    }
    oldBuffer.reset();

    if (fillLevel >= FAST_FILL_LEVEL)
        mPlaybackRate = FAST_RATE;
    else if (fillLevel >= NORMAL_FILL_LEVEL)
        mPlaybackRate = NORMAL_RATE;
    else
        mPlaybackRate = SLOW_RATE;
}
