#include "app/editor/scripting/EditorScriptFunctions.h"

#include <cstdint>

#include <lua.hpp>

#include "app/editor/scripting/EditorExit.h"
#include "base/misc/Log.h"
#include "base/scripting/lua/LuauScriptSystem.h"

namespace editor_script_functions_detail
{
// editorExit(exit code): ends the editor with that code. A missing or non-numeric code is
// refused with an error rather than ending the editor with a code nobody asked for.
int scriptEditorExit(lua_State* state)
{
    if (lua_gettop(state) < 1 || lua_type(state, 1) != LUA_TNUMBER)
    {
        Log::getInstance().printError("Error: editorExit: the exit code must be a number\n");
        return 0;
    }
    editorExit(static_cast<int32_t>(lua_tonumber(state, 1)));
    return 0;
}
} // namespace editor_script_functions_detail

void registerEditorScriptFunctions()
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system == nullptr)
        return;
    system->registerFunction(editor_script_functions_detail::scriptEditorExit, "editorExit");
}
