#pragma once
// The six script classes of the engine script API: each is a global class table with the
// constructor "new" and its methods, objects are script user data that own one native object, and
// the runtime's collection of an object runs the class's destroy function, which deletes the native
// object. Methods whose implementation is not part of this build yet check their arguments and
// then report the script error "Function 'Class.method' is not available yet".
#include <cstdint>

#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptBinding.h"

class LuauScriptSystem;
struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

struct ScriptClassMethod
{
    const char* className;
    const char* name;
    // "Class.method", the name method bodies report problems under.
    const char* qualifiedName;
    MethodDeclaration declaration;
};

struct ScriptClassDesc
{
    const char* name;
    // "Class:new", the name of the constructor in messages and call stacks.
    const char* constructorName;
    const MethodDeclaration* constructorDeclaration;
    ScriptBinding::ObjectFactory factory;
    ScriptObjectDestructor destructor;
    lua_CFunction constructorHandler;
    // The class's methods in registration order: getMethods()[firstMethod] onwards.
    uint32_t firstMethod;
    uint32_t methodCount;
};

namespace ScriptClasses
{
constexpr uint32_t COUNT = 6;
constexpr uint32_t METHOD_COUNT = 103;

const ScriptClassDesc* getClasses();
// Null for a name that is no script class.
const ScriptClassDesc* findClass(const char* name);
const ScriptClassMethod* getMethods();
// The declaration the method's handler checks against: a copy of the method's constant declaration
// made once per process, at the first registration.
const MethodDeclaration& getMethodDeclaration(uint32_t methodIndex);
lua_CFunction getMethodHandler(uint32_t methodIndex);
bool isStandInMethod(uint32_t methodIndex);

// Creates the class table with "new" and the methods in the given system; false for an unknown
// name.
bool registerClass(LuauScriptSystem* system, const char* name);

// Native objects of the class that scripts hold, and how often its destroy function has run.
uint32_t getLiveObjectCount(const char* className);
uint32_t getDestroyCount(const char* className);
}
