#pragma once
// The fillers of the 128-bit handler sets; DPUDispatchTables::fill128 calls each in turn.
#include "base/3d/dpu/DPUContext.h"

namespace DPUIntegerHandlers128
{
// MOV to MULSUB (opcodes 23-124) and the opcodes of other families that share their handlers
// (MOVF2I, SBMOV, SBAND, GFMOV, ...). Compiled for SSE4.1 and SSSE3.
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// The integer groups MULRSUB, SHL, SRA, SRL, MIN, MAX and CLAMP (opcodes 125-172).
namespace DPUShiftMinMaxHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// BFE, BFEG, BFI, BFIG, BITFLAG, BITFLAGSEL and GWATCH (opcodes 16-22).
namespace DPUBitFieldHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// The integer compares CMPEQ to CMPNRNG (opcodes 206-253).
namespace DPUCompareHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// XORSHIFT, PCGSEED, PCGMIX, PCGSTEP, PCGGET and FPCGGET (opcodes 173-199).
namespace DPURandomHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// The bool groups BMOV, BNOT, BAND, BOR and BXOR with B and GB destinations (opcodes 254-283; the SB
// forms are the S handlers the integer set stores).
namespace DPUBoolHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// The float groups FMOV to FCLAMP with FMULADD, FMULSUB, FMULRSUB and FLERP (opcodes 284-397), the
// remaining MOVI2F slots included.
namespace DPUFloatArithmeticHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// The float compares FCMPEQ to FCMPNRNG (opcodes 398-445).
namespace DPUFloatCompareHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// FFLOOR, FCEIL, FROUND, FFRAC and FSAT (opcodes 446-475).
namespace DPURoundingHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// CVTF2I to CVTF2B and the MOVF2I and MOVI2F slots no move handler fills (opcodes 476-523).
namespace DPUConversionHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// FNOISE1D to FFRACTAL3D (opcodes 200-205).
namespace DPUNoiseHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}

// DEQNT_* and QUANT_* (opcodes 560-716).
namespace DPUQuantizeHandlers128
{
void fill(DPUHandler* unmasked, DPUHandler* masked);
}
