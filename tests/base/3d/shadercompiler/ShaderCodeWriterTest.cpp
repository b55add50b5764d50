// The stage writer on programs compiled from QiSL source: entry names and stage attributes per
// target, literals, renamed identifiers, resource collection and its errors.
#include <string>

#include <gtest/gtest.h>

#include "ShaderWriterFixture.h"

const char* const ShaderWriterFixture::LIBRARY = R"(
float4 textureSample(texture2D<float4> t, sampler s, float2 uv);
)";
QislCompilerState* ShaderWriterFixture::sState = nullptr;

namespace
{
class ShaderCodeWriterTest : public ShaderWriterFixture
{
};

TEST_F(ShaderCodeWriterTest, EntriesPerTargetAndStage)
{
    const uint32_t group[3] = {8, 8, 1};
    const char* const FRAGMENT = "float4 main_fp(float a) { return float4(a, a, a, 2.0); }";
    const char* const COMPUTE = "void main_cp(uint3 tid : QS_SYSTEM_THREAD_ID) { }";
    struct Case
    {
        const char* source;
        const char* function;
        uint32_t target;
        uint32_t stage;
        const char* start;
    } cases[] = {
        {FRAGMENT, "main_fp_float_", 6, 1, "float4 main(in float a) \n{\n\n    float4 rv = float4(a, a, a, 2.0f);\n"},
        {FRAGMENT, "main_fp_float_", 1, 1, "float4 main_fp(in float a) \n{\n    float4 rv;\n\n    rv = float4(a, a, a, 2.0f);\n"},
        {FRAGMENT, "main_fp_float_", 3, 1, "float4 main_fp(in float a) \n{\n    float4 rv;\n\n    rv = float4(a, a, a, 2.0);\n"},
        {COMPUTE, "main_cp_uint3_", 6, 2, "[numthreads(8, 8, 1)]\nvoid main(in uint3 tid : SV_DispatchThreadID) \n{\n"},
        {COMPUTE, "main_cp_uint3_", 1, 2, "[numthreads(8, 8, 1)]\nvoid main_cp(in uint3 tid : SV_DispatchThreadID) \n{\n"},
        {COMPUTE, "main_cp_uint3_", 2, 2,
         "[numthreads(8, 8, 1)]\n[RootSignature(RootSig)]\nvoid main_cp(in uint3 tid : SV_DispatchThreadID) \n{\n"},
        {COMPUTE, "main_cp_uint3_", 4, 2, "[NUM_THREADS(8, 8, 1)]\nvoid main_cp(in uint3 tid : S_Dispatch_Thread_ID) \n{\n"},
        {COMPUTE, "main_cp_uint3_", 5, 2, "// METAL_numThreads 8 8 1\nstatic void main_cp(\n    uint3 SysVar_tid,\n    uint SysVar_subGroupSize"},
        // Semantics are printed for entries only.
        {"float4 f(float4 p : QS_OUT_POSITION) { return p * 2.0; }", "f_float4_", 6, 0, "float4 f(in float4 p) \n{\n"},
    };
    for (const Case& c : cases)
    {
        std::string text = writeStage(compile(c.source, c.function), c.target, c.stage, {}, {}, group);
        EXPECT_EQ(text.substr(0, std::string(c.start).size()), c.start) << c.source << " target " << c.target << "\n"
                                                                       << text;
        EXPECT_EQ(text.substr(text.size() - 3), "}\n\n") << text;
    }
}

TEST_F(ShaderCodeWriterTest, LiteralsPerTarget)
{
    struct Case
    {
        const char* source;
        const char* function;
        uint32_t target;
        const char* expected;
    } cases[] = {
        {"float f(float a) { return a * 2.0; }", "f_float_", 6, "a = (a * 2.0f);\n"},
        {"float f(float a) { return a * 2.0; }", "f_float_", 4, "a = (a * 2.0);\n"},
        {"float f(float a) { return a * 1180591620717411303424.0; }", "f_float_", 6,
         "a = (a * 1.18059162e+21f);\n"},
        {"float f(float a) { return a * 0.5; }", "f_float_", 5, "static float f( float a) \n{\n\n    a = (a * 0.5f);\n"},
        {"uint f(uint a) { return a + 5u; }", "f_uint_", 6, "a = (a + 5U);\n"},
        {"int f(int a) { return a - 3; }", "f_int_", 6, "a = (a - 3);\n"},
        {"bool f(float a) { return a < 1.0 && a > 0.0; }", "f_float_", 6, " && "},
    };
    for (const Case& c : cases)
    {
        std::string text = writeStage(compile(c.source, c.function), c.target, 0);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.source << " target " << c.target << "\n" << text;
    }
}

// A discard is a call of that name in the IR; every target must still kill the fragment.
TEST_F(ShaderCodeWriterTest, DiscardIsWrittenPerTarget)
{
    const char* const SOURCE = "float4 main_fp(float a) { if (a < 0.5) discard; return float4(a, a, a, 1.0); }";
    for (uint32_t target : {1u, 4u, 6u})
        EXPECT_NE(writeStage(compile(SOURCE, "main_fp_float_"), target, 1).find("    discard;\n"), std::string::npos)
            << target;
    EXPECT_NE(writeStage(compile(SOURCE, "main_fp_float_"), 5, 1).find("discard_fragment();\n"), std::string::npos);
}

TEST_F(ShaderCodeWriterTest, IdentifiersNeverTakeReservedWordsOrGlobalNames)
{
    // Parameters and variables named like target words, intrinsics or the program's globals are
    // given a suffix; every use follows the new name.
    struct Case
    {
        const char* source;
        const char* function;
        const char* present;
        const char* absent;
    } cases[] = {
        {"float f(float sin) { return sin * 2.0; }", "f_float_", "float f(in float sin_1) \n", "(sin "},
        {"float2 f(float a) { float line = a * a; return float2(line, a); }", "f_float_", "float line_1 = (a * a);",
         "float line ="},
        {"float2 f(float a) { float texture = a + 1.0; return float2(texture, a); }", "f_float_", "texture_1",
         "float texture ="},
        {"float2 f(float a) { float Buffer = a + 1.0; return float2(Buffer, a); }", "f_float_", "Buffer_1",
         "float Buffer ="},
        {"float f(float shade) { return shade * 2.0; }", "f_float_", "float f(in float shade_1) \n", "(shade "},
    };
    for (const Case& c : cases)
    {
        std::string text = writeStage(compile(c.source, c.function), 6, 0, {}, {"shade"});
        EXPECT_NE(text.find(c.present), std::string::npos) << c.source << "\n" << text;
        EXPECT_EQ(text.find(c.absent), std::string::npos) << c.source << "\n" << text;
    }
}

TEST_F(ShaderCodeWriterTest, VulkanResourcesFollowTheConstantBuffers)
{
    IrProgram* program = compile("uniform texture2D<float4> albedo;\nuniform sampler smp;\n"
                                 "float4 main_fp(float2 uv) { return textureSample(albedo, smp, uv); }",
                                 "main_fp_float2_");
    std::vector<ConstantBufferLayout> layouts = {ConstantBufferLayout("cbFrame", 0), ConstantBufferLayout("cbObject", 0),
                                                 ConstantBufferLayout("Light", 1)};
    std::string text = writeStage(program, 6, 1, layouts);
    EXPECT_NE(text.find("float4 rv = textureSample(albedo, smp, uv);\n"), std::string::npos) << text;
    ASSERT_EQ(mResources.size(), 2u);
    CodeWriter out;
    for (const ShaderResource& resource : mResources)
        writeVulkanDeclaration(out, resource, getBindlessArrayNames());
    std::string declarations;
    out.getBuffer().moveToString(declarations);
    EXPECT_EQ(declarations, "uniform [[vk::image_with_depth(\"no\")]] [[vk::binding(2,0)]] Texture2D<float4> albedo;\n"
                            "uniform [[vk::binding(3,0)]] SamplerState smp;\n");
}

TEST_F(ShaderCodeWriterTest, AccessPathsPerTarget)
{
    // A member of a constant buffer: the bare name on HLSL, buffer-qualified on Metal (with its
    // type around a three-component member), through the resource table on PSSL.
    auto registerBuffer = [&]() {
        QislCompiler& compiler = mFrontEnd->getCompiler();
        QsTStruct* buffer = compiler.getOwnStruct(compiler.createStruct("cbMaterial", 0));
        buffer->isConstantBuffer = 1;
        QsTStructMember member;
        member.name = "tint";
        member.type = compiler.getVectorType(QsTType::BASE_FLOAT, 3);
        buffer->addMember(member);
        SymbolTable& table = mFrontEnd->getSymbolTable();
        for (uint32_t i = 0; i < table.getLevelCount(); ++i)
            table.getLevel(i)->remove("tint");
    };
    ConstantBufferLayout layout("cbMaterial", 0);
    layout.addMember("tint", 2, 0, 3, false, 1);
    struct BufferCase
    {
        uint32_t target;
        const char* text;
    } bufferCases[] = {
        {6, "float3 tmp = tint;\n"},
        {1, "tmp = tint;\n"},
        {5, "tmp = float3((cbMaterial.tint));\n"},
        {4, "float3 tmp = g_pSRT->m_pcbMaterial->tint;\n"},
    };
    for (const BufferCase& c : bufferCases)
    {
        IrProgram* program = compile("uniform float3 tint;\nfloat3 f(float3 a) { return a * tint; }", "f_float3_",
                                     registerBuffer);
        std::string text = writeStage(program, c.target, 0, {layout});
        EXPECT_NE(text.find(c.text), std::string::npos) << c.target << "\n" << text;
    }

    // An element of a bindless texture array.
    struct BindlessCase
    {
        uint32_t target;
        const char* text;
    } bindlessCases[] = {
        {6, "textureSample(g_bindlessTex2D[i], smp, uv)"},
        {4, "textureSample(Texture2D<float4>(g_pSRT->m_pSrtResources->m_bindlessArray_g_bindlessTex2D["
            "NonUniformResourceIndex(i)]), g_pSRT->m_pSrtResources->m_sampler_smp, uv)"},
        {5, "textureSample(METAL_ARGBUFFER_g_bindlessTex2D[i].texture, smp, uv)"},
    };
    for (const BindlessCase& c : bindlessCases)
    {
        IrProgram* program = compile("uniform texture2D<float4> g_bindlessTex2D[];\nuniform sampler smp;\n"
                                     "float4 f(float2 uv, uint i) { return textureSample(g_bindlessTex2D[i], smp, uv); }",
                                     "f_float2_uint_");
        std::string text = writeStage(program, c.target, 0);
        EXPECT_NE(text.find(c.text), std::string::npos) << c.target << "\n" << text;
    }

    // Swizzles and constant indices.
    std::string text = writeStage(compile("float f(float4 v, float3x3 m) { return v.zyx.y + m[1].z; }",
                                          "f_float4_float3x3_"),
                                  6, 0);
    EXPECT_NE(text.find("v.zyx"), std::string::npos) << text;
    EXPECT_NE(text.find("m[1]"), std::string::npos) << text;
}

TEST_F(ShaderCodeWriterTest, CollectionErrorsNameTheGlobal)
{
    struct Case
    {
        const char* source;
        const char* function;
        const char* message;
    } cases[] = {
        {"uniform texture2D<float4> tex;\nuniform sampler smps[];\n"
         "float4 main_fp(float2 uv) { return textureSample(tex, smps[0], uv); }",
         "main_fp_float2_", "Error: Unbound array for Sampler is not allowed. ('smps')\n"},
        {"groupshared float4 lds[];\nfloat4 f(int i) { return lds[i]; }", "f_int_",
         "Error: Unbound array for LDS variables is not allowed. ('lds')\n"},
        {"static float g = 1.0;\nfloat f(float a) { return a * g; }", "f_float_",
         "Error: Cannot have non-LDS variables ('g')\n"},
    };
    for (const Case& c : cases)
    {
        IrProgram* program = compile(c.source, c.function);
        ASSERT_NE(program, nullptr) << c.source;
        mSink.errors.clear();
        mContext.target = 6;
        ShaderResourceList list;
        EXPECT_FALSE(ResourceCollector(mContext, *program).collectResources(list)) << c.source;
        EXPECT_EQ(mSink.errors, c.message);
    }

    // Group-shared arrays with a size are collected with it.
    IrProgram* program = compile("groupshared float cache[64];\nfloat f(int i) { return cache[i]; }", "f_int_");
    ASSERT_NE(program, nullptr);
    ShaderResourceList list;
    mContext.target = 1;
    ASSERT_TRUE(ResourceCollector(mContext, *program).collectResources(list)) << mSink.errors;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, uint32_t(SHADER_RESOURCE_GROUP_SHARED));
    EXPECT_EQ(list[0].arraySize, 64);
    EXPECT_EQ(list[0].typeText, "float");
}
} // namespace

