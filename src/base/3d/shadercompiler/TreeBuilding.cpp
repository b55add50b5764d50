#include "base/3d/shadercompiler/TreeBuilding.h"

#include <cmath>
#include <cstdint>
#include <span>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"

namespace tree_building_detail
{
constexpr uint32_t UNIFORM_OR_GLOBAL = QUALIFIER_UNIFORM | QUALIFIER_GLOBAL;
constexpr uint32_t AT_LEAST_PERWAVE = QUALIFIER_UNIFORM | QUALIFIER_GLOBAL | QUALIFIER_PERWAVE;

bool isConcreteBase(uint32_t base)
{
    return base >= QsTType::BASE_FLOAT && base <= QsTType::BASE_BOOL;
}

bool isSignedBase(uint32_t base)
{
    return base == QsTType::BASE_INT || base == QsTType::BASE_INT16;
}

bool isUnsignedBase(uint32_t base)
{
    return base == QsTType::BASE_UINT || base == QsTType::BASE_UINT16;
}

bool isFloatBase(uint32_t base)
{
    return base == QsTType::BASE_FLOAT || base == QsTType::BASE_HALF;
}

bool isIntegerBase(uint32_t base)
{
    return isSignedBase(base) || isUnsignedBase(base);
}

bool isNumericKind(const QsTType* type)
{
    return type != nullptr && type->isNumeric();
}

bool isKind(const AST_TypedNode* node, uint32_t kind)
{
    return node->type.type != nullptr && node->type.type->kind == kind;
}

// The basic type a scalar constructor op names; BASIC_TYPE_NONE for other ops.
uint32_t basicTypeOfScalarConstructor(AstOp op)
{
    switch (op)
    {
    case AstOp::ConstructInt: return QsTType::BASE_INT;
    case AstOp::ConstructUint: return QsTType::BASE_UINT;
    case AstOp::ConstructInt16: return QsTType::BASE_INT16;
    case AstOp::ConstructUint16: return QsTType::BASE_UINT16;
    case AstOp::ConstructBool: return QsTType::BASE_BOOL;
    case AstOp::ConstructFloat: return QsTType::BASE_FLOAT;
    case AstOp::ConstructHalf: return QsTType::BASE_HALF;
    default: return BASIC_TYPE_NONE;
    }
}

// The scalar constructor that converts to a common type of binary operands.
AstOp commonTypeConstructor(uint32_t base)
{
    switch (base)
    {
    case QsTType::BASE_HALF: return AstOp::ConstructHalf;
    case QsTType::BASE_INT: return AstOp::ConstructInt;
    case QsTType::BASE_UINT: return AstOp::ConstructUint;
    case QsTType::BASE_INT16: return AstOp::ConstructInt16;
    case QsTType::BASE_UINT16: return AstOp::ConstructUint16;
    default: return AstOp::ConstructFloat;
    }
}

// The value's shape with another basic type: (size, columns) of numericFullType.
FullType sameShape(const ShaderParseContext& context, const QsTType* type, uint32_t base, uint32_t qualifiers)
{
    uint32_t size = 1;
    uint32_t columns = 1;
    if (type->kind == QsTType::KIND_VECTOR)
    {
        size = type->getVectorSize();
    }
    else if (type->kind == QsTType::KIND_MATRIX)
    {
        size = type->getColumns();
        columns = type->getRows();
    }
    FullType shaped = context.numericFullType(base, qualifiers, size, columns);
    // A one-component vector stays a vector.
    if (type->kind == QsTType::KIND_VECTOR && size == 1 && context.compiler != nullptr)
        shaped.type = context.compiler->getVectorType(base, 1);
    return shaped;
}

// Truncation toward zero that keeps the low 32 bits, also for values that do not fit 32 bits.
uint32_t truncatedBits(float value)
{
    if (std::isnan(value))
        return 0;
    double t = std::trunc(double(value));
    if (t >= 9223372036854775807.0)
        return 0xFFFFFFFFu;
    if (t <= -9223372036854775808.0)
        return 0;
    return uint32_t(uint64_t(int64_t(t)));
}

bool convertComponent(const ConstantValue& in, uint32_t target, ConstantValue& out)
{
    uint32_t tag = in.basicType;
    if (!isConcreteBase(tag))
        return false;
    if (isFloatBase(target))
    {
        float value;
        if (isSignedBase(tag))
            value = float(in.asInt());
        else if (isUnsignedBase(tag))
            value = float(in.asUint());
        else if (tag == QsTType::BASE_BOOL)
            value = in.asBool() ? 1.0f : 0.0f;
        else
            value = in.asFloat();
        out = ConstantValue::makeFloat(value, target);
        return true;
    }
    if (isIntegerBase(target))
    {
        uint32_t bits;
        if (isFloatBase(tag))
            bits = truncatedBits(in.asFloat());
        else if (tag == QsTType::BASE_BOOL)
            bits = in.asBool() ? 1u : 0u;
        else
            bits = in.asUint();
        out = ConstantValue::makeUint(bits, target);
        return true;
    }
    // Bool: not zero, where a NaN counts as zero.
    bool value;
    if (isFloatBase(tag))
        value = in.asFloat() != 0.0f && !std::isnan(in.asFloat());
    else if (tag == QsTType::BASE_BOOL)
        value = in.asBool();
    else
        value = in.asUint() != 0;
    out = ConstantValue::makeBool(value);
    return true;
}

// One component of a fold; false when the op does not fold for the basic type.
bool foldComponent(AstOp op, uint32_t base, const ConstantValue& a, const ConstantValue& b, ConstantValue& out)
{
    bool isFloat = isFloatBase(base);
    bool isSigned = isSignedBase(base);
    if (isFloat)
    {
        float x = a.asFloat();
        float y = b.asFloat();
        float result;
        switch (op)
        {
        case AstOp::Add: result = x + y; break;
        case AstOp::Subtract: result = x - y; break;
        case AstOp::Multiply: result = x * y; break;
        case AstOp::Divide: result = (y == 0.0f || std::isnan(y)) ? 0.0f : x / y; break;
        default: return false;
        }
        out = ConstantValue::makeFloat(result, base);
        return true;
    }
    uint32_t x = a.asUint();
    uint32_t y = b.asUint();
    int32_t sx = a.asInt();
    int32_t sy = b.asInt();
    uint32_t result;
    switch (op)
    {
    case AstOp::Add: result = x + y; break;
    case AstOp::Subtract: result = x - y; break;
    case AstOp::Multiply: result = x * y; break;
    case AstOp::Divide:
        if (y == 0)
            result = 0;
        else if (isSigned)
            result = (sx == INT32_MIN && sy == -1) ? uint32_t(INT32_MIN) : uint32_t(sx / sy); // wraps, no trap
        else
            result = x / y;
        break;
    case AstOp::Modulo:
        if (y == 0)
            result = 0;
        else if (isSigned)
            result = (sy == -1) ? 0u : uint32_t(sx % sy);
        else
            result = x % y;
        break;
    case AstOp::ShiftLeft: result = x << (y % 32); break;
    case AstOp::ShiftRight:
        result = isSigned ? uint32_t(sx >> (y % 32)) : x >> (y % 32);
        break;
    case AstOp::BitwiseAnd: result = x & y; break;
    case AstOp::BitwiseOr: result = x | y; break;
    case AstOp::BitwiseXor: result = x ^ y; break;
    default: return false;
    }
    out = ConstantValue::makeUint(result, base);
    return true;
}

bool isRelational(AstOp op)
{
    return op == AstOp::Less || op == AstOp::Greater || op == AstOp::LessEqual || op == AstOp::GreaterEqual;
}

bool isLogical(AstOp op)
{
    return op == AstOp::LogicalOr || op == AstOp::LogicalXor || op == AstOp::LogicalAnd;
}

// Scalar of a numeric or bool type.
bool isScalarValue(const AST_TypedNode* node)
{
    const QsTType* type = node->type.type;
    return type != nullptr && type->kind == QsTType::KIND_SCALAR && isConcreteBase(type->base);
}

// The node converted to base in its own shape; null when the conversion fails.
AST_TypedNode* toBasicType(AST_TypedNode* node, uint32_t base, AstOp op, ShaderParseContext& context)
{
    if (basicTypeOf(node->type) == base)
        return node;
    if (node->type.type == nullptr || !node->type.type->isNumeric())
        return nullptr;
    FullType target = sameShape(context, node->type.type, base, node->type.qualifiers);
    return ConvertBasicType(op, target, node, context);
}

// The basic type both operands of an arithmetic, comparison or bitwise operator take; reports a
// constant that does not fit the other operand. BASIC_TYPE_NONE when there is none.
uint32_t commonBasicType(AST_TypedNode* left, AST_TypedNode* right, ShaderParseContext& context)
{
    uint32_t leftBase = basicTypeOf(left->type);
    uint32_t rightBase = basicTypeOf(right->type);
    AST_ConstantNode* leftConstant = left->asConstant();
    AST_ConstantNode* rightConstant = right->asConstant();
    uint32_t common;
    if (leftConstant == nullptr && rightConstant == nullptr)
    {
        if (leftBase != rightBase)
            return BASIC_TYPE_NONE;
        common = leftBase;
    }
    else if (leftConstant == nullptr || rightConstant == nullptr)
    {
        AST_ConstantNode* constant = leftConstant != nullptr ? leftConstant : rightConstant;
        AST_TypedNode* other = leftConstant != nullptr ? right : left;
        common = basicTypeOf(other->type);
        std::span<const ConstantValue> values(constant->values.data(), constant->values.size());
        if (!fitsBasicType(values, int32_t(common)))
        {
            ArenaScope scope(&context.arena);
            SmallBuffer token;
            constantText(values, token);
            SmallBuffer otherText = typeText(other->type.qualifiers, other->type.type);
            context.reportError(constant->location, "", token.c_str(), "constant value cannot be converted to %s",
                                otherText.c_str());
            return BASIC_TYPE_NONE;
        }
    }
    else
    {
        static const uint32_t PREFERENCE[] = {QsTType::BASE_FLOAT, QsTType::BASE_HALF,  QsTType::BASE_UINT,
                                              QsTType::BASE_INT,   QsTType::BASE_UINT16, QsTType::BASE_INT16};
        common = QsTType::BASE_INT;
        for (uint32_t candidate : PREFERENCE)
        {
            if (leftBase == candidate || rightBase == candidate)
            {
                common = candidate;
                break;
            }
        }
    }
    return common == QsTType::BASE_BOOL ? uint32_t(QsTType::BASE_INT) : common;
}
}

