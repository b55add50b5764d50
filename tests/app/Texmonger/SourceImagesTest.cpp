#include <gtest/gtest.h>

#include <cstring>

#include "app/Texmonger/SourceImages.h"
#include "support/CaptureLogSink.h"

namespace source_images_test
{
// An 8-bit RGBA image filled with one colour.
std::unique_ptr<SourceImage> makeImage(uint32_t width, uint32_t height, TextureType kind = TT_2D,
                                       uint32_t mipLevels = 0, uint8_t fill = 7)
{
    auto image = std::make_unique<SourceImage>();
    ImageDesc& desc = image->image;
    desc.width = width;
    desc.height = height;
    desc.numChannels = 4;
    desc.dataType = IDT_UNSIGNED_BYTE;
    desc.format = IF_RGBA;
    desc.textureType = kind;
    desc.maxMipLevel = mipLevels;
    desc.dataSize = width * height * 4;
    desc.data = new uint8_t[desc.dataSize];
    std::memset(desc.data, fill, desc.dataSize);
    return image;
}

void paint(ImageDesc& image, uint32_t x0, uint32_t width, uint32_t height, uint8_t value)
{
    for (uint32_t y = 0; y < height; ++y)
        std::memset(image.data + (size_t(y) * image.width + x0) * 4, value, size_t(width) * 4);
}
}

using source_images_test::makeImage;
using source_images_test::paint;

