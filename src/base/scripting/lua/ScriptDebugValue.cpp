#include "base/scripting/lua/ScriptDebugValue.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace script_debug_value_detail
{
char* duplicateText(const char* text)
{
    if (!text)
        return nullptr;
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

void freeText(char*& text)
{
    delete[] text;
    text = nullptr;
}

int compareTexts(const char* a, const char* b)
{
    int cmp = std::strcmp(a ? a : "", b ? b : "");
    return cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
}

template <typename T>
int compareOrdered(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}
}

ScriptDebugKey ScriptDebugKey::makeNumber(double value)
{
    ScriptDebugKey key;
    key.type = NUMBER;
    key.number = value;
    return key;
}

ScriptDebugKey ScriptDebugKey::makeBoolean(bool value)
{
    ScriptDebugKey key;
    key.type = BOOLEAN;
    key.boolean = value ? 1 : 0;
    return key;
}

ScriptDebugKey ScriptDebugKey::makeString(const char* text)
{
    ScriptDebugKey key;
    key.type = STRING;
    key.string = script_debug_value_detail::duplicateText(text);
    return key;
}

ScriptDebugKey ScriptDebugKey::makePath(const std::vector<ScriptDebugKey>& elements)
{
    ScriptDebugKey key;
    key.type = PATH;
    key.count = uint32_t(elements.size());
    key.elements = elements.empty() ? nullptr : new ScriptDebugKey[elements.size()];
    for (size_t i = 0; i < elements.size(); ++i)
    {
        key.elements[i] = elements[i];
        copy(key.elements[i]);
    }
    return key;
}

void ScriptDebugKey::copy(ScriptDebugKey& key)
{
    if (key.type == STRING)
        key.string = script_debug_value_detail::duplicateText(key.string);
    else if (key.type == PATH)
    {
        ScriptDebugKey* source = key.elements;
        key.elements = key.count ? new ScriptDebugKey[key.count] : nullptr;
        for (uint32_t i = 0; i < key.count; ++i)
        {
            key.elements[i] = source[i];
            copy(key.elements[i]);
        }
    }
}

void ScriptDebugKey::free(ScriptDebugKey& key)
{
    if (key.type == STRING)
        script_debug_value_detail::freeText(key.string);
    else if (key.type == PATH)
    {
        for (uint32_t i = 0; i < key.count && key.elements; ++i)
            free(key.elements[i]);
        delete[] key.elements;
        key.elements = nullptr;
    }
    key.raw = 0;
    key.type = NONE;
}

int ScriptDebugKey::compare(const ScriptDebugKey& a, const ScriptDebugKey& b)
{
    using namespace script_debug_value_detail;
    if (a.type != b.type)
        return int(a.type) - int(b.type);
    switch (a.type)
    {
    case NUMBER:
        return compareOrdered(a.number, b.number);
    case BOOLEAN:
        return int(a.boolean) - int(b.boolean);
    case STRING:
        return compareTexts(a.string, b.string);
    case TABLE_REF:
    case FUNCTION_REF:
        return int(a.reference) - int(b.reference);
    case PATH:
    {
        if (a.count != b.count)
            return int(a.count) - int(b.count);
        for (uint32_t i = 0; i < a.count; ++i)
            if (int cmp = compare(a.elements[i], b.elements[i]))
                return cmp;
        return 0;
    }
    default:
        return 0;
    }
}

std::string ScriptDebugKey::toText(const ScriptDebugKey& key, bool nested)
{
    using namespace script_debug_value_detail;
    switch (key.type)
    {
    case NUMBER:
        return formatText("[%f]", key.number);
    case BOOLEAN:
        return key.boolean ? "[true]" : "[false]";
    case STRING:
    {
        const char* text = key.string ? key.string : "";
        bool dotted = std::strchr(text, '.') != nullptr;
        if (nested)
            return dotted ? "[\"" + std::string(text) + "\"]" : "." + std::string(text);
        return dotted ? "\"" + std::string(text) + "\"" : std::string(text);
    }
    case TABLE_REF:
        return "[{..}]";
    case FUNCTION_REF:
        return "[<function>]";
    case PATH:
    {
        std::string text;
        for (uint32_t i = 0; i < key.count; ++i)
            text += toText(key.elements[i], i != 0);
        return nested ? "[" + text + "]" : text;
    }
    default:
        return std::string();
    }
}

ScriptDebugValue::ScriptDebugValue()
{
    std::memset(raw, 0, sizeof(raw));
}

ScriptDebugValue ScriptDebugValue::makeNumber(double value)
{
    ScriptDebugValue result;
    result.type = NUMBER;
    result.number = value;
    return result;
}

ScriptDebugValue ScriptDebugValue::makeBoolean(bool value)
{
    ScriptDebugValue result;
    result.type = BOOLEAN;
    result.boolean = value ? 1 : 0;
    return result;
}

ScriptDebugValue ScriptDebugValue::makeString(const char* text)
{
    ScriptDebugValue result;
    result.type = STRING;
    result.string = script_debug_value_detail::duplicateText(text);
    return result;
}

void ScriptDebugValue::copy(ScriptDebugValue& value)
{
    using namespace script_debug_value_detail;
    switch (value.type)
    {
    case STRING:
        value.string = duplicateText(value.string);
        break;
    case TABLE:
    {
        if (value.table.entries)
        {
            ScriptDebugVariable* source = value.table.entries;
            value.table.entries = new ScriptDebugVariable[value.table.count ? value.table.count : 1];
            for (uint32_t i = 0; i < value.table.count; ++i)
            {
                value.table.entries[i] = source[i];
                ScriptDebugVariable::copy(value.table.entries[i]);
            }
        }
        value.table.text = duplicateText(value.table.text);
        value.table.extraText = duplicateText(value.table.extraText);
        break;
    }
    case FUNCTION:
        value.function.location = duplicateText(value.function.location);
        break;
    case CUSTOM:
        value.custom.text = duplicateText(value.custom.text);
        value.custom.typeName = duplicateText(value.custom.typeName);
        break;
    default:
        break;
    }
}

void ScriptDebugValue::free(ScriptDebugValue& value, bool freeStrings)
{
    using namespace script_debug_value_detail;
    switch (value.type)
    {
    case STRING:
        if (freeStrings)
            freeText(value.string);
        break;
    case TABLE:
        if (value.table.entries)
        {
            for (uint32_t i = 0; i < value.table.count; ++i)
                ScriptDebugVariable::free(value.table.entries[i], freeStrings);
        }
        if (freeStrings)
        {
            freeText(value.table.text);
            freeText(value.table.extraText);
        }
        delete[] value.table.entries;
        break;
    case FUNCTION:
        freeText(value.function.location);
        break;
    case CUSTOM:
        if (freeStrings)
        {
            freeText(value.custom.text);
            freeText(value.custom.typeName);
        }
        break;
    default:
        break;
    }
    std::memset(value.raw, 0, sizeof(value.raw));
    value.type = NIL;
}

int ScriptDebugValue::compare(const ScriptDebugValue& a, const ScriptDebugValue& b)
{
    using namespace script_debug_value_detail;
    if (a.type != b.type)
        return int(a.type) - int(b.type);
    switch (a.type)
    {
    case NIL:
        return std::memcmp(a.raw, b.raw, 8) == 0 ? 0 : -1;
    case NUMBER:
        return compareOrdered(a.number, b.number);
    case FLOAT:
        return compareOrdered(a.real, b.real);
    case BOOLEAN:
        return int(a.boolean) - int(b.boolean);
    case STRING:
        return compareTexts(a.string, b.string);
    case POINTER:
        return compareOrdered(a.pointer, b.pointer);
    case TABLE:
    {
        if (a.table.count != b.table.count)
            return int(a.table.count) - int(b.table.count);
        if (a.table.entries && b.table.entries)
        {
            for (uint32_t i = 0; i < a.table.count; ++i)
                if (int cmp = ScriptDebugKey::compare(a.table.entries[i].key, b.table.entries[i].key))
                    return cmp;
            return 0;
        }
        if (a.table.entries || b.table.entries)
            return compareOrdered(reinterpret_cast<uintptr_t>(a.table.entries),
                                  reinterpret_cast<uintptr_t>(b.table.entries));
        return 0;
    }
    case FUNCTION:
        if (a.function.kind != b.function.kind)
            return int(a.function.kind) - int(b.function.kind);
        if (a.function.line != b.function.line)
            return int(a.function.line) - int(b.function.line);
        return compareTexts(a.function.location, b.function.location);
    case TABLE_REF:
        return int(a.tableIndex) - int(b.tableIndex);
    case CUSTOM:
        if (int cmp = compareTexts(a.custom.typeName, b.custom.typeName))
            return cmp;
        return compareTexts(a.custom.text, b.custom.text);
    case INTEGER:
        return compareOrdered(a.integer, b.integer);
    default:
        return 0;
    }
}

std::string ScriptDebugValue::toText(const ScriptDebugValue& value)
{
    using namespace script_debug_value_detail;
    switch (value.type)
    {
    case NIL:
        return "nil";
    case NUMBER:
        return formatText("%f", value.number);
    case BOOLEAN:
        return value.boolean ? "true" : "false";
    case STRING:
        return formatText("%s", value.string ? value.string : "");
    case POINTER:
        return formatText("0x%p", reinterpret_cast<void*>(uintptr_t(value.pointer)));
    case TABLE:
        if (value.table.text)
            return formatText("%s", value.table.text);
        if (value.table.count > 0)
            return formatText("{...}(%u) 0x%p", value.table.count,
                              reinterpret_cast<void*>(uintptr_t(value.table.address)));
        return formatText("{} 0x%p", reinterpret_cast<void*>(uintptr_t(value.table.address)));
    case FUNCTION:
        if (value.function.kind == LOCATION_FILE)
            return formatText("%s(%u)", value.function.location ? value.function.location : "",
                              value.function.line + 1);
        return formatText("%s", value.function.location ? value.function.location : "");
    case TABLE_REF:
        return formatText("{...} 0x%.4X", value.tableIndex);
    case CUSTOM:
        return formatText("%s", value.custom.text ? value.custom.text : "");
    case INTEGER:
        return formatText("%d (0x%8.8x)", value.integer, uint32_t(value.integer));
    case FLOAT:
        return formatText("%f", double(value.real));
    default:
        return std::string();
    }
}

std::string ScriptDebugValue::formatList(const std::vector<ScriptDebugVariable>& variables)
{
    std::string out;
    std::vector<const ScriptDebugValue*> seen;
    printTree(variables.data(), uint32_t(variables.size()), seen, 0, out);
    return out;
}

void ScriptDebugValue::printTree(const ScriptDebugVariable* entries, uint32_t count,
                                 std::vector<const ScriptDebugValue*>& seen, uint32_t depth, std::string& out)
{
    constexpr uint32_t MAX_PRINT_DEPTH = 10;
    for (uint32_t i = 0; i < count; ++i)
    {
        const ScriptDebugValue* shown = &entries[i].value;
        if (shown->type == NIL)
            continue;
        if (shown->type == TABLE)
            seen.push_back(shown);
        else if (shown->type == TABLE_REF && shown->tableIndex < seen.size())
            shown = seen[shown->tableIndex];
        std::string indent(size_t(depth) * 2, ' ');
        out += indent;
        if (depth > 0)
            out += ScriptDebugKey::toText(entries[i].key, false) + ": ";
        if (shown->type != TABLE)
            out += toText(*shown);
        else if (shown->table.count > 0 && shown->table.entries && depth < MAX_PRINT_DEPTH)
        {
            out += "{\n";
            printTree(shown->table.entries, shown->table.count, seen, depth + 1, out);
            out += indent + "}";
        }
        else
            out += shown->table.count > 0 ? "{...}" : "{}";
        out += "\n";
    }
}

void ScriptDebugVariable::copy(ScriptDebugVariable& variable)
{
    ScriptDebugKey::copy(variable.key);
    ScriptDebugValue::copy(variable.value);
}

void ScriptDebugVariable::free(ScriptDebugVariable& variable, bool freeStrings)
{
    ScriptDebugKey::free(variable.key);
    ScriptDebugValue::free(variable.value, freeStrings);
}
