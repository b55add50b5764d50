// The syntax-tree node classes: what each kind answers to the class queries, constants and their
// components, deep copies and copies for a concrete type, and the operator and constructor tables.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shadercompiler/AstOp.h"
#include "TreeFixture.h"

namespace syntax_tree_test
{
class SyntaxTreeTest : public TreeFixture
{
protected:
    AST_AggregateNode* aggregate(AstOp op, std::initializer_list<AST_Node*> children)
    {
        AST_AggregateNode* node = newInArena<AST_AggregateNode>(mArena, op, mArena);
        for (AST_Node* child : children)
            node->children.pushBack(child);
        return node;
    }
    const QsTType* structType()
    {
        if (const QsTType* existing = mStore.findStruct("Light"))
            return existing;
        return mStore.createStruct("Light", 0);
    }
};

TEST_F(SyntaxTreeTest, EveryNodeKindAnswersItsOwnQueriesOnly)
{
    AST_SymbolNode* sym = symbol("x", scalar(F));
    AST_ConstantNode* constant = intConstant(1);
    struct Case
    {
        const char* kind;
        AST_Node* node;
        bool typed, op, constant, aggregate, binary, selection, symbol, declaration, branch;
    };
    const Case cases[] = {
        {"symbol", sym, true, false, false, false, false, false, true, false, false},
        {"constant", constant, true, false, true, false, false, false, false, false, false},
        {"declaration", newInArena<AST_DeclarationNode>(mArena, full(scalar(F)), sym), true, false, false, false,
         false, false, false, true, false},
        {"binary", newInArena<AST_BinaryNode>(mArena, AstOp::Add, sym, sym), true, true, false, false, true, false,
         false, false, false},
        {"unary", newInArena<AST_UnaryNode>(mArena, AstOp::Negate, sym), true, true, false, false, false, false, false,
         false, false},
        {"aggregate", aggregate(AstOp::Sequence, {sym}), true, true, false, true, false, false, false, false, false},
        {"selection", newInArena<AST_SelectionNode>(mArena, FullType(), sym, sym, nullptr), true, false, false, false,
         false, true, false, false, false},
        {"loop", newInArena<AST_Loop>(mArena, AST_Loop::KIND_WHILE, sym, nullptr, nullptr), false, false, false, false,
         false, false, false, false, false},
        {"branch", newInArena<AST_Branch>(mArena, AstOp::Return, sym), false, false, false, false, false, false, false,
         false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        AST_Node* node = c.node;
        EXPECT_EQ(node->asTyped() != nullptr, c.typed);
        EXPECT_EQ(node->asOperator() != nullptr, c.op);
        EXPECT_EQ(node->asConstant() != nullptr, c.constant);
        EXPECT_EQ(node->asAggregate() != nullptr, c.aggregate);
        EXPECT_EQ(node->asBinary() != nullptr, c.binary);
        EXPECT_EQ(node->asSelection() != nullptr, c.selection);
        EXPECT_EQ(node->asSymbol() != nullptr, c.symbol);
        EXPECT_EQ(node->asDeclaration() != nullptr, c.declaration);
        EXPECT_EQ(node->asBranch() != nullptr, c.branch);
        EXPECT_EQ(node->location.line, 0);
        EXPECT_EQ(node->location.file, nullptr);
    }
}

TEST_F(SyntaxTreeTest, ConstantsHaveOneZeroComponentPerScalarAndAreConstLiteralUniform)
{
    struct Case
    {
        const QsTType* type;
        uint32_t components;
    };
    const Case cases[] = {
        {scalar(F), 1},
        {vec(H, 3), 3},
        {vec(F, 1), 1},
        {mat(F, 4, 3), 12},
        {mat(F, 2, 3), 6},
        {structType(), 0},
        {mStore.getArrayType(scalar(F), 4), 0},
        {mStore.getTextureType(QsTType::TEXTURE_2D, TextureAccess(), vec(F, 4)), 0},
    };
    for (const Case& c : cases)
    {
        AST_ConstantNode* node = newInArena<AST_ConstantNode>(mArena, full(c.type, QUALIFIER_GLOBAL), mArena);
        SCOPED_TRACE(name(c.type));
        ASSERT_EQ(node->values.size(), c.components);
        for (const ConstantValue& value : node->values)
        {
            EXPECT_EQ(value.basicType, 0u);
            EXPECT_EQ(value.payload, 0u);
        }
        EXPECT_EQ(node->type.qualifiers, QUALIFIER_CONST | QUALIFIER_LITERAL | QUALIFIER_UNIFORM);
    }
}

TEST_F(SyntaxTreeTest, ConstantComponentSetters)
{
    AST_ConstantNode* node = newInArena<AST_ConstantNode>(mArena, full(scalar(F)), mArena);
    node->setFloatComponent(2, 1.5f, H);
    ASSERT_EQ(node->values.size(), 3u);
    EXPECT_EQ(node->values[1].basicType, 0u);
    EXPECT_EQ(node->values[2].basicType, H);
    EXPECT_FLOAT_EQ(node->values[2].asFloat(), 1.5f);
    node->setBoolComponent(0, true);
    EXPECT_EQ(node->values[0].basicType, B);
    EXPECT_TRUE(node->values[0].asBool());
    node->setIntComponent(1, -7, I16);
    EXPECT_EQ(node->values[1].asInt(), -7);
    EXPECT_EQ(node->values[1].basicType, I16);

    AST_ConstantNode* length = newInArena<AST_ConstantNode>(mArena, full(structType()), mArena);
    length->setUintLength(12);
    ASSERT_EQ(length->values.size(), 1u);
    EXPECT_EQ(length->values[0].basicType, U);
    EXPECT_EQ(length->values[0].asUint(), 12u);

    // Replacing by its own components changes nothing; by another's takes all of them.
    node->copyConstantValues(*node);
    EXPECT_EQ(node->values.size(), 3u);
    node->copyConstantValues(*length);
    ASSERT_EQ(node->values.size(), 1u);
    EXPECT_EQ(node->values[0].asUint(), 12u);
}

TEST_F(SyntaxTreeTest, ClonesAreDeepAndCarryNoSourcePosition)
{
    ArenaAllocator target(4096);
    QislCompiler targetStore(mStore);
    target.setOwner(&targetStore);

    AST_ConstantNode* constant = newInArena<AST_ConstantNode>(mArena, full(vec(F, 3)), mArena);
    for (uint32_t i = 0; i < 3; ++i)
        constant->setFloatComponent(i, 2.5f, F);
    constant->location = {"a.qsl", 4};
    constant->type.mangledName = arenaCopyText(mArena, "float3_");
    auto* constantCopy = static_cast<AST_ConstantNode*>(constant->clone(target));
    ASSERT_NE(constantCopy, constant);
    ASSERT_EQ(constantCopy->values.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(constantCopy->values[i].asFloat(), 2.5f);
    EXPECT_EQ(constantCopy->location.file, nullptr);
    EXPECT_EQ(constantCopy->location.line, 0);
    EXPECT_EQ(constantCopy->type.compiler, &targetStore);
    EXPECT_EQ(constantCopy->type.type, vec(F, 3));
    ASSERT_NE(constantCopy->type.mangledName, nullptr);
    EXPECT_NE(constantCopy->type.mangledName, constant->type.mangledName);
    EXPECT_STREQ(constantCopy->type.mangledName, "float3_");

    AST_SymbolNode* sym = symbol("weight", scalar(F), QUALIFIER_UNIFORM, 9);
    auto* symbolCopy = static_cast<AST_SymbolNode*>(sym->clone(target));
    EXPECT_STREQ(symbolCopy->name, "weight");
    EXPECT_NE(symbolCopy->name, sym->name);
    EXPECT_EQ(symbolCopy->semantic, nullptr);
    EXPECT_EQ(symbolCopy->id, sym->id);
    EXPECT_EQ(symbolCopy->type.qualifiers, QUALIFIER_UNIFORM);
    EXPECT_EQ(symbolCopy->location.line, 0);

    // A function definition with a loop, a selection, a declaration and a return below it.
    AST_AggregateNode* call = aggregate(AstOp::FunctionCall, {sym, constant});
    call->name = arenaCopyText(mArena, "f_float_");
    call->plainName = arenaCopyText(mArena, "f");
    call->endLocation = {"a.qsl", 30};
    AST_BinaryNode* sum = newInArena<AST_BinaryNode>(mArena, AstOp::Add, sym, constant);
    AST_Loop* loop = newInArena<AST_Loop>(mArena, AST_Loop::KIND_FOR, sym, sum, call);
    AST_SelectionNode* branch = newInArena<AST_SelectionNode>(mArena, FullType(), sym, loop, nullptr);
    AST_DeclarationNode* declaration = newInArena<AST_DeclarationNode>(mArena, full(scalar(F)), sym);
    AST_Branch* ret = newInArena<AST_Branch>(mArena, AstOp::Return, sum);
    AST_AggregateNode* body = aggregate(AstOp::Sequence, {declaration, branch, ret, nullptr});
    body->location = {"a.qsl", 12};

    auto* copy = static_cast<AST_AggregateNode*>(body->clone(target));
    ASSERT_EQ(copy->children.size(), 4u);
    EXPECT_EQ(copy->op, AstOp::Sequence);
    EXPECT_EQ(copy->location.line, 0);
    EXPECT_EQ(copy->children[3], nullptr);
    AST_DeclarationNode* declarationCopy = copy->children[0]->asDeclaration();
    ASSERT_NE(declarationCopy, nullptr);
    EXPECT_NE(declarationCopy->declarator, sym);
    EXPECT_STREQ(declarationCopy->declarator->asSymbol()->name, "weight");
    AST_SelectionNode* branchCopy = copy->children[1]->asSelection();
    ASSERT_NE(branchCopy, nullptr);
    EXPECT_EQ(branchCopy->type.type, nullptr);
    EXPECT_EQ(branchCopy->type.compiler, nullptr);
    EXPECT_EQ(branchCopy->falseBranch, nullptr);
    auto* loopCopy = static_cast<AST_Loop*>(branchCopy->trueBranch);
    EXPECT_EQ(loopCopy->kind, AST_Loop::KIND_FOR);
    EXPECT_NE(loopCopy->increment, sum);
    EXPECT_EQ(loopCopy->increment->asBinary()->op, AstOp::Add);
    AST_AggregateNode* callCopy = loopCopy->body->asAggregate();
    ASSERT_NE(callCopy, nullptr);
    EXPECT_STREQ(callCopy->name, "f_float_");
    EXPECT_NE(callCopy->name, call->name);
    EXPECT_STREQ(callCopy->plainName, "f");
    EXPECT_EQ(callCopy->semantic, nullptr);
    EXPECT_EQ(callCopy->endLocation.line, 0);
    EXPECT_EQ(callCopy->children.size(), 2u);
    AST_Branch* retCopy = copy->children[2]->asBranch();
    ASSERT_NE(retCopy, nullptr);
    EXPECT_NE(retCopy->value, sum);

    // The copy outlives the arena of the original.
    std::string symbolName = symbolCopy->name;
    mArena.freeAll();
    EXPECT_EQ(symbolName, symbolCopy->name);
    EXPECT_STREQ(constantCopy->type.mangledName, "float3_");
}

TEST_F(SyntaxTreeTest, CopyForATypeReplacesEveryGenericBasicType)
{
    const QsTType* bound = vec(F, 3);
    struct Case
    {
        const char* what;
        const QsTType* type;
        const QsTType* expected;
    };
    const Case cases[] = {
        {"AnyType", scalar(QsTType::BASE_ANY_TYPE), bound},
        {"AnyFloatN", scalar(QsTType::BASE_ANY_FLOAT_N), bound},
        {"array of AnyType", mStore.getArrayType(scalar(QsTType::BASE_ANY_TYPE), 4), mStore.getArrayType(bound, 4)},
        {"int", scalar(I), scalar(I)},
        {"float4x3", mat(F, 4, 3), mat(F, 4, 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AST_SymbolNode* sym = symbol("v", c.type, QUALIFIER_PERWAVE, 3);
        sym->type.mangledName = "cached_";
        AST_UnaryNode* negated = newInArena<AST_UnaryNode>(mArena, AstOp::Negate, sym);
        negated->type = sym->type;
        auto* copy = static_cast<AST_UnaryNode*>(negated->cloneWithAnyType(mArena, mContext, bound));
        for (const AST_TypedNode* node : {static_cast<AST_TypedNode*>(copy), copy->operand})
        {
            EXPECT_EQ(node->type.type, c.expected);
            EXPECT_EQ(node->type.mangledName, nullptr);
            EXPECT_EQ(node->type.qualifiers, QUALIFIER_PERWAVE);
            EXPECT_EQ(node->type.compiler, &mStore);
        }
    }

    // Constants keep their type; an if statement keeps having none.
    AST_ConstantNode* constant = newInArena<AST_ConstantNode>(mArena, full(scalar(QsTType::BASE_ANY_TYPE)), mArena);
    EXPECT_EQ(static_cast<AST_TypedNode*>(constant->cloneWithAnyType(mArena, mContext, bound))->type.type,
              scalar(QsTType::BASE_ANY_TYPE));
    AST_SelectionNode* branch = newInArena<AST_SelectionNode>(mArena, FullType(), boolConstant(true), nullptr, nullptr);
    EXPECT_EQ(static_cast<AST_SelectionNode*>(branch->cloneWithAnyType(mArena, mContext, bound))->type.compiler,
              nullptr);
}

TEST_F(SyntaxTreeTest, SymbolNodeOfAVariable)
{
    FullType type = full(vec(F, 4), QUALIFIER_GLOBAL);
    type.semantic = "TEXCOORD0";
    QsTVariable variable("colour", type, mArena, 3);
    variable.id = 42;
    AST_SymbolNode* node = makeSymbolNode(variable, {"b.qsl", 8}, mArena);
    EXPECT_EQ(node->id, 42);
    EXPECT_STREQ(node->name, "colour");
    EXPECT_STREQ(node->semantic, "TEXCOORD0");
    EXPECT_EQ(node->type.type, vec(F, 4));
    EXPECT_EQ(node->type.qualifiers, QUALIFIER_GLOBAL);
    EXPECT_EQ(node->location.line, 8);
    EXPECT_EQ(variable.flags, 3);
    EXPECT_EQ(variable.hasStorage, 0);
}

TEST_F(SyntaxTreeTest, ConstructorOpsFollowTheType)
{
    struct Case
    {
        const QsTType* type;
        AstOp op;
    };
    const Case cases[] = {
        {scalar(I), AstOp::ConstructInt},
        {vec(I, 3), AstOp::ConstructInt3},
        {vec(U, 4), AstOp::ConstructUint4},
        {vec(I16, 2), AstOp::ConstructInt16_2},
        {scalar(U16), AstOp::ConstructUint16},
        {vec(B, 4), AstOp::ConstructBool4},
        {scalar(F), AstOp::ConstructFloat},
        {vec(F, 1), AstOp::ConstructFloat},
        {vec(F, 3), AstOp::ConstructFloat3},
        {mat(F, 2, 2), AstOp::ConstructFloat2x2},
        {mat(F, 2, 3), AstOp::ConstructFloat2x3},
        {mat(F, 4, 3), AstOp::ConstructFloat4x3},
        {mat(F, 4, 4), AstOp::ConstructFloat4x4},
        {scalar(H), AstOp::ConstructHalf},
        {vec(H, 4), AstOp::ConstructHalf4},
        {mat(H, 2, 3), AstOp::ConstructHalf2x3},
        {mat(H, 4, 3), AstOp::ConstructHalf4x3},
        {mat(I, 2, 2), AstOp::Null},
        {structType(), AstOp::ConstructStruct},
        {mStore.getArrayType(scalar(F), 2), AstOp::ConstructArray},
        {mStore.getPointerType(structType()), AstOp::ConstructPointer},
        {mStore.getSamplerType(false), AstOp::Null},
        {scalar(QsTType::BASE_VOID), AstOp::Null},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(constructorOpFor(c.type), c.op) << name(c.type);
        // The constructor of a numeric type is named as the type prints.
        if (c.op != AstOp::Null && isNumericConstructorOp(c.op))
        {
            EXPECT_EQ(astOpName(c.op), name(c.type == vec(F, 1) ? scalar(F) : c.type));
        }
    }
}

TEST_F(SyntaxTreeTest, OperatorTableNamesAndFlags)
{
    struct Case
    {
        int32_t op;
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, "<null>", 0},      {1, "<seq>", 0},        {3, "<fncall>", 0},     {9, "->", 0},
        {11, "++", 0x3},       {14, "--", 0x3},        {15, "bool", 0},        {26, "float", 0},
        {56, "uint16_t", 0},   {57, "+", 0},           {64, "&", 0},           {66, "^", 0},
        {69, "==", 0},         {76, "||", 0},          {77, "^^", 0},          {78, "&&", 0},
        {79, "[]", 0},         {83, ".", 0},           {84, "kill", 0},        {87, "continue", 0},
        {99, "int16_t4", 0x8}, {116, "float2x2", 0x8}, {117, "float2x3", 0x8}, {123, "float4x3", 0x8},
        {133, "half4x4", 0x8}, {136, "<pointer>", 0x8}, {137, "=", 0x7},       {143, "&=", 0x7},
        {147, ">>=", 0x7},     {148, "min", 0x11},     {163, "atan2", 0x11},   {183, "bitCount", 0x11},
        {184, "length", 0},    {185, "?:", 0},         {187, "debugShaderCompiler", 0x11},
        {188, "setColorOutput", 0x21},                 {197, "setSampleMaskOutput", 0x21},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(astOpName(astOpFromIndex(c.op)), c.name) << c.op;
        EXPECT_EQ(astOpFlags(astOpFromIndex(c.op)), c.flags) << c.op;
    }
    EXPECT_EQ(astOpIndex(AstOp::BuiltinSetSampleMaskOutput) + 1, AST_OP_COUNT);
    EXPECT_EQ(astOpIndex(AstOp::ConstructHalf2x2), 125);
    EXPECT_EQ(astOpIndex(AstOp::Assign), 137);
    EXPECT_STREQ(astOpName(astOpFromIndex(AST_OP_COUNT)), "<null>");
    EXPECT_EQ(astOpFlags(astOpFromIndex(-1)), 0u);
    for (int32_t op = 0; op < AST_OP_COUNT; ++op)
        EXPECT_EQ(isAssignmentOp(astOpFromIndex(op)), op >= 137 && op <= 147) << op;
}
}
