#pragma once
// The shape of every entity-method binding: a thunk registered under the script name that hands the
// name, its static declaration, the class mask of the entities it serves and its adapter to the
// script system's dispatcher. The dispatcher checks the entity id and the declared arguments, finds
// the entity, refuses one of another class, calls the adapter and pushes the declared results. The
// adapter works on a resolved entity of the mask's class and never sees a bad call.
//
// Masks are one class bit (EntityType) or 0 for any entity; an entity qualifies when its class
// mask, which carries the bits of its base classes, shares a bit with the binding's, so a
// transform-group method accepts shapes, lights and cameras too.
#include <cstdint>

#include "base/misc/Entity.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptBinding.h"

struct lua_State;

namespace EntityMethodBinding
{
// The mask of the entities of one class id (the value of a ClassIds constant).
constexpr uint64_t classIdMask(uint32_t classId)
{
    return classId < 64 ? uint64_t(1) << classId : 0;
}

// Argument 1 is the entity id; the declared arguments follow it.
template <const char* ScriptName, const MethodDeclaration& Declaration, uint64_t EntityMask,
          ScriptBinding::EntityMethod Adapter>
int entityMethodThunk(lua_State* state)
{
    return ScriptBinding::dispatchEntityMethod(state, ScriptName, Declaration, EntityMask, Adapter);
}

// Always answers one id: the new entity's, or 0 after a bad call or a failed build.
template <const char* ScriptName, const MethodDeclaration& Declaration, ScriptBinding::CreateFunction Adapter>
int createFunctionThunk(lua_State* state)
{
    return ScriptBinding::dispatchCreateFunction(state, ScriptName, Declaration, Adapter);
}

// A script-class method: argument 1 is an object of the class (any other value, or an object of
// another class, gets no results); the declared arguments follow it.
template <const char* ClassName, const char* MethodName, const MethodDeclaration& Declaration,
          ScriptBinding::ObjectMethod Adapter>
int objectMethodThunk(lua_State* state)
{
    return ScriptBinding::dispatchObjectMethod(state, Declaration, MethodName, Adapter, ClassName);
}
}

// The handler-list entries of an entity method and a create function of a family (see
// ScriptFunctionHandler), built on the same dispatchers as the thunks above.
#define SCRIPT_ENTITY_METHOD(scriptName, declaration, mask, adapter)                                                \
    {                                                                                                                \
        scriptName, [](lua_State* state) {                                                                           \
            return ScriptBinding::dispatchEntityMethod(state, scriptName, declaration, mask, adapter);               \
        }                                                                                                            \
    }
#define SCRIPT_CREATE_FUNCTION(scriptName, declaration, factory)                                                    \
    {                                                                                                                \
        scriptName, [](lua_State* state) {                                                                           \
            return ScriptBinding::dispatchCreateFunction(state, scriptName, declaration, factory);                   \
        }                                                                                                            \
    }
