#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/Texmonger/ImagePreparation.h"
#include "base/2d/ImageUtil.h"
#include "support/CaptureLogSink.h"

namespace float_image_processing_test
{
// A square RGBA image of the given size with a full chain down to 1 texel, every texel (v, v, v, a).
FloatImage makeImage(uint32_t size, uint32_t levels, float value, float alpha = 1.0f)
{
    FloatImage image;
    image.width = size;
    image.height = size;
    image.channels = 4;
    image.mipCount = levels;
    image.samples.assign(image.getLevelOffset(levels + 1), value);
    for (size_t i = 3; i < image.samples.size(); i += 4)
        image.samples[i] = alpha;
    return image;
}

// A normal image whose every texel is the (signed) vector n.
FloatImage makeNormals(uint32_t width, uint32_t height, uint32_t levels, float x, float y, float z)
{
    FloatImage image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.mipCount = levels;
    image.samples.resize(image.getLevelOffset(levels + 1));
    for (size_t i = 0; i < image.samples.size(); i += 4)
    {
        image.samples[i] = x;
        image.samples[i + 1] = y;
        image.samples[i + 2] = z;
        image.samples[i + 3] = 1.0f;
    }
    return image;
}

float levelValue(const FloatImage& image, uint32_t level, uint32_t channel)
{
    return image.samples[image.getLevelOffset(level) + channel];
}

// Fraction of a level's alpha above threshold.
float levelCoverage(const FloatImage& image, uint32_t level, float threshold)
{
    std::vector<float> plane = extractChannel(image.samples.data() + image.getLevelOffset(level),
                                              image.getLevelWidth(level), image.getLevelHeight(level), 4, 3);
    return computeAlphaCoverage(plane.data(), image.getLevelWidth(level), image.getLevelHeight(level), 1.0f,
                                threshold, false, 0.0f, 1.0f);
}
}

using namespace float_image_processing_test;

