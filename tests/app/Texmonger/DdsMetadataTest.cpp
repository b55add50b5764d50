#include <gtest/gtest.h>

#include <vector>

#include "TexmongerTestUtil.h"
#include "app/Texmonger/DdsMetadata.h"
#include "app/Texmonger/InputScan.h"
#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "support/CaptureLogSink.h"

namespace dds_metadata_test
{
// An 8-bit RGBA image of the size with its whole mip chain when levels is above 0.
bool saveRgba(const std::string& path, uint32_t width, uint32_t height, uint32_t levels)
{
    ImageDesc image;
    image.width = width;
    image.height = height;
    image.numChannels = 4;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_RGBA;
    image.maxMipLevel = levels;
    image.dataSize = image.getMipChainSize(0, levels + 1);
    std::vector<uint8_t> pixels(image.dataSize, 0x80);
    image.data = pixels.data();
    return ImageUtil::saveImage(path.c_str(), image);
}

std::vector<std::string> scanNames(testutil::TempDir& dir, std::string& log)
{
    testutil::CaptureLogSink capture;
    std::vector<std::string> files;
    collectSourceFiles(dir.path().string(), files, {}, false);
    std::vector<TextureConversion> conversions;
    scanInputs(targetTextureTypes[TARGET_TYPE_ASTC], files, conversions, false);
    std::vector<std::string> names;
    for (const TextureConversion& c : conversions)
        names.push_back(c.targetFile + " <- " + c.sourceImages.at(0));
    log = capture.all();
    return names;
}
}

TEST(TexmongerDdsSettings, AstcScanTellsBlockCompressedDdsFromUncompressed)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    std::string log;
    testutil::writeFileBytes(dir.path() / "e.dds", texmonger_test::makeDdsHeader(0, 0, "DXT5"));
    EXPECT_TRUE(dds_metadata_test::scanNames(dir, log).empty());
    EXPECT_EQ(log, "Warning: DDS image " + dir.file("e.dds") +
                       " was found but no meta or source file was found to generate target file.\n");

    ASSERT_TRUE(dds_metadata_test::saveRgba(dir.file("e.dds"), 4, 4, 0));
    EXPECT_EQ(dds_metadata_test::scanNames(dir, log),
              (std::vector<std::string>{dir.file("e.ast") + " <- " + dir.file("e.dds")}));
    EXPECT_EQ(log, "");

    // A damaged header is reported; the file still counts as a source.
    testutil::writeFileBytes(dir.path() / "e.dds", "DDS ");
    EXPECT_EQ(dds_metadata_test::scanNames(dir, log).size(), 1u);
    EXPECT_EQ(log, "Error: Failed to read file '" + dir.file("e.dds") + "'\n");
}

TEST(TexmongerDdsSettings, AstcTargetTakesSizeLevelsAndFormatFromTheDds)
{
    texmonger_test::ensureNativeFileLoader();
    testutil::TempDir dir;
    ASSERT_TRUE(dds_metadata_test::saveRgba(dir.file("d.png"), 32, 32, 0));
    ASSERT_TRUE(dds_metadata_test::saveRgba(dir.file("d.dds"), 16, 16, 3));
    TextureConversion conversion;
    conversion.setDefaults(dir.file("d.ast"), {dir.file("d.png")});
    ASSERT_TRUE(extractDdsMetadata(conversion, TARGET_TYPE_ASTC));
    EXPECT_TRUE(conversion.ddsSettingsTaken);
    EXPECT_EQ(conversion.downScaleFactor, 2.0f);
    EXPECT_EQ(conversion.numMipmaps, 3);
    EXPECT_EQ(conversion.formatId, 14);
    EXPECT_EQ(conversion.textureType, 1);

    // A source smaller than the DDS cannot have made it.
    ASSERT_TRUE(dds_metadata_test::saveRgba(dir.file("d.png"), 8, 8, 0));
    testutil::CaptureLogSink log;
    EXPECT_FALSE(extractDdsMetadata(conversion, TARGET_TYPE_ASTC));
    EXPECT_FALSE(conversion.ddsSettingsTaken);
    EXPECT_EQ(log.all(), "Error: Source file (" + dir.file("d.png") + ") has smaller height than DDS file\n");

    // Nothing to take: no DDS beside the target, or a target of another kind.
    TextureConversion other;
    other.setDefaults(dir.file("x.ast"), {dir.file("x.png")});
    EXPECT_TRUE(extractDdsMetadata(other, TARGET_TYPE_ASTC));
    other.setDefaults(dir.file("d.dds"), {dir.file("d.png")});
    EXPECT_TRUE(extractDdsMetadata(other, TARGET_TYPE_ASTC));
    EXPECT_EQ(other.numMipmaps, -1);
}
