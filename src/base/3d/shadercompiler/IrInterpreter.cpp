#include "base/3d/shadercompiler/IrInterpreter.h"

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdarg>

#include "base/3d/shader/QsTSymbol.h"

const char* const IR_TYPE_ERROR = "type error interpreting IR";
const char* const IR_DIVIDE_BY_ZERO = "divide by zero interpreting IR";

namespace
{
constexpr uint32_t QUIET_NAN_BITS = 0x7FC00000u;

IrEvalValue none() { return IrEvalValue(); }

IrEvalValue error(const char* message)
{
    IrEvalValue r;
    r.kind = IRV_NAME;
    r.payload.text = message;
    return r;
}

IrEvalValue typeError() { return error(IR_TYPE_ERROR); }

IrEvalValue fromFloat(float v)
{
    IrEvalValue r;
    r.kind = IRV_FLOAT;
    r.payload.f = v;
    return r;
}

IrEvalValue fromFloatBits(uint32_t bits)
{
    return fromFloat(std::bit_cast<float>(bits));
}

IrEvalValue fromInt(int32_t v)
{
    IrEvalValue r;
    r.kind = IRV_INT;
    r.payload.i = v;
    return r;
}

IrEvalValue fromUint(uint32_t v)
{
    IrEvalValue r;
    r.kind = IRV_UINT;
    r.payload.u = v;
    return r;
}

IrEvalValue fromBool(bool v)
{
    IrEvalValue r;
    r.kind = IRV_BOOL;
    r.payload.b = v ? 1 : 0;
    return r;
}

IrEvalValue copyOf(const IrValue& v)
{
    IrEvalValue r;
    r.kind = v.kind;
    r.payload = v.payload;
    return r;
}

uint32_t floatBits(float f) { return std::bit_cast<uint32_t>(f); }

// Magnitudes of 2^31 and more (and NaN) do not survive a trip through a 32-bit integer.
bool fitsInt32(float f) { return std::fabs(f) < 2147483648.0f; }

float floorThroughInt(float a)
{
    if (!fitsInt32(a))
        return a;
    int32_t t = int32_t(a);
    if (float(t) > a)
        --t;
    return float(t);
}

float ceilThroughInt(float a)
{
    if (!fitsInt32(a))
        return a;
    int32_t t = int32_t(a);
    if (float(t) < a)
        ++t;
    return float(t);
}

using UnaryHandler = IrEvalValue (*)(const IrValue&);
using BinaryHandler = IrEvalValue (*)(const IrValue&, const IrValue&);
using TernaryHandler = IrEvalValue (*)(const IrValue&, const IrValue&, const IrValue&);

// Value kinds of the type letters f/h, i/j, u/v, b.
constexpr uint32_t kindOfLetter(char letter)
{
    switch (letter)
    {
    case 'F':
    case 'H':
        return IRV_FLOAT;
    case 'I':
    case 'J':
        return IRV_INT;
    case 'U':
    case 'V':
        return IRV_UINT;
    default:
        return IRV_BOOL;
    }
}

// ---- one source -------------------------------------------------------------------------------

IrEvalValue opMov(const IrValue& a) { return copyOf(a); }

IrEvalValue opNegF(const IrValue& a)
{
    return a.kind == IRV_FLOAT ? fromFloatBits(floatBits(a.payload.f) ^ 0x80000000u) : typeError();
}
IrEvalValue opNegI(const IrValue& a) { return a.kind == IRV_INT ? fromInt(int32_t(0u - a.payload.u)) : typeError(); }
IrEvalValue opNegU(const IrValue& a) { return a.kind == IRV_UINT ? fromUint(0u - a.payload.u) : typeError(); }
IrEvalValue opNotI(const IrValue& a) { return a.kind == IRV_INT ? fromInt(~a.payload.i) : typeError(); }
IrEvalValue opNotU(const IrValue& a) { return a.kind == IRV_UINT ? fromUint(~a.payload.u) : typeError(); }
IrEvalValue opNotB(const IrValue& a) { return a.kind == IRV_BOOL ? fromBool(a.payload.b == 0) : typeError(); }

// Conversions by value kind of source and destination.
template <uint32_t From, uint32_t To>
IrEvalValue opConvert(const IrValue& a)
{
    if (a.kind != From)
        return typeError();
    if constexpr (From == IRV_FLOAT)
    {
        float f = a.payload.f;
        if constexpr (To == IRV_FLOAT)
            return fromFloat(f);
        else if constexpr (To == IRV_INT)
            return fromInt(f >= -2147483648.0f && f < 2147483648.0f ? int32_t(f) : INT32_MIN);
        else if constexpr (To == IRV_UINT)
        {
            if (!(std::fabs(f) < 9223372036854775808.0f))
                return fromUint(0);
            return fromUint(uint32_t(uint64_t(int64_t(f))));
        }
        else
            return fromBool(!(f == 0.0f) && !std::isnan(f));
    }
    else if constexpr (From == IRV_INT)
    {
        int32_t i = a.payload.i;
        if constexpr (To == IRV_FLOAT)
            return fromFloat(float(i));
        else if constexpr (To == IRV_INT)
            return fromInt(i);
        else if constexpr (To == IRV_UINT)
            return fromUint(uint32_t(i));
        else
            return fromBool(i != 0);
    }
    else if constexpr (From == IRV_UINT)
    {
        uint32_t u = a.payload.u;
        if constexpr (To == IRV_FLOAT)
            return fromFloat(float(u));
        else if constexpr (To == IRV_INT)
            return fromInt(int32_t(u));
        else if constexpr (To == IRV_UINT)
            return fromUint(u);
        else
            return fromBool(u != 0);
    }
    else
    {
        bool b = a.payload.b != 0;
        if constexpr (To == IRV_FLOAT)
            return fromFloat(b ? 1.0f : 0.0f);
        else if constexpr (To == IRV_INT)
            return fromInt(b ? 1 : 0);
        else
            return fromUint(b ? 1u : 0u);
    }
}

template <float (*F)(float)>
IrEvalValue opFloatFunction(const IrValue& a)
{
    return a.kind == IRV_FLOAT ? fromFloat(F(a.payload.f)) : none();
}

float saturateF(float a) { return (a < 0.0f || std::isnan(a)) ? 0.0f : (a < 1.0f ? a : 1.0f); }
float roundF(float a) { return std::round(a); }
float truncF(float a) { return std::trunc(a); }
float fracF(float a) { return a - floorThroughInt(a); }
float radiansF(float a) { return a * std::bit_cast<float>(0x3C8EFA36u); }
float degreesF(float a) { return a * std::bit_cast<float>(0x42652EE0u); }
float sinF(float a) { return sinf(a); }
float cosF(float a) { return cosf(a); }
float tanF(float a) { return tanf(a); }
float asinF(float a) { return asinf(a); }
float acosF(float a) { return acosf(a); }
float atanF(float a) { return atanf(a); }
float expF(float a) { return expf(a); }
float logF(float a) { return logf(a); }
float exp2F(float a) { return exp2f(a); }
float log2F(float a) { return log2f(a); }
float log10F(float a) { return log10f(a); }
float sqrtF(float a) { return sqrtf(a); }
float rsqrtF(float a) { return 1.0f / sqrtf(a); }

IrEvalValue opAbs(const IrValue& a)
{
    if (a.kind == IRV_FLOAT)
        return fromFloatBits(floatBits(a.payload.f) & 0x7FFFFFFFu);
    if (a.kind == IRV_INT)
        return fromInt(a.payload.i < 0 ? int32_t(0u - a.payload.u) : a.payload.i);
    return none();
}

IrEvalValue opSign(const IrValue& a)
{
    if (a.kind == IRV_FLOAT)
    {
        float f = a.payload.f;
        return fromFloat(f > 0.0f ? 1.0f : (f == 0.0f ? 0.0f : -1.0f));
    }
    if (a.kind == IRV_INT)
        return fromInt(a.payload.i > 0 ? 1 : (a.payload.i == 0 ? 0 : -1));
    return none();
}

IrEvalValue opIntBitsToFloat(const IrValue& a) { return a.kind == IRV_INT ? fromFloatBits(a.payload.u) : none(); }
IrEvalValue opUintBitsToFloat(const IrValue& a) { return a.kind == IRV_UINT ? fromFloatBits(a.payload.u) : none(); }
IrEvalValue opFloatBitsToInt(const IrValue& a)
{
    return a.kind == IRV_FLOAT ? fromInt(int32_t(floatBits(a.payload.f))) : none();
}

IrEvalValue sameIntKind(const IrValue& a, uint32_t result)
{
    IrEvalValue r;
    r.kind = a.kind;
    r.payload.u = result;
    return r;
}

IrEvalValue opFindLsb(const IrValue& a)
{
    if (a.kind != IRV_INT && a.kind != IRV_UINT)
        return none();
    return sameIntKind(a, a.payload.u == 0 ? 0u : uint32_t(std::countr_zero(a.payload.u)));
}

IrEvalValue opFindMsb(const IrValue& a)
{
    if (a.kind != IRV_INT && a.kind != IRV_UINT)
        return none();
    return sameIntKind(a, a.payload.u == 0 ? 0u : uint32_t(31 - std::countl_zero(a.payload.u)));
}

IrEvalValue opBitCount(const IrValue& a)
{
    if (a.kind != IRV_INT && a.kind != IRV_UINT)
        return none();
    return sameIntKind(a, uint32_t(std::popcount(a.payload.u)));
}

IrEvalValue opIsConst(const IrValue& a) { return fromBool(a.kind == IRV_BOOL && a.payload.b != 0); }

// ---- two sources ------------------------------------------------------------------------------

enum class Arith
{
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    And,
    Or,
    Xor,
    Shl,
    Shr
};

template <Arith Op>
IrEvalValue opFloatArith(const IrValue& a, const IrValue& b)
{
    if (a.kind != IRV_FLOAT || b.kind != IRV_FLOAT)
        return typeError();
    float x = a.payload.f;
    float y = b.payload.f;
    if constexpr (Op == Arith::Add)
        return fromFloat(x + y);
    else if constexpr (Op == Arith::Sub)
        return fromFloat(x - y);
    else if constexpr (Op == Arith::Mul)
        return fromFloat(x * y);
    else if constexpr (Op == Arith::Div)
    {
        if (y == 0.0f || std::isnan(y))
            return fromFloatBits(QUIET_NAN_BITS);
        return fromFloat(x / y);
    }
    else
    {
        if (y == 0.0f || std::isnan(y))
            return fromFloatBits(QUIET_NAN_BITS);
        float q = x / y;
        if (fitsInt32(q))
            q = float(int32_t(q));
        float product = y * q;
        return fromFloat(x - product);
    }
}

template <Arith Op>
IrEvalValue opIntArith(const IrValue& a, const IrValue& b)
{
    if (a.kind != IRV_INT || b.kind != IRV_INT)
        return typeError();
    uint32_t x = a.payload.u;
    uint32_t y = b.payload.u;
    int32_t sx = a.payload.i;
    int32_t sy = b.payload.i;
    if constexpr (Op == Arith::Add)
        return fromInt(int32_t(x + y));
    else if constexpr (Op == Arith::Sub)
        return fromInt(int32_t(x - y));
    else if constexpr (Op == Arith::Mul)
        return fromInt(int32_t(x * y));
    else if constexpr (Op == Arith::Div || Op == Arith::Mod)
    {
        if (sy == 0)
            return error(IR_DIVIDE_BY_ZERO);
        // The processor traps on INT_MIN / -1; the wrapped quotient and a zero remainder are what
        // two's complement arithmetic gives.
        if (sx == INT32_MIN && sy == -1)
            return fromInt(Op == Arith::Div ? INT32_MIN : 0);
        return fromInt(Op == Arith::Div ? sx / sy : sx % sy);
    }
    else if constexpr (Op == Arith::And)
        return fromInt(int32_t(x & y));
    else if constexpr (Op == Arith::Or)
        return fromInt(int32_t(x | y));
    else if constexpr (Op == Arith::Xor)
        return fromInt(int32_t(x ^ y));
    else if constexpr (Op == Arith::Shl)
        return fromInt(int32_t(x << (y & 31)));
    else
        return fromInt(sx >> (y & 31));
}

template <Arith Op>
IrEvalValue opUintArith(const IrValue& a, const IrValue& b)
{
    if (a.kind != IRV_UINT || b.kind != IRV_UINT)
        return typeError();
    uint32_t x = a.payload.u;
    uint32_t y = b.payload.u;
    if constexpr (Op == Arith::Add)
        return fromUint(x + y);
    else if constexpr (Op == Arith::Sub)
        return fromUint(x - y);
    else if constexpr (Op == Arith::Mul)
        return fromUint(x * y);
    else if constexpr (Op == Arith::Div || Op == Arith::Mod)
    {
        if (y == 0)
            return error(IR_DIVIDE_BY_ZERO);
        return fromUint(Op == Arith::Div ? x / y : x % y);
    }
    else if constexpr (Op == Arith::And)
        return fromUint(x & y);
    else if constexpr (Op == Arith::Or)
        return fromUint(x | y);
    else if constexpr (Op == Arith::Xor)
        return fromUint(x ^ y);
    else if constexpr (Op == Arith::Shl)
        return fromUint(x << (y & 31));
    else
        return fromUint(x >> (y & 31));
}

template <Arith Op>
IrEvalValue opBoolArith(const IrValue& a, const IrValue& b)
{
    if (a.kind != IRV_BOOL || b.kind != IRV_BOOL)
        return typeError();
    bool x = a.payload.b != 0;
    bool y = b.payload.b != 0;
    if constexpr (Op == Arith::And)
        return fromBool(x && y);
    else if constexpr (Op == Arith::Or)
        return fromBool(x || y);
    else
        return fromBool(x != y);
}

enum class Cmp
{
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge
};

template <Cmp C, typename T>
bool compare(T x, T y)
{
    if constexpr (C == Cmp::Eq)
        return x == y;
    else if constexpr (C == Cmp::Ne)
        return x != y;
    else if constexpr (C == Cmp::Lt)
        return x < y;
    else if constexpr (C == Cmp::Le)
        return x <= y;
    else if constexpr (C == Cmp::Gt)
        return x > y;
    else
        return x >= y;
}

// Float comparisons follow IEEE ordered semantics (a NaN operand makes every comparison false but
// "not equal"), as the GPU evaluates them; folding must not change a shader's result.
template <uint32_t Kind, Cmp C>
IrEvalValue opCompare(const IrValue& a, const IrValue& b)
{
    if (a.kind != Kind || b.kind != Kind)
        return typeError();
    if constexpr (Kind == IRV_FLOAT)
        return fromBool(compare<C>(a.payload.f, b.payload.f));
    else if constexpr (Kind == IRV_INT)
        return fromBool(compare<C>(a.payload.i, b.payload.i));
    else if constexpr (Kind == IRV_UINT)
        return fromBool(compare<C>(a.payload.u, b.payload.u));
    else
        return fromBool(compare<C>(a.payload.b != 0, b.payload.b != 0));
}

template <float (*F)(float, float)>
IrEvalValue opFloatFunction2(const IrValue& a, const IrValue& b)
{
    return a.kind == IRV_FLOAT ? fromFloat(F(a.payload.f, b.payload.f)) : none();
}

float atan2F(float a, float b) { return atan2f(a, b); }
float powF(float a, float b) { return powf(a, b); }
float fmodF(float a, float b) { return fmodf(a, b); }

IrEvalValue opMin(const IrValue& a, const IrValue& b)
{
    switch (a.kind)
    {
    case IRV_FLOAT:
        return fromFloat(b.payload.f < a.payload.f ? b.payload.f : a.payload.f);
    case IRV_INT:
        return fromInt(b.payload.i < a.payload.i ? b.payload.i : a.payload.i);
    case IRV_UINT:
        return fromUint(b.payload.u < a.payload.u ? b.payload.u : a.payload.u);
    default:
        return none();
    }
}

IrEvalValue opMax(const IrValue& a, const IrValue& b)
{
    switch (a.kind)
    {
    case IRV_FLOAT:
        return fromFloat(a.payload.f < b.payload.f ? b.payload.f : a.payload.f);
    case IRV_INT:
        return fromInt(a.payload.i < b.payload.i ? b.payload.i : a.payload.i);
    case IRV_UINT:
        return fromUint(a.payload.u < b.payload.u ? b.payload.u : a.payload.u);
    default:
        return none();
    }
}

// ---- three sources ----------------------------------------------------------------------------

IrEvalValue opSelect(const IrValue& a, const IrValue& b, const IrValue& c)
{
    if (a.kind != IRV_BOOL)
        return none();
    return copyOf(a.payload.b == 1 ? b : c);
}

IrEvalValue opClamp(const IrValue& a, const IrValue& b, const IrValue& c)
{
    switch (a.kind)
    {
    case IRV_FLOAT:
    {
        float m = a.payload.f >= b.payload.f ? a.payload.f : b.payload.f;
        return fromFloat(c.payload.f >= m ? m : c.payload.f);
    }
    case IRV_INT:
    {
        int32_t m = a.payload.i < b.payload.i ? b.payload.i : a.payload.i;
        return fromInt(c.payload.i < m ? c.payload.i : m);
    }
    case IRV_UINT:
    {
        uint32_t m = a.payload.u < b.payload.u ? b.payload.u : a.payload.u;
        return fromUint(c.payload.u < m ? c.payload.u : m);
    }
    default:
        return none();
    }
}

// ---- tables -----------------------------------------------------------------------------------

constexpr uint32_t UNARY_FIRST = IR_MOV;
constexpr uint32_t UNARY_COUNT = IR_ISCONST - IR_MOV + 1;
constexpr uint32_t BINARY_FIRST = IR_ADDf;
constexpr uint32_t BINARY_COUNT = IR_MAX - IR_ADDf + 1;
constexpr uint32_t TERNARY_FIRST = IR_SELECT;
constexpr uint32_t TERNARY_COUNT = 2;

template <char From, char To>
constexpr UnaryHandler convert()
{
    return &opConvert<kindOfLetter(From), kindOfLetter(To)>;
}

constexpr std::array<UnaryHandler, UNARY_COUNT> makeUnaryTable()
{
    std::array<UnaryHandler, UNARY_COUNT> t{};
    auto set = [&t](uint32_t op, UnaryHandler h) { t[op - UNARY_FIRST] = h; };
    set(IR_MOV, opMov);
    set(IR_NEGf, opNegF);
    set(IR_NEGh, opNegF);
    set(IR_NEGi, opNegI);
    set(IR_NEGj, opNegI);
    set(IR_NEGu, opNegU);
    set(IR_NEGv, opNegU);
    set(IR_NOTi, opNotI);
    set(IR_NOTj, opNotI);
    set(IR_NOTu, opNotU);
    set(IR_NOTv, opNotU);
    set(IR_NOTb, opNotB);
    // The conversions run through the letters F H I U J V B, source major.
    const UnaryHandler conversions[] = {
        convert<'F', 'H'>(), convert<'F', 'I'>(), convert<'F', 'U'>(), convert<'F', 'J'>(), convert<'F', 'V'>(),
        convert<'F', 'B'>(), convert<'H', 'F'>(), convert<'H', 'I'>(), convert<'H', 'U'>(), convert<'H', 'J'>(),
        convert<'H', 'V'>(), convert<'H', 'B'>(), convert<'I', 'F'>(), convert<'I', 'H'>(), convert<'I', 'U'>(),
        convert<'I', 'J'>(), convert<'I', 'V'>(), convert<'I', 'B'>(), convert<'U', 'F'>(), convert<'U', 'H'>(),
        convert<'U', 'I'>(), convert<'U', 'J'>(), convert<'U', 'V'>(), convert<'U', 'B'>(), convert<'J', 'F'>(),
        convert<'J', 'H'>(), convert<'J', 'I'>(), convert<'J', 'U'>(), convert<'J', 'V'>(), convert<'J', 'B'>(),
        convert<'V', 'F'>(), convert<'V', 'H'>(), convert<'V', 'I'>(), convert<'V', 'U'>(), convert<'V', 'J'>(),
        convert<'V', 'B'>(), convert<'B', 'F'>(), convert<'B', 'H'>(), convert<'B', 'I'>(), convert<'B', 'U'>(),
        convert<'B', 'J'>(), convert<'B', 'V'>(),
    };
    for (uint32_t i = 0; i < 42; ++i)
        set(IR_CVTF2H + i, conversions[i]);
    set(IR_SATURATE, opFloatFunction<saturateF>);
    set(IR_FLOOR, opFloatFunction<floorThroughInt>);
    set(IR_CEIL, opFloatFunction<ceilThroughInt>);
    set(IR_ROUND, opFloatFunction<roundF>);
    set(IR_RADIANS, opFloatFunction<radiansF>);
    set(IR_DEGREES, opFloatFunction<degreesF>);
    set(IR_SIN, opFloatFunction<sinF>);
    set(IR_COS, opFloatFunction<cosF>);
    set(IR_TAN, opFloatFunction<tanF>);
    set(IR_ASIN, opFloatFunction<asinF>);
    set(IR_ACOS, opFloatFunction<acosF>);
    set(IR_ATAN, opFloatFunction<atanF>);
    set(IR_EXP, opFloatFunction<expF>);
    set(IR_LOG, opFloatFunction<logF>);
    set(IR_EXP2, opFloatFunction<exp2F>);
    set(IR_LOG2, opFloatFunction<log2F>);
    set(IR_LOG10, opFloatFunction<log10F>);
    set(IR_SQRT, opFloatFunction<sqrtF>);
    set(IR_RSQRT, opFloatFunction<rsqrtF>);
    set(IR_ABS, opAbs);
    set(IR_SIGN, opSign);
    set(IR_FRAC, opFloatFunction<fracF>);
    set(IR_TRUNC, opFloatFunction<truncF>);
    set(IR_INTBITSTOFLOAT, opIntBitsToFloat);
    set(IR_UINTBITSTOFLOAT, opUintBitsToFloat);
    set(IR_FLOATBITSTOINT, opFloatBitsToInt);
    set(IR_FLOATBITSTOUINT, opFloatBitsToInt);
    set(IR_FINDLSB, opFindLsb);
    set(IR_FINDMSB, opFindMsb);
    set(IR_BITCOUNT, opBitCount);
    set(IR_ISCONST, opIsConst);
    return t;
}

template <uint32_t Kind>
void setCompares(std::array<BinaryHandler, BINARY_COUNT>& t, uint32_t first)
{
    t[first - BINARY_FIRST + 0] = opCompare<Kind, Cmp::Eq>;
    t[first - BINARY_FIRST + 1] = opCompare<Kind, Cmp::Ne>;
    t[first - BINARY_FIRST + 2] = opCompare<Kind, Cmp::Lt>;
    t[first - BINARY_FIRST + 3] = opCompare<Kind, Cmp::Le>;
    t[first - BINARY_FIRST + 4] = opCompare<Kind, Cmp::Gt>;
    t[first - BINARY_FIRST + 5] = opCompare<Kind, Cmp::Ge>;
}


constexpr void setFloatFamily(std::array<BinaryHandler, BINARY_COUNT>& t, uint32_t first)
{
    t[first - BINARY_FIRST + 0] = opFloatArith<Arith::Add>;
    t[first - BINARY_FIRST + 1] = opFloatArith<Arith::Sub>;
    t[first - BINARY_FIRST + 2] = opFloatArith<Arith::Mul>;
    t[first - BINARY_FIRST + 3] = opFloatArith<Arith::Div>;
    t[first - BINARY_FIRST + 4] = opFloatArith<Arith::Mod>;
}

constexpr void setIntFamily(std::array<BinaryHandler, BINARY_COUNT>& t, uint32_t first, bool isSigned)
{
    const BinaryHandler signedOps[] = {opIntArith<Arith::Add>, opIntArith<Arith::Sub>, opIntArith<Arith::Mul>,
                                       opIntArith<Arith::Div>, opIntArith<Arith::Mod>, opIntArith<Arith::And>,
                                       opIntArith<Arith::Or>,  opIntArith<Arith::Xor>, opIntArith<Arith::Shl>,
                                       opIntArith<Arith::Shr>};
    const BinaryHandler unsignedOps[] = {opUintArith<Arith::Add>, opUintArith<Arith::Sub>, opUintArith<Arith::Mul>,
                                         opUintArith<Arith::Div>, opUintArith<Arith::Mod>, opUintArith<Arith::And>,
                                         opUintArith<Arith::Or>,  opUintArith<Arith::Xor>, opUintArith<Arith::Shl>,
                                         opUintArith<Arith::Shr>};
    for (uint32_t i = 0; i < 10; ++i)
        t[first - BINARY_FIRST + i] = isSigned ? signedOps[i] : unsignedOps[i];
}

std::array<BinaryHandler, BINARY_COUNT> makeBinaryTable()
{
    std::array<BinaryHandler, BINARY_COUNT> t{};
    setFloatFamily(t, IR_ADDf);
    setFloatFamily(t, IR_ADDh);
    setIntFamily(t, IR_ADDi, true);
    setIntFamily(t, IR_ADDu, false);
    setIntFamily(t, IR_ADDj, true);
    setIntFamily(t, IR_ADDv, false);
    t[IR_ANDb - BINARY_FIRST] = opBoolArith<Arith::And>;
    t[IR_ORb - BINARY_FIRST] = opBoolArith<Arith::Or>;
    t[IR_XORb - BINARY_FIRST] = opBoolArith<Arith::Xor>;
    setCompares<IRV_FLOAT>(t, IR_CMPEQf);
    setCompares<IRV_FLOAT>(t, IR_CMPEQh);
    setCompares<IRV_INT>(t, IR_CMPEQi);
    setCompares<IRV_UINT>(t, IR_CMPEQu);
    setCompares<IRV_INT>(t, IR_CMPEQj);
    setCompares<IRV_UINT>(t, IR_CMPEQv);
    setCompares<IRV_BOOL>(t, IR_CMPEQb);
    t[IR_ATAN2 - BINARY_FIRST] = opFloatFunction2<atan2F>;
    t[IR_POW - BINARY_FIRST] = opFloatFunction2<powF>;
    t[IR_FMOD - BINARY_FIRST] = opFloatFunction2<fmodF>;
    t[IR_MIN - BINARY_FIRST] = opMin;
    t[IR_MAX - BINARY_FIRST] = opMax;
    return t;
}

const std::array<UnaryHandler, UNARY_COUNT> UNARY_TABLE = makeUnaryTable();
const std::array<BinaryHandler, BINARY_COUNT> BINARY_TABLE = makeBinaryTable();
const std::array<TernaryHandler, TERNARY_COUNT> TERNARY_TABLE = {opSelect, opClamp};

void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendFormat(std::string& out, const char* format, ...)
{
    char buffer[64];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (length > 0)
        out.append(buffer, size_t(length) < sizeof(buffer) ? size_t(length) : sizeof(buffer) - 1);
}

void appendSwizzleComponents(std::string& out, const IrValue& value)
{
    for (uint32_t i = 0; i < 4; ++i)
    {
        uint8_t component = value.payload.bytes[i];
        if (component == 255)
            break;
        if (component & 0x80)
        {
            out += "_m";
            out += char('0' + ((component >> 2) & 3));
            out += char('0' + (component & 3));
        }
        else
            out += "xyzw"[component & 3];
    }
}
} // namespace

