// Call inlining and loop unrolling: calls of QiSL functions become a copy of the callee's optimised
// code, calls of functions the target implements stay (and are listed in the program's called
// programs), and loops whose trip count is known become that many copies of their body.
#include <vector>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shadercompiler/IrProgram.h"

namespace
{
struct InlineRebuild
{
    std::vector<uint32_t*> list;
    std::vector<uint32_t> starts;

    void mov(uint32_t dest, uint32_t source)
    {
        uint32_t words[4] = {IR_MOV, (1u << 16) | 1u, dest, source};
        list.push_back(IrCode::cloneInstruction(words));
    }
    // The instructions between the first (INPUT) and the last (RETURN or RELOOP).
    void body(const IrFunction& function)
    {
        for (uint32_t i = 1; i + 1 < function.instructions.size(); ++i)
            list.push_back(function.instructions[i]);
    }
};

const uint32_t* inlineFirst(const IrFunction& function)
{
    return function.instructions.size() > 0 ? function.instructions[0] : nullptr;
}

const uint32_t* inlineLast(const IrFunction& function)
{
    return function.instructions.size() > 0 ? function.instructions[function.instructions.size() - 1] : nullptr;
}
} // namespace

bool IrFunction::inlineCallsAndUnroll(QislCompiler& compiler, IrList<IrProgram*, 32>& calledPrograms)
{
    bool changed = false;
    InlineRebuild rebuild;
    // The list may grow while we walk (clones are appended to the program, not to this function),
    // but this function's own list is only replaced at the end.
    std::vector<uint32_t*> original(instructions.begin(), instructions.end());
    for (uint32_t* instruction : original)
    {
        rebuild.starts.push_back(uint32_t(rebuild.list.size()));
        uint32_t opcode = instruction[0];
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        const uint32_t* dests = irDests(instruction);
        const uint32_t* sources = irSources(instruction);
        if ((opcode == IR_FNCALL || opcode == IR_FNCALL_SFX) && sourceCount >= 1 && irIsValue(sources[0]) &&
            program->getValue(sources[0]).kind == IRV_SYMBOL)
        {
            const QsTSymbol* symbol = program->getValue(sources[0]).payload.symbol;
            IrProgram* callee = symbol != nullptr ? compiler.findNamedFunction<IrProgram>(symbol->getUniqueName()) : nullptr;
            if (callee != nullptr && callee != program && (callee->externalName == nullptr || callee->externalName[0] == 0))
            {
                callee->optimize(false);
                if (callee->functions.size() == 0)
                {
                    rebuild.list.push_back(instruction);
                    continue;
                }
                RegisterMap map;
                IrFunction* clone = callee->functions[0]->cloneInto(*program, map);
                if (const uint32_t* input = inlineFirst(*clone); input != nullptr && input[0] == IR_INPUT)
                    for (uint32_t i = 0; i < irDestCount(input); ++i)
                        if (!irIsValue(irDests(input)[i]) && 1 + i < sourceCount)
                            rebuild.mov(irDests(input)[i], sources[1 + i]);
                rebuild.body(*clone);
                if (const uint32_t* ret = inlineLast(*clone); ret != nullptr && ret[0] == IR_RETURN)
                    for (uint32_t i = 0; i < irSourceCount(ret) && i < destCount; ++i)
                        if (!irIsValue(dests[i]))
                            rebuild.mov(dests[i], irSources(ret)[i]);
                program->removeFunction(clone);
                changed = true;
                continue;
            }
            if (callee != nullptr && callee != program)
            {
                bool listed = false;
                for (IrProgram* p : calledPrograms)
                    listed = listed || p == callee;
                if (!listed)
                    calledPrograms.pushBack(callee);
                instruction[0] = callee->externalFlag != 0 ? IR_FNCALL : IR_FNCALL_SFX;
                rebuild.list.push_back(instruction);
                continue;
            }
            if (callee == nullptr && destCount == 0)
                instruction[0] = IR_FNCALL_SFX;
            rebuild.list.push_back(instruction);
            continue;
        }
        if (opcode == IR_LOOP && sourceCount >= 2)
        {
            IrFunction* body = sectionAt(sources[1]);
            if (body != nullptr && body->unrollCount > 0 && body->instructions.size() >= 2 &&
                inlineFirst(*body)[0] == IR_INPUT && inlineLast(*body)[0] == IR_RELOOP)
            {
                uint32_t carried = destCount;
                RegisterMap map;
                IrFunction* copy = body->cloneInto(*program, map);
                const uint32_t* input = inlineFirst(*copy);
                for (uint32_t i = 0; i < irDestCount(input); ++i)
                    if (!irIsValue(irDests(input)[i]) && 2 + i < sourceCount)
                        rebuild.mov(irDests(input)[i], sources[2 + i]);
                for (int32_t pass = 1; pass < body->unrollCount; ++pass)
                {
                    rebuild.body(*copy);
                    RegisterMap nextMap;
                    IrFunction* next = body->cloneInto(*program, nextMap);
                    const uint32_t* nextInput = inlineFirst(*next);
                    const uint32_t* previousReloop = inlineLast(*copy);
                    for (uint32_t j = 0; j < irDestCount(nextInput); ++j)
                    {
                        if (irIsValue(irDests(nextInput)[j]))
                            continue;
                        if (j < carried)
                        {
                            if (1 + j < irSourceCount(previousReloop))
                                rebuild.mov(irDests(nextInput)[j], irSources(previousReloop)[1 + j]);
                        }
                        else if (2 + j < sourceCount)
                            rebuild.mov(irDests(nextInput)[j], sources[2 + j]);
                    }
                    program->removeFunction(copy);
                    copy = next;
                }
                rebuild.body(*copy);
                const uint32_t* reloop = inlineLast(*copy);
                for (uint32_t k = 0; k < carried; ++k)
                    if (!irIsValue(dests[k]) && 1 + k < irSourceCount(reloop))
                        rebuild.mov(dests[k], irSources(reloop)[1 + k]);
                program->removeFunction(copy);
                changed = true;
                continue;
            }
        }
        rebuild.list.push_back(instruction);
    }
    if (!changed)
        return false;
    uint32_t oldCount = instructions.size();
    instructions.clear();
    for (uint32_t* instruction : rebuild.list)
        instructions.pushBack(instruction);
    for (IrAnnotation& annotation : annotations)
        annotation.position = annotation.position < oldCount ? rebuild.starts[annotation.position]
                                                             : uint32_t(rebuild.list.size());
    return true;
}
