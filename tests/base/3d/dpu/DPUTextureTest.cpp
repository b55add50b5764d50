#include <gtest/gtest.h>

#include <cstring>

#include "base/2d/BitmapTileCache.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/dpu/DPUTexture.h"
#include "base/3d/dpu/DtuFormatTable.h"
#include "base/3d/dpu/ProceduralPixelSource.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

TEST(DtuFormatTable, FormatsAndPixelFormatMap)
{
    const DtuFormatTable& table = DtuFormatTable::getInstance();
    EXPECT_EQ(table.getFormatCount(), 48u);
    struct Case
    {
        uint32_t index;
        const char* name;
        uint32_t bytes, channels, type;
    } cases[] = {{0, "B5G5R5A1UN", 2, 4, 1}, {1, "B5G5R5A1s", 2, 4, 7},  {17, "R8G8B8A8s", 4, 4, 7},
                 {23, "R10G10B10A2UN", 4, 4, 1}, {35, "R11G11B10F", 4, 3, 8}, {39, "R32F", 4, 1, 8},
                 {45, "R16G16SN", 4, 2, 3}, {47, "R32G32B32S", 12, 3, 2}};
    for (const Case& c : cases)
    {
        const DtuFormat& format = table.getFormat(c.index);
        EXPECT_EQ(format.name, c.name);
        EXPECT_EQ(format.byteSize, c.bytes) << c.name;
        EXPECT_EQ(format.channelCount, c.channels) << c.name;
        EXPECT_EQ(format.type, c.type) << c.name;
    }
    const DtuFormat& rgb10 = table.getFormat(23);
    EXPECT_EQ(rgb10.bitOffsets[3], 30);
    EXPECT_EQ(rgb10.channelMasks[3], 3u);
    EXPECT_EQ(table.getFormat(39).channelMasks[0], 0xFFFFFFFFu);
    EXPECT_EQ(table.getFormat(14).bitOffsets[2], 0); // B8G8R8UN: B first
    EXPECT_EQ(table.mapPixelFormat(PF_BYTE_RGBA32), 16);
    EXPECT_EQ(table.mapPixelFormat(PF_A1R5G5B5), 0);
    EXPECT_EQ(table.mapPixelFormat(PF_FLOAT_RG32), 37);
    EXPECT_EQ(table.mapPixelFormat(PF_INT_RGBA128_SINT), 34);
    EXPECT_EQ(table.mapPixelFormat(PF_BC1), DtuFormatTable::NO_FORMAT);
    EXPECT_EQ(table.mapPixelFormat(PF_COUNT + 3), DtuFormatTable::NO_FORMAT);

    DtuFormatTable own;
    EXPECT_EQ(own.findOrAdd("R8G8B8A8UN"), 16);
    EXPECT_EQ(own.getFormatCount(), 48u);
    EXPECT_EQ(own.findOrAdd("R4G4F"), 48);
    EXPECT_EQ(own.getFormat(48).channelCount, 2);
    EXPECT_EQ(own.getFormat(48).byteSize, 1);
    EXPECT_EQ(own.getFormat(48).type, DtuFormat::TYPE_F);
}

TEST(DPU_Texture, CreateRoundsSidesAndLaysOutLevels)
{
    auto texture = DPU_Texture::create(100, 60, 1, PF_BYTE_R8);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 128u);
    EXPECT_EQ(texture->height, 64u);
    EXPECT_EQ(DPU_Texture::create(64, 48, 1, PF_BYTE_R8)->height, 64u);
    EXPECT_EQ(DPU_Texture::create(0, 4, 0, PF_BYTE_R8)->width, 1u);
    auto rgba = DPU_Texture::create(256, 256, 9, PF_BYTE_RGBA32);
    EXPECT_EQ(rgba->mipCount, 9u);
    EXPECT_EQ(rgba->mipOffsets[8], 4u * (65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4));
    EXPECT_EQ(rgba->mipOffsets[8], 349520u);
    EXPECT_EQ(rgba->dataSize, 349524u);
    EXPECT_EQ(rgba->rowPitch, 1024u);
    EXPECT_EQ(rgba->dtuFormat, 16u);
    EXPECT_EQ(rgba->describeType(), "Texture2D<R8G8B8A8UN>[256 x 256][9]");
    EXPECT_EQ(DPU_Texture::create(4, 4, 40, PF_BYTE_R8)->mipCount, 16u);
    testutil::CaptureLogSink sink;
    EXPECT_FALSE(DPU_Texture::create(4, 4, 1, PF_BC1));
    EXPECT_FALSE(DPU_Texture::create(4, 4, 1, PF_DEPTH32));
    EXPECT_TRUE(sink.contains("has no DPU texture format"));
}

