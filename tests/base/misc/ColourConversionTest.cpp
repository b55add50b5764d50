#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/misc/ColourConversion.h"
#include "base/misc/Quaternion.h"
#include "base/misc/Vector3.h"

TEST(ColourConversion, LabAndSrgbOfKnownColours)
{
    float l, a, b;
    xyzToLab(Vector3(0.95047f, 1.0f, 1.08883f), l, a, b);
    EXPECT_NEAR(l, 100.0f, 1e-3f);
    EXPECT_NEAR(a, 0.0f, 1e-3f);
    EXPECT_NEAR(b, 0.0f, 1e-3f);
    xyzToLab(Vector3(0.0f, 0.0f, 0.0f), l, a, b);
    EXPECT_NEAR(l, 0.0f, 1e-4f);
    EXPECT_NEAR(a, 0.0f, 1e-4f);
    EXPECT_NEAR(b, 0.0f, 1e-4f);
    // Exactly on the threshold: the linear segment.
    xyzToLab(Vector3(0.0f, 0.008856f, 0.0f), l, a, b);
    EXPECT_NEAR(l, 116.0f * (7.787069f * 0.008856f + 0.13793103f) - 16.0f, 1e-4f);

    const Vector3 white = xyzToSrgb(Vector3(0.9505f, 1.0f, 1.089f));
    EXPECT_NEAR(white.x, 1.0f, 2e-3f);
    EXPECT_NEAR(white.y, 1.0f, 2e-3f);
    EXPECT_NEAR(white.z, 1.0f, 2e-3f);
}

TEST(ColourConversion, RootMeanSquareDeltaE)
{
    const std::vector<AngleColour> a = {{-15, 0.2f, 0.3f, 0.4f}, {15, 0.5f, 0.5f, 0.5f}};
    std::vector<float> distances(7, 9.0f);
    EXPECT_EQ(rmsDeltaE(a, a), 0.0f);
    EXPECT_EQ(rmsDeltaEWithDistances(a, a, distances), 0.0f);
    EXPECT_EQ(distances, (std::vector<float>{0.0f, 0.0f}));

    // One entry: its own Delta E; entries of b past a's length are ignored.
    const std::vector<AngleColour> one = {{45, 0.2f, 0.3f, 0.4f}};
    const std::vector<AngleColour> other = {{45, 0.25f, 0.3f, 0.4f}, {75, 9.0f, 9.0f, 9.0f}};
    float l1, a1, b1, l2, a2, b2;
    xyzToLab(Vector3(0.2f, 0.3f, 0.4f), l1, a1, b1);
    xyzToLab(Vector3(0.25f, 0.3f, 0.4f), l2, a2, b2);
    const float expected = std::sqrt((l1 - l2) * (l1 - l2) + (a1 - a2) * (a1 - a2) + (b1 - b2) * (b1 - b2));
    EXPECT_NEAR(rmsDeltaE(one, other), expected, 1e-4f);
    distances.clear();
    EXPECT_NEAR(rmsDeltaEWithDistances(one, other, distances), expected, 1e-4f);
    ASSERT_EQ(distances.size(), 1u);
    EXPECT_NEAR(distances[0], expected, 1e-4f);
    EXPECT_EQ(rmsDeltaE({}, other), 0.0f);
}

TEST(Quaternion, FromAxisAngleAndInPlaceProduct)
{
    Quaternion q;
    Quaternion::fromAxisAngle(q, 1.0f, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(q.w, std::cos(0.5f));
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    // The axis is made unit length.
    Quaternion::fromAxisAngle(q, 3.14159265f, Vector3(0.0f, 2.0f, 0.0f));
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
    Quaternion a;
    Quaternion::fromAxisAngle(a, 0.4f, Vector3(1, 0, 0));
    Quaternion b;
    Quaternion::fromAxisAngle(b, 0.6f, Vector3(1, 0, 0));
    a *= b;
    EXPECT_NEAR(a.w, std::cos(0.5f), 1e-6f);
    EXPECT_NEAR(a.x, std::sin(0.5f), 1e-6f);
}
