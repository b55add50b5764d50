#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/2d/BCDecoder.h"
#include "base/2d/PixelFormatUtil.h"
#include "support/TestUtil.h"

namespace bc_decoder_test
{
std::vector<uint8_t> colourBlock(uint16_t c0, uint16_t c1, uint32_t indices)
{
    return {static_cast<uint8_t>(c0),      static_cast<uint8_t>(c0 >> 8),       static_cast<uint8_t>(c1),
            static_cast<uint8_t>(c1 >> 8), static_cast<uint8_t>(indices),       static_cast<uint8_t>(indices >> 8),
            static_cast<uint8_t>(indices >> 16), static_cast<uint8_t>(indices >> 24)};
}

// Single-channel block with every texel using the same 3-bit index.
std::vector<uint8_t> channelBlock(uint8_t a0, uint8_t a1, uint32_t index)
{
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= static_cast<uint64_t>(index) << (3 * i);
    std::vector<uint8_t> block = {a0, a1};
    for (int i = 0; i < 6; ++i)
        block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return block;
}

// Same index for all 16 texels of a colour block.
uint32_t uniformIndices(uint32_t index)
{
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= index << (2 * i);
    return bits;
}
}

TEST(BCDecoder, WhiteEndPointsDifferBetweenFamilies)
{
    auto block = bc_decoder_test::colourBlock(0xFFFF, 0xFFFF, 0);
    uint8_t tile[64];
    decodeBC1Block(block.data(), tile, true);
    EXPECT_EQ(tile[0], 255);
    EXPECT_EQ(tile[1], 255);
    EXPECT_EQ(tile[2], 255);
    EXPECT_EQ(tile[3], 255);

    uint8_t rgb[16 * 3];
    decodeBC1Image(block.data(), 4, 4, rgb);
    EXPECT_EQ(rgb[0], 248);
    EXPECT_EQ(rgb[1], 252);
    EXPECT_EQ(rgb[2], 248);
}

TEST(BCDecoder, ThreeColourModeBlackAndTransparency)
{
    // c0 == c1 selects three-colour mode; index 2 is the end-point colour, index 3 black.
    const uint16_t red = 0xF800;
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i)
        indices |= (i % 2 == 0 ? 2u : 3u) << (2 * i);
    auto block = bc_decoder_test::colourBlock(red, red, indices);

    uint8_t opaque[64], transparent[64];
    decodeBC1Block(block.data(), opaque, true);
    decodeBC1Block(block.data(), transparent, false);
    const uint8_t expectRed[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(opaque, expectRed, 4), 0);
    const uint8_t opaqueBlack[4] = {0, 0, 0, 255};
    const uint8_t transparentBlack[4] = {0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(opaque + 4, opaqueBlack, 4), 0);
    EXPECT_EQ(std::memcmp(transparent + 4, transparentBlack, 4), 0);

    // In BC3 the colour part of index 3 is black and the alpha block decides alpha.
    std::vector<uint8_t> bc3 = bc_decoder_test::channelBlock(200, 100, 0);
    bc3.insert(bc3.end(), block.begin(), block.end());
    uint8_t rgba[16 * 4];
    decodeBC3Image(bc3.data(), 4, 4, rgba);
    EXPECT_EQ(rgba[4 + 0], 0);
    EXPECT_EQ(rgba[4 + 3], 200);
    EXPECT_EQ(rgba[0], 248);
}

