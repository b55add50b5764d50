// The shader sources of the program folder compile, in every variant the engine asks for, from
// QiSL through the compiler's stages to Vulkan text that glslang turns into valid SPIR-V.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/SharedShaderCompile.h"

namespace shared_shader_sources_test
{
struct Variant
{
    std::string file;
    std::string defines;
};

const char* const COLOR_SPACES[8][4] = {
    {"COLORSPACE_LINEAR", "COLORSPACE_PRIMARIES_SRGB", "COLORSPACE_ENCODING_LINEAR", "COLORSPACE_IS_SDR"},
    {"COLORSPACE_SRGB_HWCONVERT", "COLORSPACE_PRIMARIES_SRGB", "COLORSPACE_ENCODING_LINEAR", "COLORSPACE_IS_SDR"},
    {"COLORSPACE_SRGB", "COLORSPACE_PRIMARIES_SRGB", "COLORSPACE_ENCODING_SRGB", "COLORSPACE_IS_SDR"},
    {"COLORSPACE_REC709", "COLORSPACE_PRIMARIES_SRGB", "COLORSPACE_ENCODING_REC709", "COLORSPACE_IS_SDR"},
    {"COLORSPACE_GAMMA2", "COLORSPACE_PRIMARIES_SRGB", "COLORSPACE_ENCODING_GAMMA2", "COLORSPACE_IS_SDR"},
    {"COLORSPACE_BT2020_LINEAR", "COLORSPACE_PRIMARIES_BT2020", "COLORSPACE_ENCODING_LINEAR", "COLORSPACE_IS_HDR"},
    {"COLORSPACE_BT2020_PQ", "COLORSPACE_PRIMARIES_BT2020", "COLORSPACE_ENCODING_PQ", "COLORSPACE_IS_HDR"},
    {"COLORSPACE_BT2020_GAMMA2", "COLORSPACE_PRIMARIES_BT2020", "COLORSPACE_ENCODING_GAMMA2", "COLORSPACE_IS_HDR"},
};

std::string colorSpaceDefines(uint32_t code, const char* prefix)
{
    std::string text;
    for (const char* name : COLOR_SPACES[code])
        text += std::string("#define ") + prefix + name + "\n";
    return text;
}

// The texture clear programs: value code, dimension and channel count.
void addClearVariants(std::vector<Variant>& out)
{
    const char* const VALUES[] = {"0.0f", "0", "1.0f", "1"};
    for (uint32_t value = 0; value < 4; ++value)
        for (uint32_t dimension = 0; dimension < 2; ++dimension)
            for (uint32_t channels = 1; channels <= 4; ++channels)
            {
                bool isFloat = value == 0 || value == 2;
                std::string type = isFloat ? "float" : "uint";
                if (channels > 1)
                    type += std::to_string(channels);
                out.push_back({"clearRWTexture_cs.qsl",
                               std::string(isFloat ? "#define DataType_Float\n" : "#define DataType_Uint\n") +
                                   "#define NumChannels " + std::to_string(channels) + "\n" +
                                   (dimension == 0 ? "#define TextureDimension_2D\n" : "#define TextureDimension_3D\n") +
                                   "#define DataType " + type + "\n#define DataType_Value " + VALUES[value] + "\n"});
            }
}

void addOverlayVariants(std::vector<Variant>& out)
{
    const char* const BITS[] = {"#define USE_ARRAY\n", "#define USE_MASK\n", "#define INT_TEXTURE\n",
                                "#define USE_CUBEMAP\n", "#define APPLY_SWIZZLE\n"};
    for (uint32_t index = 0; index < 32; ++index)
    {
        std::string defines;
        for (uint32_t bit = 0; bit < 5; ++bit)
            if (index & (1u << bit))
                defines += BITS[bit];
        out.push_back({"overlay.qsl", defines});
    }
}

void addCompositeVariants(std::vector<Variant>& out)
{
    for (uint32_t scene = 0; scene < 8; ++scene)
        for (uint32_t display = 0; display < 8; ++display)
            for (uint32_t magnifier = 0; magnifier < 2; ++magnifier)
            {
                std::string defines = colorSpaceDefines(display, "") + colorSpaceDefines(scene, "SCENE_") +
                                      (magnifier ? "#define PIXEL_MAGNIFIER_MODE\n" : "");
                out.push_back({"compositeToDevice.qsl", defines});
                if (scene == 0)
                    out.push_back({"copyOverlayToTexture.qsl", defines});
            }
}

// The material preamble (after the target prefix) and the key's defines, as the material shader
// cache assembles them: flags are define names, lines are whole define lines.
std::string materialDefines(const std::vector<const char*>& flags, uint32_t lights = 1, uint32_t geometry = 0,
                            const char* extraLines = "")
{
    std::string text = "\n#define GPU_PROFILE_LOW 0\n#define GPU_PROFILE_MEDIUM 1\n#define GPU_PROFILE_HIGH 2"
                       "\n#define GPU_PROFILE_VERY_HIGH 3";
    const char* const GEOMETRY_NAMES[] = {"DEFAULT", "FOLIAGE", "TERRAIN", "TERRAIN_DETAIL", "PARTICLE_SYSTEM",
                                          "FILL_PLANE", "TYRE_TRACK"};
    for (uint32_t i = 0; i < 7; ++i)
        text += std::string("\n#define GEOMETRY_") + GEOMETRY_NAMES[i] + " " + std::to_string(i);
    text += "\n#define EVAL(a) #eval a\n#define CONCAT #1#2\n#define QS_LIGHTLIST_BITMASK_GRID\n#define QS_USE_DIFFUSE_SH\n";
    text += "// shaderHash = test\n#define NUM_DIRECTIONAL_LIGHTS " + std::to_string(lights) +
            "\n#define NUM_DIRECTIONAL_LIGHTS_SHADOW 0";
    for (const char* flag : flags)
        text += std::string("\n#define ") + flag;
    if (std::string(extraLines).find("RENDER_TO_TILE") == std::string::npos)
        text += "\n#define GEOMETRY_TYPE " + std::to_string(geometry);
    text += extraLines;
    text += "\n#define GPU_PROFILE 2\n#define NUM_SHADOW_MAP_SAMPLES 4\n#define USE_BINDLESS_TEXTURE\n";
    return text;
}

void addMaterialVariants(std::vector<Variant>& out)
{
    const std::vector<const char*> LIT_MAPS = {"LIGHTING", "ALBEDO_MAP", "NORMAL_MAP", "GLOSS_MAP"};
    for (const char* file : {"ubershader.qsl", "ubershaderDecal.qsl"})
    {
        std::string extra = std::string(file) == "ubershaderDecal.qsl" ? "\n#define RENDER_TO_TILE_DECAL" : "";
        auto add = [&](std::vector<const char*> flags, uint32_t lights = 1, uint32_t geometry = 0,
                       const std::string& lines = "") {
            out.push_back({file, materialDefines(flags, lights, geometry, (extra + lines).c_str())});
        };
        add({});
        add(LIT_MAPS);
        add({"LIGHTING", "ALPHA_TESTED", "ALBEDO_MAP", "NORMAL_MAP", "GLOSS_MAP"});
        add({"LIGHTING", "ALPHA_BLENDED", "ALBEDO_MAP", "EMISSIVE_MAP", "ADD_FOG"});
        add({"LIGHTING", "NORMAL_MAP", "NORMAL_MAP_SIGNED_2CHANNEL"});
        add({"LIGHTING", "NORMAL_MAP", "PARALLAX_MAP", "ALBEDO_MAP"});
        add({"LIGHTING", "ALBEDO_MAP", "SKINNING"});
        add({"LIGHTING", "ALBEDO_MAP", "SKINNING", "SKINNING_SINGLE_WEIGHT", "DOUBLE_SIDED"});
        add({"NOT_IN_ZFILL", "ZFILL_PASS", "ALPHA_TESTED", "ALBEDO_MAP"});
        for (uint32_t lights = 0; lights <= 7; lights += 7)
            add(LIT_MAPS, lights);
        for (uint32_t geometry = 1; geometry <= 6; ++geometry)
            add({"LIGHTING", "ALBEDO_MAP", "ALPHA_BLENDED"}, 1, geometry);
        // Every define the key can write, those the source only accepts included.
        add({"LIGHTING", "NOT_IN_ZFILL", "ALPHA_TESTED", "ALBEDO_MAP", "NORMAL_MAP", "GLOSS_MAP", "DEPTH_SHADOW_MAP",
             "SSP_SHADOW_MAP_DIRECTIONAL_LIGHT0", "LOOKUP_DENOISED_SHADOWS_DIR0", "USE_PCSS_SPOTLIGHTS", "EMISSIVE_MAP",
             "REFLECTION_MAP", "REFRACTION_MAP", "USE_VIRTUAL_TEXTURE", "DOUBLE_SIDED", "DEPTH_VIS", "ADD_FOG",
             "DECAL_LAYER", "DISTANCE_BLENDING", "SSAO_MAP", "BENTNORMAL_MAP", "LIGHT_SCATTERING", "OPTIMIZE_NON_MSAA",
             "QS_LOW_SPEC_FOG", "QS_LOW_SPEC_TERRAIN", "WRITE_MOTION_VECTORS", "ALLOW_SHADOW_FOCUS_BOX",
             "WRITE_SSR_DATA", "SHADING_RATE_IMAGE_ACTIVE"},
            3);
        if (std::string(file) != "ubershader.qsl")
            continue;
        const char* const MODES[] = {
            "DEBUG_SHOW_ALPHA", "DEBUG_SHOW_PARALLAX", "DEBUG_SHOW_PARALLAX_HEIGHT", "DEBUG_SHOW_ALBEDO",
            "DEBUG_SHOW_NORMALS", "DEBUG_SHOW_TANGENT_SPACE_NORMALS", "DEBUG_SHOW_SMOOTHNESS", "DEBUG_SHOW_METALNESS",
            "DEBUG_SHOW_AMBIENT_OCCLUSION", "DEBUG_SHOW_BAKED_AMBIENT_OCCLUSION",
            "DEBUG_SHOW_SCREEN_SPACE_AMBIENT_OCCLUSION", "DEBUG_SHOW_SPECULAR_OCCLUSION", "DEBUG_SHOW_DIFFUSE_LIGHTING",
            "DEBUG_SHOW_SPECULAR_LIGHTING", "DEBUG_SHOW_INDIRECT_LIGHTING", "DEBUG_SHOW_LIGHT_GRID",
            "DEBUG_SHOW_SHADOW_SPLITS", "SHOW_TERRAIN_INFO_LAYER", "SHOW_TERRAIN_PROCEDURAL_LAYER",
            "DEBUG_INFO_MIP_LEVELS", "DEBUG_INFO_TRIANGLE_DENSITY", "DEBUG_INFO_TERRAIN_SLOPES", "DEBUG_INFO_DEPTH",
            "DEBUG_INFO_DEPTH_SCALED", "DEBUG_INFO_MOTION_VECTORS", "DEBUG_INFO_SHADING_RATE", "DEBUG_INFO_LOD",
            "DEBUG_SHOW_CUSTOM1", "DEBUG_SHOW_CUSTOM2", "DEBUG_SHOW_WETNESS", "DEBUG_SHOW_POROSITY",
            "DEBUG_SHOW_QUAD_OVERDRAW", "DEBUG_SHOW_ALPHA_OVERDRAW", "DEBUG_SHOW_ZPASS_OVERDRAW", "DEBUG_SHOW_DRAWCALLS",
            "DEBUG_SHOW_SHADOW_CASTERS", "DEBUG_SHOW_VERTEX_COLOR", "DEBUG_SHOW_VERTEX_ALPHA",
            "DEBUG_SHOW_CLEARCOAT_INTENSITY", "DEBUG_SHOW_CLEARCOAT_SMOOTHNESS"};
        for (const char* mode : MODES)
            add({"LIGHTING", "ALBEDO_MAP", "NORMAL_MAP", "GLOSS_MAP", "DEBUG_RENDERING", mode});
    }
    // The virtual-texture tile source: the tile key has no shape defines.
    out.push_back({"shader_vtTile.qsl", materialDefines({"ALBEDO_MAP"}, 0, 0, "\n#define RENDER_TO_TILE")});
    out.push_back({"shader_vtTile.qsl",
                   materialDefines({"ALBEDO_MAP", "NORMAL_MAP", "GLOSS_MAP", "ALPHA_TESTED"}, 0, 0,
                                   "\n#define RENDER_TO_TILE")});
}

std::vector<Variant> allVariants()
{
    std::vector<Variant> variants;
    addMaterialVariants(variants);
    addClearVariants(variants);
    addOverlayVariants(variants);
    addCompositeVariants(variants);
    for (const char* file : {"expandInstances_cs.qsl", "zstencil.qsl", "copytexture.qsl", "debug.qsl", "debug_noz.qsl",
                             "debug_fsquad.qsl"})
        variants.push_back({file, ""});
    return variants;
}

class SharedShaderSourcesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sCompiler = new SharedShaderCompiler(); }
    static void TearDownTestSuite()
    {
        delete sCompiler;
        sCompiler = nullptr;
    }
    static SharedShaderCompiler* sCompiler;
};
SharedShaderCompiler* SharedShaderSourcesTest::sCompiler = nullptr;

