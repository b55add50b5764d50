// Struct splitting, the member-usage walk and the pruning of stage interfaces and constant buffers.
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IrListing.h"
#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/shader/IRConstant.h"
#include "base/3d/shader/InterfacePruning.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shadercompiler/IrInterfaceLinking.h"
#include "support/CaptureLogSink.h"

namespace
{
// Listings that name struct, reference and texture registers: the test's own type names are
// resolved after the listing is read.
class StructListing
{
public:
    void define(const std::string& name, const QsTType* type) { mTypes[name] = type; }

    void retype(IrProgram& program, const std::string& text)
    {
        static const std::regex plain(R"(R(\d+)\((\w+)\))");
        static const std::regex named(R"(R(\d+)\{(\w+) (\w+)\})");
        for (const std::regex* pattern : {&plain, &named})
            for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it)
            {
                auto found = mTypes.find((*it)[2].str());
                if (found == mTypes.end())
                    continue;
                uint32_t reg = uint32_t(std::stoul((*it)[1].str()));
                IrRegisterInfo info = *program.registers.find(reg);
                info.type = found->second;
                program.registers.setEntry(reg, info);
            }
    }

private:
    std::map<std::string, const QsTType*> mTypes;
};

class IrStructTest : public IrFixture
{
protected:
    IrStructTest()
    {
        mFloat = mStore.getScalarType(QsTType::BASE_FLOAT);
        mFloat2 = mStore.getVectorType(QsTType::BASE_FLOAT, 2);
        mFloat3 = mStore.getVectorType(QsTType::BASE_FLOAT, 3);
        mFloat4 = mStore.getVectorType(QsTType::BASE_FLOAT, 4);
        mTexture = mStore.getTextureType(QsTType::TEXTURE_2D, TextureAccess{}, mFloat4);
    }
    const QsTType* makeStruct(QislCompiler& store, const char* name,
                              std::vector<std::tuple<const char*, const QsTType*, const char*>> members)
    {
        const QsTType* type = store.createStruct(name, 0);
        for (auto& [memberName, memberType, semantic] : members)
        {
            QsTStructMember member;
            member.name = memberName;
            member.type = memberType;
            member.semantic = semantic;
            store.getStruct(type)->addMember(member);
        }
        mTypes.define(name, type);
        return type;
    }
    // Reads the listing as the main function of program (the listing helpers write into the
    // fixture's program, whose values and registers then move over).
    void loadInto(IrProgram& program, IrCode& code, const std::string& text)
    {
        if (&program == &mProgram)
        {
            load(code, text);
            mTypes.retype(mProgram, text);
            return;
        }
        clearScratch();
        IrFunction* scratch = mProgram.createFunction(IrFunction::KIND_MAIN);
        load(*scratch, text);
        mTypes.retype(mProgram, text);
        IrFunction& target = static_cast<IrFunction&>(code);
        target.instructions = scratch->instructions;
        program.values = mProgram.values;
        program.registers = mProgram.registers;
        clearScratch();
    }
    void clearScratch()
    {
        for (IrFunction* f : mProgram.functions)
            delete f;
        mProgram.functions.clear();
        mProgram.nextFunctionIndex = 0;
        mProgram.registers = IrRegisterTable();
        mProgram.values.clear();
        mProgram.makeConstant(IrValue::makeInt(0));
        mMain = nullptr;
    }
    std::vector<std::string> memberNames(const QsTType* type, QislCompiler& store)
    {
        std::vector<std::string> names;
        for (const QsTStructMember& m : store.getStruct(type)->members)
            names.push_back(m.name);
        return names;
    }

    StructListing mTypes;
    const QsTType* mFloat = nullptr;
    const QsTType* mFloat2 = nullptr;
    const QsTType* mFloat3 = nullptr;
    const QsTType* mFloat4 = nullptr;
    const QsTType* mTexture = nullptr;
};

// ---- struct splitting -------------------------------------------------------------------------------

