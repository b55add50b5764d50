#pragma once
// UTF-8 at the heart of all text: single characters, validation, UTF-16 at the operating-system
// boundary, Latin-1 for scene files, and case changes through built-in tables (Unicode 6.1 simple
// mappings) that do not depend on the locale. Nothing here reports errors: decoders return 0 and
// converters stop at the first bad sequence, keeping what they produced.
#include <cstdint>
#include <string>

// Writes 1 to 4 bytes (room for 4 needed) and returns their number; values above 0x1FFFFF write
// nothing and return 0. Surrogates and values up to 0x1FFFFF are encoded without complaint.
uint32_t utf8Encode(uint32_t codePoint, char* out);
// Returns the sequence length (1 to 4) or 0 when a NUL cuts it off or the lead byte is not a lead
// byte. Continuation bytes are not checked and overlong forms are accepted: use getUtf8CharLength
// to validate.
uint32_t utf8Decode(const char* bytes, uint32_t& codePoint);
// Length of the well-formed sequence at the start, 0 when it is malformed (overlong, surrogate,
// above U+10FFFF, bad continuation).
uint32_t getUtf8CharLength(const char* bytes);

inline uint32_t utf8Encode(uint32_t codePoint, uint8_t* out)
{
    return utf8Encode(codePoint, reinterpret_cast<char*>(out));
}
inline uint32_t utf8Decode(const uint8_t* bytes, uint32_t& codePoint)
{
    return utf8Decode(reinterpret_cast<const char*>(bytes), codePoint);
}
inline uint32_t getUtf8CharLength(const uint8_t* bytes)
{
    return getUtf8CharLength(reinterpret_cast<const char*>(bytes));
}

// Capacity counts units including the terminator, which is always written (capacity above 0).
// Surrogate code points are dropped; conversion stops at a bad lead byte or when fewer than 3 units
// of room are left.
void utf8ToUtf16(const char* text, char16_t* out, uint32_t capacity);
// Lone surrogates are kept as their three-byte form. The output is replaced.
void utf16ToUtf8(const char16_t* text, std::string& out);

// Latin-1 here is 0 to 254; U+00FF and above are not representable. Outputs are replaced and the
// functions return the number of bytes written.
uint32_t latin1ToUtf8(const char* text, std::string& out);
// Copies the text when it is wholly well-formed UTF-8, else converts it as Latin-1.
void ensureUtf8(const char* text, std::string& out);
// Drops characters above 254; stops at a zero code point or a bad sequence.
uint32_t utf8ToLatin1(const char* text, std::string& out);
// The same filter in place, keeping UTF-8: returns the new length, the text terminated there.
uint32_t removeNonLatin1Chars(char* text);
uint32_t removeNonLatin1Chars(std::string& text);

// New arrays (release with delete[]); null only when the memory is not available.
char* utf8ToUpper(const char* text);
char* utf8ToLower(const char* text);
