// Conditional and loop simplification on the data-flow form: conditionals on constants become
// their taken arm, conditionals whose arms compute nothing become SELECTs, and the argument lists
// of the remaining COND and LOOP instructions lose what nobody reads or what never changes.
#include <vector>

#include "base/3d/shadercompiler/IrProgram.h"

namespace
{
bool condIsRegister(uint32_t operand) { return !irIsValue(operand); }

uint32_t* condWords(std::vector<uint32_t>& words)
{
    return IrCode::cloneInstruction(words.data());
}

// The instruction list of a function rebuilt piece by piece; annotations follow the first
// instruction that replaced the one they preceded.
struct CondRebuild
{
    std::vector<uint32_t*> list;
    std::vector<uint32_t> starts;

    void beginOld() { starts.push_back(uint32_t(list.size())); }
    void append(uint32_t* instruction) { list.push_back(instruction); }
    void emit(uint32_t opcode, uint32_t dest, uint32_t source)
    {
        std::vector<uint32_t> words = {opcode, (1u << 16) | 1u, dest, source};
        list.push_back(condWords(words));
    }
    void commit(IrFunction& function)
    {
        uint32_t oldCount = function.instructions.size();
        function.instructions.clear();
        for (uint32_t* instruction : list)
            function.instructions.pushBack(instruction);
        for (IrAnnotation& annotation : function.annotations)
            annotation.position =
                annotation.position < oldCount && annotation.position < starts.size() ? starts[annotation.position]
                                                                                        : uint32_t(list.size());
    }
};

struct CondArgument
{
    uint32_t in, thenIn, thenOut, elseIn, elseOut, out;
};

struct LoopCarried
{
    uint32_t init, bodyIn, next, out;
};

void condReplaceIn(uint32_t& field, uint32_t oldOperand, uint32_t replacement)
{
    if (field == oldOperand)
        field = replacement;
}

// Writes the pruned argument lists back into the COND and its arms' INPUT and EXITCOND.
void condWriteBack(IrFunction& function, uint32_t position, const std::vector<CondArgument>& kept,
                   const std::vector<CondArgument>& keptInputs)
{
    const uint32_t* sources = irSources(function.instructions[position]);
    IrFunction* arms[2] = {function.sectionAt(sources[1]), function.sectionAt(sources[2])};
    uint32_t c = uint32_t(kept.size());
    uint32_t m = uint32_t(keptInputs.size());
    std::vector<uint32_t> words = {IR_COND, (c << 16) | (3 + c + m)};
    for (const CondArgument& a : kept)
        words.push_back(a.out);
    words.push_back(sources[0]);
    words.push_back(sources[1]);
    words.push_back(sources[2]);
    for (const CondArgument& a : kept)
        words.push_back(a.in);
    for (const CondArgument& input : keptInputs)
        words.push_back(input.in);
    function.instructions[position] = condWords(words);
    for (uint32_t a = 0; a < 2; ++a)
    {
        IrFunction* arm = arms[a];
        if (arm == nullptr)
            continue;
        std::vector<uint32_t> input = {IR_INPUT, (c + m) << 16};
        for (const CondArgument& k : kept)
            input.push_back(a == 0 ? k.thenIn : k.elseIn);
        for (const CondArgument& k : keptInputs)
            input.push_back(a == 0 ? k.thenIn : k.elseIn);
        arm->instructions[0] = condWords(input);
        std::vector<uint32_t> exit = {IR_EXITCOND, c};
        for (const CondArgument& k : kept)
            exit.push_back(a == 0 ? k.thenOut : k.elseOut);
        arm->instructions[arm->instructions.size() - 1] = condWords(exit);
    }
}
} // namespace