TEST_F(IrStructTest, SplittingRewritesEveryAccessMemberByMember)
{
    const QsTType* light = makeStruct(mStore, "Light", {{"pos", mFloat3, nullptr}, {"tex", mTexture, nullptr}});
    ASSERT_EQ(mStore.getStruct(light)->isPlainData, 0);
    mTypes.define("LightRef", mStore.getReferenceType(light));
    mTypes.define("Tex", mTexture);
    struct Case
    {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"an unnamed register is named after its struct and number; a member read is a copy",
         "INPUT       R12(Light)\n"
         "EXTRACT     R13(float3),R12(Light),pos\n"
         "RETURN      (),R13(float3)\n",
         "SECTION0:\n"
         "INPUT       (R14{float3 LightVar_12_pos},R15{Texture2D<float4> LightVar_12_tex})\n"
         "RETURN      (),R14{float3 LightVar_12_pos}\n"},
        {"a member load through a split reference loads from the member's reference",
         "INPUT       R1{LightRef l}\n"
         "LOAD        R2(float3),R1{LightRef l},pos\n"
         "RETURN      (),R2(float3)\n",
         "SECTION0:\n"
         "INPUT       (R3{float3& l_pos},R4{Texture2D<float4>& l_tex})\n"
         "LOAD        R2(float3),R3{float3& l_pos}\n"
         "RETURN      (),R2(float3)\n"},
        {"calls and returns pass a struct member by member",
         "INPUT       R1{Light a}\n"
         "FNCALL      R2{Light b},callee,R1{Light a}\n"
         "RETURN      (),R2{Light b}\n",
         "SECTION0:\n"
         "INPUT       (R3{float3 a_pos},R4{Texture2D<float4> a_tex})\n"
         "FNCALL      (R5{float3 b_pos},R6{Texture2D<float4> b_tex}),callee,R3{float3 a_pos},R4{Texture2D<float4> a_tex}\n"
         "RETURN      (),R5{float3 b_pos},R6{Texture2D<float4> b_tex}\n"},
        {"an insert into one member copies the others; copies of one type disappear",
         "INPUT       (R1{Light a},R4(float3))\n"
         "INSERT      R3{Light b},R4(float3),R1{Light a},pos\n"
         "RETURN      (),R3{Light b}\n",
         "SECTION0:\n"
         "INPUT       (R5{float3 a_pos},R6{Texture2D<float4> a_tex},R4{float3 b_pos})\n"
         "RETURN      (),R4{float3 b_pos},R6{Texture2D<float4> a_tex}\n"},
        {"a global reference splits into member references",
         "INPUT       ()\n"
         "GLOBALREF   R1{LightRef g},lights\n"
         "LOAD        R2(float3),R1{LightRef g},pos\n"
         "RETURN      (),R2(float3)\n",
         "SECTION0:\n"
         "INPUT       ()\n"
         "SPLITGLOBALREF(R3{float3& g_pos},R4{Texture2D<float4>& g_tex}),lights\n"
         "LOAD        R2(float3),R3{float3& g_pos}\n"
         "RETURN      (),R2(float3)\n"},
        {"a built struct is its operands; a zeroed struct is zeroed members; a store stores each member",
         "INPUT       (R1(float3),R2(Tex),R5{LightRef r})\n"
         "CONSTRUCT   R3{Light c},R1(float3),R2(Tex)\n"
         "STORE       (),R3{Light c},R5{LightRef r}\n"
         "ZEROINIT    R4{Light z}\n"
         "RETURN      (),R4{Light z}\n",
         "SECTION0:\n"
         "INPUT       (R1{float3 c_pos},R2{Texture2D<float4> c_tex},R6{float3& r_pos},R7{Texture2D<float4>& r_tex})\n"
         "STORE       (),R1{float3 c_pos},R6{float3& r_pos}\n"
         "STORE       (),R2{Texture2D<float4> c_tex},R7{Texture2D<float4>& r_tex}\n"
         "ZEROINIT    R10{float3 z_pos}\n"
         "ZEROINIT    R11{Texture2D<float4> z_tex}\n"
         "RETURN      (),R10{float3 z_pos},R11{Texture2D<float4> z_tex}\n"},
    };
    for (const Case& c : cases)
    {
        for (IrFunction* f : mProgram.functions)
            delete f;
        mProgram.functions.clear();
        mProgram.nextFunctionIndex = 0;
        mProgram.registers = IrRegisterTable();
        mMain = mProgram.createFunction(IrFunction::KIND_MAIN);
        loadInto(mProgram, *mMain, c.in);
        mMain->splitStructs();
        EXPECT_EQ(mProgram.formatListing(), c.out) << c.name;
    }
}

