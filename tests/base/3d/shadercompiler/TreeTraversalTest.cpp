// Walking the syntax tree: the order and depth in which traverse calls the callbacks of a plain
// traverser, and which typed visit a pass built on CodeTraverser receives for each kind of node.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/3d/shadercompiler/AstTraverser.h"
#include "TreeFixture.h"

namespace tree_traversal_test
{
// Records "pre"/"post", the node family and the depth of every callback.
struct RecordingTraverser : AST_Traverser
{
    std::vector<std::string> events;
    const AST_Node* stopAt = nullptr;

    static RecordingTraverser& of(AST_Traverser* t) { return *static_cast<RecordingTraverser*>(t); }
    bool record(bool pre, const char* family, const AST_Node* node)
    {
        events.push_back(std::string(pre ? "pre " : "post ") + family + "@" + std::to_string(depth));
        return node != stopAt;
    }

    RecordingTraverser()
    {
        preVisit = 1;
        postVisit = 1;
        declarationCallback = [](bool pre, AST_DeclarationNode* n, AST_Traverser* t) { return of(t).record(pre, "declaration", n); };
        symbolCallback = [](AST_SymbolNode* n, AST_Traverser* t) { of(t).events.push_back(std::string("symbol ") + n->name + "@" + std::to_string(t->depth)); };
        constantCallback = [](AST_ConstantNode*, AST_Traverser* t) { of(t).events.push_back("constant@" + std::to_string(t->depth)); };
        binaryCallback = [](bool pre, AST_BinaryNode* n, AST_Traverser* t) { return of(t).record(pre, "binary", n); };
        unaryCallback = [](bool pre, AST_UnaryNode* n, AST_Traverser* t) { return of(t).record(pre, "unary", n); };
        selectionCallback = [](bool pre, AST_SelectionNode* n, AST_Traverser* t) { return of(t).record(pre, "selection", n); };
        aggregateCallback = [](bool pre, AST_AggregateNode* n, AST_Traverser* t) { return of(t).record(pre, "aggregate", n); };
        loopCallback = [](bool pre, AST_Loop* n, AST_Traverser* t) { return of(t).record(pre, "loop", n); };
        branchCallback = [](bool pre, AST_Branch* n, AST_Traverser* t) { return of(t).record(pre, "branch", n); };
    }
};

// Writes one line per visit; descends only where a test asks it to.
class RecordingPass : public CodeTraverser
{
public:
    bool filterNode(AST_Node* node) override { return node != rejected; }
    void visitDeclaration(const FullType&, AST_SymbolNode* symbol, AST_TypedNode* initializer) override
    {
        log("declaration " + nameOf(symbol) + (initializer != nullptr ? " =" : ""));
    }
    void visitSymbol(AST_SymbolNode* symbol) override
    {
        log("symbol " + std::string(symbol->name));
        currentDuringVisit = currentNode;
    }
    void visitConstant(AstVector<ConstantValue>& values) override { log("constant " + std::to_string(values.size())); }
    void visitSwizzle(AST_TypedNode*, const int32_t* components, uint32_t count) override
    {
        std::string text = "swizzle";
        for (uint32_t i = 0; i < count; ++i)
            text += " " + std::to_string(components[i]);
        log(text);
    }
    void visitMemberSelect(AST_TypedNode*, int32_t fieldIndex) override { log("member " + std::to_string(fieldIndex)); }
    void visitConstantIndex(AST_TypedNode*, int32_t index) override { log("constant index " + std::to_string(index)); }
    void visitIndex(AST_TypedNode*, AST_TypedNode*) override { log("index"); }
    void visitBinary(AstOp op, const FullType&, AST_TypedNode* left, AST_TypedNode*) override
    {
        log(std::string("binary ") + astOpName(op));
        if (descend)
        {
            AST_Node* before = currentNode;
            left->traverse(*this);
            currentAfterChild = currentNode == before;
        }
    }
    void visitUnary(AstOp op, const FullType&, AST_TypedNode*) override { log(std::string("unary ") + astOpName(op)); }
    void visitPostfix(AstOp op, AST_TypedNode*) override { log(std::string("postfix ") + astOpName(op)); }
    void visitIfStatement(AST_TypedNode*, AST_Node*, AST_Node*) override { log("if"); }
    void visitConditional(AST_TypedNode*, AST_Node*, AST_Node*) override { log("conditional"); }
    void visitSequence(AstVector<AST_Node*>& children, bool isScope) override
    {
        log(std::string(isScope ? "scope " : "sequence ") + std::to_string(children.size()));
    }
    void visitConstruct(AstOp op, AST_Node*) override { log(std::string("construct ") + astOpName(op)); }
    void visitAggregate(AstOp op, AstVector<AST_Node*>& children) override
    {
        log(std::string("aggregate ") + astOpName(op) + " " + std::to_string(children.size()));
    }
    void visitFunctionCall(const char* plainName, const char* name, AstVector<AST_Node*>&) override
    {
        log(std::string("call ") + plainName + " " + name);
    }
    void visitForLoop(AST_TypedNode*, AST_Node* increment, AST_Node*) override
    {
        log(std::string("for") + (increment != nullptr ? " with increment" : ""));
    }
    void visitWhileLoop(AST_TypedNode*, AST_Node*) override { log("while"); }
    void visitDoWhileLoop(AST_Node*, AST_TypedNode*) override { log("do"); }
    void visitBranch(AstOp op, AST_TypedNode*) override { log(std::string("branch ") + astOpName(op)); }

