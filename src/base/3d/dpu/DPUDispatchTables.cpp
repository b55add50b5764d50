#include <cstring>
#include <mutex>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUDebugger.h"
#include "base/3d/dpu/DPUFrameBuffer.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/DtuFormatTable.h"
#include "base/misc/Log.h"

namespace
{
constexpr uint32_t OPCODES = DPUISA::OPCODE_COUNT;

void copyMasks(uint16_t* to, const uint16_t* from, uint32_t groups)
{
    std::memcpy(to, from, groups * 16u);
}

const uint8_t* handleEnd(DPUContext& c, const uint8_t*)
{
    if (c.debugger)
        c.debugger->onProgramEnd(c);
    return nullptr;
}

const uint8_t* handlePushExec(DPUContext& c, const uint8_t* pc)
{
    copyMasks(c.execStack[c.execDepth], c.exec, c.batchGroups);
    c.loopPcs[c.execDepth] = pc;
    ++c.execDepth;
    return pc;
}

const uint8_t* handlePushExecA(DPUContext& c, const uint8_t* pc)
{
    const uint16_t* condition = c.boolRegister(pc[0]);
    copyMasks(c.execStack[c.execDepth], c.exec, c.batchGroups);
    for (uint32_t i = 0; i < c.batchGroups * 8u; ++i)
        c.exec[i] &= condition[i];
    c.loopPcs[c.execDepth] = pc + 1;
    ++c.execDepth;
    return c.updateExec(pc + 1);
}

const uint8_t* handleFlipExec(DPUContext& c, const uint8_t* pc)
{
    const uint16_t* pushed = c.execStack[c.execDepth - 1];
    for (uint32_t i = 0; i < c.batchGroups * 8u; ++i)
        c.exec[i] ^= pushed[i];
    return c.updateExec(pc);
}

const uint8_t* handlePopExec(DPUContext& c, const uint8_t* pc)
{
    copyMasks(c.exec, c.execStack[c.execDepth - 1], c.batchGroups);
    --c.execDepth;
    return c.updateExec(pc);
}

const uint8_t* handlePopExecLoop(DPUContext& c, const uint8_t* pc)
{
    const uint16_t* condition = c.boolRegister(pc[0]);
    uint16_t any = 0;
    for (uint32_t i = 0; i < c.batchGroups * 8u; ++i)
    {
        c.exec[i] &= condition[i];
        any |= c.exec[i];
    }
    if (any)
        return c.updateExec(c.loopPcs[c.execDepth - 1]);
    copyMasks(c.exec, c.execStack[c.execDepth - 1], c.batchGroups);
    --c.execDepth;
    return c.updateExec(pc + 1);
}

const uint8_t* handleAndExec(DPUContext& c, const uint8_t* pc)
{
    const uint16_t* condition = c.boolRegister(pc[0]);
    for (uint32_t i = 0; i < c.batchGroups * 8u; ++i)
        c.exec[i] &= condition[i];
    return c.updateExec(pc + 1);
}

const uint8_t* handleKillExec(DPUContext& c, const uint8_t* pc)
{
    uint32_t levels = pc[0] < c.execDepth ? pc[0] : c.execDepth;
    for (uint32_t k = 0; k < levels; ++k)
    {
        uint16_t* level = c.execStack[c.execDepth - 1 - k];
        for (uint32_t i = 0; i < c.batchGroups * 8u; ++i)
            level[i] ^= c.exec[i];
    }
    std::memset(c.exec, 0, c.batchGroups * 16u);
    return c.updateExec(pc + 1);
}

const uint8_t* handleBreakpoint(DPUContext& c, const uint8_t* pc)
{
    c.resumePc = pc;
    if (c.debugger)
        c.debugger->onBreak(c);
    // A BREAKPTEXEC reached while no lane is enabled must not hand the instructions behind it to
    // their handlers, which assume an active block: skip on to the next EXEC instruction.
    if (c.activeCount == 0 && c.resumePc)
    {
        const uint8_t* next = c.resumePc;
        for (uint16_t opcode = uint16_t(next[0] | (next[1] << 8)); opcode > DPUISA::OP_BREAKPTEXEC;
             opcode = uint16_t(next[0] | (next[1] << 8)))
            next += c.lengthTable[opcode];
        c.resumePc = next;
    }
    return nullptr;
}

const uint8_t* handleNop(DPUContext&, const uint8_t* pc)
{
    return pc;
}

template <bool Masked>
const uint8_t* handleFbLoad(DPUContext& c, const uint8_t* pc)
{
    DPU_FrameBuffer* frameBuffer = c.frameBuffers[pc[1] & 15];
    if (frameBuffer)
    {
        if (Masked)
            frameBuffer->loadBlocksMasked(c, c.isaRow, c.frameBufferScales[pc[1] & 15], pc[0], c.activeBlocks,
                                          c.activeCount);
        else
            frameBuffer->loadBlocks(c, c.isaRow, c.frameBufferScales[pc[1] & 15], pc[0], c.activeBlocks,
                                    c.activeCount);
    }
    return pc + 2;
}

const uint8_t* handleFbStore(DPUContext& c, const uint8_t* pc)
{
    DPU_FrameBuffer* frameBuffer = c.frameBuffers[pc[0] & 15];
    if (frameBuffer)
        frameBuffer->storeBlocks(c, c.isaRow, pc[1], c.activeBlocks, c.activeCount);
    return pc + 2;
}

const uint8_t* handleSMovExec(DPUContext& c, const uint8_t* pc)
{
    uint32_t* target = c.scalarRegister(pc[0]);
    for (uint32_t i = 0; i < c.activeGroups * 8u; ++i)
        if (c.exec[i])
            target[i] = c.exec[i];
    return pc + 1;
}

struct RowTables
{
    DPUDispatchTables tables;
    std::once_flag once;
};

RowTables gRows[2];

void buildRow(DPUDispatchTables& tables, uint32_t row)
{
    const DtuFormatTable& formats = DtuFormatTable::getInstance();
    tables.formatCount = formats.getFormatCount();
    tables.sampleFormatKernels = new DPUKernel[4u * tables.formatCount]();
    tables.loadFormatKernels = new DPUKernel[8u * tables.formatCount]();
    DPUHandler* unmasked = tables.handlers;
    DPUHandler* masked = tables.handlers + OPCODES;
    DPUControlHandlers::store(unmasked, masked);
    DPUDispatchTables::fill128(unmasked, masked, tables.samplingKernels, tables.sampleFormatKernels,
                               tables.loadFormatKernels);
    if (row == 1)
        DPUDispatchTables::fill256(unmasked, masked, tables.samplingKernels, tables.sampleFormatKernels,
                                   tables.loadFormatKernels);
    const DPUISA& isa = DPUISA::getInstance();
    for (uint32_t entry = 0; entry < DPUDispatchTables::HANDLER_COUNT; ++entry)
    {
        if (tables.handlers[entry])
            continue;
        Log::getInstance().printError("MISSING OPCODE DEF: %s (%s)\n",
                                      isa.getInstruction(entry % OPCODES)->mnemonic.c_str(),
                                      entry < OPCODES ? "unmasked" : "masked");
        tables.handlers[entry] = &DPUDispatchTables::missingHandler;
    }
}
}

