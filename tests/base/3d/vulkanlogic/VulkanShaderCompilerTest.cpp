#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/3d/vulkan/VulkanPresentShaders.h"
#include "base/3d/vulkan/VulkanShaderCompilerDxc.h"
#include "base/3d/vulkan/VulkanShaderSerializer.h"
#include "support/CaptureLogSink.h"

#include <spirv-tools/libspirv.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace vulkan_shader_compiler_test
{
constexpr uint32_t VULKAN_1_3 = (1u << 22) | (3u << 12);

std::vector<uint8_t> compileBlob(VulkanShaderCompilerDxc& compiler, const char* text, uint32_t stage)
{
    CompiledShaderBlob blob;
    if (!compiler.compile({text, stage}, blob))
        return {};
    std::vector<uint8_t> bytes(blob.data, blob.data + blob.size);
    delete[] blob.data;
    return bytes;
}
}

TEST(VulkanShaderCompilerTest, PresentPixelShaderBindingSection)
{
    using namespace vulkan_shader_compiler_test;
    VulkanShaderCompilerDxc compiler(VULKAN_1_3, 0);
    std::vector<uint8_t> blob = compileBlob(compiler, PRESENT_PIXEL_SHADER_TEXT, SHADER_STAGE_FRAGMENT);
    ASSERT_FALSE(blob.empty());
    // ("sceneTexture", 0, 0, Texture) then ("sceneSampler", 1, 0, Sampler): entries of 17 bytes each,
    // section size (34 & ~3) + 8.
    const uint8_t expected[] = {40, 0, 0, 0, 2,
                                12, 's', 'c', 'e', 'n', 'e', 'T', 'e', 'x', 't', 'u', 'r', 'e', 0, 0, 0, 1,
                                12, 's', 'c', 'e', 'n', 'e', 'S', 'a', 'm', 'p', 'l', 'e', 'r', 0, 1, 0, 0};
    ASSERT_GE(blob.size(), sizeof(expected));
    EXPECT_EQ(0, std::memcmp(blob.data(), expected, sizeof(expected)));

    VulkanShaderSerializer serializer;
    const uint8_t* code = nullptr;
    uint32_t codeBytes = 0;
    ASSERT_TRUE(serializer.read(blob.data(), static_cast<uint32_t>(blob.size()), code, codeBytes));
    EXPECT_TRUE(serializer.getInputs().empty());
    EXPECT_EQ(blob.size(), 40u + 8u + 4u + codeBytes);
}

namespace vulkan_shader_compiler_test
{
struct ReadBack
{
    std::vector<ShaderBinding> bindings;
    std::vector<uint32_t> inputs;
    std::vector<uint32_t> code;
};

bool readBack(const std::vector<uint8_t>& blob, ReadBack& out)
{
    VulkanShaderSerializer serializer;
    const uint8_t* code = nullptr;
    uint32_t codeBytes = 0;
    if (!serializer.read(blob.data(), static_cast<uint32_t>(blob.size()), code, codeBytes))
        return false;
    out.bindings = serializer.getBindings();
    out.inputs = serializer.getInputs();
    out.code.resize(codeBytes / 4);
    std::memcpy(out.code.data(), code, codeBytes);
    return true;
}

bool hasInstruction(const std::vector<uint32_t>& words, uint32_t opcode)
{
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16)
        if ((words[i] & 0xFFFF) == opcode)
            return true;
    return false;
}

uint32_t countDecorations(const std::vector<uint32_t>& words, uint32_t decoration)
{
    uint32_t count = 0;
    for (size_t i = 5; i < words.size() && (words[i] >> 16) != 0; i += words[i] >> 16)
        if ((words[i] & 0xFFFF) == 71 && (words[i] >> 16) >= 3 && words[i + 2] == decoration)
            ++count;
    return count;
}

bool validSpirv(const std::vector<uint32_t>& words)
{
    spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_1);
    spv_diagnostic diagnostic = nullptr;
    spv_const_binary_t binary = {words.data(), words.size()};
    spv_result_t result = spvValidate(context, &binary, &diagnostic);
    if (diagnostic != nullptr)
    {
        ADD_FAILURE() << diagnostic->error;
        spvDiagnosticDestroy(diagnostic);
    }
    spvContextDestroy(context);
    return result == SPV_SUCCESS;
}
}