IrEvalValue evaluateUnary(uint32_t opcode, const IrValue& a)
{
    if (opcode < UNARY_FIRST || opcode >= UNARY_FIRST + UNARY_COUNT)
        return none();
    return UNARY_TABLE[opcode - UNARY_FIRST](a);
}

IrEvalValue evaluateBinary(uint32_t opcode, const IrValue& a, const IrValue& b)
{
    if (opcode < BINARY_FIRST || opcode >= BINARY_FIRST + BINARY_COUNT)
        return none();
    return BINARY_TABLE[opcode - BINARY_FIRST](a, b);
}

IrEvalValue evaluateTernary(uint32_t opcode, const IrValue& a, const IrValue& b, const IrValue& c)
{
    if (opcode < TERNARY_FIRST || opcode >= TERNARY_FIRST + TERNARY_COUNT)
        return none();
    return TERNARY_TABLE[opcode - TERNARY_FIRST](a, b, c);
}

uint32_t valueBasicType(const IrValue& value)
{
    switch (value.kind)
    {
    case IRV_FLOAT:
    case IRV_INT:
    case IRV_UINT:
    case IRV_BOOL:
        return value.kind;
    default:
        return 0;
    }
}

bool formatDpuSlotName(uint32_t slotIndex, uint32_t slotClass, std::string& out)
{
    static const char* const PREFIXES[] = {"R", "F", "B", "S", "SF", "SB", "G", "GF", "GB", "FB", "FFB", "IT", "T", "#"};
    if (slotClass >= sizeof(PREFIXES) / sizeof(PREFIXES[0]))
        return false;
    appendFormat(out, "%s%u", PREFIXES[slotClass], slotIndex);
    return true;
}

