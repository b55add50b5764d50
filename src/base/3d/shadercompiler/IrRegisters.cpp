// Register numbering of the intermediate program: single-assignment renumbering of the data-flow
// form, and finalisation, which lets results reuse the registers of dying operands, makes every
// section read and write its parent's registers directly and strips the data operands of INPUT,
// EXITCOND, RELOOP, COND and LOOP for the target writers. Also the program's pipeline driver.
#include <vector>

#include "base/3d/shadercompiler/IrProgram.h"

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"

namespace
{
const QsTType* operandType(const IrProgram& program, uint32_t operand)
{
    if (irIsValue(operand))
        return program.getValue(operand).type;
    const IrRegisterInfo* info = program.registers.find(operand);
    return info != nullptr ? info->type : nullptr;
}

uint32_t newRegisterLike(const IrRegisterTable& oldTable, IrRegisterTable& newTable, uint32_t oldRegister)
{
    const IrRegisterInfo* old = oldTable.find(oldRegister);
    IrRegisterInfo info;
    info.present = 1;
    info.name = old != nullptr && old->name != nullptr ? old->name : "";
    info.type = old != nullptr ? old->type : nullptr;
    uint32_t number = newTable.nextRegister++;
    newTable.setEntry(number, info);
    return number;
}

void insertBefore(IrCode& code, uint32_t position, uint32_t opcode, uint32_t dest, uint32_t source)
{
    uint32_t words[4] = {opcode, (1u << 16) | 1u, dest, source};
    code.insertInstruction(words, 4, int32_t(position));
}

// The sections of a COND (both arms) or a LOOP (its body); null entries for missing ones.
uint32_t sectionsOf(const IrFunction& f, const uint32_t* instruction, IrFunction* out[2])
{
    out[0] = out[1] = nullptr;
    uint32_t count = instruction[0] == IR_COND ? 2 : (instruction[0] == IR_LOOP ? 1 : 0);
    for (uint32_t s = 0; s < count && 1 + s < irSourceCount(instruction); ++s)
        out[s] = f.sectionAt(irSources(instruction)[1 + s]);
    return count;
}

bool isInput(const uint32_t* instruction) { return instruction[0] == IR_INPUT; }
} // namespace

namespace
{
// The renumbering map of one function. Every section gets a fresh map, but only after its parent
// is done with its own, so one array per thread serves them all; it is cleared through the list of
// entries set, which keeps a small section from paying for the program's register count.
struct ScratchMap
{
    std::vector<int32_t> entries;
    std::vector<uint32_t> touched;

    int32_t operator[](uint32_t reg) const { return reg < entries.size() ? entries[reg] : -1; }
    void set(uint32_t reg, int32_t to)
    {
        if (reg >= entries.size())
            entries.resize(size_t(reg) + 1, -1);
        if (entries[reg] < 0)
            touched.push_back(reg);
        entries[reg] = to;
    }
    void clear()
    {
        for (uint32_t reg : touched)
            entries[reg] = -1;
        touched.clear();
    }
};

thread_local ScratchMap tRenumberMap;
} // namespace

void IrFunction::renumberRegisters(const IrRegisterTable& oldTable, IrRegisterTable& newTable)
{
    ScratchMap& map = tRenumberMap;
    map.clear();
    auto lookup = [&](uint32_t reg) { return map[reg]; };
    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t* instruction = instructions[position];
        uint32_t opcode = instruction[0];
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        IrFunction* sections[2];
        sectionsOf(*this, instruction, sections);
        for (uint32_t s = 0; s < sourceCount; ++s)
        {
            uint32_t& operand = instruction[2 + destCount + s];
            if (irIsValue(operand))
                continue;
            int32_t to = lookup(operand);
            if (to >= 0)
            {
                operand = uint32_t(to);
                continue;
            }
            // Read before any write in this function.
            IrFunction* body = opcode == IR_LOOP ? sections[0] : nullptr;
            uint32_t bodyRegister = operand;
            if (body != nullptr && s >= 2 && body->instructions.size() > 0 && isInput(body->instructions[0]) &&
                s - 2 < irDestCount(body->instructions[0]) && !irIsValue(irDests(body->instructions[0])[s - 2]))
                bodyRegister = irDests(body->instructions[0])[s - 2];
            if (body != nullptr && body->readsBeforeWrite(bodyRegister))
            {
                uint32_t fresh = newRegisterLike(oldTable, newTable, operand);
                map.set(operand, int32_t(fresh));
                uint32_t words[3] = {IR_ZEROINIT, 1u << 16, fresh};
                insertInstruction(words, 3, int32_t(position));
                ++position;
                operand = fresh;
                continue;
            }
            const IrRegisterInfo* old = oldTable.find(operand);
            IrValue uninit = IrValue::makeUninit();
            uninit.type = old != nullptr ? old->type : nullptr;
            uint32_t value = program->valueOperand(uninit);
            operand = value;
            uint32_t first = opcode == IR_COND ? 3 : (opcode == IR_LOOP ? 2 : 0);
            if (first == 0 || s < first)
                continue;
            for (IrFunction* section : sections)
                if (section != nullptr && section->instructions.size() > 0 && isInput(section->instructions[0]) &&
                    s - first < irDestCount(section->instructions[0]))
                    section->instructions[0][2 + (s - first)] = value;
        }
        for (uint32_t d = 0; d < destCount; ++d)
        {
            uint32_t& operand = instruction[2 + d];
            if (irIsValue(operand))
                continue;
            uint32_t fresh = newRegisterLike(oldTable, newTable, operand);
            map.set(operand, int32_t(fresh));
            operand = fresh;
        }
    }
    map.clear();
    for (const uint32_t* instruction : instructions)
    {
        IrFunction* sections[2];
        sectionsOf(*this, instruction, sections);
        for (IrFunction* section : sections)
            if (section != nullptr)
                section->renumberRegisters(oldTable, newTable);
    }
}

