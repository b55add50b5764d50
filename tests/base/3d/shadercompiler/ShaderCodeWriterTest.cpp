// The stage writer on finalised programs: entries and their headers, statements and operands,
// reserved words, resources and their declarations per target.
#include <string>

#include <gtest/gtest.h>

#include "ShaderWriterFixture.h"
#include "base/3d/shadercompiler/TargetReservedWords.h"

const char* const ShaderWriterFixture::LIBRARY = R"(
float4 textureSample(texture2D<float4> t, sampler s, float2 uv);
void textureStore(texture2D<float4, access::write> t, uint2 at, float4 value);
)";
QislCompilerState* ShaderWriterFixture::sState = nullptr;

namespace
{
class ShaderCodeWriterTest : public ShaderWriterFixture
{
};

TEST_F(ShaderCodeWriterTest, Probe)
{
    const char* sources[][2] = {
        {"void main_cp(uint3 tid : QS_SYSTEM_THREAD_ID) { }", "main_cp_uint3_"},
        {"float f(float a) { float line = a * 2.0; float sin = line + 1.0; float4 v = float4(1.0, 1.0, 1.0, 1.0); return sin + v.x; }", "f_float_"},
        {"float4 f(float a) { return float4(1.0, 1.0, 1.0, 1.0) * a; }", "f_float_"},
        {"uniform sampler smps[];\nfloat4 main_fp(float2 uv) { return textureSample(tex, smps[0], uv); }", "main_fp_float2_"},
        {"groupshared float4 lds[];\nfloat4 f(int i) { return lds[i]; }", "f_int_"},
        {"static float g = 1.0;\nfloat f(float a) { return a * g; }", "f_float_"},
        {"uniform texture2D<float4, access::write> outTex;\nvoid main_cp(uint3 tid : QS_SYSTEM_THREAD_ID) { textureStore(outTex, tid.xy, float4(1.0, 0.0, 0.0, 1.0)); }", "main_cp_uint3_"},
    };
    for (auto& s : sources)
    {
        IrProgram* p = compile(s[0], s[1]);
        if (p) printf("%s\n", p->formatListing().c_str());
        printf("%s\n-----\n%s\n", writeStage(p, 6, 1).c_str(), mSink.errors.c_str());
    }
}
} // namespace
