#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "IrListing.h"
#include "base/3d/shadercompiler/IrInterpreter.h"

namespace
{
class IrInterpreterTest : public IrFixture
{
protected:
    // The result in listing text; errors print their message, a None result "--".
    std::string run(const char* op, const char* a, const char* b = nullptr, const char* c = nullptr)
    {
        uint32_t opcode = IR_OPCODE_COUNT;
        for (uint32_t i = 0; i < IR_OPCODE_COUNT; ++i)
            if (std::strcmp(irOpcodeName(i), op) == 0)
                opcode = i;
        EXPECT_NE(opcode, IR_OPCODE_COUNT) << op;
        IrValue va = parseValue(a);
        IrEvalValue r;
        if (c != nullptr)
            r = evaluateTernary(opcode, va, parseValue(b), parseValue(c));
        else if (b != nullptr)
            r = evaluateBinary(opcode, va, parseValue(b));
        else
            r = evaluateUnary(opcode, va);
        IrValue v;
        v.kind = r.kind;
        v.payload = r.payload;
        std::string text;
        formatValueForListing(v, text);
        return text;
    }
};

struct Row
{
    const char* op;
    const char* a;
    const char* b;
    const char* c;
    const char* result;
};

constexpr const char* TYPE_ERROR = "type error interpreting IR";
constexpr const char* DIV_ZERO = "divide by zero interpreting IR";

TEST_F(IrInterpreterTest, OneSourceOperations)
{
    const Row rows[] = {
        {"MOV", "#<zyx>", nullptr, nullptr, "#<zyx>"},
        {"NEGf", "#0.000000f", nullptr, nullptr, "#-0.000000f"},
        {"NEGh", "#1", nullptr, nullptr, TYPE_ERROR},
        {"NEGi", "#-2147483648", nullptr, nullptr, "#-2147483648"},
        {"NEGj", "#5", nullptr, nullptr, "#-5"},
        {"NEGu", "#1U", nullptr, nullptr, "#4294967295U"},
        {"NEGv", "#1", nullptr, nullptr, TYPE_ERROR},
        {"NOTi", "#0", nullptr, nullptr, "#-1"},
        {"NOTv", "#0U", nullptr, nullptr, "#4294967295U"},
        {"NOTb", "#true", nullptr, nullptr, "#false"},
        {"NOTb", "#1", nullptr, nullptr, TYPE_ERROR},
        {"CVTF2H", "#1.500000f", nullptr, nullptr, "#1.500000f"},
        {"CVTF2I", "#3.900000f", nullptr, nullptr, "#3"},
        {"CVTF2I", "#-3.900000f", nullptr, nullptr, "#-3"},
        {"CVTH2J", "#3000000000.000000f", nullptr, nullptr, "#-2147483648"},
        {"CVTF2I", "#nanf", nullptr, nullptr, "#-2147483648"},
        {"CVTF2U", "#-1.500000f", nullptr, nullptr, "#4294967295U"},
        {"CVTF2V", "#3000000000.000000f", nullptr, nullptr, "#3000000000U"},
        {"CVTH2U", "#10000000000000000000.000000f", nullptr, nullptr, "#0U"},
        {"CVTF2U", "#nanf", nullptr, nullptr, "#0U"},
        {"CVTF2B", "#-0.000000f", nullptr, nullptr, "#false"},
        {"CVTF2B", "#nanf", nullptr, nullptr, "#false"},
        {"CVTH2B", "#0.500000f", nullptr, nullptr, "#true"},
        {"CVTI2F", "#16777217", nullptr, nullptr, "#16777216.000000f"},
        {"CVTJ2H", "#-3", nullptr, nullptr, "#-3.000000f"},
        {"CVTI2U", "#-1", nullptr, nullptr, "#4294967295U"},
        {"CVTI2J", "#70000", nullptr, nullptr, "#70000"},
        {"CVTJ2B", "#0", nullptr, nullptr, "#false"},
        {"CVTU2F", "#4294967295U", nullptr, nullptr, "#4294967296.000000f"},
        {"CVTV2I", "#4294967295U", nullptr, nullptr, "#-1"},
        {"CVTU2V", "#70000U", nullptr, nullptr, "#70000U"},
        {"CVTV2B", "#2U", nullptr, nullptr, "#true"},
        {"CVTB2H", "#true", nullptr, nullptr, "#1.000000f"},
        {"CVTB2J", "#true", nullptr, nullptr, "#1"},
        {"CVTB2V", "#false", nullptr, nullptr, "#0U"},
        {"CVTB2F", "#1", nullptr, nullptr, TYPE_ERROR},
        {"SATURATE", "#-0.500000f", nullptr, nullptr, "#0.000000f"},
        {"SATURATE", "#nanf", nullptr, nullptr, "#0.000000f"},
        {"SATURATE", "#2.000000f", nullptr, nullptr, "#1.000000f"},
        {"SATURATE", "#1", nullptr, nullptr, "--"},
        {"FLOOR", "#-1.500000f", nullptr, nullptr, "#-2.000000f"},
        {"CEIL", "#-1.500000f", nullptr, nullptr, "#-1.000000f"},
        {"FLOOR", "#3000000000.500000f", nullptr, nullptr, "#3000000000.000000f"},
        {"ROUND", "#2.500000f", nullptr, nullptr, "#3.000000f"},
        {"ROUND", "#-2.500000f", nullptr, nullptr, "#-3.000000f"},
        {"TRUNC", "#-2.700000f", nullptr, nullptr, "#-2.000000f"},
        {"FRAC", "#-1.250000f", nullptr, nullptr, "#0.750000f"},
        {"FRAC", "#3000000000.000000f", nullptr, nullptr, "#0.000000f"},
        {"FRAC", "#nanf", nullptr, nullptr, "#nanf"},
        {"RADIANS", "#180.000000f", nullptr, nullptr, "#3.141593f"},
        {"DEGREES", "#1.000000f", nullptr, nullptr, "#57.295776f"},
        {"SIN", "#0.000000f", nullptr, nullptr, "#0.000000f"},
        {"SIN", "#1", nullptr, nullptr, "--"},
        {"LOG", "#1.000000f", nullptr, nullptr, "#0.000000f"},
        {"LOG10", "#1000.000000f", nullptr, nullptr, "#3.000000f"},
        {"EXP2", "#3.000000f", nullptr, nullptr, "#8.000000f"},
        {"SQRT", "#16.000000f", nullptr, nullptr, "#4.000000f"},
        {"RSQRT", "#4.000000f", nullptr, nullptr, "#0.500000f"},
        {"ABS", "#-2.000000f", nullptr, nullptr, "#2.000000f"},
        {"ABS", "#-2147483648", nullptr, nullptr, "#-2147483648"},
        {"ABS", "#3U", nullptr, nullptr, "--"},
        {"SIGN", "#-0.000000f", nullptr, nullptr, "#0.000000f"},
        {"SIGN", "#nanf", nullptr, nullptr, "#-1.000000f"},
        {"SIGN", "#-9", nullptr, nullptr, "#-1"},
        {"INTBITSTOFLOAT", "#1065353216", nullptr, nullptr, "#1.000000f"},
        {"UINTBITSTOFLOAT", "#1065353216U", nullptr, nullptr, "#1.000000f"},
        {"UINTBITSTOFLOAT", "#1065353216", nullptr, nullptr, "--"},
        {"FLOATBITSTOINT", "#1.000000f", nullptr, nullptr, "#1065353216"},
        {"FLOATBITSTOUINT", "#1.000000f", nullptr, nullptr, "#1065353216"},
        {"FINDLSB", "#0", nullptr, nullptr, "#0"},
        {"FINDLSB", "#12U", nullptr, nullptr, "#2U"},
        {"FINDMSB", "#0", nullptr, nullptr, "#0"},
        {"FINDMSB", "#1", nullptr, nullptr, "#0"},
        {"FINDMSB", "#2147483648U", nullptr, nullptr, "#31U"},
        {"FINDMSB", "#-1", nullptr, nullptr, "#31"},
        {"BITCOUNT", "#-1", nullptr, nullptr, "#32"},
        {"BITCOUNT", "#1.000000f", nullptr, nullptr, "--"},
        {"ISCONST", "#true", nullptr, nullptr, "#true"},
        {"ISCONST", "#1", nullptr, nullptr, "#false"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(run(r.op, r.a), r.result) << r.op << " " << r.a;
}

TEST_F(IrInterpreterTest, TwoAndThreeSourceOperations)
{
    const Row rows[] = {
        {"ADDf", "#1.500000f", "#2.000000f", nullptr, "#3.500000f"},
        {"ADDf", "#1", "#2.000000f", nullptr, TYPE_ERROR},
        {"SUBh", "#1.000000f", "#2.000000f", nullptr, "#-1.000000f"},
        {"MULf", "#3.000000f", "#0.500000f", nullptr, "#1.500000f"},
        {"DIVf", "#1.000000f", "#0.000000f", nullptr, "#nanf"},
        {"DIVh", "#1.000000f", "#nanf", nullptr, "#nanf"},
        {"MODf", "#-7.500000f", "#2.000000f", nullptr, "#-1.500000f"},
        {"MODh", "#1.000000f", "#0.000000f", nullptr, "#nanf"},
        {"ADDi", "#2147483647", "#1", nullptr, "#-2147483648"},
        {"MULj", "#65536", "#65536", nullptr, "#0"},
        {"DIVi", "#7", "#-2", nullptr, "#-3"},
        {"MODi", "#7", "#-2", nullptr, "#1"},
        {"DIVi", "#7", "#0", nullptr, DIV_ZERO},
        {"MODj", "#7", "#0", nullptr, DIV_ZERO},
        {"DIVi", "#-2147483648", "#-1", nullptr, "#-2147483648"},
        {"MODi", "#-2147483648", "#-1", nullptr, "#0"},
        {"DIVi", "#7U", "#1", nullptr, TYPE_ERROR},
        {"DIVu", "#7U", "#0U", nullptr, DIV_ZERO},
        {"DIVv", "#4294967295U", "#2U", nullptr, "#2147483647U"},
        {"MODu", "#7U", "#4U", nullptr, "#3U"},
        {"ANDi", "#12", "#10", nullptr, "#8"},
        {"ORj", "#12", "#10", nullptr, "#14"},
        {"XORu", "#12U", "#10U", nullptr, "#6U"},
        {"SHLi", "#1", "#33", nullptr, "#2"},
        {"SHRi", "#-8", "#1", nullptr, "#-4"},
        {"SHRu", "#4294967288U", "#1U", nullptr, "#2147483644U"},
        {"SHLv", "#1U", "#31U", nullptr, "#2147483648U"},
        {"SUBu", "#0U", "#1U", nullptr, "#4294967295U"},
        {"ANDb", "#true", "#false", nullptr, "#false"},
        {"ORb", "#true", "#false", nullptr, "#true"},
        {"XORb", "#true", "#true", nullptr, "#false"},
        {"CMPNEb", "#true", "#false", nullptr, "#true"},
        {"CMPLTb", "#false", "#true", nullptr, "#true"},
        {"CMPGEb", "#false", "#true", nullptr, "#false"},
        {"CMPLTf", "#1.000000f", "#2.000000f", nullptr, "#true"},
        {"CMPEQh", "#-0.000000f", "#0.000000f", nullptr, "#true"},
        {"CMPEQf", "#nanf", "#nanf", nullptr, "#false"},
        {"CMPNEf", "#nanf", "#1.000000f", nullptr, "#true"},
        {"CMPGEf", "#nanf", "#1.000000f", nullptr, "#false"},
        {"CMPLTi", "#-1", "#0", nullptr, "#true"},
        {"CMPLTu", "#4294967295U", "#0U", nullptr, "#false"},
        {"CMPGTj", "#3", "#2", nullptr, "#true"},
        {"CMPLEv", "#2U", "#2U", nullptr, "#true"},
        {"CMPEQi", "#1", "#1U", nullptr, TYPE_ERROR},
        {"ATAN2", "#0.000000f", "#1.000000f", nullptr, "#0.000000f"},
        {"POW", "#2.000000f", "#10.000000f", nullptr, "#1024.000000f"},
        {"POW", "#2", "#10.000000f", nullptr, "--"},
        {"FMOD", "#-7.500000f", "#2.000000f", nullptr, "#-1.500000f"},
        {"MIN", "#2.000000f", "#1.000000f", nullptr, "#1.000000f"},
        {"MIN", "#-1", "#1", nullptr, "#-1"},
        {"MIN", "#4294967295U", "#1U", nullptr, "#1U"},
        {"MAX", "#-1", "#1", nullptr, "#1"},
        {"MAX", "#true", "#false", nullptr, "--"},
        {"SELECT", "#true", "#1", "#2", "#1"},
        {"SELECT", "#false", "#<xy>", "#<zw>", "#<zw>"},
        {"SELECT", "#1", "#1", "#2", "--"},
        {"CLAMP", "#5.000000f", "#0.000000f", "#1.000000f", "#1.000000f"},
        {"CLAMP", "#-5.000000f", "#0.000000f", "#1.000000f", "#0.000000f"},
        {"CLAMP", "#-5", "#0", "#3", "#0"},
        {"CLAMP", "#7U", "#0U", "#3U", "#3U"},
        {"CLAMP", "#true", "#false", "#true", "--"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(run(r.op, r.a, r.b, r.c), r.result) << r.op << " " << r.a << " " << r.b;
}

// Every opcode of MOV to CLAMP has a handler and no handler crashes on any kind of operand.
TEST_F(IrInterpreterTest, EveryOperationAnswersForEveryOperandKind)
{
    IrValue samples[] = {IrValue(), IrValue::makeFloat(-2.5f), IrValue::makeInt(-3), IrValue::makeUint(3),
                         IrValue::makeBool(true), IrValue::makeName("n"), IrValue::makeUninit()};
    for (uint32_t op = IR_MOV; op <= IR_CLAMP; ++op)
        for (const IrValue& a : samples)
            for (const IrValue& b : samples)
            {
                IrEvalValue r = op <= IR_ISCONST   ? evaluateUnary(op, a)
                                : op <= IR_MAX     ? evaluateBinary(op, a, b)
                                                   : evaluateTernary(op, a, b, b);
                EXPECT_TRUE(r.kind == IRV_NONE || r.kind == IRV_NAME || r.kind == IRV_FLOAT || r.kind == IRV_INT ||
                            r.kind == IRV_UINT || r.kind == IRV_BOOL || (op == IR_MOV) || op == IR_SELECT)
                    << irOpcodeName(op);
            }
    // Outside the tables: None.
    EXPECT_EQ(evaluateUnary(IR_ADDf, IrValue::makeFloat(1.0f)).kind, uint32_t(IRV_NONE));
    EXPECT_EQ(evaluateBinary(IR_MOV, IrValue(), IrValue()).kind, uint32_t(IRV_NONE));
}

TEST_F(IrInterpreterTest, ValueTextForListingsAndSource)
{
    struct ListingCase
    {
        IrValue value;
        const char* text;
    } listingCases[] = {
        {IrValue(), "--"},
        {IrValue::makeFloat(1.5f), "#1.500000f"},
        {IrValue::makeInt(-4), "#-4"},
        {IrValue::makeUint(5), "#5U"},
        {IrValue::makeBool(false), "#false"},
        {IrValue::makeSection(nullptr), "NULL"},
        {IrValue::makeSection(mMain), "SECTION0"},
        {IrValue::makeName("cbPerFrame"), "cbPerFrame"},
        {IrValue::makeSwizzle((const uint8_t[4]){2, 1, 0}, 3), "#<zyx>"},
        {IrValue::makeSwizzle((const uint8_t[4]){0x86}, 1), "#<_m12>"},
        {IrValue::makeSlot(255, 7), "$GLOBAL7"},
        {IrValue::makeSlot(7, 2), "$GF2"},
        {IrValue::makeSlot(13, 4), "$#4"},
        {IrValue::makeSlot(14, 4), "$"},
        {IrValue::makeUninit(), "UNINIT"},
    };
    for (const ListingCase& c : listingCases)
    {
        std::string text;
        formatValueForListing(c.value, text);
        EXPECT_EQ(text, c.text);
    }

    struct SourceCase
    {
        IrValue value;
        uint32_t basicType;
        uint32_t target;
        const char* text;
    } sourceCases[] = {
        {IrValue::makeFloat(2.0f), 5, 6, "2.0f"},
        {IrValue::makeFloat(1180591620717411303424.0f), 5, 1, "1.18059162e+21f"},
        {IrValue::makeFloat(0.1f), 5, 6, "0.100000001f"},
        {IrValue::makeFloat(2.0f), 6, 2, "2.0h"},
        {IrValue::makeFloat(2.0f), 5, 3, "2.0"},
        {IrValue::makeFloat(-3.25f), 0, 6, "-3.25"},
        {IrValue::makeUint(5), 8, 6, "5U"},
        {IrValue::makeInt(-5), 7, 6, "-5"},
        {IrValue::makeBool(true), 11, 6, "true"},
        {IrValue::makeName("tex"), 0, 6, "\"tex\""},
        {IrValue::makeSwizzle((const uint8_t[4]){3, 0x81}, 2), 0, 6, "w_m01"},
        {IrValue::makeUninit(), 0, 6, ""},
    };
    for (const SourceCase& c : sourceCases)
    {
        std::string text;
        formatValueForSource(c.value, text, c.basicType, c.target);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(valueBasicType(IrValue::makeUint(1)), 8u);
    EXPECT_EQ(valueBasicType(IrValue::makeName("x")), 0u);
}
} // namespace
