// The type rules of operator nodes: which operands an operator takes and what type its result
// has. A binary operator on values of different sizes works on the smaller size: the larger
// operand is truncated by a constructor put around it, while a scalar beside a vector or matrix
// stays as it is and is broadcast when code is generated.
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"

namespace operator_promotion_detail
{
// The qualifiers a truncated assigned value keeps: const, uniform, global and perwave.
constexpr uint32_t ASSIGNED_VALUE_QUALIFIERS = 0x1d;

bool isIntegerBase(uint32_t base)
{
    return base == QsTType::BASE_INT || base == QsTType::BASE_UINT || base == QsTType::BASE_INT16 ||
           base == QsTType::BASE_UINT16;
}

bool isFloatBase(uint32_t base)
{
    return base == QsTType::BASE_FLOAT || base == QsTType::BASE_HALF;
}

// Size of one row (a vector's count, a matrix's row length), and the number of rows.
uint32_t primarySize(const QsTType* type)
{
    switch (type->kind)
    {
    case QsTType::KIND_VECTOR: return type->getVectorSize();
    case QsTType::KIND_MATRIX: return type->getColumns();
    default: return 1;
    }
}

uint32_t secondarySize(const QsTType* type)
{
    return type->kind == QsTType::KIND_MATRIX ? type->getRows() : 1;
}

bool isComparison(AstOp op)
{
    return op == AstOp::Equal || op == AstOp::NotEqual || (op >= AstOp::Less && op <= AstOp::GreaterEqual);
}

bool isShiftOrBitwise(AstOp op)
{
    return op == AstOp::ShiftRight || op == AstOp::ShiftLeft || op == AstOp::BitwiseAnd || op == AstOp::BitwiseOr ||
           op == AstOp::BitwiseXor;
}

bool isLogical(AstOp op)
{
    return op == AstOp::LogicalOr || op == AstOp::LogicalXor || op == AstOp::LogicalAnd;
}

bool isIntegerCompoundAssignment(AstOp op)
{
    return op >= AstOp::AndAssign && op <= AstOp::ShiftRightAssign;
}

bool isArithmeticOrCompound(AstOp op)
{
    return (op >= AstOp::Add && op <= AstOp::BitwiseXor) || (op >= AstOp::AddAssign && op <= AstOp::ShiftRightAssign);
}

bool isMatrixVectorPair(const QsTType* a, const QsTType* b)
{
    return (a->kind == QsTType::KIND_MATRIX && b->kind == QsTType::KIND_VECTOR) ||
           (a->kind == QsTType::KIND_VECTOR && b->kind == QsTType::KIND_MATRIX);
}

// A constructor aggregate of op around operand, typed as given, where the operand is.
AST_TypedNode* constructAround(ShaderParseContext& context, AstOp op, AST_TypedNode* operand, const FullType& type)
{
    AST_AggregateNode* node = newInArena<AST_AggregateNode>(context.arena, op, context.arena);
    node->location = operand->location;
    node->type = type;
    node->children.pushBack(operand);
    return node;
}
}

bool AST_UnaryNode::promote(ShaderParseContext& context)
{
    using namespace operator_promotion_detail;
    if (operand == nullptr || operand->type.type == nullptr)
        return false;
    const FullType& operandType = operand->type;
    const QsTType* record = operandType.type;
    bool numeric = record->isNumeric();
    uint32_t base = numeric ? record->base : BASIC_TYPE_NONE;
    bool fits;
    switch (op)
    {
    case AstOp::Negate:
    case AstOp::PostIncrement:
    case AstOp::PostDecrement:
    case AstOp::PreIncrement:
    case AstOp::PreDecrement:
        fits = numeric && base != QsTType::BASE_BOOL;
        break;
    case AstOp::LogicalNot:
        fits = numeric && base == QsTType::BASE_BOOL;
        break;
    case AstOp::BitwiseNot:
        fits = numeric && isIntegerBase(base);
        break;
    case AstOp::Dereference:
        if (record->kind != QsTType::KIND_POINTER)
            return false;
        type = operandType;
        type.type = record->element;
        type.mangledName = nullptr;
        return true;
    case AstOp::AddressOf:
        if (record->kind != QsTType::KIND_TEXTURE || context.compiler == nullptr)
            return false;
        type = operandType;
        type.type = context.compiler->getPointerType(record);
        type.mangledName = nullptr;
        return true;
    case AstOp::ConstructArray:
        fits = record->kind == QsTType::KIND_ARRAY;
        break;
    default:
        fits = numeric && isFloatBase(base);
        break;
    }
    if (!fits)
        return false;
    type = operandType;
    return true;
}