void DPUControlHandlers::store(DPUHandler* unmasked, DPUHandler* masked)
{
    const DPUHandler both[16] = {&handleEnd,        &handlePushExec,   &handlePushExecA,   &handleFlipExec,
                                 &handlePopExec,    &handlePopExecLoop, &handleAndExec,    &handleKillExec,
                                 &handleBreakpoint, &handleNop,        &handleBreakpoint,  &handleFbLoad<false>,
                                 &handleFbLoad<false>, &handleFbStore, &handleFbStore,     &handleSMovExec};
    for (uint32_t op = 0; op < 16; ++op)
    {
        unmasked[op] = both[op];
        masked[op] = both[op];
    }
    masked[DPUISA::OP_FBLOAD] = &handleFbLoad<true>;
    masked[DPUISA::OP_FBLOADF] = &handleFbLoad<true>;
}

const uint8_t* DPUDispatchTables::missingHandler(DPUContext& context, const uint8_t* pc)
{
    uint16_t opcode = uint16_t(pc[-2] | (pc[-1] << 8));
    const DPUISA::InstInfo* info = DPUISA::getInstance().getInstruction(opcode);
    Log::getInstance().printError("DPU: instruction %s has no handler on this machine; the run ends\n",
                                  info ? info->mnemonic.c_str() : "?");
    context.resumePc = nullptr;
    return nullptr;
}

const DPUDispatchTables& DPUDispatchTables::build(uint32_t row)
{
    RowTables& entry = gRows[row ? 1 : 0];
    std::call_once(entry.once, [&] { buildRow(entry.tables, row ? 1 : 0); });
    return entry.tables;
}

