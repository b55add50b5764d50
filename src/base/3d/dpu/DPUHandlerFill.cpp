#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUHandlerSets.h"

// Each 128-bit handler set stores its opcodes here, in opcode order; a set added later appends
// its filler. Entries that no filler stores get the missing-handler trap.
void DPUDispatchTables::fill128(DPUHandler* unmasked, DPUHandler* masked, DPUKernel* samplingKernels,
                                DPUKernel* sampleFormatKernels, DPUKernel* loadFormatKernels)
{
    (void)samplingKernels;
    (void)sampleFormatKernels;
    (void)loadFormatKernels;
    DPUIntegerHandlers128::fill(unmasked, masked);
    DPUBitFieldHandlers128::fill(unmasked, masked);
    DPUShiftMinMaxHandlers128::fill(unmasked, masked);
    DPURandomHandlers128::fill(unmasked, masked);
    DPUCompareHandlers128::fill(unmasked, masked);
    DPUBoolHandlers128::fill(unmasked, masked);
    DPUNoiseHandlers128::fill(unmasked, masked);
    DPUFloatArithmeticHandlers128::fill(unmasked, masked);
    DPUFloatCompareHandlers128::fill(unmasked, masked);
    DPURoundingHandlers128::fill(unmasked, masked);
    DPUConversionHandlers128::fill(unmasked, masked);
    DPUQuantizeHandlers128::fill(unmasked, masked);
}
