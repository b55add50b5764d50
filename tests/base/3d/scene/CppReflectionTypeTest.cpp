#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>

#include "base/3d/scene/CppReflectionType.h"
#include "base/3d/scene/HardwareScalability.h"

namespace cpp_reflection_type_test
{
using HS = HardwareScalability;

std::string choicesOf(const CppReflectionType& type)
{
    std::string out;
    type.getOptions(out);
    return out;
}

std::string textOf(const CppReflectionType& type, int32_t value)
{
    std::string out;
    type.toString(out, &value);
    return out;
}

// Every option enumeration with its name and the display names in value order, taken from the
// option tables.
struct EnumCase
{
    const CppReflectionType* type;
    const char* name;
    const char* choices;
};

const EnumCase kEnumCases[] = {
    {&HS::getEnumType<HS::PERFORMANCE_CLASS>(), "HardwareScalability::PERFORMANCE_CLASS",
     "Very Low|Low|Medium|High|Very High|Ultra|Xbox Series S|Xbox Series X|Playstation 5|Playstation 5 Pro|Switch|"
     "Degraded"},
    {&HS::getEnumType<HS::SCRIPT_PERFORMANCE_CLASS>(), "HardwareScalability::SCRIPT_PERFORMANCE_CLASS",
     "Very Low|Low|Medium|High|Very High|Ultra"},
    {&HS::getEnumType<HS::DISCRETE_PERFORMANCE_SETTING>(), "HardwareScalability::DISCRETE_PERFORMANCE_SETTING",
     "1080p|1080p+|1440p|2160p|Handheld|Docked"},
    {&HS::getEnumType<HS::DLSS_QUALITY>(), "HardwareScalability::DLSS_QUALITY",
     "Performance|Balanced|Quality|Ultra Performance|Ultra Quality|Off"},
    {&HS::getEnumType<HS::XESS_QUALITY>(), "HardwareScalability::XESS_QUALITY",
     "Ultra Quality Plus|Ultra Quality|Quality|Balanced|Performance|Off"},
    {&HS::getEnumType<HS::POST_PROCESS_ANTI_ALIASING>(), "HardwareScalability::POST_PROCESS_ANTI_ALIASING",
     "Off|TAA|TAA_MOBILE|DLAA|FSR3|XESS"},
    {&HS::getEnumType<HS::FIDELITY_FX_SR>(), "HardwareScalability::FIDELITY_FX_SR",
     "Off|Ultra Quality|Quality|Balanced|Performance"},
    {&HS::getEnumType<HS::QUALCOMM_SGSR_QUALITY>(), "HardwareScalability::QUALCOMM_SGSR_QUALITY",
     "Off|Ultra Quality|Quality|Balanced|Performance"},
    {&HS::getEnumType<HS::FIDELITY_FX_SR_30>(), "HardwareScalability::FIDELITY_FX_SR_30",
     "Off|Quality|Balanced|Performance|Ultra Performance"},
    {&HS::getEnumType<HS::DRS_QUALITY>(), "HardwareScalability::DRS_QUALITY", "Off|Low|Medium|High|Very High"},
    {&HS::getEnumType<HS::SHADOW_FILTER_QUALITY>(), "HardwareScalability::SHADOW_FILTER_QUALITY",
     "PCF|Shadow Buffer PCSS"},
    {&HS::getEnumType<HS::SHADOW_DENOISING_QUALITY>(), "HardwareScalability::SHADOW_DENOISING_QUALITY", "Off|On"},
    {&HS::getEnumType<HS::VALAR_SHADING_RATE_QUALITY>(), "HardwareScalability::VALAR_SHADING_RATE_QUALITY",
     "Off|Quality|Balanced|Performance"},
    {&HS::getEnumType<HS::VALAR_POWER_MODE>(), "HardwareScalability::VALAR_POWER_MODE", "Low|High"},
    {&HS::getEnumType<HS::SCREEN_SPACE_SHADOWS_QUALITY>(), "HardwareScalability::SCREEN_SPACE_SHADOWS_QUALITY",
     "Off|On"},
    {&HS::getEnumType<HS::CLOUD_SHADOWS_QUALITY>(), "HardwareScalability::CLOUD_SHADOWS_QUALITY", "Off|On"},
    {&HS::getEnumType<HS::SHADOW_BUFFER_PIXEL_QUALITY>(), "HardwareScalability::SHADOW_BUFFER_PIXEL_QUALITY",
     "8 Bit|16 Bit"},
    {&HS::getEnumType<HS::ATMOSPHERE_QUALITY>(), "HardwareScalability::ATMOSPHERE_QUALITY",
     "Off|Low|Medium|High|Very High"},
    {&HS::getEnumType<HS::VOLUMETRIC_FOG_QUALITY>(), "HardwareScalability::VOLUMETRIC_FOG_QUALITY",
     "Off|Low|Medium|High|Very High|Ultra"},
    {&HS::getEnumType<HS::LENS_FLARE_QUALITY>(), "HardwareScalability::LENS_FLARE_QUALITY", "Off|Medium|High"},
    {&HS::getEnumType<HS::SSAO_QUALITY>(), "HardwareScalability::SSAO_QUALITY",
     "Off|Mobile|Low|Medium|High|Very High"},
    {&HS::getEnumType<HS::BLOOM_QUALITY>(), "HardwareScalability::BLOOM_QUALITY",
     "Off|Very Low|Low|Medium|High|Very High"},
    {&HS::getEnumType<HS::SHADER_QUALITY>(), "HardwareScalability::SHADER_QUALITY", "Low|Medium|High|Very High"},
    {&HS::getEnumType<HS::SHADING_RATE_QUALITY>(), "HardwareScalability::SHADING_RATE_QUALITY",
     "Low|Medium|High|Very High"},
    {&HS::getEnumType<HS::TERRAIN_QUALITY>(), "HardwareScalability::TERRAIN_QUALITY", "Low|Medium|High|Very High"},
    {&HS::getEnumType<HS::SCREEN_SPACE_REFLECTIONS_QUALITY>(),
     "HardwareScalability::SCREEN_SPACE_REFLECTIONS_QUALITY", "Off|High|Very High|Ultra"},
    {&HS::getEnumType<HS::SCREEN_SPACE_REFLECTIONS_UPSAMPLING_QUALITY>(),
     "HardwareScalability::SCREEN_SPACE_REFLECTIONS_UPSAMPLING_QUALITY", "Off|High"},
    {&HS::getEnumType<HS::SHADOW_DISTANCE_QUALITY>(), "HardwareScalability::SHADOW_DISTANCE_QUALITY",
     "Low|Medium|High"},
};
} // namespace cpp_reflection_type_test

