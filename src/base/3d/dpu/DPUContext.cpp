#include "base/3d/dpu/DPUContext.h"

#include <cpuid.h>
#include <xmmintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "base/3d/dpu/DPUDebugger.h"
#include "base/3d/dpu/DPUFrameBuffer.h"
#include "base/3d/dpu/DPUInstance.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/DPUProgram.h"
#include "base/3d/dpu/DtuFormatTable.h"
#include "base/misc/Log.h"
#include "base/platform/PerformanceCounter.h"

namespace
{
std::atomic<int32_t> gIsaRowOverride{-1};

void* alignedAllocate(size_t bytes)
{
    return std::aligned_alloc(64, (bytes + 63) & ~size_t(63));
}

bool queryAvx2Usable()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d) || a < 7)
        return false;
    __get_cpuid(1, &a, &b, &c, &d);
    if (!(c & (1u << 27))) // OSXSAVE: the operating system manages the extended state
        return false;
    uint32_t xcr0Low, xcr0High;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6u) != 6u) // XMM and YMM state saved on context switches
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
}

bool querySse41()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (c & (1u << 19)) && (c & (1u << 9)); // SSE4.1, SSSE3
}
}

bool DPUContext::isAvx2Usable()
{
    static const bool usable = queryAvx2Usable();
    return usable;
}

bool DPUContext::isAvailable()
{
    static const bool available = [] {
        bool ok = querySse41();
        if (!ok)
            Log::getInstance().printError(
                "DPU: the processor lacks SSE4.1 or SSSE3; the DPU is unavailable and runs nothing\n");
        return ok;
    }();
    return available;
}

void DPUContext::setIsaRowOverride(int32_t row)
{
    gIsaRowOverride = row;
}

DPUContext* DPUContext::allocate()
{
    void* memory = alignedAllocate(sizeof(DPUContext));
    auto* context = new (memory) DPUContext;
    context->init();
    return context;
}

void DPUContext::destroy(DPUContext* context)
{
    if (!context)
        return;
    context->release();
    context->~DPUContext();
    std::free(context);
}

void DPUContext::init()
{
    blockCount = 0;
    for (uint32_t i = 0; i < SLOT_COUNT; ++i)
    {
        frameBuffers[i] = nullptr;
        frameBufferScales[i] = 0;
        textures[i] = nullptr;
    }
    program = nullptr;
    code = nullptr;
    traceCallback = nullptr;
    traceUserData = nullptr;
    globalBanks[0] = globals;
    globalBanks[1] = nullptr;
    std::memset(globals, 0, sizeof(globals));
    std::memset(exec, 0, sizeof(exec));
    std::memset(laneMasks, 0, sizeof(laneMasks));
    std::memset(blockMasks, 0, sizeof(blockMasks));
    std::memset(loopPcs, 0, sizeof(loopPcs));
    activeCount = 0;
    activeGroups = 0;
    batchGroups = 0;
    execDepth = 0;
    resumePc = nullptr;
    blockCapacity = 0;
    capacityGroups = 0;
    partialExec = 0;
    lengthTable = DPUISA::getInstance().getLengthTable();
    vectorCapacityBlocks = boolCapacityBlocks = scalarCapacityBlocks = 1024;
    vectorRegisterCount = boolRegisterCount = scalarRegisterCount = frameBufferCount = 0;
    scratchBoolRegister = 0;
    vectorStorage = static_cast<uint8_t*>(alignedAllocate(VECTOR_STORAGE_BYTES));
    boolStorage = static_cast<uint8_t*>(alignedAllocate(BOOL_STORAGE_BYTES));
    scalarStorage = static_cast<uint8_t*>(alignedAllocate(SCALAR_STORAGE_BYTES));
    vectorRegisters = static_cast<uint8_t**>(alignedAllocate(256 * sizeof(uint8_t*)));
    std::memset(vectorStorage, 0, VECTOR_STORAGE_BYTES);
    std::memset(boolStorage, 0, BOOL_STORAGE_BYTES);
    std::memset(scalarStorage, 0, SCALAR_STORAGE_BYTES);
    for (uint32_t r = 0; r < 256; ++r)
        vectorRegisters[r] = vectorStorage;

    int32_t forced = gIsaRowOverride.load();
    const char* env = std::getenv("VANTOR_DPU_ISA_ROW");
    if (env && env[0] == '0')
        forced = 0;
    isaRow = forced == 0 ? 0 : isAvx2Usable() ? 1 : 0;
    const DPUDispatchTables& tables = DPUDispatchTables::build(isaRow);
    unmaskedHandlers = tables.handlers;
    maskedHandlers = tables.handlers + DPUISA::OPCODE_COUNT;
    currentHandlers = unmaskedHandlers;
    samplingKernels = tables.samplingKernels;
    sampleFormatKernels = tables.sampleFormatKernels;
    loadFormatKernels = tables.loadFormatKernels;
    debugger = nullptr;
    statistics = nullptr;
    ownBreakRequest = 0;
    breakRequest = &ownBreakRequest;
}

