// The platform statistics service and the platform ids for scripts written for several platforms.
// This platform has no statistics service: the statistics functions keep their signatures and
// answer constants. The platform id is that of the Windows build (1), since scripts branch on it
// and the id table has no value of its own for Linux.
#include <cstdint>

#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace statistics_and_platform_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;

constexpr int32_t THIS_PLATFORM_ID = 1;

const char* const DEVICE_NAMES[] = {
    "Unknown machine",   "Microsoft Windows",        "Macintosh",          "Android Device",
    "iOS Device",        "Nintendo Switch",          "Microsoft Xbox Series X|S", "Sony PlayStation 5",
};
constexpr uint32_t NUM_DEVICE_NAMES = sizeof(DEVICE_NAMES) / sizeof(DEVICE_NAMES[0]);

const MethodDeclaration STATS_GET_INDEX({S}, {I});
const MethodDeclaration STATS_SET({I, F}, {});
const MethodDeclaration STATS_GET({I}, {F});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration TWO_INTS_BOOL({I, I}, {B});
const MethodDeclaration INT_STRING({I}, {S});
}

void Global_statsGetIndex(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(0);
}

void Global_statsSet(MethodInvocation*) {}

void Global_statsGet(MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(0.0f);
}

void Global_areStatsAvailable(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(false);
}

void Global_getPlatformId(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(statistics_and_platform_functions_detail::THIS_PLATFORM_ID);
}

void Global_getPlatformIdsAreCompatible(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(pArgs->arguments[0].data.i32 == pArgs->arguments[1].data.i32);
}

// "Invalid" for an id outside the table (negative ones included).
void Global_getDeviceTypeFromPlatformId(MethodInvocation* pArgs)
{
    using namespace statistics_and_platform_functions_detail;
    uint32_t id = pArgs->arguments[0].data.u32;
    pArgs->results[0].setString(id < NUM_DEVICE_NAMES ? DEVICE_NAMES[id] : "Invalid");
}

namespace statistics_and_platform_functions_detail
{
const ScriptFunctionHandler STATISTICS_HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(statsGetIndex, STATS_GET_INDEX),
    SCRIPT_PLAIN_FUNCTION(statsSet, STATS_SET),
    SCRIPT_PLAIN_FUNCTION(statsGet, STATS_GET),
    SCRIPT_PLAIN_FUNCTION(areStatsAvailable, NO_ARGUMENTS_BOOL),
};
const ScriptFunctionHandler PLATFORM_ID_HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(getPlatformId, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(getPlatformIdsAreCompatible, TWO_INTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(getDeviceTypeFromPlatformId, INT_STRING),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getStatisticsFunctions()
{
    using namespace statistics_and_platform_functions_detail;
    return {STATISTICS_HANDLERS, uint32_t(sizeof(STATISTICS_HANDLERS) / sizeof(STATISTICS_HANDLERS[0]))};
}

ScriptFamilyHandlers GlobalScriptFunctions::getPlatformIdFunctions()
{
    using namespace statistics_and_platform_functions_detail;
    return {PLATFORM_ID_HANDLERS, uint32_t(sizeof(PLATFORM_ID_HANDLERS) / sizeof(PLATFORM_ID_HANDLERS[0]))};
}
