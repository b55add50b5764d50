#include "base/misc/StringUtil.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>

namespace string_util_detail
{
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trimRange(const char* begin, const char* end)
{
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    return std::string(begin, end);
}

std::string partOf(const std::string& text, size_t begin, size_t end, bool trim)
{
    if (trim)
        return trimRange(text.data() + begin, text.data() + end);
    return text.substr(begin, end - begin);
}

// Value of an integer digit in any base up to 36; 36 for everything else, which no base accepts.
uint32_t digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint32_t(c - '0');
    if (c >= 'a' && c <= 'z')
        return uint32_t(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z')
        return uint32_t(c - 'A') + 10;
    return 36;
}

// Reads an optional radix prefix and the digits of its base; wraps at 32 bits.
const char* parseUnsignedDigits(const char* text, uint32_t& value)
{
    // Attribute look-ups hand over null for a missing value; it reads as an empty text.
    if (text == nullptr)
    {
        value = 0;
        return text;
    }
    uint32_t base = 10;
    if (text[0] == '0')
    {
        char p = char(text[1] | 0x20);
        if (p == 'b')
            base = 2;
        else if (p == 'o')
            base = 8;
        else if (p == 'x')
            base = 16;
        if (base != 10)
            text += 2;
    }
    uint32_t result = 0;
    for (;;)
    {
        uint32_t digit = digitValue(*text);
        if (digit >= base)
            break;
        result = result * base + digit;
        ++text;
    }
    value = result;
    return text;
}

void replaceAll(std::string& text, const char* from, const char* to)
{
    size_t fromLength = std::strlen(from);
    size_t toLength = std::strlen(to);
    size_t pos = text.find(from, 0, fromLength);
    while (pos != std::string::npos)
    {
        text.replace(pos, fromLength, to, toLength);
        pos = text.find(from, pos + toLength, fromLength);
    }
}

template <typename T, typename ParseField>
uint32_t parseList(const char* text, T* values, uint32_t maxCount, char separator, ParseField parseField)
{
    if (text == nullptr || *text == '\0' || maxCount == 0)
        return 0;
    uint32_t count = 0;
    const char* field = text;
    for (const char* p = text; *p != '\0'; ++p)
    {
        if (*p != separator)
            continue;
        values[count++] = parseField(field);
        if (count == maxCount)
            return count;
        field = p + 1;
    }
    values[count++] = parseField(field);
    return count;
}

// The process's "C" locale, for formatting that must not follow the user's decimal separator.
locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}
}

std::string trimString(const char* text)
{
    if (text == nullptr)
        return std::string();
    return string_util_detail::trimRange(text, text + std::strlen(text));
}

uint32_t splitString(const std::string& text, const std::string& separator, std::vector<std::string>& out,
                     bool trim, bool firstSearch, bool skipEmpty)
{
    using string_util_detail::partOf;
    // An empty separator would match everywhere without advancing; it cuts nothing.
    size_t pos = separator.empty() ? std::string::npos : text.find(separator, firstSearch ? separator.size() : 0);
    if (pos == std::string::npos)
    {
        std::string part = partOf(text, 0, text.size(), trim);
        bool empty = part.empty();
        if (!(empty && skipEmpty))
            out.push_back(std::move(part));
        return empty ? 0 : 1;
    }
    uint32_t parts = 0;
    size_t begin = 0;
    while (pos != std::string::npos)
    {
        std::string part = partOf(text, begin, pos, trim);
        if (!(part.empty() && skipEmpty))
            out.push_back(std::move(part));
        ++parts;
        begin = pos + separator.size();
        pos = text.find(separator, begin);
    }
    std::string part = partOf(text, begin, text.size(), trim);
    if (!(part.empty() && skipEmpty))
        out.push_back(std::move(part));
    return parts + 1;
}

uint32_t splitStringMulti(const std::string& text, const std::vector<std::string>& separators,
                          std::vector<std::string>& out)
{
    size_t begin = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        const std::string* match = nullptr;
        for (const std::string& separator : separators)
        {
            if (!separator.empty() && text.compare(pos, separator.size(), separator) == 0)
            {
                match = &separator;
                break;
            }
        }
        if (match == nullptr)
        {
            ++pos;
            continue;
        }
        out.push_back(string_util_detail::partOf(text, begin, pos, true));
        pos += match->size();
        begin = pos;
    }
    if (begin < text.size())
        out.push_back(string_util_detail::partOf(text, begin, text.size(), true));
    return uint32_t(out.size());
}

