// The check after a function definition that every "out" parameter is assigned: which writes
// count (plain assignments, also through swizzles, members and indices, and "out" arguments),
// which do not (compound assignments, increments, writes after a return, writes to a local that
// hides the parameter), and the if-branch scopes the pass leaves in the tree.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shadercompiler/CheckFunction.h"
#include "TreeFixture.h"

namespace out_parameter_check_test
{
class OutParameterCheckTest : public TreeFixture
{
protected:
    static constexpr uint32_t IN = QUALIFIER_DIRECTION_IN;
    static constexpr uint32_t OUT = QUALIFIER_DIRECTION_OUT;
    static constexpr uint32_t INOUT = QUALIFIER_DIRECTION_INOUT;

    OutParameterCheckTest()
    {
        // Outside every function: the library's, the program's and the global scope.
        mTable.pushLevel(mArena);
    }
    std::string takeLog()
    {
        std::string log = mLog;
        mLog.clear();
        return log;
    }
    AST_AggregateNode* aggregate(AstOp op, std::vector<AST_Node*> children)
    {
        AST_AggregateNode* node = newInArena<AST_AggregateNode>(mArena, op, mArena);
        for (AST_Node* child : children)
            node->children.pushBack(child);
        return node;
    }
    AST_SymbolNode* use(const char* name) { return symbol(name, vec(F, 3)); }
    AST_BinaryNode* binary(AstOp op, AST_TypedNode* left, AST_TypedNode* right)
    {
        AST_BinaryNode* node = newInArena<AST_BinaryNode>(mArena, op, left, right);
        node->type = left->type;
        return node;
    }
    AST_BinaryNode* assign(AST_TypedNode* target, AstOp op = AstOp::Assign)
    {
        return binary(op, target, floatConstant(1.0f));
    }
    AST_Branch* ret() { return newInArena<AST_Branch>(mArena, AstOp::Return, nullptr); }
    AST_SelectionNode* when(AST_Node* yes, AST_Node* no = nullptr)
    {
        return newInArena<AST_SelectionNode>(mArena, FullType{}, symbol("c", scalar(B)), yes, no);
    }
    AST_AggregateNode* call(const QsTFunction& callee, std::vector<AST_Node*> arguments)
    {
        AST_AggregateNode* node = aggregate(AstOp::FunctionCall, arguments);
        node->name = callee.uniqueName;
        node->plainName = callee.name;
        return node;
    }
    QsTFunction* declared(uint32_t level, const char* name, uint32_t direction)
    {
        QsTFunction* f = newInArena<QsTFunction>(mArena, name, full(scalar(QsTType::BASE_VOID)), 0, mArena);
        QsTParameter parameter;
        parameter.name = "p";
        parameter.type = full(vec(F, 3), direction);
        f->appendParameter(parameter);
        EXPECT_TRUE(mTable.getLevel(level)->insert(f));
        return f;
    }
    // f(<directions> o, a, b, ...) { statements }, checked; the log it leaves.
    std::string check(std::vector<uint32_t> directions, AST_Node* body)
    {
        static const char* const NAMES[] = {"o", "a", "b", "d"};
        QsTFunction* f = newInArena<QsTFunction>(mArena, "f", full(scalar(QsTType::BASE_VOID)), 0, mArena);
        AST_AggregateNode* parameters = aggregate(AstOp::Parameters, {});
        for (uint32_t i = 0; i < directions.size(); ++i)
        {
            QsTParameter parameter;
            parameter.name = NAMES[i];
            parameter.type = full(vec(F, 3), directions[i]);
            parameter.type.location = {"o.qsl", int32_t(10 + i)};
            f->appendParameter(parameter);
            parameters->children.pushBack(symbol(NAMES[i], vec(F, 3), directions[i]));
        }
        f->body = body != nullptr ? aggregate(AstOp::FunctionDefinition, {parameters, body})
                                  : aggregate(AstOp::FunctionDefinition, {parameters});
        uint32_t levels = mTable.getLevelCount();
        bool passed = mContext.checkOutParametersAssigned(*f);
        EXPECT_EQ(mTable.getLevelCount(), levels);
        std::string log = takeLog();
        EXPECT_EQ(passed, log.empty());
        return log;
    }
    static std::string unassigned(const char* name, int32_t line)
    {
        return "/opt/mods/o.qsl(" + std::to_string(line) + "): Error: '" + name + "' : out parameter was not assigned \n";
    }
};

TEST_F(OutParameterCheckTest, WritesThatAssignAndWritesThatDoNot)
{
    QsTFunction* writesOut = declared(1, "fill", OUT);
    QsTFunction* writesInout = declared(1, "adjust", INOUT);
    QsTFunction* readsIn = declared(1, "look", IN);
    AST_AggregateNode* indices = aggregate(AstOp::Sequence, {intConstant(0)});
    const QsTType* light = structType("Light", {{"colour", vec(F, 3)}});
    AST_SymbolNode* structure = symbol("o", light);

    struct Case
    {
        const char* what;
        AST_Node* body;
        bool assigned;
    };
    const Case cases[] = {
        {"empty body", aggregate(AstOp::Sequence, {}), false},
        {"o = 1", aggregate(AstOp::Sequence, {assign(use("o"))}), true},
        {"o += 1", aggregate(AstOp::Sequence, {assign(use("o"), AstOp::AddAssign)}), false},
        {"o.x = 1", aggregate(AstOp::Sequence, {assign(binary(AstOp::VectorSwizzle, use("o"), indices))}), true},
        {"o[i] = 1", aggregate(AstOp::Sequence, {assign(binary(AstOp::IndexDynamic, use("o"), symbol("i", scalar(I))))}),
         true},
        {"o.colour = 1", aggregate(AstOp::Sequence, {assign(binary(AstOp::StructField, structure, intConstant(0)))}),
         true},
        {"a = o (reading o)", aggregate(AstOp::Sequence, {binary(AstOp::Assign, use("a"), use("o"))}), false},
        {"o++", aggregate(AstOp::Sequence, {newInArena<AST_UnaryNode>(mArena, AstOp::PostIncrement, use("o"))}), false},
        {"if (c) return; o = 1",
         aggregate(AstOp::Sequence, {when(aggregate(AstOp::Sequence, {ret()})), assign(use("o"))}), false},
        {"if (c) o = 1", aggregate(AstOp::Sequence, {when(aggregate(AstOp::Sequence, {assign(use("o"))}))}), true},
        {"o = 1 in a conditional's branch", aggregate(AstOp::Sequence, {when(nullptr, assign(use("o")))}), true},
        {"o = 1; return", aggregate(AstOp::Sequence, {assign(use("o")), ret()}), true},
        {"fill(o)", aggregate(AstOp::Sequence, {call(*writesOut, {use("o")})}), true},
        {"adjust(o)", aggregate(AstOp::Sequence, {call(*writesInout, {use("o")})}), false},
        {"look(o)", aggregate(AstOp::Sequence, {call(*readsIn, {use("o")})}), false},
        {"{ float3 o; o = 1; }",
         aggregate(AstOp::Sequence,
                   {aggregate(AstOp::Scope, {newInArena<AST_DeclarationNode>(mArena, full(vec(F, 3)), use("o")),
                                             assign(use("o"))})}),
         false},
        {"float3 o = 1; return",
         aggregate(AstOp::Sequence,
                   {newInArena<AST_DeclarationNode>(mArena, full(vec(F, 3)), assign(use("o"))), ret()}),
         false},
        {"for (;;) o = 1", newInArena<AST_Loop>(mArena, AST_Loop::KIND_FOR, nullptr, nullptr, assign(use("o"))), true},
        {"do o = 1 while (c)",
         newInArena<AST_Loop>(mArena, AST_Loop::KIND_DO_WHILE, symbol("c", scalar(B)), nullptr, assign(use("o"))), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check({OUT, IN}, c.body), c.assigned ? "" : unassigned("o", 10));
    }
}

TEST_F(OutParameterCheckTest, EachOutParameterIsReportedOnItsOwn)
{
    AST_Node* body = aggregate(AstOp::Sequence, {assign(use("b"))});
    EXPECT_EQ(check({OUT, INOUT, OUT, OUT}, body), unassigned("o", 10) + unassigned("d", 13));

    // Only inout parameters: nothing to check, even for an empty body.
    EXPECT_EQ(check({INOUT, IN}, aggregate(AstOp::Sequence, {})), "");
    // A body given as assembly text is not walked.
    AST_SymbolNode* assembly = symbol("mov o, r0", scalar(QsTType::BASE_VOID));
    EXPECT_EQ(check({OUT}, assembly), "");
    // A definition without a body part is walked as empty.
    EXPECT_EQ(check({OUT}, nullptr), unassigned("o", 10));
    // A prototype has nothing to check.
    QsTFunction* prototype = newInArena<QsTFunction>(mArena, "p", full(scalar(F)), 0, mArena);
    QsTParameter parameter;
    parameter.type = full(scalar(F), OUT);
    prototype->appendParameter(parameter);
    EXPECT_TRUE(mContext.checkOutParametersAssigned(*prototype));
}

TEST_F(OutParameterCheckTest, BuiltInOperationsWriteThroughTheirOutParameters)
{
    // A built-in declared under its operation's display name, writing its second argument.
    QsTFunction* builtin = newInArena<QsTFunction>(mArena, astOpName(AstOp::BuiltinFrac), full(scalar(F)), 0, mArena);
    QsTParameter value;
    value.type = full(vec(F, 3), IN);
    builtin->appendParameter(value);
    QsTParameter whole;
    whole.type = full(vec(F, 3), OUT);
    builtin->appendParameter(whole);
    ASSERT_TRUE(mTable.getLevel(0)->insert(builtin));

    AST_Node* body = aggregate(AstOp::Sequence, {aggregate(AstOp::BuiltinFrac, {use("a"), use("o")})});
    EXPECT_EQ(check({OUT, IN}, body), "");
    body = aggregate(AstOp::Sequence, {aggregate(AstOp::BuiltinFrac, {use("o"), use("a")})});
    EXPECT_EQ(check({OUT, IN}, body), unassigned("o", 10));
    // Constructors only read.
    body = aggregate(AstOp::Sequence, {aggregate(AstOp::ConstructFloat3, {use("o"), use("a")})});
    EXPECT_EQ(check({OUT, IN}, body), unassigned("o", 10));
}

TEST_F(OutParameterCheckTest, IfBranchesBecomeScopes)
{
    AST_AggregateNode* yes = aggregate(AstOp::Sequence, {assign(use("o"))});
    AST_AggregateNode* no = aggregate(AstOp::Sequence, {ret()});
    AST_SelectionNode* branch = when(yes, no);
    check({OUT}, aggregate(AstOp::Sequence, {branch}));
    EXPECT_EQ(yes->op, AstOp::Scope);
    EXPECT_EQ(no->op, AstOp::Scope);

    // The pass names parameters its function left unnamed.
    QsTFunction* f = newInArena<QsTFunction>(mArena, "f", full(scalar(F)), 0, mArena);
    QsTParameter parameter;
    parameter.type = full(vec(F, 3), OUT);
    f->appendParameter(parameter);
    f->body = aggregate(AstOp::FunctionDefinition,
                        {aggregate(AstOp::Parameters, {symbol("o", vec(F, 3))}), aggregate(AstOp::Sequence, {})});
    uint32_t bits = 0;
    CheckFunction pass(mTable, mArena, *f, &bits);
    EXPECT_TRUE(pass.run());
    EXPECT_STREQ(f->getParameter(0).name, "o");
    EXPECT_EQ(bits, 0u);
}
}
