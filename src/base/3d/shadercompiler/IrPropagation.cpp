// Value propagation: one forward walk per function that tracks, for every register, a known
// constant or the register it copies, folds instructions with known operands, walks into the
// sections of COND and LOOP (merging what their arms hand back), measures loops whose trip count
// is known, then replaces uses by constants and copies and removes dead results and instructions.
#include "base/3d/shadercompiler/IrProgram.h"

#include <vector>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"

namespace
{
constexpr uint32_t MAX_TRIP_PASSES = 16;

using RegisterSet = IrList<uint32_t, 32>;

bool inSet(const RegisterSet& set, uint32_t reg)
{
    for (uint32_t r : set)
        if (r == reg)
            return true;
    return false;
}

bool addToSet(RegisterSet& set, uint32_t reg)
{
    if (inSet(set, reg))
        return false;
    set.pushBack(reg);
    return true;
}

const QsTType* boolTypeOf(const IrProgram& program)
{
    return program.compiler != nullptr ? program.compiler->getScalarType(QsTType::BASE_BOOL) : nullptr;
}

KnownValue knownBool(const IrProgram& program, bool value)
{
    IrValue v = IrValue::makeBool(value);
    v.type = boolTypeOf(program);
    return KnownValue::constant(v);
}

bool isKnownBool(const KnownValue& k, bool value)
{
    return k.isConstant() && k.kind == IRV_BOOL && (k.payload.b != 0) == value;
}

// What a section hands in: a copy of a parent register means nothing inside the section once it
// is rewritten, so only constants pass.
KnownValueList constantsOnly(const KnownValueList& list)
{
    KnownValueList out;
    for (const KnownValue& k : list)
        out.pushBack(k.isConstant() ? k : KnownValue());
    return out;
}
} // namespace

bool KnownValue::sameAs(const KnownValue& other) const
{
    if (isConstant() || other.isConstant())
        return isConstant() && other.isConstant() && type == other.type && irValuesEqual(toValue(), other.toValue());
    return isCopy() && other.isCopy() && copyOf == other.copyOf;
}

void KnownValueTable::reset(const IrProgram& program)
{
    uint32_t n = program.registers.nextRegister;
    values.clear();
    values.resize(n);
    for (KnownValue& k : values)
        k = KnownValue();
    writers.clear();
    writers.resize(n);
    for (const IrFunction* function : program.functions)
        for (const uint32_t* instruction : function->instructions)
        {
            const uint32_t* dests = irDests(instruction);
            for (uint32_t d = 0; d < irDestCount(instruction); ++d)
                if (!irIsValue(dests[d]) && dests[d] < n)
                    writers[dests[d]] = function;
        }
}

void KnownValueTable::set(uint32_t reg, const KnownValue& value)
{
    if (reg >= values.size())
    {
        uint32_t old = values.size();
        values.resize(reg + 1);
        for (uint32_t i = old; i <= reg; ++i)
            values[i] = KnownValue();
    }
    values[reg] = value.isUnknown() ? KnownValue::copy(reg) : value;
}

void IrFunction::collectImplications(IrList<uint32_t, 32>& trueSet, IrList<uint32_t, 32>& falseSet,
                                     int32_t position) const
{
    auto isTrue = [&](uint32_t operand) {
        if (irIsValue(operand))
        {
            const IrValue& v = program->getValue(operand);
            return v.kind == IRV_BOOL && v.payload.b != 0;
        }
        return inSet(trueSet, operand);
    };
    auto isFalse = [&](uint32_t operand) {
        if (irIsValue(operand))
        {
            const IrValue& v = program->getValue(operand);
            return v.kind == IRV_BOOL && v.payload.b == 0;
        }
        return inSet(falseSet, operand);
    };
    auto mark = [&](RegisterSet& set, uint32_t operand) { return !irIsValue(operand) && addToSet(set, operand); };
    if (position >= int32_t(instructions.size()))
        position = int32_t(instructions.size()) - 1;
    bool added = true;
    while (added)
    {
        added = false;
        for (int32_t i = position; i >= 0 && !added; --i)
        {
            const uint32_t* instruction = instructions[uint32_t(i)];
            if (irDestCount(instruction) != 1)
                continue;
            uint32_t d = irDests(instruction)[0];
            const uint32_t* s = irSources(instruction);
            switch (instruction[0])
            {
            case IR_ANDb:
                if (irSourceCount(instruction) != 2)
                    break;
                if (isTrue(d))
                    added = mark(trueSet, s[0]) | mark(trueSet, s[1]);
                if (isFalse(s[0]) || isFalse(s[1]))
                    added = mark(falseSet, d) || added;
                break;
            case IR_ORb:
                if (irSourceCount(instruction) != 2)
                    break;
                if (isFalse(d))
                    added = mark(falseSet, s[0]) | mark(falseSet, s[1]);
                if (isTrue(s[0]) || isTrue(s[1]))
                    added = mark(trueSet, d) || added;
                break;
            case IR_NOTb:
                if (irSourceCount(instruction) != 1)
                    break;
                if (isTrue(d))
                    added = mark(falseSet, s[0]);
                if (isFalse(d))
                    added = mark(trueSet, s[0]) || added;
                if (isTrue(s[0]))
                    added = mark(falseSet, d) || added;
                if (isFalse(s[0]))
                    added = mark(trueSet, d) || added;
                break;
            default:
                break;
            }
        }
    }
}

