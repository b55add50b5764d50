#pragma once
// Everyday text helpers of the engine and the editor: trimming and splitting, the engine's own
// locale-free number parsers and float formatter, XML-entity and backslash escapes, case-insensitive
// search, a printf formatter into a fresh array and two string distances. Text is UTF-8 in byte
// strings. None of these throws, locks or logs; parsers stop at the first character they cannot use
// and return where they stopped, so callers compare the end pointer with the text's end when the
// whole text has to be a number.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Blanks are space, tab, line feed and carriage return only; vertical tab and form feed are kept.
std::string trimString(const char* text);

// Output vectors below are appended to, never cleared.

// Cuts at every occurrence of the separator. With firstSearch set the search starts at the index
// equal to the separator's length, so a separator that begins among the first characters does not
// cut. Returns the number of parts counted before empty ones are skipped; a text without the
// separator counts 1 only when its (trimmed) part is not empty.
uint32_t splitString(const std::string& text, const std::string& separator, std::vector<std::string>& out,
                     bool trim = false, bool firstSearch = false, bool skipEmpty = false);
// Cuts at whichever separator matches first (in list order) at each position; parts are trimmed and
// kept even when empty, a rest only when it is not empty. Returns out.size().
uint32_t splitStringMulti(const std::string& text, const std::vector<std::string>& separators,
                          std::vector<std::string>& out);
// Like splitString, but separators inside a pair of quote characters do not cut; the quote
// characters stay in the parts. Returns out.size().
uint32_t splitStringQuoted(const char* text, const std::string& separator, char quote, bool trim,
                           std::vector<std::string>& out);
// Parse up to maxCount numbers separated by the character; the field behind the last separator is
// always parsed, so "1,2," gives 1, 2 and 0. Return how many were stored.
uint32_t parseFloatList(const char* text, float* values, uint32_t maxCount, char separator);
uint32_t parseUIntList(const char* text, uint32_t* values, uint32_t maxCount, char separator);
// Odd lines go to first, even lines to second (which starts with one "\n"); each line is followed
// by "\n\n". Both outputs are cleared first.
void splitAlternateLines(const std::string& text, std::string& first, std::string& second);

// Fast float parser for scene attribute lists: spaces only are skipped, "-" but no "+", a lower-case
// "e" exponent only. Rounds differently from the C library.
const char* parseFloat(const char* text, float& value);
// Optional "-" (parseInt only), optional "0b", "0o" or "0x" prefix, digits of that base; the value
// wraps at 32 bits.
const char* parseInt(const char* text, int32_t& value);
const char* parseUInt(const char* text, uint32_t& value);
uint32_t toUInt(const char* text);
// Up to four parts, each clamped to 255, the first in the top byte; missing parts are 0.
uint32_t parseIPv4Address(const char* text);

inline const char* parseFloat(const char* text, float* value) { return parseFloat(text, *value); }
inline const char* parseInt(const char* text, int32_t* value) { return parseInt(text, *value); }
inline const char* parseUInt(const char* text, uint32_t* value) { return parseUInt(text, *value); }

// Fixed-point with the given decimals into a buffer of at least 16 bytes, trailing zeros of the
// fraction and a bare "." removed, "-0" printed as "0". Null when the text would need more than 15
// characters.
char* formatFloat(float value, char* buffer, uint32_t decimals);
// A new array (release with delete[]) holding exactly the formatted text; numbers are formatted as
// in the "C" locale whatever the process locale is. Null for a format the formatter rejects.
char* formatToNewArray(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* vformatToNewArray(const char* format, va_list args);

// Line feed and carriage return become character references first, then "&", quote, "<" and ">"
// are escaped, so a line feed ends up as "&amp;#xA;"; unescapeXmlEntities undoes it after the XML
// parser's own decoding.
void escapeXmlEntities(std::string& text);
void unescapeXmlEntities(std::string& text);
// Only \t, \n, \v, \f and \r are decoded; any other backslash is kept with the character after it.
std::string unescapeCString(const std::string& text);

// Folds "A" to "Z" only. Returns text for an empty pattern, null when either is null or not found.
const char* findStringNoCase(const char* text, const char* pattern);
bool endsWithNoCase(const std::string& text, const std::string& suffix);
void toLowerInPlace(std::string& text);

uint32_t levenshteinDistance(const char* a, const char* b);
// Jaro similarity over bytes, 0 to 1.
float jaroSimilarity(const std::string& a, const std::string& b);
