#include "base/misc/Utf8Util.h"

#include <cstring>
#include <new>

#include "base/platform/UnicodeCase.h"

namespace utf8_util_detail
{
bool isContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// A case mapping can turn a two-byte character into a three-byte one; others keep their length.
// Malformed text is sized for the worst any decoded sequence can produce.
size_t caseOutputSize(const char* text)
{
    size_t size = 0;
    const char* p = text;
    while (*p != '\0')
    {
        uint32_t length = getUtf8CharLength(p);
        if (length == 0)
            return 2 * std::strlen(text) + 1;
        size += length == 2 ? 3 : length;
        p += length;
    }
    return size + 1;
}

char* convertCase(uint32_t (*mapCase)(uint32_t), const char* text)
{
    if (text == nullptr)
        text = "";
    char* result = new (std::nothrow) char[caseOutputSize(text)];
    if (result == nullptr)
        return nullptr;
    char* out = result;
    const char* p = text;
    while (*p != '\0')
    {
        uint32_t codePoint = 0;
        uint32_t length = utf8Decode(p, codePoint);
        if (length == 0)
            break;
        out += utf8Encode(mapCase(codePoint), out);
        p += length;
    }
    *out = '\0';
    return result;
}
}

uint32_t utf8Encode(uint32_t codePoint, char* out)
{
    if (codePoint < 0x80)
    {
        out[0] = char(codePoint);
        return 1;
    }
    if (codePoint < 0x800)
    {
        out[0] = char(0xC0 | (codePoint >> 6));
        out[1] = char(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000)
    {
        out[0] = char(0xE0 | (codePoint >> 12));
        out[1] = char(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = char(0x80 | (codePoint & 0x3F));
        return 3;
    }
    if (codePoint <= 0x1FFFFF)
    {
        out[0] = char(0xF0 | (codePoint >> 18));
        out[1] = char(0x80 | ((codePoint >> 12) & 0x3F));
        out[2] = char(0x80 | ((codePoint >> 6) & 0x3F));
        out[3] = char(0x80 | (codePoint & 0x3F));
        return 4;
    }
    return 0;
}

uint32_t utf8Decode(const char* bytes, uint32_t& codePoint)
{
    return platform::decodeUtf8(bytes, codePoint);
}

uint32_t getUtf8CharLength(const char* bytes)
{
    using utf8_util_detail::isContinuation;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    uint8_t lead = p[0];
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2 || lead > 0xF4)
        return 0;
    if (lead < 0xE0)
        return isContinuation(p[1]) ? 2 : 0;
    uint8_t second = p[1];
    if (lead < 0xF0)
    {
        bool secondFits = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                          : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                                         : isContinuation(second);
        if (!secondFits || !isContinuation(p[2]))
            return 0;
        return 3;
    }
    bool secondFits = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                      : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                     : isContinuation(second);
    if (!secondFits || !isContinuation(p[2]) || !isContinuation(p[3]))
        return 0;
    return 4;
}

void utf8ToUtf16(const char* text, char16_t* out, uint32_t capacity)
{
    if (capacity == 0)
        return;
    uint32_t written = 0;
    const char* p = text ? text : "";
    while (capacity - written >= 3 && *p != '\0')
    {
        uint32_t codePoint = 0;
        uint32_t length = utf8Decode(p, codePoint);
        if (length == 0)
            break;
        p += length;
        if (codePoint < 0xD800 || (codePoint >= 0xE000 && codePoint <= 0xFFFF))
        {
            out[written++] = char16_t(codePoint);
        }
        else if (codePoint >= 0x10000)
        {
            out[written++] = char16_t(0xD800 + (((codePoint - 0x10000) >> 10) & 0x3FF));
            out[written++] = char16_t(0xDC00 + (codePoint & 0x3FF));
        }
    }
    out[written] = 0;
}

void utf16ToUtf8(const char16_t* text, std::string& out)
{
    out.clear();
    if (text == nullptr)
        return;
    char bytes[4];
    for (const char16_t* p = text; *p != 0; ++p)
    {
        uint32_t codePoint = *p;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
        {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            ++p;
        }
        out.append(bytes, utf8Encode(codePoint, bytes));
    }
}

uint32_t latin1ToUtf8(const char* text, std::string& out)
{
    out.clear();
    if (text == nullptr)
        return 0;
    size_t size = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
        size += *p < 0x80 ? 1 : 2;
    out.resize(size);
    char* o = out.data();
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
        o += utf8Encode(*p, o);
    return uint32_t(size);
}

void ensureUtf8(const char* text, std::string& out)
{
    if (text == nullptr)
    {
        out.clear();
        return;
    }
    const char* p = text;
    while (*p != '\0')
    {
        uint32_t length = getUtf8CharLength(p);
        if (length == 0)
        {
            latin1ToUtf8(text, out);
            return;
        }
        p += length;
    }
    out.assign(text, size_t(p - text));
}

uint32_t utf8ToLatin1(const char* text, std::string& out)
{
    out.clear();
    if (text == nullptr)
        return 0;
    size_t size = 0;
    const char* p = text;
    while (*p != '\0')
    {
        uint32_t codePoint = 0;
        uint32_t length = utf8Decode(p, codePoint);
        if (length == 0 || codePoint == 0)
            break;
        if (codePoint <= 254)
            ++size;
        p += length;
    }
    out.resize(size);
    size_t written = 0;
    p = text;
    while (written < size)
    {
        uint32_t codePoint = 0;
        p += utf8Decode(p, codePoint);
        if (codePoint <= 254)
            out[written++] = char(codePoint);
    }
    return uint32_t(size);
}

uint32_t removeNonLatin1Chars(char* text)
{
    if (text == nullptr)
        return 0;
    char* out = text;
    const char* p = text;
    while (*p != '\0')
    {
        uint32_t codePoint = 0;
        uint32_t length = utf8Decode(p, codePoint);
        if (length == 0 || codePoint == 0)
            break;
        if (codePoint <= 254)
        {
            std::memmove(out, p, length);
            out += length;
        }
        p += length;
    }
    *out = '\0';
    return uint32_t(out - text);
}

uint32_t removeNonLatin1Chars(std::string& text)
{
    uint32_t length = removeNonLatin1Chars(text.data());
    text.resize(length);
    return length;
}

char* utf8ToUpper(const char* text)
{
    return utf8_util_detail::convertCase(&platform::upperCaseCodePoint, text);
}

char* utf8ToLower(const char* text)
{
    return utf8_util_detail::convertCase(&platform::lowerCaseCodePoint, text);
}
