// Statements, lists, declarations and dot selections as the parser's actions build them.
#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/3d/shadercompiler/TreeBuilding.h"
#include "TreeFixture.h"

namespace tree_statement_test
{
using ::testing::HasSubstr;

class TreeStatementTest : public TreeFixture
{
protected:
    std::string takeLog()
    {
        std::string log = mLog;
        mLog.clear();
        return log;
    }
    AST_TypedNode* select(AST_TypedNode* base, const char* field)
    {
        return BuildFieldSelection(base, {"t.qsl", 7}, field, {"t.qsl", 8}, mContext);
    }
};

TEST_F(TreeStatementTest, CommaKeepsTheRightOperandsTypeOrTheConstant)
{
    AST_ConstantNode* a = intConstant(1);
    AST_ConstantNode* b = floatConstant(2.0f);
    EXPECT_EQ(BuildComma(a, b, {}, mContext), b);

    AST_SymbolNode* x = symbol("x", scalar(I), QUALIFIER_UNIFORM);
    AST_SymbolNode* y = symbol("y", vec(F, 2), QUALIFIER_UNIFORM);
    AST_TypedNode* pair = BuildComma(x, y, {"t.qsl", 4}, mContext);
    AST_AggregateNode* list = pair->asAggregate();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->op, AstOp::Comma);
    EXPECT_EQ(list->type.type, vec(F, 2));
    EXPECT_EQ(list->type.qualifiers, 0u);
    EXPECT_EQ(list->location.line, 4);
    ASSERT_EQ(list->children.size(), 2u);
    EXPECT_EQ(list->children[0], x);
    // An op-0 list on the left is extended rather than nested.
    AST_AggregateNode* open = WrapInAggregate(x, {}, mContext);
    AST_AggregateNode* extended = BuildComma(open, y, {}, mContext)->asAggregate();
    EXPECT_EQ(extended, open);
    EXPECT_EQ(extended->children.size(), 2u);
}

TEST_F(TreeStatementTest, AggregatesGrowMarkAndWrap)
{
    AST_SymbolNode* a = symbol("a", scalar(F), 0, 3);
    AST_SymbolNode* b = symbol("b", scalar(F), 0, 4);
    AST_SymbolNode* c = symbol("c", scalar(F), 0, 5);

    EXPECT_EQ(AppendToAggregate(nullptr, nullptr, {}, AstOp::Null, mContext), nullptr);
    AST_AggregateNode* list = AppendToAggregate(a, b, {"t.qsl", 9}, AstOp::Null, mContext);
    ASSERT_EQ(list->children.size(), 2u);
    EXPECT_EQ(list->location.line, 9);
    EXPECT_EQ(AppendToAggregate(list, c, {}, AstOp::Null, mContext), list);
    EXPECT_EQ(list->children.size(), 3u);
    // A list of another op is nested in a new one.
    list->op = AstOp::Sequence;
    AST_AggregateNode* outer = AppendToAggregate(list, a, {}, AstOp::Null, mContext);
    EXPECT_NE(outer, list);
    EXPECT_EQ(outer->children[0], list);

    AST_AggregateNode* wrapped = WrapInAggregate(a, {}, mContext);
    EXPECT_EQ(wrapped->type.type, scalar(F));
    EXPECT_EQ(wrapped->location.line, 3);
    EXPECT_EQ(WrapInAggregate(nullptr, {}, mContext), nullptr);

    // An op-0 aggregate is reused when marked; anything else is wrapped first.
    EXPECT_EQ(MarkAggregateOp(wrapped, AstOp::ConstructFloat2, {"t.qsl", 2}, mContext), wrapped);
    EXPECT_EQ(wrapped->op, AstOp::ConstructFloat2);
    AST_AggregateNode* marked = MarkAggregateOp(wrapped, AstOp::Scope, {}, mContext);
    EXPECT_NE(marked, wrapped);
    EXPECT_EQ(marked->op, AstOp::Scope);
    AST_AggregateNode* empty = MarkAggregateOp(nullptr, AstOp::Sequence, {}, mContext);
    EXPECT_TRUE(empty->children.empty());

    AST_AggregateNode* left = AppendToAggregate(a, b, {}, AstOp::Null, mContext);
    AST_AggregateNode* right = AppendToAggregate(c, a, {"t.qsl", 12}, AstOp::Null, mContext);
    AST_Node* joined = AppendAggregateChildren(left, right, mContext);
    EXPECT_EQ(joined, left);
    EXPECT_EQ(left->children.size(), 4u);
    EXPECT_EQ(left->location.line, 12);
    EXPECT_EQ(AppendAggregateChildren(nullptr, right, mContext), right);
}