using cpp_reflection_type_test::choicesOf;
using cpp_reflection_type_test::EnumCase;
using cpp_reflection_type_test::kEnumCases;
using cpp_reflection_type_test::textOf;
using HS = HardwareScalability;

TEST(CppReflectionTypeEnum, EveryEnumerationHasItsNameAndDisplayNamesInValueOrder)
{
    for (const EnumCase& c : kEnumCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.type->getName(), c.name);
        EXPECT_EQ(c.type->getSize(), 4u);
        EXPECT_EQ(c.type->getAlignment(), 4u);
        std::string choices = choicesOf(*c.type);
        EXPECT_EQ(choices, c.choices);
        // Each display name formats from its value and parses back to it.
        int32_t value = 0;
        size_t begin = 0;
        while (begin <= choices.size())
        {
            size_t end = choices.find('|', begin);
            if (end == std::string::npos)
                end = choices.size();
            std::string display = choices.substr(begin, end - begin);
            EXPECT_EQ(textOf(*c.type, value), display);
            int32_t parsed = -1;
            EXPECT_TRUE(c.type->fromString(&parsed, display.c_str())) << display;
            EXPECT_EQ(parsed, value) << display;
            ++value;
            begin = end + 1;
        }
        EXPECT_EQ(textOf(*c.type, value), "<unknown enum value>");
    }
}

