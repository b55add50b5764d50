// The data textures that the build writes beside the programs load through the DDS reader with
// the shape the renderer expects, and the noise layers are blue noise.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImageFileTestUtil.h"
#include "base/2d/ImageUtil.h"

namespace shared_data_textures_test
{
using image_file_test::OwnedImage;

bool loadShared(const char* name, OwnedImage& image)
{
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "shared" / name;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !bytes.empty() && ImageUtil::loadDDSFromMemory(name, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                          bytes.size(), false, image, 0);
}

// Each layer holds every rank once, and its low frequencies are weak: averaged over 2 x 2 blocks
// white noise keeps a quarter of its variance (1/48), blue noise far less.
TEST(SharedDataTextures, BlueNoiseLayersAreRankedBlueNoise)
{
    OwnedImage image;
    ASSERT_TRUE(loadShared("blueNoise/hdr_r_64x64_array.dds", image));
    EXPECT_EQ(image.textureType, TT_2D_ARRAY);
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    EXPECT_EQ(image.arraySize, 16u);
    EXPECT_EQ(image.numChannels, 1u);
    EXPECT_EQ(image.dataType, IDT_SIGNED_FLOAT);
    ASSERT_GE(image.dataSize, 16u * 64 * 64 * 4);
    std::vector<float> previous;
    for (uint32_t layer = 0; layer < 16; ++layer)
    {
        std::vector<float> values(64 * 64);
        std::memcpy(values.data(), image.data + layer * 64 * 64 * 4, 64 * 64 * 4);
        std::vector<float> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (uint32_t i = 0; i < 4096; ++i)
            ASSERT_FLOAT_EQ(sorted[i], (float(i) + 0.5f) / 4096.0f) << "layer " << layer;
        double sum = 0.0, sumSquares = 0.0;
        for (uint32_t y = 0; y < 64; y += 2)
            for (uint32_t x = 0; x < 64; x += 2)
            {
                double mean = (values[y * 64 + x] + values[y * 64 + x + 1] + values[(y + 1) * 64 + x] +
                               values[(y + 1) * 64 + x + 1]) / 4.0;
                sum += mean;
                sumSquares += mean * mean;
            }
        double variance = sumSquares / 1024.0 - (sum / 1024.0) * (sum / 1024.0);
        EXPECT_LT(variance, 1.0 / 48.0 / 3.0) << "layer " << layer;
        EXPECT_NE(values, previous) << "layer " << layer << " repeats the one before";
        previous = values;
    }
}

TEST(SharedDataTextures, DefaultEnvironmentIsANeutralCubeWithMips)
{
    OwnedImage image;
    ASSERT_TRUE(loadShared("default_env.dds", image));
    EXPECT_EQ(image.textureType, TT_CUBE);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 16u);
    EXPECT_EQ(image.maxMipLevel, 4u);
    EXPECT_EQ(image.numChannels, 4u);
    EXPECT_EQ(image.dataType, IDT_SIGNED_HALF);
    // Every texel of every face and level: half-float 0.5 grey, alpha 1.
    const uint32_t texels = 6 * (256 + 64 + 16 + 4 + 1);
    ASSERT_GE(image.dataSize, texels * 8);
    const uint16_t* halves = reinterpret_cast<const uint16_t*>(image.data);
    for (uint32_t i = 0; i < texels; ++i)
    {
        ASSERT_EQ(halves[i * 4], 0x3800u) << i;
        ASSERT_EQ(halves[i * 4 + 1], 0x3800u) << i;
        ASSERT_EQ(halves[i * 4 + 2], 0x3800u) << i;
        ASSERT_EQ(halves[i * 4 + 3], 0x3C00u) << i;
    }
}
} // namespace shared_data_textures_test
