// DPUDispatchTables::fill256: stores the 256-bit handlers over the 128-bit ones in the tables of ISA
// row 1. Compiled for the baseline processor like the rest of the program; it only copies the
// constant handler lists of the AVX2 sources. The side tables keep their 128-bit kernels until the
// 256-bit texture set replaces all of them together (a sampling kernel and its fetch kernels must
// share one tap layout).
#include <cstring>

#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/avx2/DPUAvx2Handlers.h"
#include "base/misc/Log.h"

namespace
{
const DPUAvx2HandlerList* const LISTS[] = {&DPUAvx2Handlers::integer, &DPUAvx2Handlers::shiftMinMax,
                                           &DPUAvx2Handlers::bitField, &DPUAvx2Handlers::compare,
                                           &DPUAvx2Handlers::randomNumbers};

// Opcodes of other families whose behaviour is that of an opcode above, bit for bit: the float and
// bit-move copies, the S-bool logic (an SB value is all ones or zero) and pcgGet, which is xorshift.
struct Alias
{
    const char* target;
    const char* source;
};
const Alias ALIASES[] = {
    {"PCGGET", "XORSHIFT"},  {"SPCGGET", "SXORSHIFT"}, {"FMOV", "MOV"},         {"FMOVS", "MOVS"},
    {"FMOVG", "MOVG"},       {"MOVF2I", "MOV"},        {"MOVF2IS", "MOVS"},     {"MOVF2IG", "MOVG"},
    {"MOVI2F", "MOV"},       {"MOVI2FS", "MOVS"},      {"MOVI2FG", "MOVG"},     {"SFMOV", "SMOV"},
    {"SFMOVG", "SMOVG"},     {"SMOVF2I", "SMOV"},      {"SMOVF2IG", "SMOVG"},   {"SMOVI2F", "SMOV"},
    {"SMOVI2FG", "SMOVG"},   {"SBMOV", "SMOV"},        {"SBMOVG", "SMOVG"},     {"SBNOT", "SNOT"},
    {"SBNOTG", "SNOTG"},     {"SBAND", "SAND"},        {"SBANDG", "SANDG"},     {"SBOR", "SOR"},
    {"SBORG", "SORG"},       {"SBXOR", "SXOR"},        {"SBXORG", "SXORG"},
};

const DPUAvx2HandlerEntry* findEntry(const char* mnemonic)
{
    for (const DPUAvx2HandlerList* list : LISTS)
        for (uint32_t i = 0; i < list->count; ++i)
            if (std::strcmp(list->entries[i].mnemonic, mnemonic) == 0)
                return &list->entries[i];
    return nullptr;
}

void install(DPUHandler* unmasked, DPUHandler* masked, const char* mnemonic, const DPUAvx2HandlerEntry& entry)
{
    const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
    if (!info)
    {
        // A name of the lists that the instruction set does not know: the slot keeps its handler.
        Log::getInstance().printError("DPU: the 256-bit set names no opcode %s\n", mnemonic);
        return;
    }
    unmasked[info->opcode] = entry.unmasked;
    masked[info->opcode] = entry.masked;
}
}

void DPUDispatchTables::fill256(DPUHandler* unmasked, DPUHandler* masked, DPUKernel*, DPUKernel*, DPUKernel*)
{
    // The handlers fault on a processor without AVX2; such a row keeps the 128-bit set whole.
    if (!DPUContext::isAvx2Usable())
        return;
    for (const DPUAvx2HandlerList* list : LISTS)
        for (uint32_t i = 0; i < list->count; ++i)
            install(unmasked, masked, list->entries[i].mnemonic, list->entries[i]);
    for (const Alias& alias : ALIASES)
        if (const DPUAvx2HandlerEntry* entry = findEntry(alias.source))
            install(unmasked, masked, alias.target, *entry);
}