void DPUContext::release()
{
    std::free(vectorStorage);
    std::free(boolStorage);
    std::free(scalarStorage);
    std::free(vectorRegisters);
    vectorStorage = boolStorage = scalarStorage = nullptr;
    vectorRegisters = nullptr;
}

bool DPUContext::layoutRegisters(uint32_t v, uint32_t b, uint32_t s, uint32_t f)
{
    uint32_t v2 = v < 2 ? 2 : v;
    uint32_t s2 = s < 2 ? 2 : s;
    if (v2 > 256 || b > 127 || s2 > 128)
        return false;
    uint32_t scalarLimit = (scalarCapacityBlocks / s2) & ~7u;
    if (scalarLimit > MAX_BLOCKS)
        scalarLimit = MAX_BLOCKS;
    uint32_t boolLimit = (boolCapacityBlocks / (b + 1)) & ~7u;
    uint32_t vectorLimit = vectorCapacityBlocks / v2;
    uint32_t capacity = scalarLimit;
    if (boolLimit < capacity)
        capacity = boolLimit;
    if (vectorLimit < capacity)
        capacity = vectorLimit;
    if (debugger && debugger->getBlockLimit() < capacity)
        capacity = debugger->getBlockLimit();
    if (capacity == 0)
        return false;
    blockCapacity = capacity;
    capacityGroups = (capacity + 7) / 8;
    vectorRegisterCount = v2;
    boolRegisterCount = b;
    scratchBoolRegister = b;
    scalarRegisterCount = s2;
    frameBufferCount = f;
    for (uint32_t r = 0; r < v2; ++r)
        vectorRegisters[r] = vectorStorage + size_t(r) * capacity * 64u;
    return true;
}

bool DPUContext::setProgram(DPUProgram* newProgram)
{
    if (blockCount != 0)
        run(code);
    program = nullptr;
    code = nullptr;
    globalBanks[1] = nullptr;
    blockCount = 0;
    partialExec = 0;
    if (!newProgram)
        return true;
    if (!newProgram->isValid())
    {
        Log::getInstance().printError("DPU: a program that failed validation cannot be bound\n");
        return false;
    }
    if (!layoutRegisters(newProgram->getVectorCount(), newProgram->getBoolCount(), newProgram->getScalarCount(),
                         newProgram->getFrameBufferCount()))
    {
        Log::getInstance().printError(
            "DPU: a program with %u vector, %u bool and %u scalar registers does not fit the register storage\n",
            newProgram->getVectorCount(), newProgram->getBoolCount(), newProgram->getScalarCount());
        return false;
    }
    program = newProgram;
    code = newProgram->getCode().data();
    globalBanks[1] = const_cast<uint32_t*>(newProgram->getConstants().data());
    const std::vector<uint32_t>& initial = newProgram->getInitialGlobals();
    for (size_t i = 0; i < initial.size() && i < 256; ++i)
        globals[i] = initial[i];
    return true;
}

