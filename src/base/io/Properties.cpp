#include "base/io/Properties.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "base/misc/StringUtil.h"

const char* Properties::getString(const char* path, const char* defaultValue)
{
    const char* value = getValue(path, false);
    return value != nullptr ? value : defaultValue;
}

int32_t Properties::tryGetInt(const char* path, bool& ok)
{
    const char* value = getValue(path, false);
    if (value == nullptr || value[0] == '\0')
    {
        ok = false;
        return 0;
    }
    int32_t result = 0;
    const char* end = parseInt(value, result);
    ok = *end == '\0' || *end == '.';
    return result;
}

int32_t Properties::getInt(const char* path, int32_t defaultValue)
{
    bool ok = false;
    int32_t value = tryGetInt(path, ok);
    return ok ? value : defaultValue;
}

uint32_t Properties::tryGetUInt(const char* path, bool& ok)
{
    const char* value = getValue(path, false);
    if (value == nullptr || value[0] == '\0')
    {
        ok = false;
        return 0;
    }
    uint32_t result = 0;
    const char* end = parseUInt(value, result);
    ok = *end == '\0' || *end == '.';
    return result;
}

uint32_t Properties::getUInt(const char* path, uint32_t defaultValue)
{
    bool ok = false;
    uint32_t value = tryGetUInt(path, ok);
    return ok ? value : defaultValue;
}

float Properties::tryGetFloat(const char* path, bool& ok)
{
    const char* value = getValue(path, false);
    if (value == nullptr || value[0] == '\0')
    {
        ok = false;
        return 0.0f;
    }
    float result = 0.0f;
    const char* end = parseFloat(value, result);
    ok = *end == '\0';
    return result;
}

float Properties::getFloat(const char* path, float defaultValue)
{
    bool ok = false;
    float value = tryGetFloat(path, ok);
    return ok ? value : defaultValue;
}

bool Properties::tryGetBool(const char* path, bool& ok)
{
    const char* value = getValue(path, false);
    ok = false;
    if (value == nullptr)
        return false;
    if (strcasecmp(value, "true") == 0)
    {
        ok = true;
        return true;
    }
    ok = strcasecmp(value, "false") == 0;
    return false;
}

bool Properties::getBool(const char* path, bool defaultValue)
{
    bool ok = false;
    bool value = tryGetBool(path, ok);
    return ok ? value : defaultValue;
}

void Properties::setBool(const char* path, bool value)
{
    setValue(path, value ? "true" : "false");
}

void Properties::setInt(const char* path, int32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    setValue(path, buffer);
}

void Properties::setFloat(const char* path, float value)
{
    // Locale-free: the files are read back with the engine's own parser.
    char* text = formatToNewArray("%f", static_cast<double>(value));
    if (text != nullptr)
        setValue(path, text);
    delete[] text;
}

const char* Properties::getAttributeWithFallback(Properties& properties, const char* path, const char* fallbackPath,
                                                 const char* name, const char* defaultValue)
{
    const std::string attribute = std::string("#") + (name != nullptr ? name : "");
    const char* value = properties.getValue((std::string(path != nullptr ? path : "") + attribute).c_str(), false);
    if (value == nullptr && fallbackPath != nullptr)
        value = properties.getValue((std::string(fallbackPath) + attribute).c_str(), false);
    return value != nullptr ? value : defaultValue;
}

float Properties::getFloatAttributeWithFallback(Properties& properties, const char* path, const char* fallbackPath,
                                                const char* name, float defaultValue)
{
    const char* text = getAttributeWithFallback(properties, path, fallbackPath, name, nullptr);
    if (text == nullptr)
        return defaultValue;
    float value = 0.0f;
    parseFloat(text, value);
    return value;
}