// ---- member usage -----------------------------------------------------------------------------------

TEST_F(IrStructTest, MemberUsageMarksElementsAndRecordsConstants)
{
    const QsTType* out = makeStruct(mStore, "VOut",
                                    {{"arr", mStore.getArrayType(mFloat4, 8), nullptr}, {"fog", mFloat, nullptr}});
    QsTStruct& definition = *mStore.getStruct(out);
    struct Case
    {
        const char* name;
        const char* code;
        uint32_t usage[2];
        uint32_t arrMask;
        uint32_t fogRecord; // 0 none, 1 absent, 2 the constant 1.0
    } cases[] = {
        {"a constant index marks its element",
         "INPUT       R1(VOut)\nEXTRACT     R2(float4),R1(VOut),arr,#3U\nRETURN      (),R2(float4)\n", {1, 0}, 1u << 3, 1},
        {"a register index marks every element",
         "INPUT       (R1(VOut),R3(uint))\nEXTRACT     R2(float4),R1(VOut),arr,R3(uint)\nRETURN      (),R2(float4)\n",
         {1, 0}, 0xFFFFFFFFu, 1},
        {"reading the whole array marks every element",
         "INPUT       R1(VOut)\nEXTRACT     R2(float4),R1(VOut),arr\nRETURN      ()\n", {1, 0}, 0xFFFFFFFFu, 1},
        {"one constant written everywhere is recorded",
         "INPUT       (R1(VOut))\n"
         "INSERT      R2(VOut),#1.000000f,R1(VOut),fog\n"
         "INSERT      R3(VOut),#1.000000f,R2(VOut),fog\n"
         "RETURN      (),R3(VOut)\n",
         {0, 2}, 0, 2},
        {"two different constants are no single constant",
         "INPUT       (R1(VOut))\n"
         "INSERT      R2(VOut),#1.000000f,R1(VOut),fog\n"
         "INSERT      R3(VOut),#2.000000f,R2(VOut),fog\n"
         "RETURN      (),R3(VOut)\n",
         {0, 2}, 0, 0},
        {"a written register is no single constant",
         "INPUT       (R1(VOut),R4(float))\n"
         "INSERT      R2(VOut),#1.000000f,R1(VOut),fog\n"
         "INSERT      R3(VOut),R4(float),R2(VOut),fog\n"
         "RETURN      (),R3(VOut)\n",
         {0, 2}, 0, 0},
    };
    for (const Case& c : cases)
    {
        for (QsTStructMember& m : definition.members)
        {
            delete m.constantValue;
            m.constantValue = nullptr;
        }
        mStore.clearMemberUsage();
        for (IrFunction* f : mProgram.functions)
            delete f;
        mProgram.functions.clear();
        mProgram.nextFunctionIndex = 0;
        mMain = mProgram.createFunction(IrFunction::KIND_MAIN);
        loadInto(mProgram, *mMain, c.code);
        for (const uint32_t* instruction : mMain->instructions)
        {
            if (instruction[0] == IR_EXTRACT)
                mMain->markMemberUsage(instruction, 0, 1, false, 0);
            if (instruction[0] == IR_INSERT)
                mMain->markMemberUsage(instruction, 1, 2, true, irSources(instruction)[0]);
        }
        EXPECT_EQ(definition.members[0].usage, c.usage[0]) << c.name;
        EXPECT_EQ(definition.members[1].usage, c.usage[1]) << c.name;
        EXPECT_EQ(definition.members[0].elementMask, c.arrMask) << c.name;
        const IRConstant* record = definition.members[1].constantValue;
        uint32_t recordState = record == nullptr ? 1 : (record->kind == IRConstant::KIND_NONE ? 0 : 2);
        EXPECT_EQ(recordState, c.fogRecord) << c.name;
        if (recordState == 2)
            EXPECT_EQ(record->value.f, 1.0f);
    }
}

