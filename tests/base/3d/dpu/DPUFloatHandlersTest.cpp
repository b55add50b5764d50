// The float, noise, conversion, dequantize and quantize handlers: the instruction set's test vectors,
// tables of special values (signed zeros, denormals, infinities, NaNs, large whole numbers) through
// every form, the fixed combination order of the reductions, and masked forms over partly covered
// blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "DPUTestHarness.h"
#include "base/3d/dpu/DPUSrgbTables.h"

// The tests of this folder are compiled in one unit: this file's helpers live in their own namespace.
namespace dpufloat
{
namespace
{
using DPUTestHarness::Assembler;

constexpr uint32_t ONE = 0x3F800000u;
constexpr uint32_t TWO = 0x40000000u;
constexpr uint32_t THREE = 0x40400000u;
constexpr uint32_t HALF = 0x3F000000u;
constexpr uint32_t ZERO = 0;
constexpr uint32_t NEG_ZERO = 0x80000000u;
constexpr uint32_t INF = 0x7F800000u;
constexpr uint32_t NEG_INF = 0xFF800000u;
constexpr uint32_t QNAN = 0x7FC00000u;
constexpr uint32_t DEFAULT_NAN = 0xFFC00000u;
constexpr uint32_t SIGNALLING_NAN = 0x7FA00123u; // signalling, with a payload
constexpr uint32_t DENORMAL = 0x00000001u;
constexpr uint32_t NEG_DENORMAL = 0x80000001u;
constexpr uint32_t SMALLEST_NORMAL = 0x00800000u; // 2^-126
constexpr uint32_t TWO_POW_23 = 0x4B000000u;
constexpr uint32_t TWO_POW_31 = 0x4F000000u;

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool isNan(uint32_t bits)
{
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu);
}

struct Machine
{
    DPUContext* context = DPUContext::allocate();
    std::unique_ptr<DPUProgram> program;
    ~Machine() { DPUContext::destroy(context); }

    bool bind(const Assembler& code)
    {
        program = DPUTestHarness::makeProgram(code, 8, 8, 12);
        return context->setProgram(program.get());
    }
    void fillLanes(uint32_t reg, uint32_t block, uint32_t value)
    {
        for (uint32_t lane = 0; lane < 16; ++lane)
            context->vectorBlock(reg, block)[lane] = value;
    }
};

// One instruction over one fully covered block. Operand i is vector or bool register i, scalar
// register 2 + i or global i of bank 0. Returns lane 5 of a vector destination, the block's scalar,
// the global, or the block's bool mask.
uint32_t evaluate(const std::string& mnemonic, const std::vector<uint32_t>& sources)
{
    const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
    if (!info || sources.size() + 1 != info->operandCount)
    {
        ADD_FAILURE() << "cannot run " << mnemonic;
        return 0;
    }
    auto reg = [&](uint32_t i) {
        uint32_t kind = info->operandKinds[i];
        return kind >= DPUISA::KIND_S && kind <= DPUISA::KIND_SB ? 2 + i : i;
    };
    Assembler code;
    code.code = {uint8_t(info->opcode), uint8_t(info->opcode >> 8)};
    for (uint32_t i = 0; i < info->operandCount; ++i)
    {
        if (DPUISA::getOperandBytes(info->operandKinds[i]) == 2)
            code.code.push_back(0);
        code.code.push_back(uint8_t(reg(i)));
    }
    code.op("END");
    Machine m;
    if (!m.bind(code))
    {
        ADD_FAILURE() << mnemonic << ": program refused";
        return 0;
    }
    m.context->appendBlock(0, 0, 0xFFFF);
    for (uint32_t i = 1; i < info->operandCount; ++i)
    {
        const uint32_t value = sources[i - 1];
        switch (info->operandKinds[i])
        {
        case DPUISA::KIND_R:
        case DPUISA::KIND_F:
            m.fillLanes(reg(i), 0, value);
            break;
        case DPUISA::KIND_B:
            m.context->boolRegister(reg(i))[0] = uint16_t(value);
            break;
        case DPUISA::KIND_S:
        case DPUISA::KIND_SF:
        case DPUISA::KIND_SB:
            m.context->scalarRegister(reg(i))[0] = value;
            break;
        default:
            m.context->globals[reg(i)] = value;
            break;
        }
    }
    m.context->flush();
    switch (info->operandKinds[0])
    {
    case DPUISA::KIND_R:
    case DPUISA::KIND_F:
        return m.context->vectorBlock(0, 0)[5];
    case DPUISA::KIND_B:
        return m.context->boolRegister(0)[0];
    case DPUISA::KIND_S:
    case DPUISA::KIND_SF:
    case DPUISA::KIND_SB:
        return m.context->scalarRegister(2)[0];
    default:
        return m.context->globals[0];
    }
}

const char* const SIX_FORMS[][2] = {{"", ""}, {"", "S"}, {"", "G"}, {"S", ""}, {"S", "G"}, {"G", ""}};

std::string formName(const char* group, uint32_t form)
{
    return std::string(SIX_FORMS[form][0]) + group + SIX_FORMS[form][1];
}

using Six = std::array<uint32_t, 6>;

Six same(uint32_t value)
{
    return {value, value, value, value, value, value};
}

// The vector and scalar forms give one value, the global form another.
Six globalDiffers(uint32_t others, uint32_t global)
{
    return {others, others, others, others, others, global};
}

struct Row
{
    const char* group;
    std::vector<uint32_t> sources;
    Six expected;
};

// Runs every row in its six forms. Bool results are compared as true or false whatever the kind.
void checkRows(const std::vector<Row>& rows, bool boolResults)
{
    for (const Row& row : rows)
        for (uint32_t form = 0; form < 6; ++form)
        {
            const std::string name = formName(row.group, form);
            uint32_t got = evaluate(name, row.sources);
            uint32_t want = row.expected[form];
            if (boolResults)
            {
                got = got ? 1 : 0;
                want = want ? 1 : 0;
            }
            std::string sources;
            for (uint32_t s : row.sources)
            {
                char text[16];
                snprintf(text, sizeof(text), " 0x%08X", s);
                sources += text;
            }
            EXPECT_EQ(got, want) << name << " of" << sources << " gave 0x" << std::hex << got;
        }
}

DPUContext* contextForRow(int32_t row)
{
    DPUContext::setIsaRowOverride(row);
    DPUContext* context = DPUContext::allocate();
    DPUContext::setIsaRowOverride(-1);
    return context;
}

void runFloatVectors(int32_t row)
{
    DPUContext* context = contextForRow(row);
    ASSERT_EQ(context->isaRow, row);
    std::vector<uint32_t> opcodes;
    for (uint32_t op = 200; op <= 205; ++op)
        opcodes.push_back(op);
    for (uint32_t op = 284; op <= 523; ++op)
        opcodes.push_back(op);
    for (uint32_t op = 560; op <= 716; ++op)
        opcodes.push_back(op);
    uint32_t vectorCount = 0;
    for (uint32_t op : opcodes)
    {
        const DPUISA::InstInfo* info = DPUISA::getInstance().getInstruction(op);
        ASSERT_FALSE(info->testVectors.empty()) << info->mnemonic;
        for (const std::string& failure : DPUTestHarness::runOpcodeVectors(*context, op))
            ADD_FAILURE() << failure;
        vectorCount += uint32_t(DPUTestHarness::parseVectors(info->testVectors).size());
    }
    EXPECT_GT(vectorCount, 1000u);
    DPUContext::destroy(context);
}
}

