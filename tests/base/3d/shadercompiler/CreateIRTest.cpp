// Code generation from parsed QiSL: the listings of statements and expressions, the structured
// sections of if statements and loops, calls with their write-backs, and the errors.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/CreateIR.h"
#include "base/3d/shadercompiler/IrProgram.h"
#include "base/3d/shadercompiler/QislFrontEnd.h"
#include "base/misc/Log.h"

namespace
{
const char* const LIBRARY = R"(
float min(float a, float b);
float saturate(float a) redefine;
uint length(float4 v);
)";

class ErrorSink : public ILogSink
{
public:
    void print(const char*, uint32_t) override {}
    void printWarning(const char*, uint32_t) override {}
    void printError(const char* text, uint32_t length) override { errors.append(text, length); }
    bool open() override { return true; }
    void flush() override {}
    std::string errors;
};

class CreateIRTest : public ::testing::Test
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

    // Parses the program and generates the function of that unique name; the listing of every
    // section, or "null" when generation failed.
    std::string generate(const std::string& text, const char* uniqueName,
                         const std::function<void()>& beforeGeneration = nullptr)
    {
        mFrontEnd = std::make_unique<QislFrontEnd>(*sState);
        EXPECT_TRUE(mFrontEnd->parseProgram(text)) << mFrontEnd->getErrorText();
        ArenaScope scope(&mFrontEnd->getArena());
        if (beforeGeneration)
            beforeGeneration();
        QsTSymbol* symbol = mFrontEnd->getSymbolTable().find(uniqueName);
        EXPECT_NE(symbol, nullptr) << uniqueName;
        if (symbol == nullptr || !symbol->isFunction())
            return "no function";
        CreateIR generator(mFrontEnd->getCompiler(), mFrontEnd->getSymbolTable(), mFrontEnd->getArena());
        IrProgram* program = generator.generateFunction(static_cast<QsTFunction*>(symbol));
        mProgram = program;
        return program != nullptr ? program->formatListing() : "null";
    }

    static QislCompilerState* sState;
    std::unique_ptr<QislFrontEnd> mFrontEnd;
    ErrorSink mSink;
    IrProgram* mProgram = nullptr;
};

QislCompilerState* CreateIRTest::sState = nullptr;

