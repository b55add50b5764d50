#pragma once
// Walking the syntax tree. `AST_Traverser` is the plain record that every node's traverse drives:
// one callback per node family, called before and/or after the node's children. `CodeTraverser`
// is the visitor every pass over the tree is built on (the out-parameter check, the code
// generator): it turns each visited node into one typed call and never descends on its own, so a
// pass visits the children it wants in the order it wants by calling traverse on them.
#include <cstdint>

#include "base/3d/shader/FullType.h"
#include "base/3d/shadercompiler/AstNodes.h"

struct AST_Traverser
{
    // Callbacks of the families with children get isPreVisit and answer whether to visit the
    // children; symbols and constants have none.
    bool (*declarationCallback)(bool isPreVisit, AST_DeclarationNode* node, AST_Traverser* traverser) = nullptr;
    void (*symbolCallback)(AST_SymbolNode* node, AST_Traverser* traverser) = nullptr;
    void (*constantCallback)(AST_ConstantNode* node, AST_Traverser* traverser) = nullptr;
    bool (*binaryCallback)(bool isPreVisit, AST_BinaryNode* node, AST_Traverser* traverser) = nullptr;
    bool (*unaryCallback)(bool isPreVisit, AST_UnaryNode* node, AST_Traverser* traverser) = nullptr;
    bool (*selectionCallback)(bool isPreVisit, AST_SelectionNode* node, AST_Traverser* traverser) = nullptr;
    bool (*aggregateCallback)(bool isPreVisit, AST_AggregateNode* node, AST_Traverser* traverser) = nullptr;
    bool (*loopCallback)(bool isPreVisit, AST_Loop* node, AST_Traverser* traverser) = nullptr;
    bool (*branchCallback)(bool isPreVisit, AST_Branch* node, AST_Traverser* traverser) = nullptr;

    // Raised by one while a node's children are visited.
    int32_t depth = 0;
    // Whether a node's callback runs before, and after, its children.
    uint8_t preVisit = 1;
    uint8_t postVisit = 0;
};

class CodeTraverser : public AST_Traverser
{
public:
    virtual ~CodeTraverser() = default;

    // False skips the node.
    virtual bool filterNode(AST_Node* node) = 0;
    // initializer is null for a declaration without one.
    virtual void visitDeclaration(const FullType& type, AST_SymbolNode* symbol, AST_TypedNode* initializer) = 0;
    virtual void visitSymbol(AST_SymbolNode* symbol) = 0;
    virtual void visitConstant(AstVector<ConstantValue>& values) = 0;
    // VectorSwizzle with the selected components in order.
    virtual void visitSwizzle(AST_TypedNode* base, const int32_t* components, uint32_t count) = 0;
    // StructField.
    virtual void visitMemberSelect(AST_TypedNode* base, int32_t fieldIndex) = 0;
    // IndexConstant.
    virtual void visitConstantIndex(AST_TypedNode* base, int32_t index) = 0;
    // IndexDynamic.
    virtual void visitIndex(AST_TypedNode* base, AST_TypedNode* index) = 0;
    // Every other binary node, MatrixSwizzle included.
    virtual void visitBinary(AstOp op, const FullType& resultType, AST_TypedNode* left, AST_TypedNode* right) = 0;
    // Every unary node but the postfix ones.
    virtual void visitUnary(AstOp op, const FullType& resultType, AST_TypedNode* operand) = 0;
    // PostIncrement and PostDecrement.
    virtual void visitPostfix(AstOp op, AST_TypedNode* operand) = 0;
    virtual void visitIfStatement(AST_TypedNode* condition, AST_Node* trueBranch, AST_Node* falseBranch) = 0;
    virtual void visitConditional(AST_TypedNode* condition, AST_Node* trueBranch, AST_Node* falseBranch) = 0;
    // Sequence (isScope false) and Scope (true).
    virtual void visitSequence(AstVector<AST_Node*>& children, bool isScope) = 0;
    // A numeric constructor with exactly one argument.
    virtual void visitConstruct(AstOp op, AST_Node* argument) = 0;
    // Every other aggregate but calls.
    virtual void visitAggregate(AstOp op, AstVector<AST_Node*>& children) = 0;
    // name is the callee's mangled name.
    virtual void visitFunctionCall(const char* plainName, const char* name, AstVector<AST_Node*>& children) = 0;
    virtual void visitForLoop(AST_TypedNode* condition, AST_Node* increment, AST_Node* body) = 0;
    virtual void visitWhileLoop(AST_TypedNode* condition, AST_Node* body) = 0;
    virtual void visitDoWhileLoop(AST_Node* body, AST_TypedNode* condition) = 0;
    virtual void visitBranch(AstOp op, AST_TypedNode* value) = 0;

    // When set, every visit asks filterNode first.
    uint8_t useFilter = 1;
    // The node being visited; null outside a visit. Visits nest, and each restores it.
    AST_Node* currentNode = nullptr;

protected:
    // Callbacks set to the adapters, depth 0, pre-visits only, the filter on.
    CodeTraverser();
    CodeTraverser(const CodeTraverser&) = delete;
    CodeTraverser& operator=(const CodeTraverser&) = delete;
};