TEST(CppReflectionTypeEnum, AliasesParseWithoutRegardToCase)
{
    struct Case
    {
        const CppReflectionType* type;
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {&HS::getEnumType<HS::SHADER_QUALITY>(), "ultra", 3},
        {&HS::getEnumType<HS::SHADER_QUALITY>(), "VERY LOW", 0},
        {&HS::getEnumType<HS::SHADOW_FILTER_QUALITY>(), "1", 1},
        {&HS::getEnumType<HS::SHADOW_FILTER_QUALITY>(), "pcss", 1},
        {&HS::getEnumType<HS::SHADOW_FILTER_QUALITY>(), "0", 0},
        {&HS::getEnumType<HS::POST_PROCESS_ANTI_ALIASING>(), "XESS", 5},
        {&HS::getEnumType<HS::POST_PROCESS_ANTI_ALIASING>(), "nvidia dlaa", 3},
        {&HS::getEnumType<HS::LENS_FLARE_QUALITY>(), "Very Low", 0},
        {&HS::getEnumType<HS::LENS_FLARE_QUALITY>(), "low", 0},
        {&HS::getEnumType<HS::LENS_FLARE_QUALITY>(), "Ultra", 2},
        {&HS::getEnumType<HS::ATMOSPHERE_QUALITY>(), "very low", 0},
        {&HS::getEnumType<HS::ATMOSPHERE_QUALITY>(), "Ultra", 4},
        {&HS::getEnumType<HS::SSAO_QUALITY>(), "ultra", 5},
        {&HS::getEnumType<HS::BLOOM_QUALITY>(), "Very Low", 1},
        {&HS::getEnumType<HS::VALAR_SHADING_RATE_QUALITY>(), "3", 3},
        {&HS::getEnumType<HS::SHADOW_DISTANCE_QUALITY>(), "2", 2},
    };
    for (const Case& c : cases)
    {
        int32_t value = -1;
        EXPECT_TRUE(c.type->fromString(&value, c.text)) << c.type->getName() << " " << c.text;
        EXPECT_EQ(value, c.value) << c.type->getName() << " " << c.text;
    }
    EXPECT_EQ(textOf(HS::getEnumType<HS::SHADER_QUALITY>(), 3), "Very High");
    EXPECT_EQ(textOf(HS::getEnumType<HS::SHADOW_FILTER_QUALITY>(), 1), "Shadow Buffer PCSS");
    EXPECT_EQ(textOf(HS::getEnumType<HS::PERFORMANCE_CLASS>(), 12), "<unknown enum value>");
    EXPECT_EQ(textOf(HS::getEnumType<HS::PERFORMANCE_CLASS>(), -1), "<unknown enum value>");
}

TEST(CppReflectionTypeEnum, UnknownTextFailsAndKeepsTheValue)
{
    const CppReflectionType& type = HS::getEnumType<HS::SHADER_QUALITY>();
    for (const char* text : {"", "Ultra ", "Extreme", "4", "Very"})
    {
        int32_t value = 2;
        EXPECT_FALSE(type.fromString(&value, text)) << '"' << text << '"';
        EXPECT_EQ(value, 2);
    }
    int32_t a = 1;
    int32_t b = 1;
    int32_t c = 2;
    EXPECT_TRUE(type.equals(&a, &b));
    EXPECT_FALSE(type.equals(&a, &c));
}

TEST(CppReflectionTypeBasic, NamesSizesAndText)
{
    const CppReflectionTypeBasic& u32 = CppReflectionTypeBasic::getUInt32();
    const CppReflectionTypeBasic& u64 = CppReflectionTypeBasic::getUInt64();
    const CppReflectionTypeBasic& boolean = CppReflectionTypeBasic::getBool();
    const CppReflectionTypeBasic& real = CppReflectionTypeBasic::getFloat();
    EXPECT_EQ(&u32, &CppReflectionTypeBasic::getUInt32());
    EXPECT_STREQ(u32.getName(), "unsigned int");
    EXPECT_STREQ(u64.getName(), "unsigned long long");
    EXPECT_STREQ(boolean.getName(), "bool");
    EXPECT_STREQ(real.getName(), "float");
    EXPECT_EQ(u32.getSize(), 4u);
    EXPECT_EQ(u64.getSize(), 8u);
    EXPECT_EQ(u64.getAlignment(), 8u);
    EXPECT_EQ(boolean.getSize(), 1u);
    EXPECT_EQ(real.getSize(), 4u);

    std::string text;
    uint32_t a = 4294967295u;
    u32.toString(text, &a);
    EXPECT_EQ(text, "4294967295");
    uint64_t b = 18446744073709551615ull;
    u64.toString(text, &b);
    EXPECT_EQ(text, "18446744073709551615");
    bool c = true;
    boolean.toString(text, &c);
    EXPECT_EQ(text, "true");
    float d = 0.5f;
    real.toString(text, &d);
    EXPECT_EQ(text, "0.500000");
    d = -1234.25f;
    real.toString(text, &d);
    EXPECT_EQ(text, "-1234.250000");
    std::string none;
    real.getOptions(none);
    EXPECT_TRUE(none.empty());
}

