// Common subexpression elimination inside one function: a later instruction that computes what an
// earlier one of the same opcode computed reuses its result. Chains of negations and of additions,
// multiplications, subtractions and divisions by constants are folded on the way.
#include "base/3d/shadercompiler/IrProgram.h"

#include <climits>
#include <cstdint>

#include "base/misc/Log.h"

namespace
{
using CseBucket = SmallVector<uint32_t, 32>;
using CseRegisterMap = SmallVector<int32_t, 256>;

bool cseIsBucketed(uint32_t opcode)
{
    return opcode != IR_LOAD && opcode != IR_STORE && opcode != IR_ZEROINIT && opcode != IR_FNCALL_SFX &&
           opcode != IR_BEGINARRAYCTOR && opcode != IR_ENDARRAYCTOR;
}

bool cseIsSectionSource(uint32_t opcode, uint32_t s)
{
    return (opcode == IR_COND && (s == 1 || s == 2)) || (opcode == IR_LOOP && s == 1);
}

bool cseIsDoubleNegation(uint32_t opcode)
{
    return (opcode >= IR_NEGf && opcode <= IR_NOTb) && opcode != IR_NOTu;
}

bool cseIsAssociative(uint32_t opcode)
{
    switch (opcode)
    {
    case IR_ADDf: case IR_MULf: case IR_ADDh: case IR_MULh: case IR_ADDi: case IR_MULi:
    case IR_ADDu: case IR_MULu: case IR_ADDj: case IR_MULj: case IR_ADDv: case IR_MULv:
        return true;
    default:
        return false;
    }
}

// SUB and DIV of a type, and the opcode that combines two of their constants.
uint32_t cseInverseCombiner(uint32_t opcode)
{
    switch (opcode)
    {
    case IR_SUBf: return IR_ADDf;
    case IR_DIVf: return IR_MULf;
    case IR_SUBh: return IR_ADDh;
    case IR_DIVh: return IR_MULh;
    case IR_SUBi: return IR_ADDi;
    case IR_DIVi: return IR_MULi;
    case IR_SUBu: return IR_ADDu;
    case IR_DIVu: return IR_MULu;
    case IR_SUBj: return IR_ADDj;
    case IR_DIVj: return IR_MULj;
    case IR_SUBv: return IR_ADDv;
    case IR_DIVv: return IR_MULv;
    default: return IR_OPCODE_COUNT;
    }
}

// Integer divisors combine by multiplication: a product that wraps around (or reaches 0) would
// turn (x / 65536) / 65536 into a division by 0, so such a chain is left as it is.
bool cseProductWrapped(const IrProgram& program, uint32_t opcode, uint32_t c1, uint32_t c2, uint32_t product)
{
    if (opcode != IR_DIVi && opcode != IR_DIVu && opcode != IR_DIVj && opcode != IR_DIVv)
        return false;
    const IrValue& a = program.getValue(c1);
    const IrValue& b = program.getValue(c2);
    const IrValue& p = program.getValue(product);
    bool isSigned = opcode == IR_DIVi || opcode == IR_DIVj;
    int64_t exact = isSigned ? int64_t(a.payload.i) * int64_t(b.payload.i)
                             : int64_t(uint64_t(a.payload.u) * uint64_t(b.payload.u));
    int64_t folded = isSigned ? int64_t(p.payload.i) : int64_t(p.payload.u);
    return exact == 0 || exact != folded;
}

bool sameSectionMapped(const IrFunction& left, const IrFunction& right, CseRegisterMap& map);

bool cseSectionsMatch(const IrFunction& owner, uint32_t a, uint32_t b, CseRegisterMap* map)
{
    IrFunction* left = owner.sectionAt(a);
    IrFunction* right = owner.sectionAt(b);
    if (left == nullptr || right == nullptr)
        return left == right;
    if (map != nullptr)
        return sameSectionMapped(*left, *right, *map);
    return left->sameSection(*right);
}

bool sameSectionMapped(const IrFunction& left, const IrFunction& right, CseRegisterMap& map)
{
    if (left.instructions.size() != right.instructions.size())
        return false;
    auto mapEntry = [&](uint32_t reg) { return reg < map.size() ? map[reg] : INT32_MAX; };
    for (uint32_t i = 0; i < left.instructions.size(); ++i)
    {
        const uint32_t* l = left.instructions[i];
        const uint32_t* r = right.instructions[i];
        uint32_t opcode = l[0];
        if (opcode == IR_STORE || opcode == IR_FNCALL_SFX ||
            (opcode >= IR_SETCOLOROUTPUT && opcode <= IR_SETSAMPLEMASKOUTPUT) || opcode != r[0] || l[1] != r[1])
            return false;
        for (uint32_t s = 0; s < irSourceCount(l); ++s)
        {
            uint32_t a = irSources(l)[s];
            uint32_t b = irSources(r)[s];
            if (cseIsSectionSource(opcode, s))
            {
                if (!cseSectionsMatch(left, a, b, &map))
                    return false;
            }
            else if (irIsValue(a))
            {
                if (a != b)
                    return false;
            }
            else if (mapEntry(a) != int32_t(b))
                return false;
        }
        for (uint32_t d = 0; d < irDestCount(l); ++d)
        {
            uint32_t a = irDests(l)[d];
            uint32_t b = irDests(r)[d];
            if (irIsValue(a))
            {
                if (a != b)
                    return false;
                continue;
            }
            if (a < map.size() && !irIsValue(b))
                map[a] = int32_t(b);
            else if (!irIsValue(b))
                return false;
        }
    }
    return true;
}
} // namespace

