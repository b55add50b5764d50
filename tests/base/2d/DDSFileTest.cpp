#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "base/2d/DDSStreamInfo.h"
#include "ImageFileTestUtil.h"

namespace dds_file_test
{
using image_file_test::ImageFileFixture;
using image_file_test::OwnedImage;

constexpr uint32_t MARKER = 0x288AE8D9;

uint32_t fourCC(const char* s)
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// A DDS file described by its header words; the data follows as given.
struct DDSBuilder
{
    uint32_t width = 4, height = 4, depth = 0, mipCount = 1;
    uint32_t caps = 0x1000, caps2 = 0;
    uint32_t pixelFlags = 0x4, fourcc = fourCC("DXT1"), bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t reserved[3] = {0, 0, 0};
    bool dx10 = false;
    uint32_t dxgi = 0, arraySize = 1;

    std::string build(const std::string& data) const
    {
        std::string out(4 + 124 + (dx10 ? 20 : 0), '\0');
        std::memcpy(&out[0], "DDS ", 4);
        auto put = [&](uint32_t offset, uint32_t v) { std::memcpy(&out[4 + offset], &v, 4); };
        put(0, 124);
        put(8, height);
        put(12, width);
        put(20, depth);
        put(24, mipCount);
        put(28, reserved[0]);
        put(32, reserved[1]);
        put(36, reserved[2]);
        put(72, 32);
        put(76, dx10 ? 0x4 : pixelFlags);
        put(80, dx10 ? fourCC("DX10") : fourcc);
        put(84, bitCount);
        for (int i = 0; i < 4; ++i)
            put(88 + 4 * i, masks[i]);
        put(104, mipCount > 1 ? caps | 0x400000 : caps);
        put(108, caps2);
        if (dx10)
        {
            put(124, dxgi);
            put(128, 3);
            put(136, arraySize);
        }
        return out + data;
    }
};

// Level i of a chain filled with the byte i + 1, so dropped and kept levels can be told apart.
std::string bc1Chain(uint32_t size, uint32_t levels)
{
    std::string out;
    for (uint32_t i = 0; i < levels; ++i)
    {
        uint32_t s = std::max(1u, size >> i);
        out += std::string(ImageUtil::getMemorySize(s, s, 1, IF_BC1, IDT_UNSIGNED_BYTE), char(i + 1));
    }
    return out;
}

class DDSFile : public ImageFileFixture
{
protected:
    bool loadBytes(const std::string& name, const std::string& bytes, OwnedImage& image, uint32_t skip = 0,
                   bool flip = false)
    {
        return ImageUtil::loadDDSFromMemory(name.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size(), flip, image, skip);
    }
};

TEST_F(DDSFile, MipSkipKeepsBlockLevelsOfAtLeastFourTexels)
{
    DDSBuilder builder;
    builder.width = builder.height = 512;
    builder.mipCount = 10;
    std::string file = builder.build(bc1Chain(512, 10));
    OwnedImage image;
    ASSERT_TRUE(loadBytes("tex.dds", file, image, 9));
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_EQ(image.maxMipLevel, 2u);
    EXPECT_EQ(image.format, IF_BC1);
    ASSERT_EQ(image.dataSize, 24u);
    // Levels 7, 8 and 9 of the file (4x4, 2x2, 1x1), one block each.
    EXPECT_EQ(image.data[0], 8);
    EXPECT_EQ(image.data[8], 9);
    EXPECT_EQ(image.data[16], 10);
}

TEST_F(DDSFile, SkipRequestFollowsEngineFieldsAndName)
{
    struct Case
    {
        const char* name;
        bool marker;
        uint32_t alreadySkipped;
        uint32_t flags;
        uint32_t request;
        uint32_t expectedDropped;
    };
    const Case cases[] = {
        {"a.dds", true, 2, 0, 3, 1},    // the file lost 2 already: 3 - 2
        {"a.dds", true, 2, 0, 1, 1},    // a smaller request is used as it is
        {"a.dds", true, 0, 0x10, 3, 0}, // keep all levels
        {"aH.dds", false, 0, 0, 3, 0},  // names ending in H never lose levels
        {"aH.dds", true, 2, 0, 3, 1},   // ... unless the file already lost some
        {"a.dds", false, 0, 0, 3, 3},
    };
    for (const Case& c : cases)
    {
        DDSBuilder builder;
        builder.width = builder.height = 64;
        builder.mipCount = 7;
        if (c.marker)
        {
            builder.reserved[0] = MARKER;
            builder.reserved[1] = c.alreadySkipped;
            builder.reserved[2] = c.flags;
        }
        OwnedImage image;
        ASSERT_TRUE(loadBytes(c.name, builder.build(bc1Chain(64, 7)), image, c.request)) << c.name;
        EXPECT_EQ(image.maxMipLevel, 6 - c.expectedDropped) << c.name << " request " << c.request;
        EXPECT_EQ(image.width, 64u >> c.expectedDropped) << c.name;
    }
}

TEST_F(DDSFile, ShortOrCraftedFilesFailAsCorrupt)
{
    DDSBuilder builder;
    builder.width = builder.height = 512;
    builder.mipCount = 10;
    std::string full = builder.build(bc1Chain(512, 10));

    DDSBuilder huge = builder;
    huge.width = huge.height = 0xFFFFFFF0u;
    DDSBuilder manyLevels = builder;
    manyLevels.mipCount = 0xFFFFFFFFu;
    DDSBuilder manyLayers;
    manyLayers.dx10 = true;
    manyLayers.dxgi = 71;
    manyLayers.arraySize = 0x7FFFFFFFu;
    DDSBuilder bigArray;
    bigArray.width = bigArray.height = 16384;
    bigArray.dx10 = true;
    bigArray.dxgi = 28;
    bigArray.arraySize = 60000;

    const std::string files[] = {
        full.substr(0, full.size() - 1),
        huge.build(std::string(64, '\0')),
        manyLevels.build(bc1Chain(512, 10)),
        manyLayers.build(std::string(8, '\0')),
        bigArray.build(std::string(64, '\0')),
    };
    for (const std::string& file : files)
    {
        mLog.clear();
        OwnedImage image;
        EXPECT_FALSE(loadBytes("bad.dds", file, image));
        EXPECT_EQ(mLog.all(), "Error: Corrupt dds image file 'bad.dds'.\n");
        EXPECT_EQ(image.data, nullptr);
    }
}

TEST_F(DDSFile, HeaderProblemsAreNamed)
{
    struct Case
    {
        uint32_t pixelFlags, fourcc, bitCount, alphaMask;
        const char* message;
    };
    const Case cases[] = {
        {0x4, fourCC("XYZW"), 0, 0, "Error: 'f.dds' has an invalid dxt format, only BC1, BC2 BC3, BC4 and BC5 are support.\n"},
        {0x41, 0, 32, 0x3, "Error: 'f.dds' has unsupported pixel format DDS_A2R10G10B10.\n"},
        {0x41, 0, 16, 0x8000, "Error: 'f.dds' has unsupported pixel format DDS_A1R5G5B5.\n"},
        {0x41, 0, 16, 0xF000, "Error: 'f.dds' has unsupported pixel format DDS_A4R4G4B4.\n"},
        {0x41, 0, 24, 0xFF, "Error: 'f.dds' has unsupported pixel format (unknown format).\n"},
        {0x40, 0, 32, 0, "Error: 'f.dds' has unsupported pixel format DDS_X8R8G8B8.\n"},
        {0x40, 0, 16, 0, "Error: 'f.dds' has unsupported pixel format DDS_R5G6B5.\n"},
        {0x40, 0, 8, 0, "Error: 'f.dds' has unsupported pixel format (Unknow RGB format).\n"},
        {0x1, 0, 8, 0, "Error: 'f.dds' has unsupported 2 channel pixel format.\n"},
        {0x0, 0, 16, 0, "Error: 'f.dds' has unsupported 1 channel pixel format.\n"},
    };
    for (const Case& c : cases)
    {
        mLog.clear();
        DDSBuilder builder;
        builder.pixelFlags = c.pixelFlags;
        builder.fourcc = c.fourcc;
        builder.bitCount = c.bitCount;
        builder.masks[3] = c.alphaMask;
        OwnedImage image;
        EXPECT_FALSE(loadBytes("f.dds", builder.build(std::string(256, '\0')), image));
        EXPECT_EQ(mLog.all(), c.message);
    }

    mLog.clear();
    OwnedImage image;
    EXPECT_FALSE(loadBytes("f.dds", std::string(100, 'x'), image));
    DDSBuilder dx10;
    dx10.dx10 = true;
    EXPECT_FALSE(loadBytes("f.dds", dx10.build("").substr(0, 140), image));
    dx10.dxgi = 29; // the sRGB variant is not accepted
    EXPECT_FALSE(loadBytes("f.dds", dx10.build(std::string(64, '\0')), image));
    EXPECT_EQ(mLog.all(), "Error: Invalid dds file 'f.dds'\nError: Invalid dx10 dds file 'f.dds'\n"
                          "Error: 'f.dds' has an invalid dx10 format.\n");
}

TEST_F(DDSFile, UncompressedLayoutsFollowTheMasks)
{
    struct Case
    {
        uint32_t flags, bitCount, red, blue;
        ImageFormat format;
        uint32_t channels;
    };
    const Case cases[] = {
        {0x41, 32, 0xFF, 0xFF0000, IF_RGBA, 4}, {0x41, 32, 0xFF0000, 0xFF, IF_BGRA, 4},
        {0x40, 24, 0xFF, 0xFF0000, IF_RGB, 3},  {0x40, 24, 0xFF0000, 0xFF, IF_BGR, 3},
        {0x1, 16, 0, 0, IF_RG, 2},              {0x0, 8, 0, 0, IF_R, 1},
    };
    for (const Case& c : cases)
    {
        DDSBuilder builder;
        builder.width = 2;
        builder.height = 2;
        builder.pixelFlags = c.flags;
        builder.bitCount = c.bitCount;
        builder.masks[0] = c.red;
        builder.masks[2] = c.blue;
        builder.masks[3] = c.bitCount == 32 ? 0xFF000000 : 0;
        OwnedImage image;
        ASSERT_TRUE(loadBytes("u.dds", builder.build(std::string(4 * c.channels, '\7')), image));
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.numChannels, c.channels);
        EXPECT_EQ(image.dataSize, 4 * c.channels);
    }
}