TEST_F(TreeStatementTest, ConditionsOfStatementsBecomeBool)
{
    AST_SelectionNode* branch = BuildIfStatement(symbol("i", vec(I, 2)), symbol("a", scalar(F)), nullptr,
                                                 {"t.qsl", 3}, mContext);
    EXPECT_EQ(branch->type.type, nullptr);
    EXPECT_EQ(branch->condition->type.type, vec(B, 2));
    EXPECT_EQ(branch->falseBranch, nullptr);
    AST_Loop* loop = BuildLoop(AST_Loop::KIND_WHILE, symbol("f", scalar(F)), nullptr, nullptr, {"t.qsl", 4}, mContext);
    EXPECT_EQ(loop->condition->type.type, scalar(B));
    EXPECT_EQ(loop->location.line, 4);
    AST_Loop* forever = BuildLoop(AST_Loop::KIND_FOR, nullptr, nullptr, nullptr, {}, mContext);
    EXPECT_EQ(forever->condition, nullptr);
    AST_Branch* ret = BuildBranchWithValue(AstOp::Return, intConstant(1), {"t.qsl", 5}, mContext);
    EXPECT_EQ(ret->op, AstOp::Return);
    EXPECT_NE(ret->value, nullptr);
    EXPECT_EQ(BuildBranch(AstOp::Break, {}, mContext)->value, nullptr);
}

TEST_F(TreeStatementTest, DeclarationsInitialiseOrReport)
{
    AST_SymbolNode* x = symbol("x", scalar(F), 0, 2);
    AST_DeclarationNode* plain = BuildDeclaration(x, nullptr, {"t.qsl", 2}, mContext);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->declarator, x);
    EXPECT_EQ(plain->type.type, scalar(F));

    AST_DeclarationNode* initialised = BuildDeclaration(symbol("y", scalar(F), 0, 3), intConstant(1), {"t.qsl", 3},
                                                        mContext);
    ASSERT_NE(initialised, nullptr);
    ASSERT_NE(initialised->declarator->asBinary(), nullptr);
    EXPECT_EQ(initialised->declarator->asBinary()->op, AstOp::Assign);

    AST_SymbolNode* value = symbol("v", scalar(F));
    value->location = {"t.qsl", 5};
    EXPECT_EQ(BuildDeclaration(symbol("g", scalar(F), QUALIFIER_GLOBAL), value, {"t.qsl", 4}, mContext), nullptr);
    EXPECT_EQ(takeLog(), "/opt/mods/t.qsl(5): Error: '' :  qualifiers are not compatible for initialization\n"
                         "/opt/mods/t.qsl(4): Error: 'g' : Can't initialize global float with float value\n");
    EXPECT_EQ(mContext.errorFlag, 1);

    // Lists: a single declaration becomes a Sequence; a failed one leaves the list alone.
    AST_Node* list = AppendDeclaration(plain, symbol("z", scalar(I), 0, 6), intConstant(2), mContext);
    AST_AggregateNode* sequence = list->asAggregate();
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->op, AstOp::Sequence);
    ASSERT_EQ(sequence->children.size(), 2u);
    EXPECT_NE(sequence->children[0]->asDeclaration(), nullptr);
    EXPECT_EQ(sequence->location.line, 6);
    EXPECT_EQ(AppendDeclaration(sequence, symbol("w", scalar(I), QUALIFIER_GLOBAL, 7), symbol("v", scalar(I)),
                                mContext),
              sequence);
    EXPECT_EQ(sequence->children.size(), 2u);
    EXPECT_EQ(AppendDeclaration(nullptr, symbol("w", scalar(I)), nullptr, mContext), nullptr);
}

