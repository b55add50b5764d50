#include <gtest/gtest.h>

#include <cmath>

#include "base/misc/MathUtil.h"

TEST(MathUtilOverlap, OrientedBoxAgainstAxisAlignedBox)
{
    // The box of half extents 1 turned 45 degrees about y; Bullet's layout (row i = world axis i).
    const float c = std::sqrt(0.5f);
    const float turned[9] = {c, 0, c, 0, 1, 0, -c, 0, c};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float small[3] = {0.1f, 0.1f, 0.1f};
    struct Case
    {
        const float* basis;
        Vector3 boxCentre;
        bool overlaps;
    };
    const Case cases[] = {
        {turned, Vector3(1.3f, 0, 0), true},       // inside the turned box
        {turned, Vector3(1.2f, 0, 1.2f), false},   // inside its bounding box only: a box axis separates
        {turned, Vector3(0, 1.05f, 0), true},      // touching the top face
        {turned, Vector3(0, 1.2f, 0), false},      // above it: a world axis separates
        {identity, Vector3(1.05f, 1.05f, 0), true}, // aligned boxes skip the edge axes
        {identity, Vector3(1.2f, 0, 0), false},
    };
    for (const Case& t : cases)
    {
        EXPECT_EQ(MathUtil::testOBBOverlapsAABB(t.basis, Vector3(), Vector3(1, 1, 1), t.boxCentre, small), t.overlaps)
            << t.boxCentre.x << " " << t.boxCentre.y << " " << t.boxCentre.z;
    }
}

TEST(MathUtilOverlap, CylinderAgainstAxisAlignedBox)
{
    const float centre[3] = {0, 0, 0};
    struct Case
    {
        uint32_t axis;
        float min[3];
        float max[3];
        bool overlaps;
    };
    const Case cases[] = {
        {1, {0.5f, 1.9f, 0.5f}, {1, 3, 1}, true},      // within the radius and the half height
        {1, {0.5f, 2.1f, 0.5f}, {1, 3, 1}, false},     // above the top
        {1, {0.8f, 0, 0.8f}, {1, 1, 1}, false},        // in the corner of the square, outside the circle
        {0, {1.9f, 0.5f, 0.5f}, {3, 1, 1}, true},      // along x the height counts
        {2, {0.8f, 0.8f, -1}, {1, 1, 1}, false},
        {1, {-1, -1, -1}, {1, 1, 1}, true},            // centre inside
    };
    for (const Case& t : cases)
        EXPECT_EQ(MathUtil::testCylinderOverlapsAABB(centre, 1.0f, 4.0f, t.axis, t.min, t.max), t.overlaps);
}