TEST_F(DDSFile, CubeMapsFlipWhenStoredOrientationMatchesTheRequest)
{
    // One RGBA8 texel column of two rows per face: row 0 = 1s, row 1 = 2s.
    std::string face = std::string(4, '\1') + std::string(4, '\2');
    for (bool cube : {true, false})
    {
        DDSBuilder builder;
        builder.width = 1;
        builder.height = 2;
        builder.pixelFlags = 0x41;
        builder.bitCount = 32;
        builder.masks[0] = 0xFF;
        builder.masks[2] = 0xFF0000;
        builder.masks[3] = 0xFF000000;
        builder.reserved[0] = MARKER;
        builder.reserved[2] = 0x1; // stored flipped
        std::string data = face;
        if (cube)
        {
            builder.caps |= 0x8;
            builder.caps2 = 0xFE00;
            data = face + face + face + face + face + face;
        }
        OwnedImage image;
        ASSERT_TRUE(loadBytes("c.dds", builder.build(data), image, 0, true));
        EXPECT_EQ(image.textureType, cube ? TT_CUBE : TT_2D);
        EXPECT_EQ(image.flipped, 1u);
        EXPECT_EQ(image.data[0], cube ? 2 : 1) << (cube ? "cube" : "2D");
    }
}

TEST_F(DDSFile, WriterChoosesHeaders)
{
    struct Case
    {
        ImageFormat format;
        ImageDataType type;
        uint32_t channels;
        TextureType textureType;
        uint32_t arraySize;
        bool ok;
        bool dx10;
        uint32_t dxgiOrFourCC;
    };
    const Case cases[] = {
        {IF_BGRA, IDT_UNSIGNED_BYTE, 4, TT_2D, 1, true, true, 87},
        {IF_RGBA, IDT_UNSIGNED_BYTE, 4, TT_2D, 1, true, false, 0},
        {IF_RGBA, IDT_UNSIGNED_BYTE, 4, TT_2D_ARRAY, 1, false, true, 0},
        {IF_RGBA, IDT_UNSIGNED_BYTE, 4, TT_2D_ARRAY, 3, true, true, 28},
        {IF_BC1, IDT_UNSIGNED_BYTE, 3, TT_2D, 1, true, false, fourCC("DXT1")},
        {IF_BC3, IDT_UNSIGNED_BYTE, 4, TT_2D, 1, true, false, fourCC("DXT5")},
        {IF_BC7, IDT_UNSIGNED_BYTE, 4, TT_2D, 1, true, true, 98},
        {IF_RGBA, IDT_SIGNED_HALF, 4, TT_2D, 1, true, false, 113},
        {IF_RGB, IDT_SIGNED_FLOAT, 3, TT_2D, 1, false, false, 0},
        {IF_R, IDT_UNSIGNED_SHORT, 1, TT_2D, 1, true, true, 56},
    };
    for (const Case& c : cases)
    {
        ImageDesc image;
        image.width = image.height = 8;
        image.format = c.format;
        image.dataType = c.type;
        image.numChannels = c.channels;
        image.textureType = c.textureType;
        image.arraySize = c.arraySize;
        uint8_t header[124], dx10[20];
        bool usesDX10 = false;
        ASSERT_EQ(ImageUtil::buildDDSHeader(image, header, dx10, usesDX10), c.ok) << c.format;
        if (!c.ok)
            continue;
        EXPECT_EQ(usesDX10, c.dx10) << c.format;
        uint32_t word;
        if (c.dx10)
            std::memcpy(&word, dx10, 4);
        else
            std::memcpy(&word, header + 80, 4);
        EXPECT_EQ(word, c.dxgiOrFourCC) << c.format;
        if (c.format == IF_RGBA && !c.dx10 && c.type == IDT_UNSIGNED_BYTE)
        {
            uint32_t masks[5];
            std::memcpy(masks, header + 84, sizeof(masks));
            EXPECT_EQ(masks[0], 32u);
            EXPECT_EQ(masks[1], 0xFFu);
            EXPECT_EQ(masks[4], 0xFF000000u);
        }
    }
}

