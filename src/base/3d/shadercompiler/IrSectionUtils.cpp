// Small operations on functions shared by the optimisation and register stages: cloning into
// another program, counting and finding uses and definitions of a register, renaming, and moving
// a function's registers into a new table.
#include <cstring>

#include "base/3d/shadercompiler/IrProgram.h"

namespace
{
const char* arenaCopy(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return "";
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(SmallVectorArenaAllocator::allocate(length));
    std::memcpy(copy, text, length);
    return copy;
}

int32_t mapped(const RegisterMap& map, uint32_t reg) { return reg < map.size() ? map[reg] : -1; }

void growMap(RegisterMap& map, uint32_t reg)
{
    if (map.size() > reg)
        return;
    uint32_t old = map.size();
    map.reserve(reg + 1 > 2 * old ? reg + 1 : 2 * old);
    for (uint32_t i = old; i <= reg; ++i)
        map.pushBack(-1);
}
} // namespace

uint32_t IrFunction::mapRegister(IrProgram& target, RegisterMap& map, uint32_t reg) const
{
    growMap(map, reg);
    if (map[reg] < 0)
    {
        const IrRegisterInfo* source = program->registers.find(reg);
        IrRegisterInfo info;
        info.present = 1;
        info.name = arenaCopy(source != nullptr ? source->name : nullptr);
        info.type = source != nullptr ? source->type : nullptr;
        uint32_t number = target.registers.nextRegister++;
        target.registers.setEntry(number, info);
        map[reg] = int32_t(number);
    }
    return uint32_t(map[reg]);
}

IrFunction* IrFunction::cloneInto(IrProgram& target, RegisterMap& map) const
{
    IrFunction* copy = target.createFunction(kind);
    for (const IrGuard& guard : guards)
        copy->guards.pushBack(IrGuard{mapRegister(target, map, guard.reg), guard.inverted});
    for (const uint32_t* instruction : instructions)
    {
        uint32_t* words = cloneInstruction(instruction);
        uint32_t destCount = irDestCount(words);
        uint32_t total = destCount + irSourceCount(words);
        for (uint32_t i = 0; i < total; ++i)
        {
            uint32_t& operand = words[2 + i];
            if (!irIsValue(operand))
            {
                operand = mapRegister(target, map, operand);
                continue;
            }
            IrValue value = program->getValue(operand);
            if (i >= destCount && value.kind == IRV_SECTION && value.payload.section != nullptr)
                value.payload.section = value.payload.section->cloneInto(target, map);
            operand = target.valueOperand(value);
        }
        copy->instructions.pushBack(words);
    }
    copy->annotations = annotations;
    for (IrAnnotation& annotation : copy->annotations)
    {
        if (annotation.kind != IRA_VARIABLE || annotation.registerCount == 0)
            continue;
        uint32_t* registers = static_cast<uint32_t*>(
            SmallVectorArenaAllocator::allocate(size_t(annotation.registerCount) * sizeof(uint32_t)));
        for (uint32_t i = 0; i < annotation.registerCount; ++i)
            registers[i] = mapRegister(target, map, annotation.registers[i]);
        annotation.registers = registers;
    }
    return copy;
}

uint32_t IrFunction::countSourceUses(uint32_t reg, uint32_t fromPosition) const
{
    uint32_t count = 0;
    for (uint32_t i = fromPosition; i < instructions.size(); ++i)
    {
        const uint32_t* sources = irSources(instructions[i]);
        for (uint32_t s = 0; s < irSourceCount(instructions[i]); ++s)
            if (sources[s] == reg)
                ++count;
    }
    return count;
}

bool IrFunction::writes(uint32_t reg) const
{
    for (uint32_t i = 1; i + 1 < instructions.size(); ++i)
    {
        const uint32_t* instruction = instructions[i];
        const uint32_t* sources = irSources(instruction);
        if (instruction[0] == IR_COND)
        {
            for (uint32_t s = 1; s <= 2 && s < irSourceCount(instruction); ++s)
                if (IrFunction* arm = sectionAt(sources[s]); arm != nullptr && arm->writes(reg))
                    return true;
            continue;
        }
        if (instruction[0] == IR_LOOP)
        {
            if (irSourceCount(instruction) > 1)
                if (IrFunction* body = sectionAt(sources[1]); body != nullptr && body->writes(reg))
                    return true;
            continue;
        }
        const uint32_t* dests = irDests(instruction);
        for (uint32_t d = 0; d < irDestCount(instruction); ++d)
            if (dests[d] == reg)
                return true;
    }
    return false;
}

