#include "base/3d/shadercompiler/AstOp.h"

#include "base/3d/shader/FullType.h"
#include "base/3d/shader/QsTType.h"

namespace ast_op_detail
{
struct OpInfo
{
    const char* name;
    uint32_t flags;
};

constexpr uint32_t C = AST_OP_CONSTRUCTOR;
constexpr uint32_t BUILTIN = AST_OP_BUILTIN | AST_OP_FLAG_1;
constexpr uint32_t OUTPUT = AST_OP_BUILTIN_OUTPUT | AST_OP_FLAG_1;
constexpr uint32_t ASSIGN = AST_OP_ASSIGNMENT | AST_OP_FLAG_1 | AST_OP_FLAG_2;
constexpr uint32_t STEP = AST_OP_FLAG_1 | AST_OP_FLAG_2;

const OpInfo OPS[AST_OP_COUNT] = {
    {"<null>", 0}, {"<seq>", 0}, {"<scope>", 0}, {"<fncall>", 0}, {"<fndef>", 0}, {"<params>", 0},
    {"-", 0}, {"!", 0}, {"~", 0}, {"->", 0}, {"&", 0},
    {"++", STEP}, {"--", STEP}, {"++", STEP}, {"--", STEP},
    // Conversions, 15 to 56.
    {"bool", 0}, {"bool", 0}, {"bool", 0}, {"bool", 0}, {"bool", 0}, {"bool", 0},
    {"float", 0}, {"float", 0}, {"float", 0}, {"float", 0}, {"float", 0}, {"float", 0},
    {"half", 0}, {"half", 0}, {"half", 0}, {"half", 0}, {"half", 0}, {"half", 0},
    {"int", 0}, {"int", 0}, {"int", 0}, {"int", 0}, {"int", 0}, {"int", 0},
    {"uint", 0}, {"uint", 0}, {"uint", 0}, {"uint", 0}, {"uint", 0}, {"uint", 0},
    {"int16_t", 0}, {"int16_t", 0}, {"int16_t", 0}, {"int16_t", 0}, {"int16_t", 0}, {"int16_t", 0},
    {"uint16_t", 0}, {"uint16_t", 0}, {"uint16_t", 0}, {"uint16_t", 0}, {"uint16_t", 0}, {"uint16_t", 0},
    // Binary operators, 57 to 83.
    {"+", 0}, {"-", 0}, {"*", 0}, {"/", 0}, {"%", 0}, {">>", 0}, {"<<", 0}, {"&", 0}, {"|", 0}, {"^", 0},
    {"==", 0}, {"!=", 0}, {"==", 0}, {"!=", 0}, {"<", 0}, {">", 0}, {"<=", 0}, {">=", 0}, {",", 0},
    {"||", 0}, {"^^", 0}, {"&&", 0}, {"[]", 0}, {"[]", 0}, {".", 0}, {".", 0}, {".", 0},
    // Branches, 84 to 87.
    {"kill", 0}, {"return", 0}, {"break", 0}, {"continue", 0},
    // Constructors, 88 to 136.
    {"int", C}, {"int2", C}, {"int3", C}, {"int4", C},
    {"uint", C}, {"uint2", C}, {"uint3", C}, {"uint4", C},
    {"int16_t", C}, {"int16_t2", C}, {"int16_t3", C}, {"int16_t4", C},
    {"uint16_t", C}, {"uint16_t2", C}, {"uint16_t3", C}, {"uint16_t4", C},
    {"bool", C}, {"bool2", C}, {"bool3", C}, {"bool4", C},
    {"float", C}, {"float2", C}, {"float3", C}, {"float4", C},
    {"half", C}, {"half2", C}, {"half3", C}, {"half4", C},
    {"float2x2", C}, {"float2x3", C}, {"float2x4", C}, {"float3x2", C}, {"float3x3", C}, {"float3x4", C},
    {"float4x2", C}, {"float4x3", C}, {"float4x4", C},
    {"half2x2", C}, {"half2x3", C}, {"half2x4", C}, {"half3x2", C}, {"half3x3", C}, {"half3x4", C},
    {"half4x2", C}, {"half4x3", C}, {"half4x4", C},
    {"<struct>", C}, {"<array>", C}, {"<pointer>", C},
    // Assignments, 137 to 147.
    {"=", ASSIGN}, {"+=", ASSIGN}, {"-=", ASSIGN}, {"*=", ASSIGN}, {"/=", ASSIGN}, {"%=", ASSIGN},
    {"&=", ASSIGN}, {"|=", ASSIGN}, {"^=", ASSIGN}, {"<<=", ASSIGN}, {">>=", ASSIGN},
    // Built-in functions, 148 to 183.
    {"min", BUILTIN}, {"max", BUILTIN}, {"saturate", BUILTIN}, {"clamp", BUILTIN}, {"floor", BUILTIN},
    {"ceil", BUILTIN}, {"round", BUILTIN}, {"radians", BUILTIN}, {"degrees", BUILTIN}, {"sin", BUILTIN},
    {"cos", BUILTIN}, {"tan", BUILTIN}, {"asin", BUILTIN}, {"acos", BUILTIN}, {"atan", BUILTIN},
    {"atan2", BUILTIN}, {"pow", BUILTIN}, {"exp", BUILTIN}, {"log", BUILTIN}, {"exp2", BUILTIN},
    {"log2", BUILTIN}, {"log10", BUILTIN}, {"sqrt", BUILTIN}, {"rsqrt", BUILTIN}, {"abs", BUILTIN},
    {"sign", BUILTIN}, {"frac", BUILTIN}, {"trunc", BUILTIN}, {"fmod", BUILTIN},
    {"intBitsToFloat", BUILTIN}, {"uintBitsToFloat", BUILTIN}, {"floatBitsToInt", BUILTIN},
    {"floatBitsToUint", BUILTIN}, {"findLSB", BUILTIN}, {"findMSB", BUILTIN}, {"bitCount", BUILTIN},
    {"length", 0}, {"?:", 0}, {"isConst", BUILTIN}, {"debugShaderCompiler", BUILTIN},
    // Built-in output functions, 188 to 197.
    {"setColorOutput", OUTPUT}, {"setColorOutputF32", OUTPUT}, {"setColorOutputS16", OUTPUT},
    {"setColorOutputS32", OUTPUT}, {"setColorOutputU16", OUTPUT}, {"setColorOutputU32", OUTPUT},
    {"setDepthOutput", OUTPUT}, {"setDepthGreaterEqualOutput", OUTPUT}, {"setDepthLessEqualOutput", OUTPUT},
    {"setSampleMaskOutput", OUTPUT},
};

bool inTable(AstOp op)
{
    return astOpIndex(op) >= 0 && astOpIndex(op) < AST_OP_COUNT;
}

// The scalar constructor of the basic types that have no matrix constructors.
AstOp integerScalarConstructor(uint32_t base)
{
    switch (base)
    {
    case QsTType::BASE_INT: return AstOp::ConstructInt;
    case QsTType::BASE_UINT: return AstOp::ConstructUint;
    case QsTType::BASE_INT16: return AstOp::ConstructInt16;
    case QsTType::BASE_UINT16: return AstOp::ConstructUint16;
    case QsTType::BASE_BOOL: return AstOp::ConstructBool;
    default: return AstOp::Null;
    }
}
}

