#pragma once
// The shared dispatchers through which native functions reach scripts. Each binding is a native
// function that calls one dispatcher with its static MethodDeclaration and an adapter (a plain
// function or a lambda without captures); the dispatcher checks and converts the arguments, runs
// the adapter and pushes its results. A rejected call logs a script warning and gives the script
// no results; it never raises a script error.
//
// Plain functions that need no dispatcher follow the same steps themselves: reset a
// MethodInvocation, LuauScriptSystem::checkArguments from stack index 1 (return 0 on failure), do
// the work, return LuauScriptSystem::pushResults with the declared result count.
#include <cstdint>

#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/Value.h"

struct lua_State;
class Entity;

namespace ScriptBinding
{
// Builds an entity from the arguments; null on failure.
using CreateFunction = Entity* (*)(MethodInvocation& invocation);
using EntityMethod = void (*)(Entity* entity, MethodInvocation& invocation);
// Builds the native object of a script class; null on failure.
using ObjectFactory = void* (*)(MethodInvocation& invocation);
using ObjectMethod = void (*)(void* object, MethodInvocation& invocation);

// Checks the arguments from index 1, calls the factory and returns the new entity's id to the
// script (0 when the check or the factory failed).
int dispatchCreateFunction(lua_State* state, const char* functionName, const MethodDeclaration& declaration,
                           CreateFunction factory);
// Argument 1 is the entity id, the declared arguments follow. The entity must exist and, unless
// typeMask is 0, share a bit of its class mask with typeMask.
int dispatchEntityMethod(lua_State* state, const char* functionName, const MethodDeclaration& declaration,
                         uint64_t typeMask, EntityMethod method);
// The field "new" of a script class: arguments from index 1 (scripts call Class.new(...) with a
// dot); pushes the object's userdata, whose destructor runs when scripts drop it.
int dispatchObjectConstructor(lua_State* state, const MethodDeclaration& declaration, const char* className,
                              const char* displayName, ObjectFactory factory, ScriptObjectDestructor destructor);
// Argument 1 is a live script object (anything else returns no results without a message); the
// declared arguments follow. With a className, objects of other classes are refused with a
// warning, so that the method never receives an object of a type it does not know.
int dispatchObjectMethod(lua_State* state, const MethodDeclaration& declaration, const char* functionName,
                         ObjectMethod method, const char* className = nullptr);

// The entity of an entity-id argument when it exists and (mask 0 accepting any) shares a class bit
// with mask; otherwise null with a script warning naming the parameter and the function.
Entity* getEntityChecked(uint32_t id, uint64_t mask, const char* functionName, const char* parameterName);
// The class name of an entity mask in messages: "ALL_ENTITY_TYPES" for all ones,
// "NULL_ENTITY_TYPE" for 0, else the class of its highest set bit ("Shape" for 4096).
const char* getEntityTypeName(uint64_t mask);
}