uint32_t splitStringQuoted(const char* text, const std::string& separator, char quote, bool trim,
                           std::vector<std::string>& out)
{
    if (text == nullptr)
        return uint32_t(out.size());
    const char* begin = text;
    const char* p = text;
    bool inQuote = false;
    while (*p != '\0')
    {
        if (*p == quote)
        {
            inQuote = !inQuote;
            ++p;
            continue;
        }
        if (!inQuote && !separator.empty() && std::strncmp(p, separator.c_str(), separator.size()) == 0)
        {
            out.push_back(trim ? string_util_detail::trimRange(begin, p) : std::string(begin, p));
            p += separator.size();
            begin = p;
            continue;
        }
        ++p;
    }
    if (p > begin)
        out.push_back(trim ? string_util_detail::trimRange(begin, p) : std::string(begin, p));
    return uint32_t(out.size());
}

uint32_t parseFloatList(const char* text, float* values, uint32_t maxCount, char separator)
{
    return string_util_detail::parseList(text, values, maxCount, separator, [](const char* field) {
        float value = 0.0f;
        parseFloat(field, value);
        return value;
    });
}

uint32_t parseUIntList(const char* text, uint32_t* values, uint32_t maxCount, char separator)
{
    return string_util_detail::parseList(text, values, maxCount, separator, toUInt);
}

void splitAlternateLines(const std::string& text, std::string& first, std::string& second)
{
    first.clear();
    second.clear();
    second += '\n';
    size_t begin = 0;
    bool toFirst = true;
    while (begin < text.size())
    {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string& target = toFirst ? first : second;
        target.append(text, begin, end - begin);
        target += "\n\n";
        toFirst = !toFirst;
        begin = end + 1;
    }
}

const char* parseFloat(const char* text, float& value)
{
    if (text == nullptr)
    {
        value = 0.0f;
        return text;
    }
    const char* p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-')
    {
        negative = true;
        ++p;
    }
    // The integer part accumulates in 32 bits, which is exact and fast for the numbers scene files
    // hold; a longer integer part continues in double instead of wrapping to a wrong value.
    uint32_t integer = 0;
    double wide = 0.0;
    bool isWide = false;
    while (*p >= '0' && *p <= '9')
    {
        uint32_t digit = uint32_t(*p - '0');
        if (!isWide && integer > (UINT32_MAX - digit) / 10)
        {
            isWide = true;
            wide = double(integer);
        }
        if (isWide)
            wide = wide * 10.0 + digit;
        else
            integer = integer * 10 + digit;
        ++p;
    }
    float result = isWide ? float(wide) : float(integer);
    if (*p == '.')
    {
        ++p;
        double fraction = 0.0;
        double weight = 0.1;
        while (*p >= '0' && *p <= '9')
        {
            fraction += (*p - '0') * weight;
            weight *= 0.1;
            ++p;
        }
        result += float(fraction);
    }
    if (*p == 'e')
    {
        ++p;
        bool negativeExponent = false;
        if (*p == '-')
        {
            negativeExponent = true;
            ++p;
        }
        else if (*p == '+')
        {
            ++p;
        }
        uint32_t digits = 0;
        while (*p >= '0' && *p <= '9')
        {
            digits = digits * 10 + uint32_t(*p - '0');
            ++p;
        }
        int32_t exponent = int32_t(digits);
        // Zero stays zero: an overflowing factor would otherwise turn it into NaN.
        if (result != 0.0f)
        {
            float factor = 1.0f;
            // Stops once the factor is infinite, so a huge exponent costs no time; the result is
            // the same.
            while (exponent >= 8 && !std::isinf(factor))
            {
                factor *= 1e8f;
                exponent -= 8;
            }
            while (exponent > 0 && !std::isinf(factor))
            {
                factor *= 10.0f;
                --exponent;
            }
            result = negativeExponent ? result / factor : result * factor;
        }
    }
    value = negative ? -result : result;
    return p;
}