bool AST_BinaryNode::promote(ShaderParseContext& context)
{
    using namespace operator_promotion_detail;
    if (left == nullptr || right == nullptr || left->type.type == nullptr || right->type.type == nullptr)
        return false;
    const QsTType* leftType = left->type.type;
    const QsTType* rightType = right->type.type;
    if (op == AstOp::Assign && QsTType::isAssignableResource(leftType, rightType))
    {
        type = left->type;
        return true;
    }
    if (!leftType->isNumeric() || !rightType->isNumeric())
        return false;
    if (isIntegerBase(leftType->base) && isFloatBase(rightType->base))
        return false;
    type = left->type;

    if (leftType->kind == QsTType::KIND_SCALAR && rightType->kind == QsTType::KIND_SCALAR)
    {
        bool bothInteger = isIntegerBase(leftType->base) && isIntegerBase(rightType->base);
        if (isShiftOrBitwise(op))
            return bothInteger;
        if (isComparison(op))
        {
            type = context.scalarFullType(QsTType::BASE_BOOL, 0);
            return true;
        }
        if (isLogical(op))
        {
            if (leftType->base != QsTType::BASE_BOOL || rightType->base != QsTType::BASE_BOOL)
                return false;
            type = context.scalarFullType(QsTType::BASE_BOOL, 0);
            return true;
        }
        if (isIntegerCompoundAssignment(op) && !bothInteger)
            return false;
        return leftType->base == rightType->base;
    }

    bool assignment = isAssignmentOp(op);
    uint32_t leftRow = primarySize(leftType);
    uint32_t leftRows = secondarySize(leftType);
    uint32_t rightRow = primarySize(rightType);
    uint32_t rightRows = secondarySize(rightType);
    // The shape of the result: the non-scalar operand's, or the one no larger in both sizes.
    uint32_t u;
    uint32_t v;
    if (leftType->kind == QsTType::KIND_SCALAR)
    {
        u = rightRow;
        v = rightRows;
    }
    else if (rightType->kind == QsTType::KIND_SCALAR)
    {
        u = leftRow;
        v = leftRows;
    }
    else if (leftRow <= rightRow && leftRows <= rightRows)
    {
        u = leftRow;
        v = leftRows;
    }
    else if (rightRow <= leftRow && rightRows <= leftRows)
    {
        u = rightRow;
        v = rightRows;
    }
    else
    {
        return false;
    }

    if (leftRow > u || leftRows > v)
    {
        // An assignment cannot write a part of its target through a truncated copy.
        if (assignment)
            return false;
        FullType truncated = context.numericFullType(leftType->base, 0, u, v);
        left = constructAround(context, constructorOpFor(rightType), left, truncated);
        type = truncated;
    }
    if (rightRow > u || rightRows > v)
    {
        FullType truncated = context.numericFullType(rightType->base, 0, u, v);
        right = constructAround(context, constructorOpFor(leftType), right, truncated);
    }

    leftType = left->type.type;
    rightType = right->type.type;
    if (leftType == nullptr || rightType == nullptr)
        return false;
    uint32_t resultBase;
    if (isComparison(op))
    {
        if (isMatrixVectorPair(leftType, rightType) || leftType->base != rightType->base)
            return false;
        resultBase = QsTType::BASE_BOOL;
    }
    else if (op == AstOp::Assign || isArithmeticOrCompound(op))
    {
        if (op == AstOp::Assign &&
            (primarySize(rightType) != primarySize(leftType) || secondarySize(rightType) != secondarySize(leftType)))
        {
            FullType widened = context.numericFullType(leftType->base, right->type.qualifiers & ASSIGNED_VALUE_QUALIFIERS,
                                                       primarySize(leftType), secondarySize(leftType));
            right = constructAround(context, constructorOpFor(leftType), right, widened);
            rightType = right->type.type;
            u = primarySize(leftType);
            v = secondarySize(leftType);
            if (rightType == nullptr)
                return false;
        }
        if (isMatrixVectorPair(leftType, rightType) || leftType->base != rightType->base)
            return false;
        resultBase = leftType->base;
    }
    else
    {
        return false;
    }

    type = context.numericFullType(resultBase, 0, u, v);
    if (assignment && type.type != left->type.type)
        return false;
    return true;
}
