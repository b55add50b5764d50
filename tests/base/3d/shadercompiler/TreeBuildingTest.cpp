// Binary operators as the parser builds them: the common basic type of the operands, the
// uniformity of the result, constant folding, and the fallbacks and messages when the operands do
// not fit; conversions of basic types, folded for constants.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shadercompiler/TreeBuilding.h"
#include "TreeFixture.h"

namespace tree_building_test
{
class TreeBuildingTest : public TreeFixture
{
protected:
    AST_TypedNode* build(AstOp op, AST_TypedNode* left, AST_TypedNode* right, bool booleanResult = false)
    {
        return mContext.binaryOperation(op, left, right, {"t.qsl", 4}, astOpName(op), booleanResult);
    }
    std::string takeLog()
    {
        std::string log = mLog;
        mLog.clear();
        return log;
    }
    // A folded scalar constant's component.
    static ConstantValue folded(AST_TypedNode* node)
    {
        AST_ConstantNode* constant = node != nullptr ? node->asConstant() : nullptr;
        EXPECT_NE(constant, nullptr);
        if (constant == nullptr || constant->values.empty())
            return {};
        EXPECT_EQ(constant->values.size(), 1u);
        return constant->values[0];
    }
};

TEST_F(TreeBuildingTest, ConstantOperandsFold)
{
    struct Case
    {
        const char* what;
        AstOp op;
        AST_ConstantNode* left;
        AST_ConstantNode* right;
        uint32_t base;
        uint32_t payload;
    };
    auto bits = [](float f) { return ConstantValue::makeFloat(f, 5).payload; };
    const Case cases[] = {
        {"1 + 2u", AstOp::Add, intConstant(1), intConstant(2, U), U, 3},
        {"-1 + 0u", AstOp::Add, intConstant(-1), intConstant(0, U), U, 0xFFFFFFFFu},
        {"1.5h + 2", AstOp::Add, floatConstant(1.5f, H), intConstant(2), H, bits(3.5f)},
        {"2 * 3.0", AstOp::Multiply, intConstant(2), floatConstant(3.0f), F, bits(6.0f)},
        {"int16 3 - uint16 5", AstOp::Subtract, intConstant(3, I16), intConstant(5, U16), U16, uint32_t(-2)},
        {"true + true", AstOp::Add, boolConstant(true), boolConstant(true), I, 2},
        {"7 / 0", AstOp::Divide, intConstant(7), intConstant(0), I, 0},
        {"-7 / 2", AstOp::Divide, intConstant(-7), intConstant(2), I, uint32_t(-3)},
        {"7u / 2u", AstOp::Divide, intConstant(7, U), intConstant(2, U), U, 3},
        {"INT_MIN / -1", AstOp::Divide, intConstant(INT32_MIN), intConstant(-1), I, 0x80000000u},
        {"INT_MIN % -1", AstOp::Modulo, intConstant(INT32_MIN), intConstant(-1), I, 0},
        {"-7 % 3", AstOp::Modulo, intConstant(-7), intConstant(3), I, uint32_t(-1)},
        {"7 % 0", AstOp::Modulo, intConstant(7), intConstant(0), I, 0},
        {"7.0 / 0.0", AstOp::Divide, floatConstant(7.0f), floatConstant(0.0f), F, bits(0.0f)},
        {"7.0 / NaN", AstOp::Divide, floatConstant(7.0f), floatConstant(std::nanf("")), F, bits(0.0f)},
        {"1 << 33", AstOp::ShiftLeft, intConstant(1), intConstant(33), I, 2},
        {"-8 >> 1", AstOp::ShiftRight, intConstant(-8), intConstant(1), I, uint32_t(-4)},
        {"0x80000000u >> 31", AstOp::ShiftRight, intConstant(int32_t(0x80000000u), U), intConstant(31, U), U, 1},
        {"INT_MAX + 1", AstOp::Add, intConstant(INT32_MAX), intConstant(1), I, 0x80000000u},
        {"12 & 10", AstOp::BitwiseAnd, intConstant(12), intConstant(10), I, 8},
        {"12 | 3", AstOp::BitwiseOr, intConstant(12), intConstant(3), I, 15},
        {"12 ^ 10", AstOp::BitwiseXor, intConstant(12), intConstant(10), I, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_TypedNode* result = build(c.op, c.left, c.right);
        ConstantValue value = folded(result);
        EXPECT_EQ(value.basicType, c.base);
        EXPECT_EQ(value.payload, c.payload);
        EXPECT_EQ(result->type.type, scalar(c.base));
        EXPECT_EQ(result->type.qualifiers, uint32_t(QUALIFIER_CONST | QUALIFIER_LITERAL | QUALIFIER_UNIFORM));
        EXPECT_EQ(takeLog(), "");
    }
    EXPECT_EQ(mContext.errorCount, 0);
}

TEST_F(TreeBuildingTest, OperatorsThatDoNotFoldKeepTheirNode)
{
    struct Case
    {
        const char* what;
        AstOp op;
        AST_TypedNode* left;
        AST_TypedNode* right;
        const QsTType* type;
    };
    const Case cases[] = {
        {"7.0 % 2.0", AstOp::Modulo, floatConstant(7.0f), floatConstant(2.0f), scalar(F)},
        {"1.0 << 2.0 refused", AstOp::ShiftLeft, floatConstant(1.0f), floatConstant(2.0f), nullptr},
        {"1 < 2", AstOp::Less, intConstant(1), intConstant(2), scalar(B)},
        {"true && 1.5", AstOp::LogicalAnd, boolConstant(true), floatConstant(1.5f), scalar(B)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_TypedNode* result = BuildBinaryMath(c.op, c.left, c.right, {"t.qsl", 4}, mContext);
        if (c.type == nullptr)
        {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        AST_BinaryNode* node = result->asBinary();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->op, c.op);
        EXPECT_EQ(node->type.type, c.type);
        EXPECT_EQ(node->location.line, 4);
        // Two constants are global.
        EXPECT_EQ(node->type.qualifiers, uint32_t(QUALIFIER_GLOBAL));
    }
    // The logical operator's float operand became the constant true.
    AST_BinaryNode* logical =
        BuildBinaryMath(AstOp::LogicalAnd, boolConstant(true), floatConstant(1.5f), {}, mContext)->asBinary();
    ASSERT_NE(logical->right->asConstant(), nullptr);
    EXPECT_EQ(logical->right->type.type, scalar(B));
    EXPECT_TRUE(logical->right->asConstant()->values[0].asBool());
}

TEST_F(TreeBuildingTest, OperandsMeetInACommonBasicType)
{
    struct Case
    {
        const char* what;
        AstOp op;
        AST_TypedNode* left;
        AST_TypedNode* right;
        const QsTType* type;
        AstOp leftConversion;  // Null: unchanged
        AstOp rightConversion; // Null: unchanged or a converted constant
        uint32_t qualifiers;
    };
    const AstOp N = AstOp::Null;
    const Case cases[] = {
        {"float + 2", AstOp::Add, symbol("f", scalar(F)), intConstant(2), scalar(F), N, N, 0},
        {"uniform float3 * 2", AstOp::Multiply, symbol("v", vec(F, 3), QUALIFIER_UNIFORM), intConstant(2), vec(F, 3), N,
         N, QUALIFIER_GLOBAL},
        {"perwave half - uniform half", AstOp::Subtract, symbol("a", scalar(H), QUALIFIER_PERWAVE),
         symbol("b", scalar(H), QUALIFIER_UNIFORM), scalar(H), N, N, QUALIFIER_PERWAVE},
        {"global half - half", AstOp::Subtract, symbol("a", scalar(H), QUALIFIER_GLOBAL), symbol("b", scalar(H)),
         scalar(H), N, N, 0},
        {"int3 << uint", AstOp::ShiftLeft, symbol("i", vec(I, 3)), symbol("s", scalar(U)), vec(I, 3), N,
         AstOp::IntFromUint, 0},
        {"bool == bool", AstOp::Equal, symbol("a", scalar(B)), symbol("b", scalar(B)), scalar(B), AstOp::IntFromBool,
         AstOp::IntFromBool, 0},
        {"int || float", AstOp::LogicalOr, symbol("i", scalar(I)), symbol("f", scalar(F)), scalar(B),
         AstOp::BoolFromInt, AstOp::BoolFromFloat, 0},
        {"float4 < float4", AstOp::Less, symbol("a", vec(F, 4)), symbol("b", vec(F, 4)), vec(B, 4), N, N, 0},
        {"float4x3 * float2x3", AstOp::Multiply, symbol("a", mat(F, 4, 3)), symbol("b", mat(F, 2, 3)), mat(F, 2, 3),
         AstOp::ConstructFloat2x3, N, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_TypedNode* result = build(c.op, c.left, c.right);
        ASSERT_NE(result, nullptr);
        AST_BinaryNode* node = result->asBinary();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->type.type, c.type) << name(node->type.type);
        EXPECT_EQ(node->type.qualifiers, c.qualifiers);
        auto conversion = [](AST_TypedNode* now, AST_TypedNode* before) {
            if (now == before || now->asConstant() != nullptr)
                return AstOp::Null;
            AST_OperatorNode* op = now->asOperator();
            return op != nullptr ? op->op : AstOp::Add;
        };
        EXPECT_EQ(conversion(node->left, c.left), c.leftConversion);
        EXPECT_EQ(conversion(node->right, c.right), c.rightConversion);
        EXPECT_EQ(takeLog(), "");
    }
    // The constant beside the float became 2.0.
    AST_BinaryNode* sum = build(AstOp::Add, symbol("f", scalar(F)), intConstant(2))->asBinary();
    EXPECT_EQ(sum->right->type.type, scalar(F));
    EXPECT_FLOAT_EQ(sum->right->asConstant()->values[0].asFloat(), 2.0f);
}

TEST_F(TreeBuildingTest, OperandsThatDoNotFitAreReportedAndReplaced)
{
    struct Case
    {
        const char* what;
        AstOp op;
        AST_TypedNode* left;
        AST_TypedNode* right;
        bool booleanResult;
        std::string log;
    };
    AST_SymbolNode* i = symbol("i", scalar(I));
    const std::string wrongTypes = "/opt/mods/t.qsl(4): Error: '%s' :  wrong operand types  no operation '%s' exists "
                                   "that takes a left-hand operand of type '%s' and a right operand of type '%s' (or "
                                   "there is no acceptable conversion)\n";
    auto line = [&](const char* op, const char* left, const char* right) {
        char text[512];
        std::snprintf(text, sizeof(text), wrongTypes.c_str(), op, op, left, right);
        return std::string(text);
    };
    const Case cases[] = {
        {"int + 2.0", AstOp::Add, i, floatConstant(2.0f), false,
         "<unknown file>(?): Error: '2.000000f' :  constant value cannot be converted to int\n" +
             line("+", "int", "const literal uniform float")},
        {"int + float", AstOp::Add, i, symbol("f", scalar(F)), false, line("+", "int", "float")},
        {"int < float", AstOp::Less, i, symbol("f", scalar(F)), true, line("<", "int", "float")},
        {"float << int", AstOp::ShiftLeft, symbol("f", scalar(F)), i, false, line("<<", "float", "int")},
        {"float4x4 < float4x4", AstOp::Less, symbol("m", mat(F, 4, 4)), symbol("n", mat(F, 4, 4)), true,
         line("<", "float4x4", "float4x4")},
        {"float2 && bool", AstOp::LogicalAnd, symbol("v", vec(F, 2)), symbol("b", scalar(B)), true,
         line("&&", "float2", "bool")},
        {"float2x3 + float3x2", AstOp::Add, symbol("a", mat(F, 2, 3)), symbol("b", mat(F, 3, 2)), false,
         line("+", "float2x3", "float3x2")},
        {"uint16_t + -1", AstOp::Add, symbol("u", scalar(U16)), intConstant(-1), false,
         "<unknown file>(?): Error: '-1' :  constant value cannot be converted to uint16_t\n" +
             line("+", "uint16_t", "const literal uniform int")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mContext.errorFlag = 0;
        AST_TypedNode* result = build(c.op, c.left, c.right, c.booleanResult);
        EXPECT_EQ(takeLog(), c.log);
        EXPECT_EQ(mContext.errorFlag, 1);
        if (c.booleanResult)
        {
            ConstantValue value = folded(result);
            EXPECT_EQ(value.basicType, B);
            EXPECT_FALSE(value.asBool());
            EXPECT_EQ(result->location.line, 4);
        }
        else
        {
            EXPECT_EQ(result, c.left);
        }
    }

    // A missing operand was reported where it went missing: no second report.
    mContext.errorFlag = 0;
    int32_t errors = mContext.errorCount;
    EXPECT_EQ(build(AstOp::Add, nullptr, i), i);
    EXPECT_NE(build(AstOp::Less, i, nullptr, true)->asConstant(), nullptr);
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(mContext.errorCount, errors);
    EXPECT_EQ(mContext.errorFlag, 0);
}

TEST_F(TreeBuildingTest, ConstantConversions)
{
    auto bits = [](float f) { return ConstantValue::makeFloat(f, 5).payload; };
    struct Case
    {
        const char* what;
        AST_ConstantNode* constant;
        uint32_t target;
        uint32_t payload;
    };
    const Case cases[] = {
        {"-1 to uint", intConstant(-1), U, 4294967295u},
        {"-1.5 to int", floatConstant(-1.5f), I, uint32_t(-1)},
        {"-1.5 to uint", floatConstant(-1.5f), U, 0xFFFFFFFFu},
        {"2.9h to int16_t", floatConstant(2.9f, H), I16, 2},
        {"70000 to int16_t keeps 32 bits", intConstant(70000), I16, 70000},
        {"1e20 to int does not trap", floatConstant(1e20f), I, uint32_t(uint64_t(int64_t(1e20f)))},
        {"NaN to int", floatConstant(std::nanf("")), I, 0},
        {"3000000000u to float", intConstant(int32_t(3000000000u), U), F, bits(3000000000.0f)},
        {"-2 to half", intConstant(-2), H, bits(-2.0f)},
        {"true to float", boolConstant(true), F, bits(1.0f)},
        {"true to uint16_t", boolConstant(true), U16, 1},
        {"0.0 to bool", floatConstant(0.0f), B, 0},
        {"-0.5 to bool", floatConstant(-0.5f), B, 1},
        {"NaN to bool", floatConstant(std::nanf("")), B, 0},
        {"256 to bool", intConstant(256), B, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.constant->location = {"k.qsl", 6};
        AST_ConstantNode* result = FoldConstantConversion(c.target, c.constant, mContext);
        ASSERT_NE(result, nullptr);
        ASSERT_NE(result, c.constant);
        ASSERT_EQ(result->values.size(), 1u);
        EXPECT_EQ(result->values[0].basicType, c.target);
        EXPECT_EQ(result->values[0].payload, c.payload);
        EXPECT_EQ(result->type.type, scalar(c.target));
        EXPECT_EQ(result->location.line, 6);
    }

    // Every component by its own tag; the shape stays.
    AST_ConstantNode* vector = newInArena<AST_ConstantNode>(mArena, full(vec(I, 3)), mArena);
    vector->setIntComponent(0, -3, I);
    vector->setIntComponent(1, 7, U);
    vector->setBoolComponent(2, true);
    AST_ConstantNode* floats = FoldConstantConversion(F, vector, mContext);
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(floats->type.type, vec(F, 3));
    EXPECT_FLOAT_EQ(floats->values[0].asFloat(), -3.0f);
    EXPECT_FLOAT_EQ(floats->values[1].asFloat(), 7.0f);
    EXPECT_FLOAT_EQ(floats->values[2].asFloat(), 1.0f);

    // Arrays, unknown targets and components without a type are faults of the compiler.
    AST_ConstantNode* array =
        newInArena<AST_ConstantNode>(mArena, full(mStore.getArrayType(scalar(F), 2)), mArena);
    EXPECT_EQ(FoldConstantConversion(F, array, mContext), nullptr);
    EXPECT_EQ(FoldConstantConversion(QsTType::BASE_ANY_TYPE, intConstant(1), mContext), nullptr);
    AST_ConstantNode* untagged = newInArena<AST_ConstantNode>(mArena, full(scalar(F)), mArena);
    EXPECT_EQ(FoldConstantConversion(I, untagged, mContext), nullptr);
    EXPECT_EQ(takeLog(), "<unknown file>(?): INTERNAL ERROR: Cannot promote\n"
                         "<unknown file>(?): INTERNAL ERROR: Incorrect data type found\n"
                         "<unknown file>(?): INTERNAL ERROR: Cannot promote\n");
    EXPECT_EQ(mContext.errorCount, 0);
}

TEST_F(TreeBuildingTest, ConversionsOfValues)
{
    AST_SymbolNode* counts = symbol("counts", vec(I, 3), QUALIFIER_UNIFORM, 11);
    AST_TypedNode* converted = ConvertBasicType(AstOp::Assign, full(vec(F, 2)), counts, mContext);
    ASSERT_NE(converted, nullptr);
    AST_OperatorNode* conversion = converted->asOperator();
    ASSERT_NE(conversion, nullptr);
    EXPECT_EQ(conversion->op, AstOp::FloatFromInt);
    // The basic type changes, the shape stays; a uniform value converts to a global one.
    EXPECT_EQ(converted->type.type, vec(F, 3));
    EXPECT_EQ(converted->type.qualifiers, uint32_t(QUALIFIER_GLOBAL));
    EXPECT_EQ(converted->location.line, 11);

    EXPECT_EQ(ConvertBasicType(AstOp::ConstructHalf, FullType(), symbol("p", scalar(F), QUALIFIER_PERWAVE), mContext)->type.qualifiers,
              uint32_t(QUALIFIER_PERWAVE));
    EXPECT_EQ(ConvertBasicType(AstOp::ConstructInt, full(vec(F, 2)), counts, mContext), counts);
    EXPECT_EQ(ConvertBasicType(AstOp::Assign, full(vec(I, 2)), counts, mContext), counts);
    const QsTType* light = mStore.createStruct("Light", 0);
    EXPECT_EQ(ConvertBasicType(AstOp::Assign, full(scalar(F)), symbol("s", light), mContext), nullptr);
    EXPECT_EQ(ConvertBasicType(AstOp::Assign, full(light), symbol("f", scalar(F)), mContext), nullptr);
    EXPECT_EQ(ConvertBasicType(AstOp::Assign, full(scalar(F)), symbol("t", mStore.getSamplerType(false)), mContext),
              nullptr);
    EXPECT_EQ(ConvertBasicType(AstOp::Assign, full(scalar(F)), symbol("nothing", scalar(QsTType::BASE_VOID)), mContext),
              nullptr);
    EXPECT_EQ(ConvertBasicType(AstOp::Assign, full(scalar(F)), nullptr, mContext), nullptr);
    EXPECT_EQ(takeLog(), "");
    EXPECT_EQ(ConvertBasicType(AstOp::Assign, full(scalar(QsTType::BASE_ANY_TYPE)), symbol("f", scalar(F), 0, 2),
                               mContext),
              nullptr);
    EXPECT_EQ(ConvertBasicType(AstOp::Assign, full(scalar(F)), symbol("g", scalar(QsTType::BASE_ANY_FLOAT_N), 0, 3),
                               mContext),
              nullptr);
    EXPECT_EQ(takeLog(), "<unknown file>(2): INTERNAL ERROR: Bad promotion type\n"
                         "<unknown file>(3): INTERNAL ERROR: Bad promotion node\n");
}

TEST_F(TreeBuildingTest, EveryPairOfBasicTypesHasItsConversionOp)
{
    int32_t count = 0;
    for (uint32_t target = F; target <= B; ++target)
    {
        for (uint32_t source = QsTType::BASE_VOID; source < QsTType::BASE_COUNT; ++source)
        {
            AstOp op = conversionOpFor(target, source);
            bool expected = source >= F && source <= B && source != target;
            ASSERT_EQ(op != AstOp::Null, expected) << target << " from " << source;
            if (!expected)
                continue;
            ++count;
            EXPECT_GE(astOpIndex(op), 15);
            EXPECT_LE(astOpIndex(op), 56);
            EXPECT_STREQ(astOpName(op), getBaseKindName(target));
        }
    }
    EXPECT_EQ(count, 42);
    EXPECT_EQ(conversionOpFor(F, H), AstOp::FloatFromHalf);
    EXPECT_EQ(conversionOpFor(B, H), AstOp::BoolFromHalf);
    EXPECT_EQ(conversionOpFor(I, B), AstOp::IntFromBool);
    EXPECT_EQ(conversionOpFor(U16, I16), AstOp::Uint16FromInt16);
    EXPECT_EQ(conversionOpFor(I16, U), AstOp::Int16FromUint);
    EXPECT_EQ(conversionOpFor(F, QsTType::BASE_ANY_TYPE), AstOp::Null);
}
}
