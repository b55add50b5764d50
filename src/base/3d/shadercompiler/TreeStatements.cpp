// Building statements, lists, declarations and dot selections of the syntax tree. Like the
// expression builders, these answer null or the unchanged input when they refuse; the selection
// and declaration builders report their own errors and set the error flag.
#include <cstdint>
#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/FunctionCalls.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"
#include "base/3d/shadercompiler/TreeBuilding.h"

namespace tree_statements_detail
{
constexpr uint32_t VALUE_CLASS_QUALIFIERS = QUALIFIER_CONST | QUALIFIER_UNIFORM | QUALIFIER_GLOBAL | QUALIFIER_PERWAVE;

AST_TypedNode* boolCondition(AST_TypedNode* condition, ShaderParseContext& context)
{
    if (condition == nullptr || condition->type.type == nullptr || !condition->type.type->isNumeric() ||
        basicTypeOf(condition->type) == QsTType::BASE_BOOL)
        return condition;
    FullType target = sameShapeAs(condition->type.type, QsTType::BASE_BOOL, 0, context);
    AST_TypedNode* converted = ConvertBasicType(AstOp::ConstructBool, target, condition, context);
    return converted != nullptr ? converted : condition;
}

AST_AggregateNode* newAggregate(AstOp op, ShaderParseContext& context)
{
    return newInArena<AST_AggregateNode>(context.arena, op, context.arena);
}

void setLocationIfKnown(AST_Node* node, const SourceLocation& location)
{
    if (location.line != 0)
        node->location = location;
}

AST_ConstantNode* uintConstant(uint32_t value, const SourceLocation& location, ShaderParseContext& context)
{
    AST_ConstantNode* constant =
        BuildConstant(context.scalarFullType(QsTType::BASE_UINT, 0), location, context);
    constant->setIntComponent(0, int32_t(value), QsTType::BASE_UINT);
    return constant;
}

// Scalar for one component, a vector otherwise.
FullType componentsType(uint32_t base, uint32_t count, uint32_t qualifiers, ShaderParseContext& context)
{
    if (count <= 1)
        return context.scalarFullType(base, qualifiers);
    return context.numericFullType(base, qualifiers, count, 1);
}
}

AST_TypedNode* BuildComma(AST_TypedNode* left, AST_TypedNode* right, const SourceLocation& location,
                          ShaderParseContext& context)
{
    using namespace tree_statements_detail;
    if (left == nullptr || right == nullptr)
        return nullptr;
    if ((left->type.qualifiers & QUALIFIER_CONST) != 0 && (right->type.qualifiers & QUALIFIER_CONST) != 0)
        return right;
    AST_AggregateNode* list = left->asAggregate();
    if (list == nullptr || list->op != AstOp::Null)
    {
        list = newAggregate(AstOp::Null, context);
        list->children.pushBack(left);
    }
    list->children.pushBack(right);
    setLocationIfKnown(list, location);
    list->op = AstOp::Comma;
    list->type = right->type;
    list->type.qualifiers = 0;
    return list;
}

AST_SelectionNode* BuildIfStatement(AST_TypedNode* condition, AST_Node* trueStatement, AST_Node* falseStatement,
                                    const SourceLocation& location, ShaderParseContext& context)
{
    AST_SelectionNode* node = newInArena<AST_SelectionNode>(
        context.arena, FullType{}, tree_statements_detail::boolCondition(condition, context), trueStatement,
        falseStatement);
    node->location = location;
    return node;
}

AST_Loop* BuildLoop(int32_t kind, AST_TypedNode* condition, AST_Node* increment, AST_Node* body,
                    const SourceLocation& location, ShaderParseContext& context)
{
    AST_Loop* loop = newInArena<AST_Loop>(context.arena, kind, tree_statements_detail::boolCondition(condition, context),
                                          increment, body);
    loop->location = location;
    return loop;
}

AST_Branch* BuildBranch(AstOp op, const SourceLocation& location, ShaderParseContext& context)
{
    return BuildBranchWithValue(op, nullptr, location, context);
}

AST_Branch* BuildBranchWithValue(AstOp op, AST_TypedNode* value, const SourceLocation& location,
                                 ShaderParseContext& context)
{
    AST_Branch* branch = newInArena<AST_Branch>(context.arena, op, value);
    branch->location = location;
    return branch;
}

AST_AggregateNode* AppendToAggregate(AST_Node* left, AST_Node* right, const SourceLocation& location, AstOp op,
                                     ShaderParseContext& context)
{
    using namespace tree_statements_detail;
    if (left == nullptr && right == nullptr)
        return nullptr;
    AST_AggregateNode* list = left != nullptr ? left->asAggregate() : nullptr;
    if (list != nullptr && list->op == op)
    {
        if (right != nullptr)
            list->children.pushBack(right);
    }
    else
    {
        list = newAggregate(AstOp::Null, context);
        if (left != nullptr)
            list->children.pushBack(left);
        if (right != nullptr)
            list->children.pushBack(right);
    }
    setLocationIfKnown(list, location);
    return list;
}