TEST(DPUFloatHandlers, EveryTestVectorPassesOnRow0)
{
    runFloatVectors(0);
}

TEST(DPUFloatHandlers, EveryTestVectorPassesOnRow1)
{
    if (!DPUContext::isAvx2Usable())
        GTEST_SKIP() << "the processor has no usable AVX2";
    runFloatVectors(1);
}

TEST(DPUFloatHandlers, UnaryGroupsOnSpecialValues)
{
    const std::vector<Row> rows = {
        // FNEG subtracts from +0.0, except FNEGS and GFNEG, which flip the sign bit.
        {"FNEG", {ZERO}, {ZERO, NEG_ZERO, ZERO, ZERO, ZERO, NEG_ZERO}},
        {"FNEG", {NEG_ZERO}, {ZERO, ZERO, ZERO, ZERO, ZERO, ZERO}},
        {"FNEG", {QNAN}, {QNAN, DEFAULT_NAN, QNAN, QNAN, QNAN, DEFAULT_NAN}},
        {"FNEG", {DENORMAL}, {ZERO, NEG_DENORMAL, ZERO, ZERO, ZERO, NEG_DENORMAL}},
        {"FNEG", {SIGNALLING_NAN}, {SIGNALLING_NAN | 0x00400000u, SIGNALLING_NAN | 0x80000000u, SIGNALLING_NAN | 0x00400000u, SIGNALLING_NAN | 0x00400000u,
                          SIGNALLING_NAN | 0x00400000u, SIGNALLING_NAN | 0x80000000u}},
        {"FABS", {DEFAULT_NAN}, same(QNAN)},
        {"FABS", {NEG_DENORMAL}, same(DENORMAL)},
        {"FABS", {NEG_ZERO}, same(ZERO)},
        {"FMOV", {DENORMAL}, same(DENORMAL)},
        {"FMOV", {SIGNALLING_NAN}, same(SIGNALLING_NAN)},
        {"FSQRT", {DENORMAL}, same(ZERO)},
        {"FSQRT", {NEG_DENORMAL}, same(NEG_ZERO)},
        {"FSQRT", {NEG_ZERO}, same(NEG_ZERO)},
        {"FSQRT", {0xBF800000u}, same(DEFAULT_NAN)},
        {"FSQRT", {NEG_INF}, same(DEFAULT_NAN)},
        {"FSQRT", {INF}, same(INF)},
        {"FSQRT", {SIGNALLING_NAN}, same(SIGNALLING_NAN | 0x00400000u)},
    };
    checkRows(rows, false);
}

TEST(DPUFloatHandlers, ArithmeticOnSpecialValues)
{
    const std::vector<Row> rows = {
        {"FDIV", {ONE, NEG_ZERO}, same(NEG_INF)},
        {"FDIV", {ONE, ZERO}, same(INF)},
        {"FDIV", {ZERO, ZERO}, same(DEFAULT_NAN)},
        {"FDIV", {ONE, DENORMAL}, same(INF)}, // the divisor counts as +0.0
        {"FDIV", {ONE, THREE}, same(bitsOf(1.0f / 3.0f))},
        {"FRDIV", {ZERO, ONE}, same(INF)},
        {"FADD", {DENORMAL, ONE}, same(ONE)},
        {"FADD", {INF, NEG_INF}, same(DEFAULT_NAN)},
        {"FADD", {NEG_ZERO, NEG_ZERO}, same(NEG_ZERO)},
        {"FADD", {SIGNALLING_NAN, ONE}, same(SIGNALLING_NAN | 0x00400000u)},
        {"FSUB", {0x00C00000u, SMALLEST_NORMAL}, same(ZERO)}, // no denormal result
        {"FADD", {0x007FFFFFu, ZERO}, same(ZERO)},               // the largest denormal reads as zero
        {"FSUB", {0x80800000u, NEG_DENORMAL}, same(0x80800000u)},
        {"FMUL", {SMALLEST_NORMAL, HALF}, same(ZERO)},
        {"FMUL", {0x80800000u, HALF}, same(NEG_ZERO)},
        {"FADD", {TWO_POW_31, ONE}, same(TWO_POW_31)},
        {"FRSUB", {SMALLEST_NORMAL, 0x00C00000u}, same(ZERO)},
        {"FRSUB", {ONE, THREE}, same(TWO)},
        {"FMUL", {0x0D800000u, 0x30800000u}, same(ZERO)}, // 2^-100 x 2^-30
        {"FMUL", {ZERO, INF}, same(DEFAULT_NAN)},
        {"FMUL", {TWO_POW_23, TWO_POW_23}, same(0x56800000u)},
        // min(b, c) is b only when b < c: a NaN or two zeros give the second operand; GFMIN and
        // GFMAX take (c, b).
        {"FMIN", {QNAN, THREE}, globalDiffers(THREE, QNAN)},
        {"FMIN", {THREE, QNAN}, globalDiffers(QNAN, THREE)},
        {"FMIN", {ZERO, NEG_ZERO}, globalDiffers(NEG_ZERO, ZERO)},
        {"FMIN", {SIGNALLING_NAN, SIGNALLING_NAN ^ 1}, globalDiffers(SIGNALLING_NAN ^ 1, SIGNALLING_NAN)},
        {"FMAX", {NEG_ZERO, ZERO}, globalDiffers(ZERO, NEG_ZERO)},
        {"FMAX", {QNAN, NEG_INF}, globalDiffers(NEG_INF, QNAN)},
        // clamp(b, c, d) = max(min(b, d), c); GFCLAMP = max(min(d, b), c).
        {"FCLAMP", {ONE, THREE, TWO}, same(THREE)},
        {"FCLAMP", {QNAN, THREE, TWO}, same(THREE)},
        {"FCLAMP", {QNAN, TWO, THREE}, globalDiffers(THREE, TWO)},
        {"FCLAMP", {ONE, QNAN, THREE}, same(QNAN)},
        {"FCLAMP", {0x40800000u, TWO, QNAN}, globalDiffers(TWO, 0x40800000u)},
        {"FCLAMP", {ONE, TWO, THREE}, same(TWO)},
        {"FCLAMP", {0x40800000u, TWO, THREE}, same(THREE)},
    };
    checkRows(rows, false);
}