void IrFunction::coalesceRegisters()
{
    IrRegisterTable& table = program->registers;
    auto newRegister = [&](const QsTType* type, const char* name) { return program->allocRegister(name, type); };
    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t* instruction = instructions[position];
        uint32_t opcode = instruction[0];
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        uint32_t* dests = instruction + 2;
        uint32_t* sources = dests + destCount;

        if (opcode >= IR_MOV)
        {
            if (destCount != 1 || irIsValue(dests[0]))
                continue;
            const QsTType* destType = operandType(*program, dests[0]);
            for (uint32_t s = 0; s < 2 && s < sourceCount; ++s)
            {
                uint32_t source = sources[s];
                if (irIsValue(source) || source == dests[0] || operandType(*program, source) != destType ||
                    countSourceUses(source, position + 1) != 0)
                    continue;
                renameRegisterFrom(dests[0], source, position);
                break;
            }
            continue;
        }
        if (opcode == IR_INSERT)
        {
            if (destCount != 1 || irIsValue(dests[0]) || sourceCount < 2)
                continue;
            uint32_t base = sources[1];
            if (irIsValue(base) || countSourceUses(base, position + 1) > 0)
            {
                insertBefore(*this, position, IR_MOV, dests[0], base);
                ++position;
                sources[1] = dests[0];
            }
            else if (base != dests[0])
                renameRegisterFrom(dests[0], base, position);
            continue;
        }
        if (opcode == IR_EXITCOND || opcode == IR_RELOOP)
        {
            if (instructions.size() == 0 || !isInput(instructions[0]))
                continue;
            uint32_t* input = instructions[0];
            uint32_t first = opcode == IR_RELOOP ? 1 : 0;
            std::vector<std::pair<uint32_t, uint32_t>> pending;
            for (uint32_t s = first; s < sourceCount; ++s)
            {
                uint32_t k = s - first;
                if (k >= irDestCount(input))
                    break;
                uint32_t& g = input[2 + k];
                uint32_t source = sources[s];
                if (irIsValue(g))
                    g = newRegister(operandType(*program, source), "");
                if (source == g)
                    continue;
                if (irIsValue(source))
                {
                    insertBefore(*this, position, IR_MOV, g, source);
                    ++position;
                }
                else
                    pending.emplace_back(g, source);
                sources[s] = g;
            }
            // A parallel copy: a destination is written only when no other pending copy still
            // reads it; a cycle is broken through a new register.
            while (!pending.empty())
            {
                size_t ready = pending.size();
                for (size_t p = 0; p < pending.size() && ready == pending.size(); ++p)
                {
                    bool needed = false;
                    for (size_t q = 0; q < pending.size(); ++q)
                        needed = needed || (q != p && pending[q].second == pending[p].first);
                    if (!needed)
                        ready = p;
                }
                if (ready < pending.size())
                {
                    insertBefore(*this, position, IR_MOV, pending[ready].first, pending[ready].second);
                    ++position;
                    pending.erase(pending.begin() + std::ptrdiff_t(ready));
                    continue;
                }
                uint32_t blocked = pending[0].first;
                uint32_t temp = newRegister(operandType(*program, blocked), "");
                insertBefore(*this, position, IR_MOV, temp, blocked);
                ++position;
                for (auto& pair : pending)
                    if (pair.second == blocked)
                        pair.second = temp;
            }
            continue;
        }
        if (opcode == IR_COND || opcode == IR_LOOP)
        {
            uint32_t first = opcode == IR_COND ? 3 : 2;
            if (opcode == IR_LOOP && sourceCount > 0 && !irIsValue(sources[0]) &&
                countSourceUses(sources[0], position + 1) > 0)
            {
                uint32_t condition = sources[0];
                uint32_t copy = newRegister(operandType(*program, condition), "predicateCopy");
                insertBefore(*this, position, IR_MOV, copy, condition);
                ++position;
                renameRegisterFrom(condition, copy, position + 1);
            }
            for (uint32_t k = 0; k < destCount && first + k < sourceCount; ++k)
            {
                uint32_t& source = sources[first + k];
                if (irIsValue(dests[k]))
                    dests[k] = newRegister(operandType(*program, source), "");
                uint32_t limit = source == sources[0] ? 2 : 1;
                if (irIsValue(source) || countSourceUses(source, position) > limit)
                {
                    insertBefore(*this, position, IR_MOV, dests[k], source);
                    ++position;
                    if (!irIsValue(source))
                        table.mergeEntries(dests[k], source);
                    source = dests[k];
                }
                else if (source != dests[k])
                    renameRegisterFrom(dests[k], source, position);
            }
        }
    }
}