uint32_t binaryUniformity(uint32_t leftQualifiers, uint32_t rightQualifiers)
{
    using namespace tree_building_detail;
    if ((leftQualifiers & UNIFORM_OR_GLOBAL) != 0 && (rightQualifiers & UNIFORM_OR_GLOBAL) != 0)
        return QUALIFIER_GLOBAL;
    if ((leftQualifiers & AT_LEAST_PERWAVE) != 0 && (rightQualifiers & AT_LEAST_PERWAVE) != 0)
        return QUALIFIER_PERWAVE;
    return 0;
}

uint32_t conversionUniformity(uint32_t qualifiers)
{
    if ((qualifiers & tree_building_detail::UNIFORM_OR_GLOBAL) != 0)
        return QUALIFIER_GLOBAL;
    if ((qualifiers & QUALIFIER_PERWAVE) != 0)
        return QUALIFIER_PERWAVE;
    return 0;
}

AstOp conversionOpFor(uint32_t targetBasicType, uint32_t sourceBasicType)
{
    using namespace tree_building_detail;
    if (!isConcreteBase(targetBasicType) || !isConcreteBase(sourceBasicType) || targetBasicType == sourceBasicType)
        return AstOp::Null;
    // Each target's six sources in the order of the op table; the target itself is left out.
    static const uint32_t SOURCES[7][6] = {
        // float
        {QsTType::BASE_BOOL, QsTType::BASE_HALF, QsTType::BASE_INT, QsTType::BASE_UINT, QsTType::BASE_INT16,
         QsTType::BASE_UINT16},
        // half
        {QsTType::BASE_BOOL, QsTType::BASE_FLOAT, QsTType::BASE_INT, QsTType::BASE_UINT, QsTType::BASE_INT16,
         QsTType::BASE_UINT16},
        // int
        {QsTType::BASE_FLOAT, QsTType::BASE_HALF, QsTType::BASE_BOOL, QsTType::BASE_UINT, QsTType::BASE_INT16,
         QsTType::BASE_UINT16},
        // uint
        {QsTType::BASE_FLOAT, QsTType::BASE_HALF, QsTType::BASE_BOOL, QsTType::BASE_INT, QsTType::BASE_INT16,
         QsTType::BASE_UINT16},
        // int16_t
        {QsTType::BASE_FLOAT, QsTType::BASE_HALF, QsTType::BASE_BOOL, QsTType::BASE_INT, QsTType::BASE_UINT,
         QsTType::BASE_UINT16},
        // uint16_t
        {QsTType::BASE_FLOAT, QsTType::BASE_HALF, QsTType::BASE_BOOL, QsTType::BASE_INT, QsTType::BASE_UINT,
         QsTType::BASE_INT16},
        // bool
        {QsTType::BASE_INT, QsTType::BASE_UINT, QsTType::BASE_INT16, QsTType::BASE_UINT16, QsTType::BASE_FLOAT,
         QsTType::BASE_HALF},
    };
    static const AstOp FIRST[7] = {AstOp::FloatFromBool, AstOp::HalfFromBool,  AstOp::IntFromFloat,
                                   AstOp::UintFromFloat, AstOp::Int16FromFloat, AstOp::Uint16FromFloat,
                                   AstOp::BoolFromInt};
    uint32_t row = targetBasicType - QsTType::BASE_FLOAT;
    for (int32_t i = 0; i < 6; ++i)
    {
        if (SOURCES[row][i] == sourceBasicType)
            return astOpFromIndex(astOpIndex(FIRST[row]) + i);
    }
    return AstOp::Null;
}

