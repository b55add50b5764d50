#pragma once
// Integer value of an already macro-expanded text, for the preprocessor's conditions, "eval" and
// loop bounds. The text is split at the loosest operator outside parentheses and the parts are
// evaluated recursively; operands that are not numbers can still be compared as texts.
#include <cstdint>

// Evaluates text[start, end). True with the value stored, false when the range is not an
// expression (value then meaningless). Division or modulo by zero, and the one quotient that does
// not fit (the minimum value by -1), give 0 with a warning and succeed.
bool evaluateStringArithmetic(const char* text, uint32_t start, uint32_t end, int32_t& value);