    std::vector<std::string> visits;
    AST_Node* rejected = nullptr;
    bool descend = false;
    AST_Node* currentDuringVisit = nullptr;
    bool currentAfterChild = false;

private:
    void log(const std::string& text) { visits.push_back(text); }
    static std::string nameOf(AST_SymbolNode* symbol) { return symbol != nullptr ? symbol->name : "?"; }
};

class TreeTraversalTest : public TreeFixture
{
protected:
    AST_AggregateNode* aggregate(AstOp op, std::initializer_list<AST_Node*> children)
    {
        AST_AggregateNode* node = newInArena<AST_AggregateNode>(mArena, op, mArena);
        for (AST_Node* child : children)
            node->children.pushBack(child);
        return node;
    }
    AST_AggregateNode* indexList(std::initializer_list<uint32_t> indices)
    {
        AST_AggregateNode* list = aggregate(AstOp::Sequence, {});
        for (uint32_t index : indices)
            list->children.pushBack(intConstant(int32_t(index), U));
        return list;
    }
    AST_BinaryNode* binary(AstOp op, AST_TypedNode* left, AST_TypedNode* right)
    {
        return newInArena<AST_BinaryNode>(mArena, op, left, right);
    }
};

TEST_F(TreeTraversalTest, CallbacksComeBeforeAndAfterChildrenOneLevelDeeper)
{
    AST_SymbolNode* x = symbol("x", scalar(F));
    AST_SymbolNode* a = symbol("a", scalar(F));
    AST_DeclarationNode* declaration = newInArena<AST_DeclarationNode>(
        mArena, full(scalar(F)), binary(AstOp::Assign, x, binary(AstOp::Add, a, floatConstant(1.0f))));
    AST_Loop* loop = newInArena<AST_Loop>(mArena, AST_Loop::KIND_FOR, symbol("c", scalar(B)),
                                          symbol("inc", scalar(I)), symbol("body", scalar(I)));
    AST_SelectionNode* selection = newInArena<AST_SelectionNode>(
        mArena, FullType(), symbol("c", scalar(B)), newInArena<AST_Branch>(mArena, AstOp::Return, a), loop);
    AST_AggregateNode* root = aggregate(AstOp::Sequence, {declaration, selection});

    RecordingTraverser traverser;
    root->traverse(traverser);
    const std::vector<std::string> expected = {
        "pre aggregate@0",  "pre declaration@1", "pre binary@1", "symbol x@2",    "pre binary@2",
        "symbol a@3",       "constant@3",        "post binary@2", "post binary@1", "post declaration@1",
        "pre selection@1",  "symbol c@2",        "pre branch@2",  "symbol a@3",    "post branch@2",
        "pre loop@2",       "symbol c@3",        "symbol body@3", "symbol inc@3",  "post loop@2",
        "post selection@1", "post aggregate@0",
    };
    EXPECT_EQ(traverser.events, expected);
    EXPECT_EQ(traverser.depth, 0);

    // A pre-visit that answers false skips the children and the post-visit.
    RecordingTraverser stopping;
    stopping.stopAt = selection;
    root->traverse(stopping);
    EXPECT_EQ(stopping.events.size(), expected.size() - 10);
    EXPECT_EQ(stopping.events[stopping.events.size() - 2], "pre selection@1");
    EXPECT_EQ(stopping.depth, 0);

    // Without callbacks nothing happens, and nothing breaks.
    AST_Traverser silent;
    root->traverse(silent);
    EXPECT_EQ(silent.depth, 0);
}

TEST_F(TreeTraversalTest, EachNodeKindReachesItsOwnVisit)
{
    AST_SymbolNode* v = symbol("v", vec(F, 4));
    AST_SymbolNode* m = symbol("m", mat(F, 4, 3));
    AST_SymbolNode* c = symbol("c", scalar(B));
    AST_AggregateNode* call = aggregate(AstOp::FunctionCall, {v, v});
    call->plainName = "blend";
    call->name = "blend_float4_float4_";
    AST_SelectionNode* conditional = newInArena<AST_SelectionNode>(mArena, full(scalar(F)), c, v, v);
    struct Case
    {
        AST_Node* node;
        const char* visit;
    };
    const Case cases[] = {
        {newInArena<AST_DeclarationNode>(mArena, full(scalar(F)), v), "declaration v"},
        {newInArena<AST_DeclarationNode>(mArena, full(scalar(F)), binary(AstOp::Assign, v, floatConstant(2.0f))),
         "declaration v ="},
        {v, "symbol v"},
        {newInArena<AST_ConstantNode>(mArena, full(mat(F, 2, 3)), mArena), "constant 6"},
        {binary(AstOp::VectorSwizzle, v, indexList({2, 1, 0})), "swizzle 2 1 0"},
        {binary(AstOp::StructField, v, intConstant(1, U)), "member 1"},
        {binary(AstOp::IndexConstant, v, intConstant(2, U)), "constant index 2"},
        {binary(AstOp::IndexDynamic, v, symbol("i", scalar(I))), "index"},
        {binary(AstOp::MatrixSwizzle, m, indexList({0, 5})), "binary ."},
        {binary(AstOp::Multiply, v, v), "binary *"},
        {binary(AstOp::AddAssign, v, v), "binary +="},
        {newInArena<AST_UnaryNode>(mArena, AstOp::PostIncrement, v), "postfix ++"},
        {newInArena<AST_UnaryNode>(mArena, AstOp::PostDecrement, v), "postfix --"},
        {newInArena<AST_UnaryNode>(mArena, AstOp::PreIncrement, v), "unary ++"},
        {newInArena<AST_UnaryNode>(mArena, AstOp::FloatFromInt, v), "unary float"},
        {newInArena<AST_SelectionNode>(mArena, FullType(), c, v, nullptr), "if"},
        {conditional, "conditional"},
        {aggregate(AstOp::Sequence, {v, v}), "sequence 2"},
        {aggregate(AstOp::Scope, {v}), "scope 1"},
        {aggregate(AstOp::ConstructFloat3, {v}), "construct float3"},
        {aggregate(AstOp::ConstructFloat4x3, {m}), "construct float4x3"},
        {aggregate(AstOp::ConstructFloat3, {v, v}), "aggregate float3 2"},
        {aggregate(AstOp::ConstructStruct, {v}), "aggregate <struct> 1"},
        {aggregate(AstOp::BuiltinMin, {v, v}), "aggregate min 2"},
        {call, "call blend blend_float4_float4_"},
        {newInArena<AST_Loop>(mArena, AST_Loop::KIND_FOR, c, v, v), "for with increment"},
        {newInArena<AST_Loop>(mArena, AST_Loop::KIND_WHILE, c, nullptr, v), "while"},
        {newInArena<AST_Loop>(mArena, AST_Loop::KIND_DO_WHILE, c, nullptr, v), "do"},
        {newInArena<AST_Branch>(mArena, AstOp::Kill, nullptr), "branch kill"},
        {newInArena<AST_Branch>(mArena, AstOp::Return, v), "branch return"},
    };
    for (const Case& c : cases)
    {
        RecordingPass pass;
        c.node->traverse(pass);
        // One visit, no descent of traverse's own, nothing current afterwards.
        EXPECT_EQ(pass.visits, std::vector<std::string>{c.visit});
        EXPECT_EQ(pass.currentNode, nullptr) << c.visit;
        EXPECT_EQ(pass.depth, 0) << c.visit;
    }
}

TEST_F(TreeTraversalTest, PassesChooseTheirDescentAndTheFilterSkipsNodes)
{
    AST_SymbolNode* a = symbol("a", scalar(F));
    AST_SymbolNode* b = symbol("b", scalar(F));
    AST_BinaryNode* sum = binary(AstOp::Add, a, b);

    RecordingPass pass;
    pass.descend = true;
    sum->traverse(pass);
    EXPECT_EQ(pass.visits, (std::vector<std::string>{"binary +", "symbol a"}));
    EXPECT_EQ(pass.currentDuringVisit, a);
    EXPECT_TRUE(pass.currentAfterChild);
    EXPECT_EQ(pass.currentNode, nullptr);

    RecordingPass filtered;
    filtered.descend = true;
    filtered.rejected = a;
    sum->traverse(filtered);
    EXPECT_EQ(filtered.visits, std::vector<std::string>{"binary +"});

    RecordingPass unfiltered;
    unfiltered.rejected = sum;
    unfiltered.useFilter = 0;
    sum->traverse(unfiltered);
    EXPECT_EQ(unfiltered.visits, std::vector<std::string>{"binary +"});
}
}