TEST(DPU_Texture, LoadsImagesAndPadsOddSides)
{
    testutil::TempDir dir;
    NativeFileLoader loader(0, (dir.path().string() + "/").c_str());
    FileManager::getInstance().addFileLoader(&loader);
    ImageDesc image;
    image.width = 5;
    image.height = 3;
    image.numChannels = 1;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_R;
    image.dataSize = 15;
    std::vector<uint8_t> pixels(15);
    for (uint32_t i = 0; i < 15; ++i)
        pixels[i] = uint8_t(10 + i);
    image.data = pixels.data();
    std::string path = "odd.png";
    ASSERT_TRUE(ImageUtil::saveImage(path.c_str(), image));
    auto texture = DPU_Texture::loadFromFile(path.c_str());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 8u);
    EXPECT_EQ(texture->height, 4u);
    EXPECT_EQ(texture->dtuFormat, 8u); // R8UN
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(texture->data[y * 8 + x], x < 5 && y < 3 ? 10 + y * 5 + x : 0) << x << "," << y;
    EXPECT_FALSE(DPU_Texture::loadFromFile("missing.png"));
    FileManager::getInstance().removeFileLoader(&loader);
}

TEST(PerlinNoisePixelSource, ValuesAndLostWrites)
{
    EXPECT_EQ(PerlinNoisePixelSource::valueOfNoise(-1.0f), 0u);
    EXPECT_EQ(PerlinNoisePixelSource::valueOfNoise(1.0f), 10000u);
    EXPECT_EQ(PerlinNoisePixelSource::valueOfNoise(-3.0f), 0u);
    EXPECT_EQ(PerlinNoisePixelSource::valueOfNoise(2.0f), 10000u);
    EXPECT_EQ(PerlinNoisePixelSource::valueOfNoise(0.0f), 5000u);

    PerlinNoisePixelSource source(4.0f / 64.0f, 3, 0.5f, 17);
    ASSERT_TRUE(source.initialize("Perlin Noise", 64, 64, 8, 8, 16, 16, 0, nullptr, 0));
    source.assignBitmapId();
    EXPECT_STREQ(source.getClassName(), "ProceduralDensityPixelSource");
    EXPECT_TRUE(source.hasTileData(5));
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    const uint32_t noise = source.getValue(9, 10);
    EXPECT_LE(noise, 10000u);
    EXPECT_EQ(cache->getValue(&source, 9, 10), noise);
    cache->setValueBits(&source, 9, 10, noise ^ 0x155, 0xFFFF);
    EXPECT_EQ(cache->getValue(&source, 9, 10), noise ^ 0x155);
    cache->removeBitmap(&source);
    EXPECT_EQ(cache->getValue(&source, 9, 10), noise);
}

TEST(DPU_Texture, BlockCompressedImagesBecomeRgbaWithAllLevels)
{
    testutil::TempDir dir;
    NativeFileLoader loader(0, (dir.path().string() + "/").c_str());
    FileManager::getInstance().addFileLoader(&loader);
    ImageDesc image;
    image.width = 256;
    image.height = 256;
    image.maxMipLevel = 8;
    image.numChannels = 4;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_BC1;
    std::vector<uint8_t> blocks;
    for (uint32_t level = 0; level <= 8; ++level)
    {
        uint32_t side = 256u >> level;
        uint32_t count = ((side + 3) / 4) * ((side + 3) / 4);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
            blocks.insert(blocks.end(), red, red + 8);
        }
    }
    image.data = blocks.data();
    image.dataSize = uint32_t(blocks.size());
    ASSERT_TRUE(ImageUtil::saveImage("red.dds", image));
    auto texture = DPU_Texture::loadFromFile("red.dds");
    FileManager::getInstance().removeFileLoader(&loader);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixelFormat, PF_BYTE_RGBA32);
    EXPECT_EQ(texture->mipCount, 9u);
    EXPECT_EQ(texture->mipOffsets[8], 349520u);
    const uint8_t* last = texture->data + texture->mipOffsets[8];
    EXPECT_EQ(last[0], 255);
    EXPECT_EQ(last[1], 0);
    EXPECT_EQ(last[3], 255);
    EXPECT_EQ(texture->data[4 * 1000], 255);
}