// ---- stage interface pruning ------------------------------------------------------------------------

class IrLinkingTest : public IrStructTest
{
protected:
    IrLinkingTest() : mVertex(&mStore, "vs"), mFragment(&mStore, "fs")
    {
        mVertexMain = mVertex.createFunction(IrFunction::KIND_MAIN);
        mFragmentMain = mFragment.createFunction(IrFunction::KIND_MAIN);
    }
    IrProgram mVertex;
    IrProgram mFragment;
    IrFunction* mVertexMain;
    IrFunction* mFragmentMain;
};

TEST_F(IrLinkingTest, UnreadAndConstantMembersAreRemoved)
{
    const QsTType* out = makeStruct(mStore, "VOut",
                                    {{"pos", mFloat4, "QS_OUT_POSITION"},
                                     {"uv", mFloat2, nullptr},
                                     {"fog", mFloat, nullptr},
                                     {"extra", mFloat, nullptr},
                                     {"rate", mFloat, "QS_SYSTEM_SHADING_RATE"},
                                     {"arr", mStore.getArrayType(mFloat4, 8), nullptr}});
    const QsTType* params = makeStruct(mStore, "Params", {{"scale", mFloat, nullptr}, {"unused", mFloat, nullptr}});
    const QsTType* frame = makeStruct(mStore, "FrameConstants", {{"time", mFloat, nullptr}, {"spare", mFloat, nullptr}});
    mTypes.define("ParamsRef", mStore.getReferenceType(params));
    mTypes.define("FrameRef", mStore.getReferenceType(frame));
    loadInto(mVertex, *mVertexMain,
             "INPUT       (R1(float4),R2(float2),R7(float),R20{ParamsRef p},R21{FrameRef f})\n"
             "ZEROINIT    R9(VOut)\n"
             "LOAD        R8(float),R20{ParamsRef p},scale\n"
             "MULf        R10(float4),R1(float4),R8(float)\n"
             "INSERT      R3(VOut),R10(float4),R9(VOut),pos\n"
             "INSERT      R4(VOut),R2(float2),R3(VOut),uv\n"
             "INSERT      R5(VOut),#1.000000f,R4(VOut),fog\n"
             "INSERT      R6(VOut),R7(float),R5(VOut),extra\n"
             "INSERT      R11(VOut),R7(float),R6(VOut),rate\n"
             "INSERT      R12(VOut),R10(float4),R11(VOut),arr,#0U\n"
             "INSERT      R13(VOut),R10(float4),R12(VOut),arr,#2U\n"
             "RETURN      (),R13(VOut)\n");
    loadInto(mFragment, *mFragmentMain,
             "INPUT       R1(VOut)\n"
             "EXTRACT     R2(float2),R1(VOut),uv\n"
             "EXTRACT     R3(float),R1(VOut),fog\n"
             "EXTRACT     R5(float4),R1(VOut),arr,#0U\n"
             "EXTRACT     R6(float4),R1(VOut),arr,#2U\n"
             "RETURN      (),R2(float2),R3(float),R5(float4),R6(float4)\n");
    pruneStageInterfaces(mVertex, mFragment, mStore, {"FrameConstants"});

    EXPECT_EQ(memberNames(out, mStore), (std::vector<std::string>{"pos", "uv", "rate", "arr"}));
    EXPECT_EQ(mStore.getStruct(out)->members[3].type, mStore.getArrayType(mFloat4, 3)) << "shrunk to element 2";
    EXPECT_EQ(memberNames(params, mStore), (std::vector<std::string>{"scale"}));
    EXPECT_EQ(memberNames(frame, mStore), (std::vector<std::string>{"time", "spare"})) << "predefined";
    std::string fragment = mFragment.formatListing();
    EXPECT_NE(fragment.find("#1.000000f"), std::string::npos) << fragment;
    EXPECT_EQ(fragment.find("fog"), std::string::npos) << fragment;
    std::string vertex = mVertex.formatListing();
    EXPECT_EQ(vertex.find("fog"), std::string::npos) << vertex;
    EXPECT_EQ(vertex.find("extra"), std::string::npos) << vertex;
    EXPECT_NE(vertex.find("rate"), std::string::npos) << vertex;
}

