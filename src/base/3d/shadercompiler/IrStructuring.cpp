// Control-flow structuring, predication and the data-flow form of the intermediate program.
//
// The code generator leaves early exits (a return inside an if, a continue or break inside a
// loop) anywhere in nested sections. The later stages accept one exit per section, so every early
// exit becomes a write of false to a flag register and the code after the construct that may
// exit moves into a branch section guarded by that flag. Predication then turns guarded sections
// into COND and LOOP instructions with explicit conditions, and the data-flow step makes every
// value a section reads or writes an explicit operand of its COND or LOOP.
#include "base/3d/shadercompiler/IrProgram.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"

IrFunction* IrFunction::sectionAt(uint32_t operand) const
{
    if (!irIsValue(operand))
        return nullptr;
    const IrValue& value = program->getValue(operand);
    return value.kind == IRV_SECTION ? value.payload.section : nullptr;
}

uint32_t IrProgram::allocBoolRegister(const char* registerName)
{
    const QsTType* boolType = compiler != nullptr ? compiler->getScalarType(QsTType::BASE_BOOL) : nullptr;
    return allocRegister(registerName, boolType);
}

namespace
{
// A rewritten list replaces the function's. Annotations keep their positions as far as the new
// list reaches; the rest stand before its end, so none points past the last instruction.
void takeInstructions(IrFunction& function, const IrCode& rewritten)
{
    function.instructions = rewritten.instructions;
    uint32_t count = function.instructions.size();
    for (IrAnnotation& annotation : function.annotations)
        if (annotation.position > count)
            annotation.position = count;
}

uint32_t boolOperand(IrProgram& program, bool value) { return program.constantOperand(IrValue::makeBool(value)); }

// The section of an SCOND or SLOOP (its only source).
IrFunction* structuredSection(const IrFunction& f, const uint32_t* instruction)
{
    return irSourceCount(instruction) > 0 ? f.sectionAt(irSources(instruction)[0]) : nullptr;
}
} // namespace

// ---- queries ----------------------------------------------------------------------------------