TEST(BCDecoder, SingleChannelPalettesOfBothFamilies)
{
    struct Case
    {
        uint8_t a0, a1;
        uint32_t index;
        int tile;
        int imageUnsigned;
        int imageSigned;
    };
    const Case cases[] = {
        {7, 0, 2, 5, 6, 6},          // sevenths: the tile weights land one lower
        {0, 5, 2, 0, 1, 1},          // fifths
        {9, 9, 6, 0, 0, -128},       // a0 == a1 is the six-value palette
        {9, 9, 7, 255, 255, 127},
        {0x80, 0x7F, 6, 0x7F, 0x7F, -128}, // unsigned 128 > 127: eight values; signed -128 < 127: six
        {255, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        auto block = bc_decoder_test::channelBlock(c.a0, c.a1, c.index);
        uint8_t tile[64];
        std::memset(tile, 0x11, sizeof(tile));
        decodeBC4BlockToChannel(block.data(), tile, 1);
        EXPECT_EQ(tile[1], c.tile) << int(c.a0) << "," << int(c.a1) << " index " << c.index;
        EXPECT_EQ(tile[0], 0x11) << "other channels stay";
        decodeBC4BlockToChannel(block.data(), tile, 4);
        EXPECT_EQ(tile[0], c.tile);
        EXPECT_EQ(tile[2], c.tile);
        EXPECT_EQ(tile[3], 255);

        uint8_t unorm[16];
        decodeBC4UnormBlock(block.data(), unorm, 1, 4);
        EXPECT_EQ(unorm[5], c.imageUnsigned) << int(c.a0) << "," << int(c.a1) << " index " << c.index;
        int8_t snorm[16];
        decodeBC4SnormBlock(block.data(), snorm, 1, 4);
        EXPECT_EQ(snorm[5], c.imageSigned) << int(c.a0) << "," << int(c.a1) << " index " << c.index;
    }
}

TEST(BCDecoder, SignedDivisionTruncatesTowardZero)
{
    // a0 = -1, a1 = -128 (eight values): index 2 gives (6 x -1 + 1 x -128) / 7 = -134 / 7 = -19.
    auto block = bc_decoder_test::channelBlock(0xFF, 0x80, 2);
    int8_t snorm[16];
    decodeBC4SnormBlock(block.data(), snorm, 1, 4);
    EXPECT_EQ(snorm[0], -19);
}

TEST(BCDecoder, WholeBlockImagesIgnorePartialBlocks)
{
    // 6x6: only the top-left block is decoded; 2x2 decodes nothing.
    std::vector<uint8_t> blocks = bc_decoder_test::colourBlock(0xFFFF, 0xFFFF, 0);
    blocks.resize(64, 0);
    std::vector<uint8_t> rgb(6 * 6 * 3, 7);
    decodeBC1Image(blocks.data(), 6, 6, rgb.data());
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(rgb[(y * 6 + x) * 3], (x < 4 && y < 4) ? 248 : 7) << x << "," << y;

    std::vector<uint8_t> small(2 * 2 * 2, 7);
    decodeBC5Image(blocks.data(), 2, 2, small.data());
    for (uint8_t v : small)
        EXPECT_EQ(v, 7);

    // BC5 puts the first half in red and the second in green.
    std::vector<uint8_t> bc5 = bc_decoder_test::channelBlock(10, 20, 0);
    auto green = bc_decoder_test::channelBlock(30, 40, 1);
    bc5.insert(bc5.end(), green.begin(), green.end());
    std::vector<uint8_t> rg(4 * 4 * 2);
    decodeBC5Image(bc5.data(), 4, 4, rg.data());
    EXPECT_EQ(rg[0], 10);
    EXPECT_EQ(rg[1], 40);
}

TEST(BCDecoder, ClippedImagesWriteOnlyInsideTheImage)
{
    // A 6x6 BC3 image of four blocks decodes 36 texels and nothing past them.
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 4; ++b)
    {
        auto alpha = bc_decoder_test::channelBlock(static_cast<uint8_t>(10 * (b + 1)), 0, 0);
        auto colour = bc_decoder_test::colourBlock(static_cast<uint16_t>(0x0800 * (b + 1)), 0, 0);
        blocks.insert(blocks.end(), alpha.begin(), alpha.end());
        blocks.insert(blocks.end(), colour.begin(), colour.end());
    }
    std::vector<uint8_t> rgba(6 * 6 * 4 + 16, 0xEE);
    decodeBC3Image(blocks.data(), 6, 6, rgba.data());
    for (uint32_t y = 0; y < 6; ++y)
    {
        for (uint32_t x = 0; x < 6; ++x)
        {
            uint32_t b = (y / 4) * 2 + x / 4;
            EXPECT_EQ(rgba[(y * 6 + x) * 4 + 3], 10 * (b + 1));
            EXPECT_EQ(rgba[(y * 6 + x) * 4 + 0], 8 * (b + 1));
        }
    }
    for (size_t i = 6 * 6 * 4; i < rgba.size(); ++i)
        EXPECT_EQ(rgba[i], 0xEE);

    // A 2x2 BC3 image reads the alpha indices of its 2x2 corner only.
    std::vector<uint8_t> one = bc_decoder_test::channelBlock(255, 0, 0);
    uint64_t bits = 0;
    const uint32_t corner[4] = {0, 1, 4, 5}, indexOf[4] = {0, 1, 2, 7};
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint64_t>(indexOf[i]) << (3 * corner[i]);
    for (int i = 0; i < 6; ++i)
        one[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    auto colour = bc_decoder_test::colourBlock(0, 0, 0);
    one.insert(one.end(), colour.begin(), colour.end());
    std::vector<uint8_t> texels(2 * 2 * 4 + 4, 0xEE);
    decodeBC3Image(one.data(), 2, 2, texels.data());
    EXPECT_EQ(texels[3], 255);
    EXPECT_EQ(texels[7], 0);
    EXPECT_EQ(texels[11], (6 * 255) / 7);
    EXPECT_EQ(texels[15], (1 * 255) / 7);
    EXPECT_EQ(texels[16], 0xEE);
}

TEST(BCDecoder, BothFamiliesAgreeUpToTheirRoundingRules)
{
    // Random 8x8 BC1 images: the image family equals the tile family's colours computed without
    // bit replication; with replication the channels differ by at most 7 (r5 / 4 plus rounding).
    std::mt19937 random(3);
    std::vector<uint8_t> blocks(4 * 8);
    for (auto& b : blocks)
        b = static_cast<uint8_t>(random());
    std::vector<uint8_t> rgb(8 * 8 * 3);
    decodeBC1Image(blocks.data(), 8, 8, rgb.data());
    std::vector<uint8_t> rgba(8 * 8 * 4);
    PixelFormatUtil::convertPixelFormat(blocks.data(), 0, 0, PF_BC1, rgba.data(), 0, 0, PF_BYTE_RGBA32, 8, 8, 1);
    for (uint32_t i = 0; i < 64; ++i)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(int(rgb[i * 3 + c]) - int(rgba[i * 4 + c])), 7) << i;
}

