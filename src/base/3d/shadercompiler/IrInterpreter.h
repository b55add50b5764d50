#pragma once
// Evaluates one arithmetic, logical, comparison or conversion instruction (MOV to CLAMP) of the
// intermediate program from constant operands, for constant folding. Results follow the host's
// single-precision and 32-bit integer arithmetic, with half and 16-bit types evaluated at 32 bits,
// so a folded constant is the value the shader would compute. Also the text of IR values: the form
// of listings and the literal form written into shader source.
#include <cstdint>
#include <string>
#include "base/3d/shadercompiler/IrProgram.h"

// A value without its type. Besides Float, Int, Uint and Bool results: None when the handler does
// not apply to the operand kinds, Name with a message text on an error (the caller treats it as
// None).
struct IrEvalValue
{
    uint32_t kind = IRV_NONE;
    IrPayload payload = {};
};

extern const char* const IR_TYPE_ERROR;      // "type error interpreting IR"
extern const char* const IR_DIVIDE_BY_ZERO;  // "divide by zero interpreting IR"

IrEvalValue evaluateUnary(uint32_t opcode, const IrValue& a);
IrEvalValue evaluateBinary(uint32_t opcode, const IrValue& a, const IrValue& b);
IrEvalValue evaluateTernary(uint32_t opcode, const IrValue& a, const IrValue& b, const IrValue& c);

// 5 Float, 7 Int, 8 Uint, 11 Bool, 0 for every other kind.
uint32_t valueBasicType(const IrValue& value);

void formatValueForListing(const IrValue& value, std::string& out);
// basicType: the basic type of the value's type (0 without one); target: the writer's target id
// (1, 2, 5 and 6 take "h" and "f" suffixes on half and float literals).
void formatValueForSource(const IrValue& value, std::string& out, uint32_t basicType, uint32_t target);
// A DPU slot's name for classes 0 to 13 ("R%u" ... "#%u"); false and nothing written otherwise.
bool formatDpuSlotName(uint32_t slotIndex, uint32_t slotClass, std::string& out);