const char* parseInt(const char* text, int32_t& value)
{
    bool negative = false;
    if (text != nullptr && *text == '-')
    {
        negative = true;
        ++text;
    }
    uint32_t magnitude = 0;
    text = string_util_detail::parseUnsignedDigits(text, magnitude);
    value = int32_t(negative ? 0u - magnitude : magnitude);
    return text;
}

const char* parseUInt(const char* text, uint32_t& value)
{
    return string_util_detail::parseUnsignedDigits(text, value);
}

uint32_t toUInt(const char* text)
{
    uint32_t value = 0;
    string_util_detail::parseUnsignedDigits(text, value);
    return value;
}

uint32_t parseIPv4Address(const char* text)
{
    if (text == nullptr)
        return 0;
    uint32_t address = 0;
    const char* p = text;
    for (uint32_t part = 0; part < 4; ++part)
    {
        uint32_t value = 0;
        p = string_util_detail::parseUnsignedDigits(p, value);
        if (value > 255)
            value = 255;
        address += value << (24 - 8 * part);
        const char* dot = std::strchr(p, '.');
        if (dot == nullptr)
            break;
        p = dot + 1;
    }
    return address;
}

char* formatFloat(float value, char* buffer, uint32_t decimals)
{
    constexpr size_t kBufferSize = 16;
    // More than 100 decimals can never fit; below that the local buffer holds every float.
    char text[160];
    std::to_chars_result result{text, std::errc::value_too_large};
    if (decimals <= 100)
    {
        // to_chars gives printf's "%.Nf" text as in the "C" locale, whatever the process locale is.
        result = std::to_chars(text, text + sizeof(text), double(value), std::chars_format::fixed, int(decimals));
    }
    if (result.ec != std::errc())
    {
        buffer[0] = '\0';
        return nullptr;
    }
    size_t length = size_t(result.ptr - text);
    if (length > kBufferSize - 1)
    {
        std::memcpy(buffer, text, kBufferSize - 1);
        buffer[kBufferSize - 1] = '\0';
        return nullptr;
    }
    if (std::memchr(text, '.', length) != nullptr)
    {
        while (text[length - 1] == '0')
            --length;
        if (text[length - 1] == '.')
            --length;
    }
    if (length == 2 && text[0] == '-' && text[1] == '0')
    {
        text[0] = '0';
        length = 1;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return buffer;
}

char* vformatToNewArray(const char* format, va_list args)
{
    locale_t previous = uselocale(string_util_detail::cLocale());
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    char* result = nullptr;
    if (length >= 0)
    {
        result = new (std::nothrow) char[size_t(length) + 1];
        if (result != nullptr)
            std::vsnprintf(result, size_t(length) + 1, format, args);
    }
    uselocale(previous);
    return result;
}

char* formatToNewArray(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* result = vformatToNewArray(format, args);
    va_end(args);
    return result;
}

void escapeXmlEntities(std::string& text)
{
    using string_util_detail::replaceAll;
    replaceAll(text, "\n", "&#xA;");
    replaceAll(text, "\r", "&#xD;");
    replaceAll(text, "&", "&amp;");
    replaceAll(text, "\"", "&quot;");
    replaceAll(text, "<", "&lt;");
    replaceAll(text, ">", "&gt;");
}

void unescapeXmlEntities(std::string& text)
{
    using string_util_detail::replaceAll;
    replaceAll(text, "&#xA;", "\n");
    replaceAll(text, "&#xD;", "\r");
    replaceAll(text, "&quot;", "\"");
    replaceAll(text, "&apos;", "'");
    replaceAll(text, "&lt;", "<");
    replaceAll(text, "&gt;", ">");
    replaceAll(text, "&amp;", "&");
}

std::string unescapeCString(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c != '\\' || i + 1 >= text.size())
        {
            result += c;
            continue;
        }
        char next = text[i + 1];
        char decoded = 0;
        switch (next)
        {
        case 't': decoded = '\t'; break;
        case 'n': decoded = '\n'; break;
        case 'v': decoded = '\v'; break;
        case 'f': decoded = '\f'; break;
        case 'r': decoded = '\r'; break;
        default: break;
        }
        if (decoded != 0)
        {
            result += decoded;
        }
        else
        {
            result += '\\';
            result += next;
        }
        ++i;
    }
    return result;
}

