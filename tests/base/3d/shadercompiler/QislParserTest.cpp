// Parsing QiSL programs against a small standard library: the tree shapes of declarations and
// statements, precedence, the errors of the grammar and its actions, the front end's error text,
// the built-in bindings of the library and the compute thread-group size.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/QislFrontEnd.h"
#include "base/3d/shadercompiler/QislParser.h"
#include "base/3d/shadercompiler/QislTranslator.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"
#include "base/misc/Log.h"

namespace
{
const char* const LIBRARY = R"(
float min(float a, float b);
float3 min(float3 a, float3 b);
float max(float a, float b) { return a > b ? a : b; }
float saturate(float a) redefine;
float lengthOf(float3 v) { return v.x; }
inline ""
#define LIB_PRELUDE 1
"";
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

class QislParserTest : public ::testing::Test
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

    bool parse(const std::string& text)
    {
        mFrontEnd = std::make_unique<QislFrontEnd>(*sState);
        return mFrontEnd->parseProgram(text);
    }
    const std::string& errors() const { return mFrontEnd->getErrorText(); }
    AST_AggregateNode* root() const
    {
        AST_Node* node = mFrontEnd->getRoot();
        return node != nullptr ? node->asAggregate() : nullptr;
    }
    // The body of the function defined as the n-th top-level declaration.
    AST_AggregateNode* body(uint32_t n = 0) const
    {
        AST_AggregateNode* list = root();
        AST_AggregateNode* definition = list->op == AstOp::FunctionDefinition ? list : list->children[n]->asAggregate();
        EXPECT_EQ(definition->op, AstOp::FunctionDefinition);
        return definition->children.size() > 1 ? definition->children[1]->asAggregate() : nullptr;
    }

    static QislCompilerState* sState;
    std::unique_ptr<QislFrontEnd> mFrontEnd;
};

QislCompilerState* QislParserTest::sState = nullptr;

TEST_F(QislParserTest, FunctionDefinitionTree)
{
    ASSERT_TRUE(parse("float4 main_fp(float2 uv : TEXCOORD0, in float w) : QS_OUT_COLOR\n"
                      "{\n    float4 c = float4(uv, w, 1.0);\n    return c;\n}\n"))
        << errors();
    AST_AggregateNode* definition = root();
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->op, AstOp::FunctionDefinition);
    EXPECT_STREQ(definition->plainName, "main_fp");
    EXPECT_STREQ(definition->semantic, "QS_OUT_COLOR");
    ASSERT_EQ(definition->children.size(), 2u);
    AST_AggregateNode* parameters = definition->children[0]->asAggregate();
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->op, AstOp::Parameters);
    ASSERT_EQ(parameters->children.size(), 2u);
    EXPECT_STREQ(parameters->children[0]->asSymbol()->name, "uv");
    EXPECT_STREQ(parameters->children[0]->asSymbol()->semantic, "TEXCOORD0");
    AST_AggregateNode* statements = definition->children[1]->asAggregate();
    ASSERT_NE(statements, nullptr);
    EXPECT_EQ(statements->op, AstOp::Sequence);
    EXPECT_EQ(statements->endLocation.line, 5);
    ASSERT_EQ(statements->children.size(), 2u);
    EXPECT_NE(statements->children[0]->asDeclaration(), nullptr);
    ASSERT_NE(statements->children[1]->asBranch(), nullptr);
    EXPECT_EQ(statements->children[1]->asBranch()->op, AstOp::Return);

    // The definition is the function's body in the program's scope.
    QsTSymbol* symbol = mFrontEnd->getSymbolTable().find(definition->name);
    ASSERT_NE(symbol, nullptr);
    ASSERT_TRUE(symbol->isFunction());
    EXPECT_EQ(static_cast<QsTFunction*>(symbol)->body, definition);
}

