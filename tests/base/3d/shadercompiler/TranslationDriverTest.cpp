// The whole translation of QiSL programs: the entry checks and their messages, global uniforms
// moved into constant buffers, layouts, binding limits per target, and the text of each stage.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shadercompiler/QislFrontEnd.h"
#include "base/3d/shadercompiler/QislTranslationDriver.h"
#include "base/misc/Log.h"

namespace translation_driver_test
{
const char* const LIBRARY = R"(
float4 textureSample(texture2D<float4> t, sampler s, float2 uv);
void setColorOutput(int index, float4 value);
void writeTexel(texture2D<float4, access::write> t, uint2 coord, float4 value) impure { ""
    t[coord] = value;
"" }
)";

class ErrorLines : public ILogSink
{
public:
    void print(const char*, uint32_t) override {}
    void printWarning(const char*, uint32_t) override {}
    void printError(const char* text, uint32_t length) override { errors.append(text, length); }
    bool open() override { return true; }
    void flush() override {}
    std::string errors;
};

class TranslationDriverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sState = new QislCompilerState();
        sState->initGlobalSymbolTable(LIBRARY, nullptr, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete sState;
        sState = nullptr;
    }
    void SetUp() override { Log::getInstance().addSink(&mSink); }
    void TearDown() override { Log::getInstance().removeSink(&mSink); }

    bool translate(const std::string& source, uint32_t target = 6,
                   const std::map<std::string, ConstantBufferLayout>& predefined = {})
    {
        mResult = QislTranslationResult();
        return translateQislProgram(*sState, source, target, predefined, mResult);
    }

    static QislCompilerState* sState;
    QislTranslationResult mResult;
    ErrorLines mSink;
};
QislCompilerState* TranslationDriverTest::sState = nullptr;

const char* const FULL_SCREEN = R"(
struct VertexOut
{
    float4 position : QS_OUT_POSITION;
    float2 uv : TEXCOORD0;
};
uniform float4 tint : cbColour;
uniform float4 unusedValue : cbColour;
VertexOut main_vp(uint id : QS_SYSTEM_VERTEXID)
{
    VertexOut o;
    float2 uv = float2(float((id << 1u) & 2u), float(id & 2u));
    o.position = float4(uv * 2.0 - 1.0, 0.0, 1.0);
    o.uv = uv;
    return o;
}
void main_fp(VertexOut i)
{
    setColorOutput(0, tint * float4(i.uv, 1.0, 1.0));
}
)";

const char* const VERTEX = "float4 main_vp() : QS_OUT_POSITION { return float4(0.0, 0.0, 0.0, 1.0); }\n";
const char* const FRAGMENT = "void main_fp() { setColorOutput(0, float4(1.0, 1.0, 1.0, 1.0)); }\n";
const char* const COMPUTE = "QS_SYSTEM_THREADS_PER_GROUP = {8, 8, 1};\nvoid main_cp() { }\n";

TEST_F(TranslationDriverTest, RefusedProgramsLogTheirReasonAndLeaveTheOutputsAlone)
{
    struct Case
    {
        std::string source;
        const char* message;
    } cases[] = {
        {"float f(float a) { return a; }\n", "Error: none of main_vp/main_fp/main_cp are defined.\n"},
        {std::string(VERTEX) + FRAGMENT + COMPUTE, "Error: main_cp defined with main_fp or main_vp.\n"},
        {std::string(FRAGMENT) + COMPUTE, "Error: main_cp defined with main_fp or main_vp.\n"},
        {FRAGMENT, "Error: missing main_vp function.\n"},
        {VERTEX, "Error: missing main_fp function.\n"},
        // An overloaded entry counts as missing.
        {std::string(VERTEX) + "float4 main_vp(float a) : QS_OUT_POSITION { return float4(a, a, a, 1.0); }\n" +
             FRAGMENT,
         "Error: missing main_vp function.\n"},
        {std::string("uniform float4 x;\n") + VERTEX + FRAGMENT,
         "Error: global variable definition MUST have a Constant Buffer name attached ('x')\n"},
        {"void main_cp() { }\n", "Error: QS_SYSTEM_THREADS_PER_GROUP is not initialized.\n"},
        {"void main_fp( { }\n", "Error: Could not parse QISL program.\n"},
    };
    for (const Case& c : cases)
    {
        mSink.errors.clear();
        mResult = QislTranslationResult();
        mResult.vertexSource = "untouched";
        EXPECT_FALSE(translateQislProgram(*sState, c.source, 6, {}, mResult)) << c.source;
        EXPECT_EQ(mSink.errors.substr(0, std::string(c.message).size()), c.message) << c.source;
        EXPECT_EQ(mResult.vertexSource, "untouched");
        EXPECT_TRUE(mResult.layouts.empty());
    }
}

