#pragma once
// The state of the DPU virtual machine: register files, EXEC masks and their stack, the batch of
// 4x4-pixel blocks being run, the bound program, frame buffers and textures, and the handler
// tables of the processor's ISA row. A program runs over one batch (at most 128 blocks) at a time,
// each instruction for every block before the next; the run loop is an indirect-threaded
// interpreter in which every handler returns the address of the next opcode.
//
// Contract for handler sets: a DPUHandler takes the context and the pc of its first operand byte
// and returns the pc of the next opcode (null ends the inner loop). Entry n of a row's handler
// table is opcode n's unmasked handler, entry 717 + n its masked one. Non-control handlers run only
// while at least one block is active. Block b of vector register r is the 64 bytes at
// vectorRegisters[r] + 64 b; bool register r's block b is the u16 at boolStorage + r x
// capacityGroups x 16 + 2 b; scalar register r's block b the u32 at scalarStorage + r x
// capacityGroups x 32 + 4 b; a G operand (bank, index) is globalBanks[bank][index].
#include <cstddef>
#include <cstdint>

#include "base/misc/QsSpannedPolygon.h"

class DPUContext;
class DPUProgram;
class DPU_Debugger;
struct DPUStatistics;
class DPU_FrameBuffer;
struct DPU_Texture;

using DPUHandler = const uint8_t* (*)(DPUContext& context, const uint8_t* pc);
// Side-table entries (texture sampling and format kernels); their signatures belong to the
// texture handler set, which casts them.
using DPUKernel = void (*)();
using DPUTraceCallback = void (*)(DPUContext& context, void* userData, const uint8_t* previous,
                                  const uint8_t* next);

struct DPUDispatchTables
{
    static constexpr uint32_t HANDLER_COUNT = 2 * 717;
    static constexpr uint32_t SAMPLING_KERNEL_COUNT = 36;

    DPUHandler handlers[HANDLER_COUNT] = {};
    DPUKernel samplingKernels[SAMPLING_KERNEL_COUNT] = {};
    DPUKernel* sampleFormatKernels = nullptr; // 4 per DTU format
    DPUKernel* loadFormatKernels = nullptr;   // 8 per DTU format
    uint32_t formatCount = 0;

    // The tables of a row, built on first request and shared afterwards.
    static const DPUDispatchTables& build(uint32_t row);
    // Stores the 128-bit handlers and kernels of every opcode from 16 on that a handler set has
    // registered (see DPUHandlerFill.cpp).
    static void fill128(DPUHandler* unmasked, DPUHandler* masked, DPUKernel* samplingKernels,
                        DPUKernel* sampleFormatKernels, DPUKernel* loadFormatKernels);
    // The 256-bit twins (avx2/DPUAvx2Fill.cpp): stored over the slots they exist for; every other
    // slot and the side tables keep the 128-bit set.
    static void fill256(DPUHandler* unmasked, DPUHandler* masked, DPUKernel* samplingKernels,
                        DPUKernel* sampleFormatKernels, DPUKernel* loadFormatKernels);
    // The handler left in entries that no filler stored: logs the opcode and ends the run.
    static const uint8_t* missingHandler(DPUContext& context, const uint8_t* pc);
};

// The input of region execution: pixel bounds [x0, x1) x [y0, y1) and the row walk of a
// scan-converted polygon (in pixel units, already clamped to the bounds), and for the
// texture-coordinate variant the pixel-to-texture transform u = m0 x + m1 y + m2, v = m3 x + m4 y + m5.
struct DPURegion
{
    int32_t x0 = 0;
    int32_t x1 = 0;
    int32_t y0 = 0;
    int32_t y1 = 0;
    QsSpannedPolygon::ScanState* scan = nullptr;
    float texTransform[6] = {1, 0, 0, 0, 1, 0};
};

class alignas(64) DPUContext
{
public:
    static constexpr uint32_t MAX_BLOCKS = 128;
    static constexpr uint32_t MAX_EXEC_DEPTH = 4;
    static constexpr uint32_t SLOT_COUNT = 16;
    static constexpr uint32_t VECTOR_STORAGE_BYTES = 65536;
    static constexpr uint32_t BOOL_STORAGE_BYTES = 2048;
    static constexpr uint32_t SCALAR_STORAGE_BYTES = 4096;

    // A context with 64-byte aligned storage, initialised; destroy frees it.
    static DPUContext* allocate();
    static void destroy(DPUContext* context);
    // Row override: -1 chooses by the processor, 0 forces the 128-bit row, 1 asks for the 256-bit
    // row (granted only where AVX2 is usable). The environment variable VANTOR_DPU_ISA_ROW=0 forces
    // row 0 as well. Applies to contexts initialised afterwards.
    static void setIsaRowOverride(int32_t row);
    static bool isAvx2Usable();
    // Whether the processor has the SSE4.1 and SSSE3 the handlers are compiled for.
    static bool isAvailable();