void formatValueForListing(const IrValue& value, std::string& out)
{
    switch (value.kind)
    {
    case IRV_NONE:
        out += "--";
        break;
    case IRV_FLOAT:
        appendFormat(out, "#%ff", double(value.payload.f));
        break;
    case IRV_INT:
        appendFormat(out, "#%d", value.payload.i);
        break;
    case IRV_UINT:
        appendFormat(out, "#%uU", value.payload.u);
        break;
    case IRV_BOOL:
        out += value.payload.b != 0 ? "#true" : "#false";
        break;
    case IRV_SYMBOL:
        if (value.payload.symbol != nullptr)
            out += value.payload.symbol->name;
        break;
    case IRV_SECTION:
        if (value.payload.section != nullptr)
            appendFormat(out, "SECTION%u", value.payload.section->index);
        else
            out += "NULL";
        break;
    case IRV_NAME:
        if (value.payload.text != nullptr)
            out += value.payload.text;
        break;
    case IRV_SWIZZLE:
        out += "#<";
        appendSwizzleComponents(out, value);
        out += ">";
        break;
    case IRV_SLOT:
        out += "$";
        if (value.payload.slot.slotClass == 255)
            appendFormat(out, "GLOBAL%u", uint32_t(value.payload.slot.index));
        else
            formatDpuSlotName(value.payload.slot.index, value.payload.slot.slotClass, out);
        break;
    case IRV_UNINIT:
        out += "UNINIT";
        break;
    default:
        break;
    }
}

