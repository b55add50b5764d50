// The shader sources of the program folder compile, in every variant the engine asks for, from
// QiSL through the compiler's stages to Vulkan text that glslang turns into valid SPIR-V.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SharedShaderCompile.h"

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

std::vector<Variant> allVariants()
{
    std::vector<Variant> variants;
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
        for (const CompiledStage& stage : stages)
            EXPECT_FALSE(stage.spirv.empty()) << variant.file << " stage " << stage.stage;
    }
    EXPECT_EQ(compiled, allVariants().size());
}
} // namespace shared_shader_sources_test
