#include "base/3d/shadercompiler/AstNodes.h"

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"

namespace ast_nodes_detail
{
constexpr uint32_t CONSTANT_QUALIFIERS = QUALIFIER_CONST | QUALIFIER_LITERAL | QUALIFIER_UNIFORM;

template <typename T>
T* cloneOf(const T* node, ArenaAllocator& arena)
{
    return node != nullptr ? static_cast<T*>(node->clone(arena)) : nullptr;
}

template <typename T>
T* cloneWithAnyTypeOf(const T* node, ArenaAllocator& arena, ShaderParseContext& context, const QsTType* anyType)
{
    return node != nullptr ? static_cast<T*>(node->cloneWithAnyType(arena, context, anyType)) : nullptr;
}

// The store whose records a copy's types are: the target arena's, or the context's when the arena
// has none.
QislCompiler* storeFor(ArenaAllocator& arena, ShaderParseContext& context)
{
    return arena.getOwner() != nullptr ? arena.getOwner() : context.compiler;
}

// The type of a copy made for anyType: generic basic types replaced, the cached name dropped.
FullType substitutedType(const FullType& type, ArenaAllocator& arena, ShaderParseContext& context,
                         const QsTType* anyType)
{
    FullType copy = type;
    copy.compiler = storeFor(arena, context);
    if (copy.compiler != nullptr)
        copy.type = copy.compiler->specialize(type.type, anyType);
    copy.semantic = arenaCopyText(arena, type.semantic);
    copy.mangledName = nullptr;
    return copy;
}

void copyAggregateFields(const AST_AggregateNode& source, AST_AggregateNode& copy, ArenaAllocator& arena)
{
    copy.name = arenaCopyText(arena, source.name);
    copy.plainName = arenaCopyText(arena, source.plainName);
    copy.semantic = arenaCopyText(arena, source.semantic);
}
}

FullType copyFullType(const FullType& type, ArenaAllocator& arena)
{
    FullType copy = type;
    if (arena.getOwner() != nullptr)
        copy.compiler = arena.getOwner();
    copy.semantic = arenaCopyText(arena, type.semantic);
    copy.mangledName = arenaCopyText(arena, type.mangledName);
    return copy;
}

uint32_t constantComponentCount(const QsTType* type)
{
    if (type == nullptr)
        return 0;
    switch (type->kind)
    {
    case QsTType::KIND_SCALAR: return 1;
    case QsTType::KIND_VECTOR: return type->getVectorSize();
    case QsTType::KIND_MATRIX: return type->getRows() * type->getColumns();
    default: return 0;
    }
}

AST_SymbolNode* makeSymbolNode(const QsTVariable& variable, const SourceLocation& location, ArenaAllocator& arena)
{
    AST_SymbolNode* node =
        newInArena<AST_SymbolNode>(arena, variable.type, int32_t(variable.id), variable.name, variable.type.semantic);
    node->location = location;
    return node;
}

bool AST_TypedNode::isArrayNode() const
{
    return type.type != nullptr && type.type->kind == QsTType::KIND_ARRAY;
}

bool AST_TypedNode::isPointerNode() const
{
    return type.type != nullptr && type.type->kind == QsTType::KIND_POINTER;
}

// --- Symbols -------------------------------------------------------------------------------------

AST_SymbolNode::AST_SymbolNode(const FullType& nodeType, int32_t symbolId, const char* symbolName,
                               const char* symbolSemantic)
    : AST_TypedNode(nodeType)
    , id(symbolId)
    , name(symbolName != nullptr ? symbolName : "")
    , semantic(symbolSemantic)
{
}

AST_Node* AST_SymbolNode::clone(ArenaAllocator& arena) const
{
    return newInArena<AST_SymbolNode>(arena, copyFullType(type, arena), id, arenaCopyText(arena, name),
                                      arenaCopyText(arena, semantic));
}

AST_Node* AST_SymbolNode::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                           const QsTType* anyType) const
{
    return newInArena<AST_SymbolNode>(arena, ast_nodes_detail::substitutedType(type, arena, context, anyType), id,
                                      arenaCopyText(arena, name), arenaCopyText(arena, semantic));
}

// --- Constants -----------------------------------------------------------------------------------

AST_ConstantNode::AST_ConstantNode(const FullType& nodeType, ArenaAllocator& arena)
    : AST_TypedNode(nodeType)
    , values(&arena)
{
    type.qualifiers = ast_nodes_detail::CONSTANT_QUALIFIERS;
    values.resize(constantComponentCount(type.type));
}

AST_Node* AST_ConstantNode::clone(ArenaAllocator& arena) const
{
    AST_ConstantNode* copy = newInArena<AST_ConstantNode>(arena, copyFullType(type, arena), arena);
    copy->type.qualifiers = type.qualifiers;
    copy->values.clear();
    copy->values.reserve(values.size());
    for (const ConstantValue& value : values)
        copy->values.pushBack(value);
    return copy;
}

