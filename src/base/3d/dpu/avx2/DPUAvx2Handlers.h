#pragma once
// The 256-bit handler set, installed over the 128-bit set on processors with AVX2
// (DPUDispatchTables::fill256). The handler sources are compiled with -mavx2 and hand out nothing
// but constant lists of handler addresses: no code of theirs runs before the processor was checked.
#include <cstdint>

#include "base/3d/dpu/DPUContext.h"

// One opcode's handlers by its mnemonic; unmasked and masked are the same for reductions.
struct DPUAvx2HandlerEntry
{
    const char* mnemonic;
    DPUHandler unmasked;
    DPUHandler masked;
};

struct DPUAvx2HandlerList
{
    const DPUAvx2HandlerEntry* entries;
    uint32_t count;
};

namespace DPUAvx2Handlers
{
// MOV to MULRSUB: moves, bitwise logic, bit counts, integer add, subtract and multiply.
extern const DPUAvx2HandlerList integer;
// SHL, SRA, SRL, MIN, MAX and CLAMP.
extern const DPUAvx2HandlerList shiftMinMax;
// BFE, BFEG, BFI, BFIG, BITFLAG and BITFLAGSEL.
extern const DPUAvx2HandlerList bitField;
// The integer compares CMPEQ to CMPNRNG with B and SB destinations.
extern const DPUAvx2HandlerList compare;
// XORSHIFT, PCGSEED, PCGMIX, PCGSTEP and FPCGGET (PCGGET shares the XORSHIFT handlers).
extern const DPUAvx2HandlerList randomNumbers;
}