TEST(VulkanShaderCompilerTest, BindingsSortedBySetThenBindingWithKinds)
{
    using namespace vulkan_shader_compiler_test;
    const char* text =
        "struct Item { float4 v; };\n"
        "StructuredBuffer<Item> items : register(t3, space0);\n"
        "RWStructuredBuffer<Item> results : register(u0, space1);\n"
        "cbuffer Frame : register(b1, space0) { float4 tint; };\n"
        "RWTexture2D<float4> target : register(u5, space0);\n"
        "Buffer<float4> texels : register(t6, space0);\n"
        "[numthreads(1, 1, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
        "    results[id.x].v = items[id.x].v * tint + texels[id.x];\n"
        "    target[id.xy] = tint;\n"
        "}\n";
    VulkanShaderCompilerDxc compiler(VULKAN_1_3, 0);
    ReadBack shader;
    ASSERT_TRUE(readBack(compileBlob(compiler, text, SHADER_STAGE_COMPUTE), shader));
    struct Expected
    {
        const char* name;
        uint32_t binding, set, kind;
    };
    const Expected expected[] = {
        {"Frame", 1, 0, SHADER_BINDING_CONSTANT_BUFFER},     {"items", 3, 0, SHADER_BINDING_STRUCTURED_BUFFER},
        {"target", 5, 0, SHADER_BINDING_RW_TEXTURE},         {"texels", 6, 0, SHADER_BINDING_TYPED_BUFFER},
        {"results", 0, 1, SHADER_BINDING_RW_STRUCTURED_BUFFER},
    };
    ASSERT_EQ(std::size(expected), shader.bindings.size());
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].name, shader.bindings[i].name);
        EXPECT_EQ(expected[i].binding, shader.bindings[i].binding);
        EXPECT_EQ(expected[i].set, shader.bindings[i].set);
        EXPECT_EQ(expected[i].kind, shader.bindings[i].kind);
    }
    EXPECT_TRUE(shader.inputs.empty());
    // The storage image was declared with a float4 format; it is now format-free.
    EXPECT_TRUE(validSpirv(shader.code));
}

TEST(VulkanShaderCompilerTest, VertexInputsSkipBuiltInsAndPositionIsInvariant)
{
    using namespace vulkan_shader_compiler_test;
    const char* text =
        "struct VSIn { float3 pos : POSITION; [[vk::location(3)]] float2 uv : TEXCOORD0; uint id : SV_VertexID; };\n"
        "struct VSOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD0; };\n"
        "VSOut main(VSIn input) { VSOut o; o.pos = float4(input.pos, 1.0 + input.id); o.uv = input.uv; return o; }\n";
    VulkanShaderCompilerDxc compiler(VULKAN_1_3, 0);
    ReadBack vertex;
    ASSERT_TRUE(readBack(compileBlob(compiler, text, SHADER_STAGE_VERTEX), vertex));
    EXPECT_EQ((std::vector<uint32_t>{0, 3}), vertex.inputs);
    EXPECT_EQ(1u, countDecorations(vertex.code, 18));
    EXPECT_TRUE(validSpirv(vertex.code));
    // Names, source text and the semantic strings are gone from the code.
    for (uint32_t dropped : {3u, 5u, 6u, 8u, 5632u, 5633u})
        EXPECT_FALSE(hasInstruction(vertex.code, dropped)) << dropped;

    ReadBack present;
    ASSERT_TRUE(readBack(compileBlob(compiler, PRESENT_VERTEX_SHADER_TEXT, SHADER_STAGE_VERTEX), present));
    EXPECT_TRUE(present.inputs.empty());
    EXPECT_TRUE(present.bindings.empty());
}

