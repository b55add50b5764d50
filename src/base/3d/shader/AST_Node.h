#pragma once
// Base of the syntax-tree node classes of the shading-language compiler, which derive from it in
// the compiler's folder; it sits here because function symbols hold and clone their bodies. Nodes
// live in the compile's arena and are never deleted one by one; a node copies itself (and
// everything below it) into another arena, which is how function bodies outlive the parse that
// made them, and copies itself with a concrete type in place of the generic ones, which is how a
// generic function gets its instance for a type.
#include "base/3d/shader/FullType.h"

class ArenaAllocator;
struct AST_Traverser;
class ShaderParseContext;
class AST_TypedNode;
class AST_OperatorNode;
class AST_ConstantNode;
class AST_AggregateNode;
class AST_BinaryNode;
class AST_SelectionNode;
class AST_SymbolNode;
class AST_DeclarationNode;
class AST_Branch;

class AST_Node
{
public:
    // Visits the node and, as the traverser's callbacks ask, its children.
    virtual void traverse(AST_Traverser& traverser) = 0;
    // A deep copy in arena; the copy carries no source position.
    virtual AST_Node* clone(ArenaAllocator& arena) const = 0;
    // A deep copy in arena in which every generic basic type inside a type is anyType.
    virtual AST_Node* cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                       const QsTType* anyType) const = 0;

    // This node as one of the node classes, or null. Unary nodes and loops have no query of their
    // own: they are told apart through asOperator and the op, or while traversing.
    virtual AST_TypedNode* asTyped() { return nullptr; }
    virtual AST_OperatorNode* asOperator() { return nullptr; }
    virtual AST_ConstantNode* asConstant() { return nullptr; }
    virtual AST_AggregateNode* asAggregate() { return nullptr; }
    virtual AST_BinaryNode* asBinary() { return nullptr; }
    virtual AST_SelectionNode* asSelection() { return nullptr; }
    virtual AST_SymbolNode* asSymbol() { return nullptr; }
    virtual AST_DeclarationNode* asDeclaration() { return nullptr; }
    virtual AST_Branch* asBranch() { return nullptr; }

    const AST_TypedNode* asTyped() const { return const_cast<AST_Node*>(this)->asTyped(); }
    const AST_OperatorNode* asOperator() const { return const_cast<AST_Node*>(this)->asOperator(); }
    const AST_ConstantNode* asConstant() const { return const_cast<AST_Node*>(this)->asConstant(); }
    const AST_AggregateNode* asAggregate() const { return const_cast<AST_Node*>(this)->asAggregate(); }
    const AST_BinaryNode* asBinary() const { return const_cast<AST_Node*>(this)->asBinary(); }
    const AST_SelectionNode* asSelection() const { return const_cast<AST_Node*>(this)->asSelection(); }
    const AST_SymbolNode* asSymbol() const { return const_cast<AST_Node*>(this)->asSymbol(); }
    const AST_DeclarationNode* asDeclaration() const { return const_cast<AST_Node*>(this)->asDeclaration(); }
    const AST_Branch* asBranch() const { return const_cast<AST_Node*>(this)->asBranch(); }

    SourceLocation location;

protected:
    AST_Node() = default;
    AST_Node(const AST_Node&) = default;
    AST_Node& operator=(const AST_Node&) = default;
    ~AST_Node() = default;
};
