#include "base/misc/Base64.h"

#include <cctype>
#include <cstring>
#include <new>

namespace base64_detail
{
const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// 6-bit value of a standard-alphabet character, -1 for any other byte.
int standardValue(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
}

uint32_t base64Encode(const void* bytes, uint32_t length, bool urlSafe, char*& outText)
{
    const char* alphabet = urlSafe ? base64_detail::kUrlSafeAlphabet : base64_detail::kStandardAlphabet;
    // Computed in 64 bits: near 4 GiB the 32-bit size would wrap and the writes overrun.
    size_t size = (size_t(length) + 2) / 3 * 4 + 1;
    outText = new (std::nothrow) char[size];
    if (outText == nullptr)
        return 0;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    char* out = outText;
    uint32_t i = 0;
    for (; length - i >= 3; i += 3)
    {
        uint32_t group = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 0x3F];
        *out++ = alphabet[(group >> 6) & 0x3F];
        *out++ = alphabet[group & 0x3F];
    }
    uint32_t rest = length - i;
    if (rest > 0)
    {
        uint32_t group = uint32_t(in[i]) << 16;
        if (rest == 2)
            group |= uint32_t(in[i + 1]) << 8;
        *out++ = alphabet[group >> 18];
        *out++ = alphabet[(group >> 12) & 0x3F];
        if (rest == 2)
            *out++ = alphabet[(group >> 6) & 0x3F];
        if (!urlSafe)
        {
            *out++ = '=';
            if (rest == 1)
                *out++ = '=';
        }
    }
    *out = '\0';
    return uint32_t(out - outText) + 1;
}

void base64Decode(const char* text, uint8_t*& outBytes, uint32_t& outLength)
{
    if (text == nullptr)
        text = "";
    size_t textLength = std::strlen(text);
    outLength = 0;
    outBytes = new (std::nothrow) uint8_t[(textLength + 3) / 4 * 3];
    if (outBytes == nullptr)
        return;
    uint8_t* out = outBytes;
    uint32_t group = 0;
    uint32_t count = 0;
    for (const char* p = text; *p != '\0'; ++p)
    {
        int value = base64_detail::standardValue(*p);
        if (value < 0)
            break;
        group = (group << 6) | uint32_t(value);
        if (++count == 4)
        {
            *out++ = uint8_t(group >> 16);
            *out++ = uint8_t(group >> 8);
            *out++ = uint8_t(group);
            group = 0;
            count = 0;
        }
    }
    // Two or three characters of an unfinished group still carry one or two whole bytes.
    if (count == 2)
    {
        *out++ = uint8_t(group >> 4);
    }
    else if (count == 3)
    {
        *out++ = uint8_t(group >> 10);
        *out++ = uint8_t(group >> 2);
    }
    outLength = uint32_t(out - outBytes);
}

bool isBase64String(const char* text)
{
    if (text == nullptr)
        return false;
    const char* p = text;
    while (*p != '\0' && *p != '=' &&
           (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '/'))
        ++p;
    if (*p == '\0')
        return true;
    if (*p != '=')
        return false;
    ++p;
    if (*p == '=')
        ++p;
    return *p == '\0';
}

void base64ToUrlSafe(std::string& text)
{
    size_t end = text.find_last_not_of('=');
    text.resize(end == std::string::npos ? 0 : end + 1);
    for (char& c : text)
    {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
}

void urlEncode(const std::string& input, std::string& output)
{
    static const char kHexDigits[] = "0123456789ABCDEF";
    output.clear();
    output.reserve(input.size() * 3);
    for (char c : input)
    {
        uint8_t byte = static_cast<uint8_t>(c);
        bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        if (plain)
        {
            output += c;
            continue;
        }
        output += '%';
        output += kHexDigits[byte >> 4];
        output += kHexDigits[byte & 0x0F];
    }
}
