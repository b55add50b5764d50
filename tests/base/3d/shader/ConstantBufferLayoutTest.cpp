// The serialised form of constant-buffer layouts, as the shader archive stores them.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/ConstantBufferLayout.h"

namespace constant_buffer_layout_test
{
ConstantBufferLayout sampleLayout()
{
    ConstantBufferLayout layout("Wire", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    ConstantBufferMember colour;
    colour.name = "colour";
    colour.columns = 4;
    colour.type = 2;
    ConstantBufferMember bones;
    bones.name = "bones";
    bones.offset = 4;
    bones.rows = 3;
    bones.columns = 4;
    bones.arraySize = 40;
    bones.isArray = 1;
    bones.type = 1;
    layout.members = {colour, bones};
    return layout;
}

TEST(ConstantBufferLayoutTest, SerialisedFormRoundTripsAtItsDocumentedSize)
{
    ConstantBufferLayout layout = sampleLayout();
    std::vector<uint8_t> bytes;
    layout.serialize(bytes);
    // n + 7 + sum(k + 9): "Wire" 4, "colour" 6, "bones" 5.
    ASSERT_EQ(bytes.size(), 4u + 7u + (6u + 9u) + (5u + 9u));
    EXPECT_EQ(bytes[5], 2u);  // member count, little-endian
    ConstantBufferLayout copy;
    ASSERT_EQ(copy.deserialize(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    EXPECT_EQ(copy.name, "Wire");
    ASSERT_EQ(copy.members.size(), 2u);
    EXPECT_EQ(copy.members[1].name, "bones");
    EXPECT_EQ(copy.members[1].arraySize, 40u);
    EXPECT_EQ(copy.members[1].rows, 3u);
    EXPECT_EQ(copy.members[1].isArray, 1u);
    EXPECT_EQ(copy.members[1].type, 1u);
    EXPECT_EQ(copy.members[1].offset, 4u);
    uint32_t index = 7;
    EXPECT_TRUE(copy.findMember("bones", index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(copy.findMember("bone", index));
    EXPECT_EQ(index, 0u);
}

TEST(ConstantBufferLayoutTest, EveryCutOrInflatedCountIsRefused)
{
    std::vector<uint8_t> bytes;
    sampleLayout().serialize(bytes);
    for (uint32_t length = 0; length < bytes.size(); ++length)
    {
        ConstantBufferLayout copy;
        EXPECT_EQ(copy.deserialize(bytes.data(), length), 0u) << length;
    }
    std::vector<uint8_t> inflated = bytes;
    inflated[5] = 0xFF;
    inflated[8] = 0x7F;
    ConstantBufferLayout copy;
    EXPECT_EQ(copy.deserialize(inflated.data(), static_cast<uint32_t>(inflated.size())), 0u);
}

TEST(ConstantBufferLayoutTest, StructuredElementsArePacked)
{
    EXPECT_EQ(ConstantBufferLayout("Item", ConstantBufferLayout::KIND_STRUCTURED_ELEMENT).packingStyle, 1u);
    EXPECT_EQ(ConstantBufferLayout("Frame", ConstantBufferLayout::KIND_CONSTANT_BUFFER).packingStyle, 0u);
}
}
