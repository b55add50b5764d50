#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "TexmongerTestUtil.h"
#include "app/Texmonger/ConversionDriver.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/2d/ImageUtil.h"
#include "support/CaptureLogSink.h"

namespace conversion_driver_test
{
void writePng(const std::string& path, uint32_t width, uint32_t height, uint32_t channels)
{
    std::vector<uint8_t> pixels(size_t(width) * height * channels, 100);
    ImageDesc image;
    image.width = width;
    image.height = height;
    image.numChannels = channels;
    image.format = channels == 4 ? IF_RGBA : channels == 3 ? IF_RGB : channels == 2 ? IF_RG : IF_R;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.data = pixels.data();
    image.dataSize = static_cast<uint32_t>(pixels.size());
    ASSERT_TRUE(ImageUtil::savePng(path.c_str(), image));
}

TextureConversion makeConversion(const testutil::TempDir& dir, int32_t formatId)
{
    TextureConversion conversion;
    conversion.setDefaults(dir.file("a.dds"), {dir.file("a.png")});
    conversion.formatId = formatId;
    return conversion;
}
}

using conversion_driver_test::makeConversion;
using conversion_driver_test::writePng;

TEST(TexmongerConversionDriver, ErrorsLeaveNoTarget)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    writePng(dir.file("a.png"), 16, 16, 4);
    struct Case
    {
        int32_t formatId;
        float downScaleFactor;
        int32_t numMipmaps;
        const char* message;
    };
    const Case cases[] = {
        {1, 1.0f, -1, "Error: Block-compressed target format bc1 is not available in this build"},
        {14, 1.5f, -1, "Error: Downscale factor must be power of two if mipmaps are present or to be created.\n"},
        {14, 0.5f, -1, "Error: Downscale factor must be >= 1.0f.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        TextureConversion conversion = makeConversion(dir, c.formatId);
        conversion.downScaleFactor = c.downScaleFactor;
        conversion.numMipmaps = c.numMipmaps;
        testutil::CaptureLogSink log;
        EXPECT_FALSE(convertTexture(conversion, true));
        EXPECT_NE(log.all().find(c.message), std::string::npos) << log.all();
        EXPECT_FALSE(std::filesystem::exists(dir.file("a.dds")));
    }
}

TEST(TexmongerConversionDriver, UpToDateTargetStillNeedsReadableSources)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    writePng(dir.file("a.png"), 16, 16, 4);
    TextureConversion first = makeConversion(dir, 14);
    ASSERT_TRUE(convertTexture(first, true));
    std::string written = testutil::readFileBytes(dir.file("a.dds"));
    // A source that no longer decodes but is older than the target.
    testutil::writeFileBytes(dir.file("a.png"), "not an image");
    std::filesystem::last_write_time(dir.file("a.png"),
                                     std::filesystem::last_write_time(dir.file("a.dds")) - std::chrono::seconds(10));
    testutil::CaptureLogSink log;
    TextureConversion second = makeConversion(dir, 14);
    EXPECT_FALSE(convertTexture(second, true));
    EXPECT_NE(log.all().find("Error: Failed to load source image file: " + dir.file("a.png") + ".\n"),
              std::string::npos)
        << log.all();
    EXPECT_EQ(testutil::readFileBytes(dir.file("a.dds")), written);
}

TEST(TexmongerConversionDriver, AutomaticFormatFollowsTheSource)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    testutil::CaptureLogSink log;
    // Four channels choose bc7, which this build refuses by name.
    writePng(dir.file("a.png"), 16, 16, 4);
    TextureConversion rgba = makeConversion(dir, 0);
    EXPECT_FALSE(convertTexture(rgba, true));
    EXPECT_EQ(rgba.formatId, 8);
    EXPECT_NE(log.all().find("bc7 is not available"), std::string::npos) << log.all();
}