TEST(CppReflectionTypeBasic, WholeTextConversions)
{
    struct Case
    {
        const CppReflectionTypeBasic* type;
        const char* text;
        bool ok;
        double expected;
    };
    const CppReflectionTypeBasic* u32 = &CppReflectionTypeBasic::getUInt32();
    const CppReflectionTypeBasic* u64 = &CppReflectionTypeBasic::getUInt64();
    const CppReflectionTypeBasic* real = &CppReflectionTypeBasic::getFloat();
    const Case cases[] = {
        {u32, "4294967295", true, 4294967295.0},
        {u32, "4294967296", false, 0},
        {u32, " 12", true, 12},
        {u32, "12 ", false, 0},
        {u32, "12abc", false, 0},
        {u32, "1.5", false, 0},
        {u32, "", false, 0},
        {u32, "-1", false, 0},
        {u64, "4294967296", true, 4294967296.0},
        {u64, "18446744073709551616", false, 0},
        {u64, "-1", false, 0},
        {real, "1e-3", true, 0.001f},
        {real, " 2.5", true, 2.5},
        {real, "inf", false, 0},
        {real, "nan", false, 0},
        {real, "1e39", false, 0},
        {real, "1.5x", false, 0},
        {real, "", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type->getName()) + " '" + c.text + "'");
        uint64_t storage = 77;
        bool ok = c.type->fromString(&storage, c.text);
        EXPECT_EQ(ok, c.ok);
        double got = 0;
        if (c.type == u32)
        {
            uint32_t v;
            std::memcpy(&v, &storage, 4);
            got = v;
        }
        else if (c.type == u64)
            got = double(storage);
        else
        {
            float f;
            std::memcpy(&f, &storage, 4);
            got = f;
        }
        if (ok)
        {
            EXPECT_EQ(got, c.expected);
        }
        else
        {
            EXPECT_EQ(storage, 77u); // untouched
        }
    }
}

TEST(CppReflectionTypeBasic, BoolTextAndBitwiseFloatEquality)
{
    const CppReflectionTypeBasic& boolean = CppReflectionTypeBasic::getBool();
    bool value = false;
    EXPECT_TRUE(boolean.fromString(&value, "TRUE"));
    EXPECT_TRUE(value);
    EXPECT_TRUE(boolean.fromString(&value, "false"));
    EXPECT_FALSE(value);
    EXPECT_FALSE(boolean.fromString(&value, "1"));
    EXPECT_FALSE(boolean.fromString(&value, "yes"));

    const CppReflectionTypeBasic& real = CppReflectionTypeBasic::getFloat();
    float zero = 0.0f;
    float negativeZero = -0.0f;
    float nan = std::nanf("");
    EXPECT_FALSE(real.equals(&zero, &negativeZero));
    EXPECT_TRUE(real.equals(&nan, &nan));
}

