#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "ImageFileTestUtil.h"

namespace image_files_test
{
using image_file_test::ImageFileFixture;
using image_file_test::OwnedImage;

TEST(ImageFileKind, ByName)
{
    struct Case
    {
        const char* path;
        ImageFileType type;
    };
    const Case cases[] = {
        {"a/b.dds", IFT_DDS},  {"x.PNG", IFT_PNG},     {"x.jpg", IFT_JPEG},   {"x.jpeg", IFT_UNKNOWN},
        {"x.Hdr", IFT_HDR},    {"x.dxt", IFT_QS2D},    {"x.AST", IFT_QS2D},   {"x.pvr", IFT_QS2D},
        {"x.etc", IFT_QS2D},   {"noextension", IFT_UNKNOWN}, {"x.png.bak", IFT_UNKNOWN},
        {"v1.jpg_assets/tex", IFT_UNKNOWN}, {"a.png/b", IFT_UNKNOWN}, {"a.png/b.dds", IFT_DDS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageUtil::getFileType(c.path), c.type) << c.path;
}

TEST(ImageFileKind, ByContent)
{
    auto bytes = [](std::initializer_list<int> head, size_t size) {
        std::string s(size, '\0');
        size_t i = 0;
        for (int b : head)
            s[i++] = char(b);
        return s;
    };
    std::string dds = "DDS " + std::string(124, '\0');
    std::string jfif = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, 30);
    std::string exifLater = bytes({0, 0, 0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f'}, 30);
    std::string jpegNoApp = bytes({0xFF, 0xD8, 0xFF, 0xDB}, 30);
    // The first marker decides even when a good one follows.
    std::string wrongThenRight = bytes({0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 'J', 'F', 'I', 'F'}, 30);
    struct Case
    {
        std::string data;
        ImageFileType type;
    };
    const Case cases[] = {
        {dds, IFT_DDS},
        {dds.substr(0, 100), IFT_UNKNOWN},
        {"QS2D" + std::string(44, '\0'), IFT_QS2D},
        {"\x89PNG\r\n\x1a\n", IFT_PNG},
        {jfif, IFT_JPEG},
        {exifLater, IFT_JPEG},
        {jpegNoApp, IFT_UNKNOWN},
        {wrongThenRight, IFT_UNKNOWN},
        {jfif.substr(0, 25), IFT_UNKNOWN},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n", IFT_HDR},
        {"#?RGBE\n\n-Y 2 +X 3\n", IFT_HDR},
        {"#?RADIANCE\n\n+X 3 -Y 2\n", IFT_UNKNOWN},
        {"text -Y 2 +X 3\n", IFT_UNKNOWN},
        {"", IFT_UNKNOWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageUtil::getFileTypeFromData(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.type)
            << c.data.substr(0, 12);
}

TEST(ImageRecord, DropMipLevels)
{
    ImageDesc image;
    image.width = 1024;
    image.height = 4;
    image.maxMipLevel = 10;
    image.format = IF_RGBA;
    image.dataType = IDT_UNSIGNED_BYTE;
    EXPECT_EQ(image.dropMipLevels(0), 0u);
    EXPECT_EQ(image.dropMipLevels(2), 1024u * 4 * 4 + 512 * 2 * 4);
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 1u);
    EXPECT_EQ(image.depth, 1u);
    EXPECT_EQ(image.maxMipLevel, 8u);

}

class ImageFiles : public ImageFileFixture
{
};

TEST_F(ImageFiles, UnsupportedSaveNameIsReported)
{
    OwnedImage image;
    image.width = image.height = 1;
    image.format = IF_RGBA;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.numChannels = 4;
    image.setPixels({1, 2, 3, 4});
    EXPECT_FALSE(ImageUtil::saveImage("x.tga", image));
    EXPECT_EQ(mLog.all(), "Error: Can't save image file 'x.tga'. Format is not supported.\n");

}

// Only the file name's last extension chooses the writer; a known extension earlier in the name or
// in a folder name neither picks a writer nor stands in for an unknown last one.
TEST_F(ImageFiles, TheLastExtensionOfTheFileNameChoosesTheWriter)
{
    std::filesystem::create_directories(mDir.path() / "out" / "v1.jpg_assets");
    std::filesystem::create_directories(mDir.path() / "a.dds");
    struct Case
    {
        const char* name;
        ImageFileType written;
    };
    const Case cases[] = {
        {"y.PNG", IFT_PNG},
        {"out/good.png.dds", IFT_DDS},
        {"out/v1.jpg_assets/tex.dds", IFT_DDS},
        {"out/v1.jpg_assets/tex.jpg", IFT_JPEG},
        {"a.dds/b.png", IFT_PNG},
        {"pic.dds.jpg", IFT_JPEG},
        {"z.png.bak", IFT_UNKNOWN},
        {"out/v1.jpg_assets/noextension", IFT_UNKNOWN},
        {"x.pngx", IFT_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OwnedImage image;
        image.width = image.height = 4;
        image.dataType = IDT_UNSIGNED_BYTE;
        // The JPEG writer takes grey or RGB only.
        image.format = c.written == IFT_JPEG ? IF_RGB : IF_RGBA;
        image.numChannels = c.written == IFT_JPEG ? 3 : 4;
        image.setPixels(std::vector<uint8_t>(4 * 4 * image.numChannels, 200));
        mLog.clear();
        if (c.written == IFT_UNKNOWN)
        {
            EXPECT_FALSE(ImageUtil::saveImage(path(c.name).c_str(), image));
            EXPECT_EQ(mLog.all(), "Error: Can't save image file '" + path(c.name) + "'. Format is not supported.\n");
            EXPECT_FALSE(std::filesystem::exists(path(c.name)));
            continue;
        }
        ASSERT_TRUE(ImageUtil::saveImage(path(c.name).c_str(), image)) << mLog.all();
        const std::string bytes = readBytes(c.name);
        EXPECT_EQ(ImageUtil::getFileTypeFromData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                  c.written);
        EXPECT_EQ(ImageUtil::getFileType(path(c.name).c_str()), c.written);
        EXPECT_EQ(mLog.all(), "");
    }
}

TEST_F(ImageFiles, LoadsAreSilentForMissingAndEmptyFiles)
{
    writeBytes("empty.png", "");
    writeBytes("junk.bin", std::string(300, 'j'));
    for (const char* name : {"missing.png", "empty.png", "junk.bin"})
    {
        OwnedImage image;
        EXPECT_FALSE(ImageUtil::loadImage(path(name).c_str(), false, image, 0, true, true)) << name;
    }
    EXPECT_EQ(mLog.all(), "");
}

TEST_F(ImageFiles, OptionalImageKeepsOldValueOnFailureAndReplacesOnSuccess)
{
    OwnedImage image;
    image.width = 2;
    image.height = 1;
    image.format = IF_RGB;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.numChannels = 3;
    image.setPixels({1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(ImageUtil::saveImage(path("a.png").c_str(), image));
    image.width = 1;
    image.setPixels({9, 8, 7});
    ASSERT_TRUE(ImageUtil::saveImage(path("b.png").c_str(), image));

    OptionalImage optional;
    ImageUtil::loadOptionalImage(optional, path("a.png").c_str());
    ASSERT_TRUE(optional.hasValue);
    EXPECT_EQ(optional.width, 2u);
    uint8_t* first = optional.data;
    ImageUtil::loadOptionalImage(optional, path("missing.png").c_str());
    EXPECT_EQ(optional.data, first);
    ImageUtil::loadOptionalImage(optional, path("b.png").c_str());
    EXPECT_EQ(optional.width, 1u);
    ASSERT_EQ(optional.dataSize, 3u);
    EXPECT_EQ(optional.data[0], 9);
    EXPECT_EQ(optional.format, IF_RGB);
}
}

namespace image_files_test
{
TEST_F(ImageFiles, Qs2dNamesGoThroughTheContainer)
{
    OwnedImage image;
    image.width = image.height = 8;
    image.maxMipLevel = 1;
    image.format = IF_BC1;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.numChannels = 3;
    std::vector<uint8_t> blocks(32 + 8);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(i);
    image.setPixels(blocks);
    ASSERT_TRUE(ImageUtil::saveImage(path("t.DXT").c_str(), image));

    OwnedImage back;
    ASSERT_TRUE(ImageUtil::loadImage(path("t.DXT").c_str(), false, back, 0, true, true));
    EXPECT_EQ(back.format, IF_BC1);
    EXPECT_EQ(back.bytes(), blocks);

    OwnedImage header;
    bool needsFlip = false;
    uint64_t position = 0;
    uint8_t* copy = nullptr;
    ASSERT_TRUE(ImageUtil::loadImageHeader(path("t.DXT").c_str(), false, header, needsFlip, position, copy));
    std::unique_ptr<uint8_t[]> owner(copy);
    uint64_t offset = 0;
    uint32_t stored = 0, intermediate = 0, levelSize = 0;
    ASSERT_TRUE(ImageUtil::getMipmapLayout(path("t.DXT").c_str(), header, copy, 0, 0, position, offset, stored,
                                           intermediate, levelSize));
    EXPECT_EQ(stored, 32u);
    std::string file = readBytes("t.DXT");
    ASSERT_LE(offset + 32, file.size());
    EXPECT_EQ(std::memcmp(file.data() + offset, blocks.data(), 32), 0);
}

// Every image writer goes through the file layer's replacing write: a save that fails half-way
// (the disk runs out) leaves the old image whole, and a good save then replaces it.
TEST_F(ImageFiles, AFailedSaveLeavesTheOldImage)
{
    struct Case
    {
        const char* name;
        ImageFormat format;
        ImageDataType dataType;
        uint32_t channels;
        uint32_t sampleBytes;
    };
    const Case cases[] = {
        {"noise.png", IF_RGBA, IDT_UNSIGNED_BYTE, 4, 1}, {"noise.jpg", IF_RGB, IDT_UNSIGNED_BYTE, 3, 1},
        {"noise.dds", IF_RGBA, IDT_UNSIGNED_BYTE, 4, 1}, {"noise.hdr", IF_RGB, IDT_SIGNED_FLOAT, 3, 4},
        {"noise.dxt", IF_UNKNOWN, IDT_UNSIGNED_BYTE, 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        OwnedImage image;
        image.width = image.height = 64;
        image.format = c.format;
        image.dataType = c.dataType;
        image.numChannels = c.channels;
        // Noise does not compress: every format needs far more than the limit below.
        std::vector<uint8_t> pixels(64 * 64 * c.channels * c.sampleBytes);
        uint32_t state = 12345;
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            state = state * 1103515245u + 12345u;
            pixels[i] = static_cast<uint8_t>(state >> 16);
        }
        if (c.dataType == IDT_SIGNED_FLOAT)
            for (size_t i = 0; i < pixels.size(); i += 4)
            {
                const float value = static_cast<float>(pixels[i]) / 16.0f;
                std::memcpy(&pixels[i], &value, 4);
            }
        image.setPixels(pixels);

        writeBytes(c.name, "old image");
        {
            testutil::FileSizeLimit limit(2048);
            EXPECT_FALSE(ImageUtil::saveImage(path(c.name).c_str(), image));
        }
        EXPECT_EQ(readBytes(c.name), "old image");
        EXPECT_EQ(testutil::listFolder(mDir.path()), std::vector<std::string>{c.name});

        mLog.clear();
        ASSERT_TRUE(ImageUtil::saveImage(path(c.name).c_str(), image));
        EXPECT_GT(readBytes(c.name).size(), 2048u);
        EXPECT_EQ(testutil::listFolder(mDir.path()), std::vector<std::string>{c.name});
        std::filesystem::remove(path(c.name));
    }
}
}