TEST(DPUFloatHandlers, MultiplyAddRoundsEachStep)
{
    const uint32_t onePlus2m12 = 0x3F800800u;
    const std::vector<Row> rows = {
        {"FMULADD", {0x1C800000u, 0x1C800000u, SMALLEST_NORMAL}, same(SMALLEST_NORMAL)}, // 2^-70 squared flushes
        {"FMULADD", {0x1C800000u, 0x1C800000u, ZERO}, same(ZERO)},
        {"FMULADD", {DENORMAL, 0x71800000u, ZERO}, same(ZERO)},
        {"FMULSUB", {onePlus2m12, onePlus2m12, ONE}, same(0x3A000000u)}, // exactly 2^-11, not fused
        {"FMULSUB", {TWO, THREE, 0x40C00000u}, same(ZERO)},
        {"FMULRSUB", {TWO, THREE, 0x40C00000u}, same(ZERO)},
        {"FLERP", {ONE, ONE, 0x30800000u}, same(ZERO)}, // d - c rounds to -1.0 first
        {"FLERP", {ZERO, bitsOf(3.0e38f), bitsOf(-3.0e38f)}, same(DEFAULT_NAN)},
        {"FLERP", {ZERO, THREE, TWO_POW_31}, same(THREE)},
        {"FLERP", {0x3E800000u, bitsOf(-2.0f), bitsOf(6.0f)}, same(ZERO)},
    };
    checkRows(rows, false);
}

TEST(DPUFloatHandlers, ComparesOnSpecialValues)
{
    const std::vector<Row> rows = {
        {"FCMPEQ", {NEG_ZERO, ZERO}, same(1)},
        {"FCMPLT", {NEG_ZERO, ZERO}, same(0)},
        {"FCMPEQ", {QNAN, QNAN}, globalDiffers(0, 1)},
        {"FCMPNE", {QNAN, ONE}, globalDiffers(1, 0)},
        {"FCMPNE", {ONE, SIGNALLING_NAN}, globalDiffers(1, 0)},
        {"FCMPEQ", {DENORMAL, ZERO}, same(1)},
        {"FCMPGT", {DENORMAL, ZERO}, same(0)},
        {"FCMPGE", {NEG_DENORMAL, ZERO}, same(1)},
        {"FCMPLE", {QNAN, ONE}, same(0)},
        {"FCMPEQ", {0x807FFFFFu, ZERO}, same(1)},
        {"FCMPLT", {0x007FFFFFu, SMALLEST_NORMAL}, same(1)},
        {"FCMPGT", {SIGNALLING_NAN, NEG_INF}, same(0)},
        {"FCMPGT", {INF, bitsOf(3.0e38f)}, same(1)},
        {"FCMPRNG", {ONE, ONE, TWO}, same(1)},
        {"FCMPRNG", {TWO, ONE, TWO}, same(1)},
        {"FCMPRNG", {ONE, TWO, THREE}, same(0)},
        {"FCMPRNG", {THREE, ONE, TWO}, same(0)},
        {"FCMPNRNG", {ONE, ONE, TWO}, same(0)},
        {"FCMPNRNG", {TWO, ONE, TWO}, same(0)},
        {"FCMPNRNG", {THREE, ONE, TWO}, same(1)},
        // NaNs: each half of the vector not-in-range test is false on its own NaN; the global forms
        // are exact negations of each other.
        {"FCMPNRNG", {bitsOf(5.0f), QNAN, THREE}, same(1)},
        {"FCMPRNG", {bitsOf(5.0f), QNAN, THREE}, same(0)},
        {"FCMPRNG", {QNAN, ONE, TWO}, same(0)},
        {"FCMPNRNG", {QNAN, ONE, TWO}, globalDiffers(0, 1)},
        {"FCMPRNG", {TWO, ONE, QNAN}, globalDiffers(0, 1)},
        {"FCMPNRNG", {TWO, ONE, QNAN}, same(0)},
        {"FCMPNRNG", {TWO, QNAN, THREE}, globalDiffers(0, 1)},
    };
    checkRows(rows, true);
}

TEST(DPUFloatHandlers, RoundingOnSpecialValues)
{
    const std::vector<Row> rows = {
        {"FROUND", {HALF}, globalDiffers(ZERO, ONE)},
        {"FROUND", {0x40200000u}, globalDiffers(TWO, THREE)},                   // 2.5
        {"FROUND", {0xBF000000u}, globalDiffers(NEG_ZERO, 0xBF800000u)},        // -0.5
        {"FROUND", {0xC0200000u}, globalDiffers(bitsOf(-2.0f), bitsOf(-3.0f))}, // -2.5
        {"FROUND", {0x3FC00000u}, same(TWO)},                                   // 1.5
        {"FROUND", {0xBE800000u}, same(NEG_ZERO)},
        {"FCEIL", {0xBE800000u}, globalDiffers(NEG_ZERO, ZERO)}, // -0.25
        {"FCEIL", {0x3E800000u}, same(ONE)},
        {"FCEIL", {NEG_ZERO}, same(NEG_ZERO)},
        {"FFLOOR", {NEG_ZERO}, same(NEG_ZERO)},
        {"FFLOOR", {0x3E800000u}, same(ZERO)},
        {"FFLOOR", {0xBE800000u}, same(0xBF800000u)},
        {"FFLOOR", {bitsOf(3.0e9f)}, same(bitsOf(3.0e9f))},
        {"FFLOOR", {bitsOf(-2147483648.0f)}, same(bitsOf(-2147483648.0f))},
        {"FFLOOR", {0x4B000001u}, same(0x4B000001u)}, // above 2^23: already whole
        {"FFLOOR", {NEG_INF}, same(NEG_INF)},
        {"FFLOOR", {TWO_POW_31}, same(TWO_POW_31)},
        // A denormal reads as zero; GFCEIL finds it already whole and hands it back unchanged (every
        // later float operation reads it as a zero again).
        {"FCEIL", {0x807FFFFFu}, globalDiffers(NEG_ZERO, 0x807FFFFFu)},
        {"FCEIL", {0xCB7FFFFFu}, same(0xCB7FFFFFu)}, // -(2^24 - 1) / 2, already whole above 2^22
        {"FFLOOR", {SIGNALLING_NAN}, globalDiffers(SIGNALLING_NAN | 0x00400000u, SIGNALLING_NAN)},
        {"FCEIL", {SIGNALLING_NAN}, globalDiffers(SIGNALLING_NAN | 0x00400000u, SIGNALLING_NAN)},
        {"FROUND", {SIGNALLING_NAN}, globalDiffers(SIGNALLING_NAN | 0x00400000u, SIGNALLING_NAN)},
        {"FFRAC", {0xBE800000u}, same(0x3F400000u)},          // -0.25 -> 0.75
        {"FFRAC", {0xB3000000u}, same(ONE)},                  // -2^-25
        {"FFRAC", {0xB3800000u}, same(0x3F7FFFFFu)},          // -2^-24
        {"FFRAC", {NEG_ZERO}, same(ZERO)},
        {"FFRAC", {TWO_POW_23}, same(ZERO)},
        {"FSAT", {QNAN}, same(ONE)},
        {"FSAT", {DEFAULT_NAN}, same(ONE)},
        {"FSAT", {NEG_ZERO}, same(ZERO)},
        {"FSAT", {INF}, same(ONE)},
        {"FSAT", {NEG_INF}, same(ZERO)},
    };
    checkRows(rows, false);
    for (uint32_t form = 0; form < 6; ++form)
        EXPECT_TRUE(isNan(evaluate(formName("FFRAC", form), {INF}))) << form;
}

