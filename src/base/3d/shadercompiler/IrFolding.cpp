// What an arithmetic instruction's result is known to hold: constant operands are evaluated by
// the interpreter, SELECT and ISCONST have rules of their own, and three identity tables simplify
// an instruction with one constant operand or two equal operands, rewriting it in place into MOV,
// BROADCAST, NOTb or ANDb when rewriting is allowed.
#include <vector>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/IrInterpreter.h"
#include "base/3d/shadercompiler/IrProgram.h"

namespace
{
// Operand patterns: None matches an operand that is not a known constant; anything else a known
// constant equal to it.
struct NeutralRow
{
    uint32_t opcode;
    IrValue a;
    IrValue b;
};

struct AbsorbingRow
{
    uint32_t opcode;
    IrValue a;
    IrValue b;
    IrValue result;
};

struct EqualRow
{
    uint32_t opcode;
    IrValue result; // None: the result is the operand itself
};

struct IdentityTables
{
    std::vector<NeutralRow> neutral;
    std::vector<AbsorbingRow> absorbing;
    std::vector<EqualRow> equal;
};

// The type letters f, h, i, u, j, v with their zero, one and all-ones constants.
struct Letter
{
    uint32_t add; // ADD opcode of the letter's family
    IrValue zero;
    IrValue one;
    IrValue allOnes; // None for float and half
};

IdentityTables buildTables()
{
    IdentityTables t;
    const IrValue any;
    const Letter letters[] = {
        {IR_ADDf, IrValue::makeFloat(0.0f), IrValue::makeFloat(1.0f), IrValue()},
        {IR_ADDh, IrValue::makeFloat(0.0f), IrValue::makeFloat(1.0f), IrValue()},
        {IR_ADDi, IrValue::makeInt(0), IrValue::makeInt(1), IrValue::makeInt(-1)},
        {IR_ADDu, IrValue::makeUint(0), IrValue::makeUint(1), IrValue::makeUint(0xFFFFFFFFu)},
        {IR_ADDj, IrValue::makeInt(0), IrValue::makeInt(1), IrValue::makeInt(-1)},
        {IR_ADDv, IrValue::makeUint(0), IrValue::makeUint(1), IrValue::makeUint(0xFFFFFFFFu)},
    };
    // ADD, SUB, MUL, DIV, MOD, then for the integer letters AND, OR, XOR, SHL, SHR.
    for (const Letter& l : letters)
    {
        t.neutral.push_back({l.add, l.zero, any});
        t.neutral.push_back({l.add, any, l.zero});
        t.neutral.push_back({l.add + 1, any, l.zero});
        t.neutral.push_back({l.add + 2, l.one, any});
        t.neutral.push_back({l.add + 2, any, l.one});
        t.neutral.push_back({l.add + 3, any, l.one});
    }
    for (const Letter& l : letters)
    {
        if (l.allOnes.kind == IRV_NONE)
            continue;
        t.neutral.push_back({l.add + 5, l.allOnes, any});
        t.neutral.push_back({l.add + 5, any, l.allOnes});
        t.neutral.push_back({l.add + 6, l.zero, any});
        t.neutral.push_back({l.add + 6, any, l.zero});
        t.neutral.push_back({l.add + 7, l.zero, any});
        t.neutral.push_back({l.add + 7, any, l.zero});
        t.neutral.push_back({l.add + 8, any, l.zero});
        t.neutral.push_back({l.add + 9, any, l.zero});
    }
    const IrValue yes = IrValue::makeBool(true);
    const IrValue no = IrValue::makeBool(false);
    t.neutral.push_back({IR_ANDb, yes, any});
    t.neutral.push_back({IR_ANDb, any, yes});
    t.neutral.push_back({IR_ORb, any, no});
    t.neutral.push_back({IR_ORb, no, any});
    t.neutral.push_back({IR_XORb, any, no});
    t.neutral.push_back({IR_XORb, no, any});

    for (const Letter& l : letters)
    {
        t.absorbing.push_back({l.add + 2, any, l.zero, l.zero});
        t.absorbing.push_back({l.add + 2, l.zero, any, l.zero});
    }
    for (const Letter& l : letters)
    {
        if (l.allOnes.kind == IRV_NONE)
            continue;
        t.absorbing.push_back({l.add + 5, any, l.zero, l.zero});
        t.absorbing.push_back({l.add + 5, l.zero, any, l.zero});
        t.absorbing.push_back({l.add + 6, any, l.allOnes, l.allOnes});
        t.absorbing.push_back({l.add + 6, l.allOnes, any, l.allOnes});
    }
    t.absorbing.push_back({IR_ANDb, any, no, no});
    t.absorbing.push_back({IR_ANDb, no, any, no});
    t.absorbing.push_back({IR_ORb, any, yes, yes});
    t.absorbing.push_back({IR_ORb, yes, any, yes});

    for (const Letter& l : letters)
    {
        t.equal.push_back({l.add + 1, l.zero});
        t.equal.push_back({l.add + 3, l.one});
    }
    for (const Letter& l : letters)
    {
        if (l.allOnes.kind == IRV_NONE)
            continue;
        t.equal.push_back({l.add + 5, any});
        t.equal.push_back({l.add + 6, any});
        t.equal.push_back({l.add + 7, l.zero});
    }
    t.equal.push_back({IR_ANDb, any});
    t.equal.push_back({IR_ORb, any});
    t.equal.push_back({IR_XORb, no});
    return t;
}

const IdentityTables& identityTables()
{
    static const IdentityTables tables = buildTables();
    return tables;
}

// Constants match by their bits: a NaN operand never stands for 0.0 or 1.0 (NaN + x is NaN, not
// x), so the identities only fire when they hold.
bool patternMatches(const IrValue& pattern, const KnownValue& operand)
{
    if (pattern.kind == IRV_NONE)
        return !operand.isConstant();
    return operand.isConstant() && irValuesEqual(pattern, operand.toValue());
}

KnownValue fromEval(const IrEvalValue& result, const QsTType* type)
{
    if (result.kind != IRV_FLOAT && result.kind != IRV_INT && result.kind != IRV_UINT && result.kind != IRV_BOOL &&
        result.kind != IRV_UNINIT && result.kind != IRV_SECTION && result.kind != IRV_SWIZZLE &&
        result.kind != IRV_SLOT && result.kind != IRV_SYMBOL)
        return KnownValue();
    KnownValue k;
    k.kind = result.kind;
    k.payload = result.payload;
    k.type = type;
    return k;
}

void rewriteInstruction(uint32_t* instruction, uint32_t opcode, std::initializer_list<uint32_t> sources)
{
    // Fewer or as many sources as before: the array never grows.
    uint32_t dest = irDests(instruction)[0];
    instruction[0] = opcode;
    instruction[1] = (1u << 16) | uint32_t(sources.size());
    instruction[2] = dest;
    uint32_t at = 3;
    for (uint32_t s : sources)
        instruction[at++] = s;
}
} // namespace

