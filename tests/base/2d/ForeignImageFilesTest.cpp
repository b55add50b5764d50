// Images written by another program (ImageMagick) load with the size and pixels it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/2d/BCDecoder.h"
#include "ImageFileTestUtil.h"

namespace foreign_image_files_test
{
using image_file_test::ImageFileFixture;
using image_file_test::OwnedImage;

class ForeignImageFiles : public ImageFileFixture
{
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        // 16x8 of flat 4x4 blocks in six colours, so block compression keeps them exact.
        convert("-size 16x8 xc:'rgb(255,0,0)' -fill 'rgb(0,0,255)' -draw 'rectangle 4,0 7,3' "
                "-fill 'rgb(0,255,0)' -draw 'rectangle 8,0 11,7' -fill white -draw 'rectangle 12,4 15,7' "
                "-fill black -draw 'rectangle 0,4 3,7' -fill 'rgb(255,255,0)' -draw 'rectangle 4,4 7,7' "
                "-type TrueColor source.png");
        convert("source.png -depth 8 rgb:source.rgb");
        std::string raw = readBytes("source.rgb");
        mExpected.assign(raw.begin(), raw.end());
        ASSERT_EQ(mExpected.size(), 16u * 8 * 3);
    }

    void load(const std::string& name, OwnedImage& image)
    {
        ASSERT_TRUE(ImageUtil::loadImage(path(name).c_str(), false, image, 0, true, true)) << name;
        EXPECT_EQ(image.width, 16u) << name;
        EXPECT_EQ(image.height, 8u) << name;
    }

    // Compares RGB texels given by a lookup against the source, with a tolerance.
    template <typename Texel>
    void expectPixels(const std::string& name, Texel texel, int tolerance)
    {
        for (uint32_t i = 0; i < 16 * 8; ++i)
        {
            uint8_t rgb[3];
            texel(i, rgb);
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_NEAR(rgb[c], mExpected[i * 3 + c], tolerance) << name << " texel " << i << " channel " << c;
        }
    }

    std::vector<uint8_t> mExpected;
};

TEST_F(ForeignImageFiles, PngAndJpeg)
{
    OwnedImage png;
    load("source.png", png);
    ASSERT_EQ(png.format, IF_RGB);
    expectPixels("png", [&](uint32_t i, uint8_t* rgb) { std::memcpy(rgb, png.data + 3 * i, 3); }, 0);

    convert("source.png -interlace PNG interlaced.png");
    OwnedImage interlaced;
    load("interlaced.png", interlaced);
    expectPixels("interlaced png", [&](uint32_t i, uint8_t* rgb) { std::memcpy(rgb, interlaced.data + 3 * i, 3); }, 0);

    convert("source.png -quality 100 -sampling-factor 1x1 photo.jpg");
    OwnedImage jpeg;
    load("photo.jpg", jpeg);
    ASSERT_EQ(jpeg.numChannels, 3u);
    expectPixels("jpeg", [&](uint32_t i, uint8_t* rgb) { std::memcpy(rgb, jpeg.data + 3 * i, 3); }, 8);

    convert("source.png -quality 100 -sampling-factor 1x1 -interlace JPEG progressive.jpg");
    OwnedImage progressive;
    load("progressive.jpg", progressive);
    expectPixels("progressive jpeg", [&](uint32_t i, uint8_t* rgb) { std::memcpy(rgb, progressive.data + 3 * i, 3); },
                 8);
}

TEST_F(ForeignImageFiles, Dds)
{
    convert("source.png -define dds:compression=none -define dds:mipmaps=0 plain.dds");
    OwnedImage plain;
    load("plain.dds", plain);
    ASSERT_EQ(plain.format, IF_BGR);
    expectPixels("uncompressed dds", [&](uint32_t i, uint8_t* rgb) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = plain.data[3 * i + 2 - c];
    }, 0);

    for (const char* compression : {"dxt1", "dxt5"})
    {
        std::string name = std::string(compression) + ".dds";
        convert(std::string("source.png -define dds:compression=") + compression + " " + name);
        OwnedImage image;
        load(name, image);
        EXPECT_EQ(image.maxMipLevel, 4u) << name;
        std::vector<uint8_t> decoded(16 * 8 * 4);
        uint32_t channels = image.format == IF_BC1 ? 3 : 4;
        if (image.format == IF_BC1)
            decodeBC1Image(image.data, 16, 8, decoded.data());
        else
        {
            ASSERT_EQ(image.format, IF_BC3);
            decodeBC3Image(image.data, 16, 8, decoded.data());
        }
        expectPixels(name, [&](uint32_t i, uint8_t* rgb) { std::memcpy(rgb, decoded.data() + channels * i, 3); }, 8);
    }
}

TEST_F(ForeignImageFiles, RadianceHdr)
{
    convert("source.png -colorspace RGB picture.hdr");
    OwnedImage hdr;
    load("picture.hdr", hdr);
    ASSERT_EQ(hdr.dataType, IDT_SIGNED_FLOAT);
    const float* values = reinterpret_cast<const float*>(hdr.data);
    // The source colours are all 0 or 1 per channel, which survive any transfer curve.
    expectPixels("hdr", [&](uint32_t i, uint8_t* rgb) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = uint8_t(std::lround(std::min(1.0f, values[3 * i + c]) * 255.0f));
    }, 2);
}
}