TEST(DPUFloatHandlers, ConversionsOnSpecialValues)
{
    const std::vector<Row> rows = {
        {"CVTF2I", {TWO_POW_31}, same(0x80000000u)},
        {"CVTF2I", {bitsOf(-2147483904.0f)}, same(0x80000000u)},
        {"CVTF2I", {bitsOf(-2147483648.0f)}, same(0x80000000u)},
        {"CVTF2I", {INF}, same(0x80000000u)},
        {"CVTF2I", {QNAN}, same(0x80000000u)},
        {"CVTF2I", {bitsOf(-1.25f)}, same(0xFFFFFFFFu)},
        {"CVTF2I", {TWO_POW_23}, same(0x00800000u)},
        {"CVTI2F", {16777217u}, same(0x4B800000u)},
        {"CVTI2F", {0x7FFFFFFFu}, same(TWO_POW_31)},
        {"CVTI2F", {0x80000000u}, same(0xCF000000u)},
        {"MOVF2I", {SIGNALLING_NAN}, same(SIGNALLING_NAN)},
        {"MOVI2F", {SIGNALLING_NAN}, same(SIGNALLING_NAN)},
        {"MOVI2F", {DENORMAL}, same(DENORMAL)},
    };
    checkRows(rows, false);
    const std::vector<Row> bools = {
        {"CVTF2B", {QNAN}, globalDiffers(1, 0)},
        {"CVTF2B", {NEG_ZERO}, same(0)},
        {"CVTF2B", {DENORMAL}, same(0)},
        {"CVTF2B", {NEG_INF}, same(1)},
        {"CVTI2B", {0x80000000u}, same(1)},
    };
    checkRows(bools, true);
    // From booleans: SB and GB values are masked (with 1 or with 1.0's bits), GCVTB2x reads bit 31.
    const std::vector<Row> fromBools = {
        {"CVTB2I", {0xFFFFFFFFu}, same(1)},
        {"CVTB2F", {0xFFFFFFFFu}, same(ONE)},
        {"CVTB2F", {0x80000000u}, {ONE, ZERO, ZERO, ZERO, ZERO, ONE}},
        {"CVTB2I", {0x00000001u}, {0, 1, 1, 1, 1, 0}},
    };
    for (const Row& row : fromBools)
        for (uint32_t form = 1; form < 6; ++form)
            EXPECT_EQ(evaluate(formName(row.group, form), row.sources), row.expected[form]) << formName(row.group, form);
    // From a B register: lane k takes bit k.
    for (const char* group : {"CVTB2F", "CVTB2I"})
    {
        Machine m;
        Assembler code;
        code.op(group, {0, 1}).op("END");
        ASSERT_TRUE(m.bind(code));
        m.context->appendBlock(0, 0, 0xFFFF);
        m.context->boolRegister(1)[0] = 0x8001;
        m.fillLanes(0, 0, 0x12345678u);
        m.context->flush();
        const uint32_t yes = group[3] == 'B' && group[5] == 'F' ? ONE : 1u;
        for (uint32_t lane = 0; lane < 16; ++lane)
            EXPECT_EQ(m.context->vectorBlock(0, 0)[lane], lane == 0 || lane == 15 ? yes : 0u) << group << lane;
    }
}

TEST(DPUFloatHandlers, BoolsFromScalarsFillEveryBlockOfTheProcessedGroups)
{
    Machine m;
    Assembler code;
    code.op("CVTF2BS", {0, 3}).op("CVTI2BG", {1, 4}).op("END");
    ASSERT_TRUE(m.bind(code));
    for (uint32_t b = 0; b < 12; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, b == 2 || b == 9 ? 0x0001 : 0);
        m.context->scalarRegister(3)[b] = b % 3 ? ONE : NEG_ZERO;
        m.context->boolRegister(0)[b] = 0x1234;
        m.context->boolRegister(1)[b] = 0x1234;
    }
    m.context->globals[4] = 7;
    m.context->flush();
    for (uint32_t b = 0; b < 16; ++b)
    {
        EXPECT_EQ(m.context->boolRegister(0)[b], b % 3 && b < 12 ? 0xFFFFu : 0u) << b;
        EXPECT_EQ(m.context->boolRegister(1)[b], 0xFFFFu) << b;
    }
}

// Reductions --------------------------------------------------------------------------------------

namespace
{
// One gathered block with the given EXEC mask; F1 holds the lanes, SF3 (block 0) and GF1 the
// operand b. Returns GF0 after the global reduction or SF2 after the scalar one.
uint32_t reduce(const char* mnemonic, uint16_t exec, const std::array<uint32_t, 16>& lanes, uint32_t b)
{
    Machine m;
    Assembler code;
    if (mnemonic[0] == 'G')
        code.op(mnemonic, {0, 1, 1});
    else
        code.op(mnemonic, {2, 3, 1});
    code.op("END");
    if (!m.bind(code))
        return 0;
    m.context->appendBlock(0, 0, exec);
    for (uint32_t lane = 0; lane < 16; ++lane)
        m.context->vectorBlock(1, 0)[lane] = lanes[lane];
    m.context->scalarRegister(3)[0] = b;
    m.context->scalarRegister(2)[0] = 0xDEADBEEFu;
    m.context->globals[1] = b;
    m.context->flush();
    return mnemonic[0] == 'G' ? m.context->globals[0] : m.context->scalarRegister(2)[0];
}

std::array<uint32_t, 16> filled(uint32_t value)
{
    std::array<uint32_t, 16> lanes;
    lanes.fill(value);
    return lanes;
}
}