TEST_F(IrLinkingTest, MembersThatLoseTheirLastReaderGoInALaterRound)
{
    const QsTType* out = makeStruct(mStore, "VOut", {{"pos", mFloat4, "QS_OUT_POSITION"}, {"extra", mFloat, nullptr}});
    const QsTType* params = makeStruct(mStore, "Params", {{"scale", mFloat4, nullptr}, {"bias", mFloat, nullptr}});
    mTypes.define("ParamsRef", mStore.getReferenceType(params));
    // bias is read, but only to feed extra, which the fragment program never reads.
    loadInto(mVertex, *mVertexMain,
             "INPUT       (R1(float4),R20{ParamsRef p})\n"
             "ZEROINIT    R9(VOut)\n"
             "LOAD        R7(float4),R20{ParamsRef p},scale\n"
             "LOAD        R8(float),R20{ParamsRef p},bias\n"
             "MULf        R10(float4),R1(float4),R7(float4)\n"
             "INSERT      R3(VOut),R10(float4),R9(VOut),pos\n"
             "INSERT      R4(VOut),R8(float),R3(VOut),extra\n"
             "RETURN      (),R4(VOut)\n");
    loadInto(mFragment, *mFragmentMain,
             "INPUT       R1(VOut)\n"
             "RETURN      ()\n");
    pruneStageInterfaces(mVertex, mFragment, mStore, {});
    EXPECT_EQ(memberNames(out, mStore), (std::vector<std::string>{"pos"}));
    EXPECT_EQ(memberNames(params, mStore), (std::vector<std::string>{"scale"}));
    EXPECT_EQ(mVertex.formatListing().find("bias"), std::string::npos) << mVertex.formatListing();
}

TEST_F(IrLinkingTest, SemanticMembersStillFallToTheConstantRule)
{
    const QsTType* out = makeStruct(mStore, "VOut", {{"pos", mFloat4, "QS_OUT_POSITION"}, {"uv", mFloat2, nullptr}});
    loadInto(mVertex, *mVertexMain,
             "INPUT       R2(float2)\n"
             "ZEROINIT    R9(VOut)\n"
             "INSERT      R3(VOut),#0.000000f,R9(VOut),pos\n"
             "INSERT      R4(VOut),R2(float2),R3(VOut),uv\n"
             "RETURN      (),R4(VOut)\n");
    loadInto(mFragment, *mFragmentMain,
             "INPUT       R1(VOut)\n"
             "EXTRACT     R2(float2),R1(VOut),uv\n"
             "RETURN      (),R2(float2)\n");
    pruneStageInterfaces(mVertex, mFragment, mStore, {});
    EXPECT_EQ(memberNames(out, mStore), (std::vector<std::string>{"uv"}));
}

TEST_F(IrLinkingTest, SharedLibraryStructsArePrunedInTheCompilesOwnCopy)
{
    // The standard library's store: built once, shared by every compile.
    QislCompiler library;
    const QsTType* shared = makeStruct(library, "SharedOut", {{"a", mFloat, nullptr}, {"b", mFloat, nullptr}});
    library.setShared();

    {
        QislCompiler compileA(library);
        IrProgram vertex(&compileA, "vs");
        IrProgram fragment(&compileA, "fs");
        IrFunction* v = vertex.createFunction(IrFunction::KIND_MAIN);
        IrFunction* f = fragment.createFunction(IrFunction::KIND_MAIN);
        loadInto(vertex, *v,
                 "INPUT       (R1(float),R9(SharedOut))\n"
                 "INSERT      R3(SharedOut),R1(float),R9(SharedOut),a\n"
                 "INSERT      R4(SharedOut),R1(float),R3(SharedOut),b\n"
                 "RETURN      (),R4(SharedOut)\n");
        loadInto(fragment, *f,
                 "INPUT       R1(SharedOut)\n"
                 "EXTRACT     R2(float),R1(SharedOut),a\n"
                 "RETURN      (),R2(float)\n");
        pruneStageInterfaces(vertex, fragment, compileA, {});
        // Pruned in the compile's own copy only.
        EXPECT_EQ(memberNames(shared, compileA), (std::vector<std::string>{"a"}));
        EXPECT_EQ(fragment.formatListing().find(",b"), std::string::npos);
        compileA.reset();
    }
    QislCompiler compileB(library);
    EXPECT_EQ(memberNames(shared, compileB), (std::vector<std::string>{"a", "b"}));
    for (const QsTStructMember& m : library.getStruct(shared)->members)
    {
        EXPECT_EQ(m.usage, 0u);
        EXPECT_EQ(m.constantValue, nullptr);
    }
    library.reset();
}

