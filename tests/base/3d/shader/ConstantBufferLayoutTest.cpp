// Placement of constant-buffer members and the serialised form of layouts, as the shader archive
// stores them.
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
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

struct Added
{
    const char* name;
    uint8_t rows;
    uint8_t columns;
    bool isArray;
    uint16_t arraySize;
};

ConstantBufferLayout build(uint8_t style, uint8_t kind, std::initializer_list<Added> members)
{
    ConstantBufferLayout layout("L", kind);
    layout.packingStyle = style;
    for (const Added& m : members)
        layout.addMember(m.name, 2, m.rows, m.columns, m.isArray, m.arraySize);
    return layout;
}

std::vector<std::pair<std::string, uint16_t>> offsets(const ConstantBufferLayout& layout)
{
    std::vector<std::pair<std::string, uint16_t>> result;
    for (const ConstantBufferMember& m : layout.members)
        result.emplace_back(m.name, m.offset);
    return result;
}

using Offsets = std::vector<std::pair<std::string, uint16_t>>;

TEST(ConstantBufferLayoutTest, ConstantBufferPackingNeverStraddlesARegister)
{
    // A float3 after a float fits the rest of its register; a float4 does not.
    EXPECT_EQ(offsets(build(0, 0, {{"s", 0, 1, false, 1}, {"v", 0, 3, false, 1}})), (Offsets{{"s", 0}, {"v", 1}}));
    EXPECT_EQ(offsets(build(0, 0, {{"s", 0, 1, false, 1}, {"v", 0, 4, false, 1}})), (Offsets{{"s", 0}, {"v", 4}}));
    EXPECT_EQ(offsets(build(0, 0, {{"s", 0, 0, false, 1}, {"m", 4, 4, false, 1}, {"t", 0, 0, false, 1}})),
              (Offsets{{"s", 0}, {"m", 4}, {"t", 20}}));
    // Arrays start a register; placed here, scalar elements are tight.
    ConstantBufferLayout arrays = build(0, 1, {{"s", 0, 1, false, 1}, {"a", 0, 1, true, 3}, {"t", 0, 1, false, 1}});
    EXPECT_EQ(offsets(arrays), (Offsets{{"s", 0}, {"a", 4}, {"t", 7}}));
    EXPECT_EQ(arrays.members[1].arraySize, 3u);
    // The array size counts only with the array flag.
    EXPECT_EQ(build(0, 0, {{"x", 0, 4, false, 9}}).members[0].arraySize, 1u);
}

TEST(ConstantBufferLayoutTest, PackedReferencedStructsPadToTheNextRegister)
{
    ConstantBufferLayout afterPair = build(1, 1, {{"uv", 0, 2, false, 1}, {"colour", 0, 4, false, 1}});
    ASSERT_EQ(afterPair.members.size(), 3u);
    EXPECT_EQ(afterPair.members[1].name, "__reserved0");
    EXPECT_EQ(afterPair.members[1].offset, 2u);
    EXPECT_EQ(afterPair.members[1].columns, 2u);
    EXPECT_EQ(afterPair.members[1].type, 2u);
    EXPECT_EQ(afterPair.members[2].offset, 4u);

    // A gap of one component is a scalar; the counter numbers every padding member.
    ConstantBufferLayout twice = build(1, 1, {{"p", 0, 3, false, 1}, {"q", 0, 4, false, 1}, {"r", 0, 1, false, 1},
                                              {"a", 0, 1, true, 2}});
    EXPECT_EQ(offsets(twice), (Offsets{{"p", 0}, {"__reserved0", 3}, {"q", 4}, {"r", 8}, {"__reserved1", 9}, {"a", 12}}));
    EXPECT_EQ(twice.members[1].columns, 0u);
    EXPECT_EQ(twice.members[4].columns, 3u);
    EXPECT_EQ(twice.paddingCounter, 2u);

    // Other packed layouts are tight.
    EXPECT_EQ(offsets(build(1, 2, {{"p", 0, 3, false, 1}, {"q", 0, 4, false, 1}, {"m", 3, 3, false, 1}, {"r", 0, 1, false, 1}})),
              (Offsets{{"p", 0}, {"q", 3}, {"m", 7}, {"r", 16}}));
}

