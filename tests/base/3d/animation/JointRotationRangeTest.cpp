#include <gtest/gtest.h>

#include <cmath>

#include "base/3d/animation/JointRotationRange.h"

TEST(JointRotationRange, LimitsAreSinesOfAQuarterOfTheRange)
{
    const Quaternion base(std::cos(0.3f), 0.0f, std::sin(0.3f), 0.0f);
    JointRotationRange range;
    range.set(0.2f, 0.2f, -0.1f, -0.1f, 0.5f, 0.5f, base);
    EXPECT_EQ(range.highX, 0.0f);
    EXPECT_EQ(range.lowX, 0.0f);
    EXPECT_EQ(range.limitY, 0.0f);
    EXPECT_EQ(range.limitZ, 0.0f);
    Quaternion expected = base;
    Quaternion q;
    expected *= Quaternion::fromAxisAngle(q, 0.2f, Vector3(1, 0, 0));
    expected *= Quaternion::fromAxisAngle(q, -0.1f, Vector3(0, 1, 0));
    expected *= Quaternion::fromAxisAngle(q, 0.5f, Vector3(0, 0, 1));
    EXPECT_FLOAT_EQ(range.centre.w, expected.w);
    EXPECT_FLOAT_EQ(range.centre.x, expected.x);
    EXPECT_FLOAT_EQ(range.centre.y, expected.y);
    EXPECT_FLOAT_EQ(range.centre.z, expected.z);

    range.set(-1.0f, 1.0f, 0.0f, 2.0f, -0.4f, 0.0f, Quaternion());
    EXPECT_FLOAT_EQ(range.highX, std::sin(0.5f));
    EXPECT_FLOAT_EQ(range.lowX, -std::sin(0.5f));
    EXPECT_FLOAT_EQ(range.limitY, std::sin(0.5f));
    EXPECT_FLOAT_EQ(range.limitZ, std::sin(0.1f));
}
