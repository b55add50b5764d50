#pragma once
// The syntax tree of one QiSL program, between the parser and the code generator. Every node, and
// every text and list it holds, lives in the compile's arena and disappears with it: nodes are
// never deleted, and the destructors that exist only drop what a node just made and abandoned.
// Constructors leave the location zero; the builders set the location they want.
#include <cstdint>

#include "base/3d/shader/AST_Node.h"
#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/FullType.h"
#include "base/3d/shadercompiler/AstOp.h"
#include "base/3d/shadercompiler/AstVector.h"
#include "base/3d/shadercompiler/ConstantValue.h"

class QsTVariable;

class AST_TypedNode : public AST_Node
{
public:
    AST_TypedNode* asTyped() override { return this; }

    void setNodeType(const FullType& newType) { type = newType; }
    bool isArrayNode() const;
    bool isPointerNode() const;

    FullType type;

protected:
    AST_TypedNode() = default;
    explicit AST_TypedNode(const FullType& nodeType) : type(nodeType) {}
};

// A use of a variable or parameter; also a function body written as an assembly text.
class AST_SymbolNode final : public AST_TypedNode
{
public:
    AST_SymbolNode(const FullType& nodeType, int32_t symbolId, const char* symbolName, const char* symbolSemantic);

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;
    AST_SymbolNode* asSymbol() override { return this; }

    int32_t id = 0;           // the declaration id; 0 for a parameter without a name
    const char* name = "";    // arena text; empty for a parameter without a name
    const char* semantic = nullptr;
};

// A literal or folded value: one component per scalar of a scalar, vector or matrix type, none
// for other types.
class AST_ConstantNode final : public AST_TypedNode
{
public:
    // All components zero with no basic type yet; the type's qualifiers become const, literal and
    // uniform, whatever the caller gave.
    AST_ConstantNode(const FullType& nodeType, ArenaAllocator& arena);
    virtual ~AST_ConstantNode() = default;

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    // Constants keep their types: their copy is their clone.
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;
    AST_ConstantNode* asConstant() override { return this; }

    // Grows the components to index + 1 with zero entries.
    void ensureComponent(uint32_t index);
    void setIntComponent(uint32_t index, int32_t value, uint32_t basicType);
    void setFloatComponent(uint32_t index, float value, uint32_t basicType);
    void setBoolComponent(uint32_t index, bool value);
    // Component 0 as a uint, as array lengths are given.
    void setUintLength(uint32_t length);
    void copyConstantValues(const AST_ConstantNode& other);

    AstVector<ConstantValue> values;
};

class AST_DeclarationNode final : public AST_TypedNode
{
public:
    AST_DeclarationNode(const FullType& nodeType, AST_TypedNode* declaredNode);
    virtual ~AST_DeclarationNode() = default;

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;
    AST_DeclarationNode* asDeclaration() override { return this; }

    // The declared variable's symbol node, or the Assign node that initialises it.
    AST_TypedNode* declarator = nullptr;
};

class AST_OperatorNode : public AST_TypedNode
{
public:
    AST_OperatorNode* asOperator() override { return this; }
    // Checks the operand types and sets the node's result type; false when they do not fit.
    virtual bool promote(ShaderParseContext& context) = 0;

    AstOp op = AstOp::Null;

protected:
    explicit AST_OperatorNode(AstOp nodeOp) : op(nodeOp) {}
};

class AST_BinaryNode final : public AST_OperatorNode
{
public:
    AST_BinaryNode(AstOp nodeOp, AST_TypedNode* leftOperand, AST_TypedNode* rightOperand);

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;
    AST_BinaryNode* asBinary() override { return this; }
    // May put a truncating constructor around the larger operand.
    bool promote(ShaderParseContext& context) override;

    AST_TypedNode* left = nullptr;
    AST_TypedNode* right = nullptr;
};

class AST_UnaryNode final : public AST_OperatorNode
{
public:
    AST_UnaryNode(AstOp nodeOp, AST_TypedNode* operandNode);

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;
    bool promote(ShaderParseContext& context) override;

    AST_TypedNode* operand = nullptr;
};

// Sequences, scopes, calls, function definitions, parameter lists, constructors and built-in
// operations with their operands.
class AST_AggregateNode final : public AST_OperatorNode
{
public:
    AST_AggregateNode(AstOp nodeOp, ArenaAllocator& arena);

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    // A call in the copy calls the instance of a generic callee for anyType.
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;
    AST_AggregateNode* asAggregate() override { return this; }
    bool promote(ShaderParseContext&) override { return true; }

    AstVector<AST_Node*> children;
    const char* name = nullptr;      // mangled name of the called or defined function
    const char* plainName = nullptr; // its plain name
    const char* semantic = nullptr;  // its return semantic
    SourceLocation endLocation;      // the closing brace of a compound statement
};

// An if statement (no type) or a conditional expression (the type of its branches).
class AST_SelectionNode final : public AST_TypedNode
{
public:
    AST_SelectionNode(const FullType& nodeType, AST_TypedNode* conditionNode, AST_Node* trueNode, AST_Node* falseNode);

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;
    AST_SelectionNode* asSelection() override { return this; }

    AST_TypedNode* condition = nullptr;
    AST_Node* trueBranch = nullptr;
    AST_Node* falseBranch = nullptr;
};

class AST_Loop final : public AST_Node
{
public:
    static constexpr int32_t KIND_FOR = 0;
    static constexpr int32_t KIND_WHILE = 1;
    static constexpr int32_t KIND_DO_WHILE = 2;

    AST_Loop(int32_t loopKind, AST_TypedNode* conditionNode, AST_Node* incrementNode, AST_Node* bodyNode);

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;

    int32_t kind = KIND_FOR;
    AST_TypedNode* condition = nullptr;
    AST_Node* increment = nullptr; // for loops only
    AST_Node* body = nullptr;
};

// kill, return, break and continue.
class AST_Branch final : public AST_Node
{
public:
    AST_Branch(AstOp branchOp, AST_TypedNode* returnedValue);

    void traverse(AST_Traverser& traverser) override;
    AST_Node* clone(ArenaAllocator& arena) const override;
    AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                               const QsTType* anyType) const override;
    AST_Branch* asBranch() override { return this; }

    AstOp op = AstOp::Return;
    AST_TypedNode* value = nullptr;
};

// The type for a node of another arena: its store becomes the arena's (when the arena has one),
// its texts are copied into the arena.
FullType copyFullType(const FullType& type, ArenaAllocator& arena);
// Scalar components of a scalar, vector or matrix type; 0 for every other type.
uint32_t constantComponentCount(const QsTType* type);
// The symbol node of a use of the variable at location.
AST_SymbolNode* makeSymbolNode(const QsTVariable& variable, const SourceLocation& location, ArenaAllocator& arena);
