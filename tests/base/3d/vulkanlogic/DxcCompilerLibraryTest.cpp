#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/3d/vulkan/DxcCompilerLibrary.h"
#include "support/CaptureLogSink.h"

namespace dxc_compiler_library_test
{
// Matrix-layout decorations of the module's struct members: RowMajor 4, ColMajor 5.
std::vector<uint32_t> matrixLayouts(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    std::vector<uint32_t> layouts;
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16)
        if ((words[i] & 0xFFFF) == 72 && (words[i + 3] == 4 || words[i + 3] == 5))
            layouts.push_back(words[i + 3]);
    return layouts;
}

std::unique_ptr<DxcBlob> compileWith(const std::vector<const char*>& arguments, const char* source, const char* profile)
{
    DxcArguments request(getDxcCompilerLibrary().getCreateInstance()());
    for (const char* argument : arguments)
        request.add(argument);
    return request.compile(source, "main", profile);
}
}

TEST(DxcCompilerLibraryTest, LoadUnloadAndCompilesWithoutTheLibrary)
{
    DxcCompilerLibrary& library = getDxcCompilerLibrary();
    EXPECT_TRUE(library.load());
    EXPECT_TRUE(library.load());
    EXPECT_TRUE(library.isLoaded());
    library.unload();
    library.unload();
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(nullptr, library.getCreateInstance());
    {
        testutil::CaptureLogSink log;
        DxcArguments request(nullptr);
        request.add("-spirv");
        EXPECT_EQ(nullptr, request.compile("float4 main() : SV_TARGET { return 0; }", "main", "ps_6_0"));
        EXPECT_EQ("Failed to create DxcUtils\nFailed to create DxcCompilerArgs\n", log.all());
    }
    ASSERT_TRUE(library.load());

    DxcArguments request(library.getCreateInstance()());
    request.addValue("-fspv-target-env", "vulkan1.1");
    request.addArgumentWithValue("-D", "X");
    EXPECT_EQ((std::vector<std::string>{"-fspv-target-env=vulkan1.1", "-D=X"}), request.getArguments());
}

TEST(DxcCompilerLibraryTest, RowMajorPackingAndErrorLines)
{
    using namespace dxc_compiler_library_test;
    ASSERT_TRUE(getDxcCompilerLibrary().load());
    const char* source = "cbuffer C { float4x4 m; };\n"
                         "float4 main(float4 p : POSITION) : SV_POSITION { return mul(m, p); }\n";
    std::unique_ptr<DxcBlob> columns = compileWith({"-spirv"}, source, "vs_6_0");
    std::unique_ptr<DxcBlob> rows = compileWith({"-spirv", "-Zpr"}, source, "vs_6_0");
    ASSERT_NE(columns, nullptr);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(1u, matrixLayouts(columns->bytes).size());
    EXPECT_NE(matrixLayouts(columns->bytes), matrixLayouts(rows->bytes));

    // The packing line in front of the source does not move the reported line numbers.
    testutil::CaptureLogSink log;
    EXPECT_EQ(nullptr, compileWith({"-spirv", "-Zpr"}, "float4 main() : SV_TARGET\n{ return missing; }\n", "ps_6_0"));
    EXPECT_EQ(0u, log.all().rfind("HLSL Compilation Error: ", 0)) << log.all();
    EXPECT_NE(std::string::npos, log.all().find(":2:")) << log.all();
    EXPECT_NE(std::string::npos, log.all().find("missing")) << log.all();
    log.clear();
    EXPECT_EQ(nullptr, compileWith({"-O3"}, "float4 main() : SV_TARGET { return 1; }", "ps_6_0"));
    EXPECT_EQ("Failed to create DxcCompilerArgs\n", log.all());
}

TEST(DxcCompilerLibraryTest, SourceRewrites)
{
    struct UnsignedCase
    {
        const char* in;
        const char* out;
    };
    const UnsignedCase unsignedCases[] = {
        {"unsigned int a;", "uint a;"},         {"unsigned\n\tint b;", "uint b;"},
        {"unsignedint c;", "unsignedint c;"},   {"unsigned integer d;", "unsigned integer d;"},
        {"myunsigned int e;", "myunsigned int e;"},
    };
    for (const UnsignedCase& c : unsignedCases)
        EXPECT_EQ(c.out, dxc_spirv_patch::replaceUnsignedInt(c.in)) << c.in;

    EXPECT_EQ((std::vector<std::string>{"g_bindlessTex2D", "extra"}),
              dxc_spirv_patch::findUnsizedArrayNames("Texture2D g_bindlessTex2D[] : register(t0, space1);\n"
                                                     "Texture2D sized[4] : register(t1);\n"
                                                     "float4 f(float a[]) { return a[0]; }\n"
                                                     "Texture3D extra [ ];\n"));
}

TEST(DxcCompilerLibraryTest, AttributesMoveInFrontOfStorageQualifiers)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"uniform [[vk::binding(2,0)]] Texture2D<float4> t;\n", "[[vk::binding(2,0)]] uniform Texture2D<float4> t;\n"},
        {"uniform globallycoherent [[vk::image_format(\"unknown\")]] [[vk::binding(3,0)]] RWTexture2D<float4> o;\n",
         "[[vk::image_format(\"unknown\")]] [[vk::binding(3,0)]] uniform globallycoherent RWTexture2D<float4> o;\n"},
        {"  uniform [[vk::binding(1,1)]] TextureCube<float4> c[];", "  [[vk::binding(1,1)]] uniform TextureCube<float4> c[];"},
        // Lines without qualifiers, or qualifiers without attributes, stay as they are.
        {"[[vk::binding(0,0)]] SamplerState s;\nuniform float4 x;\nuniformity [[a]] y;\n",
         "[[vk::binding(0,0)]] SamplerState s;\nuniform float4 x;\nuniformity [[a]] y;\n"},
        {"groupshared [[broken t;\n", "groupshared [[broken t;\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dxc_spirv_patch::moveAttributesBeforeQualifiers(c.in), c.out) << c.in;
}

TEST(DxcCompilerLibraryTest, CompilesFromSeveralThreadsAtOnce)
{
    ASSERT_TRUE(getDxcCompilerLibrary().load());
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &successes] {
            std::string source = "float4 main() : SV_TARGET { return float4(" + std::to_string(t) + ", 0, 0, 1); }";
            for (int i = 0; i < 3; ++i)
                if (dxc_compiler_library_test::compileWith({"-spirv", "-O3"}, source.c_str(), "ps_6_0") != nullptr)
                    ++successes;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(12, successes.load());
}
