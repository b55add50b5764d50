// The stage writer on hand-built programs: stage outputs, vector literals, conditionals, call
// replacements, the debug marker and native function instances.
#include <string>

#include <gtest/gtest.h>

#include "IrListing.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"
#include "base/misc/Log.h"

namespace
{
class ListingErrorSink : public ILogSink
{
public:
    void print(const char*, uint32_t) override {}
    void printWarning(const char*, uint32_t) override {}
    void printError(const char* text, uint32_t length) override { errors.append(text, length); }
    bool open() override { return true; }
    void flush() override {}
    std::string errors;
};

class ShaderWriterListingTest : public IrFixture
{
protected:
    void SetUp() override { Log::getInstance().addSink(&mSink); }
    void TearDown() override { Log::getInstance().removeSink(&mSink); }

    std::string write(uint32_t target, uint32_t stage, const ShaderResourceList& resources = {})
    {
        mContext.target = target;
        mContext.compiler = &mStore;
        ShaderCodeWriter writer(mContext, &mProgram, stage, nullptr);
        writer.scanOutputs(*mMain);
        CodeWriter out;
        writer.writeProgram(out, resources, {});
        std::string text;
        out.getBuffer().moveToString(text);
        return text;
    }
    const QsTType* float4() { return mStore.getVectorType(QsTType::BASE_FLOAT, 4); }