TEST_F(QislParserTest, TopLevelDeclarationsBecomeASequence)
{
    ASSERT_TRUE(parse("uniform float4 tint;\nstatic const int N = 4;\nint a[3], b;\n;\n"
                      "float f(void);\nfloat f(void) { return tint.x * float(N); }\n"))
        << errors();
    AST_AggregateNode* list = root();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->op, AstOp::Sequence);
    ASSERT_EQ(list->children.size(), 4u);
    EXPECT_NE(list->children[0]->asDeclaration(), nullptr);
    // 'int a[3], b;' declares b as a plain int.
    AST_AggregateNode* pair = list->children[2]->asAggregate();
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->op, AstOp::Sequence);
    ASSERT_EQ(pair->children.size(), 2u);
    EXPECT_EQ(pair->children[0]->asDeclaration()->type.type->kind, QsTType::KIND_ARRAY);
    EXPECT_EQ(pair->children[1]->asDeclaration()->type.type->kind, QsTType::KIND_SCALAR);
    EXPECT_EQ(list->children[3]->asAggregate()->op, AstOp::FunctionDefinition);
}

TEST_F(QislParserTest, StatementForms)
{
    ASSERT_TRUE(parse("void f()\n{\n    int x = 0;\n"
                      "    if (x == 1) if (x == 2) x = 1; else x = 2;\n"
                      "    while (x < 10) { x++; if (x == 5) break; else continue; }\n"
                      "    do { x -= 1; } while (x > 0);\n"
                      "    for (int i = 0; i < 4; ++i) x += i;\n"
                      "    { int scoped = x; }\n"
                      "    ;\n"
                      "    if (x > 3) discard;\n"
                      "    return;\n}\n"))
        << errors();
    AST_AggregateNode* statements = body();
    ASSERT_NE(statements, nullptr);
    ASSERT_EQ(statements->children.size(), 8u);

    // The else belongs to the inner if.
    AST_SelectionNode* outer = statements->children[1]->asSelection();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->falseBranch, nullptr);
    ASSERT_NE(outer->trueBranch->asSelection(), nullptr);
    EXPECT_NE(outer->trueBranch->asSelection()->falseBranch, nullptr);

    AST_Loop* whileLoop = dynamic_cast<AST_Loop*>(statements->children[2]);
    ASSERT_NE(whileLoop, nullptr);
    EXPECT_EQ(whileLoop->kind, AST_Loop::KIND_WHILE);
    AST_Loop* doLoop = dynamic_cast<AST_Loop*>(statements->children[3]);
    ASSERT_NE(doLoop, nullptr);
    EXPECT_EQ(doLoop->kind, AST_Loop::KIND_DO_WHILE);

    // for: a sequence of the init statement's list and the loop.
    AST_AggregateNode* forSequence = statements->children[4]->asAggregate();
    ASSERT_NE(forSequence, nullptr);
    EXPECT_EQ(forSequence->op, AstOp::Sequence);
    ASSERT_EQ(forSequence->children.size(), 2u);
    AST_Loop* forLoop = dynamic_cast<AST_Loop*>(forSequence->children[1]);
    ASSERT_NE(forLoop, nullptr);
    EXPECT_EQ(forLoop->kind, AST_Loop::KIND_FOR);
    EXPECT_NE(forLoop->condition, nullptr);
    EXPECT_NE(forLoop->increment, nullptr);

    AST_AggregateNode* block = statements->children[5]->asAggregate();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->op, AstOp::Sequence);
    EXPECT_EQ(block->endLocation.line, 8);

    AST_SelectionNode* kill = statements->children[6]->asSelection();
    ASSERT_NE(kill, nullptr);
    EXPECT_EQ(kill->trueBranch->asBranch()->op, AstOp::Kill);
    EXPECT_EQ(statements->children[7]->asBranch()->op, AstOp::Return);
}

