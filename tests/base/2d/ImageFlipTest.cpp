#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "base/2d/BC7Decoder.h"
#include "base/2d/BCDecoder.h"
#include "base/2d/ImageUtil.h"
#include "support/CaptureLogSink.h"

namespace image_flip_test
{
struct BlockFormat
{
    ImageFormat format;
    uint32_t blockSize;
    uint32_t bytesPerTexel;
    std::function<void(const uint8_t*, uint32_t, uint32_t, uint8_t*)> decode;
};

std::vector<uint8_t> decodeBC7Bytes(const uint8_t* blocks, uint32_t width, uint32_t height)
{
    std::vector<uint16_t> halves(size_t(width) * height * 4);
    decodeBC7Image(blocks, width, height, halves.data());
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(halves.data()),
                                reinterpret_cast<uint8_t*>(halves.data()) + halves.size() * 2);
}

// Row r of the flipped image must equal row height - 1 - r of the original.
void expectRowsReversed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, uint32_t rowBytes,
                        uint32_t height, const char* what)
{
    for (uint32_t r = 0; r < height; ++r)
        EXPECT_EQ(std::memcmp(after.data() + r * rowBytes, before.data() + (height - 1 - r) * rowBytes, rowBytes), 0)
            << what << " row " << r;
}
}

TEST(ImageFlip, UncompressedRowsSwapAndTheMiddleRowStays)
{
    std::vector<uint8_t> rgba(4 * 3 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> flipped = rgba;
    ImageUtil::flipImage(flipped.data(), static_cast<uint32_t>(flipped.size()), 4, 3, 1, IF_RGBA, "a", true);
    image_flip_test::expectRowsReversed(rgba, flipped, 16, 3, "RGBA 4x3");

    // Two slices of a 3D level are flipped one by one.
    std::vector<uint8_t> volume(2 * 2 * 2);
    for (size_t i = 0; i < volume.size(); ++i)
        volume[i] = static_cast<uint8_t>(i);
    ImageUtil::flipImage(volume.data(), 8, 2, 2, 2, IF_R, nullptr, true);
    EXPECT_EQ(volume, (std::vector<uint8_t>{2, 3, 0, 1, 6, 7, 4, 5}));
}

TEST(ImageFlip, BlockFormatsDecodeUpsideDown)
{
    using image_flip_test::BlockFormat;
    const BlockFormat formats[] = {
        {IF_BC1, 8, 3, [](const uint8_t* b, uint32_t w, uint32_t h, uint8_t* o) { decodeBC1Image(b, w, h, o); }},
        {IF_BC2, 16, 4, [](const uint8_t* b, uint32_t w, uint32_t h, uint8_t* o) { decodeBC2Image(b, w, h, o); }},
        {IF_BC3, 16, 4, [](const uint8_t* b, uint32_t w, uint32_t h, uint8_t* o) { decodeBC3Image(b, w, h, o); }},
        {IF_BC4, 8, 1, [](const uint8_t* b, uint32_t w, uint32_t h, uint8_t* o) { decodeBC4Image(b, w, h, o); }},
        {IF_BC5, 16, 2, [](const uint8_t* b, uint32_t w, uint32_t h, uint8_t* o) { decodeBC5Image(b, w, h, o); }},
        {IF_BC7, 16, 8, [](const uint8_t* b, uint32_t w, uint32_t h, uint8_t* o) {
             auto bytes = image_flip_test::decodeBC7Bytes(b, w, h);
             std::memcpy(o, bytes.data(), bytes.size());
         }},
    };
    // 8 x 12: three block rows (outer rows swap, the middle one is mirrored in place); 8 x 4: one.
    const uint32_t heights[] = {12, 4};
    std::mt19937 random(2);
    for (const BlockFormat& f : formats)
    {
        for (uint32_t height : heights)
        {
            const uint32_t width = 8;
            std::vector<uint8_t> blocks(size_t(width / 4) * (height / 4) * f.blockSize);
            for (uint8_t& b : blocks)
                b = static_cast<uint8_t>(random());
            if (f.format == IF_BC7)
                for (size_t i = 0; i < blocks.size(); i += 16)
                    blocks[i] = static_cast<uint8_t>(0x40 | (blocks[i] << 7)); // mode 6: always exact
            std::vector<uint8_t> before(size_t(width) * height * f.bytesPerTexel), after(before.size());
            f.decode(blocks.data(), width, height, before.data());
            ImageUtil::flipImage(blocks.data(), static_cast<uint32_t>(blocks.size()), width, height, 1, f.format,
                                 "t", true);
            f.decode(blocks.data(), width, height, after.data());
            image_flip_test::expectRowsReversed(before, after, width * f.bytesPerTexel, height,
                                                getImageFormatName(f.format));
        }
    }
}

TEST(ImageFlip, BC6AndTooShortLevelsAreLeftUnchanged)
{
    std::vector<uint8_t> blocks(16 * 4);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> copy = blocks;
    ImageUtil::flipImage(blocks.data(), 64, 8, 8, 1, IF_BC6, "hdr", true);
    EXPECT_EQ(blocks, copy);
    // A size smaller than the stated dimensions need is not walked past its end.
    ImageUtil::flipImage(blocks.data(), 32, 16, 16, 1, IF_BC7, "short", true);
    EXPECT_EQ(blocks, copy);
}

TEST(ImageFlip, LossyBC7FlipWarnsWithTheName)
{
    // Mode 0 with shape 14 has no exact mirror.
    BC7BlockFields fields;
    std::memset(&fields, 0, sizeof(fields));
    fields.mode = 0;
    fields.partition = 14;
    for (int e = 0; e < 6; ++e)
        fields.endPoints[e][0] = static_cast<uint8_t>(2 * e);
    uint8_t lossy[16];
    packBC7Block(lossy, fields);

    struct Case
    {
        const char* name;
        bool warn;
        const char* expected;
    };
    const Case cases[] = {
        {"rock.dds", true, "Warning: Texture was flipped with quality loss: rock.dds\n"},
        {nullptr, true, "Warning: Texture was flipped with quality loss: (no name)\n"},
        {"quiet.dds", false, ""},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        uint8_t block[16];
        std::memcpy(block, lossy, 16);
        ImageUtil::flipImage(block, 16, 4, 4, 1, IF_BC7, c.name, c.warn);
        EXPECT_EQ(log.all(), c.expected);
        if (c.expected[0] != 0)
        {
            EXPECT_EQ(log.entries()[0].channel, testutil::CaptureLogSink::Channel::Warning);
        }
    }
}