bool IrFunction::removeDeadInstructions()
{
    bool onlyTrivial = true;
    for (const uint32_t* instruction : instructions)
    {
        uint32_t opcode = instruction[0];
        if (opcode != IR_NOP && opcode != IR_DEBUGSHADERCOMPILER && opcode != IR_RETURN && opcode != IR_RELOOP &&
            opcode != IR_EXITCOND && opcode != IR_INPUT)
            onlyTrivial = false;
    }
    uint32_t count = instructions.size();
    uint32_t keptCount = 0;
    std::vector<uint32_t> newPositions;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t* instruction = instructions[i];
        uint32_t opcode = instruction[0];
        bool keep = false;
        if (onlyTrivial)
            keep = i == 0 || i + 1 == count;
        else if ((opcode >= IR_SETCOLOROUTPUT && opcode <= IR_SETSAMPLEMASKOUTPUT) || opcode == IR_DEBUGSHADERCOMPILER ||
                 opcode == IR_RETURN || opcode == IR_RELOOP || opcode == IR_EXITCOND || opcode == IR_STORE ||
                 opcode == IR_FNCALL_SFX || opcode == IR_BEGINARRAYCTOR || opcode == IR_ENDARRAYCTOR ||
                 opcode == IR_INPUT)
            keep = true;
        else
        {
            if (opcode == IR_COND || opcode == IR_LOOP)
            {
                uint32_t sectionCount = opcode == IR_COND ? 2 : 1;
                for (uint32_t s = 1; s <= sectionCount && s < irSourceCount(instruction); ++s)
                    if (IrFunction* section = sectionAt(irSources(instruction)[s]);
                        section != nullptr && section->hasSideEffects())
                        keep = true;
            }
            const uint32_t* dests = irDests(instruction);
            for (uint32_t d = 0; d < irDestCount(instruction); ++d)
                keep = keep || !irIsValue(dests[d]);
        }
        // Compacted in place: the list never needs new storage.
        if (!annotations.empty())
            newPositions.push_back(keptCount);
        if (keep)
            instructions[keptCount++] = instruction;
    }
    if (keptCount == count)
        return false;
    instructions.setSize(keptCount);
    // An annotation moves with the instruction it preceded, or to the next one that was kept.
    for (IrAnnotation& annotation : annotations)
    {
        uint32_t old = annotation.position < count ? annotation.position : count;
        annotation.position = old < count ? newPositions[old] : keptCount;
    }
    return true;
}