TEST_F(QislParserTest, PrecedenceAndAssociativity)
{
    ASSERT_TRUE(parse("void f(inout float a, float b, float c, bool p, bool q, bool r, bool s)\n"
                      "{ a = b - c - a; a = b = c; p = p || q ^^ r && s; }\n"))
        << errors();
    AST_AggregateNode* statements = body();
    ASSERT_EQ(statements->children.size(), 3u);

    AST_BinaryNode* first = statements->children[0]->asBinary();
    ASSERT_NE(first, nullptr);
    AST_BinaryNode* outerMinus = first->right->asBinary();
    ASSERT_NE(outerMinus, nullptr);
    EXPECT_EQ(outerMinus->op, AstOp::Subtract);
    ASSERT_NE(outerMinus->left->asBinary(), nullptr);
    EXPECT_EQ(outerMinus->left->asBinary()->op, AstOp::Subtract);
    EXPECT_STREQ(outerMinus->right->asSymbol()->name, "a");

    AST_BinaryNode* chain = statements->children[1]->asBinary();
    ASSERT_NE(chain, nullptr);
    EXPECT_STREQ(chain->left->asSymbol()->name, "a");
    ASSERT_NE(chain->right->asBinary(), nullptr);
    EXPECT_EQ(chain->right->asBinary()->op, AstOp::Assign);

    AST_BinaryNode* logic = statements->children[2]->asBinary()->right->asBinary();
    ASSERT_NE(logic, nullptr);
    EXPECT_EQ(logic->op, AstOp::LogicalOr);
    AST_BinaryNode* exclusive = logic->right->asBinary();
    ASSERT_NE(exclusive, nullptr);
    EXPECT_EQ(exclusive->op, AstOp::LogicalXor);
    ASSERT_NE(exclusive->right->asBinary(), nullptr);
    EXPECT_EQ(exclusive->right->asBinary()->op, AstOp::LogicalAnd);
}

TEST_F(QislParserTest, StructsArraysAndMethods)
{
    ASSERT_TRUE(parse("struct S { float x; float2 y : TEXCOORD1; float w[2]; };\n"
                      "float g(S s, float3 x, float3 y, float3 z)\n"
                      "{\n    float4 c[] = { float4(x, 1.0), float4(y, 1.0), { float4(z, 1.0) } };\n"
                      "    S t = s;\n    S S2;\n"
                      "    return s.x + t.y.x + float(c.length()) + s.w[1];\n}\n"))
        << errors();
    AST_AggregateNode* statements = body(0);
    ASSERT_NE(statements, nullptr);
    AST_DeclarationNode* array = statements->children[0]->asDeclaration();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(arraySizeOf(array->type), 3u);

    QsTSymbol* structName = mFrontEnd->getSymbolTable().find("S");
    ASSERT_NE(structName, nullptr);
    ASSERT_TRUE(structName->isVariable());
    const QsTType* structType = static_cast<QsTVariable*>(structName)->type.type;
    ASSERT_NE(structType, nullptr);
    EXPECT_EQ(structType->kind, QsTType::KIND_STRUCT);
    QsTStruct* definition = mFrontEnd->getCompiler().getStruct(structType);
    ASSERT_EQ(definition->getMemberCount(), 3u);
    EXPECT_STREQ(definition->members[1].semantic, "TEXCOORD1");
    EXPECT_EQ(definition->members[2].type->kind, QsTType::KIND_ARRAY);
}

TEST_F(QislParserTest, ExpressionActions)
{
    ASSERT_TRUE(parse("struct P { float x; };\n"
                      "static const float K = 2.0;\n"
                      "float h(P& p, float y) { float z[4]; return p.x + K + +y + float(z.length()); }\n"
                      "float4 g : \"QUOTED\";\n"))
        << errors();
    AST_Node* value = body(1)->children[1]->asBranch()->value;
    // ((p.x + K) + y) + 4u: the constant and the length are folded, +y is y itself.
    AST_BinaryNode* outer = value->asBinary();
    ASSERT_NE(outer, nullptr);
    AST_ConstantNode* length = outer->right->asConstant();
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->values[0].asFloat(), 4.0f);
    AST_BinaryNode* middle = outer->left->asBinary();
    ASSERT_NE(middle, nullptr);
    EXPECT_STREQ(middle->right->asSymbol()->name, "y");
    AST_BinaryNode* inner = middle->left->asBinary();
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->right->asConstant(), nullptr);
    EXPECT_EQ(inner->right->asConstant()->values[0].asFloat(), 2.0f);

    QsTSymbol* global = mFrontEnd->getSymbolTable().find("g");
    ASSERT_NE(global, nullptr);
    EXPECT_STREQ(static_cast<QsTVariable*>(global)->type.semantic, "\"QUOTED\"");
}