TEST(ConstantBufferLayoutTest, FinalizeFillsRegistersWithNarrowerMembers)
{
    ConstantBufferLayout layout = build(0, 0, {{"f1", 0, 1, false, 1}, {"f2", 0, 2, false, 1}, {"f3", 0, 3, false, 1},
                                               {"f4", 0, 4, false, 1}, {"f5", 0, 1, false, 1}});
    layout.finalize();
    EXPECT_EQ(offsets(layout), (Offsets{{"f4", 0}, {"f3", 4}, {"f1", 7}, {"f2", 8}, {"f5", 10}}));
    EXPECT_EQ(ShaderStructLayout::computeSize(layout), 48u);

    // Two pairs share a register; arrays and matrices take whole registers per element and row.
    ConstantBufferLayout mixed = build(0, 0, {{"a", 0, 2, false, 1}, {"s", 0, 0, true, 3}, {"b", 0, 2, false, 1},
                                              {"m", 3, 4, false, 1}, {"c", 0, 1, false, 1}, {"d", 0, 1, false, 1},
                                              {"e", 0, 1, false, 1}});
    mixed.finalize();
    EXPECT_EQ(offsets(mixed), (Offsets{{"s", 0}, {"m", 12}, {"a", 24}, {"b", 26}, {"c", 28}, {"d", 29}, {"e", 30}}));

    // A pair without a partner takes up to two scalars.
    ConstantBufferLayout lonePair = build(0, 0, {{"a", 0, 2, false, 1}, {"c", 0, 1, false, 1}, {"d", 0, 0, false, 1},
                                                 {"e", 0, 1, false, 1}});
    lonePair.finalize();
    EXPECT_EQ(offsets(lonePair), (Offsets{{"a", 0}, {"c", 2}, {"d", 3}, {"e", 4}}));

    // Only constant buffers with constant-buffer packing are reordered.
    for (auto styleKind : {std::pair<uint8_t, uint8_t>{1, 0}, std::pair<uint8_t, uint8_t>{0, 1}})
    {
        ConstantBufferLayout other = build(styleKind.first, styleKind.second,
                                           {{"f1", 0, 1, false, 1}, {"f4", 0, 4, false, 1}});
        Offsets before = offsets(other);
        other.finalize();
        EXPECT_EQ(offsets(other), before);
    }
}

TEST(ConstantBufferLayoutTest, SizeIsTheEndOfTheLastMemberInWholeRegisters)
{
    EXPECT_EQ(ShaderStructLayout::computeSize(build(0, 0, {})), 0u);
    EXPECT_EQ(ShaderStructLayout::computeSize(build(0, 1, {{"s", 0, 1, false, 1}})), 16u);
    EXPECT_EQ(ShaderStructLayout::computeSize(build(1, 2, {{"v", 0, 3, false, 1}, {"m", 3, 3, false, 1}})), 48u);
    EXPECT_EQ(ShaderStructLayout::computeSize(build(0, 1, {{"m", 4, 3, false, 1}})), 64u);
    // A finalised array of scalars gives each element a register, and the size covers them all.
    ConstantBufferLayout trailing = build(0, 0, {{"v", 0, 4, false, 1}, {"a", 0, 1, true, 3}});
    trailing.finalize();
    EXPECT_EQ(offsets(trailing), (Offsets{{"v", 0}, {"a", 4}}));
    EXPECT_EQ(ShaderStructLayout::computeSize(trailing), 64u);
}

TEST(ConstantBufferLayoutTest, FinalisedLayoutsSerialiseToTheDocumentedBytes)
{
    ConstantBufferLayout layout = build(0, 0, {{"f1", 0, 1, false, 1}, {"f2", 0, 2, false, 1}, {"f3", 0, 3, false, 1},
                                               {"f4", 0, 4, false, 1}, {"f5", 0, 1, false, 1}});
    layout.finalize();
    std::vector<uint8_t> bytes;
    layout.serialize(bytes);
    const uint8_t expected[] = {'L', 0, 5, 0, 0, 0, 0, 0,                 // name, count, style, kind
                                'f', '4', 0, 0, 0, 0, 4, 1, 0, 0, 2,     // f4 at 0
                                'f', '3', 0, 4, 0, 0, 3, 1, 0, 0, 2,     // f3 at 4
                                'f', '1', 0, 7, 0, 0, 1, 1, 0, 0, 2,     // f1 at 7
                                'f', '2', 0, 8, 0, 0, 2, 1, 0, 0, 2,     // f2 at 8
                                'f', '5', 0, 10, 0, 0, 1, 1, 0, 0, 2};   // f5 at 10
    EXPECT_EQ(bytes, std::vector<uint8_t>(std::begin(expected), std::end(expected)));
    ConstantBufferLayout copy;
    ASSERT_EQ(copy.deserialize(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    EXPECT_EQ(offsets(copy), offsets(layout));
}
}