TEST_F(DDSFile, SavedImagesReadBackWithTheirEngineFields)
{
    OwnedImage image;
    image.width = image.height = 8;
    image.maxMipLevel = 3;
    image.format = IF_BC7;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.numChannels = 4;
    image.rawFormatIntended = 1;
    image.keepAllMips = 1;
    std::vector<uint8_t> pixels(64 + 16 * 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7);
    image.setPixels(pixels);
    ASSERT_TRUE(ImageUtil::saveImage(path("bc7.dds").c_str(), image));

    OwnedImage back;
    ASSERT_TRUE(ImageUtil::loadImage(path("bc7.dds").c_str(), false, back, 2, true, true));
    EXPECT_EQ(back.numChannels, 4u);
    EXPECT_EQ(back.rawFormatIntended, 1);
    EXPECT_EQ(back.maxMipLevel, 3u) << "keepAllMips ignores the skip request";
    EXPECT_EQ(back.bytes(), pixels);
    EXPECT_EQ(back.isTextureFile, 1);

    // The same file without the marker: three channels and the warning.
    std::string bytes = readBytes("bc7.dds");
    std::memset(&bytes[4 + 28], 0, 12);
    OwnedImage plain;
    ASSERT_TRUE(loadBytes("other.dds", bytes, plain));
    EXPECT_EQ(plain.numChannels, 3u);
    EXPECT_EQ(mLog.all(), "Warning: 'other.dds' (BC7) has undefined channel count, assuming 3 channels.\n");
}