    void init();
    void release();

    // Runs a pending batch, then binds the program (null unbinds). A program that failed
    // validation or whose register counts the storage cannot hold is refused: nothing is bound.
    bool setProgram(DPUProgram* program);
    void setFrameBuffer(uint32_t slot, DPU_FrameBuffer* frameBuffer);
    bool checkFrameBufferScale(DPU_FrameBuffer* frameBuffer, uint32_t& scale);
    void setVectorBlock(uint32_t reg, uint32_t block, const uint32_t* lanes);
    void run(const uint8_t* code);
    void flush();
    // Appends a block to the batch (batch protocol): S0 = column, S1 = row, EXEC = mask.
    void appendBlock(int32_t column, int32_t row, uint16_t mask);
    const uint8_t* updateExec(const uint8_t* pc);

    uint32_t executeRegion(DPURegion& region, int32_t& pixelCount);
    uint32_t executeRegionWithTexCoords(DPURegion& region, int32_t& pixelCount);

    // Register access for handlers, binders, tests and the debugger.
    uint32_t* vectorBlock(uint32_t reg, uint32_t block)
    {
        return reinterpret_cast<uint32_t*>(vectorRegisters[reg] + 64u * block);
    }
    uint16_t* boolRegister(uint32_t reg) { return reinterpret_cast<uint16_t*>(boolStorage + reg * capacityGroups * 16u); }
    uint32_t* scalarRegister(uint32_t reg)
    {
        return reinterpret_cast<uint32_t*>(scalarStorage + reg * capacityGroups * 32u);
    }
    uint32_t* globalOperand(const uint8_t* pc) { return globalBanks[pc[0]] + pc[1]; }

    uint32_t vectorCapacityBlocks;
    uint32_t boolCapacityBlocks;
    uint32_t scalarCapacityBlocks;
    uint32_t vectorRegisterCount;
    uint32_t boolRegisterCount;
    // The bool row after the program's registers (the layout reserves it): masked bool writes stage
    // their results there before merging them under EXEC.
    uint32_t scratchBoolRegister;
    uint32_t scalarRegisterCount;
    uint32_t frameBufferCount;
    uint8_t* vectorStorage;
    uint8_t* boolStorage;
    uint8_t* scalarStorage;
    uint8_t** vectorRegisters;
    alignas(64) uint32_t laneMasks[MAX_BLOCKS][16];
    alignas(64) uint16_t exec[MAX_BLOCKS];
    alignas(64) uint32_t blockMasks[MAX_BLOCKS];
    alignas(64) uint16_t execStack[MAX_EXEC_DEPTH][MAX_BLOCKS];
    alignas(64) uint32_t globals[256];
    uint32_t* globalBanks[2];
    const uint8_t* loopPcs[MAX_EXEC_DEPTH];
    DPU_FrameBuffer* frameBuffers[SLOT_COUNT];
    uint32_t frameBufferScales[SLOT_COUNT];
    DPU_Texture* textures[SLOT_COUNT];
    alignas(64) uint8_t frameBufferStorage[SLOT_COUNT][64];
    uint8_t activeBlocks[MAX_BLOCKS];
    uint32_t activeCount;
    uint32_t activeGroups;
    uint32_t batchGroups;
    uint32_t execDepth;
    const uint8_t* resumePc;
    uint32_t blockCount;
    uint32_t blockCapacity;
    uint32_t capacityGroups;
    // Always 0 here; cleared by setProgram. Handler sets that split a batch read it.
    uint32_t partialExec;
    DPUProgram* program;
    const uint8_t* code;
    uint8_t isaRow;
    DPUTraceCallback traceCallback;
    void* traceUserData;
    volatile uint8_t* breakRequest;
    uint8_t ownBreakRequest;
    const uint8_t* lengthTable;
    DPU_Debugger* debugger;
    // Region-execution counters of the DPU instance (null for a context of its own).
    DPUStatistics* statistics;
    const DPUHandler* unmaskedHandlers;
    const DPUHandler* maskedHandlers;
    const DPUHandler* currentHandlers;
    const DPUKernel* samplingKernels;
    const DPUKernel* sampleFormatKernels;
    const DPUKernel* loadFormatKernels;

private:
    bool layoutRegisters(uint32_t vectorCount, uint32_t boolCount, uint32_t scalarCount, uint32_t frameBufferCount);
    void rebuildActive();
    template <bool WithTexCoords>
    uint32_t executeRegionImpl(DPURegion& region, int32_t& pixelCount);
};

// Control handlers of opcodes 0-15, stored by DPUDispatchTables::build in both halves.
namespace DPUControlHandlers
{
void store(DPUHandler* unmasked, DPUHandler* masked);
}