bool IrFunction::sameSection(const IrFunction& other) const
{
    CseRegisterMap map;
    map.resize(program->registers.nextRegister);
    for (int32_t& entry : map)
        entry = INT32_MAX;
    return sameSectionMapped(*this, other, map);
}

bool IrFunction::eliminateCommonSubexpressions()
{
    std::vector<CseBucket> buckets(IR_OPCODE_COUNT);
    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t opcode = instructions[position][0];
        if (opcode < IR_OPCODE_COUNT && cseIsBucketed(opcode))
            buckets[opcode].pushBack(position);
    }
    const uint32_t none = program->valueOperand(IrValue());
    bool changed = false;

    auto typeOf = [&](uint32_t reg) -> const QsTType* {
        const IrRegisterInfo* info = program->registers.find(reg);
        return info != nullptr ? info->type : nullptr;
    };
    auto matches = [&](const uint32_t* r, const uint32_t* q) {
        if (r[1] != q[1])
            return false;
        uint32_t opcode = r[0];
        for (uint32_t s = 0; s < irSourceCount(r); ++s)
        {
            uint32_t a = irSources(r)[s];
            uint32_t b = irSources(q)[s];
            if (cseIsSectionSource(opcode, s))
            {
                if (!cseSectionsMatch(*this, a, b, nullptr))
                    return false;
                continue;
            }
            if (a != b)
                return false;
            if (irIsValue(a) && program->getValue(a).kind == IRV_UNINIT)
                return false;
        }
        return true;
    };
    // The constant an ADD, MUL, SUB or DIV of two constants gives; false when it does not fold.
    auto combine = [&](uint32_t opcode, uint32_t c1, uint32_t c2, uint32_t& result) {
        uint32_t scratch[5] = {opcode, (1u << 16) | 2u, none, c1, c2};
        KnownValueTable table;
        KnownValue known = foldInstruction(scratch, table, false, false);
        if (!known.isConstant())
            return false;
        IrValue value = known.toValue();
        if (value.type == nullptr)
            value.type = program->getValue(c1).type;
        result = program->valueOperand(value);
        return true;
    };

    for (uint32_t opcode = 0; opcode < IR_OPCODE_COUNT; ++opcode)
    {
        const CseBucket& bucket = buckets[opcode];
        for (uint32_t i = 0; i < bucket.size(); ++i)
            for (uint32_t j = i + 1; j < bucket.size(); ++j)
            {
                uint32_t* r = instructions[bucket[i]];
                uint32_t* q = instructions[bucket[j]];
                if (r[0] != opcode || q[0] != opcode)
                    continue;
                if (matches(r, q))
                {
                    bool sameTypes = true;
                    for (uint32_t d = 0; d < irDestCount(r); ++d)
                    {
                        uint32_t a = irDests(r)[d];
                        uint32_t b = irDests(q)[d];
                        if (!irIsValue(a) && !irIsValue(b) && typeOf(a) != typeOf(b))
                            sameTypes = false;
                    }
                    if (!sameTypes)
                    {
                        if (opcode != IR_BROADCAST)
                        {
                            std::string left;
                            std::string right;
                            formatInstruction(r, left);
                            formatInstruction(q, right);
                            Log::getInstance().printError("Error: Register type mismatch. %s, ", left.c_str());
                            Log::getInstance().printError("%s\n", right.c_str());
                        }
                    }
                    else
                    {
                        uint32_t* rDests = r + 2;
                        uint32_t* qDests = q + 2;
                        for (uint32_t d = 0; d < irDestCount(q); ++d)
                        {
                            uint32_t b = qDests[d];
                            if (irIsValue(b))
                                continue;
                            if (irIsValue(rDests[d]))
                                rDests[d] = b;
                            else
                                replaceRegister(b, rDests[d]);
                            qDests[d] = none;
                            changed = true;
                        }
                    }
                }
                if (q[0] != opcode)
                    continue;
                uint32_t* rSources = r + 2 + irDestCount(r);
                uint32_t* qSources = q + 2 + irDestCount(q);
                uint32_t rDest = irDestCount(r) == 1 ? irDests(r)[0] : none;
                uint32_t qDest = irDestCount(q) == 1 ? irDests(q)[0] : none;
                if (cseIsDoubleNegation(opcode) && irSourceCount(r) == 1 && irSourceCount(q) == 1 &&
                    !irIsValue(rDest) && qSources[0] == rDest && !irIsValue(qDest))
                {
                    replaceRegister(qDest, rSources[0]);
                    (q + 2)[0] = none;
                    changed = true;
                }
                else if (cseIsAssociative(opcode) && irSourceCount(r) == 2 && irSourceCount(q) == 2 && !irIsValue(rDest))
                {
                    bool rFirstRegister = !irIsValue(rSources[0]) && irIsValue(rSources[1]);
                    bool rSecondRegister = irIsValue(rSources[0]) && !irIsValue(rSources[1]);
                    if (!rFirstRegister && !rSecondRegister)
                        continue;
                    uint32_t a = rFirstRegister ? rSources[0] : rSources[1];
                    uint32_t c1 = rFirstRegister ? rSources[1] : rSources[0];
                    uint32_t c2;
                    if (qSources[0] == rDest && irIsValue(qSources[1]))
                        c2 = qSources[1];
                    else if (qSources[1] == rDest && irIsValue(qSources[0]))
                        c2 = qSources[0];
                    else
                        continue;
                    uint32_t folded;
                    if (combine(opcode, c1, c2, folded))
                    {
                        qSources[0] = a;
                        qSources[1] = folded;
                        changed = true;
                    }
                }
                else if (uint32_t combiner = cseInverseCombiner(opcode);
                         combiner != IR_OPCODE_COUNT && irSourceCount(r) == 2 && irSourceCount(q) == 2 &&
                         !irIsValue(rDest) && !irIsValue(rSources[0]) && irIsValue(rSources[1]) &&
                         qSources[0] == rDest && irIsValue(qSources[1]) && !irIsValue(qDest))
                {
                    uint32_t folded;
                    if (combine(combiner, rSources[1], qSources[1], folded) &&
                        !cseProductWrapped(*program, opcode, rSources[1], qSources[1], folded))
                    {
                        qSources[0] = rSources[0];
                        qSources[1] = folded;
                        changed = true;
                    }
                }
            }
    }
    return changed;
}