TEST_F(DDSFile, WriteFailureIsReported)
{
    OwnedImage image;
    image.width = image.height = 4;
    image.format = IF_RGBA;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.numChannels = 4;
    image.setPixels(std::vector<uint8_t>(64, 1));
    EXPECT_FALSE(ImageUtil::saveDDS("/dev/full", image));

    // An image the writer has no header for leaves an existing file as it was.
    writeBytes("keep.dds", "old texture");
    image.numChannels = 3;
    image.format = IF_RGB;
    image.dataType = IDT_SIGNED_FLOAT;
    EXPECT_FALSE(ImageUtil::saveDDS(path("keep.dds").c_str(), image));
    EXPECT_EQ(readBytes("keep.dds"), "old texture");
}

TEST_F(DDSFile, StreamingLoadLeavesOutLevelsAndReloadsThem)
{
    // 64x64 RGBA8, 7 levels; level i filled with i + 1.
    DDSBuilder builder;
    builder.width = builder.height = 64;
    builder.mipCount = 7;
    builder.pixelFlags = 0x41;
    builder.bitCount = 32;
    builder.masks[0] = 0xFF;
    builder.masks[2] = 0xFF0000;
    builder.masks[3] = 0xFF000000;
    std::string data;
    for (uint32_t i = 0; i < 7; ++i)
    {
        uint32_t s = 64 >> i;
        data += std::string(s * s * 4, char(i + 1));
    }
    writeBytes("s.dds", builder.build(data));

    OwnedImage image;
    DDSStreamInfo info;
    // Budget 1 holds levels 6 .. 3 (4 + 16 + 64 + 256 bytes), not level 2.
    ASSERT_TRUE(ImageUtil::loadDDS(path("s.dds").c_str(), false, 400, 1u << 20, false, image, info));
    EXPECT_EQ(info.droppedLevels, 3u);
    EXPECT_EQ(info.count1, 4u);
    EXPECT_EQ(info.count2, 7u);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.maxMipLevel, 3u);
    ASSERT_EQ(image.dataSize, 256u + 64 + 16 + 4);
    EXPECT_EQ(image.data[0], 4);
    EXPECT_EQ(image.data[image.dataSize - 1], 7);
    ASSERT_NE(info.headerCopy, nullptr);
    EXPECT_EQ(info.dataOffset, 128u);
    EXPECT_EQ(info.savedDesc.width, 64u);

    // Levels 1 and 2 of the original chain.
    uint8_t small[4];
    uint8_t* buffer = small;
    uint32_t allocated = 0, size = sizeof(small);
    ASSERT_TRUE(ImageUtil::reloadDDSMipLevels(path("s.dds").c_str(), 1, 2, info, buffer, allocated, size));
    ASSERT_NE(buffer, small);
    std::unique_ptr<uint8_t[]> owned(buffer);
    EXPECT_EQ(size, 32u * 32 * 4 + 16 * 16 * 4);
    EXPECT_EQ(allocated, size);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[size - 1], 3);
    // A level range beyond the chain is refused.
    EXPECT_FALSE(ImageUtil::reloadDDSMipLevels(path("s.dds").c_str(), 5, 3, info, buffer, allocated, size));
    delete[] info.headerCopy;
}