TEST(HardwareSettingsDescription, MembersFollowTheRecordTable)
{
    const CppReflectionTypeStruct& type = HS::getSettingsType();
    EXPECT_STREQ(type.getName(), "HardwareScalability::HardwareSettings");
    EXPECT_EQ(&type, &HS::getSettingsType());
    EXPECT_EQ(type.getSize(), sizeof(HS::HardwareSettings));
    EXPECT_EQ(type.getAlignment(), 8u);
    const std::vector<CppReflectionTypeStruct::Field>& fields = type.getFields();
    ASSERT_EQ(fields.size(), 72u);

    struct Row
    {
        size_t index;
        const char* member;
        const char* key;
        const char* label;
        const char* typeName;
        uint32_t mask;
    };
    const Row rows[] = {
        {0, "m_scriptPerformanceClass", "scriptPerformanceClass", "Script Performance Class",
         "HardwareScalability::SCRIPT_PERFORMANCE_CLASS", 1},
        {2, "m_3dScaling", "rtScaling", "3D Scaling Factor", "float", 0},
        {9, "m_allowFoliageShadows", "allowFoliageShadows", "Foliage Shadows", "bool", 0},
        {13, "m_shadowDistanceQuality", "shadowDistanceQuality", "Shadow Distance Quality",
         "HardwareScalability::SHADOW_DISTANCE_QUALITY", 0},
        {15, "m_shadowMapSize", "shadowMapSize", "Shadowmap Size", "unsigned int", 0},
        {27, "m_postProcessAntiAliasing", "postProcessAA", "Post-process AA",
         "HardwareScalability::POST_PROCESS_ANTI_ALIASING", 0},
        {28, "m_dlssQuality", "dlssQuality", "DLSS Quality", "HardwareScalability::DLSS_QUALITY", 2},
        {29, "m_fidelityFxSRQuality", "fidelityFxSR", "AMD FidelityFx SR Quality", "HardwareScalability::FIDELITY_FX_SR",
         4},
        {31, "m_fidelityFxSR30FrameInterpolationMode", "fidelityFxSR30FrameInterpolation",
         "AMD FidelityFx SR 3.0 Frame Interpolation Mode", "bool", 8},
        {32, "m_xessQuality", "xess", "Intel XeSS Quality", "HardwareScalability::XESS_QUALITY", 32},
        {33, "m_sgsrQuality", "sgsrQuality", "Qualcomm SGSR Quality", "HardwareScalability::QUALCOMM_SGSR_QUALITY", 16},
        {49, "m_maxNumLocalLightScatteringLightSources", "maxVolumetricLightSources",
         "Max. Number of Volumetric Lights", "unsigned int", 0},
        {54, "m_textureStreamingMemoryBudget", "textureStreamingMemoryBudget", "Texture Streaming Memory Budget",
         "unsigned long long", 0},
        {66, "m_screenSpaceReflectionsUpsamplingQuality", "screenSpaceReflectionsUpsamplingQuality",
         "Screenspace Reflections Upsampling Quality", "HardwareScalability::SCREEN_SPACE_REFLECTIONS_UPSAMPLING_QUALITY",
         0},
        {67, "m_spotShadowSettings.m_reducedConeAngleFactor", "reducedConeAngleFactor",
         "Spotlight Shadow Reduced Cone Angle Factor", "float", 1},
        {71, "m_spotShadowSettings.m_distanceFrequencyFactor", "distanceFrequencyFactor",
         "Spotlight Shadow Distance Frequency Factor", "float", 1},
    };
    for (const Row& row : rows)
    {
        const CppReflectionTypeStruct::Field& field = fields[row.index];
        SCOPED_TRACE(row.member);
        EXPECT_EQ(field.memberName, row.member);
        EXPECT_EQ(field.key, row.key);
        EXPECT_EQ(field.label, row.label);
        EXPECT_STREQ(field.type->getName(), row.typeName);
        EXPECT_EQ(field.featureMask, row.mask);
    }

    // Mask counts of the table: 11 members of the group, one per upscaler, two of FidelityFX SR 3.0.
    uint32_t perMask[64] = {};
    size_t longestKey = 0;
    for (size_t i = 0; i < fields.size(); ++i)
    {
        ASSERT_LT(fields[i].featureMask, 64u);
        ++perMask[fields[i].featureMask];
        longestKey = std::max(longestKey, fields[i].key.size());
        if (i > 0)
        {
            EXPECT_GT(fields[i].position, fields[i - 1].position) << fields[i].memberName;
        }
        EXPECT_LE(fields[i].position + fields[i].type->getSize(), sizeof(HS::HardwareSettings));
        EXPECT_EQ(fields[i].position % fields[i].type->getAlignment(), 0u) << fields[i].memberName;
    }
    EXPECT_EQ(fields[0].position, 0u);
    EXPECT_EQ(perMask[1], 11u);
    EXPECT_EQ(perMask[2], 1u);
    EXPECT_EQ(perMask[4], 1u);
    EXPECT_EQ(perMask[8], 2u);
    EXPECT_EQ(perMask[16], 1u);
    EXPECT_EQ(perMask[32], 1u);
    EXPECT_EQ(type.getMaxKeyLength(), longestKey);
    EXPECT_EQ(type.getMaxKeyLength(), std::strlen("screenSpaceReflectionsUpsamplingQuality"));
}