// Code generation that fails (here: a recursive call) ends the translation with its own error.
TEST_F(TranslationDriverTest, FailedCodeGenerationEndsTheTranslation)
{
    std::string source = std::string("float down(float a) { return a > 1.0 ? down(a - 1.0) : a; }\n") + VERTEX +
                         "void main_fp() { setColorOutput(0, float4(down(3.0), 0.0, 0.0, 1.0)); }\n";
    EXPECT_FALSE(translate(source));
    EXPECT_NE(mSink.errors.find("Code generation error: "), std::string::npos) << mSink.errors;
    EXPECT_TRUE(mResult.fragmentSource.empty());
}

TEST_F(TranslationDriverTest, VertexFragmentPairGetsStructsBuffersAndEntries)
{
    ASSERT_TRUE(translate(FULL_SCREEN)) << mSink.errors;
    EXPECT_TRUE(mResult.computeSource.empty());
    // The unread member leaves the buffer; the unused vertex input gives no attribute.
    ASSERT_EQ(mResult.layouts.size(), 1u);
    EXPECT_EQ(mResult.layouts[0].name, "cbColour");
    ASSERT_EQ(mResult.layouts[0].members.size(), 1u);
    EXPECT_EQ(mResult.layouts[0].members[0].name, "tint");
    EXPECT_EQ(mResult.attributeMask, 0u);
    const char* const COMMON = "struct VertexOut\n{\n    precise float4 position : SV_POSITION;\n"
                               "    float2 texcoord0 : TEXCOORD0;\n};\n\n"
                               "[[vk::binding(0, 0)]] cbuffer cbColour\n{\n    float4 tint; // offset 0B\n};\n\n";
    for (const std::string* text : {&mResult.vertexSource, &mResult.fragmentSource})
        EXPECT_EQ(text->substr(0, std::strlen(COMMON)), COMMON) << *text;
    EXPECT_NE(mResult.vertexSource.find("VertexOut main(in uint id : SV_VERTEXID)"), std::string::npos)
        << mResult.vertexSource;
    EXPECT_NE(mResult.fragmentSource.find("void main(in VertexOut i, out float4 QS_COLOR_OUTPUT_0 : SV_Target0)"),
              std::string::npos)
        << mResult.fragmentSource;
    EXPECT_EQ(mResult.fragmentSource.find("unusedValue"), std::string::npos);

    // The same program on the D3D 11 target: registers instead of bindings, the entry keeps its name.
    ASSERT_TRUE(translate(FULL_SCREEN, 1)) << mSink.errors;
    EXPECT_NE(mResult.fragmentSource.find("cbuffer cbColour : register(b0)\n"), std::string::npos);
    EXPECT_NE(mResult.fragmentSource.find("void main_fp(in VertexOut i"), std::string::npos);
}

TEST_F(TranslationDriverTest, VertexAttributesAreReportedAndLocated)
{
    const char* const source = R"(
struct VertexIn
{
    float3 position : QS_ATTR_POSITION;
    float2 uv : QS_ATTR_TEXCOORD1;
    float4 colour : QS_ATTR_COLOR0;
};
struct VertexOut
{
    float4 position : QS_OUT_POSITION;
    float2 uv : TEXCOORD0;
};
VertexOut main_vp(VertexIn v)
{
    VertexOut o;
    o.position = float4(v.position, 1.0);
    o.uv = v.uv;
    return o;
}
void main_fp(VertexOut i) { setColorOutput(0, float4(i.uv, 0.0, 1.0)); }
)";
    ASSERT_TRUE(translate(source)) << mSink.errors;
    // The colour is never read, yet declared: the input struct is the vertex layout.
    EXPECT_EQ(mResult.attributeMask, 0x1u | 0x40u | 0x8u);
    EXPECT_NE(mResult.vertexSource.find("    [[vk::location(6)]] float2 uv : TEXCOORD1;\n"), std::string::npos)
        << mResult.vertexSource;
    EXPECT_NE(mResult.vertexSource.find("    [[vk::location(0)]] float3 position : POSITION;\n"), std::string::npos);
}

TEST_F(TranslationDriverTest, ComputeProgramHasOneStage)
{
    const char* const source = "QS_SYSTEM_THREADS_PER_GROUP = {8, 4, 1};\n"
                               "uniform texture2D<float4, access::write> target;\n"
                               "uniform float scale : cbGrid;\n"
                               "void main_cp(uint3 tid : QS_SYSTEM_THREAD_ID)\n"
                               "{\n    writeTexel(target, tid.xy, float4(float(tid.x) * scale, 0.0, 0.0, 1.0));\n}\n";
    ASSERT_TRUE(translate(source)) << mSink.errors;
    EXPECT_TRUE(mResult.vertexSource.empty());
    EXPECT_TRUE(mResult.fragmentSource.empty());
    EXPECT_NE(mResult.computeSource.find("[[vk::binding(0, 0)]] cbuffer cbGrid\n{\n    float scale; // offset 0B\n};\n"),
              std::string::npos)
        << mResult.computeSource;
    EXPECT_NE(mResult.computeSource.find("[numthreads(8, 4, 1)]\nvoid main(in uint3 tid : SV_DispatchThreadID)"),
              std::string::npos)
        << mResult.computeSource;
    EXPECT_NE(mResult.computeSource.find("[[vk::binding(1,0)]] RWTexture2D<float4> target;"), std::string::npos)
        << mResult.computeSource;
    // The library function written in the target language is written and called under one
    // identifier-safe name, never the bare name of a target function it may wrap.
    const std::string& text = mResult.computeSource;
    const size_t definition = text.find("void writeTexel");
    ASSERT_NE(definition, std::string::npos) << text;
    const size_t open = text.find('(', definition);
    const std::string written = text.substr(definition + 5, open - definition - 5);
    EXPECT_NE(written, "writeTexel");
    EXPECT_EQ(written.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
              std::string::npos)
        << written;
    EXPECT_EQ(text.compare(open, 56, "(RWTexture2D<float4> t, in uint2 coord, in float4 value)"), 0) << text;
    EXPECT_NE(text.find("    " + written + "(target, tid_xy, "), std::string::npos) << text;
}