    QislTargetContext mContext;
    ListingErrorSink mSink;
};

TEST_F(ShaderWriterListingTest, ColourOutputsAreDeclaredByTheOpcodeThatWritesThem)
{
    mProgram.name = "main_fp";
    mProgram.addParameter("c", nullptr, float4(), QUALIFIER_DIRECTION_IN);
    load(*mMain, "INPUT       R1(float4)\n"
                 "SETCOLOROUTPUT(),#0,R1(float4)\n"
                 "SETCOLOROUTPUTU32(),#2,R1(float4)\n"
                 "SETDEPTHOUTPUT(),#0.500000f\n"
                 "RETURN      ()\n");
    EXPECT_EQ(write(1, 1), "void main_fp(in float4 c, out float4 QS_COLOR_OUTPUT_0 : SV_Target0, "
                           "out uint4 QS_COLOR_OUTPUT_2 : SV_Target2, out float QS_DEPTH_OUTPUT : SV_Depth) \n{\n\n"
                           "    QS_COLOR_OUTPUT_0 = c;\n"
                           "    QS_COLOR_OUTPUT_2 = c;\n"
                           "    QS_DEPTH_OUTPUT = 0.5f;\n"
                           "}\n\n");
    EXPECT_EQ(write(3, 1), "void main_fp(in float4 c, out float4 QS_COLOR_OUTPUT_0 : S_TARGET_OUTPUT0, "
                           "out uint4 QS_COLOR_OUTPUT_2 : S_TARGET_OUTPUT2, out float QS_DEPTH_OUTPUT : S_DEPTH_OUTPUT) "
                           "\n{\n\n"
                           "    #pragma PSSL_target_output_format (target 0 FMT_FP16_ABGR)\n"
                           "    QS_COLOR_OUTPUT_0 = c;\n"
                           "    #pragma PSSL_target_output_format (target 2 FMT_32_ABGR)\n"
                           "    QS_COLOR_OUTPUT_2 = c;\n"
                           "    QS_DEPTH_OUTPUT = 0.5;\n"
                           "}\n\n");
    EXPECT_EQ(write(5, 1), "static QSSC_FS_OUTPUT main_fp( float4 c) \n{\n"
                           "    QSSC_FS_OUTPUT _QSSC_FS_OUTPUT;\n\n"
                           "    _QSSC_FS_OUTPUT.QS_COLOR_OUTPUT_0 = c;\n"
                           "    _QSSC_FS_OUTPUT.QS_COLOR_OUTPUT_2 = c;\n"
                           "    _QSSC_FS_OUTPUT.QS_DEPTH_OUTPUT = 0.5f;\n"
                           "    return _QSSC_FS_OUTPUT;\n"
                           "}\n\n");
}

TEST_F(ShaderWriterListingTest, EarlyDepthStencilOnceForItsWritableTextures)
{
    mProgram.name = "main_fp";
    load(*mMain, "INPUT       ()\nRETURN      ()\n");
    ShaderResourceList resources(3);
    resources[0].kind = SHADER_RESOURCE_WRITABLE_TEXTURE;
    resources[0].name = "counts_earlydepthstencil";
    resources[1] = resources[0];
    resources[1].name = "heads_earlydepthstencil";
    resources[2].kind = SHADER_RESOURCE_TEXTURE;
    resources[2].name = "read_earlydepthstencil";
    EXPECT_EQ(write(1, 1, resources), "[earlydepthstencil]\nvoid main_fp() \n{\n\n}\n\n");
    EXPECT_EQ(write(2, 1, resources), "[RootSignature(RootSig)]\n[earlydepthstencil]\nvoid main_fp() \n{\n\n}\n\n");
    EXPECT_EQ(write(1, 0, resources), "void main_fp() \n{\n\n}\n\n");
    resources.resize(1);
    resources[0].kind = SHADER_RESOURCE_TEXTURE;
    EXPECT_EQ(write(6, 1, resources), "void main() \n{\n\n}\n\n");
}

TEST_F(ShaderWriterListingTest, VectorLiteralsAndConditionals)
{
    IrFunction* elseSection = mProgram.createFunction(IrFunction::KIND_BRANCH);
    load(*mMain, "INPUT       R1(bool)\n"
                 "COND        (), R1(bool),NULL,SECTION1\n"
                 "RETURN      ()\n");
    load(*elseSection, "INPUT       ()\n"
                       "MOV         R2(float4),#1.000000f(float4)\n"
                       "MOV         R3(float),UNINIT\n"
                       "EXITCOND    ()\n");
    mProgram.addParameter("p", nullptr, mStore.getScalarType(QsTType::BASE_BOOL), QUALIFIER_DIRECTION_IN);
    struct Case
    {
        uint32_t target;
        const char* text;
    } cases[] = {
        {6, "void main(in bool p) \n{\n\n    if (p) {\n    } else {\n        float4 tmp = (((float4)1.0f));\n"
            "        float tmp_1;\n        tmp_1 = 0.0;\n    }\n}\n\n"},
        {3, "void main(in bool p) \n{\n    float4 tmp;\n    float tmp_1;\n\n    if (p) {\n    } else {\n"
            "        tmp = (float4(1.0));\n        tmp_1 = 0.0;\n    }\n}\n\n"},
        {5, "static void main( bool p) \n{\n    float4 tmp;\n    float tmp_1;\n\n    if (p) {\n    } else {\n"
            "        tmp = (float4(1.0f));\n        tmp_1 = 0.0;\n    }\n}\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(write(c.target, 0), c.text) << c.target;
}

// An array that already has its variable is assigned a list element by element; what the list
// leaves out becomes zero.
TEST_F(ShaderWriterListingTest, ArrayListsAssignedToExistingArrays)
{
    mProgram.name = "fill";
    mProgram.addParameter("a", nullptr, mStore.getScalarType(QsTType::BASE_FLOAT), QUALIFIER_DIRECTION_IN);
    load(*mMain, "INPUT       R1(float)\n"
                 "CONSTRUCT   R2(float[4]),R1(float),#2.000000f\n"
                 "CONSTRUCT   R2(float[4]),#3.000000f,R1(float)\n"
                 "RETURN      ()\n");
    std::string text = write(6, 0);
    EXPECT_NE(text.find("    float tmp[4] = { a,\n2.0f,\n};\n"
                        "    tmp[0] = 3.0f;\n    tmp[1] = a;\n    tmp[2] = 0.0;\n    tmp[3] = 0.0;\n"),
              std::string::npos)
        << text;
}

TEST_F(ShaderWriterListingTest, CallReplacementsAndTheDebugMarker)
{
    FullType voidType;
    voidType.type = mStore.getScalarType(QsTType::BASE_VOID);
    QsTFunction* atomic = newInArena<QsTFunction>(mArena, "atomicAddUint", voidType, 0, mArena);
    for (const char* name : {"buffer", "index"})
    {
        QsTParameter parameter;
        parameter.name = name;
        parameter.type.type = mStore.getScalarType(QsTType::BASE_UINT);
        parameter.type.qualifiers = QUALIFIER_DIRECTION_IN;
        atomic->appendParameter(parameter);
    }
    mProgram.addParameter("a", nullptr, mStore.getScalarType(QsTType::BASE_UINT), QUALIFIER_DIRECTION_IN);
    mProgram.addParameter("b", nullptr, mStore.getScalarType(QsTType::BASE_UINT), QUALIFIER_DIRECTION_IN);
    load(*mMain, "INPUT       (R1(uint),R2(uint))\n");
    mMain->emit(IR_FNCALL_SFX, {}, {mProgram.valueOperand(IrValue::makeSymbol(atomic)), 1u, 2u});
    load(*mMain, "DEBUGSHADERCOMPILER(),R1(uint)\n"
                 "DEBUGSHADERCOMPILER(),R7(float)\n"
                 "RETURN      ()\n");
    std::string text = write(6, 0);
    EXPECT_NE(text.find("    InterlockedAdd(a[b], );\n"), std::string::npos) << text;
    EXPECT_EQ(mSink.errors, "Error: function replacement for atomicAddUint has wrong number of parameters\n");
    EXPECT_NE(text.find("    /* user called debugShaderCompiler(uint a) here */\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    /* user called debugShaderCompiler(float R7) here */\n"), std::string::npos) << text;

    mSink.errors.clear();
    text = write(3, 0);
    EXPECT_NE(text.find("    AtomicAdd(a[b], );\n"), std::string::npos) << text;
    text = write(5, 0);
    EXPECT_NE(text.find("atomic_fetch_add_explicit((threadgroup atomic_uint *)&a[b], , memory_order_relaxed);\n"),
              std::string::npos)
        << text;
}

TEST_F(ShaderWriterListingTest, MetalMatricesFromTheirFullElementList)
{
    mProgram.addParameter("a", nullptr, mStore.getScalarType(QsTType::BASE_FLOAT), QUALIFIER_DIRECTION_IN);
    mProgram.addParameter("v", nullptr, mStore.getVectorType(QsTType::BASE_FLOAT, 2), QUALIFIER_DIRECTION_IN);
    load(*mMain, "INPUT       (R1(float),R2(float2))\n"
                 "CONSTRUCT   R3(float2x2),R1(float),#2.000000f,R1(float),R1(float)\n"
                 "CONSTRUCT   R4(float2x2),R2(float2),R2(float2)\n"
                 "RETURN      ()\n");
    std::string metal = write(5, 0);
    EXPECT_NE(metal.find("tmp = float2x2(float2(a, 2.0f), float2(a, a));\n"), std::string::npos) << metal;
    EXPECT_NE(metal.find("tmp_1 = float2x2(v, v);\n"), std::string::npos) << metal;
    std::string hlsl = write(6, 0);
    EXPECT_NE(hlsl.find("float2x2 tmp = float2x2(a, 2.0f, a, a);\n"), std::string::npos) << hlsl;
}

TEST_F(ShaderWriterListingTest, PackedInterpolatorMembersPrintTheirRegister)
{
    const QsTType* outputType = mStore.createStruct("VSOut", 0);
    QsTStruct* definition = mStore.getOwnStruct(outputType);
    QsTStructMember uv;
    uv.name = "uv";
    uv.type = mStore.getVectorType(QsTType::BASE_FLOAT, 2);
    definition->addMember(uv);
    InterpolatorPlacement placement;
    placement.entryIndex = 0;
    placement.registerIndex = 2;
    placement.components[0] = 0;
    placement.components[1] = 1;
    placement.componentCount = 2;
    definition->setVaryingPacking({placement});
    mProgram.addParameter("o", nullptr, outputType, QUALIFIER_DIRECTION_IN);
    IrRegisterInfo info;
    info.present = 1;
    info.name = "o";
    info.type = outputType;
    mProgram.registers.setEntry(1, info);
    mProgram.registers.nextRegister = 2;
    load(*mMain, "INPUT       R1(<NULL TYPE>)\n"
                 "EXTRACT     R2(float2),R1(<NULL TYPE>),uv\n"
                 "EXTRACT     R3(float),R2(float2),#<y>\n"
                 "RETURN      ()\n");
    std::string text = write(6, 0);
    EXPECT_NE(text.find("float2 tmp = o.texcoord2.xy/*uv*/;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("float tmp_1 = tmp.y;\n"), std::string::npos) << text;
}

TEST_F(ShaderWriterListingTest, NativeFunctionInstancesFillTheirPlaceholders)
{
    struct Case
    {
        const QsTType* type;
        uint32_t target;
        const char* text;
    } cases[] = {
        {mStore.getVectorType(QsTType::BASE_FLOAT, 3), 6,
         "float3 widen(in float3 v)\n{\n    return float4(v.xyz, 0).xyz + (float3)0;\n}\n\n"},
        {mStore.getVectorType(QsTType::BASE_BOOL, 2), 6,
         "bool2 widen(in bool2 v)\n{\n    return bool4(v.xy, 0).xy + (AnyFloatN)0;\n}\n\n"},
        {mStore.getScalarType(QsTType::BASE_INT), 5,
         "static int widen( int v)\n{\n    return int4(v.x, 0).x + (AnyFloatN)0;\n}\n\n"},
    };
    for (const Case& c : cases)
    {
        IrProgram native(&mStore, "widen_T_", "widen");
        native.externalName = "\n    return AnyUpcast(v.AnyXYZW, 0).AnyXYZW + (AnyFloatN)0;\n";
        native.externalBinding = c.type;
        native.addParameter("$rv", nullptr, c.type, QUALIFIER_DIRECTION_OUT);
        native.addParameter("v", nullptr, c.type, QUALIFIER_DIRECTION_IN);
        mContext.target = c.target;
        mContext.compiler = &mStore;
        ShaderCodeWriter writer(mContext, &native, 0, nullptr);
        CodeWriter out;
        writer.writeNativeFunction(out);
        std::string text;
        out.getBuffer().moveToString(text);
        EXPECT_EQ(text, c.text);
    }
}
} // namespace
