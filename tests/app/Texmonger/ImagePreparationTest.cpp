#include <gtest/gtest.h>

#include <cstring>

#include "app/Texmonger/ImagePreparation.h"
#include "app/Texmonger/TextureConverter.h"
#include "base/2d/PixelFormatUtil.h"

TEST(TexmongerImagePreparation, PackingClampsAndTruncates)
{
    PreparedImages prepared;
    auto image = std::make_unique<FloatImage>();
    image->width = 1;
    image->height = 1;
    image->channels = 4;
    image->samples = {1.0f, 0.999f, -0.5f, 0.5f};
    prepared.processed.push_back(std::move(image));
    struct Case
    {
        ImageDataType type;
        std::vector<uint8_t> expected;
    };
    uint16_t negativeHalf = halfFromFloat(-0.5f);
    const Case cases[] = {
        {IDT_UNSIGNED_BYTE, {255, 254, 0, 127}},
        {IDT_UNSIGNED_SHORT, {0xFF, 0xFF, 0xBD, 0xFF, 0, 0, 0xFF, 0x7F}},
        {IDT_SIGNED_HALF, {0x00, 0x3C, 0xFD, 0x3B, static_cast<uint8_t>(negativeHalf & 0xFF),
                           static_cast<uint8_t>(negativeHalf >> 8), 0x00, 0x38}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        ConverterInput input;
        input.dataType = c.type;
        packOutputLevels(prepared, input, false, 0, 4);
        ASSERT_EQ(input.surfaces.size(), 1u);
        std::vector<uint8_t> bytes(input.surfaces[0].data, input.surfaces[0].data + c.expected.size());
        EXPECT_EQ(bytes, c.expected);
    }
}

TEST(TexmongerImagePreparation, OneChannelSourcesBecomeRedWithOpaqueAlpha)
{
    ImageDesc desc;
    uint8_t values[2] = {0, 255};
    desc.width = 2;
    desc.height = 1;
    desc.numChannels = 1;
    desc.format = IF_R;
    desc.dataType = IDT_UNSIGNED_BYTE;
    desc.data = values;
    desc.dataSize = 2;
    auto image = toFloatImage(desc, false);
    expandToRGBA(*image);
    EXPECT_EQ(image->samples, (std::vector<float>{0, 0, 0, 1, 1, 0, 0, 1}));

    // BGR data comes out in R, G, B order.
    float bgr[3] = {0.25f, 0.5f, 0.75f};
    desc.width = 1;
    desc.numChannels = 3;
    desc.format = IF_BGR;
    desc.dataType = IDT_SIGNED_FLOAT;
    desc.data = reinterpret_cast<uint8_t*>(bgr);
    desc.dataSize = sizeof(bgr);
    image = toFloatImage(desc, false);
    expandToRGBA(*image);
    EXPECT_EQ(image->samples, (std::vector<float>{0.75f, 0.5f, 0.25f, 1.0f}));
}

TEST(TexmongerImagePreparation, MipmapsAreBoxFilteredPerChannel)
{
    float row[8] = {0, 2, 4, 6, 8, 10, 12, 14};
    float half[4] = {};
    downsampleBox(half, row, 8, 1, 1, 1);
    EXPECT_EQ(std::vector<float>(half, half + 4), (std::vector<float>{1, 5, 9, 13}));

    // A volume halves its depth with every level until 1.
    FloatImage volume;
    volume.width = 4;
    volume.height = 4;
    volume.depth = 4;
    volume.channels = 4;
    volume.samples.assign(4 * 4 * 4 * 4, 0.5f);
    generateMipmaps(volume, 2, false, 2, nullptr);
    EXPECT_EQ(volume.getLevelDepth(1), 2u);
    EXPECT_EQ(volume.getLevelDepth(2), 1u);
    EXPECT_EQ(volume.samples.size(), size_t(4 * 4 * 4 + 2 * 2 * 2 + 1) * 4);
    EXPECT_EQ(volume.samples.back(), 0.5f);
}

TEST(TexmongerImagePreparation, DownscaleSteps)
{
    DownscaleSizes sizes;
    computeDownscaleSizes(0, 3.0f, 512, 512, sizes);
    EXPECT_EQ(sizes.widths, (std::vector<uint32_t>{340, 168}));
    EXPECT_EQ(sizes.heights, (std::vector<uint32_t>{340, 168}));
    computeDownscaleSizes(2, 4.0f, 64, 6, sizes);
    EXPECT_EQ(sizes.widths, (std::vector<uint32_t>{32, 16}));
    EXPECT_EQ(sizes.heights, (std::vector<uint32_t>{4, 4}));
    computeDownscaleSizes(0, 1.0f, 64, 64, sizes);
    EXPECT_TRUE(sizes.widths.empty());
}

TEST(TexmongerImagePreparation, SrgbRoundTripKeepsEveryByte)
{
    // 64 x 1 RGBA pixels holding 0 .. 255 in every channel, alpha included.
    std::vector<uint8_t> values(256);
    for (int i = 0; i < 256; ++i)
        values[i] = static_cast<uint8_t>(i);
    ImageDesc desc;
    desc.width = 64;
    desc.height = 1;
    desc.numChannels = 4;
    desc.format = IF_RGBA;
    desc.dataType = IDT_UNSIGNED_BYTE;
    desc.data = values.data();
    desc.dataSize = 256;
    PreparedImages prepared;
    prepared.processed.push_back(toFloatImage(desc, true));
    EXPECT_LT(prepared.processed[0]->samples[255], 1.0001f);
    ConverterInput input;
    packOutputLevels(prepared, input, true, 0, 4);
    ASSERT_EQ(input.surfaces.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(input.surfaces[0].data, input.surfaces[0].data + 256), values);
}
