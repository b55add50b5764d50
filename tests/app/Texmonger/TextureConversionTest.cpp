#include <gtest/gtest.h>

#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"

TEST(TexmongerTextureConversion, DefaultsFollowTheSourceNames)
{
    TextureConversion alpha;
    alpha.setDefaults("/t/a.dds", {"/t/a_alpha.png", "/t/b_alpha.png"});
    EXPECT_EQ(alpha.formatId, 3);
    EXPECT_EQ(alpha.downScaleFactor, 2.0f);
    EXPECT_EQ(alpha.signedDistanceWidth, 4.0f);
    EXPECT_TRUE(alpha.mipmapAlphaBoost);
    EXPECT_EQ(alpha.companionNormalMap, "/t/b_normal.png");

    TextureConversion mixed;
    mixed.setDefaults("/t/a.dds", {"/t/a_alpha.png", "/t/b.png"});
    EXPECT_EQ(mixed.formatId, 0);
    EXPECT_EQ(mixed.downScaleFactor, 1.0f);
    EXPECT_EQ(mixed.signedDistanceWidth, 0.0f);
    EXPECT_FALSE(mixed.mipmapAlphaBoost);

    TextureConversion kinds;
    kinds.setDefaults("/t/x_diffuse.dds", {"/t/x_diffuse.png"});
    EXPECT_TRUE(kinds.srgb);
    EXPECT_EQ(kinds.roughnessChannel, 1);
    kinds.setDefaults("/t/x_specular.dds", {"/t/x_specular.png"});
    EXPECT_FALSE(kinds.srgb);
    EXPECT_EQ(kinds.roughnessChannel, 2);
    kinds.setDefaults("/t/x_normal.dds", {"/t/x_normal.png"});
    EXPECT_TRUE(kinds.normalizeImage);
    EXPECT_TRUE(kinds.normalizeMipmaps);
    // Suffix tests are exact: the letter case must match.
    kinds.setDefaults("/t/x_Normal.dds", {"/t/x_Normal.png"});
    EXPECT_FALSE(kinds.normalizeImage);

    TextureConversion derived;
    derived.setDefaults("/t/plain.dds", {});
    EXPECT_EQ(derived.sourceImages, (std::vector<std::string>{"/t/plain.png"}));
    EXPECT_TRUE(derived.companionNormalMap.empty());
    EXPECT_TRUE(derived.deriveFromDds);
    EXPECT_TRUE(derived.preferZeroAlpha);
    EXPECT_EQ(derived.targetTypeId, TARGET_TYPE_DDS);
}

TEST(TexmongerTextureConversion, UpperCaseHKeepsTheBaseLevel)
{
    ConversionOptions options;
    options.arch = findTargetTextureTypeById(TARGET_TYPE_DDS);
    options.skipFirstMipmap = true;
    std::vector<TextureConversion> conversions(3);
    conversions[0].setDefaults("/t/treeH.dds", {"/t/treeH.png"});
    conversions[1].setDefaults("/t/treeh.dds", {"/t/treeh.png"});
    conversions[2].setDefaults("/t/rock.dds", {"/t/rock.png"});
    applyOptionOverrides(conversions, options);
    EXPECT_TRUE(conversions[0].ignoreSkipMipmap);
    EXPECT_FALSE(conversions[0].skipFirstMipmap);
    EXPECT_FALSE(conversions[1].ignoreSkipMipmap);
    EXPECT_TRUE(conversions[1].skipFirstMipmap);
    EXPECT_TRUE(conversions[2].skipFirstMipmap);

    options.skipMipsExcludeList = {"MAPS/Trees"};
    conversions[1].setDefaults("/work/maps/trees/oak.dds", {});
    conversions[2].setDefaults("/elsewhere/maps/trees/oak.dds", {});
    applyOptionOverrides(conversions, options);
    applySkipMipExclusion(conversions, options, "/work/");
    EXPECT_FALSE(conversions[1].skipFirstMipmap);
    EXPECT_TRUE(conversions[2].skipFirstMipmap);
}

TEST(TexmongerTextureConversion, OnlyGivenOptionsOverride)
{
    ConversionOptions options;
    options.arch = findTargetTextureTypeById(TARGET_TYPE_ASTC);
    std::vector<TextureConversion> conversions(1);
    conversions[0].setDefaults("/t/a.ast", {"/t/a_alpha.png"});
    conversions[0].sourceNormalMapFormat = 1;
    applyOptionOverrides(conversions, options);
    EXPECT_EQ(conversions[0].targetTypeId, TARGET_TYPE_ASTC);
    EXPECT_EQ(conversions[0].formatId, 3);
    EXPECT_EQ(conversions[0].downScaleFactor, 2.0f);
    EXPECT_EQ(conversions[0].sourceNormalMapFormat, 1);

    options.colorSpace = 1;
    options.formatId = 9;
    options.downScaleFactor = 4.0f;
    options.mipmapAlphaBoost = 2;
    options.numMipmapsGiven = true;
    options.numMipmaps = 0;
    options.normalMapFormat = 1;
    options.sourceNormalMapFormat = 2;
    options.normalMapFiles = {"/t/n.png"};
    applyOptionOverrides(conversions, options);
    EXPECT_TRUE(conversions[0].srgb);
    EXPECT_EQ(conversions[0].formatId, 9);
    EXPECT_EQ(conversions[0].downScaleFactor, 4.0f);
    EXPECT_FALSE(conversions[0].mipmapAlphaBoost);
    EXPECT_EQ(conversions[0].numMipmaps, 0);
    EXPECT_EQ(conversions[0].normalMapFormat, 1);
    EXPECT_EQ(conversions[0].sourceNormalMapFormat, 2);
    EXPECT_EQ(conversions[0].normalMapImages, options.normalMapFiles);
}

TEST(TexmongerTargetTypes, LookupsByNameIdAndPixelFormat)
{
    EXPECT_EQ(findTargetTextureTypeByName("ASTC"), nullptr);
    EXPECT_EQ(findTargetTextureTypeByName("astc")->id, 0);
    EXPECT_EQ(findTargetFormatByName("BC1", false), nullptr);
    EXPECT_EQ(findTargetFormatByName("BC1", true)->id, 1);
    EXPECT_EQ(findTargetFormatById(8)->channels, 0);
    EXPECT_EQ(findTargetPixelFormat(17), 27);
    EXPECT_EQ(findTargetPixelFormat(0), 0);
    EXPECT_EQ(findTargetFormatByPixelFormat(21)->id, 16);
    for (uint32_t i = 0; i < NUM_TARGET_FORMATS; ++i)
        EXPECT_EQ(targetFormats[i].id, static_cast<int32_t>(i + 1));
}