void formatValueForSource(const IrValue& value, std::string& out, uint32_t basicType, uint32_t target)
{
    switch (value.kind)
    {
    case IRV_FLOAT:
    {
        char buffer[48];
        std::snprintf(buffer, sizeof(buffer), "%.*g", 9, double(value.payload.f));
        out += buffer;
        if (std::strchr(buffer, '.') == nullptr && std::strchr(buffer, 'e') == nullptr)
            out += ".0";
        if (target == 1 || target == 2 || target == 5 || target == 6)
        {
            if (basicType == 6)
                out += "h";
            else if (basicType == 5)
                out += "f";
        }
        break;
    }
    case IRV_INT:
        appendFormat(out, "%d", value.payload.i);
        break;
    case IRV_UINT:
        appendFormat(out, "%uU", value.payload.u);
        break;
    case IRV_BOOL:
        out += value.payload.b != 0 ? "true" : "false";
        break;
    case IRV_SYMBOL:
        if (value.payload.symbol != nullptr)
            out += value.payload.symbol->name;
        break;
    case IRV_NAME:
        out += "\"";
        if (value.payload.text != nullptr)
            out += value.payload.text;
        out += "\"";
        break;
    case IRV_SWIZZLE:
        appendSwizzleComponents(out, value);
        break;
    default:
        break;
    }
}
