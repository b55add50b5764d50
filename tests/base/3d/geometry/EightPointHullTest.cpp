#include <gtest/gtest.h>

#include <vector>

#include "base/3d/geometry/EightPointHull.h"

TEST(EightPointHullTest, OutlinesInOrderWithoutRepeatedOrInnerPoints)
{
    struct Case
    {
        const char* label;
        float points[16];
        std::vector<float> hull;
    };
    const Case cases[] = {
        {"unit square, each corner twice",
         {1, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1},
         {0, 0, 1, 0, 1, 1, 0, 1}},
        // A box's corners along its z axis: four pairs of equal points.
        {"box seen along an axis",
         {-2, -1, 2, -1, -2, 1, 2, 1, -2, -1, 2, -1, -2, 1, 2, 1},
         {-2, -1, 2, -1, 2, 1, -2, 1}},
        {"inner points left out",
         {0, 0, 4, 0, 1, 1, 4, 4, 2, 2, 0, 4, 3, 1, 2, 3},
         {0, 0, 4, 0, 4, 4, 0, 4}},
        {"collinear point on an edge left out",
         {0, 0, 2, 0, 4, 0, 4, 4, 0, 4, 1, 1, 2, 2, 3, 3},
         {0, 0, 4, 0, 4, 4, 0, 4}},
        {"octagon keeps all eight",
         {2, 0, 4, 0, 6, 2, 6, 4, 4, 6, 2, 6, 0, 4, 0, 2},
         {0, 2, 2, 0, 4, 0, 6, 2, 6, 4, 4, 6, 2, 6, 0, 4}},
        {"lowest y first among smallest x",
         {0, 3, 0, 1, 5, 2, 1, 2, 2, 2, 0, 2, 3, 2, 1, 1.5f},
         {0, 1, 5, 2, 0, 3}},
    };
    for (const Case& c : cases)
    {
        float points[16];
        for (int i = 0; i < 16; ++i)
            points[i] = c.points[i];
        const int32_t count = computeEightPointHull(points);
        ASSERT_EQ(static_cast<size_t>(count) * 2, c.hull.size()) << c.label;
        for (size_t i = 0; i < c.hull.size(); ++i)
            EXPECT_EQ(points[i], c.hull[i]) << c.label << " at " << i;
        // The entries after the hull keep what they held.
        for (size_t i = c.hull.size(); i < 16; ++i)
            EXPECT_EQ(points[i], c.points[i]) << c.label << " at " << i;
    }
}