TEST(DPUFloatHandlers, ReductionsCombineInTheFixedOrder)
{
    std::array<uint32_t, 16> big = filled(ZERO);
    big[0] = 0x4B800000u; // 16777216
    big[4] = ONE;
    big[12] = ONE;
    EXPECT_EQ(reduce("GFADDV", 0xFFFF, big, ZERO), bitsOf(16777218.0f));
    EXPECT_EQ(reduce("SFADDV", 0xFFFF, big, ZERO), bitsOf(16777218.0f));
    std::array<uint32_t, 16> cancel = filled(ZERO);
    cancel[0] = ONE;
    cancel[8] = ONE;
    cancel[4] = 0x4B800000u;
    cancel[12] = 0xCB800000u;
    EXPECT_EQ(reduce("GFADDV", 0xFFFF, cancel, ZERO), TWO);
    // Eight active lanes of 2.0; the inactive ones hold values that would change the result.
    std::array<uint32_t, 16> twos = filled(bitsOf(1000.0f));
    for (uint32_t lane = 0; lane < 8; ++lane)
        twos[lane] = TWO;
    EXPECT_EQ(reduce("GFMULV", 0x00FF, twos, THREE), bitsOf(768.0f));
    EXPECT_EQ(reduce("SFMULV", 0x00FF, twos, THREE), bitsOf(768.0f));
    EXPECT_EQ(reduce("GFADDV", 0x00FF, twos, TWO), bitsOf(18.0f));
    // Sums start at +0.0, so only a whole block of -0.0 keeps the sign, and only in SFADDV.
    EXPECT_EQ(reduce("GFADDV", 0xFFFF, filled(NEG_ZERO), NEG_ZERO), ZERO);
    EXPECT_EQ(reduce("SFADDV", 0xFFFF, filled(NEG_ZERO), NEG_ZERO), NEG_ZERO);
    EXPECT_EQ(reduce("SFADDV", 0x7FFF, filled(NEG_ZERO), NEG_ZERO), ZERO);
    // Minimum: the scalar form puts SFb first, the global form GFb last.
    EXPECT_EQ(reduce("SFMINV", 0x0F0F, filled(NEG_ZERO), ZERO), NEG_ZERO);
    EXPECT_EQ(reduce("GFMINV", 0x0F0F, filled(NEG_ZERO), ZERO), ZERO);
    std::array<uint32_t, 16> nanAt = filled(ONE);
    nanAt[15] = QNAN;
    EXPECT_EQ(reduce("SFMINV", 0xFFFF, nanAt, TWO), QNAN);
    EXPECT_EQ(reduce("SFMAXV", 0xFFFF, nanAt, TWO), QNAN);
    EXPECT_EQ(reduce("GFMINV", 0xFFFF, nanAt, TWO), TWO); // the NaN reaches r, then min(NaN, GFb)
    nanAt[15] = ONE;
    nanAt[3] = QNAN;
    EXPECT_EQ(reduce("SFMINV", 0xFFFF, nanAt, TWO), ONE);
    EXPECT_EQ(reduce("GFMINV", 0xFFFF, nanAt, QNAN), QNAN);
    EXPECT_EQ(reduce("GFMAXV", 0x0001, filled(NEG_INF), NEG_INF), NEG_INF);
}

TEST(DPUFloatHandlers, ScalarReductionsSkipBlocksWithoutExec)
{
    Machine m;
    Assembler code;
    code.op("GFADDS", {0, 1, 3}).op("GFMINS", {2, 2, 3}).op("SFMAXV", {4, 5, 1}).op("END");
    ASSERT_TRUE(m.bind(code));
    for (uint32_t b = 0; b < 12; ++b)
    {
        m.context->appendBlock(int32_t(b), 0, b == 4 || b == 10 ? 0 : 0x0010);
        m.context->scalarRegister(3)[b] = bitsOf(float(b + 1));
        m.context->scalarRegister(4)[b] = 0x12345678u;
        m.context->scalarRegister(5)[b] = bitsOf(5.5f);
        m.fillLanes(1, b, bitsOf(float(b)));
    }
    m.context->globals[1] = ZERO;
    m.context->globals[2] = INF;
    m.context->flush();
    // 1 + 2 + ... + 12 without blocks 4 and 10 (values 5 and 11).
    EXPECT_EQ(m.context->globals[0], bitsOf(62.0f));
    EXPECT_EQ(m.context->globals[2], ONE);
    for (uint32_t b = 0; b < 12; ++b)
    {
        const bool active = b != 4 && b != 10;
        EXPECT_EQ(m.context->scalarRegister(4)[b], active ? bitsOf(b > 5 ? float(b) : 5.5f) : 0x12345678u) << b;
    }
}

// Masked forms ------------------------------------------------------------------------------------

TEST(DPUFloatHandlers, MaskedFormsKeepDisabledLanesAlsoInPlace)
{
    // Partly covered blocks; each instruction names its source as its destination.
    struct Case
    {
        const char* mnemonic;
        std::vector<uint32_t> operands;
        uint32_t input;
        uint32_t output;
    } cases[] = {
        {"FADD", {1, 1, 1}, ONE, TWO},
        {"FSQRT", {1, 1}, bitsOf(4.0f), TWO},
        {"FLERP", {1, 1, 1, 1}, ONE, ONE},
        {"FROUND", {1, 1}, HALF, ZERO},
        {"CVTF2I", {1, 1}, bitsOf(-7.9f), 0xFFFFFFF9u},
        {"DEQNT_F16", {1, 1}, 0x3C00u, ONE},
        {"QUANT_UN8", {1, 1}, HALF, 128u},
        {"DEQNT_s8", {1, 1}, 255u, ONE},
        {"FNOISE1D", {1, 0, 1}, bitsOf(4.0f), 0xBEDF639Au},
    };
    for (const Case& c : cases)
    {
        Machine m;
        Assembler code;
        code.op("PUSHEXECA", {2});
        const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(c.mnemonic);
        code.code.push_back(uint8_t(info->opcode));
        code.code.push_back(uint8_t(info->opcode >> 8));
        for (uint32_t i = 0; i < c.operands.size(); ++i)
        {
            if (DPUISA::getOperandBytes(info->operandKinds[i]) == 2)
                code.code.push_back(0);
            code.code.push_back(uint8_t(c.operands[i]));
        }
        code.op("POPEXEC").op("END");
        ASSERT_TRUE(m.bind(code)) << c.mnemonic;
        const uint16_t gathered[3] = {0xFFFF, 0x0F0F, 0x8001};
        const uint16_t condition[3] = {0x00F0, 0xFFFF, 0x0000};
        for (uint32_t b = 0; b < 3; ++b)
        {
            m.context->appendBlock(int32_t(b), 0, gathered[b]);
            m.context->boolRegister(2)[b] = condition[b];
            m.fillLanes(1, b, c.input);
        }
        m.context->globals[0] = 0x7A63EEC8u;
        m.context->flush();
        for (uint32_t b = 0; b < 3; ++b)
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                const bool on = ((gathered[b] & condition[b]) >> lane) & 1;
                EXPECT_EQ(m.context->vectorBlock(1, b)[lane], on ? c.output : c.input)
                    << c.mnemonic << " block " << b << " lane " << lane;
            }
    }
}