#include "base/3d/vulkan/DxcSpirvCompiler.h"

namespace
{
// The Vulkan text of whole programs (declarations, library function, stage) compiles to SPIR-V.
TEST_F(ShaderCodeWriterTest, VulkanTextCompilesToSpirv)
{
    const uint32_t group[3] = {8, 8, 1};
    struct Case
    {
        const char* source;
        const char* function;
        uint32_t stage;
    } cases[] = {
        {"uniform texture2D<float4> albedo;\nuniform sampler smp;\n"
         "float4 main_fp(float2 uv : TEXCOORD0) : SV_Target\n"
         "{\n    float4 c = textureSample(albedo, smp, uv);\n    if (c.w < 0.5) c = c * 2.0; else c.x = 1.0;\n"
         "    return c;\n}\n",
         "main_fp_float2_", SHADER_STAGE_FRAGMENT},
        {"groupshared float cache[64];\n"
         "void main_cp(uint3 tid : QS_SYSTEM_THREAD_ID)\n"
         "{\n    float s = 0.0;\n    for (int i = 0; i < int(tid.y); i++) { if (tid.x > 2u) s += 1.0; }\n"
         "    float line = s * 3.0;\n    cache[tid.x] = line + s;\n}\n",
         "main_cp_uint3_", SHADER_STAGE_COMPUTE},
        // Temporaries of both branches may share one register; each branch declares its own.
        {"float4 main_fp(float a : TEXCOORD0) : SV_Target\n"
         "{\n    float r;\n    if (a > 0.0) { float t = a * a; r = t + 1.0; }\n"
         "    else { float u = a + 2.0; float w = u * u; r = w * 3.0; }\n"
         "    int n = 0;\n    while (n < 3) { float k = r * 0.5; r = k + a; n++; }\n"
         "    return float4(r, r, r, 1.0);\n}\n",
         "main_fp_float_", SHADER_STAGE_FRAGMENT},
    };
    DxcSpirvCompiler compiler((1u << 22) | (3u << 12));
    for (const Case& c : cases)
    {
        std::vector<ConstantBufferLayout> layouts = {ConstantBufferLayout("cbFrame", 0)};
        std::string stage = writeStage(compile(c.source, c.function), 6, c.stage, layouts, {}, group);
        CodeWriter declarations;
        declarations.print("cbuffer cbFrame : register(b0) { float4 unused; };\n");
        for (const ShaderResource& resource : mResources)
            writeVulkanDeclaration(declarations, resource, getBindlessArrayNames());
        std::string text;
        declarations.getBuffer().moveToString(text);
        text += "float4 textureSample(Texture2D<float4> t, SamplerState s, float2 uv) { return t.Sample(s, uv); }\n";
        text += stage;
        ShaderCompileRequest request;
        request.text = text.c_str();
        request.stage = c.stage;
        std::vector<uint32_t> words;
        EXPECT_TRUE(compiler.compileToSpirv(request, words)) << text << mSink.errors;
        EXPECT_FALSE(words.empty());
    }
}
} // namespace