TEST_F(QislParserTest, TextureInitializerIsIgnoredAndBadCastContinues)
{
    EXPECT_TRUE(parse("void f() { texture2D<float4> t = 1.0; }")) << errors();
    EXPECT_FALSE(parse("float f(float x) { return (sampler)x; }"));
    EXPECT_NE(errors().find("cannot cast this type"), std::string::npos) << errors();
}

struct ErrorCase
{
    const char* text;
    const char* expected;
};

class QislParserErrorTest : public QislParserTest, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P(QislParserErrorTest, ReportsTheError)
{
    const ErrorCase& c = GetParam();
    EXPECT_FALSE(parse(c.text));
    EXPECT_NE(errors().find(c.expected), std::string::npos) << errors();
}

INSTANTIATE_TEST_SUITE_P(
    Messages, QislParserErrorTest,
    ::testing::Values(
        ErrorCase{"#line \"prog.qsl\" 10\nvoid f()\n{\n    int x = ;\n}\n",
                  "prog.qsl(12): Error: ';' : syntax error syntax error"},
        ErrorCase{"// only a comment\n", "Error: '' : syntax error syntax error"},
        ErrorCase{"string s;", "Error: 'string' : syntax error"},
        ErrorCase{"void f() { break; }", "break statement only allowed in loops"},
        ErrorCase{"void f() { continue; }", "continue statement only allowed in loops"},
        ErrorCase{"float f() { return; }", "'return' : non-void function must return a value"},
        ErrorCase{"void f() { return 1.0; }", "'return' : void function cannot return a value"},
        ErrorCase{"float f() { }", "function does not return a value: f"},
        ErrorCase{"float f(float a, void);", "'void' : cannot be an argument type except for '(void)'"},
        ErrorCase{"float f(float a);\nint f(float a);", "overloaded functions must have the same return type"},
        ErrorCase{"float f(float a);\nfloat f(out float a);", "overloaded functions must have the same parameter qualifiers"},
        ErrorCase{"float f() { return 1.0; }\nfloat f() { return 2.0; }", "'f' : function already has a body"},
        ErrorCase{"struct S { float a; int a; };", "'struct' : duplicate field name in structure: a"},
        ErrorCase{"void f() { float y = x + x; }", "'x' : undeclared identifier"},
        ErrorCase{"void f() { float3 v; v.foo(); }", "methods are not supported"},
        ErrorCase{"void g(float a[]) { uint n = a.length(); }",
                  "array must be declared with a size before using this method"},
        ErrorCase{"void g(out float a) { a = 1.0; }\nvoid f() { g(2.0); }",
                  "Constant value cannot be passed for 'out' or 'inout' parameters."},
        ErrorCase{"texture2D<float4, space::read> t;", "'space' : unknown qualifier namespace"}));

TEST_F(QislParserTest, OnlyTheFirstSyntaxErrorIsReported)
{
    EXPECT_FALSE(parse("void f() { int x = ; }\nvoid g() { int y = ; }\n"));
    // One line: the first error, and nothing after it.
    EXPECT_EQ(errors().find("\n"), errors().size() - 1) << errors();
    EXPECT_NE(errors().find("(1): Error: ';' : syntax error syntax error"), std::string::npos) << errors();
}

TEST_F(QislParserTest, UndeclaredNameIsReportedOnce)
{
    EXPECT_FALSE(parse("void f() { float a = q; float b = q; }"));
    EXPECT_EQ(errors().find("undeclared identifier"), errors().rfind("undeclared identifier")) << errors();
}

TEST_F(QislParserTest, RedefineReplacesABody)
{
    EXPECT_TRUE(parse("float f() { return 1.0; }\nfloat f() redefine { return 2.0; }\n")) << errors();
}

