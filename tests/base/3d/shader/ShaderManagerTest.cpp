// The shader program manager without a device: request keys, the render-caps text that names the
// cache file, and requests answered from the archive.
#include <string>

#include <gtest/gtest.h>

#include "ShaderArchiveDoubles.h"
#include "base/3d/vulkan/RenderDeviceCaps.h"
#include "base/3d/shader/ShaderManager.h"

namespace shader_manager_test
{
TEST(ShaderManagerTest, ProgramKeysCarryFlagsAndThePreambleHash)
{
    struct Case
    {
        const char* path;
        const char* preamble;
        uint32_t flags;
        const char* key;
    };
    const Case cases[] = {
        {"a.qsl", "#define FOO 1", 3, "a.qsl:3:0x99a5a968"},
        {"a.qsl", nullptr, 3, "a.qsl"},
        {"a.qsl", "", 0, "a.qsl:0:0x1505"},
        // Bytes above 127 count as negative (sign-extended).
        {"b.qsl", "\xE9", 1, "b.qsl:1:0x2b58e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShaderManager::buildProgramKey(c.path, c.preamble, c.flags), c.key) << c.key;
    EXPECT_NE(ShaderManager::buildProgramKey("a.qsl", "#define FOO 1", 3),
              ShaderManager::buildProgramKey("a.qsl", "#define FOO 2", 3));
}

TEST(ShaderManagerTest, RenderCapsTextNamesTheArchive)
{
    ShaderTargetDesc target;
    target.target = 6;
    target.maxVertexShaderVersion = 5;
    target.maxFragmentShaderVersion = 5;
    target.maxVertexShaderParameters = 16;
    target.maxFragmentShaderParameters = 32;
    RenderDeviceCaps caps;
    caps.vendorKind = 1;
    std::string text = ShaderManager::buildRenderCapsPreamble(target, &caps);
    EXPECT_EQ(text,
              "MaxVertexShaderVersion=5\nMaxFragmentShaderVersion=5\nMaxNumVertexShaderParameters=16\n"
              "MaxNumFragmentShaderParameters=32\nMaxNumFragmentShaderParameters=32\nRenderDeviceType=DX12\n"
              "CompilerWordSize=64\nOperatingSystemWordSize=64\nGpuVendor=NV\n");
    std::string stem = ShaderManager::buildArchiveNameStem(text);
    ASSERT_EQ(stem.size(), 32u + 8u);
    EXPECT_EQ(stem.substr(32), "_10_7010");
    EXPECT_EQ(stem.find_first_not_of("0123456789ABCDEF"), 32u);
    EXPECT_EQ(ShaderManager::buildArchiveNameStem(""), "D41D8CD98F00B204E9800998ECF8427E_10_7010");
}

TEST(ShaderManagerTest, TargetNamesMatchExactly)
{
    EXPECT_EQ(ShaderManager::findTargetName("pssl_ps5"), 4);
    EXPECT_EQ(ShaderManager::findTargetName("vulkan_hlsl"), 6);
    EXPECT_EQ(ShaderManager::findTargetName("null"), 0);
    EXPECT_EQ(ShaderManager::findTargetName("other"), -1);
    EXPECT_EQ(ShaderManager::findTargetName("pssl"), -1);
}

TEST(ShaderManagerTest, RequestsFailBeforeInit)
{
    ShaderManager manager;
    IProgramObject* program = reinterpret_cast<IProgramObject*>(1);
    EXPECT_FALSE(manager.createProgramSimple("a.qsl", {}, &program));
    EXPECT_EQ(program, nullptr);
}
}

#include <filesystem>
#include <fstream>

#include "support/TestUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

namespace shader_manager_stamp_test
{
// An edited source must name a fresh cache: the stamp follows the names, sizes and times of the
// files below the shader folder, and an untouched folder keeps its name.
TEST(ShaderManagerStampTest, TouchingASourceRenamesTheCache)
{
    testutil::TempDir dir;
    std::string root = dir.path().string() + "/";
    std::filesystem::create_directories(root + "shared/shader/lib");
    auto write = [&](const char* name, const char* text) { std::ofstream(root + name) << text; };
    write("shared/shader/a.qsl", "float4 main_fp() : SV_Target { return float4(0.0); }\n");
    write("shared/shader/lib/b.qsl", "float x;\n");
    auto* loader = new NativeFileLoader(0, root.c_str());
    FileManager::getInstance().addFileLoader(loader);

    auto stem = [] {
        uint8_t stamp[16];
        EXPECT_TRUE(ShaderManager::computeShaderFolderStamp(stamp));
        return ShaderManager::buildArchiveNameStem("caps", stamp);
    };
    const std::string first = stem();
    EXPECT_NE(first, ShaderManager::buildArchiveNameStem("caps"));
    EXPECT_EQ(stem(), first);

    // A newer time with the same size and text, a file in a subfolder, a new file, a removed file.
    auto later = [&](const char* name) {
        std::filesystem::path p = root + name;
        std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(5));
    };
    std::string previous = first;
    auto expectChanged = [&](const char* what) {
        std::string now = stem();
        EXPECT_NE(now, previous) << what;
        previous = now;
    };
    later("shared/shader/a.qsl");
    expectChanged("touched");
    write("shared/shader/lib/b.qsl", "float y;\n");
    later("shared/shader/lib/b.qsl");
    expectChanged("subfolder edit");
    write("shared/shader/c.qsl", "");
    expectChanged("new file");
    std::filesystem::remove(root + "shared/shader/c.qsl");
    expectChanged("removed file");

    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
    uint8_t stamp[16];
    EXPECT_FALSE(ShaderManager::computeShaderFolderStamp(stamp));
}
} // namespace shader_manager_stamp_test