namespace
{
// True when an instruction of the section after its INPUT writes the register.
bool writtenAfterInput(const IrFunction& section, uint32_t reg)
{
    for (uint32_t i = 1; i < section.instructions.size(); ++i)
    {
        const uint32_t* instruction = section.instructions[i];
        const uint32_t* dests = irDests(instruction);
        for (uint32_t d = 0; d < irDestCount(instruction); ++d)
            if (dests[d] == reg)
                return true;
    }
    return false;
}
} // namespace

void IrFunction::bindSectionRegisters()
{
    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t* instruction = instructions[position];
        uint32_t opcode = instruction[0];
        if (opcode != IR_COND && opcode != IR_LOOP)
            continue;
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        uint32_t* dests = instruction + 2;
        uint32_t* sources = dests + destCount;
        uint32_t first = opcode == IR_COND ? 3 : 2;
        IrFunction* sections[2];
        sectionsOf(*this, instruction, sections);
        for (IrFunction* section : sections)
        {
            if (section == nullptr || section->instructions.size() < 2 || !isInput(section->instructions[0]))
                continue;
            uint32_t* input = section->instructions[0];
            uint32_t* end = section->instructions[section->instructions.size() - 1];
            uint32_t endFirst = opcode == IR_LOOP ? 1 : 0;
            if (opcode == IR_LOOP && irSourceCount(end) > 0 && !irIsValue(sources[0]))
            {
                uint32_t d = sources[0];
                uint32_t e = irSources(end)[0];
                if (e != d)
                {
                    insertBefore(*section, section->instructions.size() - 1, IR_MOV, d, e);
                    end[2 + irDestCount(end)] = d;
                }
            }
            uint32_t inputCount = irDestCount(input);
            for (uint32_t k = 0; k < destCount && k < inputCount; ++k)
            {
                uint32_t e = dests[k];
                uint32_t g = input[2 + k];
                if (irIsValue(g))
                    input[2 + k] = e;
                else if (g != e)
                    section->renameRegisterFrom(g, e, 0);
                uint32_t* endSources = end + 2 + irDestCount(end);
                if (endFirst + k < irSourceCount(end) && endSources[endFirst + k] != e)
                {
                    uint32_t source = endSources[endFirst + k];
                    insertBefore(*section, section->instructions.size() - 1, IR_MOV, e, source);
                    endSources[endFirst + k] = e;
                    if (!irIsValue(source))
                        program->registers.mergeEntries(e, source);
                }
            }
            for (uint32_t j = destCount; j < inputCount && first + j < sourceCount; ++j)
            {
                uint32_t e = sources[first + j];
                uint32_t g = input[2 + j];
                if (irIsValue(g))
                    input[2 + j] = e;
                else if (g == e)
                    continue;
                else if (writtenAfterInput(*section, g))
                {
                    input[2 + j] = e;
                    insertBefore(*section, 1, IR_MOV, g, e);
                    if (!irIsValue(e))
                        program->registers.mergeEntries(g, e);
                }
                else
                    section->renameRegisterFrom(g, e, 0);
            }
            // A constant loop condition becomes the register the body continues on. The body's
            // registers are renamed to the parent's above, so its continue register is taken
            // only now: taken before, the loop would test a register the body no longer writes.
            if (opcode == IR_LOOP && irSourceCount(end) > 0 && irIsValue(sources[0]) &&
                !irIsValue(irSources(end)[0]))
            {
                uint32_t e = irSources(end)[0];
                insertBefore(*this, position, IR_MOV, e, sources[0]);
                ++position;
                sources[0] = e;
            }
            section->bindSectionRegisters();
            input[1] = 0;
            end = section->instructions[section->instructions.size() - 1];
            if (end[0] == IR_RELOOP && irSourceCount(end) > 0)
            {
                uint32_t condition = end[2 + irDestCount(end)];
                end[1] = 1;
                end[2] = condition;
            }
            else
                end[1] = 0;
        }
        uint32_t keep = opcode == IR_COND ? 3 : 2;
        for (uint32_t s = 0; s < keep && s < sourceCount; ++s)
            instruction[2 + s] = sources[s];
        instruction[1] = keep < sourceCount ? keep : sourceCount;
    }
}

