#pragma once
// The constant tables of the engine script API: global script tables of named integer constants
// ("LightType.SPOT"), each registered at its place in the registration sequence.
#include <cstdint>

class LuauScriptSystem;

struct ScriptConstant
{
    const char* name;
    int32_t value;
};

struct ScriptConstantTable
{
    const char* name;
    const ScriptConstant* constants;
    uint32_t count;
};

namespace ScriptConstantTables
{
constexpr uint32_t COUNT = 41;

const ScriptConstantTable* getTables();
// Null for a name that is no constant table.
const ScriptConstantTable* findTable(const char* name);
// Creates the global table with its constants in the given system; false for an unknown name.
bool registerTable(LuauScriptSystem* system, const char* name);
}
