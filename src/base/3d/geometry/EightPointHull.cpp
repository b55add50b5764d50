#include "base/3d/geometry/EightPointHull.h"

namespace eight_point_hull_detail
{
struct HullPoint
{
    float x;
    float y;
    int32_t index;
};

// A comparison with a not-a-number coordinate is "not less".
bool lessThan(const HullPoint& a, const HullPoint& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

// Not a left turn from a over b to p: b is dropped.
bool dropsLast(const HullPoint& a, const HullPoint& b, const HullPoint& p)
{
    return (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) <= 0.0f;
}
} // namespace eight_point_hull_detail

int32_t computeEightPointHull(float points[16])
{
    using namespace eight_point_hull_detail;
    HullPoint sorted[8];
    for (int32_t i = 0; i < 8; ++i)
        sorted[i] = HullPoint{points[i * 2], points[i * 2 + 1], i};
    // Insertion sort: stable, and safe with the not-a-number rule, which is no strict weak order.
    for (int32_t i = 1; i < 8; ++i)
    {
        const HullPoint p = sorted[i];
        int32_t j = i;
        for (; j > 0 && lessThan(p, sorted[j - 1]); --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = p;
    }

    HullPoint chain[16];
    int32_t size = 0;
    for (int32_t i = 0; i < 8; ++i)
    {
        while (size >= 2 && dropsLast(chain[size - 2], chain[size - 1], sorted[i]))
            --size;
        chain[size++] = sorted[i];
    }
    const int32_t lowerLimit = size + 1;
    for (int32_t i = 6; i >= 0; --i)
    {
        while (size >= lowerLimit && dropsLast(chain[size - 2], chain[size - 1], sorted[i]))
            --size;
        chain[size++] = sorted[i];
    }
    // The chain closes on the first sorted point, which is not counted again.
    const int32_t count = size - 1;
    for (int32_t i = 0; i < count; ++i)
    {
        points[i * 2] = chain[i].x;
        points[i * 2 + 1] = chain[i].y;
    }
    return count;
}