AST_ConstantNode* BuildConstant(const FullType& type, const SourceLocation& location, ShaderParseContext& context)
{
    AST_ConstantNode* node = newInArena<AST_ConstantNode>(context.arena, type, context.arena);
    node->location = location;
    return node;
}

AST_TypedNode* ConvertBasicType(AstOp op, const FullType& target, AST_TypedNode* node, ShaderParseContext& context)
{
    using namespace tree_building_detail;
    if (node == nullptr || node->type.type == nullptr || isVoidType(node->type) ||
        isKind(node, QsTType::KIND_TEXTURE) || isKind(node, QsTType::KIND_SAMPLER))
        return nullptr;
    const QsTType* source = node->type.type;
    if (source == target.type)
        return node;
    if (target.type == nullptr && basicTypeOfScalarConstructor(op) == BASIC_TYPE_NONE)
        return nullptr;
    if (!source->isNumeric() || (target.type != nullptr && !target.type->isNumeric()))
        return nullptr;
    uint32_t targetBase = basicTypeOfScalarConstructor(op);
    if (targetBase == BASIC_TYPE_NONE)
        targetBase = target.type->base;
    uint32_t sourceBase = source->base;
    if (sourceBase == targetBase)
        return node;
    if (AST_ConstantNode* constant = node->asConstant())
        return FoldConstantConversion(targetBase, constant, context);
    if (!isConcreteBase(targetBase))
    {
        context.reportInternalError(node->location, "Bad promotion type");
        return nullptr;
    }
    AstOp conversion = conversionOpFor(targetBase, sourceBase);
    if (conversion == AstOp::Null)
    {
        context.reportInternalError(node->location, "Bad promotion node");
        return nullptr;
    }
    AST_UnaryNode* converted = newInArena<AST_UnaryNode>(context.arena, conversion, node);
    converted->type = sameShape(context, source, targetBase, conversionUniformity(node->type.qualifiers));
    converted->location = node->location;
    return converted;
}

