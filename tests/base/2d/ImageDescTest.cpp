#include <gtest/gtest.h>

#include "base/2d/ImageDesc.h"

TEST(ImageDesc, MipSkipForBudgetCountsTheSmallestLevelsThatFit)
{
    // 256 x 256 RGBA8: levels of 262144, 65536, ..., 16, 4 bytes (9 levels).
    ImageDesc image;
    image.width = 256;
    image.height = 256;
    image.maxMipLevel = 8;
    image.format = IF_RGBA;
    image.dataType = IDT_UNSIGNED_BYTE;
    EXPECT_EQ(image.getMipChainSize(0, 2), 262144u + 65536u);

    struct Case
    {
        bool useBudget2;
        uint64_t budget1;
        uint64_t budget2;
        uint32_t skip;
        uint32_t count1;
        uint32_t count2;
    };
    const Case cases[] = {
        {false, 0, 0, 8, 1, 1},                 // nothing fits: the smallest level is kept anyway
        {false, 4 + 16 + 64, 1u << 30, 6, 3, 9}, // exactly three levels fit budget 1
        {true, 4 + 16 + 64, 1u << 30, 0, 3, 9},
        {false, 1u << 30, 100, 5, 4, 3},         // the walk stops at the first level past budget 2
    };
    for (const Case& c : cases)
    {
        uint32_t count1 = 0, count2 = 0;
        EXPECT_EQ(image.getMipSkipForBudget(c.useBudget2, c.budget1, c.budget2, count1, count2), c.skip);
        EXPECT_EQ(count1, c.count1);
        EXPECT_EQ(count2, c.count2);
    }

    ImageDesc single = image;
    single.maxMipLevel = 0;
    uint32_t count1 = 0, count2 = 0;
    EXPECT_EQ(single.getMipSkipForBudget(false, 0, 0, count1, count2), 0u);
}
