#pragma once
// Script values as the script debugger and the script console exchange them: self-contained trees
// that live outside the script VM. A key names a value (table key, variable name, or a path of
// keys), a value holds one, a variable pairs the two. The records are plain data; ownership of
// their texts and arrays is handled by the copy/free operations below (strings that point into the
// VM are released with freeStrings false).
#include <cstdint>
#include <string>
#include <vector>

struct ScriptDebugVariable;

struct ScriptDebugKey
{
    enum Type : uint32_t
    {
        NONE = 0,
        NUMBER = 1,
        BOOLEAN = 2,
        STRING = 3,
        TABLE_REF = 4,
        FUNCTION_REF = 5,
        PATH = 6,
    };

    union
    {
        double number;
        uint8_t boolean;
        char* string;
        uint32_t reference;
        uint32_t count;
        uint64_t raw;
    };
    ScriptDebugKey* elements = nullptr;
    uint32_t type = NONE;

    ScriptDebugKey() : raw(0) {}

    // Builders; strings and element arrays are copied.
    static ScriptDebugKey makeNumber(double value);
    static ScriptDebugKey makeBoolean(bool value);
    static ScriptDebugKey makeString(const char* text);
    static ScriptDebugKey makePath(const std::vector<ScriptDebugKey>& elements);

    // Duplicates the string or the element array in place (the key then owns copies).
    static void copy(ScriptDebugKey& key);
    static void free(ScriptDebugKey& key);
    static int compare(const ScriptDebugKey& a, const ScriptDebugKey& b);
    static std::string toText(const ScriptDebugKey& key, bool nested);
};

struct ScriptDebugValue
{
    enum Type : uint32_t
    {
        NIL = 0,
        NUMBER = 1,
        BOOLEAN = 2,
        STRING = 3,
        POINTER = 4,
        TABLE = 5,
        FUNCTION = 6,
        TABLE_REF = 7,
        CUSTOM = 8,
        INTEGER = 9,
        FLOAT = 10,
    };
    // Location kinds of functions and stack frames.
    static constexpr uint32_t LOCATION_FILE = 0;
    static constexpr uint32_t LOCATION_NATIVE = 1;
    static constexpr uint32_t LOCATION_CODE = 2;

    struct TableData
    {
        uint32_t count;
        uint64_t address;
        ScriptDebugVariable* entries;
        char* text;
        char* extraText;
    };
    struct FunctionData
    {
        uint32_t kind;
        uint32_t line;
        char* location;
    };
    struct CustomData
    {
        char* text;
        char* typeName;
    };

    union
    {
        double number;
        uint8_t boolean;
        char* string;
        uint64_t pointer;
        TableData table;
        FunctionData function;
        uint32_t tableIndex;
        CustomData custom;
        int32_t integer;
        float real;
        uint8_t raw[sizeof(TableData)];
    };
    uint32_t type = NIL;

    ScriptDebugValue();

    static ScriptDebugValue makeNumber(double value);
    static ScriptDebugValue makeBoolean(bool value);
    // The text is copied (free with freeStrings true).
    static ScriptDebugValue makeString(const char* text);

    static void copy(ScriptDebugValue& value);
    static void free(ScriptDebugValue& value, bool freeStrings);
    static int compare(const ScriptDebugValue& a, const ScriptDebugValue& b);
    static std::string toText(const ScriptDebugValue& value);
    // The tree text of a list, as the script console logs returned values.
    static std::string formatList(const std::vector<ScriptDebugVariable>& variables);
    static void printTree(const ScriptDebugVariable* entries, uint32_t count,
                          std::vector<const ScriptDebugValue*>& seen, uint32_t depth, std::string& out);
};

struct ScriptDebugVariable
{
    ScriptDebugKey key;
    ScriptDebugValue value;

    // Deep copy in place / release of both halves.
    static void copy(ScriptDebugVariable& variable);
    static void free(ScriptDebugVariable& variable, bool freeStrings);
};