TEST_F(IrLinkingTest, ComputeStoresIntoRemovedMembersGo)
{
    const QsTType* data = makeStruct(mStore, "Data", {{"kept", mFloat, nullptr}, {"constant", mFloat, nullptr}});
    mTypes.define("DataRef", mStore.getReferenceType(data));
    loadInto(mVertex, *mVertexMain,
             "INPUT       (R1{DataRef d},R2(float))\n"
             "STORE       (),R2(float),R1{DataRef d},kept\n"
             "STORE       (),#1.000000f,R1{DataRef d},constant\n"
             "RETURN      ()\n");
    pruneComputeInterfaces(mVertex, mStore, {});
    EXPECT_EQ(memberNames(data, mStore), (std::vector<std::string>{"kept"}));
    std::string text = mVertex.formatListing();
    EXPECT_EQ(text.find("constant"), std::string::npos) << text;
    EXPECT_NE(text.find("kept"), std::string::npos) << text;
}

// ---- predefined constant buffers --------------------------------------------------------------------

TEST(PredefinedLayout, MismatchesAreReportedByKind)
{
    ConstantBufferLayout predefined("FrameConstants", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    predefined.addMember("time", 2, 0, 1, false, 1);
    predefined.addMember("view", 2, 4, 4, false, 1);
    predefined.addMember("spare", 2, 0, 4, false, 1);
    struct Case
    {
        const char* name;
        void (*change)(ConstantBufferLayout&);
        const char* message;
    } cases[] = {
        {"a subset matches", [](ConstantBufferLayout& l) { l.members.pop_back(); }, nullptr},
        {"layout style", [](ConstantBufferLayout& l) { l.packingStyle = 1; },
         "Error: Constant buffer 'FrameConstants' has to match predefined version, but layout styles are not the same\n"},
        {"struct kind", [](ConstantBufferLayout& l) { l.kind = ConstantBufferLayout::KIND_REFERENCED_STRUCT; },
         "Error: Constant buffer 'FrameConstants' has to match predefined version, but struct types are not the same\n"},
        {"unexpected field", [](ConstantBufferLayout& l) { l.addMember("extra", 2, 0, 1, false, 1); },
         "Error: Constant buffer 'FrameConstants' has to match predefined version, but used field 'extra' is not "
         "expected\n"},
        {"column count", [](ConstantBufferLayout& l) { l.members[1].columns = 3; },
         "Error: Constant buffer 'FrameConstants' has to match predefined version, but type of field 'view' is "
         "incorrect\n"},
        {"array size", [](ConstantBufferLayout& l) { l.members[0].arraySize = 4; },
         "Error: Constant buffer 'FrameConstants' has to match predefined version, but type of field 'time' is "
         "incorrect\n"},
    };
    for (const Case& c : cases)
    {
        ConstantBufferLayout used = predefined;
        c.change(used);
        testutil::CaptureLogSink sink;
        EXPECT_EQ(matchPredefinedLayout(used, predefined), c.message == nullptr) << c.name;
        EXPECT_EQ(sink.all(), c.message != nullptr ? c.message : "") << c.name;
    }
}
} // namespace
