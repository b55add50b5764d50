// Packing of stage-interface values into interpolator registers.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/InterpolatorPacking.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"

namespace interpolator_packing_test
{
constexpr uint32_t F = QsTType::BASE_FLOAT;

class InterpolatorPackingTest : public ::testing::Test
{
protected:
    void add(const QsTType* type, const char* semantic = "TEXCOORD0", uint32_t qualifiers = 0)
    {
        QsTStructMember member;
        member.name = "m";
        member.type = type;
        member.semantic = semantic;
        member.qualifiers = qualifiers;
        mEntries.push_back(member);
    }
    std::vector<InterpolatorPlacement> pack()
    {
        return packInterpolators(mEntries.data(), static_cast<uint32_t>(mEntries.size()));
    }

    ArenaAllocator mArena{8192};
    ArenaScope mScope{&mArena};
    QislCompiler mStore;
    std::vector<QsTStructMember> mEntries;
};

TEST_F(InterpolatorPackingTest, AFloat2AndAFloatOfOneModeShareARegister)
{
    add(mStore.getScalarType(F));
    add(mStore.getVectorType(F, 2), "TEXCOORD7");
    std::vector<InterpolatorPlacement> placements = pack();
    ASSERT_EQ(placements.size(), 2u);
    const InterpolatorPlacement& pair = placements[0];
    const InterpolatorPlacement& single = placements[1];
    EXPECT_EQ(pair.entryIndex, 1u);
    EXPECT_EQ(pair.registerIndex, 0u);
    EXPECT_EQ(pair.components[0], 0u);
    EXPECT_EQ(pair.components[1], 1u);
    EXPECT_EQ(pair.componentCount, 3u); // the register's use, as its leader
    EXPECT_EQ(pair.leader, nullptr);
    EXPECT_EQ(pair.baseKind, F);
    EXPECT_EQ(single.entryIndex, 0u);
    EXPECT_EQ(single.registerIndex, 0u);
    EXPECT_EQ(single.components[0], 2u);
    EXPECT_EQ(single.componentCount, 1u);
    EXPECT_EQ(single.leader, &placements[0]);
}

TEST_F(InterpolatorPackingTest, RegistersOpenWhenComponentsKindOrModeDoNotFit)
{
    struct Case
    {
        const char* what;
        const QsTType* first;
        uint32_t firstQualifiers;
        const QsTType* second;
        uint32_t secondQualifiers;
        uint32_t registers;
    };
    const Case cases[] = {
        {"float3 and float2", mStore.getVectorType(F, 3), 0, mStore.getVectorType(F, 2), 0, 2},
        {"float3 and float", mStore.getVectorType(F, 3), 0, mStore.getScalarType(F), 0, 1},
        {"two modes", mStore.getScalarType(F), QUALIFIER_NOINTERP, mStore.getScalarType(F), 0, 2},
        {"same mode", mStore.getScalarType(F), QUALIFIER_CENTROID | QUALIFIER_CONST, mStore.getScalarType(F),
         QUALIFIER_CENTROID, 1},
        {"float and int", mStore.getScalarType(F), 0, mStore.getScalarType(QsTType::BASE_INT), 0, 2},
    };
    for (const Case& c : cases)
    {
        mEntries.clear();
        add(c.first, "TEXCOORD0", c.firstQualifiers);
        add(c.second, "TEXCOORD1", c.secondQualifiers);
        std::vector<InterpolatorPlacement> placements = pack();
        ASSERT_EQ(placements.size(), 2u) << c.what;
        uint32_t highest = std::max(placements[0].registerIndex, placements[1].registerIndex);
        EXPECT_EQ(highest + 1, c.registers) << c.what;
    }
}

TEST_F(InterpolatorPackingTest, WholeRegisterValuesComeFirst)
{
    add(mStore.getScalarType(F), "TEXCOORD0");
    add(mStore.getMatrixType(F, 3, 4), "TEXCOORD1");
    add(mStore.getScalarType(F), "TEXCOORD5");
    add(mStore.getArrayType(mStore.getVectorType(F, 2), 2), "TEXCOORD2");
    add(mStore.getVectorType(F, 4), "COLOR0");
    add(mStore.getVectorType(F, 4), "TEXCOORD");
    add(mStore.getVectorType(F, 4), "texcoord3");
    std::vector<InterpolatorPlacement> placements = pack();
    ASSERT_EQ(placements.size(), 4u);
    // The matrix takes its four rows, the array its two elements, in declaration order.
    EXPECT_EQ(placements[0].entryIndex, 1u);
    EXPECT_EQ(placements[0].registerIndex, 0u);
    EXPECT_EQ(placements[0].componentCount, 0u);
    EXPECT_EQ(placements[0].components[3], 3u);
    EXPECT_EQ(placements[1].entryIndex, 3u);
    EXPECT_EQ(placements[1].registerIndex, 4u);
    // The floats share the next register.
    EXPECT_EQ(placements[2].entryIndex, 0u);
    EXPECT_EQ(placements[2].registerIndex, 6u);
    EXPECT_EQ(placements[2].componentCount, 2u);
    EXPECT_EQ(placements[3].entryIndex, 2u);
    EXPECT_EQ(placements[3].registerIndex, 6u);
    EXPECT_EQ(placements[3].components[0], 1u);
}

TEST_F(InterpolatorPackingTest, NoTexcoordEntriesGiveNoPlacements)
{
    add(mStore.getVectorType(F, 4), "QS_OUT_POSITION");
    add(mStore.getVectorType(F, 4), nullptr);
    EXPECT_TRUE(pack().empty());
    mEntries.clear();
    EXPECT_TRUE(pack().empty());
}

TEST_F(InterpolatorPackingTest, ACopiedPackingIsRelinkedToItsOwnLeaders)
{
    add(mStore.getVectorType(F, 2));
    add(mStore.getScalarType(F), "TEXCOORD1");
    std::vector<InterpolatorPlacement> copy;
    {
        std::vector<InterpolatorPlacement> original = pack();
        copy = original;
    }
    relinkInterpolatorLeaders(copy);
    EXPECT_EQ(copy[1].leader, &copy[0]);
    EXPECT_EQ(copy[0].leader, nullptr);
}
}