AST_Node* AST_ConstantNode::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext&, const QsTType*) const
{
    return clone(arena);
}

void AST_ConstantNode::ensureComponent(uint32_t index)
{
    if (values.size() <= index)
        values.resize(index + 1);
}

void AST_ConstantNode::setIntComponent(uint32_t index, int32_t value, uint32_t basicType)
{
    ensureComponent(index);
    values[index] = ConstantValue::makeInt(value, basicType);
}

void AST_ConstantNode::setFloatComponent(uint32_t index, float value, uint32_t basicType)
{
    ensureComponent(index);
    values[index] = ConstantValue::makeFloat(value, basicType);
}

void AST_ConstantNode::setBoolComponent(uint32_t index, bool value)
{
    ensureComponent(index);
    values[index] = ConstantValue::makeBool(value);
}

void AST_ConstantNode::setUintLength(uint32_t length)
{
    ensureComponent(0);
    values[0] = ConstantValue::makeUint(length, QsTType::BASE_UINT);
}

void AST_ConstantNode::copyConstantValues(const AST_ConstantNode& other)
{
    if (&other == this)
        return;
    values.clear();
    values.reserve(other.values.size());
    for (const ConstantValue& value : other.values)
        values.pushBack(value);
}

// --- Declarations --------------------------------------------------------------------------------

AST_DeclarationNode::AST_DeclarationNode(const FullType& nodeType, AST_TypedNode* declaredNode)
    : AST_TypedNode(nodeType)
    , declarator(declaredNode)
{
}

AST_Node* AST_DeclarationNode::clone(ArenaAllocator& arena) const
{
    return newInArena<AST_DeclarationNode>(arena, copyFullType(type, arena),
                                           ast_nodes_detail::cloneOf(declarator, arena));
}

AST_Node* AST_DeclarationNode::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                                const QsTType* anyType) const
{
    return newInArena<AST_DeclarationNode>(
        arena, ast_nodes_detail::substitutedType(type, arena, context, anyType),
        ast_nodes_detail::cloneWithAnyTypeOf(declarator, arena, context, anyType));
}

// --- Operators -----------------------------------------------------------------------------------

AST_BinaryNode::AST_BinaryNode(AstOp nodeOp, AST_TypedNode* leftOperand, AST_TypedNode* rightOperand)
    : AST_OperatorNode(nodeOp)
    , left(leftOperand)
    , right(rightOperand)
{
}

AST_Node* AST_BinaryNode::clone(ArenaAllocator& arena) const
{
    AST_TypedNode* leftCopy = ast_nodes_detail::cloneOf(left, arena);
    AST_TypedNode* rightCopy = ast_nodes_detail::cloneOf(right, arena);
    AST_BinaryNode* copy = newInArena<AST_BinaryNode>(arena, op, leftCopy, rightCopy);
    copy->type = copyFullType(type, arena);
    return copy;
}

AST_Node* AST_BinaryNode::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                           const QsTType* anyType) const
{
    AST_TypedNode* leftCopy = ast_nodes_detail::cloneWithAnyTypeOf(left, arena, context, anyType);
    AST_TypedNode* rightCopy = ast_nodes_detail::cloneWithAnyTypeOf(right, arena, context, anyType);
    AST_BinaryNode* copy = newInArena<AST_BinaryNode>(arena, op, leftCopy, rightCopy);
    copy->type = ast_nodes_detail::substitutedType(type, arena, context, anyType);
    return copy;
}

AST_UnaryNode::AST_UnaryNode(AstOp nodeOp, AST_TypedNode* operandNode)
    : AST_OperatorNode(nodeOp)
    , operand(operandNode)
{
}

AST_Node* AST_UnaryNode::clone(ArenaAllocator& arena) const
{
    AST_UnaryNode* copy = newInArena<AST_UnaryNode>(arena, op, ast_nodes_detail::cloneOf(operand, arena));
    copy->type = copyFullType(type, arena);
    return copy;
}

AST_Node* AST_UnaryNode::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                          const QsTType* anyType) const
{
    AST_UnaryNode* copy = newInArena<AST_UnaryNode>(
        arena, op, ast_nodes_detail::cloneWithAnyTypeOf(operand, arena, context, anyType));
    copy->type = ast_nodes_detail::substitutedType(type, arena, context, anyType);
    return copy;
}

AST_AggregateNode::AST_AggregateNode(AstOp nodeOp, ArenaAllocator& arena)
    : AST_OperatorNode(nodeOp)
    , children(&arena)
{
}

