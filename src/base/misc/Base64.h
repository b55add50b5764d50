#pragma once
// Binary data as text: Base64 in the standard alphabet with padding and in the URL-safe alphabet
// without, and percent-encoding for URLs. Nothing here reports errors; a decoder that meets an
// invalid character simply produces fewer bytes.
#include <cstdint>
#include <string>

// Stores a new NUL-terminated text in outText (release with delete[]) and returns the number of
// characters written plus one for the NUL; outText is null and the result 0 when memory runs out.
uint32_t base64Encode(const void* bytes, uint32_t length, bool urlSafe, char*& outText);
// Decodes the standard alphabet up to the first "=" or other character outside it (blanks and line
// breaks included); a missing padding is accepted. Stores a new array (release with delete[]) and
// the number of bytes in it.
void base64Decode(const char* text, uint8_t*& outBytes, uint32_t& outLength);
// Standard-alphabet characters followed by at most two "=" at the very end; any length, even empty.
bool isBase64String(const char* text);
// Drops the padding and swaps "+" and "/" for "-" and "_".
void base64ToUrlSafe(std::string& text);
// Letters and digits stay, every other byte becomes "%" and two upper-case hex digits. The output
// is replaced.
void urlEncode(const std::string& input, std::string& output);

inline uint32_t base64Encode(const void* bytes, uint32_t length, bool urlSafe, char** outText)
{
    return base64Encode(bytes, length, urlSafe, *outText);
}
inline void base64Decode(const char* text, uint8_t** outBytes, uint32_t* outLength)
{
    base64Decode(text, *outBytes, *outLength);
}
inline void base64Decode(const char* text, char*& outBytes, uint32_t& outLength)
{
    uint8_t* bytes = nullptr;
    base64Decode(text, bytes, outLength);
    outBytes = reinterpret_cast<char*>(bytes);
}
inline void base64Decode(const char* text, char** outBytes, uint32_t* outLength)
{
    base64Decode(text, *outBytes, *outLength);
}