bool IrFunction::containsReturn() const
{
    uint32_t count = instructions.size();
    if (kind == KIND_MAIN && count > 0)
        --count;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t* instruction = instructions[i];
        const uint32_t* sources = irSources(instruction);
        switch (instruction[0])
        {
        case IR_RETURN:
            return true;
        case IR_COND:
            for (uint32_t s = 2; s >= 1; --s)
                if (irSourceCount(instruction) > s)
                    if (IrFunction* section = sectionAt(sources[s]); section != nullptr && section->containsReturn())
                        return true;
            break;
        case IR_LOOP:
            if (irSourceCount(instruction) > 1)
                if (IrFunction* section = sectionAt(sources[1]); section != nullptr && section->containsReturn())
                    return true;
            break;
        case IR_SCOND:
        case IR_SLOOP:
            if (IrFunction* section = structuredSection(*this, instruction); section != nullptr && section->containsReturn())
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool IrFunction::containsLoopExit(bool includeNestedLoops) const
{
    uint32_t count = instructions.size();
    if (kind == KIND_LOOP_BODY && count > 0)
        --count;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t* instruction = instructions[i];
        uint32_t opcode = instruction[0];
        if (opcode == IR_SRELOOP)
            return true;
        if (opcode == IR_SCOND || (opcode == IR_SLOOP && includeNestedLoops))
            if (IrFunction* section = structuredSection(*this, instruction);
                section != nullptr && section->containsLoopExit(includeNestedLoops))
                return true;
    }
    return false;
}

bool IrFunction::containsContinue() const
{
    for (const uint32_t* instruction : instructions)
    {
        if (instruction[0] == IR_CONTINUE)
            return true;
        if (instruction[0] == IR_COND)
            for (uint32_t s = 1; s <= 2 && s < irSourceCount(instruction); ++s)
                if (IrFunction* section = sectionAt(irSources(instruction)[s]);
                    section != nullptr && section->containsContinue())
                    return true;
    }
    return false;
}

// ---- lowering ---------------------------------------------------------------------------------

namespace
{
void appendCopy(IrCode& target, const uint32_t* instruction)
{
    target.insertInstruction(instruction, irWordCount(instruction));
}

// Ends a continuation that received code and links it from the output list.
void closeContinuation(IrProgram& program, IrFunction* continuation, IrCode& out)
{
    if (continuation == nullptr || continuation->instructions.size() == 0)
        return;
    continuation->emit(IR_EXITCOND, {}, {});
    out.emit(IR_SCOND, {}, {program.valueOperand(IrValue::makeSection(continuation))});
}
} // namespace

void IrFunction::lowerReturns(uint32_t stopOpcode, uint32_t flagRegister)
{
    IrCode out(program);
    IrCode* target = &out;
    IrFunction* continuation = nullptr;
    const uint32_t* terminator = nullptr;
    if (kind == KIND_LOOP_BODY)
        guards.pushBack(IrGuard{flagRegister, 0});
    for (const uint32_t* instruction : instructions)
    {
        uint32_t opcode = instruction[0];
        if (opcode == stopOpcode)
        {
            terminator = instruction;
            break;
        }
        if (opcode == IR_RETURN)
        {
            target->emit(IR_MOV, {flagRegister}, {boolOperand(*program, false)});
            break;
        }
        if (opcode == IR_SCOND || opcode == IR_SLOOP)
        {
            IrFunction* section = structuredSection(*this, instruction);
            if (section != nullptr && section->containsReturn())
            {
                if (flagRegister == 0)
                {
                    flagRegister = program->allocBoolRegister("$notReturning");
                    out.emit(IR_MOV, {flagRegister}, {boolOperand(*program, true)});
                }
                section->lowerReturns(opcode == IR_SLOOP ? IR_SRELOOP : IR_EXITCOND, flagRegister);
                appendCopy(*target, instruction);
                closeContinuation(*program, continuation, out);
                continuation = program->createFunction(KIND_BRANCH);
                continuation->guards.pushBack(IrGuard{flagRegister, 0});
                target = continuation;
                continue;
            }
        }
        appendCopy(*target, instruction);
    }
    closeContinuation(*program, continuation, out);
    if (terminator != nullptr)
        appendCopy(out, terminator);
    else
        out.emit(stopOpcode, {}, {});
    takeInstructions(*this, out);
}

void IrFunction::lowerLoopExits(uint32_t stopOpcode, uint32_t flagRegister)
{
    IrCode out(program);
    IrCode* target = &out;
    IrFunction* continuation = nullptr;
    for (const uint32_t* instruction : instructions)
    {
        uint32_t opcode = instruction[0];
        if (opcode == stopOpcode)
            break;
        if (opcode == IR_SRELOOP)
        {
            target->emit(IR_MOV, {flagRegister}, {boolOperand(*program, false)});
            break;
        }
        if (opcode == IR_SLOOP)
        {
            if (IrFunction* body = structuredSection(*this, instruction))
                body->lowerLoopExits(IR_SRELOOP, 0);
        }
        else if (opcode == IR_SCOND)
        {
            IrFunction* section = structuredSection(*this, instruction);
            if (section != nullptr && section->containsLoopExit(false))
            {
                if (flagRegister == 0)
                {
                    flagRegister = program->allocBoolRegister("$notRelooping");
                    out.emit(IR_MOV, {flagRegister}, {boolOperand(*program, true)});
                }
                section->lowerLoopExits(IR_EXITCOND, flagRegister);
                appendCopy(*target, instruction);
                closeContinuation(*program, continuation, out);
                continuation = program->createFunction(KIND_BRANCH);
                continuation->guards.pushBack(IrGuard{flagRegister, 0});
                target = continuation;
                continue;
            }
            if (section != nullptr)
                section->lowerLoopExits(IR_EXITCOND, 0);
        }
        appendCopy(*target, instruction);
    }
    closeContinuation(*program, continuation, out);
    out.emit(stopOpcode, {}, {});
    takeInstructions(*this, out);
}

void IrFunction::collectReachable(IrList<IrFunction*, 32>& list)
{
    list.pushBack(this);
    index = list.size();
    for (const uint32_t* instruction : instructions)
        if (instruction[0] == IR_SCOND || instruction[0] == IR_SLOOP)
            if (IrFunction* section = structuredSection(*this, instruction))
                section->collectReachable(list);
}

void IrProgram::structureControlFlow()
{
    if (functions.size() == 0)
    {
        state = STATE_STRUCTURED;
        return;
    }
    IrFunction* main = functions[0];
    if (main->containsReturn())
        main->lowerReturns(IR_RETURN, 0);
    bool hasLoopExit = false;
    for (const uint32_t* instruction : main->instructions)
    {
        uint32_t opcode = instruction[0];
        if (opcode == IR_SRELOOP)
            hasLoopExit = true;
        else if (opcode == IR_SCOND || opcode == IR_SLOOP)
            if (IrFunction* section = structuredSection(*main, instruction);
                section != nullptr && section->containsLoopExit(true))
                hasLoopExit = true;
    }
    if (hasLoopExit)
        for (const uint32_t* instruction : main->instructions)
        {
            IrFunction* section = instruction[0] == IR_SLOOP || instruction[0] == IR_SCOND
                                      ? structuredSection(*main, instruction)
                                      : nullptr;
            if (section != nullptr)
                section->lowerLoopExits(instruction[0] == IR_SLOOP ? IR_SRELOOP : IR_EXITCOND, 0);
        }

    IrList<IrFunction*, 32> reached;
    main->collectReachable(reached);
    for (IrFunction* function : functions)
    {
        bool kept = false;
        for (IrFunction* r : reached)
            kept = kept || r == function;
        if (!kept)
            delete function;
    }
    functions = reached;
    nextFunctionIndex = functions.size() + 1;
    state = STATE_STRUCTURED;
}

// ---- predication ------------------------------------------------------------------------------

uint32_t IrFunction::buildGuardPredicate(IrCode& out)
{
    if (guards.size() == 1 && guards[0].inverted == 0)
        return guards[0].reg;
    if (guards.size() == 0)
    {
        uint32_t reg = program->allocBoolRegister("");
        out.emit(IR_MOV, {reg}, {boolOperand(*program, true)});
        return reg;
    }
    uint32_t pred = program->allocBoolRegister("$pred");
    out.emit(guards[0].inverted != 0 ? IR_NOTb : IR_MOV, {pred}, {guards[0].reg});
    for (uint32_t i = 1; i < guards.size(); ++i)
    {
        uint32_t operand = guards[i].reg;
        if (guards[i].inverted != 0)
        {
            uint32_t t = program->allocBoolRegister("");
            out.emit(IR_NOTb, {t}, {guards[i].reg});
            operand = t;
        }
        out.emit(IR_ANDb, {pred}, {pred, operand});
    }
    return pred;
}

namespace
{
bool containsGuard(const IrList<IrGuard, 32>& list, uint32_t reg, uint8_t inverted)
{
    for (const IrGuard& g : list)
        if (g.reg == reg && (g.inverted != 0) == (inverted != 0))
            return true;
    return false;
}

bool oppositeGuards(const IrFunction& a, const IrFunction& b)
{
    if (a.guards.size() == 0 || b.guards.size() == 0)
        return false;
    for (const IrGuard& g : a.guards)
        if (!containsGuard(b.guards, g.reg, g.inverted != 0 ? 0 : 1))
            return false;
    for (const IrGuard& g : b.guards)
        if (!containsGuard(a.guards, g.reg, g.inverted != 0 ? 0 : 1))
            return false;
    return true;
}
} // namespace

void IrFunction::predicate()
{
    IrCode out(program);
    uint32_t nullSection = program->valueOperand(IrValue::makeSection(nullptr));
    for (uint32_t i = 0; i < instructions.size(); ++i)
    {
        const uint32_t* instruction = instructions[i];
        switch (instruction[0])
        {
        case IR_SRELOOP: {
            uint32_t p = buildGuardPredicate(out);
            out.emit(IR_RELOOP, {}, {p});
            break;
        }
        case IR_SLOOP: {
            IrFunction* body = structuredSection(*this, instruction);
            if (body == nullptr)
                break;
            uint32_t p = body->buildGuardPredicate(out);
            out.emit(IR_LOOP, {}, {p, irSources(instruction)[0]});
            body->predicate();
            break;
        }
        case IR_SCOND: {
            IrFunction* then = structuredSection(*this, instruction);
            if (then == nullptr)
                break;
            IrFunction* otherwise = nullptr;
            if (i + 1 < instructions.size() && instructions[i + 1][0] == IR_SCOND)
                if (IrFunction* next = structuredSection(*this, instructions[i + 1]);
                    next != nullptr && oppositeGuards(*then, *next))
                    otherwise = next;
            uint32_t p = then->buildGuardPredicate(out);
            if (otherwise != nullptr)
            {
                out.emit(IR_COND, {}, {p, irSources(instruction)[0], irSources(instructions[i + 1])[0]});
                ++i;
            }
            else
                out.emit(IR_COND, {}, {p, irSources(instruction)[0], nullSection});
            then->predicate();
            if (otherwise != nullptr)
                otherwise->predicate();
            break;
        }
        default:
            appendCopy(out, instruction);
            break;
        }
    }
    takeInstructions(*this, out);
    guards.clear();
}

void IrProgram::predicateSections()
{
    if (functions.size() > 0)
        functions[0]->predicate();
    state = STATE_PREDICATED;
}

// ---- data-flow form ---------------------------------------------------------------------------

void IrFunction::computeRegisterUse()
{
    // The sections first: what they read and write does not depend on the parent, and the walk
    // below then needs only one mark array, shared through the thread.
    for (const uint32_t* instruction : instructions)
    {
        uint32_t sectionCount = instruction[0] == IR_COND ? 2 : (instruction[0] == IR_LOOP ? 1 : 0);
        for (uint32_t s = 1; s <= sectionCount && s < irSourceCount(instruction); ++s)
            if (IrFunction* child = sectionAt(irSources(instruction)[s]))
                child->computeRegisterUse();
    }
    constexpr uint8_t USED = 1;
    constexpr uint8_t DEFINED = 2;
    thread_local std::vector<uint8_t> marks;
    thread_local std::vector<uint32_t> touched;
    uint32_t n = program->registers.nextRegister;
    if (marks.size() < n)
        marks.resize(n, 0);
    auto mark = [&](uint32_t reg, uint8_t bit) {
        if (reg >= n)
            return;
        if (marks[reg] == 0)
            touched.push_back(reg);
        marks[reg] |= bit;
    };
    for (const uint32_t* instruction : instructions)
    {
        const uint32_t* sources = irSources(instruction);
        for (uint32_t s = 0; s < irSourceCount(instruction); ++s)
            if (!irIsValue(sources[s]) && sources[s] < n && (marks[sources[s]] & DEFINED) == 0)
                mark(sources[s], USED);
        const uint32_t* dests = irDests(instruction);
        for (uint32_t d = 0; d < irDestCount(instruction); ++d)
            if (!irIsValue(dests[d]))
                mark(dests[d], DEFINED);
        uint32_t sectionCount = instruction[0] == IR_COND ? 2 : (instruction[0] == IR_LOOP ? 1 : 0);
        for (uint32_t s = 1; s <= sectionCount && s < irSourceCount(instruction); ++s)
        {
            IrFunction* child = sectionAt(sources[s]);
            if (child == nullptr)
                continue;
            // A register a section writes counts as read too: the COND or LOOP passes its old
            // value in.
            for (uint32_t reg : child->usedBeforeDefined)
                mark(reg, USED);
            for (uint32_t reg : child->defined)
                mark(reg, USED | DEFINED);
        }
    }
    std::sort(touched.begin(), touched.end());
    usedBeforeDefined.clear();
    defined.clear();
    for (uint32_t reg : touched)
    {
        if ((marks[reg] & USED) != 0)
            usedBeforeDefined.push_back(reg);
        if ((marks[reg] & DEFINED) != 0)
            defined.push_back(reg);
        marks[reg] = 0;
    }
    touched.clear();
}

namespace
{
// Replaces the section's terminator by one with the given leading sources followed by the
// registers, and puts an INPUT of the registers and the extra inputs in front.
void rewriteSectionEnds(IrFunction& section, uint32_t endOpcode, const std::vector<uint32_t>& endSources,
                        const std::vector<uint32_t>& inputs)
{
    if (section.instructions.size() > 0)
        section.instructions.setSize(section.instructions.size() - 1);
    section.emit(endOpcode, nullptr, 0, endSources.data(), uint32_t(endSources.size()));
    IrCode input(section.program);
    input.emit(IR_INPUT, inputs.data(), uint32_t(inputs.size()), nullptr, 0);
    section.insertInstruction(input.instructions[0], irWordCount(input.instructions[0]), 0);
}
} // namespace

void IrFunction::makeDataFlow()
{
    IrCode out(program);
    for (const uint32_t* instruction : instructions)
    {
        uint32_t opcode = instruction[0];
        if (opcode != IR_COND && opcode != IR_LOOP)
        {
            appendCopy(out, instruction);
            continue;
        }
        const uint32_t* sources = irSources(instruction);
        uint32_t sectionCount = opcode == IR_COND ? 2 : 1;
        IrFunction* arms[2] = {nullptr, nullptr};
        for (uint32_t s = 0; s < sectionCount && 1 + s < irSourceCount(instruction); ++s)
            arms[s] = sectionAt(sources[1 + s]);
        std::vector<uint32_t> results;
        std::vector<uint32_t> used;
        for (IrFunction* arm : arms)
        {
            if (arm == nullptr)
                continue;
            std::vector<uint32_t> merged;
            std::set_union(results.begin(), results.end(), arm->defined.begin(), arm->defined.end(),
                           std::back_inserter(merged));
            results.swap(merged);
            merged.clear();
            std::set_union(used.begin(), used.end(), arm->usedBeforeDefined.begin(), arm->usedBeforeDefined.end(),
                           std::back_inserter(merged));
            used.swap(merged);
        }
        std::vector<uint32_t> extras;
        std::set_difference(used.begin(), used.end(), results.begin(), results.end(), std::back_inserter(extras));
        std::vector<uint32_t> newSources(sources, sources + 1 + sectionCount);
        newSources.insert(newSources.end(), results.begin(), results.end());
        newSources.insert(newSources.end(), extras.begin(), extras.end());
        out.emit(opcode, results.data(), uint32_t(results.size()), newSources.data(), uint32_t(newSources.size()));
        std::vector<uint32_t> inputs = results;
        inputs.insert(inputs.end(), extras.begin(), extras.end());
        for (IrFunction* arm : arms)
        {
            if (arm == nullptr)
                continue;
            std::vector<uint32_t> ends;
            uint32_t endOpcode = IR_EXITCOND;
            if (opcode == IR_LOOP)
            {
                endOpcode = IR_RELOOP;
                const uint32_t* last =
                    arm->instructions.size() > 0 ? arm->instructions[arm->instructions.size() - 1] : nullptr;
                uint32_t condition = last != nullptr && last[0] == IR_RELOOP && irSourceCount(last) > 0
                                         ? irSources(last)[0]
                                         : boolOperand(*program, false);
                ends.push_back(condition);
            }
            ends.insert(ends.end(), results.begin(), results.end());
            rewriteSectionEnds(*arm, endOpcode, ends, inputs);
            arm->makeDataFlow();
        }
    }
    takeInstructions(*this, out);
    std::vector<uint32_t>().swap(usedBeforeDefined);
    std::vector<uint32_t>().swap(defined);
}

void IrProgram::buildDataFlow()
{
    if (functions.size() == 0)
        return;
    functions[0]->computeRegisterUse();
    functions[0]->makeDataFlow();
}