TEST(DPUFloatHandlers, MaskedCompareMergesUnderExec)
{
    Machine m;
    Assembler code;
    code.op("PUSHEXECA", {2}).op("FCMPLT", {0, 1, 3}).op("SFCMPEQ", {2, 3, 4}).op("POPEXEC").op("END");
    ASSERT_TRUE(m.bind(code));
    m.context->appendBlock(0, 0, 0xFFFF);
    m.context->appendBlock(1, 0, 0xFFFF);
    m.context->boolRegister(2)[0] = 0x00FF;
    m.context->boolRegister(2)[1] = 0;
    for (uint32_t b = 0; b < 2; ++b)
    {
        m.context->boolRegister(0)[b] = 0xF0F0;
        m.context->scalarRegister(3)[b] = ONE;
        m.context->scalarRegister(4)[b] = ONE;
        m.context->scalarRegister(2)[b] = 5;
        for (uint32_t lane = 0; lane < 16; ++lane)
        {
            m.context->vectorBlock(1, b)[lane] = lane & 1 ? TWO : ZERO;
            m.context->vectorBlock(3, b)[lane] = ONE;
        }
    }
    m.context->flush();
    // Unmasked the result would be 0x5555; under EXEC 0x00FF only the low byte changes.
    EXPECT_EQ(m.context->boolRegister(0)[0], 0xF055u);
    EXPECT_EQ(m.context->boolRegister(0)[1], 0xF0F0u);
    // SB2 is also S2 (the same file): only block 0 has EXEC bits.
    EXPECT_EQ(m.context->scalarRegister(2)[0], 0xFFFFFFFFu);
    EXPECT_EQ(m.context->scalarRegister(2)[1], 5u);
}

// Noise -------------------------------------------------------------------------------------------

namespace
{
// Runs one noise opcode over one block whose lanes hold x, y, z = x + lane / 8 and friends; G0 is
// the seed, GF1 the gain and G2 the octave count. Returns the 16 lanes.
std::array<uint32_t, 16> noise(const char* mnemonic, uint32_t dims, uint32_t gain, uint32_t octaves)
{
    Machine m;
    Assembler code;
    const bool fractal = mnemonic[1] == 'F';
    std::vector<uint32_t> ops = {0, 0};
    for (uint32_t d = 0; d < dims; ++d)
        ops.push_back(1 + d);
    if (fractal)
        ops.insert(ops.end(), {1, 2});
    Assembler ignored;
    const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
    code.code = {uint8_t(info->opcode), uint8_t(info->opcode >> 8)};
    for (uint32_t i = 0; i < ops.size(); ++i)
    {
        if (DPUISA::getOperandBytes(info->operandKinds[i]) == 2)
            code.code.push_back(0);
        code.code.push_back(uint8_t(ops[i]));
    }
    code.op("END");
    std::array<uint32_t, 16> out{};
    if (!m.bind(code))
        return out;
    m.context->appendBlock(0, 0, 0xFFFF);
    for (uint32_t lane = 0; lane < 16; ++lane)
    {
        m.context->vectorBlock(1, 0)[lane] = bitsOf(4.0f + float(lane) * 0.37f - 3.0f);
        m.context->vectorBlock(2, 0)[lane] = bitsOf(5.0f - float(lane) * 0.61f);
        m.context->vectorBlock(3, 0)[lane] = bitsOf(-6.25f + float(lane) * 0.125f);
    }
    m.context->globals[0] = 0x7A63EEC8u;
    m.context->globals[1] = gain;
    m.context->globals[2] = octaves;
    m.context->flush();
    for (uint32_t lane = 0; lane < 16; ++lane)
        out[lane] = m.context->vectorBlock(0, 0)[lane];
    return out;
}
}

TEST(DPUNoiseHandlers, OctaveCountsAndGains)
{
    const char* plain[3] = {"FNOISE1D", "FNOISE2D", "FNOISE3D"};
    const char* fractal[3] = {"FFRACTAL1D", "FFRACTAL2D", "FFRACTAL3D"};
    for (uint32_t d = 0; d < 3; ++d)
    {
        const auto base = noise(plain[d], d + 1, 0, 0);
        EXPECT_EQ(noise(fractal[d], d + 1, HALF, 1), base) << fractal[d] << ": one octave is the plain noise";
        EXPECT_EQ(noise(fractal[d], d + 1, ZERO, 9), base) << fractal[d] << ": a gain of 0 leaves one octave";
        const auto limit = noise(fractal[d], d + 1, HALF, 24);
        EXPECT_EQ(noise(fractal[d], d + 1, HALF, 25), limit) << fractal[d];
        EXPECT_EQ(noise(fractal[d], d + 1, HALF, 0xFFFFFFFFu), limit) << fractal[d];
        EXPECT_NE(noise(fractal[d], d + 1, HALF, 23), limit) << fractal[d];
        for (uint32_t value : noise(fractal[d], d + 1, HALF, 0))
            EXPECT_EQ(value, DEFAULT_NAN) << fractal[d] << ": no octave is 0/0";
        for (uint32_t value : base)
        {
            EXPECT_LE(std::fabs(floatOf(value)), 1.0f) << plain[d];
            EXPECT_FALSE(isNan(value)) << plain[d];
        }
    }
}

