#pragma once
// The pass that finds out which parameters a function body assigns, so that an "out" parameter
// left unassigned can be reported. It walks the body with its own scopes (a local that shadows a
// parameter hides it), collects the variables written by plain assignments and by "out" arguments
// of calls, and sets one bit per parameter in a bit vector its caller owns. The walk is not
// path-sensitive; only an assignment before any return (in visiting order) counts.
//
// It also turns the Sequence branches of if statements into Scope aggregates, so declarations in
// a branch get their own scope here and in code generation.
#include <cstdint>
#include <vector>

#include "base/3d/shadercompiler/AstTraverser.h"

class ArenaAllocator;
class QsTFunction;
class QsTSymbol;
class QsTVariable;
class SymbolTable;

class CheckFunction final : public CodeTraverser
{
public:
    // assignedBits: bit i of word i / 32 per parameter; the pass only sets bits.
    CheckFunction(SymbolTable& table, ArenaAllocator& nodeArena, QsTFunction& checkedFunction, uint32_t* bits);

    // False when the function has no body to walk (an external body written as assembly text).
    bool run();

    bool filterNode(AST_Node* node) override;
    void visitDeclaration(const FullType& type, AST_SymbolNode* symbol, AST_TypedNode* initializer) override;
    void visitSymbol(AST_SymbolNode* symbol) override;
    void visitConstant(AstVector<ConstantValue>& values) override;
    void visitSwizzle(AST_TypedNode* base, const int32_t* components, uint32_t count) override;
    void visitMemberSelect(AST_TypedNode* base, int32_t fieldIndex) override;
    void visitConstantIndex(AST_TypedNode* base, int32_t index) override;
    void visitIndex(AST_TypedNode* base, AST_TypedNode* index) override;
    void visitBinary(AstOp op, const FullType& resultType, AST_TypedNode* left, AST_TypedNode* right) override;
    void visitUnary(AstOp op, const FullType& resultType, AST_TypedNode* operand) override;
    void visitPostfix(AstOp op, AST_TypedNode* operand) override;
    void visitIfStatement(AST_TypedNode* condition, AST_Node* trueBranch, AST_Node* falseBranch) override;
    void visitConditional(AST_TypedNode* condition, AST_Node* trueBranch, AST_Node* falseBranch) override;
    void visitSequence(AstVector<AST_Node*>& children, bool isScope) override;
    void visitConstruct(AstOp op, AST_Node* argument) override;
    void visitAggregate(AstOp op, AstVector<AST_Node*>& children) override;
    void visitFunctionCall(const char* plainName, const char* name, AstVector<AST_Node*>& children) override;
    void visitForLoop(AST_TypedNode* condition, AST_Node* increment, AST_Node* body) override;
    void visitWhileLoop(AST_TypedNode* condition, AST_Node* body) override;
    void visitDoWhileLoop(AST_Node* body, AST_TypedNode* condition) override;
    void visitBranch(AstOp op, AST_TypedNode* value) override;

    SymbolTable& symbolTable;
    ArenaAllocator& arena;
    QsTFunction& function;
    uint32_t* assignedBits;
    std::vector<QsTVariable*> parameterVariables;
    // Set while the expression being visited is written to.
    uint8_t collecting = 0;
    // 0 at statement level.
    int32_t expressionDepth = 0;
    uint8_t returnSeen = 0;
    std::vector<QsTSymbol*> writtenSymbols;

private:
    void traverseWith(AST_Node* node, bool collect);
    // Visits the child as a write target (or not), marks what it wrote when asked, and forgets it.
    void writeContext(AST_Node* node, bool collect, bool mark);
    void markAssigned(size_t from);
    // The arguments of a call or built-in, written through where the callee's parameter says so.
    void visitArguments(const QsTFunction* callee, AstVector<AST_Node*>& children);
};