bool IrFunction::readsBeforeWrite(uint32_t reg) const
{
    for (uint32_t i = 1; i + 1 < instructions.size(); ++i)
    {
        const uint32_t* instruction = instructions[i];
        const uint32_t* sources = irSources(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        if (instruction[0] == IR_COND)
        {
            IrFunction* then = sourceCount > 1 ? sectionAt(sources[1]) : nullptr;
            IrFunction* otherwise = sourceCount > 2 ? sectionAt(sources[2]) : nullptr;
            bool thenWrites = false;
            bool elseWrites = false;
            if (then != nullptr)
            {
                if (then->readsBeforeWrite(reg))
                    return true;
                if (then->writes(reg))
                {
                    if (otherwise == nullptr)
                        return false;
                    thenWrites = true;
                }
            }
            if (otherwise != nullptr)
            {
                if (otherwise->readsBeforeWrite(reg))
                    return true;
                if (otherwise->writes(reg))
                {
                    if (then == nullptr)
                        return false;
                    elseWrites = true;
                }
            }
            if (thenWrites && elseWrites)
                return false;
            continue;
        }
        if (instruction[0] == IR_LOOP)
        {
            IrFunction* body = sourceCount > 1 ? sectionAt(sources[1]) : nullptr;
            if (body != nullptr)
            {
                if (body->readsBeforeWrite(reg))
                    return true;
                if (body->writes(reg))
                    return false;
            }
            continue;
        }
        for (uint32_t s = 0; s < sourceCount; ++s)
            if (sources[s] == reg)
                return true;
        const uint32_t* dests = irDests(instruction);
        for (uint32_t d = 0; d < irDestCount(instruction); ++d)
            if (dests[d] == reg)
                return false;
    }
    return false;
}

void IrFunction::renameRegisterFrom(uint32_t oldRegister, uint32_t newRegister, uint32_t fromPosition)
{
    if (!irIsValue(newRegister))
        program->registers.mergeEntries(oldRegister, newRegister);
    for (uint32_t i = fromPosition; i < instructions.size(); ++i)
    {
        uint32_t* instruction = instructions[i];
        uint32_t destCount = irDestCount(instruction);
        uint32_t total = destCount + irSourceCount(instruction);
        for (uint32_t k = 0; k < total; ++k)
        {
            uint32_t& operand = instruction[2 + k];
            if (operand != oldRegister)
                continue;
            // A value never stands where a result is written.
            if (k < destCount && irIsValue(newRegister))
                continue;
            operand = newRegister;
        }
    }
}

void IrFunction::remapRegisters(RegisterMap& map, const IrRegisterTable& oldTable, IrRegisterTable& newTable)
{
    for (uint32_t* instruction : instructions)
    {
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        // Sources first, then destinations: first appearance decides the new number.
        for (uint32_t pass = 0; pass < 2; ++pass)
        {
            uint32_t begin = pass == 0 ? destCount : 0;
            uint32_t end = pass == 0 ? destCount + sourceCount : destCount;
            for (uint32_t k = begin; k < end; ++k)
            {
                uint32_t& operand = instruction[2 + k];
                if (irIsValue(operand))
                    continue;
                if (mapped(map, operand) < 0)
                {
                    growMap(map, operand);
                    const IrRegisterInfo* old = oldTable.find(operand);
                    IrRegisterInfo info;
                    info.present = 1;
                    info.name = old != nullptr && old->name != nullptr ? old->name : "";
                    info.type = old != nullptr ? old->type : nullptr;
                    uint32_t number = newTable.nextRegister++;
                    newTable.setEntry(number, info);
                    map[operand] = int32_t(number);
                }
                operand = uint32_t(map[operand]);
            }
        }
    }
}