TEST_F(QislParserTest, EmptyAndTrivialPrograms)
{
    EXPECT_TRUE(parse(""));
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(parse(";"));
    EXPECT_TRUE(parse("noinline float f() { return 1.0; }"));
}

TEST_F(QislParserTest, SilentFailureLeavesTheErrorCount)
{
    // Assigning one array to another fails without a message of its own.
    EXPECT_FALSE(parse("void f() { float a[2]; float b[2]; a = b; }"));
    EXPECT_EQ(errors(), "Error: 0 compilation errors.  No code generated.\n\n");
}

TEST_F(QislParserTest, DeepNestingExhaustsTheStacks)
{
    std::string text = "void f() { float a = " + std::string(12000, '(') + "1.0" + std::string(12000, ')') + "; }";
    mFrontEnd = std::make_unique<QislFrontEnd>(*sState);
    ShaderParseContext& context = mFrontEnd->getParseContext();
    EXPECT_FALSE(parseShaderSource(text, context));
    EXPECT_NE(errors().find("syntax error memory exhausted"), std::string::npos) << errors().substr(0, 300);
}

TEST_F(QislParserTest, UnknownByteFailsTheProgram)
{
    EXPECT_FALSE(parse("#line \"shaders/x.qsl\" 3\nfloat a;\nfloat b; @ float c;\n"));
    EXPECT_NE(errors().find("shaders/x.qsl(4): Error: '@' : unknown character"), std::string::npos) << errors();
}

TEST_F(QislParserTest, LibraryPrototypesBindBuiltins)
{
    SymbolLevel* globals = sState->getGlobalTable()->getLevel(0);
    auto functionNamed = [&](const char* name) -> QsTFunction* {
        QsTFunction* found = globals->findFunction(name);
        return found;
    };
    ASSERT_NE(functionNamed("min"), nullptr);
    EXPECT_EQ(functionNamed("min")->getOp(), astOpIndex(AstOp::BuiltinMin));
    EXPECT_EQ(functionNamed("saturate")->getOp(), astOpIndex(AstOp::BuiltinSaturate));
    // Defined with a body: an ordinary function, though its name is a built-in's.
    ASSERT_NE(functionNamed("max"), nullptr);
    EXPECT_EQ(functionNamed("max")->getOp(), 0);
    EXPECT_EQ(functionNamed("lengthOf")->getOp(), 0);
    EXPECT_EQ(sState->getNativePrelude(), "#define LIB_PRELUDE 1\n");

    // A program calls them.
    ASSERT_TRUE(parse("float f(float a) { return min(a, 2.0) + max(a, 1.0); }")) << errors();
    AST_BinaryNode* sum = body()->children[0]->asBranch()->value->asBinary();
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->left->asAggregate()->op, AstOp::BuiltinMin);
    EXPECT_EQ(sum->right->asAggregate()->op, AstOp::FunctionCall);
}

TEST_F(QislParserTest, TraceSwitchWritesTheParseToStandardError)
{
    QislParser::setTrace(1);
    ::testing::internal::CaptureStderr();
    bool parsed = parse(";");
    std::string trace = ::testing::internal::GetCapturedStderr();
    QislParser::setTrace(0);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(trace.rfind("Starting parse\n", 0), 0u) << trace;
    EXPECT_NE(trace.find("Next token is token SEMICOLON ("), std::string::npos) << trace;
    EXPECT_NE(trace.find("Reducing stack by rule 220 (line "), std::string::npos) << trace;
    EXPECT_NE(trace.find("-> $$ = nterm translation_unit ("), std::string::npos) << trace;
    EXPECT_EQ(QislParser::getTrace(), 0);
}

TEST_F(QislParserTest, BuiltinOperationsCallableByName)
{
    uint32_t count = 0;
    for (int32_t i = 0; i < AST_OP_COUNT; ++i)
    {
        if ((astOpFlags(astOpFromIndex(i)) & (AST_OP_BUILTIN | AST_OP_BUILTIN_OUTPUT)) != 0)
            ++count;
    }
    EXPECT_EQ(count, 48u);
}

