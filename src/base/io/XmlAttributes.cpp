#include "base/io/XmlAttributes.h"

#include <strings.h>

#include <cstring>

#include "base/misc/StringUtil.h"

const char* findXmlAttribute(const char** attributes, const char* name)
{
    if (!attributes)
        return nullptr;
    // Scene handlers ask for dozens of names per element; the first byte rules most out cheaply.
    const char first = name[0];
    for (const char** entry = attributes; entry[0]; entry += 2)
    {
        if (entry[0][0] == first && std::strcmp(entry[0], name) == 0)
            return entry[1];
    }
    return nullptr;
}

bool getXmlBoolAttribute(const char** attributes, const char* name, bool& out)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return false;
    out = strcasecmp(value, "true") == 0;
    return true;
}

bool getXmlBoolAttributeOr(const char** attributes, const char* name, bool defaultValue)
{
    bool value = defaultValue;
    getXmlBoolAttribute(attributes, name, value);
    return value;
}

bool getXmlFloatAttribute(const char** attributes, const char* name, float& out)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return false;
    parseFloat(value, out);
    return true;
}

uint32_t getXmlFloatListAttribute(const char** attributes, const char* name, float* out, uint32_t maxCount,
                                  char separator)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return 0;
    return parseFloatList(value, out, maxCount, separator);
}

bool getXmlStringListAttribute(const char** attributes, const char* name, std::vector<std::string>& out)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return false;
    const char* start = value;
    while (true)
    {
        while (*start == ' ' || *start == '\t')
            ++start;
        const char* end = std::strchr(start, ';');
        if (!end)
        {
            out.emplace_back(start);
            break;
        }
        out.emplace_back(start, end);
        start = end + 1;
    }
    return true;
}

bool getXmlUIntAttribute(const char** attributes, const char* name, uint32_t& out)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return false;
    out = toUInt(value);
    return true;
}