namespace bc_decoder_test
{
bool runCommand(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Makes a DDS with ImageMagick's own encoder. ImageMagick 6 writes DXT5 when asked for DXT3, so a
// DXT3 file is made from its DXT5 file by changing the FourCC: the alpha halves then hold
// arbitrary explicit-alpha data, which is what a cross-check wants anyway.
bool makeDds(const testutil::TempDir& dir, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
             const char* fourCC, std::string& file)
{
    std::string raw = dir.file("in.rgba"), dds = dir.file("made.dds");
    if (!testutil::writeFileBytes(raw, std::string(rgba.begin(), rgba.end())))
        return false;
    std::string compression = std::string(fourCC) == "DXT1" ? "dxt1" : "dxt5";
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!runCommand("convert -size " + size + " -depth 8 rgba:'" + raw + "' -define dds:compression=" + compression +
                    " -define dds:mipmaps=0 '" + dds + "'"))
        return false;
    file = testutil::readFileBytes(dds);
    if (file.size() <= 128)
        return false;
    file.replace(84, 4, fourCC); // the FourCC of the pixel format block
    return true;
}

// Decodes a DDS file with ImageMagick's reader into RGBA8.
bool decodeWithImageMagick(const testutil::TempDir& dir, const std::string& file, std::vector<uint8_t>& texels)
{
    std::string dds = dir.file("check.dds"), back = dir.file("back.rgba");
    if (!testutil::writeFileBytes(dds, file) || !runCommand("convert '" + dds + "' -depth 8 rgba:'" + back + "'"))
        return false;
    std::string bytes = testutil::readFileBytes(back);
    texels.assign(bytes.begin(), bytes.end());
    return true;
}

std::vector<uint8_t> alphaPicture(uint32_t width, uint32_t height)
{
    std::mt19937 random(11);
    std::vector<uint8_t> rgba(width * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t* p = &rgba[(y * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 7 + random() % 16);
            p[1] = static_cast<uint8_t>(((x / 6 + y / 5) % 2) * 180 + random() % 40);
            p[2] = static_cast<uint8_t>(255 - y * 8);
            p[3] = static_cast<uint8_t>((x * y * 3) + random() % 8);
        }
    return rgba;
}

bool haveImageMagick()
{
    return std::system("convert -version > /dev/null 2>&1") == 0;
}
}

TEST(BCDecoder, MatchesImageMagickOnItsOwnDdsFiles)
{
    if (!bc_decoder_test::haveImageMagick())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const uint32_t width = 37, height = 29;
    std::vector<uint8_t> picture = bc_decoder_test::alphaPicture(width, height);
    struct Case
    {
        const char* fourCC;
        PixelFormat format;
    };
    const Case cases[] = {{"DXT1", PF_BC1_A}, {"DXT3", PF_BC2}, {"DXT5", PF_BC3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fourCC);
        testutil::TempDir dir;
        std::string file;
        std::vector<uint8_t> reference;
        ASSERT_TRUE(bc_decoder_test::makeDds(dir, picture, width, height, c.fourCC, file));
        ASSERT_TRUE(bc_decoder_test::decodeWithImageMagick(dir, file, reference));
        ASSERT_EQ(reference.size(), picture.size());
        std::vector<uint8_t> blocks(file.begin() + 128, file.end()); // the DDS header is 128 bytes
        ASSERT_EQ(blocks.size(), PixelFormatUtil::getMemorySize(width, height, 1, c.format));

        std::vector<uint8_t> tile(width * height * 4);
        PixelFormatUtil::convertPixelFormat(blocks.data(), 0, 0, c.format, tile.data(), 0, 0, PF_BYTE_RGBA32, width,
                                            height, 1);
        std::vector<uint8_t> image(width * height * 4, 0);
        if (c.format == PF_BC2)
            decodeBC2Image(blocks.data(), width, height, image.data());
        else if (c.format == PF_BC3)
            decodeBC3Image(blocks.data(), width, height, image.data());

        int worstTile = 0, worstImageColour = 0, worstImageAlpha = 0;
        for (uint32_t i = 0; i < width * height; ++i)
        {
            for (uint32_t ch = 0; ch < 4; ++ch)
            {
                int theirs = reference[i * 4 + ch];
                worstTile = std::max(worstTile, std::abs(int(tile[i * 4 + ch]) - theirs));
                if (c.format == PF_BC1_A)
                    continue;
                int diff = std::abs(int(image[i * 4 + ch]) - theirs);
                if (ch == 3)
                    worstImageAlpha = std::max(worstImageAlpha, diff);
                else
                    worstImageColour = std::max(worstImageColour, diff);
            }
        }
        // Tile family: replicated end points like ImageMagick's; thirds and the BC3 alpha
        // palette round differently by at most one.
        EXPECT_LE(worstTile, 1);
        // Image family: end points without replication lie up to 7 below; alpha is exact.
        EXPECT_LE(worstImageColour, 7);
        EXPECT_EQ(worstImageAlpha, 0);
    }
}