TEST_F(SharedShaderSourcesTest, LibraryParsesCleanly)
{
    EXPECT_EQ(sCompiler->getLibraryMessages(), "");
}

// Every program file of the folder is among the variants compiled below, so a new source cannot
// go untested; files below lib/ are only included.
TEST_F(SharedShaderSourcesTest, EveryProgramFileHasVariants)
{
    std::set<std::string> covered;
    for (const Variant& variant : allVariants())
        covered.insert(variant.file);
    std::filesystem::path folder = SharedShaderCompiler::programFolder() / "shared" / "shader";
    uint32_t programs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.path().extension() != ".qsl" || name.rfind("stdlib.", 0) == 0)
            continue;
        ++programs;
        EXPECT_TRUE(covered.count(name)) << name << " has no variant in the test";
    }
    EXPECT_GT(programs, 0u);
}

TEST_F(SharedShaderSourcesTest, EveryVariantCompilesToValidSpirv)
{
    // One report per file: the first variant that fails shows the whole text, the rest count.
    uint32_t compiled = 0;
    std::set<std::string> reported;
    for (const Variant& variant : allVariants())
    {
        std::vector<CompiledStage> stages;
        std::string error;
        bool ok = sCompiler->compile(variant.file, variant.defines, stages, error);
        if (!ok && reported.insert(variant.file).second)
            ADD_FAILURE() << variant.file << " with\n" << variant.defines << "\n" << error;
        if (!ok)
            continue;
        ++compiled;
        // SHARED_SHADER_DUMP=<file> prints the stage texts of that file's variants.
        const char* dump = std::getenv("SHARED_SHADER_DUMP");
        for (const CompiledStage& stage : stages)
            if (dump != nullptr && variant.file == dump)
                std::printf("// %s stage %u\n%s\n%s\n", variant.file.c_str(), stage.stage, variant.defines.c_str(),
                            stage.text.c_str());
        for (const CompiledStage& stage : stages)
            EXPECT_FALSE(stage.spirv.empty()) << variant.file << " stage " << stage.stage;
    }
    EXPECT_EQ(compiled, allVariants().size());
}