AST_AggregateNode* WrapInAggregate(AST_Node* node, const SourceLocation& location, ShaderParseContext& context)
{
    if (node == nullptr)
        return nullptr;
    AST_AggregateNode* list = tree_statements_detail::newAggregate(AstOp::Null, context);
    if (AST_TypedNode* typed = node->asTyped())
        list->type = typed->type;
    list->children.pushBack(node);
    list->location = location.line != 0 ? location : node->location;
    return list;
}

AST_AggregateNode* MarkAggregateOp(AST_Node* node, AstOp op, const SourceLocation& location,
                                   ShaderParseContext& context)
{
    AST_AggregateNode* list = node != nullptr ? node->asAggregate() : nullptr;
    if (list == nullptr || list->op != AstOp::Null)
    {
        if (node != nullptr)
            list = WrapInAggregate(node, location, context);
        else
            list = tree_statements_detail::newAggregate(AstOp::Null, context);
    }
    list->op = op;
    tree_statements_detail::setLocationIfKnown(list, location);
    return list;
}

AST_Node* AppendAggregateChildren(AST_Node* list, AST_Node* other, ShaderParseContext& context)
{
    using namespace tree_statements_detail;
    if (list == nullptr)
        return other;
    if (other == nullptr)
        return list;
    AST_AggregateNode* target = list->asAggregate();
    if (target == nullptr || target->op != AstOp::Null)
    {
        target = newAggregate(AstOp::Null, context);
        target->children.pushBack(list);
    }
    if (AST_AggregateNode* source = other->asAggregate())
    {
        for (AST_Node* child : source->children)
            target->children.pushBack(child);
    }
    else
    {
        target->children.pushBack(other);
    }
    setLocationIfKnown(target, other->location);
    return target;
}

// --- Declarations --------------------------------------------------------------------------------

AST_DeclarationNode* BuildDeclaration(AST_SymbolNode* symbol, AST_TypedNode* initializer,
                                      const SourceLocation& location, ShaderParseContext& context)
{
    if (symbol == nullptr)
        return nullptr;
    AST_TypedNode* declarator = symbol;
    if (initializer != nullptr)
    {
        declarator = BuildAssignment(AstOp::Assign, symbol, initializer, location, true, context);
        if (declarator == nullptr)
        {
            ArenaScope scope(&context.arena);
            SmallBuffer variableText = typeText(symbol->type.qualifiers, symbol->type.type);
            SmallBuffer valueText = typeText(initializer->type.qualifiers, initializer->type.type);
            context.reportError(location, "Can't initialize", symbol->name, "%s with %s value", variableText.c_str(),
                                valueText.c_str());
            context.setErrorFlag();
            return nullptr;
        }
    }
    AST_DeclarationNode* node = newInArena<AST_DeclarationNode>(context.arena, symbol->type, declarator);
    node->location = location;
    return node;
}

AST_DeclarationNode* makeDeclaration(const QsTVariable& variable, const SourceLocation& location,
                                     ShaderParseContext& context)
{
    return BuildDeclaration(makeSymbolNode(variable, location, context.arena), nullptr, location, context);
}

AST_Node* AppendDeclaration(AST_Node* list, AST_SymbolNode* symbol, AST_TypedNode* initializer,
                            ShaderParseContext& context)
{
    using namespace tree_statements_detail;
    if (list == nullptr || symbol == nullptr)
        return list;
    AST_DeclarationNode* declaration = BuildDeclaration(symbol, initializer, symbol->location, context);
    if (declaration == nullptr)
        return list;
    if (list->asDeclaration() != nullptr)
        list = MarkAggregateOp(WrapInAggregate(list, list->location, context), AstOp::Sequence, {}, context);
    AST_AggregateNode* sequence = list->asAggregate();
    if (sequence == nullptr || sequence->op != AstOp::Sequence)
    {
        sequence = newAggregate(AstOp::Null, context);
        sequence->children.pushBack(list);
    }
    sequence->children.pushBack(declaration);
    setLocationIfKnown(sequence, declaration->location);
    sequence->op = AstOp::Sequence;
    return sequence;
}

AST_Node* AppendVariableDeclaration(AST_Node* list, const QsTVariable& variable, AST_TypedNode* initializer,
                                    ShaderParseContext& context)
{
    return AppendDeclaration(list, makeSymbolNode(variable, variable.type.location, context.arena), initializer,
                             context);
}

// --- Selections ----------------------------------------------------------------------------------

AST_AggregateNode* BuildSwizzleIndexList(const SwizzleSelection& selection, const SourceLocation& location,
                                         ShaderParseContext& context)
{
    using namespace tree_statements_detail;
    AST_AggregateNode* list = newAggregate(AstOp::Sequence, context);
    list->location = location;
    for (uint32_t i = 0; i < selection.count; ++i)
        list->children.pushBack(uintConstant(uint32_t(selection.components[i]), location, context));
    return list;
}