bool IrFunction::foldConditionals()
{
    for (uint32_t* instruction : instructions)
    {
        const uint32_t* sources = irSources(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        if (instruction[0] == IR_COND && sourceCount >= 3)
        {
            if (IrFunction* arm = sectionAt(sources[1]))
                arm->foldConditionals();
            if (IrFunction* arm = sectionAt(sources[2]))
                arm->foldConditionals();
        }
        else if (instruction[0] == IR_LOOP && sourceCount >= 2)
            if (IrFunction* body = sectionAt(sources[1]))
                body->foldConditionals();
    }
    // Arms fold on their own; what counts here is whether this function's CONDs changed.
    bool changed = false;
    CondRebuild rebuild;
    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t* instruction = instructions[position];
        rebuild.beginOld();
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        if (instruction[0] != IR_COND || sourceCount < 3)
        {
            rebuild.append(instruction);
            continue;
        }
        const uint32_t* dests = irDests(instruction);
        const uint32_t* sources = irSources(instruction);
        if (irIsValue(sources[0]))
        {
            const IrValue& condition = program->getValue(sources[0]);
            bool takeThen = condition.kind == IRV_BOOL && condition.payload.b != 0;
            IrFunction* arm = sectionAt(sources[takeThen ? 1 : 2]);
            if (arm != nullptr && arm->instructions.size() >= 2)
            {
                const uint32_t* input = arm->instructions[0];
                for (uint32_t k = 0; k < irDestCount(input) && 3 + k < sourceCount; ++k)
                    if (condIsRegister(irDests(input)[k]))
                        rebuild.emit(IR_MOV, irDests(input)[k], sources[3 + k]);
                for (uint32_t i = 1; i + 1 < arm->instructions.size(); ++i)
                    rebuild.append(cloneInstruction(arm->instructions[i]));
                const uint32_t* exit = arm->instructions[arm->instructions.size() - 1];
                for (uint32_t l = 0; l < irSourceCount(exit) && l < destCount; ++l)
                    if (condIsRegister(dests[l]))
                        rebuild.emit(IR_MOV, dests[l], irSources(exit)[l]);
                program->removeFunction(arm);
            }
            else
            {
                for (uint32_t k = 0; k < destCount && 3 + k < sourceCount; ++k)
                    if (condIsRegister(dests[k]))
                        rebuild.emit(IR_MOV, dests[k], sources[3 + k]);
            }
            changed = true;
            continue;
        }
        IrFunction* arms[2] = {sectionAt(sources[1]), sectionAt(sources[2])};
        bool passThrough = arms[0] != nullptr || arms[1] != nullptr;
        for (IrFunction* arm : arms)
            if (arm != nullptr && (arm->instructions.size() != 2 || arm->instructions[0][0] != IR_INPUT ||
                                   arm->instructions[1][0] != IR_EXITCOND))
                passThrough = false;
        if (!passThrough)
        {
            rebuild.append(instruction);
            continue;
        }
        KnownValueList inputs;
        for (uint32_t s = 3; s < sourceCount; ++s)
            inputs.pushBack(irIsValue(sources[s]) ? KnownValue::constant(program->getValue(sources[s]))
                                                  : KnownValue::copy(sources[s]));
        KnownValueList outputs[2];
        for (uint32_t a = 0; a < 2; ++a)
        {
            if (arms[a] == nullptr)
            {
                for (uint32_t k = 0; k < destCount && k < inputs.size(); ++k)
                    outputs[a].pushBack(inputs[k]);
                continue;
            }
            KnownValueTable table;
            table.reset(*program);
            arms[a]->propagateValues(table, inputs, outputs[a], false, false);
        }
        auto operandOf = [&](const KnownValueList& list, uint32_t k) {
            KnownValue known = k < list.size() ? list[k] : KnownValue();
            if (known.isCopy())
                return uint32_t(known.copyOf);
            return program->valueOperand(known.toValue());
        };
        for (uint32_t k = 0; k < destCount; ++k)
        {
            if (!condIsRegister(dests[k]))
                continue;
            std::vector<uint32_t> words = {IR_SELECT, (1u << 16) | 3u, dests[k], sources[0], operandOf(outputs[0], k),
                                           operandOf(outputs[1], k)};
            rebuild.append(condWords(words));
        }
        changed = true;
    }
    if (changed)
        rebuild.commit(*this);
    return changed;
}