TEST_F(QislParserTest, BrokenLibraryIsReportedAndKeepsWhatParsed)
{
    ErrorSink sink;
    Log::getInstance().addSink(&sink);
    QislCompilerState state;
    EXPECT_TRUE(state.initGlobalSymbolTable("float min(float a, float b);\nfloat broken(;\n", nullptr, nullptr));
    Log::getInstance().removeSink(&sink);
    EXPECT_NE(sink.errors.find("Error: Failed to initialize QiSL global symbol table.\n"), std::string::npos);
    EXPECT_NE(sink.errors.find("INTERNAL ERROR: Unable to parse built-ins\n"), std::string::npos) << sink.errors;
    QsTFunction* min = state.getGlobalTable()->getLevel(0)->findFunction("min");
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->getOp(), astOpIndex(AstOp::BuiltinMin));
}

struct ThreadsCase
{
    const char* text;
    bool passes;
    uint32_t values[3];
    const char* message;
};

class QislThreadsPerGroupTest : public QislParserTest, public ::testing::WithParamInterface<ThreadsCase>
{
};

TEST_P(QislThreadsPerGroupTest, ReadsTheSizes)
{
    const ThreadsCase& c = GetParam();
    ASSERT_TRUE(parse(c.text)) << errors();
    ErrorSink sink;
    Log::getInstance().addSink(&sink);
    uint32_t values[3] = {1, 1, 1};
    bool passed = checkThreadsPerGroup(*mFrontEnd, mFrontEnd->getRoot(), values);
    Log::getInstance().removeSink(&sink);
    EXPECT_EQ(passed, c.passes) << sink.errors;
    EXPECT_EQ(values[0], c.values[0]);
    EXPECT_EQ(values[1], c.values[1]);
    EXPECT_EQ(values[2], c.values[2]);
    if (c.message != nullptr)
        EXPECT_NE(sink.errors.find(c.message), std::string::npos) << sink.errors;
    else
        EXPECT_EQ(sink.errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QislThreadsPerGroupTest,
    ::testing::Values(
        ThreadsCase{"QS_SYSTEM_THREADS_PER_GROUP = {8, 4};\nvoid main_cp() {}", true, {8, 4, 1}, nullptr},
        ThreadsCase{"QS_SYSTEM_THREADS_PER_GROUP = uint3(8, 8, 2);\nvoid main_cp() {}", true, {8, 8, 2}, nullptr},
        ThreadsCase{"QS_SYSTEM_THREADS_PER_GROUP = {8.0, 4.0};\nvoid main_cp() {}", false, {1, 1, 1},
                    "Error: QS_SYSTEM_THREADS_PER_GROUP has non-integer initializer.\n"},
        ThreadsCase{"void main_cp() {}", false, {1, 1, 1}, "Error: QS_SYSTEM_THREADS_PER_GROUP is not initialized.\n"},
        ThreadsCase{"QS_SYSTEM_THREADS_PER_GROUP = 8;\nvoid main_cp() {}", false, {1, 1, 1},
                    "Error: QS_SYSTEM_THREADS_PER_GROUP has invalid/unrecognized initializer.\n"}));

TEST_F(QislParserTest, TranslatorLoadsAndReleasesTheLibrary)
{
    QislTranslator translator;
    EXPECT_TRUE(translator.loadStandardLibrary(LIBRARY, "", ""));
    EXPECT_TRUE(translator.getState().isLoaded());
    ErrorSink sink;
    Log::getInstance().addSink(&sink);
    ShaderTranslation out;
    EXPECT_FALSE(translator.translate("void f() { int x = ; }", 6, ShaderLayoutMap(), out));
    Log::getInstance().removeSink(&sink);
    EXPECT_NE(sink.errors.find("syntax error"), std::string::npos) << sink.errors;
    translator.releaseStandardLibrary();
    EXPECT_FALSE(translator.getState().isLoaded());
}
}