TEST_F(TreeStatementTest, DotSelectionsByKindOfBase)
{
    const QsTType* light = structType("Light", {{"colour", vec(F, 3)}, {"range", scalar(F), QUALIFIER_NOINTERP}});
    struct Case
    {
        const char* what;
        AST_TypedNode* base;
        const char* field;
        AstOp op;              // Null: the base itself or a constant
        const QsTType* type;   // null: an error returning the base
        uint32_t qualifiers;
        const char* message;
    };
    const uint32_t U_ = QUALIFIER_UNIFORM;
    const Case cases[] = {
        {"s.x", symbol("s", scalar(F)), "x", AstOp::Null, scalar(F), 0, nullptr},
        {"s.xx", symbol("s", scalar(F), QUALIFIER_PERWAVE | U_), "rr", AstOp::ConstructFloat2, vec(F, 2),
         QUALIFIER_PERWAVE, nullptr},
        {"generic s.x", symbol("s", scalar(QsTType::BASE_ANY_TYPE)), "x", AstOp::Null, scalar(QsTType::BASE_ANY_TYPE),
         0, nullptr},
        {"s.y", symbol("s", scalar(F)), "y", AstOp::Null, nullptr, 0, "vector field selection out of range"},
        {"v.zyx", symbol("v", vec(F, 4), U_), "zyx", AstOp::VectorSwizzle, vec(F, 3), U_, nullptr},
        {"v.y", symbol("v", vec(H, 2)), "y", AstOp::IndexConstant, scalar(H), 0, nullptr},
        {"m._m01_m10", symbol("m", mat(F, 4, 3), U_), "_m01_m10", AstOp::MatrixSwizzle, vec(F, 2), U_, nullptr},
        {"m._m00", symbol("m", mat(F, 2, 3)), "_m00", AstOp::MatrixSwizzle, scalar(F), 0, nullptr},
        {"light.range", symbol("l", light, U_), "range", AstOp::StructField, scalar(F), U_ | QUALIFIER_NOINTERP,
         nullptr},
        {"light.power", symbol("l", light), "power", AstOp::Null, nullptr, 0,
         "/opt/mods/t.qsl(7): Error: 'power' :  no such field in structure \n"},
        {"array.x", symbol("a", mStore.getArrayType(scalar(F), 2)), "x", AstOp::Null, nullptr, 0,
         "/opt/mods/t.qsl(7): Error: '.' : cannot apply dot operator to an array \n"},
        {"sampler.x", symbol("t", mStore.getSamplerType(false)), "x", AstOp::Null, nullptr, 0,
         "'x' :  field selection requires structure, pointer, vector, or matrix on left hand side"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mContext.errorFlag = 0;
        AST_TypedNode* result = select(c.base, c.field);
        ASSERT_NE(result, nullptr);
        std::string log = takeLog();
        if (c.type == nullptr)
        {
            EXPECT_EQ(result, c.base);
            EXPECT_EQ(mContext.errorFlag, 1);
            EXPECT_THAT(log, HasSubstr(c.message));
            continue;
        }
        EXPECT_EQ(log, "");
        EXPECT_EQ(result->type.type, c.type) << name(result->type.type);
        EXPECT_EQ(result->type.qualifiers, c.qualifiers);
        if (c.op == AstOp::Null)
        {
            EXPECT_EQ(result, c.base);
            continue;
        }
        ASSERT_NE(result->asOperator(), nullptr);
        EXPECT_EQ(result->asOperator()->op, c.op);
    }

    // The components of swizzles and struct fields are uint constants the visitors read.
    AST_BinaryNode* swizzle = select(symbol("v", vec(F, 4)), "wx")->asBinary();
    AST_AggregateNode* indices = swizzle->right->asAggregate();
    ASSERT_EQ(indices->children.size(), 2u);
    EXPECT_EQ(indices->op, AstOp::Sequence);
    EXPECT_EQ(indices->children[0]->asConstant()->values[0].asUint(), 3u);
    EXPECT_EQ(indices->children[0]->asConstant()->type.type, scalar(U));
    AST_BinaryNode* matrix = select(symbol("m", mat(F, 4, 4)), "_23")->asBinary();
    EXPECT_EQ(matrix->right->asAggregate()->children[0]->asConstant()->values[0].asUint(), 6u);
    AST_BinaryNode* field = select(symbol("l", light), "range")->asBinary();
    EXPECT_EQ(field->right->asConstant()->values[0].asUint(), 1u);
    EXPECT_EQ(field->location.line, 7);

    // A constant swizzled stays a constant.
    AST_ConstantNode* constant = newInArena<AST_ConstantNode>(mArena, full(vec(I, 3)), mArena);
    for (int32_t i = 0; i < 3; ++i)
        constant->setIntComponent(uint32_t(i), 10 + i, I);
    AST_TypedNode* picked = select(constant, "zx");
    ASSERT_NE(picked->asConstant(), nullptr);
    EXPECT_EQ(picked->type.type, vec(I, 2));
    EXPECT_EQ(picked->asConstant()->values[0].asInt(), 12);
    EXPECT_EQ(picked->asConstant()->values[1].asInt(), 10);
    EXPECT_EQ(picked->location.line, 8);
}

TEST_F(TreeStatementTest, AssemblyBodiesAndElementTypes)
{
    AST_SymbolNode* pure = BuildAsmBody("mad r0, r1, r2", {"t.qsl", 3}, true, mContext);
    EXPECT_STREQ(pure->name, "mad r0, r1, r2");
    EXPECT_EQ(pure->id, 1);
    EXPECT_EQ(pure->type.type, scalar(QsTType::BASE_VOID));
    EXPECT_EQ(BuildAsmBody("x", {}, false, mContext)->id, 0);

    EXPECT_EQ(ElementFullType(nullptr, mContext).type, scalar(F));
    AST_SymbolNode* array = symbol("a", mStore.getArrayType(vec(H, 3), 4), QUALIFIER_UNIFORM);
    array->type.mangledName = "half3[4]_";
    FullType element = ElementFullType(array, mContext);
    EXPECT_EQ(element.type, vec(H, 3));
    EXPECT_EQ(element.qualifiers, uint32_t(QUALIFIER_UNIFORM));
    EXPECT_EQ(element.mangledName, nullptr);
}
}
