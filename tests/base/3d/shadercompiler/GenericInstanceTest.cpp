// Instances of generic functions: one per bound type, bodies copied with the type in place of the
// generic ones, calls inside them redirected to the callees' instances.
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/SymbolLevel.h"
#include "TreeFixture.h"

namespace generic_instance_test
{
class GenericInstanceTest : public TreeFixture
{
protected:
    const QsTType* any() { return scalar(QsTType::BASE_ANY_TYPE); }

    AST_AggregateNode* aggregate(AstOp op, std::initializer_list<AST_Node*> children, const QsTType* type = nullptr)
    {
        AST_AggregateNode* node = newInArena<AST_AggregateNode>(mArena, op, mArena);
        if (type != nullptr)
            node->type = full(type);
        for (AST_Node* child : children)
            node->children.pushBack(child);
        return node;
    }
    AST_AggregateNode* call(const char* plainName, const char* mangledName, AST_Node* argument)
    {
        AST_AggregateNode* node = aggregate(AstOp::FunctionCall, {argument}, any());
        node->plainName = plainName;
        node->name = mangledName;
        return node;
    }
    // name(AnyType x) { return statement; } declared in the program's level.
    QsTFunction* declareGeneric(const char* name, AST_Node* statement)
    {
        QsTFunction* function = newInArena<QsTFunction>(mArena, name, full(any()), 0, mArena);
        QsTParameter parameter;
        parameter.name = "x";
        parameter.type = full(any(), QUALIFIER_DIRECTION_IN);
        function->appendParameter(parameter);
        function->definitionLocation = {"g.qsl", 20};
        function->declarationLocation = {"g.qsl", 3};
        function->parserFlag = 0;
        AST_AggregateNode* parameters = aggregate(AstOp::Parameters, {symbol("x", any())});
        function->body = aggregate(AstOp::FunctionDefinition, {parameters, statement});
        EXPECT_TRUE(mTable.insert(function));
        return function;
    }
};

TEST_F(GenericInstanceTest, OneInstancePerTypeWithItsBodyCopiedForTheType)
{
    AST_SymbolNode* x = symbol("x", any());
    QsTFunction* h = declareGeneric("h", newInArena<AST_Branch>(mArena, AstOp::Return, x));
    AST_BinaryNode* twice = newInArena<AST_BinaryNode>(mArena, AstOp::Add, x, x);
    twice->type = full(any());
    QsTFunction* g = declareGeneric(
        "g", aggregate(AstOp::Sequence, {newInArena<AST_Branch>(mArena, AstOp::Return, twice), call("h", "h_AnyType_", x)}));
    EXPECT_STREQ(g->uniqueName, "g_AnyType_");

    QsTFunction* instance = mContext.instantiateGenericFunction(*g, vec(F, 3));
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->uniqueName, "g_float3_tr_");
    EXPECT_STREQ(instance->name, "g");
    EXPECT_EQ(instance->returnType.type, vec(F, 3));
    ASSERT_EQ(instance->getParameterCount(), 1u);
    EXPECT_EQ(instance->getParameter(0).type.type, vec(F, 3));
    EXPECT_EQ(instance->getParameter(0).type.qualifiers, uint32_t(QUALIFIER_DIRECTION_IN));
    EXPECT_STREQ(instance->getParameter(0).name, "x");
    EXPECT_EQ(instance->instantiationType, vec(F, 3));
    EXPECT_EQ(instance->definitionLocation.line, 20);
    EXPECT_EQ(instance->declarationLocation.line, 20);
    EXPECT_EQ(instance->parserFlag, 0);