void DPUContext::setFrameBuffer(uint32_t slot, DPU_FrameBuffer* frameBuffer)
{
    if (slot >= SLOT_COUNT)
        return;
    if (frameBuffers[slot])
        frameBuffers[slot]->flush();
    frameBuffers[slot] = frameBuffer;
    if (!frameBuffer)
    {
        frameBufferScales[slot] = 0;
        return;
    }
    if (slot > 0)
    {
        uint32_t scale = 0;
        if (frameBuffers[0])
            checkFrameBufferScale(frameBuffer, scale);
        frameBufferScales[slot] = scale;
        return;
    }
    for (uint32_t i = 1; i < frameBufferCount && i < SLOT_COUNT; ++i)
    {
        if (!frameBuffers[i])
            continue;
        uint32_t scale = 0;
        checkFrameBufferScale(frameBuffers[i], scale);
        frameBufferScales[i] = scale;
    }
}

bool DPUContext::checkFrameBufferScale(DPU_FrameBuffer* frameBuffer, uint32_t& scale)
{
    scale = 0;
    uint32_t pw, ph, pb, w, h, b;
    frameBuffers[0]->getSize(pw, ph, pb);
    frameBuffer->getSize(w, h, b);
    uint32_t rx = w ? pw / w : 0;
    uint32_t ry = h ? ph / h : 0;
    const char* message = nullptr;
    if (rx == 0 || ry == 0)
        message = "DPU: Frame buffer scaling error (larger than the primary)\n";
    else if (rx * w != pw || ry * h != ph)
        message = "DPU: Frame buffer scaling error (non-integral ratio)\n";
    else if (rx != ry)
        message = "DPU: Frame buffer scaling error (non-equal ratio)\n";
    else if (rx & (rx - 1))
        message = "DPU: Frame buffer scaling error (non-POT ratio)\n";
    if (message)
    {
        Log::getInstance().printError("%s", message);
        return false;
    }
    while ((1u << scale) < rx)
        ++scale;
    return true;
}

void DPUContext::setVectorBlock(uint32_t reg, uint32_t block, const uint32_t* lanes)
{
    std::memcpy(vectorBlock(reg, block), lanes, 64);
}

void DPUContext::appendBlock(int32_t column, int32_t row, uint16_t mask)
{
    uint32_t i = blockCount;
    scalarRegister(0)[i] = uint32_t(column);
    scalarRegister(1)[i] = uint32_t(row);
    exec[i] = mask;
    blockCount = i + 1;
}

void DPUContext::flush()
{
    if (blockCount != 0)
        run(code);
    blockCount = 0;
}

void DPUContext::rebuildActive()
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < blockCount; ++i)
    {
        uint16_t mask = exec[i];
        if (!mask)
            continue;
        for (uint32_t lane = 0; lane < 16; ++lane)
            laneMasks[i][lane] = (mask >> lane) & 1 ? 0xFFFFFFFFu : 0u;
        activeBlocks[count++] = uint8_t(i);
    }
    activeCount = count;
    if (count)
    {
        activeGroups = activeBlocks[count - 1] / 8u + 1u;
        for (uint32_t i = 0; i < activeGroups * 8u; ++i)
            blockMasks[i] = exec[i] ? 0xFFFFFFFFu : 0u;
    }
    else
    {
        activeGroups = 0;
    }
}

const uint8_t* DPUContext::updateExec(const uint8_t* pc)
{
    rebuildActive();
    if (activeCount == 0)
    {
        if (execDepth == 0)
        {
            if (debugger)
                debugger->onProgramEnd(*this);
            return nullptr;
        }
        for (;;)
        {
            uint16_t opcode = uint16_t(pc[0] | (pc[1] << 8));
            if (opcode <= DPUISA::OP_BREAKPTEXEC)
                break;
            pc += lengthTable[opcode];
        }
    }
    currentHandlers = execDepth > 0 ? maskedHandlers : unmaskedHandlers;
    if (*breakRequest && debugger)
    {
        resumePc = pc;
        debugger->onBreak(*this);
        pc = resumePc;
        resumePc = nullptr;
    }
    return pc;
}

