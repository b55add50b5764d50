// Broadcast scalarisation: vector arithmetic on values that are the same in every component is
// done once on scalars and broadcast afterwards, so the target computes each such value once and
// later folding sees scalars.
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/IrProgram.h"

namespace
{
using BroadcastMap = SmallVector<int32_t, 128>;

const QsTType* scalariseTypeOf(const IrProgram& program, uint32_t operand)
{
    if (irIsValue(operand))
        return nullptr;
    const IrRegisterInfo* info = program.registers.find(operand);
    return info != nullptr ? info->type : nullptr;
}

bool scalariseBroadcastable(const QsTType* type)
{
    return type != nullptr && (type->kind == QsTType::KIND_VECTOR || type->kind == QsTType::KIND_MATRIX) &&
           type->base >= QsTType::BASE_FLOAT && type->base <= QsTType::BASE_BOOL;
}
} // namespace

bool IrFunction::scalariseBroadcasts()
{
    BroadcastMap map;
    map.resize(program->registers.nextRegister);
    for (int32_t& entry : map)
        entry = -1;
    auto entryOf = [&](uint32_t reg) { return reg < map.size() ? map[reg] : -1; };
    auto setEntry = [&](uint32_t reg, uint32_t scalar) {
        while (map.size() <= reg)
            map.pushBack(-1);
        map[reg] = int32_t(scalar);
    };
    auto isScalarRegister = [&](uint32_t operand) {
        const QsTType* type = scalariseTypeOf(*program, operand);
        return type != nullptr && type->kind == QsTType::KIND_SCALAR;
    };
    auto uniform = [&](uint32_t operand) {
        return irIsValue(operand) || isScalarRegister(operand) || entryOf(operand) != -1;
    };
    // The scalar an operand holds in every component.
    auto scalarOf = [&](uint32_t operand) -> uint32_t {
        if (irIsValue(operand))
            return program->constantOperand(program->getValue(operand));
        int32_t entry = entryOf(operand);
        return entry != -1 ? uint32_t(entry) : operand;
    };

    bool changed = false;
    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t* instruction = instructions[position];
        uint32_t opcode = instruction[0];
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        if (destCount != 1 || sourceCount == 0)
            continue;
        uint32_t dest = irDests(instruction)[0];
        uint32_t* sources = instruction + 3;
        const QsTType* destType = scalariseTypeOf(*program, dest);
        if (!scalariseBroadcastable(destType))
            continue;
        if (opcode == IR_BROADCAST)
        {
            if (irIsValue(sources[0]))
                setEntry(dest, program->constantOperand(program->getValue(sources[0])));
            else if (uniform(sources[0]))
                setEntry(dest, scalarOf(sources[0]));
            continue;
        }
        bool sameSources = true;
        for (uint32_t s = 1; s < sourceCount; ++s)
            sameSources = sameSources && sources[s] == sources[0];
        if (opcode == IR_EXTRACT || opcode == IR_RESTRICT || (opcode == IR_CONSTRUCT && sameSources))
        {
            if (!uniform(sources[0]))
                continue;
            uint32_t scalar = scalarOf(sources[0]);
            uint32_t words[4] = {IR_BROADCAST, (1u << 16) | 1u, dest, scalar};
            instructions[position] = cloneInstruction(words);
            setEntry(dest, scalar);
            changed = true;
            continue;
        }
        if (opcode < IR_MOV || program->compiler == nullptr)
            continue;
        uint32_t first = 0;
        uint32_t count = sourceCount < 3 ? sourceCount : 3;
        if (opcode == IR_SELECT)
        {
            // A condition that differs per component would pick differently per component: only
            // a condition that is one scalar keeps the result uniform.
            if (sourceCount != 3 || !(irIsValue(sources[0]) || isScalarRegister(sources[0])))
                continue;
            first = 1;
            count = 2;
        }
        bool allUniform = true;
        for (uint32_t s = first; s < first + count; ++s)
            allUniform = allUniform && uniform(sources[s]);
        if (!allUniform)
            continue;
        const QsTType* scalarType = program->compiler->getScalarType(destType->base);
        if (scalarType == nullptr)
            continue;
        uint32_t t = program->allocRegister("", scalarType);
        for (uint32_t s = first; s < first + count; ++s)
            sources[s] = scalarOf(sources[s]);
        instruction[2] = t;
        uint32_t words[4] = {IR_BROADCAST, (1u << 16) | 1u, dest, t};
        insertInstruction(words, 4, int32_t(position + 1));
        setEntry(dest, t);
        ++position;
        changed = true;
    }
    return changed;
}
