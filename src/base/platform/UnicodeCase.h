#pragma once
// The Unicode primitives that the file layer's case-insensitive names need below the core text
// helpers (Utf8Util.h builds its conversions on them): decoding one UTF-8 character and the simple
// case mappings of the Basic Multilingual Plane as Unicode 6.1 had them. The tables are frozen so
// that names compare the same on every machine.
#include <cstdint>

namespace platform
{
// Decodes the character at bytes; its length in bytes, or 0 for a lead byte that starts no
// character or a sequence cut off by the terminator (never read past it).
uint32_t decodeUtf8(const char* bytes, uint32_t& codePoint);
// The simple upper or lower case of a code point; code points without a mapping (and those
// outside the Basic Multilingual Plane) come back unchanged.
uint32_t upperCaseCodePoint(uint32_t codePoint);
uint32_t lowerCaseCodePoint(uint32_t codePoint);
}
