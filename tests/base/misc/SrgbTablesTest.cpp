#include "base/misc/SrgbTables.h"

#include <gtest/gtest.h>

TEST(SrgbTables, KnownEntries)
{
    EXPECT_EQ(srgbToLinearTable[0], 0);
    EXPECT_EQ(srgbToLinearTable[10], 198);
    EXPECT_EQ(srgbToLinearTable[255], 65535);
    EXPECT_EQ(linearToSrgbTable[0], 0);
    EXPECT_EQ(linearToSrgbTable[6], 9);
    EXPECT_EQ(linearToSrgbTable[2047], 255);
}

TEST(SrgbTables, MonotonicAndRoundTripsEveryByte)
{
    for (int i = 1; i < 256; ++i)
        ASSERT_LT(srgbToLinearTable[i - 1], srgbToLinearTable[i]) << i;
    for (int j = 1; j < 2048; ++j)
        ASSERT_LE(linearToSrgbTable[j - 1], linearToSrgbTable[j]) << j;
    // The box filter's path: four equal bytes average back to the same byte or, as both tables
    // truncate, slightly below it; never above and never wrapped around.
    for (int i = 0; i < 256; ++i)
    {
        int sum = 4 * srgbToLinearTable[i];
        int back = linearToSrgbTable[(sum >> 7) & 0x7FF];
        ASSERT_LE(back, i) << i;
        ASSERT_GE(back, i - 2) << i;
    }
}