AST_ConstantNode* FoldConstantConversion(uint32_t basicType, AST_ConstantNode* constant, ShaderParseContext& context)
{
    using namespace tree_building_detail;
    if (constant == nullptr)
        return nullptr;
    const QsTType* type = constant->type.type;
    if (type != nullptr && type->kind == QsTType::KIND_ARRAY)
    {
        context.reportInternalError(constant->location, "Cannot promote");
        return nullptr;
    }
    if (!isConcreteBase(basicType))
    {
        context.reportInternalError(constant->location, "Incorrect data type found");
        return nullptr;
    }
    FullType converted = constant->type;
    if (type != nullptr && type->isNumeric())
        converted = sameShape(context, type, basicType, 0);
    converted.location = constant->type.location;
    AST_ConstantNode* result = BuildConstant(converted, constant->location, context);
    result->values.clear();
    for (const ConstantValue& component : constant->values)
    {
        ConstantValue value;
        if (!convertComponent(component, basicType, value))
        {
            context.reportInternalError(constant->location, "Cannot promote");
            return nullptr;
        }
        result->values.pushBack(value);
    }
    return result;
}

AST_ConstantNode* FoldBinaryConstants(AstOp op, AST_ConstantNode* left, AST_ConstantNode* right,
                                      ShaderParseContext& context)
{
    using namespace tree_building_detail;
    if (left == nullptr || right == nullptr || left->type.type != right->type.type)
        return nullptr;
    const QsTType* type = left->type.type;
    if (type == nullptr || !type->isNumeric() || !isConcreteBase(type->base) || type->base == QsTType::BASE_BOOL)
        return nullptr;
    uint32_t base = type->base;
    uint32_t count = constantComponentCount(type);
    AstVector<ConstantValue> values(&context.arena);
    values.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        ConstantValue a = i < left->values.size() ? left->values[i] : ConstantValue{base, 0};
        ConstantValue b = i < right->values.size() ? right->values[i] : ConstantValue{base, 0};
        ConstantValue folded;
        if (!foldComponent(op, base, a, b, folded))
            return nullptr;
        values.pushBack(folded);
    }
    AST_ConstantNode* result = BuildConstant(left->type, left->location, context);
    result->values = values;
    return result;
}

