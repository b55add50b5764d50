#pragma once
// A small recursive-descent JSON reader into JsonValue trees. It reads bytes (UTF-8 is not checked)
// and is lenient in fixed ways: trailing commas in objects and arrays, a type annotation such as
// "(int)" in front of a value, and the literals null, false and true matched by their first letters
// alone. It is strict in others: names are double-quoted strings and only the standard escapes are
// known. White space is every byte from 1 to 32.
//
// Numbers: a leading 0 is the whole integer part ("012" is 0 followed by "12"); the other integer
// parts are read as unsigned 32-bit values, which wrap ("4294967296" is 0); exponents are whole
// numbers that saturate instead of wrapping, and a power of ten that has become infinite stays so.
//
// Containers nest at most MAX_JSON_DEPTH deep (the outermost one counts): deeper text fails
// instead of running the stack out.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "base/io/JsonValue.h"

constexpr uint32_t MAX_JSON_DEPTH = 64;

// Reads the stream to its end, line by line (each line followed by one LF), and parses one object
// at the beginning of the text into members; what follows its closing brace is ignored. False when
// the stream cannot be read or the text does not start with a well-formed object. Members read before
// an error stay in members; the caller owns them either way (JsonValue::deleteObjectMembers).
bool readJsonObject(std::istream& stream, JsonValue::Object& members);
// An object at the cursor; the cursor ends behind its closing brace. A name given twice keeps its
// first value. depth is the number of containers around the object.
bool parseJsonObject(const char*& cursor, JsonValue::Object& members, uint32_t depth = 0);
// A double-quoted string at the cursor (white space before it is skipped), unescaped into text.
// "\u" with four hexadecimal digits gives that code point in UTF-8 (surrogates are not paired).
bool parseJsonString(const char*& cursor, std::string& text);