const char* astOpName(AstOp op)
{
    if (!ast_op_detail::inTable(op))
        return ast_op_detail::OPS[0].name;
    return ast_op_detail::OPS[astOpIndex(op)].name;
}

uint32_t astOpFlags(AstOp op)
{
    if (!ast_op_detail::inTable(op))
        return 0;
    return ast_op_detail::OPS[astOpIndex(op)].flags;
}

AstOp constructorOpFor(const QsTType* type)
{
    if (type == nullptr)
        return AstOp::Null;
    switch (type->kind)
    {
    case QsTType::KIND_SCALAR:
    case QsTType::KIND_VECTOR:
    case QsTType::KIND_MATRIX:
    {
        // A vector of n adds n - 1 to its scalar's op; matrices of rows x columns add 3 x rows +
        // columns to a base below the scalar op.
        int32_t count = type->kind == QsTType::KIND_VECTOR ? int32_t(type->getVectorSize()) : 1;
        int32_t rows = int32_t(type->getRows());
        int32_t columns = int32_t(type->getColumns());
        if (type->base == QsTType::BASE_FLOAT || type->base == QsTType::BASE_HALF)
        {
            bool isFloat = type->base == QsTType::BASE_FLOAT;
            if (type->kind == QsTType::KIND_MATRIX)
                return astOpFromIndex((isFloat ? 108 : 117) + 3 * rows + columns);
            return astOpFromIndex(astOpIndex(isFloat ? AstOp::ConstructFloat : AstOp::ConstructHalf) + count - 1);
        }
        AstOp scalar = ast_op_detail::integerScalarConstructor(type->base);
        if (scalar == AstOp::Null || type->kind == QsTType::KIND_MATRIX)
            return AstOp::Null;
        return astOpFromIndex(astOpIndex(scalar) + count - 1);
    }
    case QsTType::KIND_STRUCT: return AstOp::ConstructStruct;
    case QsTType::KIND_ARRAY: return AstOp::ConstructArray;
    case QsTType::KIND_POINTER: return AstOp::ConstructPointer;
    default: return AstOp::Null;
    }
}

AstOp constructorOpFor(const FullType& type)
{
    return constructorOpFor(type.type);
}