TEST(HardwareSettingsDescription, FieldsAddressTheRecordMembers)
{
    const CppReflectionTypeStruct& type = HS::getSettingsType();
    HS::HardwareSettings a;
    HS::HardwareSettings b;
    EXPECT_TRUE(type.equals(&a, &b));

    const CppReflectionTypeStruct::Field* shader = type.findFieldByKey("shaderQuality");
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->type->fromString(reinterpret_cast<uint8_t*>(&a) + shader->position, "ultra"));
    EXPECT_EQ(a.m_shaderQuality, HS::SHADER_QUALITY::VERY_HIGH);
    EXPECT_FALSE(type.equals(&a, &b));

    const CppReflectionTypeStruct::Field* budget = type.findFieldByKey("textureStreamingMemoryBudget");
    ASSERT_NE(budget, nullptr);
    ASSERT_TRUE(budget->type->fromString(reinterpret_cast<uint8_t*>(&b) + budget->position, "8589934592"));
    EXPECT_EQ(b.m_textureStreamingMemoryBudget, 8589934592ull);

    const CppReflectionTypeStruct::Field* atlas = type.findFieldByKey("atlasSlotFactor");
    ASSERT_NE(atlas, nullptr);
    ASSERT_TRUE(atlas->type->fromString(reinterpret_cast<uint8_t*>(&b) + atlas->position, "0.25"));
    EXPECT_EQ(b.m_spotShadowSettings.m_atlasSlotFactor, 0.25f);
    EXPECT_EQ(type.findFieldByKey("noSuchKey"), nullptr);

    std::string text;
    type.toString(text, &a);
    EXPECT_EQ(text, "<not yet implemented>");
    EXPECT_FALSE(type.fromString(&a, "x"));
}

TEST(HardwareScalability, MembersTakePartByFeatureMask)
{
    HS& scalability = HS::getInstance();
    uint32_t saved = scalability.getFeatureMask();
    scalability.setFeatureMask(HS::FEATURE_GROUP | HS::FEATURE_XESS);
    EXPECT_TRUE(scalability.isFeatureEnabled(0));
    EXPECT_TRUE(scalability.isFeatureEnabled(1));
    EXPECT_FALSE(scalability.isFeatureEnabled(2)); // DLSS on a system without it
    EXPECT_TRUE(scalability.isFeatureEnabled(32));
    scalability.setFeatureMask(saved);
}

TEST(CppReflectionTypeStruct, UnplacedFieldsGoToTheNextAlignedPosition)
{
    const CppReflectionTypeStruct::FieldDesc fields[] = {
        {&CppReflectionTypeBasic::getBool(), "a", 0, "a", "A", 0},
        {&CppReflectionTypeBasic::getUInt64(), "b", 0, "bb", "B", 0},
        {&CppReflectionTypeBasic::getFloat(), "c", 0, "c", "C", 0},
        {&CppReflectionTypeBasic::getUInt32(), "d", 40, "", "D", 0},
        {&CppReflectionTypeBasic::getBool(), "e", 0, "e", "E", 0},
    };
    CppReflectionTypeStruct type("Test", 48, 8);
    type.addFields(fields, 5);
    const std::vector<CppReflectionTypeStruct::Field>& out = type.getFields();
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].position, 0u);
    EXPECT_EQ(out[1].position, 8u);
    EXPECT_EQ(out[2].position, 16u);
    EXPECT_EQ(out[3].position, 40u);
    EXPECT_EQ(out[4].position, 44u);
    EXPECT_EQ(type.getMaxKeyLength(), 2u);
}