bool IrFunction::propagateValues(KnownValueTable& knownValues, const KnownValueList& inputs, KnownValueList& outputs,
                                 bool rewrite, bool finalProgram)
{
    bool changed = false;
    // A result handed back by a section may be a copy of a register that only the section
    // writes: the parent cannot read it, so such a result is unknown here.
    auto visible = [&](const KnownValue& k) {
        if (!k.isCopy())
            return k;
        const IrFunction* writer = knownValues.writer(uint32_t(k.copyOf));
        return writer == nullptr || writer == this ? k : KnownValue();
    };
    auto store = [&](uint32_t operand, const KnownValue& value) {
        if (!irIsValue(operand))
            knownValues.set(operand, value);
    };
    auto inputAt = [](const KnownValueList& list, uint32_t k) { return k < list.size() ? list[k] : KnownValue(); };

    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t* instruction = instructions[position];
        uint32_t opcode = instruction[0];
        uint32_t* dests = instruction + 2;
        uint32_t destCount = irDestCount(instruction);
        uint32_t* sources = dests + destCount;
        uint32_t sourceCount = irSourceCount(instruction);

        switch (opcode)
        {
        case IR_INPUT:
            for (uint32_t k = 0; k < destCount; ++k)
                store(dests[k], inputAt(inputs, k));
            continue;
        case IR_RETURN:
        case IR_EXITCOND:
        case IR_RELOOP:
            for (uint32_t s = 0; s < sourceCount; ++s)
                outputs.pushBack(knownOperand(knownValues, sources[s]));
            continue;
        case IR_COND: {
            if (sourceCount < 3)
                break;
            KnownValue c = knownOperand(knownValues, sources[0]);
            IrFunction* arms[2] = {sectionAt(sources[1]), sectionAt(sources[2])};
            RegisterSet trueSets[2];
            RegisterSet falseSets[2];
            if (!irIsValue(sources[0]))
            {
                trueSets[0].pushBack(sources[0]);
                falseSets[1].pushBack(sources[0]);
                for (uint32_t a = 0; a < 2; ++a)
                    if (position > 0)
                        collectImplications(trueSets[a], falseSets[a], int32_t(position) - 1);
            }
            KnownValueList armInputs[2];
            IrList<uint8_t, 32> undefined;
            for (uint32_t s = 3; s < sourceCount; ++s)
            {
                bool isUndefined = false;
                if (irIsValue(sources[s]))
                {
                    uint32_t kind = program->getValue(sources[s]).kind;
                    isUndefined = kind == IRV_NONE || kind == IRV_UNINIT;
                }
                undefined.pushBack(isUndefined ? 1 : 0);
                for (uint32_t a = 0; a < 2; ++a)
                {
                    if (inSet(trueSets[a], sources[s]))
                        armInputs[a].pushBack(knownBool(*program, true));
                    else if (inSet(falseSets[a], sources[s]))
                        armInputs[a].pushBack(knownBool(*program, false));
                    else
                        armInputs[a].pushBack(knownOperand(knownValues, sources[s]));
                }
            }
            bool taken[2] = {!isKnownBool(c, false), !isKnownBool(c, true)};
            KnownValueList armOutputs[2];
            for (uint32_t a = 0; a < 2; ++a)
            {
                if (!taken[a])
                    continue;
                if (arms[a] != nullptr)
                    arms[a]->propagateValues(knownValues, armInputs[a], armOutputs[a], false, finalProgram);
                else
                    armOutputs[a] = armInputs[a];
            }
            bool cKnown = c.isConstant() && c.kind == IRV_BOOL;
            bool oneArm = (arms[0] == nullptr) != (arms[1] == nullptr);
            for (uint32_t k = 0; k < destCount; ++k)
            {
                KnownValue result;
                if (cKnown)
                    result = inputAt(armOutputs[c.payload.b != 0 ? 0 : 1], k);
                else if (k < undefined.size() && undefined[k] != 0 && oneArm)
                    result = inputAt(armOutputs[arms[0] != nullptr ? 0 : 1], k);
                else
                {
                    KnownValue a = inputAt(armOutputs[0], k);
                    KnownValue b = inputAt(armOutputs[1], k);
                    if (a.sameAs(b))
                        result = a;
                }
                store(dests[k], visible(result));
            }
            if (rewrite)
                for (uint32_t a = 0; a < 2; ++a)
                    if (taken[a] && arms[a] != nullptr)
                    {
                        KnownValueList discard;
                        changed = arms[a]->propagateValues(knownValues, constantsOnly(armInputs[a]), discard, true,
                                                           finalProgram) ||
                                  changed;
                    }
            continue;
        }
        case IR_LOOP: {
            if (sourceCount < 2)
                break;
            KnownValue c = knownOperand(knownValues, sources[0]);
            IrFunction* body = sectionAt(sources[1]);
            if (isKnownBool(c, false) || body == nullptr)
            {
                for (uint32_t k = 0; k < destCount; ++k)
                    store(dests[k], visible(k + 2 < sourceCount ? knownOperand(knownValues, sources[2 + k]) : KnownValue()));
                continue;
            }
            RegisterSet trueSet;
            RegisterSet falseSet;
            if (!irIsValue(sources[0]))
            {
                trueSet.pushBack(sources[0]);
                if (position > 0)
                    collectImplications(trueSet, falseSet, int32_t(position) - 1);
            }
            KnownValueList loopInputs;
            for (uint32_t s = 2; s < sourceCount; ++s)
            {
                if (inSet(trueSet, sources[s]))
                    loopInputs.pushBack(knownBool(*program, true));
                else if (inSet(falseSet, sources[s]))
                    loopInputs.pushBack(knownBool(*program, false));
                else
                    loopInputs.pushBack(knownOperand(knownValues, sources[s]));
            }
            if (kind == KIND_MAIN && body->unrollCount == -1)
            {
                body->unrollCount = 0;
                if (isKnownBool(c, true))
                {
                    KnownValueList trial = loopInputs;
                    for (uint32_t passes = 1; passes <= MAX_TRIP_PASSES; ++passes)
                    {
                        KnownValueList next;
                        body->propagateValues(knownValues, trial, next, false, finalProgram);
                        KnownValue again = inputAt(next, 0);
                        if (isKnownBool(again, false))
                        {
                            body->unrollCount = passes < MAX_TRIP_PASSES ? int32_t(passes) : 0;
                            break;
                        }
                        if (!isKnownBool(again, true))
                            break;
                        for (uint32_t k = 0; k < destCount && k < trial.size(); ++k)
                            trial[k] = inputAt(next, 1 + k);
                    }
                }
            }
            for (bool moved = true; moved;)
            {
                moved = false;
                KnownValueList next;
                body->propagateValues(knownValues, loopInputs, next, false, finalProgram);
                for (uint32_t k = 0; k < destCount && k < loopInputs.size(); ++k)
                {
                    KnownValue& in = loopInputs[k];
                    if (in.isUnknown() || in.sameAs(inputAt(next, 1 + k)))
                        continue;
                    in = KnownValue();
                    moved = true;
                }
            }
            for (uint32_t k = 0; k < destCount; ++k)
                store(dests[k], visible(inputAt(loopInputs, k)));
            if (rewrite)
            {
                KnownValueList discard;
                changed = body->propagateValues(knownValues, constantsOnly(loopInputs), discard, true, finalProgram) ||
                          changed;
            }
            continue;
        }
        case IR_RESTRICT:
            if (destCount == 1 && sourceCount == 1)
            {
                KnownValue a = knownOperand(knownValues, sources[0]);
                KnownValue result;
                if (a.isConstant() && !irIsValue(dests[0]))
                {
                    result = a;
                    const IrRegisterInfo* info = program->registers.find(dests[0]);
                    result.type = info != nullptr ? info->type : nullptr;
                }
                store(dests[0], result);
                continue;
            }
            break;
        case IR_EXTRACT:
            if (destCount == 1 && sourceCount >= 1 && !irIsValue(dests[0]))
            {
                KnownValue a = knownOperand(knownValues, sources[0]);
                KnownValue result;
                if (a.isConstant())
                {
                    const IrRegisterInfo* info = program->registers.find(dests[0]);
                    const QsTType* destType = info != nullptr ? info->type : nullptr;
                    result = a;
                    result.type = destType;
                    const IrRegisterInfo* sourceInfo =
                        irIsValue(sources[0]) ? nullptr : program->registers.find(sources[0]);
                    if (sourceInfo != nullptr && sourceInfo->type == destType)
                    {
                        instruction[1] = (1u << 16) | 1u;
                        instruction[0] = IR_MOV;
                        changed = true;
                    }
                }
                store(dests[0], result);
                continue;
            }
            break;
        case IR_INSERT:
            if (rewrite && destCount == 1 && sourceCount == 3 && !irIsValue(dests[0]) && irIsValue(sources[2]))
            {
                uint32_t dest = dests[0];
                uint32_t base = sources[1];
                const IrRegisterInfo* baseInfo = irIsValue(base) ? nullptr : program->registers.find(base);
                const QsTType* baseType = baseInfo != nullptr ? baseInfo->type : nullptr;
                if (irIsValue(base))
                    baseType = program->getValue(base).type;
                const IrValue& path = program->getValue(sources[2]);
                bool rewritten = false;
                if (baseType != nullptr && baseType->kind == QsTType::KIND_STRUCT && !irIsValue(base))
                {
                    // A later insert of the same member (or of everything) overwrites this one
                    // before anybody reads it.
                    uint32_t followed = dest;
                    for (uint32_t j = position + 1; j < instructions.size(); ++j)
                    {
                        const uint32_t* later = instructions[j];
                        const uint32_t* laterSources = irSources(later);
                        uint32_t laterCount = irSourceCount(later);
                        if (later[0] == IR_EXTRACT && laterCount >= 2 && laterSources[0] == followed &&
                            irIsValue(laterSources[1]) && irValuesEqual(program->getValue(laterSources[1]), path))
                            break;
                        if (later[0] != IR_INSERT || laterCount < 2 || laterSources[1] != followed)
                            continue;
                        if (countSourceUses(followed, j + 1) > 0)
                            break;
                        bool samePath = laterCount == 3 && irIsValue(laterSources[2]) &&
                                        irValuesEqual(program->getValue(laterSources[2]), path);
                        if (laterCount == 2 || samePath)
                        {
                            instruction[0] = IR_MOV;
                            instruction[1] = (1u << 16) | 1u;
                            instruction[3] = base;
                            rewritten = true;
                            break;
                        }
                        followed = irDests(later)[0];
                    }
                }
                if (!rewritten && baseType != nullptr && baseType->kind == QsTType::KIND_VECTOR &&
                    path.kind == IRV_SWIZZLE)
                {
                    uint32_t components = baseType->getVectorSize();
                    const IrRegisterInfo* valueInfo =
                        irIsValue(sources[0]) ? nullptr : program->registers.find(sources[0]);
                    const QsTType* valueType =
                        valueInfo != nullptr ? valueInfo->type
                                             : (irIsValue(sources[0]) ? program->getValue(sources[0]).type : nullptr);
                    uint32_t valueComponents = valueType == nullptr ? 0
                                               : valueType->kind == QsTType::KIND_VECTOR ? valueType->getVectorSize()
                                               : valueType->kind == QsTType::KIND_SCALAR ? 1
                                                                                         : 0;
                    bool inOrder = valueComponents == components && components <= 4;
                    for (uint32_t k = 0; inOrder && k < components; ++k)
                        inOrder = path.payload.bytes[k] == k;
                    if (inOrder)
                    {
                        instruction[0] = IR_MOV;
                        instruction[1] = (1u << 16) | 1u;
                        rewritten = true;
                    }
                }
                if (!rewritten && baseType != nullptr && baseType->kind == QsTType::KIND_VECTOR)
                {
                    KnownValue baseKnown = knownOperand(knownValues, base);
                    KnownValue inserted = knownOperand(knownValues, sources[0]);
                    if (baseKnown.isConstant() && inserted.isConstant())
                    {
                        uint32_t components = baseType->getVectorSize();
                        const QsTType* scalar = program->compiler != nullptr
                                                    ? program->compiler->getScalarType(baseType->base)
                                                    : nullptr;
                        IrValue baseScalar = baseKnown.toValue();
                        baseScalar.type = scalar;
                        IrValue insertedScalar = inserted.toValue();
                        insertedScalar.type = scalar;
                        std::vector<uint32_t> words = {IR_CONSTRUCT, (1u << 16) | components, dest};
                        for (uint32_t k = 0; k < components; ++k)
                        {
                            bool replaced = false;
                            if (path.kind == IRV_UINT)
                                replaced = path.payload.u == k;
                            else if (path.kind == IRV_SWIZZLE)
                                for (uint32_t p = 0; p < 4 && path.payload.bytes[p] != 255; ++p)
                                    replaced = replaced || path.payload.bytes[p] == k;
                            words.push_back(program->valueOperand(replaced ? insertedScalar : baseScalar));
                        }
                        instructions[position] = cloneInstruction(words.data());
                        rewritten = true;
                    }
                }
                changed = changed || rewritten;
            }
            for (uint32_t k = 0; k < destCount; ++k)
                store(instructions[position][2 + k], KnownValue());
            continue;
        default:
            break;
        }

        if (opcode < IR_MOV)
        {
            for (uint32_t k = 0; k < destCount; ++k)
                store(dests[k], KnownValue());
            continue;
        }
        uint32_t before[8];
        uint32_t words = irWordCount(instruction);
        for (uint32_t w = 0; w < words && w < 8; ++w)
            before[w] = instruction[w];
        KnownValue answer = foldInstruction(instruction, knownValues, rewrite, finalProgram);
        for (uint32_t w = 0; w < irWordCount(instruction) && w < 8; ++w)
            changed = changed || before[w] != instruction[w];
        if (destCount == 1 && !irIsValue(dests[0]))
        {
            store(dests[0], answer);
            if (answer.isCopy() && uint32_t(answer.copyOf) != dests[0])
            {
                const IrRegisterInfo* destInfo = program->registers.find(dests[0]);
                const IrRegisterInfo* copiedInfo = program->registers.find(uint32_t(answer.copyOf));
                if (destInfo != nullptr && destInfo->name != nullptr && destInfo->name[0] != '\0' &&
                    (copiedInfo == nullptr || copiedInfo->name == nullptr || copiedInfo->name[0] == '\0'))
                {
                    IrRegisterInfo renamed = copiedInfo != nullptr ? *copiedInfo : *destInfo;
                    renamed.present = 1;
                    renamed.name = destInfo->name;
                    if (copiedInfo == nullptr)
                        renamed.type = destInfo->type;
                    program->registers.setEntry(uint32_t(answer.copyOf), renamed);
                }
            }
        }
    }

    if (!rewrite)
        return changed;

    // Uses become constants and copied registers; results that are known constants are dropped.
    IrList<uint32_t, 32> keptBases;
    for (uint32_t* instruction : instructions)
    {
        uint32_t destCount = irDestCount(instruction);
        uint32_t* sources = instruction + 2 + destCount;
        for (uint32_t s = 0; s < irSourceCount(instruction); ++s)
        {
            if (irIsValue(sources[s]))
                continue;
            KnownValue k = knownValues.get(sources[s]);
            if (k.isCopy() && uint32_t(k.copyOf) != sources[s])
            {
                uint32_t t = uint32_t(k.copyOf);
                if (program->registers.find(t) == nullptr)
                    if (const IrRegisterInfo* info = program->registers.find(sources[s]))
                    {
                        IrRegisterInfo copy = *info;
                        program->registers.setEntry(t, copy);
                    }
                sources[s] = t;
                changed = true;
            }
            else if (k.isConstant())
            {
                if (instruction[0] == IR_INSERT && s == 1)
                {
                    addToSet(keptBases, sources[s]);
                    continue;
                }
                sources[s] = program->valueOperand(k.toValue());
                changed = true;
            }
        }
    }
    uint32_t noneOperand = program->valueOperand(IrValue());
    for (uint32_t* instruction : instructions)
    {
        uint32_t* dests = instruction + 2;
        for (uint32_t d = 0; d < irDestCount(instruction); ++d)
            if (!irIsValue(dests[d]) && knownValues.get(dests[d]).isConstant() && !inSet(keptBases, dests[d]))
            {
                dests[d] = noneOperand;
                changed = true;
            }
    }
    // One read mark per register, shared by every call on this thread and cleared through the
    // list of marks set, so a section costs its own size, not the program's register count.
    thread_local std::vector<uint8_t> read;
    thread_local std::vector<uint32_t> marked;
    if (read.size() < program->registers.nextRegister)
        read.resize(program->registers.nextRegister, 0);
    for (bool again = true; again;)
    {
        again = false;
        for (uint32_t i = instructions.size(); i-- > 0;)
        {
            uint32_t* instruction = instructions[i];
            uint32_t* dests = instruction + 2;
            for (uint32_t d = 0; d < irDestCount(instruction); ++d)
                if (!irIsValue(dests[d]) && (dests[d] >= read.size() || read[dests[d]] == 0))
                {
                    dests[d] = noneOperand;
                    again = true;
                }
            const uint32_t* sources = irSources(instruction);
            for (uint32_t s = 0; s < irSourceCount(instruction); ++s)
                if (!irIsValue(sources[s]) && sources[s] < read.size() && read[sources[s]] == 0)
                {
                    read[sources[s]] = 1;
                    marked.push_back(sources[s]);
                }
        }
        for (uint32_t reg : marked)
            read[reg] = 0;
        marked.clear();
        again = removeDeadInstructions() || again;
        changed = changed || again;
    }
    return changed;
}