void DPUContext::run(const uint8_t* start)
{
    if (blockCount == 0 || blockCount > blockCapacity || !start || !isAvailable())
        return;
    batchGroups = (blockCount - 1) / 8 + 1;
    const uint32_t savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u);
    for (uint32_t i = blockCount; i < batchGroups * 8u; ++i)
        exec[i] = 0;
    rebuildActive();
    if (activeCount == 0)
    {
        _mm_setcsr(savedCsr);
        return;
    }
    currentHandlers = unmaskedHandlers;
    execDepth = 0;
    resumePc = nullptr;
    const uint8_t* pc = start;
    if (debugger)
    {
        debugger->beginRun(*this);
        bool wantBreak = *breakRequest != 0;
        int32_t wx, wy;
        if (debugger->getWatchedPixel(wx, wy))
        {
            uint32_t lane = 4u * uint32_t(wy & 3) + uint32_t(wx & 3);
            for (uint32_t i = 0; i < blockCount; ++i)
            {
                if (int32_t(scalarRegister(0)[i]) == (wx >> 2) && int32_t(scalarRegister(1)[i]) == (wy >> 2) &&
                    ((exec[i] >> lane) & 1))
                {
                    debugger->setWatchHit(i, lane);
                    wantBreak = true;
                    break;
                }
            }
        }
        if (wantBreak)
        {
            resumePc = pc;
            debugger->onBreak(*this);
            pc = resumePc;
            resumePc = nullptr;
        }
    }
    while (pc)
    {
        if (!traceCallback)
        {
            const DPUHandler* handlers;
            do
            {
                handlers = currentHandlers;
                pc = handlers[uint16_t(pc[0] | (pc[1] << 8))](*this, pc + 2);
            } while (pc);
        }
        else
        {
            const uint8_t* previous = nullptr;
            while (pc)
            {
                DPUTraceCallback callback = traceCallback;
                callback(*this, traceUserData, previous, pc);
                if (resumePc)
                {
                    pc = resumePc;
                    resumePc = nullptr;
                }
                if (!traceCallback)
                {
                    resumePc = pc;
                    break;
                }
                previous = pc;
                pc = currentHandlers[uint16_t(pc[0] | (pc[1] << 8))](*this, pc + 2);
            }
            if (!pc && traceCallback && !resumePc)
                traceCallback(*this, traceUserData, previous, nullptr);
        }
        pc = resumePc;
        resumePc = nullptr;
    }
    if (debugger)
        debugger->endRun(*this);
    _mm_setcsr(savedCsr);
}

// Region execution -----------------------------------------------------------------------------