    // The copied body: the parameter and the expressions have the bound type, and the call goes to
    // the callee's instance for that type.
    AST_AggregateNode* body = instance->body->asAggregate();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body, g->body);
    EXPECT_EQ(body->children[0]->asAggregate()->children[0]->asSymbol()->type.type, vec(F, 3));
    AST_AggregateNode* statements = body->children[1]->asAggregate();
    ASSERT_NE(statements, nullptr);
    EXPECT_EQ(statements->children[0]->asBranch()->value->type.type, vec(F, 3));
    AST_AggregateNode* innerCall = statements->children[1]->asAggregate();
    EXPECT_STREQ(innerCall->name, "h_float3_tr_");
    EXPECT_STREQ(innerCall->plainName, "h");
    EXPECT_EQ(innerCall->type.type, vec(F, 3));
    // The generic itself is unchanged.
    EXPECT_EQ(twice->type.type, any());

    SymbolLevel* instances = mTable.getInstanceLevel();
    EXPECT_EQ(instances->find("g_float3_tr_"), instance);
    QsTSymbol* hInstance = instances->find("h_float3_tr_");
    ASSERT_NE(hInstance, nullptr);
    EXPECT_EQ(static_cast<QsTFunction*>(hInstance)->getParameter(0).type.type, vec(F, 3));

    // The same type finds the instance; another type makes another.
    EXPECT_EQ(mContext.instantiateGenericFunction(*g, vec(F, 3)), instance);
    QsTFunction* other = mContext.instantiateGenericFunction(*g, vec(F, 2));
    EXPECT_NE(other, instance);
    EXPECT_STREQ(other->uniqueName, "g_float2_tr_");
    EXPECT_EQ(instances->size(), 4u);
    EXPECT_EQ(h->body->asAggregate()->children[1]->asBranch()->value->type.type, any());
}

TEST_F(GenericInstanceTest, AConcreteOverloadOfTheInstanceNameIsTheInstance)
{
    QsTFunction* g = declareGeneric("g", newInArena<AST_Branch>(mArena, AstOp::Return, symbol("x", any())));
    QsTFunction* concrete = newInArena<QsTFunction>(mArena, "g", full(scalar(H)), 0, mArena);
    QsTParameter parameter;
    parameter.type = full(scalar(H));
    concrete->appendParameter(parameter);
    ASSERT_TRUE(mTable.insert(concrete));
    EXPECT_EQ(mContext.instantiateGenericFunction(*g, scalar(H)), concrete);
    EXPECT_EQ(mTable.getInstanceLevel()->size(), 0u);
}

TEST_F(GenericInstanceTest, AGenericCallingItselfGetsOneInstance)
{
    AST_SymbolNode* x = symbol("x", any());
    QsTFunction* r = declareGeneric("r", newInArena<AST_Branch>(mArena, AstOp::Return, call("r", "r_AnyType_", x)));
    QsTFunction* instance = mContext.instantiateGenericFunction(*r, scalar(F));
    ASSERT_NE(instance, nullptr);
    AST_AggregateNode* innerCall =
        instance->body->asAggregate()->children[1]->asBranch()->value->asAggregate();
    EXPECT_STREQ(innerCall->name, "r_float_tr_");
    EXPECT_EQ(mTable.getInstanceLevel()->size(), 1u);
}

TEST_F(GenericInstanceTest, AssemblyBodiesAndOrdinaryNamesStayAsTheyAre)
{
    AST_SymbolNode* assembly = newInArena<AST_SymbolNode>(mArena, full(scalar(QsTType::BASE_VOID)), 1,
                                                          "\"\"return x * 2;\"\"", nullptr);
    QsTFunction* a = declareGeneric("a", assembly);
    QsTFunction* instance = mContext.instantiateGenericFunction(*a, scalar(I));
    AST_SymbolNode* copied = instance->body->asAggregate()->children[1]->asSymbol();
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->name, "\"\"return x * 2;\"\"");
    EXPECT_EQ(copied->type.type, scalar(QsTType::BASE_VOID));

    QsTFunction* plain = newInArena<QsTFunction>(mArena, "p", full(scalar(F)), 0, mArena);
    mTable.insert(plain);
    const char* name = mContext.instantiatedFunctionName("p_", vec(F, 4));
    EXPECT_STREQ(name, "p_");
    EXPECT_STREQ(mContext.instantiatedFunctionName("unknown_float_", vec(F, 4)), "unknown_float_");
    EXPECT_STREQ(mContext.instantiatedFunctionName("a_AnyType_", vec(F, 4)), "a_float4_tr_");
}
}