AST_TypedNode* BuildVectorSwizzle(const SwizzleSelection& selection, AST_TypedNode* base,
                                  const SourceLocation& location, const SourceLocation& fieldLocation,
                                  ShaderParseContext& context)
{
    using namespace tree_statements_detail;
    if (base == nullptr || base->type.type == nullptr)
        return nullptr;
    uint32_t basicType = basicTypeOf(base->type);
    if (AST_ConstantNode* constant = base->asConstant())
    {
        AST_ConstantNode* result =
            BuildConstant(componentsType(basicType, selection.count, 0, context), fieldLocation, context);
        result->values.clear();
        for (uint32_t i = 0; i < selection.count; ++i)
        {
            uint32_t component = uint32_t(selection.components[i]);
            result->values.pushBack(component < constant->values.size() ? constant->values[component]
                                                                          : ConstantValue{basicType, 0});
        }
        return result;
    }
    if (selection.count == 1)
        return BuildIndex(base, uintConstant(uint32_t(selection.components[0]), fieldLocation, context), location,
                          context);
    AST_BinaryNode* node = newInArena<AST_BinaryNode>(context.arena, AstOp::VectorSwizzle, base,
                                                      BuildSwizzleIndexList(selection, fieldLocation, context));
    node->location = location;
    node->type = componentsType(basicType, selection.count, base->type.qualifiers & VALUE_CLASS_QUALIFIERS, context);
    return node;
}

AST_TypedNode* BuildFieldSelection(AST_TypedNode* base, const SourceLocation& dotLocation, const char* field,
                                   const SourceLocation& fieldLocation, ShaderParseContext& context)
{
    using namespace tree_statements_detail;
    if (base == nullptr || base->type.type == nullptr || field == nullptr)
        return base;
    const QsTType* type = base->type.type;
    SwizzleSelection selection;
    switch (type->kind)
    {
    case QsTType::KIND_SCALAR:
    {
        if (!context.parseVectorSwizzle(field, 1, selection, fieldLocation))
            break;
        FullType target = componentsType(type->base, selection.count,
                                         base->type.qualifiers & (QUALIFIER_CONST | QUALIFIER_PERWAVE), context);
        AST_TypedNode* result =
            constructFromArgument(target, constructorOpFor(target), base, dotLocation, false, context);
        if (result != nullptr)
            return result;
        break;
    }
    case QsTType::KIND_VECTOR:
        if (!context.parseVectorSwizzle(field, type->getVectorSize(), selection, fieldLocation))
            break;
        if (AST_TypedNode* result = BuildVectorSwizzle(selection, base, dotLocation, fieldLocation, context))
            return result;
        break;
    case QsTType::KIND_MATRIX:
    {
        if (!context.parseMatrixSwizzle(field, type->getColumns(), type->getRows(), selection, fieldLocation))
            break;
        AST_BinaryNode* node = newInArena<AST_BinaryNode>(context.arena, AstOp::MatrixSwizzle, base,
                                                          BuildSwizzleIndexList(selection, fieldLocation, context));
        node->location = fieldLocation;
        node->type =
            componentsType(type->base, selection.count, base->type.qualifiers & VALUE_CLASS_QUALIFIERS, context);
        return node;
    }
    case QsTType::KIND_STRUCT:
    {
        const QsTStruct* definition = type->structDef;
        for (uint32_t i = 0; definition != nullptr && i < definition->getMemberCount(); ++i)
        {
            const QsTStructMember& member = definition->members[i];
            if (member.name == nullptr || std::strcmp(member.name, field) != 0)
                continue;
            AST_BinaryNode* node = newInArena<AST_BinaryNode>(context.arena, AstOp::StructField, base,
                                                              uintConstant(i, dotLocation, context));
            node->location = dotLocation;
            node->type = base->type;
            node->type.type = member.type;
            node->type.qualifiers = (base->type.qualifiers & VALUE_CLASS_QUALIFIERS) | member.qualifiers;
            node->type.semantic = member.semantic;
            node->type.mangledName = nullptr;
            return node;
        }
        context.reportError(dotLocation, " no such field in structure", field);
        break;
    }
    case QsTType::KIND_ARRAY:
        context.reportError(dotLocation, "cannot apply dot operator to an array", ".");
        break;
    default:
        context.reportError(dotLocation, " field selection requires structure, pointer, vector, or matrix on left hand side",
                            field);
        break;
    }
    context.setErrorFlag();
    return base;
}

// --- Other builders ------------------------------------------------------------------------------

AST_SymbolNode* BuildAsmBody(const char* text, const SourceLocation& location, bool pure, ShaderParseContext& context)
{
    FullType voidType = context.scalarFullType(QsTType::BASE_VOID, 0);
    AST_SymbolNode* node = newInArena<AST_SymbolNode>(context.arena, voidType, pure ? 1 : 0,
                                                      arenaCopyText(context.arena, text), nullptr);
    node->location = location;
    return node;
}

FullType ElementFullType(const AST_TypedNode* node, ShaderParseContext& context)
{
    if (node == nullptr)
        return context.scalarFullType(QsTType::BASE_FLOAT, 0);
    FullType type = node->type;
    if (type.type != nullptr && type.type->kind == QsTType::KIND_ARRAY)
        type.type = type.type->element;
    type.mangledName = nullptr;
    return type;
}