bool IrFunction::simplifyCond(uint32_t position)
{
    uint32_t* instruction = instructions[position];
    uint32_t n = irDestCount(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    if (sourceCount < 3 + n)
        return false;
    const uint32_t* dests = irDests(instruction);
    const uint32_t* sources = irSources(instruction);
    IrFunction* thenArm = sectionAt(sources[1]);
    IrFunction* elseArm = sectionAt(sources[2]);
    IrFunction* arms[2] = {thenArm, elseArm};
    for (IrFunction* arm : arms)
        if (arm != nullptr && (arm->instructions.size() < 2 || arm->instructions[0][0] != IR_INPUT ||
                               arm->instructions[arm->instructions.size() - 1][0] != IR_EXITCOND))
            return false;
    const uint32_t none = program->valueOperand(IrValue());
    auto armInput = [&](IrFunction* arm, uint32_t k) {
        const uint32_t* input = arm->instructions[0];
        return k < irDestCount(input) ? irDests(input)[k] : none;
    };
    auto armOutput = [&](IrFunction* arm, uint32_t k) {
        const uint32_t* exit = arm->instructions[arm->instructions.size() - 1];
        return k < irSourceCount(exit) ? irSources(exit)[k] : none;
    };

    std::vector<CondArgument> arguments;
    std::vector<CondArgument> inputs;
    for (uint32_t k = 0; k < n; ++k)
        arguments.push_back({sources[3 + k], thenArm != nullptr ? armInput(thenArm, k) : 0,
                             thenArm != nullptr ? armOutput(thenArm, k) : 0, elseArm != nullptr ? armInput(elseArm, k) : 0,
                             elseArm != nullptr ? armOutput(elseArm, k) : 0, dests[k]});
    for (uint32_t i = 0; 3 + n + i < sourceCount; ++i)
        inputs.push_back({sources[3 + n + i], thenArm != nullptr ? armInput(thenArm, n + i) : none, 0,
                          elseArm != nullptr ? armInput(elseArm, n + i) : none, 0, 0});

    bool changed = false;
    std::vector<CondArgument> kept;
    for (CondArgument& a : arguments)
    {
        if (!condIsRegister(a.out))
        {
            inputs.push_back({a.in, thenArm != nullptr ? a.thenIn : none, 0, elseArm != nullptr ? a.elseIn : none, 0, 0});
            changed = true;
            continue;
        }
        if (thenArm != nullptr && elseArm != nullptr && !condIsRegister(a.thenIn) && !condIsRegister(a.elseIn) &&
            a.in != none)
        {
            a.in = none;
            changed = true;
        }
        if (irIsValue(a.in))
        {
            if (thenArm != nullptr && condIsRegister(a.thenIn))
            {
                thenArm->replaceRegister(a.thenIn, a.in);
                if (a.thenOut == a.thenIn)
                    a.thenOut = a.in;
                a.thenIn = none;
                changed = true;
            }
            if (elseArm != nullptr && condIsRegister(a.elseIn))
            {
                elseArm->replaceRegister(a.elseIn, a.in);
                if (a.elseOut == a.elseIn)
                    a.elseOut = a.in;
                a.elseIn = none;
                changed = true;
            }
        }
        kept.push_back(a);
    }
    std::vector<CondArgument> keptInputs;
    for (CondArgument& input : inputs)
    {
        bool thenReads = thenArm != nullptr && condIsRegister(input.thenIn);
        bool elseReads = elseArm != nullptr && condIsRegister(input.elseIn);
        if (irIsValue(input.in))
        {
            if (thenReads)
                thenArm->replaceRegister(input.thenIn, input.in);
            if (elseReads)
                elseArm->replaceRegister(input.elseIn, input.in);
            // The arms' outputs were read before the replacement; keep them in step.
            for (CondArgument& a : kept)
            {
                if (thenReads)
                    condReplaceIn(a.thenOut, input.thenIn, input.in);
                if (elseReads)
                    condReplaceIn(a.elseOut, input.elseIn, input.in);
            }
            changed = true;
            continue;
        }
        if (!thenReads && !elseReads)
        {
            changed = true;
            continue;
        }
        keptInputs.push_back(input);
    }

    if (changed)
        condWriteBack(*this, position, kept, keptInputs);
    if (thenArm != nullptr)
        changed = thenArm->simplifySections() || changed;
    if (elseArm != nullptr)
        changed = elseArm->simplifySections() || changed;
    return changed;
}

bool IrFunction::simplifyLoop(uint32_t position)
{
    uint32_t* instruction = instructions[position];
    uint32_t n = irDestCount(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    if (sourceCount < 2 + n)
        return false;
    const uint32_t* sources = irSources(instruction);
    IrFunction* body = sectionAt(sources[1]);
    if (body == nullptr || body->instructions.size() < 2 || body->instructions[0][0] != IR_INPUT ||
        body->instructions[body->instructions.size() - 1][0] != IR_RELOOP)
        return false;
    const uint32_t none = program->valueOperand(IrValue());
    const uint32_t trueOperand = program->constantOperand(IrValue::makeBool(true));
    const uint32_t falseOperand = program->constantOperand(IrValue::makeBool(false));
    auto bodyInput = [&](uint32_t k) {
        const uint32_t* input = body->instructions[0];
        return k < irDestCount(input) ? irDests(input)[k] : none;
    };
    auto reloop = [&]() { return body->instructions[body->instructions.size() - 1]; };

    std::vector<LoopCarried> carried;
    std::vector<LoopCarried> inputs;
    for (uint32_t k = 0; k < n; ++k)
        carried.push_back({sources[2 + k], bodyInput(k),
                           1 + k < irSourceCount(reloop()) ? irSources(reloop())[1 + k] : none, irDests(instruction)[k]});
    for (uint32_t i = 0; 2 + n + i < sourceCount; ++i)
        inputs.push_back({sources[2 + n + i], bodyInput(n + i), 0, 0});

    // Replacements must reach the fields of the entries still to be written back.
    auto replaceHere = [&](uint32_t oldOperand, uint32_t replacement) {
        replaceRegister(oldOperand, replacement);
        for (LoopCarried& e : carried)
        {
            condReplaceIn(e.init, oldOperand, replacement);
            condReplaceIn(e.out, oldOperand, replacement);
        }
        for (LoopCarried& e : inputs)
            condReplaceIn(e.init, oldOperand, replacement);
    };
    auto replaceInBody = [&](uint32_t oldOperand, uint32_t replacement) {
        body->replaceRegister(oldOperand, replacement);
        for (LoopCarried& e : carried)
        {
            condReplaceIn(e.bodyIn, oldOperand, replacement);
            condReplaceIn(e.next, oldOperand, replacement);
        }
        for (LoopCarried& e : inputs)
            condReplaceIn(e.bodyIn, oldOperand, replacement);
    };

    bool changed = false;
    for (uint32_t k = 0; k < carried.size();)
    {
        LoopCarried e = carried[k];
        uint32_t entryCondition = irSources(instructions[position])[0];
        uint32_t continueCondition = irSourceCount(reloop()) > 0 ? irSources(reloop())[0] : none;
        bool remove = false;
        bool moveToInputs = false;
        if (irIsValue(e.init) && e.next == e.init)
        {
            if (condIsRegister(e.out))
                replaceHere(e.out, e.init);
            if (condIsRegister(e.bodyIn))
                replaceInBody(e.bodyIn, e.init);
            remove = true;
        }
        else if (e.next == e.bodyIn)
        {
            if (condIsRegister(e.out))
                replaceHere(e.out, e.init);
            moveToInputs = true;
        }
        else if (!condIsRegister(e.bodyIn) && !condIsRegister(e.out))
            remove = true;
        else if (!condIsRegister(e.bodyIn) && irIsValue(e.next) && entryCondition == trueOperand)
        {
            if (condIsRegister(e.out))
                replaceHere(e.out, e.next);
            remove = true;
        }
        else if (condIsRegister(e.bodyIn) && e.init == entryCondition && e.next == continueCondition)
        {
            replaceInBody(e.bodyIn, trueOperand);
            if (condIsRegister(e.out))
                replaceHere(e.out, falseOperand);
            remove = true;
        }
        if (!remove && !moveToInputs)
        {
            ++k;
            continue;
        }
        if (moveToInputs)
            inputs.push_back({carried[k].init, carried[k].bodyIn, 0, 0});
        carried.erase(carried.begin() + k);
        changed = true;
    }
    std::vector<LoopCarried> keptInputs;
    for (uint32_t i = 0; i < inputs.size(); ++i)
    {
        LoopCarried input = inputs[i];
        if (irIsValue(input.init))
        {
            if (condIsRegister(input.bodyIn))
                replaceInBody(input.bodyIn, input.init);
            changed = true;
            continue;
        }
        if (!condIsRegister(input.bodyIn))
        {
            changed = true;
            continue;
        }
        keptInputs.push_back(input);
    }
    if (changed)
    {
        const uint32_t* current = instructions[position];
        uint32_t c = uint32_t(carried.size());
        uint32_t m = uint32_t(keptInputs.size());
        std::vector<uint32_t> words = {IR_LOOP, (c << 16) | (2 + c + m)};
        for (const LoopCarried& e : carried)
            words.push_back(e.out);
        words.push_back(irSources(current)[0]);
        words.push_back(irSources(current)[1]);
        for (const LoopCarried& e : carried)
            words.push_back(e.init);
        for (const LoopCarried& e : keptInputs)
            words.push_back(e.init);
        instructions[position] = condWords(words);
        std::vector<uint32_t> input = {IR_INPUT, (c + m) << 16};
        for (const LoopCarried& e : carried)
            input.push_back(e.bodyIn);
        for (const LoopCarried& e : keptInputs)
            input.push_back(e.bodyIn);
        body->instructions[0] = condWords(input);
        std::vector<uint32_t> again = {IR_RELOOP, 1 + c, irSourceCount(reloop()) > 0 ? irSources(reloop())[0] : trueOperand};
        for (const LoopCarried& e : carried)
            again.push_back(e.next);
        body->instructions[body->instructions.size() - 1] = condWords(again);
    }
    changed = body->simplifySections() || changed;
    return changed;
}

bool IrFunction::simplifySections()
{
    bool changed = false;
    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t opcode = instructions[position][0];
        if (opcode == IR_COND)
            changed = simplifyCond(position) || changed;
        else if (opcode == IR_LOOP)
            changed = simplifyLoop(position) || changed;
    }
    return changed;
}
