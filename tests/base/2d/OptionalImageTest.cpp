// Ownership of the optional image's data and the texture-array layer check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/2d/ImageDesc.h"

namespace
{
void fillLayer(OptionalImage& image)
{
    image.width = 64;
    image.height = 32;
    image.depth = 1;
    image.arraySize = 1;
    image.maxMipLevel = 6;
    image.numChannels = 4;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.textureType = TT_2D;
    image.dataSize = 10920;
    image.format = IF_BC7;
    image.isTextureFile = 1;
}

TEST(OptionalImage, LayersDifferingOnlyInOwnershipOrDataAreCompatible)
{
    OptionalImage a;
    OptionalImage b;
    fillLayer(a);
    fillLayer(b);
    a.hasValue = true;
    a.data = new uint8_t[16];
    b.rawFormatIntended = 1;
    char message[OptionalImage::ARRAY_LAYER_MESSAGE_SIZE] = "untouched";
    EXPECT_TRUE(a.isArrayLayerCompatible(b, message));
    EXPECT_STREQ(message, "untouched");
    // a frees its data when it goes; b owns nothing.
}

TEST(OptionalImage, MismatchNamesEveryPropertyOfBothLayers)
{
    OptionalImage a;
    OptionalImage b;
    fillLayer(a);
    fillLayer(b);
    b.width = 128;
    b.dataType = IDT_UNSIGNED_SHORT;
    b.textureType = TT_2D_ARRAY;
    b.format = IF_RGBA;
    b.isTextureFile = 0;
    EXPECT_FALSE(a.isArrayLayerCompatible(b, nullptr));

    char message[OptionalImage::ARRAY_LAYER_MESSAGE_SIZE];
    std::memset(message, 'x', sizeof(message));
    EXPECT_FALSE(a.isArrayLayerCompatible(b, message));
    std::string full = " Texture array layer property mismatch: width 64 vs 128, height 32 vs 32, depth 1 vs 1, "
                       "array size 1 vs 1, mipmap count 6 vs 6, channels 4 vs 4, type UNSIGNED_BYTE vs "
                       "UNSIGNED_SHORT, texture type 2D vs 2D Array, data size 10920 vs 10920, format BC7 vs RGBA, "
                       "custom mips true vs false ";
    EXPECT_EQ(std::string(message), full);

    // Longer text is cut to the buffer, NUL included.
    b.height = b.depth = b.arraySize = b.dataSize = 4000000000u;
    b.format = IF_PVRTC1_2BPP_RGBA;
    b.dataType = IDT_UNSIGNED_FLOAT;
    std::memset(message, 'x', sizeof(message));
    EXPECT_FALSE(a.isArrayLayerCompatible(b, message));
    EXPECT_EQ(std::strlen(message), OptionalImage::ARRAY_LAYER_MESSAGE_SIZE - 1);
    EXPECT_EQ(std::string(message, 40), " Texture array layer property mismatch: ");

    // Each property on its own makes the layers incompatible.
    for (int property = 0; property < 11; ++property)
    {
        OptionalImage c;
        fillLayer(c);
        switch (property)
        {
        case 0: c.width = 1; break;
        case 1: c.height = 1; break;
        case 2: c.depth = 2; break;
        case 3: c.arraySize = 2; break;
        case 4: c.maxMipLevel = 0; break;
        case 5: c.numChannels = 3; break;
        case 6: c.dataType = IDT_SIGNED_BYTE; break;
        case 7: c.textureType = TT_CUBE; break;
        case 8: c.dataSize = 1; break;
        case 9: c.format = IF_BC1; break;
        default: c.isTextureFile = 0; break;
        }
        EXPECT_FALSE(a.isArrayLayerCompatible(c, nullptr)) << property;
    }
}
}