TEST_F(TranslationDriverTest, LayoutsFollowUseAndThePredefinedBuffers)
{
    const std::string source = "uniform float4 fog : cbFrame;\nuniform float4 sun : cbFrame;\n"
                               "uniform float4 spare : cbSpare;\n" +
                               std::string(VERTEX) + "void main_fp() { setColorOutput(0, sun); }\n";
    // Without a predefined layout only the read member is laid out, and the unread buffer not at all.
    ASSERT_TRUE(translate(source)) << mSink.errors;
    ASSERT_EQ(mResult.layouts.size(), 1u);
    ASSERT_EQ(mResult.layouts[0].members.size(), 1u);
    EXPECT_EQ(mResult.layouts[0].members[0].name, "sun");

    // A predefined buffer keeps its members and offsets.
    ConstantBufferLayout frame("cbFrame", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    frame.addMember("time", 2, 0, 1, false, 1);
    frame.addMember("sun", 2, 0, 4, false, 1);
    frame.addMember("fog", 2, 0, 4, false, 1);
    frame.finalize();
    ASSERT_TRUE(translate(source, 6, {{"cbFrame", frame}})) << mSink.errors;
    ASSERT_EQ(mResult.layouts.size(), 1u);
    ASSERT_EQ(mResult.layouts[0].members.size(), frame.members.size());
    for (size_t i = 0; i < frame.members.size(); ++i)
    {
        EXPECT_EQ(mResult.layouts[0].members[i].name, frame.members[i].name);
        EXPECT_EQ(mResult.layouts[0].members[i].offset, frame.members[i].offset);
    }
    EXPECT_NE(mResult.fragmentSource.find("float time;"), std::string::npos) << mResult.fragmentSource;

    // A predefined buffer whose member has another shape refuses the program.
    ConstantBufferLayout other("cbFrame", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    other.addMember("sun", 2, 0, 2, false, 1);
    other.finalize();
    EXPECT_FALSE(translate(source, 6, {{"cbFrame", other}}));
    EXPECT_FALSE(mSink.errors.empty());
}

// Programs that sample n textures in the vertex stage and m others in the fragment stage.
std::string texturedProgram(uint32_t vertexTextures, uint32_t fragmentTextures)
{
    std::string source = "uniform sampler smp;\n";
    std::string vertexSum = "float4(0.0, 0.0, 0.0, 1.0)";
    std::string fragmentSum = "float4(0.0, 0.0, 0.0, 1.0)";
    for (uint32_t i = 0; i < vertexTextures + fragmentTextures; ++i)
    {
        std::string name = "t" + std::to_string(i);
        source += "uniform texture2D<float4> " + name + ";\n";
        std::string& sum = i < vertexTextures ? vertexSum : fragmentSum;
        sum += " + textureSample(" + name + ", smp, uv)";
    }
    source += "float4 main_vp(float2 uv : QS_ATTR_TEXCOORD0) : QS_OUT_POSITION { return " + vertexSum + "; }\n";
    source += "void main_fp(float2 uv : TEXCOORD0) { setColorOutput(0, " + fragmentSum + "); }\n";
    return source;
}

TEST_F(TranslationDriverTest, TextureLimitsCountStagesApartOnlyWithRegisters)
{
    struct Case
    {
        uint32_t vertexTextures;
        uint32_t fragmentTextures;
        uint32_t target;
        bool fits;
    } cases[] = {
        {20, 20, 1, true},   // each stage has its own registers
        {20, 20, 6, false},  // one binding table for both stages
        {2, 33, 1, false},
        {2, 29, 6, true},    // 31 textures and the sampler share the Vulkan bindings
        {2, 30, 6, false},
    };
    for (const Case& c : cases)
    {
        mSink.errors.clear();
        bool translated = translate(texturedProgram(c.vertexTextures, c.fragmentTextures), c.target);
        EXPECT_EQ(translated, c.fits) << c.vertexTextures << "+" << c.fragmentTextures << " on " << c.target << "\n"
                                      << mSink.errors;
        if (!c.fits)
            EXPECT_EQ(mSink.errors, "Error: shader is using too many textures.\n");
    }
}
} // namespace translation_driver_test
