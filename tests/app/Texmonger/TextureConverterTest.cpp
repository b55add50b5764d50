#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/Texmonger/TextureConverter.h"
#include "base/2d/PixelFormatUtil.h"
#include "support/CaptureLogSink.h"

namespace texture_converter_test
{
struct ConvertResult
{
    bool ok = false;
    std::vector<uint8_t> bytes;
    std::string log;
};

ConvertResult runDefaultConverter(const void* data, ImageDataType type, uint32_t width, uint32_t height,
                                  PixelFormat target)
{
    testutil::CaptureLogSink log;
    DefaultConverter converter;
    uint8_t* out = nullptr;
    uint32_t size = 0;
    ConvertResult result;
    result.ok = converter.convert(static_cast<const uint8_t*>(data), static_cast<int32_t>(type), width, height,
                                  target, 3, true, true, &out, &size);
    if (result.ok)
        result.bytes.assign(out, out + size);
    delete[] out;
    result.log = log.all();
    return result;
}
}

using texture_converter_test::runDefaultConverter;

TEST(TexmongerDefaultConverter, ConvertsThroughTheChainOfItsTarget)
{
    const uint8_t rgba[8] = {10, 20, 30, 40, 250, 251, 252, 253};
    struct Case
    {
        PixelFormat target;
        std::vector<uint8_t> expected;
    };
    const Case byteCases[] = {
        {PF_BYTE_RGBA32, {10, 20, 30, 40, 250, 251, 252, 253}},
        {PF_BYTE_BGRA32, {30, 20, 10, 40, 252, 251, 250, 253}},
        {PF_BYTE_RGB24, {10, 20, 30, 250, 251, 252}},
        {PF_BYTE_BGR24, {30, 20, 10, 252, 251, 250}},
        {PF_BYTE_RG16, {10, 20, 250, 251}},
        {PF_BYTE_R8, {10, 250}},
    };
    for (const Case& c : byteCases)
    {
        SCOPED_TRACE(c.target);
        auto result = runDefaultConverter(rgba, IDT_UNSIGNED_BYTE, 2, 1, c.target);
        ASSERT_TRUE(result.ok) << result.log;
        EXPECT_EQ(result.bytes, c.expected);
    }

    // 16-bit data to BGR24 goes through RGBA32 and RGB24, rounding v / 257.
    const uint16_t shorts[4] = {257 * 10 + 128, 257 * 20 + 129, 65535, 0};
    auto bgr = runDefaultConverter(shorts, IDT_UNSIGNED_SHORT, 1, 1, PF_BYTE_BGR24);
    ASSERT_TRUE(bgr.ok) << bgr.log;
    EXPECT_EQ(bgr.bytes, (std::vector<uint8_t>{255, 21, 10}));
    auto r16 = runDefaultConverter(shorts, IDT_UNSIGNED_SHORT, 1, 1, PF_SHORT_R16);
    ASSERT_TRUE(r16.ok) << r16.log;
    EXPECT_EQ(r16.bytes, (std::vector<uint8_t>{static_cast<uint8_t>(shorts[0] & 0xFF), static_cast<uint8_t>(shorts[0] >> 8)}));

    // Float data to the packed HDR format passes through half floats.
    const float floats[4] = {1.0f, 2.0f, 0.5f, 1.0f};
    auto viaHalf = runDefaultConverter(floats, IDT_SIGNED_FLOAT, 1, 1, PF_FLOAT_R11G11B10);
    const uint16_t halves[4] = {halfFromFloat(1.0f), halfFromFloat(2.0f), halfFromFloat(0.5f), halfFromFloat(1.0f)};
    auto direct = runDefaultConverter(halves, IDT_SIGNED_HALF, 1, 1, PF_FLOAT_R11G11B10);
    ASSERT_TRUE(viaHalf.ok) << viaHalf.log;
    ASSERT_TRUE(direct.ok) << direct.log;
    EXPECT_EQ(viaHalf.bytes, direct.bytes);
    EXPECT_EQ(viaHalf.bytes.size(), 4u);

    auto copy = runDefaultConverter(floats, IDT_SIGNED_FLOAT, 1, 1, PF_FLOAT_RGBA128);
    ASSERT_TRUE(copy.ok);
    EXPECT_EQ(std::memcmp(copy.bytes.data(), floats, sizeof(floats)), 0);
    EXPECT_EQ(copy.bytes.size(), sizeof(floats));
}

TEST(TexmongerDefaultConverter, RefusesWhatItCannotProduce)
{
    const uint8_t data[16] = {};
    struct Case
    {
        ImageDataType type;
        PixelFormat target;
        const char* message;
    };
    const Case cases[] = {
        {IDT_SIGNED_BYTE, PF_BYTE_RGBA32, "Error: Invalid input datatype passed to Default Converter.\n"},
        {IDT_SIGNED_FLOAT, PF_BYTE_RGBA32,
         "Error: The DefaultConverter class does not support converting from float formats to int formats.\n"},
        {IDT_UNSIGNED_BYTE, PF_SHORT_R16,
         "Error: The DefaultConverter class does not support converting from non-16 bit formats to 16-bit formats.\n"},
        {IDT_UNSIGNED_BYTE, PF_FLOAT_R11G11B10,
         "Error: The DefaultConverter class does not support converting from int formats to HDR formats.\n"},
        {IDT_SIGNED_FLOAT, PF_FLOAT_RGBA64,
         "Error: The DefaultConverter class does not support converting from float 32 bit to float 16 bit formats.\n"},
        {IDT_SIGNED_HALF, PF_FLOAT_RGBA128,
         "Error: The DefaultConverter class does not support converting from float 16 bit to float 32 bit formats.\n"},
        {IDT_UNSIGNED_BYTE, PF_BC1, "Error: Unsupported target format (DefaultConverter).\n"},
        // Admitted by the chain but without a converter in the pixel-format layer: refused, not garbage.
        {IDT_UNSIGNED_BYTE, PF_FLOAT_RGBA128, "Error: Unsupported target format (DefaultConverter).\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        auto result = runDefaultConverter(data, c.type, 1, 1, c.target);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
    }
    DefaultConverter converter;
    EXPECT_EQ(converter.getThreadCount(IDT_SIGNED_FLOAT, PF_BC7, 3, true, true), 1);
}