TEST(DPUNoiseHandlers, LatticePointsAndSpecialCoordinates)
{
    // At whole coordinates the noise is the lattice value itself: xorshift of the hash, times 2^-31.
    auto lattice = [](uint32_t seed, int32_t ix) {
        uint32_t h = (seed ^ uint32_t(ix)) * 747796405u + 2891336453u;
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        return bitsOf(float(int32_t(h)) * 4.656612873077393e-10f);
    };
    EXPECT_EQ(evaluate("FNOISE1D", {0x7A63EEC8u, bitsOf(4.0f)}), lattice(0x7A63EEC8u, 4));
    EXPECT_EQ(evaluate("FNOISE1D", {0x7A63EEC8u, bitsOf(-3.0f)}), lattice(0x7A63EEC8u, -3));
    EXPECT_EQ(evaluate("FNOISE1D", {0x7A63EEC8u, NEG_ZERO}), evaluate("FNOISE1D", {0x7A63EEC8u, ZERO}));
    // Beyond 2^31 the index saturates to 0x80000000 with weight 0.
    EXPECT_EQ(evaluate("FNOISE1D", {1u, bitsOf(1.0e10f)}), lattice(1u, INT32_MIN));
    EXPECT_TRUE(isNan(evaluate("FNOISE1D", {1u, INF})));
    EXPECT_TRUE(isNan(evaluate("FNOISE2D", {1u, ONE, QNAN})));
    EXPECT_TRUE(isNan(evaluate("FFRACTAL1D", {1u, INF, HALF, 3})));
    // -0.25 lies in the cell of -1 with t = 0.75: between the lattice values of -1 and 0.
    const float below = floatOf(lattice(1u, -1));
    const float above = floatOf(lattice(1u, 0));
    const float mid = floatOf(evaluate("FNOISE1D", {1u, bitsOf(-0.25f)}));
    EXPECT_GE(mid, std::fmin(below, above));
    EXPECT_LE(mid, std::fmax(below, above));
    // The destination may be a coordinate register (read before written).
    Machine m;
    Assembler code;
    code.op("FFRACTAL2D", {1, 0, 1, 2, 3, 4}).op("END");
    ASSERT_TRUE(m.bind(code));
    m.context->appendBlock(0, 0, 0xFFFF);
    m.fillLanes(1, 0, bitsOf(4.0f));
    m.fillLanes(2, 0, bitsOf(5.0f));
    m.context->globals[0] = 0x7A63EEC8u;
    m.context->globals[3] = HALF;
    m.context->globals[4] = 8;
    m.context->flush();
    EXPECT_EQ(m.context->vectorBlock(1, 0)[9], 0xBEB80D10u);
}

// Codes -------------------------------------------------------------------------------------------