// ---- the program's pipeline -------------------------------------------------------------------

namespace
{
// Structs holding resources (or declared to be taken apart) cannot stay aggregates in the target.
bool compilerHasSplitStructs(const QislCompiler& compiler)
{
    for (uint32_t i = 0; i < compiler.getStructCount(); ++i)
        if (const QsTStruct* definition = compiler.getStruct(compiler.getStructTypeAt(i)))
            if (definition->isPlainData == 0)
                return true;
    return false;
}
} // namespace

void IrProgram::renumberAllRegisters()
{
    if (functions.size() == 0)
        return;
    IrRegisterTable fresh;
    functions[0]->renumberRegisters(registers, fresh);
    registers = fresh;
}

void IrProgram::sweepUnreachedFunctions()
{
    if (functions.size() == 0)
        return;
    for (IrFunction* function : functions)
        function->reachable = 0;
    functions[0]->markReachable();
    IrList<IrFunction*, 32> kept;
    for (IrFunction* function : functions)
    {
        if (function->reachable == 0)
        {
            delete function;
            continue;
        }
        function->index = kept.size();
        kept.pushBack(function);
    }
    functions = kept;
    nextFunctionIndex = functions.size();
}

void IrProgram::optimize(bool finalProgram)
{
    if (state >= STATE_OPTIMISED)
        return;
    if (state == STATE_GENERATED)
        structureControlFlow();
    if (state == STATE_STRUCTURED)
        predicateSections();
    if (state == STATE_PREDICATED)
    {
        buildDataFlow();
        renumberAllRegisters();
        if (functions.size() > 0 && compiler != nullptr && compilerHasSplitStructs(*compiler))
            functions[0]->splitStructs();
        state = STATE_OPTIMISED;
        optimizeUntilStable(finalProgram);
    }
}

bool IrProgram::optimizeUntilStable(bool finalProgram)
{
    if (functions.size() == 0)
        return false;
    // Every round only removes or simplifies, so the loop settles; the cap guards against a
    // rewrite that would undo another one.
    constexpr uint32_t MAX_ROUNDS = 64;
    bool first = false;
    for (uint32_t round = 0; round < MAX_ROUNDS; ++round)
    {
        if (compiler != nullptr)
            for (uint32_t f = 0; f < functions.size(); ++f)
                functions[f]->inlineCallsAndUnroll(*compiler, calledPrograms);
        KnownValueTable table;
        table.reset(*this);
        KnownValueList inputs;
        KnownValueList outputs;
        bool changed = functions[0]->propagateValues(table, inputs, outputs, true, finalProgram);
        changed = functions[0]->foldConditionals() || changed;
        changed = functions[0]->simplifySections() || changed;
        // Passes may append functions (inlined sections) and remove their own clones; those
        // always sit after the function being rewritten.
        for (uint32_t f = 0; f < functions.size(); ++f)
        {
            IrFunction* function = functions[f];
            changed = function->eliminateCommonSubexpressions() || changed;
            if (compiler != nullptr)
                changed = function->inlineCallsAndUnroll(*compiler, calledPrograms) || changed;
            changed = function->scalariseBroadcasts() || changed;
        }
        if (round == 0)
            first = changed;
        if (!changed)
            break;
    }
    sweepUnreachedFunctions();
    renumberAllRegisters();
    return first;
}

void IrProgram::finalize()
{
    if (state == STATE_FINALISED)
        return;
    if (state < STATE_OPTIMISED)
        optimize(true);
    for (IrFunction* function : functions)
        function->coalesceRegisters();
    if (functions.size() > 0)
        functions[0]->bindSectionRegisters();
    RegisterMap map;
    IrRegisterTable fresh;
    for (IrFunction* function : functions)
        function->remapRegisters(map, registers, fresh);
    registers = fresh;
    state = STATE_FINALISED;
}
