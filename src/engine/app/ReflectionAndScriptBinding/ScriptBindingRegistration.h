#pragma once
// The registration of the whole engine script API into the current script system, and the shared
// pieces of the global functions' bindings: the plain-function flow, the families' handler lists,
// and the stand-in that answers for names whose implementation is not part of this build yet.
#include <cstdint>

#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/ReflectionAndScriptBinding/RegisteredScriptNames.h"

struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

// One global function of a family: its script name and its handler.
struct ScriptFunctionHandler
{
    const char* name;
    lua_CFunction handler;
};

struct ScriptFamilyHandlers
{
    const ScriptFunctionHandler* handlers = nullptr;
    uint32_t count = 0;
};

// The handler-list entry of a plain global function whose body is Global_<name>.
#define SCRIPT_PLAIN_FUNCTION(name, declaration)                                                                    \
    {                                                                                                                \
        #name, [](lua_State* state) {                                                                                \
            return ScriptBinding::dispatchPlainFunction(state, #name, declaration, &Global_##name);                  \
        }                                                                                                            \
    }

namespace ScriptBinding
{
// The body of a global function: reads pArgs->arguments, writes pArgs->results.
using GlobalFunctionBody = void (*)(MethodInvocation* pArgs);

// Registers every global function, constant table and script class in registration order into the
// current script system (taken anew for every step), then the density-map share. Runs after every
// creation of a script system, while no script runs.
void registerEngineFunctions();

// The flow of a plain global function: reset the invocation, check the declared arguments from the
// first script argument on (a failed check returns no results), run the body, push the declared
// results. Converted arguments the body did not take over (a body that keeps a reference or array
// clears its argument to VoidType) are released after it.
int dispatchPlainFunction(lua_State* state, const char* functionName, const MethodDeclaration& declaration,
                          GlobalFunctionBody body);

// The handlers of the families whose functions are implemented; an empty list for the others.
ScriptFamilyHandlers getFamilyHandlers(ScriptFamily family);
// The implementation registered for the table entry at index; null while the entry is answered by
// the stand-in.
lua_CFunction findEngineFunctionHandler(uint32_t index);
// Whether a registered handler is the stand-in, which reports the script error "Function '%s' is not
// available yet" and returns no results (a create function returns 0).
bool isStandInHandler(lua_CFunction handler);
}
