#pragma once
// Readers of expat attribute lists (the null-terminated array of alternating names and values that
// the start handlers receive). Names are compared exactly; numbers are parsed locale-free.
#include <cstdint>
#include <string>
#include <vector>

// The value of the named attribute, or null.
const char* findXmlAttribute(const char** attributes, const char* name);
// True when the text equals "true" in any letter case; false when absent (out untouched then).
bool getXmlBoolAttribute(const char** attributes, const char* name, bool& out);
// The same with a default for an absent attribute.
bool getXmlBoolAttributeOr(const char** attributes, const char* name, bool defaultValue);
// parseFloat of the value; false (out untouched) when absent.
bool getXmlFloatAttribute(const char** attributes, const char* name, float& out);
// Floats separated by the separator; how many were read (0 when absent).
uint32_t getXmlFloatListAttribute(const char** attributes, const char* name, float* out, uint32_t maxCount,
                                  char separator);
// The value split at ";", each part without its leading blanks; false when absent.
bool getXmlStringListAttribute(const char** attributes, const char* name, std::vector<std::string>& out);
// toUInt of the value; false (out untouched) when absent.
bool getXmlUIntAttribute(const char** attributes, const char* name, uint32_t& out);