TEST(VulkanShaderCompilerTest, UnsizedArraysBecomeRuntimeArraysAndUnsignedIntIsAccepted)
{
    using namespace vulkan_shader_compiler_test;
    const char* text =
        "Texture2D g_bindlessTex2D[] : register(t0, space1);\n"
        "Texture3D g_bindlessTex3D[] : register(t2, space1);\n"
        "SamplerState pointSampler : register(s0, space0);\n"
        "cbuffer Params : register(b1, space0) { unsigned int slot; };\n"
        "float4 main(float4 pos : SV_POSITION) : SV_TARGET {\n"
        "    return g_bindlessTex2D[3].Sample(pointSampler, pos.xy) + g_bindlessTex3D[slot].Sample(pointSampler, pos.xyz);\n"
        "}\n";
    VulkanShaderCompilerDxc compiler(VULKAN_1_3, 0);
    ReadBack shader;
    ASSERT_TRUE(readBack(compileBlob(compiler, text, SHADER_STAGE_FRAGMENT), shader));
    ASSERT_EQ(4u, shader.bindings.size());
    EXPECT_EQ("g_bindlessTex2D", shader.bindings[2].name);
    EXPECT_EQ("g_bindlessTex3D", shader.bindings[3].name);
    EXPECT_TRUE(hasInstruction(shader.code, 29));  // OpTypeRuntimeArray
    EXPECT_TRUE(validSpirv(shader.code));
}

TEST(VulkanShaderCompilerTest, ErrorsAndCache)
{
    using namespace vulkan_shader_compiler_test;
    VulkanShaderCompilerDxc compiler(VULKAN_1_3, 0);
    {
        testutil::CaptureLogSink log;
        CompiledShaderBlob blob;
        EXPECT_FALSE(compiler.compile({"float4 main() : SV_TARGET { return undefinedThing; }", SHADER_STAGE_FRAGMENT}, blob));
        EXPECT_EQ(nullptr, blob.data);
        EXPECT_EQ(0u, log.all().rfind("HLSL Compilation Error: ", 0)) << log.all();
    }
    std::vector<uint8_t> first = compileBlob(compiler, PRESENT_PIXEL_SHADER_TEXT, SHADER_STAGE_FRAGMENT);
    EXPECT_EQ(0u, compiler.getCacheHitCount());
    std::vector<uint8_t> second = compileBlob(compiler, PRESENT_PIXEL_SHADER_TEXT, SHADER_STAGE_FRAGMENT);
    EXPECT_EQ(1u, compiler.getCacheHitCount());
    EXPECT_EQ(first, second);
    // Another text is another compile.
    compileBlob(compiler, PRESENT_VERTEX_SHADER_TEXT, SHADER_STAGE_VERTEX);
    EXPECT_EQ(1u, compiler.getCacheHitCount());
}

TEST(VulkanShaderCompilerTest, TargetDescriptionAndProfiles)
{
    struct Case
    {
        uint32_t apiVersion, features;
        const char* suffix;
        const char* environment;
        const char* vertexProfile;
        const char* shaderModel;
        bool halfTypes;
    };
    const Case cases[] = {
        {(1u << 22) | (3u << 12), 7, "_v64_f64_sg_sr_rt16", "vulkan1.1", "vs_6_4", "#define SHADER_MODEL 6.4\n", true},
        {(1u << 22) | (1u << 12), 7, "_v60_f60_sg", "vulkan1.1", "vs_6_0", "#define SHADER_MODEL 6\n", false},
        {(1u << 22), 0, "_v50_f50", "vulkan1.0", "vs_5_0", "#define SHADER_MODEL 5\n", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.suffix);
        VulkanShaderCompilerDxc compiler(c.apiVersion, c.features);
        const ShaderTargetDesc& desc = compiler.getTargetDesc();
        EXPECT_EQ(6u, desc.target);
        EXPECT_EQ(16384u, desc.maxVertexShaderParameters);
        EXPECT_EQ(c.suffix, desc.variantSuffix);
        EXPECT_EQ(c.environment, compiler.getSpirvCompiler().getTargetEnvironment());
        EXPECT_STREQ(c.vertexProfile, compiler.getSpirvCompiler().getProfile(SHADER_STAGE_VERTEX));
        EXPECT_EQ(0u, desc.sourcePrefix.rfind("#define RENDER_DEVICE_VULKAN\n#define REQUIRE_EXACT_VERTEX_ATTRIBUTES\n"
                                              "#define FLIP_TEXCOORD_Y\n#define LANGUAGE_HLSL\n#define LANGUAGE_HLSL_LIKE\n"
                                              "#define LANGUAGE_HLSL_VULKAN\n",
                                              0));
        EXPECT_NE(std::string::npos, desc.sourcePrefix.find(c.shaderModel));
        std::vector<std::string> arguments = compiler.getSpirvCompiler().buildArguments();
        EXPECT_EQ(c.halfTypes, std::find(arguments.begin(), arguments.end(), "-enable-16bit-types") != arguments.end());
    }
}