KnownValue IrFunction::knownOperand(const KnownValueTable& knownValues, uint32_t operand) const
{
    if (!irIsValue(operand))
        return knownValues.get(operand);
    const IrValue& value = program->getValue(operand);
    if (value.kind == IRV_NONE)
        return KnownValue();
    return KnownValue::constant(value);
}

KnownValue IrFunction::foldInstruction(uint32_t* instruction, const KnownValueTable& knownValues, bool rewrite,
                                       bool finalProgram)
{
    uint32_t opcode = instruction[0];
    if (opcode < IR_MOV || irDestCount(instruction) != 1)
        return KnownValue();
    uint32_t dest = irDests(instruction)[0];
    bool destIsRegister = !irIsValue(dest);
    const IrRegisterInfo* destInfo = destIsRegister ? program->registers.find(dest) : nullptr;
    const QsTType* destType = destInfo != nullptr ? destInfo->type : nullptr;
    const uint32_t* sources = irSources(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    auto registerType = [&](uint32_t operand) -> const QsTType* {
        const IrRegisterInfo* info = irIsValue(operand) ? nullptr : program->registers.find(operand);
        return info != nullptr ? info->type : nullptr;
    };
    auto isUndefinedValue = [&](uint32_t operand) {
        if (!irIsValue(operand))
            return false;
        uint32_t kind = program->getValue(operand).kind;
        return kind == IRV_NONE || kind == IRV_UNINIT;
    };

    if (opcode == IR_SELECT && sourceCount == 3)
    {
        KnownValue c = knownOperand(knownValues, sources[0]);
        KnownValue x = knownOperand(knownValues, sources[1]);
        KnownValue y = knownOperand(knownValues, sources[2]);
        if (c.isConstant() && c.kind == IRV_BOOL)
            return c.payload.b != 0 ? x : y;
        if (sources[1] == sources[2])
            return x;
        bool mayRewrite = rewrite && destIsRegister;
        uint32_t c0 = sources[0];
        uint32_t x0 = sources[1];
        uint32_t y0 = sources[2];
        auto isBool = [&](const KnownValue& k, bool value) {
            return k.isConstant() && k.kind == IRV_BOOL && (k.payload.b != 0) == value;
        };
        if (isBool(x, true) && isBool(y, false))
        {
            if (mayRewrite)
            {
                rewriteInstruction(instruction, IR_MOV, {c0});
                return c;
            }
            return KnownValue();
        }
        if (isBool(x, false) && isBool(y, true))
        {
            if (mayRewrite)
                rewriteInstruction(instruction, IR_NOTb, {c0});
            return KnownValue();
        }
        if (isBool(y, false))
        {
            if (mayRewrite)
                rewriteInstruction(instruction, IR_ANDb, {c0, x0});
            return KnownValue();
        }
        if (isUndefinedValue(x0))
        {
            if (mayRewrite)
                rewriteInstruction(instruction, IR_MOV, {y0});
            return y;
        }
        if (isUndefinedValue(y0))
        {
            if (mayRewrite)
                rewriteInstruction(instruction, IR_MOV, {x0});
            return x;
        }
        return KnownValue();
    }

    if (opcode == IR_ISCONST && sourceCount == 1)
    {
        KnownValue x = knownOperand(knownValues, sources[0]);
        if (!x.isConstant() && !finalProgram)
            return KnownValue();
        const QsTType* boolType =
            program->compiler != nullptr ? program->compiler->getScalarType(QsTType::BASE_BOOL) : nullptr;
        return fromEval(evaluateUnary(IR_ISCONST, IrValue::makeBool(x.isConstant())), boolType);
    }

    if (sourceCount == 1)
    {
        KnownValue a = knownOperand(knownValues, sources[0]);
        if (a.isConstant())
            return fromEval(evaluateUnary(opcode, a.toValue()), destType);
        if (opcode == IR_MOV && !irIsValue(sources[0]))
        {
            const QsTType* sourceType = registerType(sources[0]);
            bool pointerToStruct = destType != nullptr && destType->kind == QsTType::KIND_POINTER &&
                                   destType->element != nullptr && destType->element->kind == QsTType::KIND_STRUCT;
            if (destType == sourceType || pointerToStruct)
                return a;
        }
        return KnownValue();
    }

    if (sourceCount == 2)
    {
        KnownValue a = knownOperand(knownValues, sources[0]);
        KnownValue b = knownOperand(knownValues, sources[1]);
        if (a.isConstant() && b.isConstant())
            return fromEval(evaluateBinary(opcode, a.toValue(), b.toValue()), destType);
        const IdentityTables& tables = identityTables();
        for (const NeutralRow& row : tables.neutral)
        {
            if (row.opcode != opcode || !patternMatches(row.a, a) || !patternMatches(row.b, b))
                continue;
            bool otherIsA = row.a.kind == IRV_NONE;
            uint32_t other = otherIsA ? sources[0] : sources[1];
            KnownValue answer = otherIsA ? a : b;
            const QsTType* otherType = registerType(other);
            bool bothRegisters = destIsRegister && !irIsValue(other);
            if (rewrite)
            {
                bool broadcast = bothRegisters && destType != otherType;
                rewriteInstruction(instruction, broadcast ? IR_BROADCAST : IR_MOV, {other});
            }
            if (bothRegisters && destType != nullptr && otherType != nullptr && destType->kind != otherType->kind)
                return KnownValue();
            return answer;
        }
        for (const AbsorbingRow& row : tables.absorbing)
        {
            if (row.opcode != opcode || !patternMatches(row.a, a) || !patternMatches(row.b, b))
                continue;
            IrValue constant = row.result;
            constant.type = destType;
            if (rewrite)
                rewriteInstruction(instruction, IR_MOV, {program->valueOperand(constant)});
            return KnownValue::constant(constant);
        }
        if (!irIsValue(sources[0]) && sources[0] == sources[1])
            for (const EqualRow& row : tables.equal)
            {
                if (row.opcode != opcode)
                    continue;
                if (row.result.kind == IRV_NONE)
                {
                    if (rewrite && destIsRegister)
                        rewriteInstruction(instruction, IR_MOV, {sources[0]});
                    return a;
                }
                IrValue constant = row.result;
                constant.type = destType;
                if (rewrite && destIsRegister)
                    rewriteInstruction(instruction, IR_MOV, {program->valueOperand(constant)});
                return KnownValue::constant(constant);
            }
        return KnownValue();
    }

    if (sourceCount == 3 && opcode == IR_CLAMP)
    {
        KnownValue a = knownOperand(knownValues, sources[0]);
        KnownValue b = knownOperand(knownValues, sources[1]);
        KnownValue c = knownOperand(knownValues, sources[2]);
        if (a.isConstant() && b.isConstant() && c.isConstant())
            return fromEval(evaluateTernary(opcode, a.toValue(), b.toValue(), c.toValue()), destType);
    }
    return KnownValue();
}
