#include "engine/app/ReflectionAndScriptBinding/ScriptBindingRegistration.h"

#include <array>
#include <cstring>
#include <utility>

#include <lua.hpp>

#include "base/3d/densitymap/DensityMapScriptRegistration.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptClasses.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptConstantTables.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace script_binding_registration_detail
{
// Answers for a registered name whose implementation is not part of this build: a script error
// naming the function, no results, and 0 from a create function (whose callers test the id).
int reportNotAvailable(lua_State* state, uint32_t index)
{
    const RegisteredScriptName& entry = RegisteredScriptNames::getEntries()[index];
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->printScriptError(entry.name, "Function '%s' is not available yet", entry.name);
    if (entry.kind != ScriptNameKind::CreateFunction || !lua_checkstack(state, 1))
        return 0;
    lua_pushinteger(state, 0);
    return 1;
}

// One stand-in per table entry, so that each knows the name it answers for and the script system
// records each under its own name for call stacks and the debugger.
template <uint32_t Index>
int standIn(lua_State* state)
{
    return reportNotAvailable(state, Index);
}

template <uint32_t... Index>
constexpr std::array<lua_CFunction, sizeof...(Index)> makeStandIns(std::integer_sequence<uint32_t, Index...>)
{
    return {&standIn<Index>...};
}
constexpr std::array<lua_CFunction, RegisteredScriptNames::COUNT> STAND_INS =
    makeStandIns(std::make_integer_sequence<uint32_t, RegisteredScriptNames::COUNT>{});

lua_CFunction handlerFor(uint32_t index)
{
    lua_CFunction handler = ScriptBinding::findEngineFunctionHandler(index);
    return handler != nullptr ? handler : STAND_INS[index];
}
}

ScriptFamilyHandlers ScriptBinding::getFamilyHandlers(ScriptFamily family)
{
    switch (family)
    {
    case ScriptFamily::BitOperationsRotationMathAndTextEncoding:
        return GlobalScriptFunctions::getUtilityFunctions();
    case ScriptFamily::Statistics:
        return GlobalScriptFunctions::getStatisticsFunctions();
    case ScriptFamily::PlatformIds:
        return GlobalScriptFunctions::getPlatformIdFunctions();
    case ScriptFamily::DateTimeAndIntervalTimers:
        return GlobalScriptFunctions::getDateTimeFunctions();
    case ScriptFamily::PrintingAndScriptDebugger:
        return GlobalScriptFunctions::getPrintAndDebuggerFunctions();
    case ScriptFamily::TimersAndHeadMountedDisplay:
        return GlobalScriptFunctions::getTimerFunctions();

    case ScriptFamily::TextInputBlockedUsersClipboardAndProfileFiles:
        return GlobalScriptFunctions::getBlockedUserAndClipboardFunctions();
    case ScriptFamily::FilesPathsLanguagesAndTextFilter:
        return GlobalScriptFunctions::getFileAndLanguageFunctions();
    case ScriptFamily::AchievementsAndUserSignIn:
        return GlobalScriptFunctions::getAchievementFunctions();
    case ScriptFamily::Notifications:
        return GlobalScriptFunctions::getNotificationFunctions();
    case ScriptFamily::FoldersAndFileExistence:
        return GlobalScriptFunctions::getFolderFunctions();
    case ScriptFamily::Savegames:
        return GlobalScriptFunctions::getSavegameFunctions();
    case ScriptFamily::BaseEntityXmlAndFileObjects:
        return EntityMethods::getBaseEntityMethods();
    case ScriptFamily::HierarchyTransformsVisibilityAndClone:
        return EntityMethods::getHierarchyMethods();
    case ScriptFamily::UserAttributes:
        return EntityMethods::getUserAttributeMethods();
    case ScriptFamily::RigidBodiesWheelsAndCollisionFilters:
        return EntityMethods::getRigidBodyMethods();
    case ScriptFamily::CharacterSetsMasksClipDistancesAndVisibilityConditions:
        return EntityMethods::getNodeStateMethods();
    case ScriptFamily::Lights:
        return EntityMethods::getLightMethods();
    case ScriptFamily::Cameras:
        return EntityMethods::getCameraMethods();
    default:
        return {};
    }
}

lua_CFunction ScriptBinding::findEngineFunctionHandler(uint32_t index)
{
    if (index >= RegisteredScriptNames::COUNT)
        return nullptr;
    const RegisteredScriptName& entry = RegisteredScriptNames::getEntries()[index];
    if (!RegisteredScriptNames::isFunction(entry.kind))
        return nullptr;
    ScriptFamilyHandlers family = getFamilyHandlers(entry.family);
    for (uint32_t i = 0; i < family.count; ++i)
        if (std::strcmp(family.handlers[i].name, entry.name) == 0)
            return family.handlers[i].handler;
    return nullptr;
}

bool ScriptBinding::isStandInHandler(lua_CFunction handler)
{
    for (lua_CFunction standIn : script_binding_registration_detail::STAND_INS)
        if (standIn == handler)
            return true;
    return false;
}

int ScriptBinding::dispatchPlainFunction(lua_State* state, const char* functionName,
                                         const MethodDeclaration& declaration, GlobalFunctionBody body)
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    MethodInvocation invocation;
    invocation.reset();
    if (!system->checkArguments(state, 1, functionName, declaration.numArguments, declaration.getArgumentTypes(),
                                invocation.arguments))
        return 0;
    body(&invocation);
    for (uint32_t i = 0; i < declaration.numArguments; ++i)
        system->releaseArgument(invocation.arguments[i]);
    return system->pushResults(state, functionName, declaration.numResults, invocation.results);
}

void ScriptBinding::registerEngineFunctions()
{
    using namespace script_binding_registration_detail;
    const RegisteredScriptName* entries = RegisteredScriptNames::getEntries();
    for (uint32_t i = 0; i < RegisteredScriptNames::COUNT; ++i)
    {
        LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
        if (system == nullptr)
            return;
        const RegisteredScriptName& entry = entries[i];
        switch (entry.kind)
        {
        case ScriptNameKind::ConstantTable:
            ScriptConstantTables::registerTable(system, entry.name);
            break;
        case ScriptNameKind::ScriptClass:
            ScriptClasses::registerClass(system, entry.name);
            break;
        default:
            system->registerFunction(handlerFor(i), entry.name);
            break;
        }
    }
    DensityMapScriptRegistration();
}
