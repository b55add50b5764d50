#include <gtest/gtest.h>

#include <cstring>

#include "ImageFileTestUtil.h"

namespace hdr_file_test
{
using image_file_test::ImageFileFixture;
using image_file_test::OwnedImage;

const std::string HEADER_START = "#?RADIANCE\n#Made with Vantor Engine\nFORMAT=32-bit_rle_rgbe\n\n";

void setFloats(OwnedImage& image, uint32_t width, uint32_t height, const std::vector<float>& rgb)
{
    image.width = width;
    image.height = height;
    image.format = IF_RGB;
    image.dataType = IDT_SIGNED_FLOAT;
    image.numChannels = 3;
    std::vector<uint8_t> bytes(rgb.size() * 4);
    std::memcpy(bytes.data(), rgb.data(), bytes.size());
    image.setPixels(bytes);
}

std::vector<float> floatsOf(const OwnedImage& image)
{
    std::vector<float> out(image.dataSize / 4);
    std::memcpy(out.data(), image.data, image.dataSize);
    return out;
}

class HdrFile : public ImageFileFixture
{
protected:
    bool loadBytes(const std::string& bytes, OwnedImage& image, bool flip = false)
    {
        return ImageUtil::loadHdrFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), flip, image);
    }
};

TEST_F(HdrFile, PixelsEncodeAsRgbeAndReadBack)
{
    OwnedImage image;
    setFloats(image, 2, 1, {1.0f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(ImageUtil::saveImage(path("p.hdr").c_str(), image));
    std::string file = readBytes("p.hdr");
    std::string header = HEADER_START + "-Y 1 +X 2\n";
    ASSERT_EQ(file.substr(0, header.size()), header);
    EXPECT_EQ(file.substr(header.size()), std::string("\x80\x40\x20\x81\0\0\0\0", 8));

    OwnedImage back;
    ASSERT_TRUE(ImageUtil::loadImage(path("p.hdr").c_str(), false, back, 0, true, true));
    EXPECT_EQ(back.format, IF_RGB);
    EXPECT_EQ(back.dataType, IDT_SIGNED_FLOAT);
    EXPECT_EQ(back.numChannels, 3u);
    EXPECT_EQ(back.dataSize, 24u);
    EXPECT_EQ(floatsOf(back), (std::vector<float>{1.0f, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(HdrFile, ScanlinesAreFlatBelowEightAndRunLengthFromEight)
{
    for (uint32_t width : {7u, 8u, 300u})
    {
        std::vector<float> rgb;
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (float v : {0.5f, float(y + 1), x % 5 == 0 ? 2.0f : 0.125f})
                    rgb.push_back(v);
        OwnedImage image;
        setFloats(image, width, 3, rgb);
        std::string name = "w" + std::to_string(width) + ".hdr";
        ASSERT_TRUE(ImageUtil::saveHdr(path(name).c_str(), image));
        std::string file = readBytes(name);
        std::string header = HEADER_START + "-Y 3 +X " + std::to_string(width) + "\n";
        std::string firstLine = file.substr(header.size(), 4);
        if (width < 8)
            EXPECT_EQ(file.size(), header.size() + width * 3 * 4);
        else
            EXPECT_EQ(firstLine, (std::string{2, 2, char(width >> 8), char(width & 255)})) << width;

        OwnedImage back;
        ASSERT_TRUE(loadBytes(file, back)) << width;
        ASSERT_EQ(back.width, width);
        // Every value above is exact in RGBE with the row's largest component.
        std::vector<float> out = floatsOf(back);
        ASSERT_EQ(out.size(), rgb.size());
        for (size_t i = 0; i < rgb.size(); i += 3)
            EXPECT_FLOAT_EQ(out[i + 1], rgb[i + 1]) << width << " at " << i;
    }
}

TEST_F(HdrFile, LongRunsSplitAt127)
{
    OwnedImage image;
    setFloats(image, 300, 1, std::vector<float>(900, 1.0f));
    ASSERT_TRUE(ImageUtil::saveHdr(path("runs.hdr").c_str(), image));
    std::string file = readBytes("runs.hdr");
    size_t at = (HEADER_START + "-Y 1 +X 300\n").size() + 4;
    // The R plane: 127, 127 and 46 times the byte 128.
    EXPECT_EQ(file.substr(at, 6), std::string("\xFF\x80\xFF\x80\xAE\x80"));
}

TEST_F(HdrFile, FlippedImagesRoundTrip)
{
    OwnedImage image;
    std::vector<float> rgb(48);
    for (size_t i = 0; i < 24; ++i)
        rgb[i] = 1.0f;
    for (size_t i = 24; i < 48; ++i)
        rgb[i] = 4.0f;
    setFloats(image, 8, 2, rgb);
    image.flipped = 1;
    ASSERT_TRUE(ImageUtil::saveHdr(path("f.hdr").c_str(), image));
    OwnedImage plain, flipped;
    std::string file = readBytes("f.hdr");
    ASSERT_TRUE(loadBytes(file, plain));
    ASSERT_TRUE(loadBytes(file, flipped, true));
    EXPECT_EQ(floatsOf(plain)[0], 4.0f);
    EXPECT_EQ(floatsOf(flipped), rgb);
    EXPECT_EQ(flipped.flipped, 1u);
}

TEST_F(HdrFile, BadInputFails)
{
    OwnedImage image;
    setFloats(image, 8, 2, std::vector<float>(48, 0.75f));
    ASSERT_TRUE(ImageUtil::saveHdr(path("good.hdr").c_str(), image));
    std::string good = readBytes("good.hdr");
    size_t data = (HEADER_START + "-Y 2 +X 8\n").size();

    std::string otherWidth = good;
    otherWidth[data + 3] = 9;
    std::string zeroCount = good;
    zeroCount[data + 4] = 0;
    std::string headerOnly = HEADER_START + "-Y 2 +X 8\n";
    std::string manyRows = HEADER_START + "-Y 4000000000 +X 4000000000\n" + good.substr(data);
    std::string overflowing = HEADER_START + "-Y 99999999999999999999 +X 8\n";
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"scanline states another width", otherWidth},
        {"zero count byte", zeroCount},
        {"cut in a scanline", good.substr(0, good.size() - 3)},
        {"no pixel data", headerOnly},
        {"rows the data cannot hold", manyRows},
        {"number overflow", overflowing},
        {"no resolution", HEADER_START},
        {"width missing", HEADER_START + "-Y 2 +X "},
    };
    for (const Case& c : cases)
    {
        OwnedImage back;
        EXPECT_FALSE(loadBytes(c.bytes, back)) << c.what;
        EXPECT_EQ(back.data, nullptr) << c.what;
    }

    image.numChannels = 4;
    image.format = IF_RGBA;
    EXPECT_FALSE(ImageUtil::saveHdr(path("rgba.hdr").c_str(), image));
    image.format = IF_RGB;
    image.numChannels = 3;
    image.dataType = IDT_UNSIGNED_BYTE;
    EXPECT_FALSE(ImageUtil::saveHdr(path("bytes.hdr").c_str(), image));
    EXPECT_EQ(mLog.all(), "");
}
}