TEST(DPUQuantizeHandlers, DequantizeEdges)
{
    struct Case
    {
        const char* mnemonic;
        uint32_t code;
        uint32_t value;
    } cases[] = {
        {"DEQNT_F16", 0x7BFF, bitsOf(65504.0f)},     {"DEQNT_F16", 0x3C00, ONE},
        {"DEQNT_F16", 0xBC00, 0xBF800000u},          {"DEQNT_F16", 0x0001, 0x33800000u},
        {"DEQNT_F16", 0x8001, 0xB3800000u},          {"DEQNT_F16", 0x03FF, bitsOf(0.000060975552f)},
        {"DEQNT_F16", 0x0400, 0x38800000u},          {"DEQNT_F16", 0x7C00, INF},
        {"DEQNT_F16", 0xFC00, NEG_INF},              {"DEQNT_F16", 0x8000, NEG_ZERO},
        {"DEQNT_F16", 0xABCD3C00u, ONE},             {"DEQNT_F10", 0x1E0, ONE},
        {"DEQNT_F10", 0x001, 0x36000000u},           {"DEQNT_F10", 0x3DF, bitsOf(64512.0f)},
        {"DEQNT_F10", 0x3E0, INF},                   {"DEQNT_F11", 0x3C0, ONE},
        {"DEQNT_F11", 0x7BF, bitsOf(65024.0f)},      {"DEQNT_F11", 0x7C0, INF},
        {"DEQNT_F14", 0x1E00, ONE},                  {"DEQNT_F14", 0x3DFF, bitsOf(65472.0f)},
        {"DEQNT_F14", 0x3E00, INF},                  {"DEQNT_SN3", 4, bitsOf(-1.3333334f)},
        {"DEQNT_SN3", 0xFFFFFFFDu, 0xBF800000u},     {"DEQNT_SN3", 3, ONE},
        {"DEQNT_SN8", 0x80, bitsOf(-1.0078740f)},    {"DEQNT_SN16", 0x8000, bitsOf(-1.0000305f)},
        {"DEQNT_ON3", 0, bitsOf(-1.3333334f)},       {"DEQNT_ON3", 4, ZERO},
        {"DEQNT_ON3", 1, 0xBF800000u},               {"DEQNT_ON3", 7, ONE},
        {"DEQNT_BN8", 127, bitsOf(-0.0039215088f)},  {"DEQNT_BN8", 128, bitsOf(0.003921628f)},
        {"DEQNT_UN8", 0x1FF, ONE},                   {"DEQNT_UN16", 0xFFFF, ONE},
        {"DEQNT_s2", 1, bitsOf(srgbDecodeTable[85])}, {"DEQNT_s3", 5, bitsOf(srgbDecodeTable[182])},
        {"DEQNT_s5", 31, ONE},                       {"DEQNT_s8", 0, ZERO},
        {"DEQNT_s8", 158, bitsOf(0.341915f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.mnemonic, {c.code}), c.value) << c.mnemonic << " of 0x" << std::hex << c.code;
    EXPECT_TRUE(isNan(evaluate("DEQNT_F16", {0x7C01})));
    EXPECT_TRUE(isNan(evaluate("DEQNT_F10", {0x3FF})));
    for (uint32_t n = 2; n <= 16; ++n)
    {
        const std::string un = "DEQNT_UN" + std::to_string(n);
        EXPECT_EQ(evaluate(un, {(1u << n) - 1}), ONE) << un;
        EXPECT_EQ(evaluate(un, {0}), ZERO) << un;
        const std::string bn = "DEQNT_BN" + std::to_string(n);
        EXPECT_EQ(evaluate(bn, {(1u << n) - 1}), ONE) << bn;
        EXPECT_EQ(evaluate(bn, {0}), 0xBF800000u) << bn;
    }
    EXPECT_EQ(srgbDecodeTable[10], 0.003035f);
    EXPECT_EQ(srgbDecodeTable[11], 0.003347f);
    EXPECT_EQ(srgbDecodeTable[255], 1.0f);
}

TEST(DPUQuantizeHandlers, QuantizeEdges)
{
    struct Case
    {
        const char* mnemonic;
        uint32_t value;
        uint32_t code;
    } cases[] = {
        {"QUANT_F16", 0x33800000u, 0x0001},        {"QUANT_F16", NEG_ZERO, 0x8000},
        {"QUANT_F16", bitsOf(131072.0f), 0x7C00},  {"QUANT_F16", bitsOf(100000.0f), 0x7C00},
        {"QUANT_F16", bitsOf(-131072.0f), 0xFC00}, {"QUANT_F16", bitsOf(3.0e38f), 0x7C00},
        {"QUANT_F16", bitsOf(65504.0f), 0x7BFF},   {"QUANT_F16", bitsOf(65520.0f), 0x7C00},
        {"QUANT_F16", ONE, 0x3C00},                {"QUANT_F16", 0xBF800000u, 0xBC00},
        {"QUANT_F16", bitsOf(0.25f), 0x3400},      {"QUANT_F16", bitsOf(-0.25f), 0xB400},
        {"QUANT_F16", bitsOf(63.0f), 0x53E0},      {"QUANT_F16", bitsOf(-63.0f), 0xD3E0},
        {"QUANT_F16", 0xB3800000u, 0x8001},        {"QUANT_F16", 0x38800000u, 0x0400},
        {"QUANT_F16", INF, 0x7C00},                {"QUANT_F16", QNAN, 0x7E00},
        {"QUANT_F16", DEFAULT_NAN, 0xFE00},        {"QUANT_F16", DENORMAL, 0},
        {"QUANT_F10", ONE, 0x1E0},                 {"QUANT_F10", bitsOf(0.25f), 0x1A0},
        {"QUANT_F10", bitsOf(63.0f), 0x29F},       {"QUANT_F10", 0x36000000u, 0x001},
        {"QUANT_F10", 0xBF800000u, 0},             {"QUANT_F10", 0xB6000000u, 0},
        {"QUANT_F10", INF, 0x3E0},                 {"QUANT_F10", QNAN, 0x3F0},
        {"QUANT_F10", DEFAULT_NAN, 0},             {"QUANT_F10", bitsOf(131072.0f), 0x3E0},
        {"QUANT_F11", ONE, 0x3C0},                 {"QUANT_F11", bitsOf(63.0f), 0x53E},
        {"QUANT_F11", bitsOf(70000.0f), 0x7C0},    {"QUANT_F14", ONE, 0x1E00},
        {"QUANT_F14", 0x34000000u, 0x001},         {"QUANT_F14", bitsOf(1.0e6f), 0x3E00},
        {"QUANT_BN1", ZERO, 1},                    {"QUANT_BN8", ZERO, 128},
        {"QUANT_ON3", bitsOf(-2.0f), 0},           {"QUANT_ON3", ZERO, 4},
        {"QUANT_SN3", bitsOf(-1.0f), 5},           {"QUANT_SN3", bitsOf(-2.0f), 4},
        {"QUANT_SN8", bitsOf(-1.0f), 0x81},        {"QUANT_SN8", QNAN, 0x7F},
        {"QUANT_SN8", NEG_INF, 0x80},              {"QUANT_U8", bitsOf(2.5f), 3},
        {"QUANT_U8", bitsOf(300.7f), 255},         {"QUANT_U8", bitsOf(2.4999998f), 2},
        {"QUANT_U8", QNAN, 255},                   {"QUANT_UN8", HALF, 128},
        {"QUANT_UN8", NEG_INF, 0},                 {"QUANT_s8", HALF, 188},
        {"QUANT_s4", HALF, 11},                    {"QUANT_s8", bitsOf(0.001f), 3},
        {"QUANT_s8", QNAN, 255},                   {"QUANT_s3", INF, 7},
        {"QUANT_U1", bitsOf(0.49999997f), 1},      {"QUANT_UN1", bitsOf(0.49999997f), 1},
        {"QUANT_U1", bitsOf(0.4999999f), 0},       {"QUANT_UN1", bitsOf(0.4999999f), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate(c.mnemonic, {c.value}), c.code) << c.mnemonic << " of 0x" << std::hex << c.value;
    EXPECT_EQ(srgbEncodeTable[1], 3u);
    EXPECT_EQ(srgbEncodeTable[512], 188u);
    EXPECT_EQ(srgbEncodeTable[1018], 254u);
    EXPECT_EQ(srgbEncodeTable[1019], 255u);
}

// Dispatch ----------------------------------------------------------------------------------------

TEST(DPUFloatHandlers, OnlyTheTextureOpcodesLackHandlers)
{
    const DPUDispatchTables& tables = DPUDispatchTables::build(0);
    const DPUISA& isa = DPUISA::getInstance();
    for (uint32_t op = 16; op < DPUISA::OPCODE_COUNT; ++op)
    {
        if (op >= 524 && op <= 559)
            continue;
        EXPECT_NE(tables.handlers[op], &DPUDispatchTables::missingHandler) << isa.getInstruction(op)->mnemonic;
        EXPECT_NE(tables.handlers[DPUISA::OPCODE_COUNT + op], &DPUDispatchTables::missingHandler)
            << isa.getInstruction(op)->mnemonic;
    }
    auto slot = [&](uint32_t half, const char* mnemonic) {
        return tables.handlers[half * DPUISA::OPCODE_COUNT + isa.findInstruction(mnemonic)->opcode];
    };
    // Bit moves share the move handlers; the masked scalar float moves are the integer ones.
    for (auto [target, source] : {std::pair{"MOVF2I", "MOV"}, {"MOVF2IG", "MOVG"}, {"MOVI2F", "FMOV"},
                                  {"MOVI2FG", "FMOVG"}, {"GFMOV", "GMOV"}})
        for (uint32_t half = 0; half < 2; ++half)
            EXPECT_EQ(slot(half, target), slot(half, source)) << target;
    EXPECT_EQ(slot(1, "SFMOV"), slot(1, "SMOV"));
    EXPECT_EQ(slot(1, "SMOVI2FG"), slot(1, "SMOVG"));
    EXPECT_EQ(slot(0, "SMOVI2F"), slot(0, "SFMOV"));
    EXPECT_EQ(slot(0, "QUANT_U1"), slot(0, "QUANT_UN1"));
    EXPECT_NE(slot(0, "QUANT_U2"), slot(0, "QUANT_UN2"));
    for (const char* one : {"GFADD", "GFMINV", "SFMAXV", "GFMULS", "GFCMPNRNG", "GFROUND", "GCVTF2B"})
        EXPECT_EQ(slot(0, one), slot(1, one)) << one;
}
}
