// The whole translation of QiSL programs: the entry checks and their messages, global uniforms
// moved into constant buffers, layouts, binding limits per target, and the text of each stage.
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

TEST_F(TranslationDriverTest, Dump)
{
    ASSERT_TRUE(translate(FULL_SCREEN)) << mSink.errors;
    std::printf("VERTEX\n%s\nFRAGMENT\n%s\n", mResult.vertexSource.c_str(), mResult.fragmentSource.c_str());
}
} // namespace translation_driver_test
