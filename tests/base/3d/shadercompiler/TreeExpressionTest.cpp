// Assignments, indexing, unary operators and conditional expressions as the parser's actions
// build them: the conversions they insert, the qualifier rules, the messages of their refusals,
// and the folding of negated constants.
#include <cmath>
#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/3d/shadercompiler/TreeBuilding.h"
#include "TreeFixture.h"

namespace tree_expression_test
{
using ::testing::HasSubstr;

class TreeExpressionTest : public TreeFixture
{
protected:
    std::string takeLog()
    {
        std::string log = mLog;
        mLog.clear();
        return log;
    }
    AST_TypedNode* assign(AstOp op, AST_TypedNode* target, AST_TypedNode* value, bool initialising = false)
    {
        return BuildAssignment(op, target, value, {"t.qsl", 3}, initialising, mContext);
    }
    AST_ConstantNode* floatVector(std::initializer_list<float> values)
    {
        AST_ConstantNode* node =
            newInArena<AST_ConstantNode>(mArena, full(vec(F, uint32_t(values.size()))), mArena);
        uint32_t i = 0;
        for (float v : values)
            node->setFloatComponent(i++, v, F);
        return node;
    }
};

TEST_F(TreeExpressionTest, AssignmentConvertsTheValueToTheTarget)
{
    struct Case
    {
        const char* what;
        AST_TypedNode* target;
        AST_TypedNode* value;
        AstOp op;
        const QsTType* valueTypeAfter; // the right operand's type in the node
        bool convertedConstant;
    };
    const Case cases[] = {
        {"float = float", symbol("a", scalar(F)), symbol("b", scalar(F)), AstOp::Assign, scalar(F), false},
        {"float = 2", symbol("a", scalar(F)), intConstant(2), AstOp::Assign, scalar(F), true},
        {"float3 = half3", symbol("a", vec(F, 3)), symbol("b", vec(H, 3)), AstOp::Assign, vec(F, 3), false},
        {"float3 += 1", symbol("a", vec(F, 3)), intConstant(1), AstOp::AddAssign, scalar(F), true},
        {"uint = 3", symbol("a", scalar(U)), intConstant(3), AstOp::Assign, scalar(U), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_TypedNode* result = assign(c.op, c.target, c.value);
        ASSERT_NE(result, nullptr) << takeLog();
        AST_BinaryNode* node = result->asBinary();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->op, c.op);
        EXPECT_EQ(node->left, c.target);
        EXPECT_EQ(node->type.type, c.target->type.type);
        EXPECT_EQ(node->location.line, 3);
        AST_TypedNode* right = node->right;
        // A widened scalar sits inside a constructor aggregate.
        if (AST_AggregateNode* constructor = right->asAggregate())
            right = constructor->children[0]->asTyped();
        EXPECT_EQ(right->type.type, c.valueTypeAfter);
        EXPECT_EQ(right->asConstant() != nullptr, c.convertedConstant);
        EXPECT_EQ(takeLog(), "");
    }
}

TEST_F(TreeExpressionTest, AssignmentRefusalsAndTheirMessages)
{
    const QsTType* s = mStore.createStruct("S", 0);
    struct Case
    {
        const char* what;
        AST_TypedNode* target;
        AST_TypedNode* value;
        bool initialising;
        const char* message; // null: refused without a message
    };
    const Case cases[] = {
        {"to uniform", symbol("u", scalar(F), QUALIFIER_UNIFORM), symbol("b", scalar(F)), false,
         "qualifiers are not compatible for assignment"},
        {"to const", symbol("c", scalar(F), QUALIFIER_CONST), floatConstant(1.0f), false,
         "qualifiers are not compatible for assignment"},
        {"global from plain", symbol("g", scalar(F), QUALIFIER_GLOBAL), symbol("b", scalar(F)), true,
         "qualifiers are not compatible for initialization"},
        {"perwave from plain", symbol("p", scalar(F), QUALIFIER_PERWAVE), symbol("b", scalar(F)), false,
         "qualifiers are not compatible for assignment"},
        {"struct from float", symbol("s", s), symbol("b", scalar(F)), false, "types are not compatible for assignment"},
        {"uint = -1", symbol("u", scalar(U)), intConstant(-1), false, "'-1' :  constant value cannot be converted to uint"},
        {"int = 2.5", symbol("i", scalar(I)), floatConstant(2.5f), false, nullptr},
        {"int = float variable", symbol("i", scalar(I)), symbol("f", scalar(F)), false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(assign(AstOp::Assign, c.target, c.value, c.initialising), nullptr);
        std::string log = takeLog();
        if (c.message == nullptr)
            EXPECT_EQ(log, "");
        else
            EXPECT_THAT(log, HasSubstr(c.message));
    }
    // A const target can be initialised; a global one from a uniform value.
    EXPECT_NE(assign(AstOp::Assign, symbol("c", scalar(F), QUALIFIER_CONST), floatConstant(1.0f), true), nullptr);
    EXPECT_NE(assign(AstOp::Assign, symbol("g", scalar(F), QUALIFIER_GLOBAL),
                     symbol("u", scalar(F), QUALIFIER_UNIFORM), true),
              nullptr);
    // Structs are assigned as they are.
    EXPECT_NE(assign(AstOp::Assign, symbol("a", s), symbol("b", s)), nullptr);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(TreeExpressionTest, IndexGivesElementRowOrComponent)
{
    const QsTType* array4 = mStore.getArrayType(vec(F, 2), 4);
    struct Case
    {
        const char* what;
        AST_TypedNode* base;
        AST_TypedNode* index;
        AstOp op;
        const QsTType* type;
        const char* message;
        bool errorFlag;
    };
    const Case cases[] = {
        {"float4[1]", symbol("v", vec(F, 4)), intConstant(1), AstOp::IndexConstant, scalar(F), nullptr, false},
        {"float4[4]", symbol("v", vec(F, 4)), intConstant(4), AstOp::IndexConstant, scalar(F),
         "'[' :  vector field selection out of range '4'", false},
        {"float4x3[i]", symbol("m", mat(F, 4, 3)), symbol("i", scalar(I)), AstOp::IndexDynamic, vec(F, 3), nullptr,
         false},
        {"float4x3[4]", symbol("m", mat(F, 4, 3)), intConstant(4), AstOp::IndexConstant, vec(F, 3),
         "matrix row selection out of range '4'", false},
        {"float2x3[1]", symbol("m", mat(F, 2, 3)), intConstant(1), AstOp::IndexConstant, vec(F, 3), nullptr, false},
        {"float2[4] at 4", symbol("a", array4), intConstant(4), AstOp::IndexConstant, vec(F, 2),
         "array index out of range '4'", true},
        {"unsized float2[] at 9", symbol("a", mStore.getArrayType(vec(F, 2), 0)), intConstant(9), AstOp::IndexConstant,
         vec(F, 2), nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mContext.errorFlag = 0;
        c.base->type.qualifiers = QUALIFIER_UNIFORM;
        AST_TypedNode* result = BuildIndex(c.base, c.index, {"t.qsl", 5}, mContext);
        ASSERT_NE(result, nullptr);
        AST_BinaryNode* node = result->asBinary();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->op, c.op);
        EXPECT_EQ(node->type.type, c.type) << name(node->type.type);
        EXPECT_EQ(node->type.qualifiers, uint32_t(QUALIFIER_UNIFORM));
        EXPECT_EQ(node->type.mangledName, nullptr);
        std::string log = takeLog();
        if (c.message == nullptr)
            EXPECT_EQ(log, "");
        else
            EXPECT_THAT(log, HasSubstr(c.message));
        EXPECT_EQ(mContext.errorFlag != 0, c.errorFlag);
    }
    mContext.errorFlag = 0;
    EXPECT_EQ(BuildIndex(symbol("f", scalar(F)), intConstant(0), {"t.qsl", 5}, mContext), nullptr);
    EXPECT_EQ(takeLog(), "/opt/mods/t.qsl(5): Error: 'expression' :  left of '[' is not of type array, matrix, or "
                         "vector  \n");
    EXPECT_EQ(mContext.errorFlag, 1);
}

TEST_F(TreeExpressionTest, UnaryOperatorsConvertCheckAndFold)
{
    struct Case
    {
        const char* what;
        AstOp op;
        AST_TypedNode* operand;
        bool built;
        const QsTType* type;
        bool returnsOperand; // a conversion only: the (converted) operand itself
    };
    const Case cases[] = {
        {"-float3", AstOp::Negate, symbol("v", vec(F, 3)), true, vec(F, 3), false},
        {"!int", AstOp::LogicalNot, symbol("i", scalar(I)), true, scalar(B), false},
        {"float(int)", AstOp::ConstructFloat, symbol("i", scalar(I)), true, scalar(F), true},
        {"int(float2)", AstOp::ConstructInt, symbol("v", vec(F, 2)), true, vec(I, 2), true},
        {"float(float)", AstOp::ConstructFloat, symbol("f", scalar(F)), true, scalar(F), true},
        {"int(float2x2)", AstOp::ConstructInt, symbol("m", mat(F, 2, 2)), false, nullptr, false},
        {"-struct", AstOp::Negate, symbol("s", mStore.createStruct("S", 0)), false, nullptr, false},
        {"*float", AstOp::Dereference, symbol("f", scalar(F)), false, nullptr, false},
        {"-bool", AstOp::Negate, symbol("b", scalar(B)), false, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_TypedNode* result = AddUnaryMath(c.op, c.operand, {"t.qsl", 2}, mContext);
        EXPECT_EQ(result != nullptr, c.built);
        if (result == nullptr)
            continue;
        EXPECT_EQ(result->type.type, c.type) << name(result->type.type);
        AST_OperatorNode* op = result->asOperator();
        if (c.returnsOperand)
            EXPECT_TRUE(op == nullptr || op->op != c.op);
        else
            EXPECT_TRUE(op != nullptr && op->op == c.op);
    }
    EXPECT_EQ(takeLog(), "");

    // Negated constants fold: integers by two's complement (uint too), floats by their sign bit.
    AST_TypedNode* negated = AddUnaryMath(AstOp::Negate, intConstant(5, U), {}, mContext);
    ASSERT_NE(negated->asConstant(), nullptr);
    EXPECT_EQ(negated->asConstant()->values[0].asUint(), 0xFFFFFFFBu);
    negated = AddUnaryMath(AstOp::Negate, floatVector({1.5f, 0.0f}), {}, mContext);
    ASSERT_NE(negated->asConstant(), nullptr);
    EXPECT_EQ(negated->asConstant()->values[0].asFloat(), -1.5f);
    EXPECT_TRUE(std::signbit(negated->asConstant()->values[1].asFloat()));
    EXPECT_EQ(negated->type.qualifiers, uint32_t(QUALIFIER_CONST | QUALIFIER_LITERAL | QUALIFIER_UNIFORM));
    // Only Negate folds.
    AST_TypedNode* notted = AddUnaryMath(AstOp::LogicalNot, boolConstant(true), {}, mContext);
    ASSERT_NE(notted->asOperator(), nullptr);
    EXPECT_EQ(notted->asOperator()->op, AstOp::LogicalNot);
    EXPECT_EQ(FoldNegation(AstOp::BitwiseNot, intConstant(1), mContext), nullptr);

    // Something that is no expression is a fault of the compiler, not of the program.
    AST_Branch* statement = newInArena<AST_Branch>(mArena, AstOp::Break, nullptr);
    EXPECT_EQ(AddUnaryMath(AstOp::Negate, statement, {"t.qsl", 9}, mContext), nullptr);
    EXPECT_EQ(takeLog(), "t.qsl(9): INTERNAL ERROR: Bad type in AddUnaryMath\n");
    EXPECT_EQ(mContext.errorCount, 0);
}

TEST_F(TreeExpressionTest, ConditionalBringsBranchesToOneType)
{
    struct Case
    {
        const char* what;
        AST_TypedNode* condition;
        AST_TypedNode* whenTrue;
        AST_TypedNode* whenFalse;
        const QsTType* type; // null: refused
    };
    const Case cases[] = {
        {"b ? float : float", symbol("b", scalar(B)), symbol("x", scalar(F)), symbol("y", scalar(F)), scalar(F)},
        {"int ? float : 1", symbol("i", scalar(I)), symbol("x", scalar(F)), intConstant(1), scalar(F)},
        {"b ? 1 : float", symbol("b", scalar(B)), intConstant(1), symbol("y", scalar(F)), scalar(F)},
        {"b ? float3 : 0.0", symbol("b", scalar(B)), symbol("v", vec(F, 3)), floatConstant(0.0f), vec(F, 3)},
        {"b ? float : int", symbol("b", scalar(B)), symbol("x", scalar(F)), symbol("i", scalar(I)), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_SelectionNode* node = BuildConditional(c.condition, c.whenTrue, c.whenFalse, {"t.qsl", 6}, mContext);
        if (c.type == nullptr)
        {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->type.type, c.type) << name(node->type.type);
        EXPECT_EQ(node->condition->type.type, scalar(B));
        EXPECT_EQ(node->trueBranch->asTyped()->type.type, c.type);
        EXPECT_EQ(node->falseBranch->asTyped()->type.type, c.type);
    }
    // The scalar met by a vector is spread by a constructor.
    AST_SelectionNode* spread =
        BuildConditional(symbol("b", scalar(B)), symbol("v", vec(F, 3)), floatConstant(0.0f), {}, mContext);
    ASSERT_NE(spread->falseBranch->asAggregate(), nullptr);
    EXPECT_EQ(spread->falseBranch->asAggregate()->op, AstOp::ConstructFloat3);
    EXPECT_EQ(takeLog(), "");
}
}
