#include <gtest/gtest.h>

#include "base/misc/SmallVector.h"

TEST(SmallVector, GrowthFollowsTheSixteenthRule)
{
    SmallVector<char, 256> v;
    EXPECT_EQ(v.capacity(), 256u);
    v.reserve(300);
    EXPECT_EQ(v.capacity(), 320u);
    v.reserve(1000);
    EXPECT_EQ(v.capacity(), 1024u);

    SmallVector<int, 2> two;
    for (int i = 0; i < 3; ++i)
        two.pushBack(i);
    EXPECT_EQ(two.capacity(), 8u);
    EXPECT_EQ(two[2], 2);

    SmallVector<int, 8> eight;
    for (int i = 0; i < 9; ++i)
        eight.pushBack(i);
    EXPECT_EQ(eight.capacity(), 16u);
}

TEST(SmallVector, PushBackOfOwnElementWhileGrowing)
{
    SmallVector<int, 2> v;
    v.pushBack(7);
    v.pushBack(8);
    v.pushBack(v[0]);
    EXPECT_EQ(v[2], 7);
}

TEST(SmallVector, ResizeZeroesNewElements)
{
    SmallVector<int, 4> v;
    v.pushBack(5);
    v.resize(20);
    EXPECT_EQ(v[0], 5);
    for (uint32_t i = 1; i < 20; ++i)
        EXPECT_EQ(v[i], 0);
}

TEST(SmallVector, FreeStorageKeepsSize)
{
    SmallVector<int, 4> v;
    v.resize(3);
    v.freeStorage();
    EXPECT_TRUE(v.isInline());
    EXPECT_EQ(v.size(), 3u);
    v.resize(40);
    v.freeStorage();
    EXPECT_TRUE(v.isInline());
    EXPECT_EQ(v.capacity(), 4u);
    EXPECT_EQ(v.size(), 40u);
    v.clear();
}

TEST(SmallVector, SwapInlineWithHeap)
{
    SmallVector<int, 4> small, large;
    for (int i = 0; i < 3; ++i)
        small.pushBack(i);
    for (int i = 0; i < 100; ++i)
        large.pushBack(1000 + i);
    small.swap(large);
    EXPECT_EQ(small.size(), 100u);
    EXPECT_FALSE(small.isInline());
    EXPECT_EQ(small[99], 1099);
    EXPECT_EQ(large.size(), 3u);
    EXPECT_TRUE(large.isInline());
    EXPECT_EQ(large[2], 2);

    SmallVector<int, 4> a, b;
    a.pushBack(1);
    b.pushBack(2);
    b.pushBack(3);
    a.swap(b);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1], 3);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], 1);
}

TEST(SmallVector, AssignKeepsLargerCapacity)
{
    SmallVector<int, 4> target, source;
    target.resize(20);
    target.reserve(32);
    uint32_t capacity = target.capacity();
    for (int i = 0; i < 5; ++i)
        source.pushBack(i);
    target = source;
    EXPECT_EQ(target.capacity(), capacity);
    EXPECT_EQ(target.size(), 5u);
    EXPECT_EQ(target[4], 4);

    SmallVector<int, 4> copy(target);
    EXPECT_EQ(copy.size(), 5u);
    EXPECT_EQ(copy[3], 3);
}
