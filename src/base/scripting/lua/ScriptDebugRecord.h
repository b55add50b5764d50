#pragma once
// What the script system knows about the function in which a script error was raised: the fields
// of the script engine's debug record (lua_Debug) that the script-error report carries. The
// script system copies them out of its own record, so code outside it needs no script engine.
#include <cstdint>

struct ScriptDebugRecord
{
    // Function name, or null.
    const char* name = nullptr;
    // Function kind as the engine reports it: "Lua", "C", "main" or "tail", or null.
    const char* what = nullptr;
    // Short source name of the chunk, or null.
    const char* shortSource = nullptr;
    // Line where the function is defined.
    int32_t lineDefined = 0;
    // Line being run.
    int32_t currentLine = 0;
};