const char* findStringNoCase(const char* text, const char* pattern)
{
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    if (*pattern == '\0')
        return text;
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; };
    char firstFolded = fold(*pattern);
    for (const char* start = text; *start != '\0'; ++start)
    {
        if (fold(*start) != firstFolded)
            continue;
        const char* t = start + 1;
        const char* p = pattern + 1;
        while (*p != '\0' && *t != '\0' && fold(*t) == fold(*p))
        {
            ++t;
            ++p;
        }
        if (*p == '\0')
            return start;
        if (*t == '\0')
            return nullptr;
    }
    return nullptr;
}

bool endsWithNoCase(const std::string& text, const std::string& suffix)
{
    if (suffix.size() > text.size())
        return false;
    size_t offset = text.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
    {
        if (std::tolower(static_cast<unsigned char>(text[offset + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

void toLowerInPlace(std::string& text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
}

uint32_t levenshteinDistance(const char* a, const char* b)
{
    if (a == b)
        return 0;
    size_t lengthA = a ? std::strlen(a) : 0;
    size_t lengthB = b ? std::strlen(b) : 0;
    if (lengthA == 0)
        return uint32_t(lengthB);
    if (lengthB == 0)
        return uint32_t(lengthA);
    if (lengthA == lengthB && std::memcmp(a, b, lengthA) == 0)
        return 0;
    std::vector<uint32_t> previous(lengthB + 1);
    std::vector<uint32_t> current(lengthB + 1);
    for (size_t j = 0; j <= lengthB; ++j)
        previous[j] = uint32_t(j);
    for (size_t i = 0; i < lengthA; ++i)
    {
        current[0] = uint32_t(i + 1);
        for (size_t j = 0; j < lengthB; ++j)
        {
            uint32_t substitution = previous[j] + (a[i] == b[j] ? 0 : 1);
            uint32_t deletion = previous[j + 1] + 1;
            uint32_t insertion = current[j] + 1;
            uint32_t best = substitution < deletion ? substitution : deletion;
            current[j + 1] = best < insertion ? best : insertion;
        }
        previous.swap(current);
    }
    return previous[lengthB];
}

float jaroSimilarity(const std::string& a, const std::string& b)
{
    size_t lengthA = a.size();
    size_t lengthB = b.size();
    if (lengthA == 0 || lengthB == 0)
        return 0.0f;
    size_t longer = lengthA > lengthB ? lengthA : lengthB;
    size_t window = longer / 2 >= 1 ? longer / 2 - 1 : 0;

    // Matched positions of both strings as bit sets of 32-bit words.
    std::vector<uint32_t> matchedA((lengthA + 31) / 32);
    std::vector<uint32_t> matchedB((lengthB + 31) / 32);
    auto test = [](const std::vector<uint32_t>& bits, size_t i) { return (bits[i >> 5] >> (i & 31)) & 1u; };
    auto set = [](std::vector<uint32_t>& bits, size_t i) { bits[i >> 5] |= 1u << (i & 31); };

    uint32_t matches = 0;
    for (size_t k = 0; k < lengthA; ++k)
    {
        size_t low = k > window ? k - window : 0;
        if (low >= lengthB)
            break;
        size_t high = k + window + 1 < lengthB ? k + window + 1 : lengthB;
        for (size_t j = low; j < high; ++j)
        {
            if (!test(matchedB, j) && b[j] == a[k])
            {
                set(matchedA, k);
                set(matchedB, j);
                ++matches;
                break;
            }
        }
    }
    if (matches == 0)
        return 0.0f;

    uint32_t unequal = 0;
    size_t j = 0;
    for (size_t k = 0; k < lengthA; ++k)
    {
        if (!test(matchedA, k))
            continue;
        while (!test(matchedB, j))
            ++j;
        if (a[k] != b[j])
            ++unequal;
        ++j;
    }
    const float third = 0.33333334f;
    float m = float(matches);
    return (m / float(lengthA) + m / float(lengthB) + float(matches - unequal / 2) / m) * third;
}