AST_Node* AST_AggregateNode::clone(ArenaAllocator& arena) const
{
    AST_AggregateNode* copy = newInArena<AST_AggregateNode>(arena, op, arena);
    copy->type = copyFullType(type, arena);
    ast_nodes_detail::copyAggregateFields(*this, *copy, arena);
    copy->children.reserve(children.size());
    for (const AST_Node* child : children)
        copy->children.pushBack(ast_nodes_detail::cloneOf(child, arena));
    return copy;
}

AST_Node* AST_AggregateNode::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                              const QsTType* anyType) const
{
    AST_AggregateNode* copy = newInArena<AST_AggregateNode>(arena, op, arena);
    copy->type = ast_nodes_detail::substitutedType(type, arena, context, anyType);
    ast_nodes_detail::copyAggregateFields(*this, *copy, arena);
    copy->children.reserve(children.size());
    for (const AST_Node* child : children)
        copy->children.pushBack(ast_nodes_detail::cloneWithAnyTypeOf(child, arena, context, anyType));
    // A generic function calling a generic function calls the callee's instance for the same type.
    if (op == AstOp::FunctionCall && name != nullptr)
        copy->name = context.instantiatedFunctionName(name, anyType);
    return copy;
}

// --- Statements ----------------------------------------------------------------------------------

AST_SelectionNode::AST_SelectionNode(const FullType& nodeType, AST_TypedNode* conditionNode, AST_Node* trueNode,
                                     AST_Node* falseNode)
    : AST_TypedNode(nodeType)
    , condition(conditionNode)
    , trueBranch(trueNode)
    , falseBranch(falseNode)
{
}

AST_Node* AST_SelectionNode::clone(ArenaAllocator& arena) const
{
    AST_Node* falseCopy = ast_nodes_detail::cloneOf(falseBranch, arena);
    AST_Node* trueCopy = ast_nodes_detail::cloneOf(trueBranch, arena);
    AST_TypedNode* conditionCopy = ast_nodes_detail::cloneOf(condition, arena);
    // An if statement has an all-zero type, and so has its copy.
    FullType copyType = type.type != nullptr ? copyFullType(type, arena) : FullType();
    return newInArena<AST_SelectionNode>(arena, copyType, conditionCopy, trueCopy, falseCopy);
}

AST_Node* AST_SelectionNode::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                              const QsTType* anyType) const
{
    AST_Node* falseCopy = ast_nodes_detail::cloneWithAnyTypeOf(falseBranch, arena, context, anyType);
    AST_Node* trueCopy = ast_nodes_detail::cloneWithAnyTypeOf(trueBranch, arena, context, anyType);
    AST_TypedNode* conditionCopy = ast_nodes_detail::cloneWithAnyTypeOf(condition, arena, context, anyType);
    FullType copyType =
        type.type != nullptr ? ast_nodes_detail::substitutedType(type, arena, context, anyType) : FullType();
    return newInArena<AST_SelectionNode>(arena, copyType, conditionCopy, trueCopy, falseCopy);
}

AST_Loop::AST_Loop(int32_t loopKind, AST_TypedNode* conditionNode, AST_Node* incrementNode, AST_Node* bodyNode)
    : kind(loopKind)
    , condition(conditionNode)
    , increment(incrementNode)
    , body(bodyNode)
{
}

AST_Node* AST_Loop::clone(ArenaAllocator& arena) const
{
    AST_Node* bodyCopy = ast_nodes_detail::cloneOf(body, arena);
    AST_Node* incrementCopy = ast_nodes_detail::cloneOf(increment, arena);
    AST_TypedNode* conditionCopy = ast_nodes_detail::cloneOf(condition, arena);
    return newInArena<AST_Loop>(arena, kind, conditionCopy, incrementCopy, bodyCopy);
}

AST_Node* AST_Loop::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                     const QsTType* anyType) const
{
    AST_Node* bodyCopy = ast_nodes_detail::cloneWithAnyTypeOf(body, arena, context, anyType);
    AST_Node* incrementCopy = ast_nodes_detail::cloneWithAnyTypeOf(increment, arena, context, anyType);
    AST_TypedNode* conditionCopy = ast_nodes_detail::cloneWithAnyTypeOf(condition, arena, context, anyType);
    return newInArena<AST_Loop>(arena, kind, conditionCopy, incrementCopy, bodyCopy);
}

AST_Branch::AST_Branch(AstOp branchOp, AST_TypedNode* returnedValue)
    : op(branchOp)
    , value(returnedValue)
{
}

AST_Node* AST_Branch::clone(ArenaAllocator& arena) const
{
    return newInArena<AST_Branch>(arena, op, ast_nodes_detail::cloneOf(value, arena));
}

AST_Node* AST_Branch::cloneWithAnyType(ArenaAllocator& arena, ShaderParseContext& context,
                                       const QsTType* anyType) const
{
    return newInArena<AST_Branch>(arena, op, ast_nodes_detail::cloneWithAnyTypeOf(value, arena, context, anyType));
}