TEST_F(DDSFile, HeaderOnlyLoadLocatesLevels)
{
    DDSBuilder builder;
    builder.width = builder.height = 16;
    builder.mipCount = 5;
    builder.caps |= 0x8;
    builder.caps2 = 0xFE00;
    std::string chain = bc1Chain(16, 5);
    std::string data;
    for (int face = 0; face < 6; ++face)
        data += chain;
    writeBytes("cube.dds", builder.build(data));

    OwnedImage image;
    bool needsFlip = true;
    uint64_t position = 0;
    uint8_t* header = nullptr;
    ASSERT_TRUE(ImageUtil::loadImageHeader(path("cube.dds").c_str(), false, image, needsFlip, position, header));
    std::unique_ptr<uint8_t[]> headerOwner(header);
    EXPECT_EQ(position, 128u);
    EXPECT_EQ(image.textureType, TT_CUBE);
    EXPECT_TRUE(needsFlip) << "cube maps stored upright are flipped for an upright request";
    EXPECT_EQ(image.data, nullptr);

    uint64_t offset = 0;
    uint32_t stored = 0, intermediate = 1, level = 0;
    ASSERT_TRUE(ImageUtil::getMipmapLayout(path("cube.dds").c_str(), image, header, 2, 1, position, offset, stored,
                                           intermediate, level));
    EXPECT_EQ(offset, 128u + 2 * chain.size() + 128);
    EXPECT_EQ(stored, 32u);
    EXPECT_EQ(level, 32u);
    EXPECT_EQ(intermediate, 0u);
    EXPECT_FALSE(ImageUtil::getMipmapLayout(path("cube.dds").c_str(), image, header, 6, 0, position, offset, stored,
                                            intermediate, level));
    EXPECT_FALSE(ImageUtil::getMipmapLayout(path("cube.dds").c_str(), image, header, 0, 5, position, offset, stored,
                                            intermediate, level));

    EXPECT_FALSE(ImageUtil::loadImageHeader(path("none.dds").c_str(), false, image, needsFlip, position, header));
    EXPECT_TRUE(mLog.contains("Error: Missing dds file '" + path("none.dds") + "'\n"));

    // Levels are read later at offsets from this header, so a file too short for them fails now.
    writeBytes("short.dds", builder.build(data.substr(1)));
    header = nullptr;
    OwnedImage shortImage;
    EXPECT_FALSE(ImageUtil::loadImageHeader(path("short.dds").c_str(), false, shortImage, needsFlip, position, header));
    EXPECT_EQ(header, nullptr);
    EXPECT_TRUE(mLog.contains("Error: Corrupt dds image file '" + path("short.dds") + "'.\n"));
}
}
