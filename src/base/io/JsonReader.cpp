#include "base/io/JsonReader.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <memory>

namespace json_reader_detail
{
const char* const KIND_NAMES[] = {"none", "char", "uchar", "short", "ushort", "int",
                                  "uint", "long", "ulong", "float", "double"};

bool isWhiteSpace(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

void skipWhiteSpace(const char*& cursor)
{
    while (isWhiteSpace(*cursor))
        ++cursor;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string& text, uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        text += static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    else
    {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// "(name)" in front of a value: the kind of that name, KIND_NONE for an unknown one.
bool parseAnnotation(const char*& cursor, JsonValue::NumberKind& kind)
{
    const char* close = std::strchr(cursor + 1, ')');
    if (close == nullptr)
        return false;
    const std::string name(cursor + 1, close);
    kind = JsonValue::KIND_NONE;
    for (size_t i = 0; i < sizeof(KIND_NAMES) / sizeof(KIND_NAMES[0]); ++i)
    {
        if (name == KIND_NAMES[i])
            kind = static_cast<JsonValue::NumberKind>(i);
    }
    cursor = close + 1;
    return true;
}

bool matchLiteral(const char*& cursor, const char* literal)
{
    const size_t length = std::strlen(literal);
    if (std::strncmp(cursor, literal, length) != 0)
        return false;
    cursor += length;
    return true;
}
}

bool parseJsonString(const char*& cursor, std::string& text)
{
    using namespace json_reader_detail;
    text.clear();
    skipWhiteSpace(cursor);
    if (*cursor != '"')
        return false;
    ++cursor;
    for (;;)
    {
        const char c = *cursor;
        if (c == '\0')
            return false;
        ++cursor;
        if (c == '"')
            return true;
        if (c != '\\')
        {
            text += c;
            continue;
        }
        const char escape = *cursor;
        if (escape == '\0')
            return false;
        ++cursor;
        switch (escape)
        {
        case '"': text += '"'; break;
        case '/': text += '/'; break;
        case '\\': text += '\\'; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u':
        {
            uint32_t codePoint = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int digit = hexValue(*cursor);
                if (digit < 0)
                    return false;
                codePoint = codePoint * 16 + static_cast<uint32_t>(digit);
                ++cursor;
            }
            appendUtf8(text, codePoint);
            break;
        }
        default:
            return false;
        }
    }
}

bool parseJsonObject(const char*& cursor, JsonValue::Object& members, uint32_t depth)
{
    using namespace json_reader_detail;
    if (depth >= MAX_JSON_DEPTH)
        return false;
    skipWhiteSpace(cursor);
    if (*cursor != '{')
        return false;
    ++cursor;
    skipWhiteSpace(cursor);
    if (*cursor == '}')
    {
        ++cursor;
        return true;
    }
    std::string name;
    for (;;)
    {
        if (!parseJsonString(cursor, name))
            return false;
        skipWhiteSpace(cursor);
        if (*cursor != ':')
            return false;
        ++cursor;
        auto value = std::make_unique<JsonValue>();
        if (!value->parse(cursor, depth + 1))
            return false;
        // The first value of a name stays.
        if (members.emplace(name, value.get()).second)
            value.release();
        skipWhiteSpace(cursor);
        if (*cursor == '}')
        {
            ++cursor;
            return true;
        }
        if (*cursor != ',')
            return false;
        ++cursor;
        skipWhiteSpace(cursor);
        if (*cursor == '}')
        {
            ++cursor;
            return true;
        }
    }
}

bool readJsonObject(std::istream& stream, JsonValue::Object& members)
{
    std::string text;
    std::string line;
    while (std::getline(stream, line))
    {
        text += line;
        text += '\n';
    }
    if (stream.bad())
        return false;
    const char* cursor = text.c_str();
    return parseJsonObject(cursor, members, 0);
}

bool JsonValue::parse(const char*& cursor, uint32_t depth)
{
    using namespace json_reader_detail;
    releasePayload();
    mType = TYPE_NULL;
    mNumberKind = KIND_NONE;
    skipWhiteSpace(cursor);
    NumberKind kind = KIND_NONE;
    if (*cursor == '(' && !parseAnnotation(cursor, kind))
        return false;
    switch (*cursor)
    {
    case '{':
    {
        auto object = std::make_unique<Object>();
        if (!parseJsonObject(cursor, *object, depth))
        {
            deleteObjectMembers(object.get());
            return false;
        }
        mType = TYPE_OBJECT;
        mObject = object.release();
        return true;
    }
    case '[':
        return parseArray(cursor, depth);
    case '"':
    {
        std::string text;
        if (!parseJsonString(cursor, text))
            return false;
        mType = TYPE_STRING;
        mString = new char[text.size() + 1];
        std::memcpy(mString, text.c_str(), text.size() + 1);
        return true;
    }
    default:
        break;
    }
    if (matchLiteral(cursor, "null"))
        return true;
    for (const bool literal : {false, true})
    {
        if (matchLiteral(cursor, literal ? "true" : "false"))
        {
            mType = TYPE_BOOL;
            mBool = literal;
            return true;
        }
    }
    return parseNumber(cursor, kind);
}

bool JsonValue::parseArray(const char*& cursor, uint32_t depth)
{
    using namespace json_reader_detail;
    releasePayload();
    mType = TYPE_NULL;
    if (depth >= MAX_JSON_DEPTH)
        return false;
    skipWhiteSpace(cursor);
    if (*cursor != '[')
        return false;
    ++cursor;
    auto array = std::make_unique<Array>();
    skipWhiteSpace(cursor);
    bool ok = true;
    if (*cursor == ']')
    {
        ++cursor;
    }
    else
    {
        for (;;)
        {
            auto element = std::make_unique<JsonValue>();
            if (!element->parse(cursor, depth + 1))
            {
                ok = false;
                break;
            }
            array->push_back(element.release());
            skipWhiteSpace(cursor);
            if (*cursor == ']')
            {
                ++cursor;
                break;
            }
            if (*cursor != ',')
            {
                ok = false;
                break;
            }
            ++cursor;
            skipWhiteSpace(cursor);
            if (*cursor == ']')
            {
                ++cursor;
                break;
            }
        }
    }
    if (!ok)
    {
        deleteArrayElements(array.get());
        return false;
    }
    mType = TYPE_ARRAY;
    mArray = array.release();
    return true;
}

bool JsonValue::parseNumber(const char*& cursor, NumberKind kind)
{
    using namespace json_reader_detail;
    releasePayload();
    mType = TYPE_NULL;
    skipWhiteSpace(cursor);
    const bool negative = *cursor == '-';
    if (negative)
        ++cursor;
    if (!isDigit(*cursor))
        return false;
    uint32_t integer = 0;
    if (*cursor == '0')
    {
        ++cursor;
    }
    else
    {
        // Wraps above 4,294,967,295. Only the exponent is guarded, since it drives a loop.
        for (; isDigit(*cursor); ++cursor)
            integer = integer * 10u + static_cast<uint32_t>(*cursor - '0');
    }
    double value = integer;
    if (*cursor == '.')
    {
        ++cursor;
        double factor = 0.1;
        for (; isDigit(*cursor); ++cursor)
        {
            value += (*cursor - '0') * factor;
            factor *= 0.1;
        }
    }
    if (*cursor == 'e' || *cursor == 'E')
    {
        ++cursor;
        bool negativeExponent = false;
        if (*cursor == '+' || *cursor == '-')
        {
            negativeExponent = *cursor == '-';
            ++cursor;
        }
        if (!isDigit(*cursor))
            return false;
        // Saturates: a wrapped exponent would turn 1e4294967296 into 1.
        uint32_t exponent = 0;
        for (; isDigit(*cursor); ++cursor)
        {
            const uint32_t digit = static_cast<uint32_t>(*cursor - '0');
            exponent = exponent > (UINT32_MAX - digit) / 10u ? UINT32_MAX : exponent * 10u + digit;
        }
        // Built from steps of 1e8 and 10; once infinite it stays so, so the loop ends there
        // instead of running half a billion times for the largest exponents.
        double power = 1.0;
        for (uint32_t i = 0; i < exponent / 8 && !std::isinf(power); ++i)
            power *= 1e8;
        for (uint32_t i = 0; i < exponent % 8 && !std::isinf(power); ++i)
            power *= 10.0;
        value = negativeExponent ? value / power : value * power;
    }
    mType = TYPE_NUMBER;
    mNumberKind = kind;
    mNumber = negative ? -value : value;
    return true;
}
