#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "base/3d/navigation/BoxTree2D.h"

namespace box_tree_2d_test
{
BoxTree2D::Rect square(float x, float z, float half)
{
    return {x - half, z - half, x + half, z + half};
}

// The values whose rectangles overlap query, by the skip walk every user runs.
std::set<uint32_t> query(const BoxTree2D::Node* nodes, const BoxTree2D::Rect& rect)
{
    std::set<uint32_t> found;
    const uint32_t end = BoxTree2D::getNumNodes(nodes);
    for (uint32_t i = 0; i < end;)
    {
        if (!nodes[i].bounds.overlaps(rect))
        {
            i += nodes[i].getSkip();
            continue;
        }
        if (nodes[i].isLeaf())
            found.insert(nodes[i].getValue());
        ++i;
    }
    return found;
}

TEST(BoxTree2DTest, OneItemIsASingleLeaf)
{
    BoxTree2D::Node* nodes = nullptr;
    uint32_t values[] = {7};
    BoxTree2D::Rect rects[] = {square(1, 2, 0.5f)};
    BoxTree2D::build(nodes, 1, values, rects);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(BoxTree2D::getNumNodes(nodes), 1u);
    EXPECT_EQ(nodes[0].word, 15u);
    EXPECT_EQ(nodes[0].bounds.min0, 0.5f);
    EXPECT_EQ(nodes[0].bounds.max1, 2.5f);
    delete[] nodes;
}

TEST(BoxTree2DTest, QueriesFindExactlyTheOverlappingItems)
{
    // A grid of small squares; every query must agree with a linear scan.
    std::vector<uint32_t> values;
    std::vector<BoxTree2D::Rect> rects;
    for (uint32_t z = 0; z < 23; ++z)
        for (uint32_t x = 0; x < 31; ++x)
        {
            values.push_back(z * 31 + x);
            rects.push_back(square(x * 2.0f, z * 3.0f, 0.4f + 0.1f * static_cast<float>(x % 3)));
        }
    const std::vector<BoxTree2D::Rect> original = rects;
    BoxTree2D::Node* nodes = nullptr;
    BoxTree2D::build(nodes, static_cast<uint32_t>(values.size()), values.data(), rects.data());
    const uint32_t n = static_cast<uint32_t>(values.size());
    EXPECT_EQ(BoxTree2D::getNumNodes(nodes), 2 * n - 1);
    EXPECT_EQ(nodes[0].word, 4 * n - 2);

    const BoxTree2D::Rect queries[] = {square(10, 10, 3), square(-5, -5, 1), square(30, 33, 0.2f),
                                       {-100, -100, 100, 100}, square(61, 66, 0.5f)};
    for (const BoxTree2D::Rect& q : queries)
    {
        std::set<uint32_t> expected;
        for (uint32_t i = 0; i < n; ++i)
            if (original[i].overlaps(q))
                expected.insert(i);
        EXPECT_EQ(query(nodes, q), expected);
    }
    delete[] nodes;
}

TEST(BoxTree2DTest, IdenticalCentresSplitByOrder)
{
    // All centres equal: each inner node splits into floor(n / 2) on the left and the rest.
    for (uint32_t n : {2u, 5u, 8u})
    {
        std::vector<uint32_t> values(n);
        std::vector<BoxTree2D::Rect> rects(n, square(3, 4, 1));
        for (uint32_t i = 0; i < n; ++i)
            values[i] = i;
        BoxTree2D::Node* nodes = nullptr;
        BoxTree2D::build(nodes, n, values.data(), rects.data());
        ASSERT_EQ(BoxTree2D::getNumNodes(nodes), 2 * n - 1);
        const uint32_t left = n / 2;
        const uint32_t leftNodes = 2 * left - 1;
        EXPECT_EQ(nodes[1].getSkip(), leftNodes) << n;
        const BoxTree2D::Node& right = nodes[1 + leftNodes];
        EXPECT_EQ(right.getSkip(), 2 * (n - left) - 1) << n;
        delete[] nodes;
    }
}

TEST(BoxTree2DTest, BuildingOverNoItemsFreesThePreviousTree)
{
    BoxTree2D::Node* nodes = nullptr;
    uint32_t values[] = {0, 1, 2};
    BoxTree2D::Rect rects[] = {square(0, 0, 1), square(5, 0, 1), square(10, 0, 1)};
    BoxTree2D::build(nodes, 3, values, rects);
    ASSERT_NE(nodes, nullptr);
    BoxTree2D::build(nodes, 0, values, rects);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(BoxTree2D::getNumNodes(nodes), 0u);
}
} // namespace box_tree_2d_test
