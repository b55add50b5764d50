#pragma once
// Lowers the checked syntax tree of a QiSL function into an `IrProgram` in the structured form:
// straight-line instructions over numbered registers, if statements and loops as guarded sections
// (SCOND, SLOOP, SRELOOP, EXITCOND). Each expression visit pushes its value on a value stack that
// the parent pops; accesses (swizzles, members, indices) only extend an access chain and emit
// LOAD/EXTRACT or STORE/INSERT when the value is read or written. Functions an entry point calls
// are queued and generated after it; the programs live in the compile's program cache.
#include <cstdint>
#include <map>
#include <vector>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shadercompiler/AstTraverser.h"
#include "base/3d/shadercompiler/IrProgram.h"

class QislCompiler;
class QsTFunction;
class QsTVariable;
class SymbolTable;

class CreateIR final : public CodeTraverser
{
public:
    static constexpr uint32_t MAX_CHAIN = 8;

    // The unit of the value stack: a register (or a reference register) with an access chain.
    struct ExprValue
    {
        uint32_t reg = 0;
        const QsTType* type = nullptr;
        uint32_t chain[MAX_CHAIN] = {};
        uint32_t chainLength = 0;
    };

    CreateIR(QislCompiler& compiler, SymbolTable& table, ArenaAllocator& arena);
    ~CreateIR() override;

    // The function's program from the cache, generated on a miss; null without a body or after a
    // code generation error. The driver's call (nested false) also generates every queued callee
    // and fails when a function reachable from this one calls itself, directly or through others.
    IrProgram* generateFunction(QsTFunction* function, bool nested = false);

    bool filterNode(AST_Node*) override { return true; }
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

private:
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t registerCount(const QsTType* type) const;
    ExprValue allocRegisters(const QsTType* type, const char* name);
    ExprValue resolveValue(const ExprValue& value, const QsTType* wantedType);
    void emitExtract(const ExprValue& dst, const ExprValue& source);
    void emitInsert(const ExprValue& target, const ExprValue& source);
    void emitAssign(const ExprValue& target, const ExprValue& source, uint32_t opcode);
    void emitIncrement(const ExprValue& target, const ExprValue& result, bool isPostfix, uint32_t one,
                       uint32_t opcode);
    void appendChain(ExprValue& value, const uint32_t* entries, uint32_t count, const QsTType* elementType);
    const QsTType* elementTypeOf(const QsTType* type) const;
    const QsTType* valueType(const QsTType* type) const;
    uint32_t basicTypeOf(const QsTType* type) const;
    uint32_t constantOne(uint32_t basicType);
    static uint32_t typedOpcode(uint32_t column, uint32_t basicType);
    void visitChild(AST_Node* node, bool lvalue);
    ExprValue pop();
    void push(const ExprValue& value);
    void pushVoid(const QsTType* type);
    void emit(uint32_t opcode, const std::vector<uint32_t>& dests, const std::vector<uint32_t>& sources);
    void emitMovRegisters(const ExprValue& target, const ExprValue& source);
    void visitLoop(AST_TypedNode* condition, AST_Node* increment, AST_Node* body, bool isDoWhile);
    // False after reporting the function that calls itself, directly or through others.
    bool checkRecursion(const QsTFunction* entry);

    QislCompiler& mCompiler;
    SymbolTable& mTable;
    ArenaAllocator& mArena;
    IrProgram* mProgram = nullptr;
    IrCode* mSection = nullptr;
    IrCode* mEpilogue = nullptr;
    IrCode* mContinueCode = nullptr;
    uint32_t mLoopPredicate = 0;
    uint8_t mInLoopBody = 0;
    ExprValue mReturnValue;
    const QsTType* mReturnType = nullptr;
    bool mLvalue = false;
    // Set while the value being visited is itself the target of an assignment.
    bool mAssignTarget = false;
    std::vector<ExprValue> mStack;
    int32_t mDepth = 0;
    bool mError = false;
    std::vector<QsTFunction*> mQueue;
    // Registers of the variables that have them.
    std::map<const QsTVariable*, ExprValue> mVariableValues;
    // Callees of every generated function, for the recursion check.
    std::map<const QsTFunction*, std::vector<const QsTFunction*>> mCalls;
    const QsTFunction* mCurrentFunction = nullptr;
};