// The engine's own path: every variant through the translation driver that ShaderManager runs.
// The instance expansion gets its ready-made layout, as the renderer hands it over.
TEST_F(SharedShaderSourcesTest, EveryVariantTranslatesThroughTheDriver)
{
    ConstantBufferLayout expand("ExpandParams", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    expand.addMember("numRanges", 2, 0, 0, false, 0);
    expand.addMember("numInstances", 2, 0, 0, false, 0);
    const std::map<std::string, ConstantBufferLayout> expandLayouts = {{"ExpandParams", expand}};
    uint32_t compiled = 0;
    std::set<std::string> reported;
    for (const Variant& variant : allVariants())
    {
        std::vector<CompiledStage> stages;
        std::string error;
        const bool ok = sCompiler->compileWithDriver(variant.file, variant.defines, stages, error,
                                                     variant.file == "expandInstances_cs.qsl"
                                                         ? expandLayouts
                                                         : std::map<std::string, ConstantBufferLayout>());
        if (!ok && reported.insert(variant.file).second)
            ADD_FAILURE() << variant.file << " with\n" << variant.defines << "\n" << error;
        if (ok)
        {
            ++compiled;
            EXPECT_FALSE(stages.empty()) << variant.file;
        }
    }
    EXPECT_EQ(compiled, allVariants().size());
}
} // namespace shared_shader_sources_test
