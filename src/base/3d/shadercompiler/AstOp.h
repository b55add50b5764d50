#pragma once
// The operators of the QiSL syntax tree. An operator node carries one of these; built-in
// functions of the standard library are declared under their display names, so the display name
// of an op is also how the code generator finds a built-in's declaration.
#include <cstdint>

struct FullType;
struct QsTType;

enum class AstOp : int32_t
{
    Null = 0,
    Sequence,
    Scope,
    FunctionCall,
    FunctionDefinition,
    Parameters,
    Negate,
    LogicalNot,
    BitwiseNot,
    Dereference,
    AddressOf,
    PostIncrement,
    PostDecrement,
    PreIncrement,
    PreDecrement,
    BoolFromInt, // 15
    BoolFromUint,
    BoolFromInt16,
    BoolFromUint16,
    BoolFromFloat,
    BoolFromHalf,
    FloatFromBool, // 21
    FloatFromHalf,
    FloatFromInt,
    FloatFromUint,
    FloatFromInt16,
    FloatFromUint16,
    HalfFromBool, // 27
    HalfFromFloat,
    HalfFromInt,
    HalfFromUint,
    HalfFromInt16,
    HalfFromUint16,
    IntFromFloat, // 33
    IntFromHalf,
    IntFromBool,
    IntFromUint,
    IntFromInt16,
    IntFromUint16,
    UintFromFloat, // 39
    UintFromHalf,
    UintFromBool,
    UintFromInt,
    UintFromInt16,
    UintFromUint16,
    Int16FromFloat, // 45
    Int16FromHalf,
    Int16FromBool,
    Int16FromInt,
    Int16FromUint,
    Int16FromUint16,
    Uint16FromFloat, // 51
    Uint16FromHalf,
    Uint16FromBool,
    Uint16FromInt,
    Uint16FromUint,
    Uint16FromInt16,
    Add, // 57
    Subtract,
    Multiply,
    Divide,
    Modulo,
    ShiftRight,
    ShiftLeft,
    BitwiseAnd,
    BitwiseOr,
    BitwiseXor,
    Equal, // 67
    NotEqual,
    VectorEqual,
    VectorNotEqual,
    Less, // 71
    Greater,
    LessEqual,
    GreaterEqual,
    Comma,
    LogicalOr, // 76
    LogicalXor,
    LogicalAnd,
    IndexConstant, // 79
    IndexDynamic,
    StructField,
    VectorSwizzle,
    MatrixSwizzle,
    Kill, // 84
    Return,
    Break,
    Continue,
    ConstructInt, // 88
    ConstructInt2,
    ConstructInt3,
    ConstructInt4,
    ConstructUint, // 92
    ConstructUint2,
    ConstructUint3,
    ConstructUint4,
    ConstructInt16, // 96
    ConstructInt16_2,
    ConstructInt16_3,
    ConstructInt16_4,
    ConstructUint16, // 100
    ConstructUint16_2,
    ConstructUint16_3,
    ConstructUint16_4,
    ConstructBool, // 104
    ConstructBool2,
    ConstructBool3,
    ConstructBool4,
    ConstructFloat, // 108
    ConstructFloat2,
    ConstructFloat3,
    ConstructFloat4,
    ConstructHalf, // 112
    ConstructHalf2,
    ConstructHalf3,
    ConstructHalf4,
    ConstructFloat2x2, // 116
    ConstructFloat2x3,
    ConstructFloat2x4,
    ConstructFloat3x2,
    ConstructFloat3x3,
    ConstructFloat3x4,
    ConstructFloat4x2,
    ConstructFloat4x3,
    ConstructFloat4x4,
    ConstructHalf2x2, // 125
    ConstructHalf2x3,
    ConstructHalf2x4,
    ConstructHalf3x2,
    ConstructHalf3x3,
    ConstructHalf3x4,
    ConstructHalf4x2,
    ConstructHalf4x3,
    ConstructHalf4x4,
    ConstructStruct, // 134
    ConstructArray,
    ConstructPointer,
    Assign, // 137
    AddAssign,
    SubtractAssign,
    MultiplyAssign,
    DivideAssign,
    ModuloAssign,
    AndAssign,
    OrAssign,
    XorAssign,
    ShiftLeftAssign,
    ShiftRightAssign,
    BuiltinMin, // 148
    BuiltinMax,
    BuiltinSaturate,
    BuiltinClamp,
    BuiltinFloor,
    BuiltinCeil,
    BuiltinRound,
    BuiltinRadians,
    BuiltinDegrees,
    BuiltinSin,
    BuiltinCos,
    BuiltinTan,
    BuiltinAsin,
    BuiltinAcos,
    BuiltinAtan,
    BuiltinAtan2,
    BuiltinPow,
    BuiltinExp,
    BuiltinLog,
    BuiltinExp2,
    BuiltinLog2,
    BuiltinLog10,
    BuiltinSqrt,
    BuiltinRsqrt,
    BuiltinAbs,
    BuiltinSign,
    BuiltinFrac,
    BuiltinTrunc,
    BuiltinFmod,
    BuiltinIntBitsToFloat,
    BuiltinUintBitsToFloat,
    BuiltinFloatBitsToInt,
    BuiltinFloatBitsToUint,
    BuiltinFindLSB,
    BuiltinFindMSB,
    BuiltinBitCount, // 183
    ArrayLength,
    Conditional,
    BuiltinIsConst,
    BuiltinDebugShaderCompiler,
    BuiltinSetColorOutput, // 188
    BuiltinSetColorOutputF32,
    BuiltinSetColorOutputS16,
    BuiltinSetColorOutputS32,
    BuiltinSetColorOutputU16,
    BuiltinSetColorOutputU32,
    BuiltinSetDepthOutput,
    BuiltinSetDepthGreaterEqualOutput,
    BuiltinSetDepthLessEqualOutput,
    BuiltinSetSampleMaskOutput, // 197
};

constexpr int32_t AST_OP_COUNT = 198;

// Bits of an op's property word.
enum AstOpFlags : uint32_t
{
    AST_OP_FLAG_1 = 0x1, // kept with the table, read by nothing
    AST_OP_FLAG_2 = 0x2, // kept with the table, read by nothing
    AST_OP_ASSIGNMENT = 0x4,
    AST_OP_CONSTRUCTOR = 0x8,
    AST_OP_BUILTIN = 0x10,        // a built-in function declared by its display name
    AST_OP_BUILTIN_OUTPUT = 0x20, // a built-in output function declared by its display name
};

constexpr int32_t astOpIndex(AstOp op)
{
    return static_cast<int32_t>(op);
}
constexpr AstOp astOpFromIndex(int32_t index)
{
    return static_cast<AstOp>(index);
}

// "+", "<fncall>", "float3", "sin", ...; "<null>" for a value outside the table.
const char* astOpName(AstOp op);
// 0 for a value outside the table.
uint32_t astOpFlags(AstOp op);
inline bool isAssignmentOp(AstOp op)
{
    return (astOpFlags(op) & AST_OP_ASSIGNMENT) != 0;
}
// The numeric constructors, ConstructInt to ConstructHalf4x4.
inline bool isNumericConstructorOp(AstOp op)
{
    return op >= AstOp::ConstructInt && op <= AstOp::ConstructHalf4x4;
}

// The op that constructs a value of the type: numeric scalars and vectors of every basic type,
// float and half matrices, structs, arrays and pointers; Null for everything else (matrices of
// the integer and bool types among them).
AstOp constructorOpFor(const QsTType* type);
AstOp constructorOpFor(const FullType& type);
