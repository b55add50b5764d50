#pragma once
// The fillers of the 128-bit handler sets; DPUDispatchTables::fill128 calls each in turn.
#include "base/3d/dpu/DPUContext.h"

namespace DPUIntegerHandlers128
{
// MOV to MULRSUBS (opcodes 23-126) and the opcodes of other families that share their handlers
// (MOVF2I, SBMOV, SBAND, GFMOV, ...). Compiled for SSE4.1 and SSSE3.
void fill(DPUHandler* unmasked, DPUHandler* masked);
}