TEST(VulkanShaderCompilerTest, StripKeepsOtherExtensionsAndInvariantIsAddedOnce)
{
    // Header, OpExtension "SPV_KHR_foo", OpExtension "SPV_GOOGLE_user_type", OpName %1 "a",
    // OpDecorate %7 BuiltIn Position.
    auto stringWords = [](const char* text) {
        std::vector<uint32_t> out(std::strlen(text) / 4 + 1, 0);
        std::memcpy(out.data(), text, std::strlen(text));
        return out;
    };
    std::vector<uint32_t> module = {0x07230203, 0x10300, 0, 8, 0};
    for (const char* extension : {"SPV_KHR_foo", "SPV_GOOGLE_user_type"})
    {
        std::vector<uint32_t> name = stringWords(extension);
        module.push_back(static_cast<uint32_t>((name.size() + 1) << 16) | 10);
        module.insert(module.end(), name.begin(), name.end());
    }
    module.insert(module.end(), {(3u << 16) | 5, 1, 'a'});
    module.insert(module.end(), {(4u << 16) | 71, 7, 11, 0});
    std::vector<uint32_t> stripped = module;
    VulkanShaderCompilerDxc::stripSpirv(stripped);
    std::vector<uint32_t> expected(module.begin(), module.begin() + 5 + 4);
    expected.insert(expected.end(), {(4u << 16) | 71, 7, 11, 0});
    EXPECT_EQ(expected, stripped);

    EXPECT_TRUE(DxcSpirvCompiler::makePositionInvariant(stripped));
    EXPECT_EQ(expected.size() + 3, stripped.size());
    EXPECT_EQ((std::vector<uint32_t>{(3u << 16) | 71, 7, 18}), std::vector<uint32_t>(stripped.end() - 3, stripped.end()));
    EXPECT_FALSE(DxcSpirvCompiler::makePositionInvariant(stripped));
}

TEST(VulkanShaderCompilerTest, OneCompilerGoingAwayLeavesTheOtherWorking)
{
    using namespace vulkan_shader_compiler_test;
    auto first = std::make_unique<VulkanShaderCompilerDxc>(VULKAN_1_3, 0);
    VulkanShaderCompilerDxc second(VULKAN_1_3, 0);
    first.reset();
    EXPECT_FALSE(compileBlob(second, PRESENT_PIXEL_SHADER_TEXT, SHADER_STAGE_FRAGMENT).empty());
}

TEST(VulkanShaderCompilerTest, SerializerRoundTripsAndRejectsEveryTruncation)
{
    VulkanShaderSerializer empty;
    const uint32_t code[3] = {0x07230203, 1, 2};
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(empty.write(code, sizeof(code), data, size));
    EXPECT_EQ(8u + 8u + 4u + sizeof(code), size);
    delete[] data;

    VulkanShaderSerializer writer;
    writer.addBinding({SHADER_BINDING_TEXTURE, "albedo", 3, 0});
    writer.addBinding({SHADER_BINDING_RW_STRUCTURED_BUFFER, "out", 0, 1});
    for (uint32_t location : {0u, 5u, 2u})
        writer.addInputLocation(location);
    ASSERT_TRUE(writer.write(code, sizeof(code), data, size));
    std::vector<uint8_t> blob(data, data + size);
    delete[] data;

    VulkanShaderSerializer reader;
    const uint8_t* readCode = nullptr;
    uint32_t codeBytes = 0;
    ASSERT_TRUE(reader.read(blob.data(), size, readCode, codeBytes));
    ASSERT_EQ(2u, reader.getBindings().size());
    EXPECT_EQ("out", reader.getBindings()[1].name);
    EXPECT_EQ(1u, reader.getBindings()[1].set);
    EXPECT_EQ(static_cast<uint32_t>(SHADER_BINDING_RW_STRUCTURED_BUFFER), reader.getBindings()[1].kind);
    EXPECT_EQ((std::vector<uint32_t>{0, 5, 2}), reader.getInputs());
    ASSERT_EQ(sizeof(code), codeBytes);
    EXPECT_EQ(0, std::memcmp(readCode, code, codeBytes));

    for (uint32_t length = 0; length < size; ++length)
    {
        std::vector<uint8_t> cut(blob.begin(), blob.begin() + length);
        EXPECT_FALSE(reader.read(cut.data(), length, readCode, codeBytes)) << length;
    }
}
