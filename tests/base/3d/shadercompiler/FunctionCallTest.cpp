// Calls: overload resolution with its messages, generic instances through calls, argument
// conversion, constructor checks and constructor building, and the mangled names functions are
// found by.
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shadercompiler/FunctionCalls.h"
#include "base/3d/shadercompiler/TreeBuilding.h"
#include "TreeFixture.h"

namespace function_call_test
{
using ::testing::HasSubstr;

class FunctionCallTest : public TreeFixture
{
protected:
    std::string takeLog()
    {
        std::string log = mLog;
        mLog.clear();
        return log;
    }
    QsTFunction* function(const char* name, const QsTType* returnType, std::vector<FullType> parameters)
    {
        QsTFunction* f = newInArena<QsTFunction>(mArena, name, full(returnType), 0, mArena);
        for (const FullType& type : parameters)
        {
            QsTParameter parameter;
            parameter.type = type;
            f->appendParameter(parameter);
        }
        return f;
    }
    // Declared into the level (0: the built-ins, 1: the program).
    QsTFunction* declare(uint32_t level, const char* name, std::vector<FullType> parameters)
    {
        QsTFunction* f = function(name, scalar(F), parameters);
        EXPECT_TRUE(mTable.getLevel(level)->insert(f));
        return f;
    }
    // The parser's call record: one parameter per argument, literals marked.
    QsTFunction* prototype(const char* name, std::vector<AST_TypedNode*> arguments, const QsTType* result = nullptr)
    {
        std::vector<FullType> types;
        for (AST_TypedNode* argument : arguments)
            types.push_back(argument->type);
        return function(name, result != nullptr ? result : scalar(F), types);
    }
    QsTFunction* resolve(const QsTFunction& call, bool* inOutermost = nullptr, const QsTType** binding = nullptr)
    {
        bool outermost = false;
        const QsTType* bound = nullptr;
        QsTFunction* result = resolveFunctionCall({"c.qsl", 11}, call, outermost, bound, mContext);
        if (inOutermost != nullptr)
            *inOutermost = outermost;
        if (binding != nullptr)
            *binding = bound;
        return result;
    }
    AST_AggregateNode* list(std::vector<AST_TypedNode*> arguments)
    {
        AST_AggregateNode* node = newInArena<AST_AggregateNode>(mArena, AstOp::Null, mArena);
        for (AST_TypedNode* argument : arguments)
            node->children.pushBack(argument);
        return node;
    }
};

TEST_F(FunctionCallTest, MangledNamesSpellEveryParameterType)
{
    const QsTType* light = structType("Light", {{"colour", vec(F, 3)}});
    QsTFunction* f = function("shade", scalar(F),
                              {full(scalar(I)), full(vec(H, 3)), full(mat(F, 4, 3)), full(mat(F, 2, 3)), full(light),
                               full(mStore.getArrayType(scalar(F), 4)), full(mStore.getArrayType(vec(F, 2), 0))});
    EXPECT_STREQ(f->uniqueName, "shade_int_half3_float4x3_float2x3_Light_float[4]_float2[]_");
    // Each parameter keeps its part of the name.
    EXPECT_STREQ(f->getParameter(2).type.mangledName, "float4x3_");
    EXPECT_STREQ(function("none", scalar(F), {})->uniqueName, "none_");
    // A cached part is used as it is.
    FullType cached = full(scalar(F));
    EXPECT_STREQ(parameterTypeMangledName(cached, mArena), "float_");
    EXPECT_STREQ(parameterTypeMangledName(cached, mArena), cached.mangledName);
    EXPECT_STREQ(fullTypeBasicName(full(vec(U16, 2))), "uint16_t");
    EXPECT_STREQ(fullTypeBasicName(full(light)), "unknown type");
}

TEST_F(FunctionCallTest, OverloadsResolveByConversionCost)
{
    QsTFunction* fFloat = declare(1, "f", {full(scalar(F))});
    QsTFunction* fInt = declare(1, "f", {full(scalar(I))});
    QsTFunction* gFloat = declare(1, "g", {full(scalar(F))});
    declare(1, "g", {full(scalar(H))});
    QsTFunction* sinFloat = declare(0, "sin", {full(scalar(F))});

    struct Case
    {
        const char* what;
        QsTFunction* call;
        QsTFunction* expected;
        bool builtin;
    };
    const Case cases[] = {
        {"f(1) picks f(int)", prototype("f", {intConstant(1)}), fInt, false},
        {"f(1.0) picks f(float)", prototype("f", {floatConstant(1.0f)}), fFloat, false},
        {"g(1): float costs less than half", prototype("g", {intConstant(1)}), gFloat, false},
        {"g(x) by its mangled name", prototype("g", {symbol("x", scalar(F))}), gFloat, false},
        {"sin(1) is a built-in", prototype("sin", {intConstant(1)}), sinFloat, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        bool builtin = false;
        EXPECT_EQ(resolve(*c.call, &builtin), c.expected);
        EXPECT_EQ(builtin, c.builtin);
        EXPECT_EQ(takeLog(), "");
    }

    // A program function hides the built-in overloads of its name.
    QsTFunction* mine = declare(1, "sin", {full(scalar(H))});
    EXPECT_EQ(resolve(*prototype("sin", {intConstant(1)})), mine);
}

TEST_F(FunctionCallTest, UnresolvedCallsListTheirCandidates)
{
    declare(1, "g", {full(scalar(F))});
    declare(1, "g", {full(scalar(H))});
    EXPECT_EQ(resolve(*prototype("g", {symbol("x", scalar(I))})), nullptr);
    EXPECT_EQ(takeLog(), "/opt/mods/c.qsl(11): Error: 'g' : no matching overloaded function found \n"
                         "/opt/mods/c.qsl(11): Error: 'g' :  call : float g(int)\n"
                         "/opt/mods/c.qsl(11): Error: 'g' :   - candidate : float g(float)\n"
                         "/opt/mods/c.qsl(11): Error: 'g' :   - candidate : float g(half)\n");
    EXPECT_EQ(mContext.errorCount, 4);

    EXPECT_EQ(resolve(*prototype("nowhere", {intConstant(1)})), nullptr);
    EXPECT_EQ(takeLog(), "/opt/mods/c.qsl(11): Error: 'nowhere' : function not declared \n");

    // A variable met under the call's mangled name.
    QsTVariable* variable = newInArena<QsTVariable>(mArena, "v_", full(scalar(F)), mArena);
    ASSERT_TRUE(mTable.insert(variable));
    EXPECT_EQ(resolve(*prototype("v", {})), nullptr);
    EXPECT_EQ(takeLog(), "/opt/mods/c.qsl(11): Error: 'v' : function name expected \n");

    // An int literal converts to float and to int16_t at the same cost: ambiguous.
    declare(1, "h", {full(scalar(F))});
    declare(1, "h", {full(scalar(I16))});
    AST_ConstantNode* literal = intConstant(1);
    EXPECT_EQ(resolve(*prototype("h", {literal})), nullptr);
    EXPECT_EQ(takeLog(), "/opt/mods/c.qsl(11): Error: 'h' : cannot resolve function call unambiguously \n"
                         "/opt/mods/c.qsl(11): Error: 'h' :  call : float h(const literal uniform int)\n"
                         "/opt/mods/c.qsl(11): Error: 'h' :   - candidate : float h(float)\n"
                         "/opt/mods/c.qsl(11): Error: 'h' :   - candidate : float h(int16_t)\n");

    // Generic candidates name the type they bound.
    const QsTType* any = scalar(QsTType::BASE_ANY_TYPE);
    declare(1, "mix2", {full(any), full(scalar(F))});
    declare(1, "mix2", {full(scalar(F)), full(any)});
    EXPECT_EQ(resolve(*prototype("mix2", {symbol("x", scalar(F)), symbol("y", scalar(F))})), nullptr);
    EXPECT_EQ(takeLog(), "/opt/mods/c.qsl(11): Error: 'mix2' : cannot resolve function call unambiguously \n"
                         "/opt/mods/c.qsl(11): Error: 'mix2' :  call : float mix2(float, float)\n"
                         "/opt/mods/c.qsl(11): Error: 'mix2' :   - candidate : float mix2(AnyType, float) with "
                         "AnyType = float\n"
                         "/opt/mods/c.qsl(11): Error: 'mix2' :   - candidate : float mix2(float, AnyType) with "
                         "AnyType = float\n");
}

TEST_F(FunctionCallTest, GenericCallsMakeOneInstancePerType)
{
    const QsTType* any = scalar(QsTType::BASE_ANY_TYPE);
    QsTFunction* generic = declare(1, "twice", {full(any)});
    const QsTType* binding = nullptr;
    QsTFunction* first = resolve(*prototype("twice", {symbol("v", vec(F, 3))}), nullptr, &binding);
    ASSERT_NE(first, nullptr) << takeLog();
    EXPECT_NE(first, generic);
    EXPECT_EQ(binding, vec(F, 3));
    EXPECT_STREQ(first->uniqueName, "twice_float3_tr_");
    EXPECT_EQ(resolve(*prototype("twice", {symbol("w", vec(F, 3))})), first);
    QsTFunction* other = resolve(*prototype("twice", {symbol("u", vec(F, 2))}));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_STREQ(other->uniqueName, "twice_float2_tr_");
    EXPECT_EQ(takeLog(), "");
}

TEST_F(FunctionCallTest, ArgumentsAreConvertedToTheParameters)
{
    QsTFunction* f = function("f", scalar(F), {full(scalar(F)), full(vec(F, 3)), full(scalar(I), QUALIFIER_GLOBAL)});
    int32_t failing = -1;
    AST_TypedNode* a = intConstant(1);
    AST_TypedNode* b = symbol("v", vec(F, 3));
    AST_TypedNode* c = symbol("u", scalar(I), QUALIFIER_UNIFORM);
    AST_Node* converted = promoteCallArguments(list({a, b, c}), *f, failing, {"c.qsl", 4}, mContext);
    ASSERT_NE(converted, nullptr);
    AST_AggregateNode* arguments = converted->asAggregate();
    ASSERT_EQ(arguments->children.size(), 3u);
    EXPECT_EQ(arguments->op, AstOp::Null);
    EXPECT_EQ(arguments->location.line, 4);
    EXPECT_EQ(arguments->children[0]->asTyped()->type.type, scalar(F));
    EXPECT_EQ(arguments->children[1], b);
    EXPECT_EQ(arguments->children[2], c);

    struct Case
    {
        const char* what;
        std::vector<AST_TypedNode*> arguments;
        int32_t failing;
    };
    const Case cases[] = {
        {"int variable for float", {symbol("i", scalar(I)), b, c}, 0},
        {"float2 for float3", {a, symbol("w", vec(F, 2)), c}, 1},
        {"plain value for a global parameter", {a, b, symbol("p", scalar(I))}, 2},
        {"perwave value for a global parameter", {a, b, symbol("p", scalar(I), QUALIFIER_PERWAVE)}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        failing = -1;
        EXPECT_EQ(promoteCallArguments(list(c.arguments), *f, failing, {}, mContext), nullptr);
        EXPECT_EQ(failing, c.failing);
    }
    EXPECT_EQ(takeLog(), "");

    // One argument, and arrays passed to an unsized array parameter as they are.
    QsTFunction* sum = function("sum", scalar(F), {full(mStore.getArrayType(scalar(F), 0))});
    AST_TypedNode* array = symbol("a", mStore.getArrayType(scalar(F), 8));
    EXPECT_EQ(promoteCallArguments(array, *sum, failing, {}, mContext), array);
    EXPECT_EQ(failing, 0);
    QsTFunction* sum4 = function("sum4", scalar(F), {full(mStore.getArrayType(scalar(F), 4))});
    EXPECT_EQ(promoteCallArguments(array, *sum4, failing, {}, mContext), nullptr);
    AST_TypedNode* single = promoteCallArguments(intConstant(3), *function("one", scalar(F), {full(vec(F, 2))}),
                                                 failing, {}, mContext)
                                ->asTyped();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->type.type, vec(F, 2));
}

TEST_F(FunctionCallTest, ConstructorArgumentChecks)
{
    const QsTType* pair = structType("Pair", {{"a", scalar(F)}, {"b", scalar(I)}});
    struct Case
    {
        const char* what;
        const QsTType* target;
        std::vector<AST_TypedNode*> arguments;
        const char* reason;   // null: accepted
        const char* message;  // after the reason
    };
    AST_TypedNode* f1 = symbol("f", scalar(F));
    AST_TypedNode* v2 = symbol("v2", vec(F, 2));
    AST_TypedNode* v3 = symbol("v3", vec(F, 3));
    AST_TypedNode* v4 = symbol("v4", vec(F, 4));
    AST_TypedNode* m22 = symbol("m", mat(F, 2, 2));
    AST_TypedNode* m44 = symbol("m44", mat(F, 4, 4));
    AST_TypedNode* m23 = symbol("m23", mat(F, 2, 3));
    const Case cases[] = {
        {"float4(float3)", vec(F, 4), {v3}, "not enough data provided for construction", ""},
        {"float3(float4)", vec(F, 3), {v4},
         "constructing a vector from a larger vector is not permitted; use .xyz syntax instead", ""},
        {"float3(float3)", vec(F, 3), {v3}, nullptr, nullptr},
        {"float3(f)", vec(F, 3), {f1}, nullptr, nullptr},
        {"float3(float2, f)", vec(F, 3), {v2, f1}, nullptr, nullptr},
        {"float3(f, float3)", vec(F, 3), {f1, v3}, "too many inputs", ""},
        {"float3(float3, f)", vec(F, 3), {v3, f1}, "too many inputs", ""},
        {"float4(float2x2)", vec(F, 4), {m22}, "constructing from a non-numeric or matrix input", ""},
        {"float(float2)", scalar(F), {v2}, "too many inputs", ""},
        {"float(f, f)", scalar(F), {f1, f1}, "too many inputs", ""},
        {"float2x2(1.0)", mat(F, 2, 2), {floatConstant(1.0f)},
         "constructing a matrix from a scalar is not permitted due to ambiguity", ""},
        {"float2x2(1, 2, 3)", mat(F, 2, 2), {intConstant(1), intConstant(2), intConstant(3)},
         "incorrect number of parameters provided for construction", "require 4 scalars"},
        {"float2x2(1, 2, 3, v)", mat(F, 2, 2), {intConstant(1), intConstant(2), intConstant(3), v2},
         "all parameters must be scalars if the first is a scalar", ""},
        {"float2x2(f, f, f, f)", mat(F, 2, 2), {f1, f1, f1, f1}, nullptr, nullptr},
        {"float4x3(v3, v3, v3, v3)", mat(F, 4, 3), {v3, v3, v3, v3}, nullptr, nullptr},
        {"float4x3(m23, v3, v3)", mat(F, 4, 3), {m23, v3, v3}, nullptr, nullptr},
        {"float4x3(v3, v3, v3)", mat(F, 4, 3), {v3, v3, v3}, "not enough data provided for construction", ""},
        {"float4x3(m23, m23, v3)", mat(F, 4, 3), {m23, m23, v3}, "too many inputs", ""},
        {"float4x3(v4, ...)", mat(F, 4, 3), {v4, v4, v4, v4}, "wrong vector type provided for construction",
         "require vector with 3 elements or matrix with 3 columns"},
        {"float2x3(float4x4)", mat(F, 2, 3), {m44}, nullptr, nullptr},
        {"float2x3(v3, f)", mat(F, 2, 3), {v3, f1}, "constructing from a non-numeric or scalar input", ""},
        {"Pair(f)", pair, {f1}, "Cannot convert to struct type", ""},
        {"Pair(f, f, f)", pair, {f1, f1, f1}, "Number of constructor parameters does not match the number of "
                                              "structure fields", ""},
        {"Pair(f, 2)", pair, {f1, intConstant(2)}, nullptr, nullptr},
        {"float[3](f, f)", mStore.getArrayType(scalar(F), 3), {f1, f1},
         "array constructor needs one argument per array element", ""},
        {"float[2](f, f)", mStore.getArrayType(scalar(F), 2), {f1, f1}, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_Node* arguments = c.arguments.size() == 1 ? static_cast<AST_Node*>(c.arguments[0]) : list(c.arguments);
        FullType type;
        bool reported = checkConstructorArguments({"c.qsl", 2}, arguments, *prototype("ctor", {}, c.target),
                                                  constructorOpFor(c.target), type, mContext);
        std::string log = takeLog();
        if (c.reason == nullptr)
        {
            EXPECT_FALSE(reported);
            EXPECT_EQ(log, "");
            EXPECT_EQ(type.type, c.target);
            continue;
        }
        EXPECT_TRUE(reported);
        EXPECT_EQ(log, std::string("/opt/mods/c.qsl(2): Error: 'constructor' : ") + c.reason + " " + c.message + "\n");
    }
    FullType type;
    EXPECT_TRUE(checkConstructorArguments({}, nullptr, *prototype("float3", {}, vec(F, 3)), AstOp::ConstructFloat3,
                                          type, mContext));
    EXPECT_THAT(takeLog(), HasSubstr("constructor argument does not have a type"));
    AST_Branch* statement = newInArena<AST_Branch>(mArena, AstOp::Break, nullptr);
    AST_AggregateNode* withStatement = list({});
    withStatement->children.pushBack(statement);
    EXPECT_TRUE(checkConstructorArguments({}, withStatement, *prototype("float2", {}, vec(F, 2)),
                                          AstOp::ConstructFloat2, type, mContext));
    EXPECT_THAT(takeLog(), HasSubstr("constructor argument does not have a type"));
    // float3(): the list is there but empty.
    EXPECT_TRUE(checkConstructorArguments({}, list({}), *prototype("float3", {}, vec(F, 3)), AstOp::ConstructFloat3,
                                          type, mContext));
    EXPECT_THAT(takeLog(), HasSubstr("not enough data provided for construction"));
}

TEST_F(FunctionCallTest, ConstructedValuesAreAsUniformAsAllTheirArguments)
{
    struct Case
    {
        uint32_t first;
        uint32_t second;
        uint32_t expected;
    };
    const uint32_t U_ = QUALIFIER_UNIFORM;
    const Case cases[] = {
        {U_, QUALIFIER_CONST | QUALIFIER_LITERAL | U_, QUALIFIER_GLOBAL | QUALIFIER_PERWAVE},
        {U_, QUALIFIER_PERWAVE, QUALIFIER_PERWAVE},
        {QUALIFIER_GLOBAL, 0, 0},
    };
    for (const Case& c : cases)
    {
        QsTFunction* call = prototype("float2", {}, vec(F, 2));
        call->returnType.qualifiers = QUALIFIER_CONST | QUALIFIER_GLOBAL;
        FullType type;
        EXPECT_FALSE(checkConstructorArguments({}, list({symbol("a", scalar(F), c.first), symbol("b", scalar(F), c.second)}),
                                               *call, AstOp::ConstructFloat2, type, mContext));
        EXPECT_EQ(type.qualifiers, QUALIFIER_CONST | c.expected);
    }
}

TEST_F(FunctionCallTest, ConstructorsConvertTheirArguments)
{
    // Several arguments are pieces: each takes the target's basic type.
    AST_TypedNode* h = symbol("h", scalar(H));
    AST_TypedNode* built = BuildConstructor(list({intConstant(1), floatConstant(2.0f), h}), full(vec(F, 3)),
                                            AstOp::ConstructFloat3, nullptr, {"c.qsl", 3}, mContext);
    AST_AggregateNode* constructor = built->asAggregate();
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(constructor->op, AstOp::ConstructFloat3);
    EXPECT_EQ(constructor->type.type, vec(F, 3));
    for (AST_Node* child : constructor->children)
        EXPECT_EQ(child->asTyped()->type.type, scalar(F));
    EXPECT_EQ(constructor->children[2]->asOperator()->op, AstOp::FloatFromHalf);

    // One scalar is spread by a constructor; a vector of another type is converted.
    AST_AggregateNode* spread =
        BuildConstructor(intConstant(2), full(vec(F, 3)), AstOp::ConstructFloat3, nullptr, {}, mContext)->asAggregate();
    ASSERT_NE(spread, nullptr);
    EXPECT_EQ(spread->op, AstOp::ConstructFloat3);
    EXPECT_EQ(spread->children[0]->asTyped()->type.type, scalar(F));
    AST_TypedNode* converted =
        BuildConstructor(symbol("i", vec(I, 3)), full(vec(F, 3)), AstOp::ConstructFloat3, nullptr, {}, mContext);
    EXPECT_EQ(converted->asOperator()->op, AstOp::FloatFromInt);
    EXPECT_EQ(converted->type.type, vec(F, 3));
    // A larger matrix is cut by a constructor of the target.
    AST_TypedNode* cut =
        BuildConstructor(symbol("m", mat(F, 4, 4)), full(mat(F, 2, 3)), AstOp::ConstructFloat2x3, nullptr, {}, mContext);
    EXPECT_EQ(cut->asOperator()->op, AstOp::ConstructFloat2x3);
    EXPECT_EQ(cut->type.type, mat(F, 2, 3));
    EXPECT_EQ(takeLog(), "");

    // Struct members take their own types; a member that cannot be made is reported.
    const QsTType* pair = structType("Pair", {{"a", scalar(F)}, {"b", scalar(I)}});
    AST_AggregateNode* made = BuildConstructor(list({intConstant(1), floatConstant(2.5f)}), full(pair),
                                               AstOp::ConstructStruct, nullptr, {}, mContext)
                                  ->asAggregate();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->op, AstOp::ConstructStruct);
    EXPECT_EQ(made->type.type, pair);
    EXPECT_EQ(made->children[0]->asTyped()->type.type, scalar(F));
    EXPECT_EQ(made->children[1]->asConstant()->values[0].asInt(), 2);
    AST_TypedNode* sampler = symbol("s", mStore.getSamplerType(false));
    BuildConstructor(list({intConstant(1), sampler}), full(pair), AstOp::ConstructStruct, nullptr, {"c.qsl", 9},
                     mContext);
    EXPECT_EQ(takeLog(), "/opt/mods/c.qsl(9): Error: 'constructor' :  cannot convert parameter 2 from 'unknown type' "
                         "to 'int'\n");

    // Arrays take their elements as they are, when there are as many as the size.
    const QsTType* array2 = mStore.getArrayType(scalar(F), 2);
    AST_AggregateNode* array = BuildConstructor(list({floatConstant(1.0f), symbol("f", scalar(F))}), full(array2),
                                                AstOp::ConstructArray, nullptr, {}, mContext)
                                   ->asAggregate();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->op, AstOp::ConstructArray);
    EXPECT_EQ(array->type.type, array2);
    mContext.errorFlag = 0;
    EXPECT_EQ(BuildConstructor(list({floatConstant(1.0f), floatConstant(1.0f), floatConstant(1.0f)}), full(array2),
                               AstOp::ConstructArray, nullptr, {"c.qsl", 4}, mContext),
              nullptr);
    EXPECT_EQ(takeLog(),
              "/opt/mods/c.qsl(4): Error: 'constructor' :  too many arguments to array constructor, expected 2 got 3\n");
    EXPECT_EQ(mContext.errorFlag, 1);
    EXPECT_EQ(BuildConstructor(list({floatConstant(1.0f)}), full(array2), AstOp::ConstructArray, nullptr, {"c.qsl", 4},
                               mContext),
              nullptr);
    EXPECT_THAT(takeLog(), HasSubstr("too few arguments to array constructor, expected 2 got 1"));

    // Only constructor ops construct.
    EXPECT_EQ(constructFromArgument(full(vec(F, 2)), AstOp::Add, symbol("i", scalar(I)), {"c.qsl", 1}, false, mContext),
              nullptr);
    EXPECT_THAT(takeLog(), HasSubstr("'constructor' : unsupported construction"));
}
}