template <bool WithTexCoords>
uint32_t DPUContext::executeRegionImpl(DPURegion& region, int32_t& pixelCount)
{
    pixelCount = 0;
    QsSpannedPolygon::ScanState* scan = region.scan;
    if (scan)
    {
        scan->firstActiveSpan = 0;
        scan->endActiveSpan = 0;
        scan->row = 0;
        scan->rowIntervals.clear();
    }
    if (region.y0 >= region.y1 || region.x0 >= region.x1 || !scan)
        return 0;
    static const uint16_t FIRST_MASK[4] = {15, 14, 12, 8};
    static const uint16_t LAST_MASK[4] = {1, 3, 7, 15};
    const int32_t by0 = region.y0 >> 2;
    const int32_t byEnd = (region.y1 + 3) >> 2;
    const int32_t bx0 = region.x0 >> 2;
    const int32_t n = ((region.x1 + 3) >> 2) - bx0;
    SmallVector<uint16_t, 32> masks;
    masks.resize(uint32_t(n));
    for (int32_t c = 0; c < n; ++c)
        masks[uint32_t(c)] = 0;
    uint32_t blocks = 0;
    const float* m = region.texTransform;
    uint64_t startTime = queryPerformanceCounter();
    for (int32_t by = by0; by < byEnd; ++by)
    {
        int32_t minColumn = n;
        int32_t endColumn = 0;
        for (int32_t r = by == by0 ? region.y0 - 4 * by0 : 0; r < 4; ++r)
        {
            int32_t y = 4 * by + r;
            if (y >= region.y1)
                break;
            QsSpannedPolygon::advanceToRow(*scan, y);
            for (uint32_t k = 0; k < scan->rowIntervals.size(); ++k)
            {
                int32_t start = scan->rowIntervals[k].start;
                int32_t end = scan->rowIntervals[k].end;
                pixelCount += end - start;
                int32_t s = start - 4 * bx0;
                int32_t e = end - 4 * bx0;
                if (e <= s)
                    continue;
                int32_t c0 = s >> 2;
                int32_t c1 = (e - 1) >> 2;
                uint16_t first = FIRST_MASK[s & 3];
                uint16_t last = LAST_MASK[(e - 1) & 3];
                if (c0 == c1)
                {
                    masks[uint32_t(c0)] |= uint16_t((first & last) << (4 * r));
                }
                else
                {
                    masks[uint32_t(c0)] |= uint16_t(first << (4 * r));
                    for (int32_t c = c0 + 1; c < c1; ++c)
                        masks[uint32_t(c)] |= uint16_t(15 << (4 * r));
                    masks[uint32_t(c1)] |= uint16_t(last << (4 * r));
                }
                if (c0 < minColumn)
                    minColumn = c0;
                if (c1 + 1 > endColumn)
                    endColumn = c1 + 1;
            }
        }
        // Texture coordinates of the block at minColumn, lane order, at pixel centres.
        float u[16];
        float v[16];
        if (WithTexCoords && minColumn < endColumn)
        {
            float px0 = float(4 * (bx0 + minColumn)) + 0.5f;
            float py0 = float(4 * by) + 0.5f;
            float u0 = m[0] * px0 + m[1] * py0 + m[2];
            float v0 = m[3] * px0 + m[4] * py0 + m[5];
            for (uint32_t lane = 0; lane < 16; ++lane)
            {
                float cx = float(lane & 3);
                float ry = float(lane >> 2);
                u[lane] = u0 + m[0] * cx + m[1] * ry;
                v[lane] = v0 + m[3] * cx + m[4] * ry;
            }
        }
        const uint64_t emitStart = queryPerformanceCounter();
        for (int32_t c = minColumn; c < endColumn; ++c)
        {
            uint16_t mask = masks[uint32_t(c)];
            if (mask)
            {
                if (WithTexCoords)
                {
                    uint32_t i = blockCount;
                    scalarRegister(0)[i] = uint32_t(bx0 + c);
                    scalarRegister(1)[i] = uint32_t(by);
                    uint32_t ub[16];
                    uint32_t vb[16];
                    std::memcpy(ub, u, 64);
                    std::memcpy(vb, v, 64);
                    setVectorBlock(0, i, ub);
                    setVectorBlock(1, i, vb);
                    exec[i] = mask;
                    blockCount = i + 1;
                }
                else
                {
                    appendBlock(bx0 + c, by, mask);
                }
                ++blocks;
                masks[uint32_t(c)] = 0;
                if (blockCount == blockCapacity)
                {
                    if (WithTexCoords)
                        flush();
                    else
                    {
                        run(code);
                        blockCount = 0;
                    }
                }
            }
            if (WithTexCoords)
            {
                for (uint32_t lane = 0; lane < 16; ++lane)
                {
                    u[lane] += 4.0f * m[0];
                    v[lane] += 4.0f * m[3];
                }
            }
        }
        // Emitting blocks and running full batches is the program's time, not the mask building's.
        startTime += queryPerformanceCounter() - emitStart;
    }
    if (statistics)
    {
        statistics->regionTicks += queryPerformanceCounter() - startTime;
        statistics->regionBlocks += int32_t(blocks);
        statistics->regionCalls += 1;
    }
    if (WithTexCoords)
        flush();
    else if (blockCount != 0)
    {
        run(code);
        blockCount = 0;
    }
    return blocks;
}

uint32_t DPUContext::executeRegion(DPURegion& region, int32_t& pixelCount)
{
    return executeRegionImpl<false>(region, pixelCount);
}

uint32_t DPUContext::executeRegionWithTexCoords(DPURegion& region, int32_t& pixelCount)
{
    return executeRegionImpl<true>(region, pixelCount);
}