TEST(TexmongerSourceImages, TextureTypeRules)
{
    struct Case
    {
        int32_t textureType;
        std::vector<TextureType> kinds;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {1, {TT_2D}, nullptr},
        {4, {TT_CUBE}, nullptr},
        {4, std::vector<TextureType>(6, TT_2D), nullptr},
        {3, std::vector<TextureType>(3, TT_2D), nullptr},
        {4, std::vector<TextureType>(5, TT_2D), "Error: Texture of type cube requested but source image count != 6.\n"},
        {4, {TT_2D}, "Error: Texture of type cube requested but only one source image of type 2d was specified.\n"},
        {2, {TT_CUBE}, "Error: Texture of type array requested but single source image is not of type array.\n"},
        {1, {TT_2D, TT_2D}, "Error: Texture of type 2d requested but multiple source images were specified.\n"},
        {1, {TT_CUBE}, "Error: Texture of type 2d requested but source image is not of type 2d.\n"},
        {2, {TT_2D, TT_CUBE}, "Error: Multiple source images were specified but not all of them are of type 2d.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message == nullptr ? "accepted" : c.message);
        SourceImageList sources;
        for (TextureType kind : c.kinds)
            sources.push_back(makeImage(4, 4, kind));
        testutil::CaptureLogSink log;
        EXPECT_EQ(validateTextureType(c.textureType, sources, {}), c.message == nullptr);
        EXPECT_EQ(log.all(), c.message == nullptr ? "" : c.message);
    }
}

TEST(TexmongerSourceImages, InlinedMipmapsAreFoundInWidePictures)
{
    // 512 base + 256 + 128 + 64 + 32 + 16 + 8 + 4 = 1020 columns: seven levels of at least 4 pixels.
    SourceImageList sources;
    sources.push_back(makeImage(1020, 512));
    int32_t hasExisting = 0;
    int32_t numMipmaps = -1;
    std::vector<bool> flags;
    // Each level is top-aligned; below the smaller ones lies the fill colour 7.
    for (uint32_t level = 0, x = 0; level <= 7; x += 512 >> level, ++level)
        paint(sources[0]->image, x, 512 >> level, 512 >> level, 50);
    ASSERT_TRUE(validateMipmaps(1, sources, hasExisting, numMipmaps, flags));
    EXPECT_EQ(numMipmaps, 7);
    EXPECT_EQ(flags, std::vector<bool>{true});

    // Levels that hold only the fill colour (the bottom-right pixel) do not count, but one always does.
    // Levels 3 and below (from x = 512 + 256 + 128) are blanked: two levels remain.
    paint(sources[0]->image, 512 + 256 + 128, 1020 - 512 - 256 - 128, 512, 7);
    numMipmaps = -1;
    ASSERT_TRUE(validateMipmaps(1, sources, hasExisting, numMipmaps, flags));
    EXPECT_EQ(numMipmaps, 2);
    paint(sources[0]->image, 512, 1020 - 512, 512, 7);
    EXPECT_EQ(countInlinedMipmaps(sources[0]->image, 512, 7), 1u);

    // A width that no chain adds up to is silently no chain, unless inlined levels were promised.
    SourceImageList odd;
    odd.push_back(makeImage(700, 512));
    numMipmaps = -1;
    ASSERT_TRUE(validateMipmaps(1, odd, hasExisting, numMipmaps, flags));
    EXPECT_EQ(flags, std::vector<bool>{false});
    testutil::CaptureLogSink log;
    int32_t promised = 2;
    EXPECT_FALSE(validateMipmaps(1, odd, promised, numMipmaps, flags));
    EXPECT_EQ(log.all(), "Error: Source image with inlined mipmaps has invalid dimensions.\n");
}

TEST(TexmongerSourceImages, AttachedMipmapsAndLimits)
{
    SourceImageList sources;
    sources.push_back(makeImage(256, 256, TT_2D, 8));
    int32_t hasExisting = 0;
    std::vector<bool> flags;
    testutil::CaptureLogSink log;
    int32_t three = 3;
    EXPECT_FALSE(validateMipmaps(1, sources, hasExisting, three, flags));
    EXPECT_EQ(log.all(), "Error: Number of specified mipmaps does not match the number of attached mipmaps found.\n");
    int32_t maximum = -1;
    EXPECT_TRUE(validateMipmaps(1, sources, hasExisting, maximum, flags));
    // Down to 4 x 4.
    EXPECT_EQ(maximum, 6);
}

TEST(TexmongerSourceImages, SeveralSourcesMustAgree)
{
    struct Case
    {
        uint32_t height;
        uint32_t channels;
        const char* message;
    };
    const Case cases[] = {
        {256, 4, "Error: The source images have different dimensions.\n"},
        {512, 3, "Error: The source images have different number of channels.\n"},
    };
    for (const Case& c : cases)
    {
        SourceImageList sources;
        sources.push_back(makeImage(512, 512));
        sources.push_back(makeImage(512, c.height));
        sources[1]->image.numChannels = c.channels;
        testutil::CaptureLogSink log;
        EXPECT_FALSE(validateSourceConsistency(sources, {512, 512}, ""));
        EXPECT_EQ(log.all(), c.message);
    }
}

TEST(TexmongerSourceImages, FacesAndSlices)
{
    // Cube of 2 x 2 faces with one level below the base: each face is 16 + 4 bytes.
    SourceImageList cube;
    cube.push_back(makeImage(2, 2, TT_CUBE, 1));
    ImageDesc& desc = cube[0]->image;
    delete[] desc.data;
    desc.dataSize = 6 * 20;
    desc.data = new uint8_t[desc.dataSize];
    for (uint32_t i = 0; i < desc.dataSize; ++i)
        desc.data[i] = static_cast<uint8_t>(i / 20);
    std::vector<std::string> names = {"c.dds"};
    std::vector<bool> flags = {false};
    splitSourceFaces(cube, names, flags);
    ASSERT_EQ(cube.size(), 6u);
    EXPECT_EQ(names, std::vector<std::string>(6, "c.dds"));
    for (uint32_t face = 0; face < 6; ++face)
    {
        EXPECT_EQ(cube[face]->image.textureType, TT_2D);
        EXPECT_EQ(cube[face]->image.dataSize, 20u);
        EXPECT_EQ(cube[face]->image.data[0], face);
        EXPECT_EQ(cube[face]->image.data[19], face);
    }

    SourceImageList slices;
    for (uint8_t i = 0; i < 3; ++i)
        slices.push_back(makeImage(2, 2, TT_2D, 0, i));
    names = {"a.png", "b.png", "c.png"};
    ASSERT_TRUE(buildVolumeFromSlices(slices, names, ""));
    ASSERT_EQ(slices.size(), 1u);
    EXPECT_EQ(slices[0]->image.textureType, TT_3D);
    EXPECT_EQ(slices[0]->image.depth, 3u);
    EXPECT_EQ(slices[0]->image.data[2 * 16], 2);
    EXPECT_EQ(names, std::vector<std::string>{"a.png"});
}
