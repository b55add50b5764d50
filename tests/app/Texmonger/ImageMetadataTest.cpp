#include <gtest/gtest.h>

#include "TexmongerTestUtil.h"
#include "app/Texmonger/ImageMetadata.h"
#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "support/CaptureLogSink.h"

namespace image_metadata_test
{
class ImageMetadataFixture : public ::testing::Test
{
protected:
    void SetUp() override { texmonger_test::ensureNativeFileLoader(); }

    void write(const std::string& name, const std::string& text) { testutil::writeFileBytes(dir.file(name), text); }

    bool read(const std::string& name, TextureConversion& conversion, bool& ignored,
              const TargetTextureType* type = &targetTextureTypes[TARGET_TYPE_DDS])
    {
        return readImageMetadata(dir.file(name), *type, conversion, ignored, {});
    }

    testutil::TempDir dir;
};
}

using image_metadata_test::ImageMetadataFixture;

TEST_F(ImageMetadataFixture, ExplicitImagesLeaveOutUnreferencedCandidatesWithAWarning)
{
    write("foo.qim", "<metadata><images><image name=\"bar.png\"/><image name=\"sub/../baz.png\"/></images></metadata>");
    write("foo.png", "x");
    testutil::CaptureLogSink log;
    TextureConversion conversion;
    bool ignored = true;
    ASSERT_TRUE(read("foo.qim", conversion, ignored));
    EXPECT_FALSE(ignored);
    EXPECT_EQ(conversion.sourceImages, (std::vector<std::string>{dir.file("bar.png"), dir.file("baz.png")}));
    EXPECT_EQ(conversion.targetFile, dir.file("foo.dds"));
    EXPECT_FALSE(conversion.deriveFromDds);
    EXPECT_EQ(log.all(), "Warning: The meta file " + dir.file("foo.qim") +
                             " has explicit source image references, but image " + dir.file("foo.png") +
                             " is not referenced and will not be converted.\n");
}

TEST_F(ImageMetadataFixture, SourceIsTheFirstExistingCandidate)
{
    write("foo.qim", "<metadata/>");
    TextureConversion conversion;
    bool ignored = false;
    ASSERT_TRUE(read("foo.qim", conversion, ignored));
    EXPECT_EQ(conversion.sourceImages, (std::vector<std::string>{dir.file("foo.png")}));
    write("foo.dds", "x");
    ASSERT_TRUE(read("foo.qim", conversion, ignored));
    EXPECT_EQ(conversion.sourceImages, (std::vector<std::string>{dir.file("foo.dds")}));
    write("foo.png", "x");
    ASSERT_TRUE(read("foo.qim", conversion, ignored, &targetTextureTypes[TARGET_TYPE_ASTC]));
    EXPECT_EQ(conversion.sourceImages, (std::vector<std::string>{dir.file("foo.png")}));
    EXPECT_EQ(conversion.targetFile, dir.file("foo.ast"));
    write("foo_uncompressed.dds", "x");
    ASSERT_TRUE(read("foo.qim", conversion, ignored));
    EXPECT_EQ(conversion.sourceImages, (std::vector<std::string>{dir.file("foo_uncompressed.dds")}));
}

TEST_F(ImageMetadataFixture, KeysOverrideTheDefaults)
{
    write("a.qim", "<metadata><srgb>TRUE</srgb><numMipmaps>6a</numMipmaps><hasExistingMipmaps>no</hasExistingMipmaps>"
                   "<downScaleFactor>2</downScaleFactor><mipmapAlphaBoostThresholds>0.3;0.6</mipmapAlphaBoostThresholds>"
                   "<normalMapFormat>RG</normalMapFormat><format>BC7</format><quality>Low</quality>"
                   "<idealOrigin>bottomleft</idealOrigin><textureType>cube</textureType>"
                   "<roughnessChannel>g</roughnessChannel><normalMapImages><image name=\"n.png\"/></normalMapImages>"
                   "<sourceNormalMapFormat>bad</sourceNormalMapFormat><preferZeroAlpha>false</preferZeroAlpha>"
                   "<ignoreSkipMipmap>true</ignoreSkipMipmap></metadata>");
    TextureConversion c;
    bool ignored = false;
    ASSERT_TRUE(read("a.qim", c, ignored));
    EXPECT_TRUE(c.srgb);
    EXPECT_EQ(c.numMipmaps, 6);
    EXPECT_EQ(c.hasExistingMipmaps, 1);
    EXPECT_EQ(c.downScaleFactor, 2.0f);
    ASSERT_EQ(c.mipmapAlphaBoostThresholds.size(), 2u);
    EXPECT_FLOAT_EQ(c.mipmapAlphaBoostThresholds[0], 0.3f);
    EXPECT_FLOAT_EQ(c.mipmapAlphaBoostThresholds[1], 0.6f);
    EXPECT_EQ(c.normalMapFormat, 1);
    EXPECT_EQ(c.formatId, 8);
    EXPECT_EQ(c.quality, 1);
    EXPECT_EQ(c.idealOrigin, 2);
    EXPECT_EQ(c.textureType, 4);
    EXPECT_EQ(c.roughnessChannel, 3);
    // Normal-map names are not resolved against the metadata folder.
    EXPECT_EQ(c.normalMapImages, (std::vector<std::string>{"n.png"}));
    EXPECT_EQ(c.sourceNormalMapFormat, 1);
    EXPECT_FALSE(c.preferZeroAlpha);
    EXPECT_TRUE(c.ignoreSkipMipmap);

    write("b.qim", "<metadata><numMipmaps>a</numMipmaps><roughnessChannel>none</roughnessChannel>"
                   "<normalMapImages><image name=\"n.png\"/></normalMapImages><quality>best</quality></metadata>");
    ASSERT_TRUE(read("b.qim", c, ignored));
    EXPECT_EQ(c.numMipmaps, 0);
    EXPECT_EQ(c.quality, 2);
    EXPECT_TRUE(c.normalMapImages.empty());
    EXPECT_EQ(c.sourceNormalMapFormat, 0);
}

TEST_F(ImageMetadataFixture, IgnoreAndUnreadableFiles)
{
    write("i.qim", "<metadata><ignore>TRUE</ignore><srgb>true</srgb></metadata>");
    TextureConversion c;
    c.targetFile = "unchanged";
    bool ignored = false;
    EXPECT_TRUE(read("i.qim", c, ignored));
    EXPECT_TRUE(ignored);
    EXPECT_EQ(c.targetFile, "unchanged");

    write("bad.qim", "<metadata><srgb>");
    testutil::CaptureLogSink log;
    EXPECT_FALSE(read("bad.qim", c, ignored));
    EXPECT_TRUE(log.contains("Error: Failed to load metadata file: " + dir.file("bad.qim") + "\n"));
}