TEST(TexmongerRoughness, ShorterNormalsMakeRougherValues)
{
    struct Case
    {
        float length;
        float value;
        float expected;
    };
    // s = (1 - len) / len - 0.00004; len 0.5 and v = 1 give a' = 0.6666 and 1 - a'^0.25.
    const Case cases[] = {
        {1.0f, 0.7f, 0.7f},
        {0.5f, 1.0f, 0.0964f},
        {0.0f, 0.8f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        FloatImage target = makeImage(4, 2, c.value);
        FloatImage normals = makeNormals(4, 4, 2, 0.0f, 0.0f, c.length);
        testutil::CaptureLogSink log;
        ASSERT_TRUE(target.correctRoughness(normals, nullptr, 2, 2));
        EXPECT_EQ(levelValue(target, 0, 0), c.value) << "the base level is never corrected at equal sizes";
        EXPECT_NEAR(levelValue(target, 1, 0), c.expected, 1e-3f);
        EXPECT_NEAR(levelValue(target, 2, 0), c.expected, 1e-3f);
        EXPECT_EQ(levelValue(target, 1, 1), c.value) << "other channels stay";
        EXPECT_EQ(log.all(), "");
    }
}

TEST(TexmongerRoughness, UnsignedNormalsAndTheZPlane)
{
    // Unsigned (0.5, 0.5, 0.75) is (0, 0, 0.5): length 0.5.
    FloatImage target = makeImage(4, 2, 1.0f);
    FloatImage normals = makeNormals(4, 4, 2, 0.5f, 0.5f, 0.75f);
    normals.unsignedNormalized = true;
    ASSERT_TRUE(target.correctRoughness(normals, nullptr, 2, 2));
    EXPECT_NEAR(levelValue(target, 1, 0), 0.0964f, 1e-3f);

    // rg maps take z from the plane as it is (not remapped): z = 1 makes the normal whole again.
    FloatImage rgTarget = makeImage(4, 2, 1.0f);
    std::vector<float> zPlane(normals.getLevelOffset(3) / 4, 1.0f);
    ASSERT_TRUE(rgTarget.correctRoughness(normals, zPlane.data(), 1, 2));
    EXPECT_NEAR(levelValue(rgTarget, 1, 0), 1.0f, 1e-3f);
}

TEST(TexmongerRoughness, SizeRulesAndTheirMessages)
{
    struct Case
    {
        uint32_t targetWidth, targetHeight, targetLevels;
        uint32_t normalWidth, normalHeight, normalLevels;
        int32_t channel;
        bool result;
        bool changed;
        const char* message;
    };
    const Case cases[] = {
        {256, 128, 7, 256, 256, 8, 2, true, false,
         "Warning: Failed to do roughness correction (aspect ratio mismatch), disabling roughness correction.\n"},
        {512, 512, 9, 256, 256, 8, 2, true, true,
         "Warning: Dimension mismatch during roughness correction, proceeding with appropriate scaling.\n"},
        {256, 256, 8, 512, 512, 9, 2, true, true,
         "Warning: Dimension mismatch during roughness correction, proceeding with appropriate scaling.\n"},
        {512, 512, 0, 128, 128, 5, 2, false, false,
         "Error: Failed to do roughness correction (normal map image is too small).\n"},
        {64, 64, 4, 256, 256, 1, 2, false, false,
         "Error: Failed to do roughness correction (normal map has not enough mipmaps).\n"},
        {64, 64, 4, 64, 64, 2, 2, false, false,
         "Error: Failed to do roughness correction (normal map has too few mipmaps).\n"},
        {64, 64, 4, 64, 64, 4, 1, false, false,
         "Internal Error: Failed to do roughness correction (invalid channel).\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        FloatImage target;
        target.width = c.targetWidth;
        target.height = c.targetHeight;
        target.channels = 4;
        target.mipCount = c.targetLevels;
        target.samples.assign(target.getLevelOffset(c.targetLevels + 1), 1.0f);
        FloatImage normals = makeNormals(c.normalWidth, c.normalHeight, c.normalLevels, 0.0f, 0.0f, 0.5f);
        const std::vector<float> before = target.samples;
        testutil::CaptureLogSink log;
        EXPECT_EQ(target.correctRoughness(normals, nullptr, 2, c.channel), c.result);
        EXPECT_EQ(log.all(), c.message);
        EXPECT_EQ(target.samples != before, c.changed);
    }
    // A 512 target over a 256 normal map: its level 1 pairs with the normal base and is corrected.
    FloatImage target = makeImage(512, 9, 1.0f);
    FloatImage normals = makeNormals(256, 256, 8, 0.0f, 0.0f, 0.5f);
    testutil::CaptureLogSink log;
    ASSERT_TRUE(target.correctRoughness(normals, nullptr, 2, 5));
    EXPECT_EQ(levelValue(target, 0, 3), 1.0f);
    EXPECT_NEAR(levelValue(target, 1, 3), 0.0964f, 1e-3f);
    EXPECT_NEAR(levelValue(target, 9, 3), 0.0964f, 1e-3f);
}

TEST(TexmongerResample, BilinearStepsKeepLevelsAndScaleEveryLevel)
{
    // A horizontal ramp 0 ... 7 halves into the averages of neighbouring pairs.
    FloatImage image;
    image.width = 8;
    image.height = 8;
    image.channels = 1;
    image.mipCount = 1;
    image.samples.resize(image.getLevelOffset(2));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            image.samples[y * 8 + x] = float(x);
    DownscaleSizes sizes;
    sizes.widths = {4};
    sizes.heights = {4};
    image.resample(sizes);
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_EQ(image.mipCount, 1u);
    ASSERT_EQ(image.samples.size(), image.getLevelOffset(2));
    const float expected[4] = {0.5f, 2.5f, 4.5f, 6.5f};
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_FLOAT_EQ(image.samples[x], expected[x]);

    // Upscaling clamps at the borders.
    float source[2] = {0.0f, 1.0f};
    float destination[4] = {};
    resampleBilinear(source, 2, 1, 1, destination, 4, 1);
    EXPECT_FLOAT_EQ(destination[0], 0.0f);
    EXPECT_FLOAT_EQ(destination[1], 0.25f);
    EXPECT_FLOAT_EQ(destination[2], 0.75f);
    EXPECT_FLOAT_EQ(destination[3], 1.0f);
}

TEST(TexmongerAlphaCoverage, CoverageSearchAndChannelExtraction)
{
    // Half the texels at 0.4, half at 0.8: at threshold 0.5 the coverage is 0.5.
    std::vector<float> alpha(16, 0.4f);
    std::fill(alpha.begin(), alpha.begin() + 8, 0.8f);
    EXPECT_FLOAT_EQ(computeAlphaCoverage(alpha.data(), 4, 4, 1.0f, 0.5f, false, 0.0f, 1.0f), 0.5f);
    // Scaled by 1.5 the 0.4 texels pass as well.
    EXPECT_FLOAT_EQ(computeAlphaCoverage(alpha.data(), 4, 4, 1.5f, 0.5f, false, 0.0f, 1.0f), 1.0f);
    // Values outside [lo, hi) are not scaled.
    // Scaled values are limited to hi: 0.4 x 1.5 stops at 0.5, which does not pass 0.5.
    EXPECT_FLOAT_EQ(computeAlphaCoverage(alpha.data(), 4, 4, 1.5f, 0.5f, false, 0.0f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(computeAlphaCoverage(alpha.data(), 4, 4, 1.5f, 0.45f, false, 0.0f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(computeAlphaCoverage(alpha.data(), 4, 4, 1.5f, 0.5f, false, 0.5f, 1.0f), 0.5f);
    // Already matching: the first step hits the target with scale 1.
    EXPECT_FLOAT_EQ(findCoverageScale(alpha.data(), 4, 4, 0.5f, false, 0.0f, 1.0f, 0.5f), 1.0f);
    const float scale = findCoverageScale(alpha.data(), 4, 4, 0.5f, false, 0.0f, 1.0f, 1.0f);
    EXPECT_GT(scale * 0.4f, 0.5f);

    // A one-texel-high level has no quad to supersample: no division by zero.
    const float line[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    EXPECT_FALSE(std::isnan(computeAlphaCoverage(line, 4, 1, 1.0f, 0.5f, true, 0.0f, 1.0f)));

    const float rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(extractChannel(rgba, 2, 1, 4, 3), (std::vector<float>{4, 8}));
    EXPECT_EQ(extractChannel(rgba, 8, 1, 1, 3), std::vector<float>(8, 0.0f));
}

TEST(TexmongerAlphaCoverage, BoostKeepsTheReferenceCoverageInEveryLevel)
{
    // A diagonal ramp of alpha under a fine checker of full and 0.3 strength: box-filtered levels
    // average the checker away and lose coverage at 0.5.
    FloatImage image;
    image.width = 32;
    image.height = 32;
    image.channels = 4;
    image.mipCount = 0;
    image.samples.assign(32 * 32 * 4, 1.0f);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            image.samples[(y * 32 + x) * 4 + 3] = float(x + y) / 62.0f * (((x + y) & 1) != 0 ? 1.0f : 0.3f);
    FloatImage reference = image;
    generateMipmaps(image, 5, false, 2, nullptr);
    const float referenceCoverage = levelCoverage(reference, 0, 0.5f);
    ASSERT_LT(levelCoverage(image, 2, 0.5f), referenceCoverage - 0.1f);

    for (const std::vector<float>& thresholds : {std::vector<float>{0.5f}, std::vector<float>{0.2f, 0.5f, 0.8f}})
    {
        SCOPED_TRACE(thresholds.size());
        FloatImage boosted = image;
        testutil::CaptureLogSink log;
        boosted.boostMipmapAlpha(reference, 3, thresholds);
        for (uint32_t level = 0; level <= 3; ++level)
            EXPECT_NEAR(levelCoverage(boosted, level, 0.5f), referenceCoverage, 0.07f) << level;
        for (float v : boosted.samples)
            ASSERT_FALSE(std::isnan(v));
    }

    // Without thresholds the test is 0.5 with supersampling; the 1 x 1 level keeps its alpha.
    FloatImage boosted = image;
    boosted.boostMipmapAlpha(reference, 3, {});
    EXPECT_EQ(levelValue(boosted, 5, 3), levelValue(image, 5, 3));
    EXPECT_NE(levelValue(boosted, 1, 3), levelValue(image, 1, 3));
}

TEST(TexmongerDistanceField, EdgesMapToOneHalfInEveryLevel)
{
    // A disc of radius 40 in a 128 x 128 image, in both modes of the field.
    const uint32_t size = 128;
    const float radius = 40.0f;
    FloatImage image;
    image.width = size;
    image.height = size;
    image.channels = 4;
    image.samples.assign(size_t(size) * size * 4, 1.0f);
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            float dx = float(x) + 0.5f - size / 2.0f;
            float dy = float(y) + 0.5f - size / 2.0f;
            float inside = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
            image.samples[(size_t(y) * size + x) * 4 + 3] = inside;
        }
    }
    FloatImage reference = image;
    generateMipmaps(image, 4, false, 2, nullptr);
    const float width = 4.0f;

    // The mapped plane of the reference, as the preparation makes it.
    std::vector<float> mapped = extractChannel(reference.samples.data(), size, size, 4, 3);
    ImageUtil::computeSignedDistanceField(size, size, mapped.data());
    for (float& d : mapped)
        d = 1.0f - (0.5f / width) * (width + d);

    for (bool perLevel : {false, true})
    {
        SCOPED_TRACE(perLevel);
        std::unique_ptr<FloatImage> field =
            image.buildDistanceField(reference, perLevel ? nullptr : mapped.data(), width, 3, perLevel);
        ASSERT_EQ(field->channels, 1u);
        ASSERT_EQ(field->mipCount, image.mipCount);
        EXPECT_TRUE(field->unsignedNormalized);
        for (uint32_t level = 0; level <= field->mipCount; ++level)
        {
            const uint32_t w = field->getLevelWidth(level);
            const float scale = float(1u << level);
            const float* values = field->samples.data() + field->getLevelOffset(level);
            int edges = 0;
            for (uint32_t y = 0; y < w; ++y)
            {
                for (uint32_t x = 0; x < w; ++x)
                {
                    float dx = (float(x) + 0.5f) * scale - size / 2.0f;
                    float dy = (float(y) + 0.5f) * scale - size / 2.0f;
                    float distance = std::fabs(std::sqrt(dx * dx + dy * dy) - radius) / scale;
                    float v = values[size_t(y) * w + x];
                    // The mapping steepens by two per level, so only texels right on the edge
                    // stay near one half; in the last level the disc is 5 texels wide and its
                    // curvature inside one block shifts the estimate further.
                    if (distance < 0.05f && level < 4)
                        EXPECT_NEAR(v, 0.5f, 0.1f) << "level " << level << " at " << x << "," << y;
                    if (distance < 0.25f)
                    {
                        EXPECT_NEAR(v, 0.5f, 0.25f) << "level " << level << " at " << x << "," << y;
                        ++edges;
                    }
                    // Inside is above one half, outside below.
                    if (distance > 1.5f)
                        EXPECT_EQ(v > 0.5f, std::sqrt(dx * dx + dy * dy) < radius) << level;
                }
            }
            EXPECT_GT(edges, 0) << level;
        }
    }
}