TEST_F(CreateIRTest, Listings)
{
    struct Case
    {
        const char* source;
        const char* function;
        const char* listing;
    } cases[] = {
        {"float f(float a, float b) { return a * b + 1.0; }", "f_float_float_",
         "SECTION0:\n"
         "INPUT       (R1{float a},R2{float b})\n"
         "MULf        R3(float),R1{float a},R2{float b}\n"
         "MOV         R4(float),#1.000000f\n"
         "ADDf        R5(float),R3(float),R4(float)\n"
         "MOV         R0{float $rv},R5(float)\n"
         "RETURN      (),R0{float $rv}\n"},
        {"float f(float a) { float c = a; c += 2.0; return c; }", "f_float_",
         "SECTION0:\n"
         "INPUT       R1{float a}\n"
         "MOV         R2{float c},R1{float a}\n"
         "MOV         R3(float),#2.000000f\n"
         "ADDf        R2{float c},R2{float c},R3(float)\n"
         "MOV         R0{float $rv},R2{float c}\n"
         "RETURN      (),R0{float $rv}\n"},
        {"float2 f(float4 v) { return v.xy; }", "f_float4_",
         "SECTION0:\n"
         "INPUT       R1{float4 v}\n"
         "EXTRACT     R2{float2 v_xy},R1{float4 v},#<xy>\n"
         "MOV         R0{float2 $rv},R2{float2 v_xy}\n"
         "RETURN      (),R0{float2 $rv}\n"},
        {"int f(int i) { int j = i++; return j + ++i; }", "f_int_",
         "SECTION0:\n"
         "INPUT       R1{int i}\n"
         "MOV         R3(int),R1{int i}\n"
         "ADDi        R1{int i},R1{int i},#1\n"
         "MOV         R2{int j},R3(int)\n"
         "ADDi        R1{int i},R1{int i},#1\n"
         "MOV         R4(int),R1{int i}\n"
         "ADDi        R5(int),R2{int j},R4(int)\n"
         "MOV         R0{int $rv},R5(int)\n"
         "RETURN      (),R0{int $rv}\n"},
        {"float f(float a) { if (a > 0.0) { a = 1.0; } else a = 2.0; return a; }", "f_float_",
         "SECTION0:\n"
         "INPUT       R1{float a}\n"
         "MOV         R2(float),#0.000000f\n"
         "CMPGTf      R3(bool),R1{float a},R2(float)\n"
         "MOV         R6{bool $condp},R3(bool)\n"
         "SCOND       (),SECTION1\n"
         "SCOND       (),SECTION2\n"
         "MOV         R0{float $rv},R1{float a}\n"
         "RETURN      (),R0{float $rv}\n"
         "SECTION1:\n"
         "MOV         R4(float),#1.000000f\n"
         "MOV         R1{float a},R4(float)\n"
         "EXITCOND    ()\n"
         "SECTION2:\n"
         "MOV         R5(float),#2.000000f\n"
         "MOV         R1{float a},R5(float)\n"
         "EXITCOND    ()\n"},
        {"int f(int n) { int s = 0; for (int i = 0; i < n; i++) { if (i == 3) continue; s += i; } return s; }",
         "f_int_",
         "SECTION0:\n"
         "INPUT       R1{int n}\n"
         "MOV         R3(int),#0\n"
         "MOV         R2{int s},R3(int)\n"
         "MOV         R5(int),#0\n"
         "MOV         R4{int i},R5(int)\n"
         "CMPLTi      R7(bool),R4{int i},R1{int n}\n"
         "MOV         R6{bool $loopp},R7(bool)\n"
         "SLOOP       (),SECTION1\n"
         "MOV         R0{int $rv},R2{int s}\n"
         "RETURN      (),R0{int $rv}\n"
         "SECTION1:\n"
         "MOV         R10(int),#3\n"
         "CMPEQi      R11(bool),R4{int i},R10(int)\n"
         "MOV         R12{bool $condp},R11(bool)\n"
         "SCOND       (),SECTION2\n"
         "ADDi        R2{int s},R2{int s},R4{int i}\n"
         "MOV         R8(int),R4{int i}\n"
         "ADDi        R4{int i},R4{int i},#1\n"
         "CMPLTi      R9(bool),R4{int i},R1{int n}\n"
         "ANDb        R6{bool $loopp},R6{bool $loopp},R9(bool)\n"
         "SRELOOP     ()\n"
         "SECTION2:\n"
         "MOV         R8(int),R4{int i}\n"
         "ADDi        R4{int i},R4{int i},#1\n"
         "CMPLTi      R9(bool),R4{int i},R1{int n}\n"
         "ANDb        R6{bool $loopp},R6{bool $loopp},R9(bool)\n"
         "SRELOOP     ()\n"},
        {"int f(int n) { while (true) { if (n > 4) break; n = n + 1; } return n; }", "f_int_",
         "SECTION0:\n"
         "INPUT       R1{int n}\n"
         "MOV         R3(bool),#true\n"
         "MOV         R2{bool $loopp},R3(bool)\n"
         "SLOOP       (),SECTION1\n"
         "MOV         R0{int $rv},R1{int n}\n"
         "RETURN      (),R0{int $rv}\n"
         "SECTION1:\n"
         "MOV         R5(int),#4\n"
         "CMPGTi      R6(bool),R1{int n},R5(int)\n"
         "MOV         R7{bool $condp},R6(bool)\n"
         "SCOND       (),SECTION2\n"
         "MOV         R8(int),#1\n"
         "ADDi        R9(int),R1{int n},R8(int)\n"
         "MOV         R1{int n},R9(int)\n"
         "MOV         R4(bool),#true\n"
         "ANDb        R2{bool $loopp},R2{bool $loopp},R4(bool)\n"
         "SRELOOP     ()\n"
         "SECTION2:\n"
         "MOV         R2{bool $loopp},#false\n"
         "SRELOOP     ()\n"},
        {"void g(out float x, inout float y) { x = y; y = 0.0; }\n"
         "float f(float4 v) { float y = 1.0; g(v.x, y); return v.x + y; }",
         "f_float4_",
         "SECTION0:\n"
         "INPUT       R1{float4 v}\n"
         "MOV         R3(float),#1.000000f\n"
         "MOV         R2{float y},R3(float)\n"
         "FNCALL      (R4(float),R2{float y}),g,R2{float y}\n"
         "INSERT      R1{float4 v},R4(float),R1{float4 v},#0U\n"
         "EXTRACT     R5{float v_0},R1{float4 v},#0U\n"
         "ADDf        R6(float),R5{float v_0},R2{float y}\n"
         "MOV         R0{float $rv},R6(float)\n"
         "RETURN      (),R0{float $rv}\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(generate(c.source, c.function), c.listing) << c.source << "\n" << mSink.errors;
}

TEST_F(CreateIRTest, DiscardKeepsADiscard)
{
    std::string listing = generate("float4 main_fp(float a) { if (a < 0.5) discard; return float4(a, a, a, 1.0); }",
                                   "main_fp_float_");
    EXPECT_NE(listing.find("FNCALL_SFX  (),discard"), std::string::npos) << listing;
    ASSERT_NE(mProgram, nullptr);
    EXPECT_TRUE(mProgram->functions[0]->hasSideEffects() || mProgram->functions[1]->hasSideEffects());
}

TEST_F(CreateIRTest, NinthChainedSelectionIsAnError)
{
    // Eight member selections are accepted; a ninth is reported and still yields a value.
    const std::string structs = "struct A1 { float v; };\nstruct A2 { A1 a; };\nstruct A3 { A2 a; };\nstruct A4 { A3 a; };\nstruct A5 { A4 a; };\nstruct A6 { A5 a; };\nstruct A7 { A6 a; };\nstruct A8 { A7 a; };\nstruct A9 { A8 a; };\n";
    std::string eight = generate(structs + "float f(A8 s) { return s.a.a.a.a.a.a.a.v; }", "f_A8_");
    EXPECT_NE(eight, "null");
    EXPECT_EQ(mSink.errors, "");
    std::string nine = generate(structs + "float f(A9 s) { return s.a.a.a.a.a.a.a.a.v; }", "f_A9_");
    EXPECT_EQ(nine, "null");
    EXPECT_EQ(mSink.errors, "Code generation error: dereference chain is too deep - break into shorter segments\n");
}

TEST_F(CreateIRTest, RecursionIsAnErrorNamingTheFunction)
{
    std::string listing = generate("int odd(int n);\n"
                                   "int even(int n) { if (n == 0) return 1; return odd(n - 1); }\n"
                                   "int odd(int n) { if (n == 0) return 0; return even(n - 1); }\n"
                                   "int f(int n) { return even(n); }\n",
                                   "f_int_");
    EXPECT_EQ(listing, "null");
    EXPECT_NE(mSink.errors.find("Code generation error: recursive call of function 'even'\n"), std::string::npos)
        << mSink.errors;
}

} // namespace

namespace
{
// Optimising and finalising generated programs: what must survive, what must go, and the shape
// the target writers rely on.
TEST_F(CreateIRTest, OptimisedAndFinalisedPrograms)
{
    const char* sources[][2] = {
        {"float4 main_fp(float a) { if (a < 0.5) discard; return float4(a, a, a, 1.0); }", "main_fp_float_"},
        {"int f(int n) { int s = 0; for (int i = 0; i < 3; i++) { s += i; } return s; }", "f_int_"},
        {"float f(float a) { for (int i = 0; i < 0; i++) { a += 1.0; } return a; }", "f_float_"},
        {"float f(float a) { if (a > 0.0) { a = 1.0; } else a = 2.0; return a; }", "f_float_"},
        {"int f(int n) { int s = 0; for (int i = 0; i < n; i++) { if (i == 3) continue; s += i; } return s; }",
         "f_int_"},
        {"int f(int n) { while (true) { if (n > 4) break; n = n + 1; } return n; }", "f_int_"},
        {"float f(float a) { if (a > 1.0) return 2.0; a = a * 3.0; return a; }", "f_float_"},
    };
    for (auto& source : sources)
    {
        generate(source[0], source[1]);
        ASSERT_NE(mProgram, nullptr) << source[0];
        ArenaScope scope(&mFrontEnd->getArena());
        mProgram->optimize(true);
        EXPECT_EQ(mProgram->state, IrProgram::STATE_OPTIMISED);
        std::string optimised = mProgram->formatListing();
        mProgram->optimize(true);
        EXPECT_EQ(mProgram->formatListing(), optimised) << "a second call changes nothing";
        mProgram->finalize();
        EXPECT_EQ(mProgram->state, IrProgram::STATE_FINALISED);
        std::string final = mProgram->formatListing();
        for (IrFunction* f : mProgram->functions)
        {
            const uint32_t* first = f->instructions[0];
            EXPECT_EQ(first[0], uint32_t(IR_INPUT)) << final;
            if (f != mProgram->functions[0])
                EXPECT_EQ(first[1], 0u) << final;
            for (const uint32_t* instruction : f->instructions)
            {
                if (instruction[0] == IR_EXITCOND)
                    EXPECT_EQ(instruction[1], 0u) << final;
                if (instruction[0] == IR_COND)
                    EXPECT_EQ(instruction[1], 3u) << final;
                if (instruction[0] != IR_LOOP)
                    continue;
                ASSERT_EQ(instruction[1], 2u) << final;
                IrFunction* body = f->sectionAt(instruction[3]);
                ASSERT_NE(body, nullptr);
                const uint32_t* end = body->instructions[body->instructions.size() - 1];
                ASSERT_EQ(end[0], uint32_t(IR_RELOOP));
                ASSERT_EQ(end[1], 1u);
                // The loop tests the register its body continues on.
                EXPECT_EQ(end[2], instruction[2]) << source[0] << "\n" << final;
            }
        }
    }
}

TEST_F(CreateIRTest, DiscardSurvivesOptimisation)
{
    generate("float4 main_fp(float a) { if (a < 0.5) discard; return float4(a, a, a, 1.0); }", "main_fp_float_");
    ASSERT_NE(mProgram, nullptr);
    ArenaScope scope(&mFrontEnd->getArena());
    mProgram->optimize(true);
    EXPECT_NE(mProgram->formatListing().find("FNCALL_SFX  (),discard"), std::string::npos);
    mProgram->finalize();
    EXPECT_EQ(mProgram->formatListing(), "SECTION0:\n"
                                         "INPUT       R0{float a}\n"
                                         "CMPLTf      R1{bool $condp},R0{float a},#0.500000f\n"
                                         "COND        (), R1{bool $condp},SECTION1,NULL\n"
                                         "CONSTRUCT   R2{float4 $rv},R0{float a},R0{float a},R0{float a},#1.000000f\n"
                                         "RETURN      (),R2{float4 $rv}\n"
                                         "SECTION1:\n"
                                         "INPUT       ()\n"
                                         "FNCALL_SFX  (),discard\n"
                                         "EXITCOND    ()\n");
}

TEST_F(CreateIRTest, LoopsWithFoldedExits)
{
    // The loop that never starts goes; the one that stops after three passes is unrolled.
    generate("float f(float a) { for (int i = 0; i < 0; i++) { a += 1.0; } return a; }", "f_float_");
    ASSERT_NE(mProgram, nullptr);
    {
        ArenaScope scope(&mFrontEnd->getArena());
        mProgram->optimize(true);
    }
    EXPECT_EQ(mProgram->formatListing(), "SECTION0:\nINPUT       R0{float a}\nRETURN      (),R0{float a}\n");

    generate("int f(int n) { int s = 0; for (int i = 0; i < 3; i++) { s += i; } return s; }", "f_int_");
    ASSERT_NE(mProgram, nullptr);
    ArenaScope scope(&mFrontEnd->getArena());
    mProgram->optimize(true);
    // Measured at three passes, it is unrolled and folds to its sum.
    EXPECT_EQ(mProgram->formatListing(), "SECTION0:\nINPUT       --\nRETURN      (),#3\n");
}
} // namespace

namespace
{
TEST_F(CreateIRTest, ConstantBufferMemberByItsName)
{
    std::string listing = generate("uniform float tint;\nfloat f(float a) { return a * tint; }", "f_float_", [&]() {
        // The compile driver registers the buffers of the shader's layouts; here the global of
        // the same name stands aside so that the name is found only in the buffer.
        QislCompiler& compiler = mFrontEnd->getCompiler();
        const QsTType* bufferType = compiler.createStruct("cbMaterial", 0);
        QsTStruct* buffer = compiler.getOwnStruct(bufferType);
        buffer->isConstantBuffer = 1;
        QsTStructMember member;
        member.name = "tint";
        member.type = compiler.getScalarType(QsTType::BASE_FLOAT);
        buffer->addMember(member);
        SymbolTable& table = mFrontEnd->getSymbolTable();
        for (uint32_t i = 0; i < table.getLevelCount(); ++i)
            table.getLevel(i)->remove("tint");
    });
    EXPECT_EQ(listing, "SECTION0:\n"
                       "INPUT       R1{float a}\n"
                       "GLOBALREF   R2(cbMaterial&),cbMaterial\n"
                       "LOAD        R3(float),R2(cbMaterial&),tint\n"
                       "MULf        R4(float),R1{float a},R3(float)\n"
                       "MOV         R0{float $rv},R4(float)\n"
                       "RETURN      (),R0{float $rv}\n")
        << mSink.errors;
    EXPECT_EQ(mSink.errors, "");
}

TEST_F(CreateIRTest, LengthBuiltInCallsTheLibraryFunction)
{
    // "length" is a built-in operation without an opcode: the library's function implements it.
    std::string listing = generate("uint f(float4 v) { return length(v); }", "f_float4_");
    EXPECT_EQ(listing, "SECTION0:\n"
                       "INPUT       R1{float4 v}\n"
                       "FNCALL      R2(uint),length,R1{float4 v}\n"
                       "MOV         R0{uint $rv},R2(uint)\n"
                       "RETURN      (),R0{uint $rv}\n")
        << mSink.errors;
    EXPECT_EQ(mSink.errors, "");
}

TEST_F(CreateIRTest, StatementsAndVariablesAreAnnotated)
{
    generate("float f(float a)\n{\n    float b = a * 2.0;\n    return b;\n}\n", "f_float_");
    ASSERT_NE(mProgram, nullptr);
    const IrFunction* main = mProgram->functions[0];
    std::vector<std::string> seen;
    for (const IrAnnotation& a : main->annotations)
    {
        if (a.kind == IRA_SOURCE_POSITION)
            seen.push_back("line " + std::to_string(a.payload.raw) + " @" + std::to_string(a.position));
        if (a.kind == IRA_VARIABLE)
            seen.push_back(std::string("var ") + a.text + " R" + std::to_string(a.registers[0]) + " @" +
                           std::to_string(a.position));
    }
    std::string text;
    for (const std::string& line : seen)
        text += line + "\n";
    EXPECT_EQ(text, "var a R1 @0\nline 3 @1\nvar b R2 @1\nline 4 @4\n") << mProgram->formatListing();
}
} // namespace

namespace
{
TEST_F(CreateIRTest, DereferencedStructsAreMarked)
{
    std::string listing = generate("struct Inner { float y; };\n"
                                   "struct Outer { float x; Inner inner; };\n"
                                   "struct Other { float z; };\n"
                                   "float f(Outer& p) { return p.x; }\n",
                                   "f_Outer*_");
    ASSERT_NE(mProgram, nullptr) << mSink.errors;
    QislCompiler& compiler = mFrontEnd->getCompiler();
    auto marked = [&](const char* name) {
        const QsTType* type = compiler.findStruct(name);
        return type != nullptr && compiler.getStruct(type)->isDereferenced != 0;
    };
    EXPECT_TRUE(marked("Outer")) << listing;
    EXPECT_TRUE(marked("Inner"));
    EXPECT_FALSE(marked("Other"));
}
} // namespace

namespace
{
TEST_F(CreateIRTest, EntryProgramsHoldNoCallsOfQislFunctions)
{
    generate("float twice(float x) { return x + x; }\n"
             "float shifted(float x) { return twice(x) + 1.0; }\n"
             "float f(float a, float b) { return shifted(a) * twice(b); }",
             "f_float_float_");
    ASSERT_NE(mProgram, nullptr) << mSink.errors;
    ArenaScope scope(&mFrontEnd->getArena());
    mProgram->optimize(true);
    std::string listing = mProgram->formatListing();
    EXPECT_EQ(listing.find("FNCALL"), std::string::npos) << listing;
    EXPECT_NE(listing.find("MULf"), std::string::npos) << listing;
    EXPECT_TRUE(mProgram->calledPrograms.empty());
    EXPECT_EQ(listing, "SECTION0:\n"
                       "INPUT       (R0{float a},R1{float b})\n"
                       "ADDf        R2{float $rv},R0{float a},R0{float a}\n"
                       "ADDf        R3{float $rv},R2{float $rv},#1.000000f\n"
                       "ADDf        R4{float $rv},R1{float b},R1{float b}\n"
                       "MULf        R5{float $rv},R3{float $rv},R4{float $rv}\n"
                       "RETURN      (),R5{float $rv}\n");
    mProgram->finalize();
    EXPECT_EQ(mProgram->formatListing().find("UNINIT"), std::string::npos) << mProgram->formatListing();
}

TEST_F(CreateIRTest, StructsHoldingTexturesArePassedMemberByMember)
{
    generate("struct Material { float scale; texture2D<float4> albedo; };\n"
             "float scaleOf(Material m) { return m.scale * 2.0; }\n"
             "float f(Material m, float a) { return scaleOf(m) + a; }",
             "f_Material_float_");
    ASSERT_NE(mProgram, nullptr) << mSink.errors;
    ArenaScope scope(&mFrontEnd->getArena());
    mProgram->optimize(true);
    std::string listing = mProgram->formatListing();
    EXPECT_EQ(listing.find("FNCALL"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Material)"), std::string::npos) << "no register keeps the struct type\n" << listing;
    EXPECT_EQ(listing, "SECTION0:\n"
                       "INPUT       (R0{float m_scale},--,R1{float a})\n"
                       "MULf        R2{float $rv},R0{float m_scale},#2.000000f\n"
                       "ADDf        R3{float $rv},R2{float $rv},R1{float a}\n"
                       "RETURN      (),R3{float $rv}\n");
}
} // namespace

namespace
{
TEST_F(CreateIRTest, FinalProgramsCarryNoDeadLoopOrBranchValues)
{
    // A variable the loop never changes and a branch on a constant leave nothing behind.
    generate("float f(float a, int n) {\n"
             "  float k = 2.0; float s = 0.0;\n"
             "  for (int i = 0; i < n; i++) { s += k * a; }\n"
             "  if (k > 1.0) { s += 1.0; } else { s -= 1.0; }\n"
             "  return s; }",
             "f_float_int_");
    ASSERT_NE(mProgram, nullptr) << mSink.errors;
    ArenaScope scope(&mFrontEnd->getArena());
    mProgram->finalize();
    std::string listing = mProgram->formatListing();
    EXPECT_EQ(listing.find("UNINIT"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("COND"), std::string::npos) << listing;
    EXPECT_NE(listing.find("LOOP        (), R2{bool $loopp},SECTION1\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ADDf        R3{float s},R3{float s},#1.000000f\n"), std::string::npos) << listing;
}
} // namespace
