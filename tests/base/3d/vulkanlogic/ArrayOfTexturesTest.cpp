#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "base/3d/vulkan/VulkanArrayOfTextures.h"
#include "support/CaptureLogSink.h"

namespace array_of_textures_test
{
using Write = std::tuple<uint32_t, uint32_t, ITextureObject*>;

// Records what the update cache writes into it instead of a descriptor set.
class RecordingRawArray
{
public:
    RecordingRawArray(VulkanRenderDevice*, const uint32_t*) {}
    void write(const uint32_t* kinds, const uint32_t* slots, uint32_t count, ITextureObject* const* textures)
    {
        for (uint32_t i = 0; i < count; ++i)
            writes.emplace_back(kinds[i], slots[i], textures[i]);
    }
    std::vector<Write> writes;
};

using RecordingArray = ArrayOfTexturesWithRawArrays<RecordingRawArray>;

ITextureObject* fakeTexture(uintptr_t n) { return reinterpret_cast<ITextureObject*>(n * 16); }
}

TEST(ArrayOfTexturesTest, SlotsComeFromTheLowEndAndFreedSlotsComeBackFirst)
{
    using namespace array_of_textures_test;
    ArrayOfTexturesDesc desc;
    desc.counts[0] = 4;
    desc.counts[2] = 2;
    desc.defaultTextures[0] = fakeTexture(1);
    RecordingArray array(nullptr, desc, 2);
    EXPECT_EQ(1u, array.allocateSlot(0));
    EXPECT_EQ(2u, array.allocateSlot(0));
    EXPECT_EQ(1u, array.allocateSlot(2));
    array.freeSlot(nullptr, 0, 2);
    array.freeSlot(nullptr, 0, 2);  // a second free does not hand the slot out twice
    EXPECT_EQ(2u, array.allocateSlot(0));
    EXPECT_EQ(3u, array.allocateSlot(0));
    testutil::CaptureLogSink log;
    EXPECT_EQ(IArrayOfTextures::NO_SLOT, array.allocateSlot(0));
    EXPECT_EQ(IArrayOfTextures::NO_SLOT, array.allocateSlot(1));
    EXPECT_EQ(IArrayOfTextures::NO_SLOT, array.allocateSlot(7));
    array.freeSlot(nullptr, 0, 0);  // slot 0 always shows the default texture
    EXPECT_EQ(4u, log.entries().size()) << log.all();
}

TEST(ArrayOfTexturesTest, ChangesReachEachRawArrayOnceInOrder)
{
    using namespace array_of_textures_test;
    ArrayOfTexturesDesc desc;
    desc.counts[0] = 8;
    desc.defaultTextures[0] = fakeTexture(1);
    RecordingArray array(nullptr, desc, 2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(8u, array.getRawArray(i)->writes.size());
        array.getRawArray(i)->writes.clear();
    }

    array.setTexture(nullptr, 0, 5, fakeTexture(2));
    array.setTexture(nullptr, 0, 5, fakeTexture(3));
    array.setTexture(nullptr, 0, 2, fakeTexture(4));
    array.flushUpdates();
    EXPECT_EQ(1u, array.getCurrentIndex());
    EXPECT_EQ((std::vector<Write>{}), array.getRawArray(0)->writes);
    // Sorted by slot, only the latest texture of slot 5.
    EXPECT_EQ((std::vector<Write>{{0, 2, fakeTexture(4)}, {0, 5, fakeTexture(3)}}), array.getRawArray(1)->writes);
    EXPECT_EQ(2u, array.getPendingCount(0));
    EXPECT_EQ(0u, array.getPendingCount(1));

    array.setTexture(nullptr, 0, 5, fakeTexture(5));
    array.flushUpdates();
    EXPECT_EQ(0u, array.getCurrentIndex());
    // The older change of slot 2 and the newest of slot 5.
    EXPECT_EQ((std::vector<Write>{{0, 2, fakeTexture(4)}, {0, 5, fakeTexture(5)}}), array.getRawArray(0)->writes);
    EXPECT_EQ(0u, array.getPendingCount(0));
    EXPECT_EQ(1u, array.getPendingCount(1));

    array.getRawArray(0)->writes.clear();
    array.getRawArray(1)->writes.clear();
    ASSERT_EQ(1u, array.allocateSlot(0));
    ASSERT_EQ(2u, array.allocateSlot(0));
    array.freeSlot(nullptr, 0, 2);
    array.releaseTextureAndFlush(nullptr, nullptr, nullptr);
    EXPECT_EQ((std::vector<Write>{{0, 2, fakeTexture(1)}, {0, 5, fakeTexture(5)}}), array.getRawArray(1)->writes);
    EXPECT_EQ((std::vector<Write>{{0, 2, fakeTexture(1)}}), array.getRawArray(0)->writes);
    EXPECT_EQ(0u, array.getPendingCount(0));
    EXPECT_EQ(0u, array.getPendingCount(1));
}