AST_TypedNode* BuildBinaryMath(AstOp op, AST_TypedNode* left, AST_TypedNode* right, const SourceLocation& location,
                               ShaderParseContext& context)
{
    using namespace tree_building_detail;
    if (left == nullptr || right == nullptr || left->type.type == nullptr || right->type.type == nullptr)
        return nullptr;
    uint32_t uniformity = binaryUniformity(left->type.qualifiers, right->type.qualifiers);

    if (op == AstOp::ShiftRight || op == AstOp::ShiftLeft)
    {
        if (isKind(left, QsTType::KIND_ARRAY) || isKind(right, QsTType::KIND_ARRAY))
            return nullptr;
        uint32_t leftBase = basicTypeOf(left->type);
        if (!isIntegerBase(leftBase))
            return nullptr;
        right = toBasicType(right, leftBase, commonTypeConstructor(leftBase), context);
        if (right == nullptr)
            return nullptr;
    }
    else if (op == AstOp::Comma)
    {
    }
    else if (isLogical(op))
    {
        if (!isScalarValue(left) || !isScalarValue(right))
            return nullptr;
        left = toBasicType(left, QsTType::BASE_BOOL, AstOp::ConstructBool, context);
        right = left != nullptr ? toBasicType(right, QsTType::BASE_BOOL, AstOp::ConstructBool, context) : nullptr;
        if (left == nullptr || right == nullptr)
            return nullptr;
    }
    else
    {
        if (isRelational(op) && (isKind(left, QsTType::KIND_MATRIX) || isKind(right, QsTType::KIND_MATRIX) ||
                                 isKind(left, QsTType::KIND_ARRAY) || isKind(right, QsTType::KIND_ARRAY)))
            return nullptr;
        if (!isNumericKind(left->type.type) || !isNumericKind(right->type.type))
            return nullptr;
        uint32_t common = commonBasicType(left, right, context);
        if (common == BASIC_TYPE_NONE)
            return nullptr;
        AstOp constructor = commonTypeConstructor(common);
        left = toBasicType(left, common, constructor, context);
        right = left != nullptr ? toBasicType(right, common, constructor, context) : nullptr;
        if (left == nullptr || right == nullptr)
            return nullptr;
    }

    AST_BinaryNode* node = newInArena<AST_BinaryNode>(context.arena, op, left, right);
    node->location = location.line != 0 ? location : right->location;
    if (!node->promote(context))
        return nullptr;
    node->type.qualifiers = uniformity;
    AST_ConstantNode* leftConstant = node->left->asConstant();
    AST_ConstantNode* rightConstant = node->right->asConstant();
    if (leftConstant != nullptr && rightConstant != nullptr)
    {
        if (AST_ConstantNode* folded = FoldBinaryConstants(op, leftConstant, rightConstant, context))
            return folded;
    }
    return node;
}
