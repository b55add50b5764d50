#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"

#include <cmath>

#include "base/scripting/lua/LuauScriptSystem.h"

void EntityMethods::releaseArguments(MethodInvocation* pArgs, uint32_t first, uint32_t count)
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system == nullptr)
        return;
    for (uint32_t i = first; i < first + count && i < MethodDeclaration::MAX_ARGUMENTS; ++i)
        system->releaseArgument(pArgs->arguments[i]);
}

bool EntityMethods::readInteger(const Value& value, int64_t& out)
{
    double number = 0.0;
    switch (value.type)
    {
    case Value::IntType:
        out = value.data.i32;
        return true;
    case Value::UIntType:
        out = value.data.u32;
        return true;
    case Value::FloatType:
        number = value.data.f32;
        break;
    case Value::DoubleType:
        number = value.data.f64;
        break;
    default:
        return false;
    }
    // Truncated towards zero; what no 64-bit integer holds ends at the nearest end (NaN at 0).
    if (std::isnan(number))
        out = 0;
    else if (number >= 9.2233720368547758e18)
        out = INT64_MAX;
    else if (number <= -9.2233720368547758e18)
        out = INT64_MIN;
    else
        out = int64_t(number);
    return true;
}

bool EntityMethods::readFloat(const Value& value, float& out)
{
    switch (value.type)
    {
    case Value::IntType:
        out = float(value.data.i32);
        return true;
    case Value::UIntType:
        out = float(value.data.u32);
        return true;
    case Value::FloatType:
        out = value.data.f32;
        return true;
    case Value::DoubleType:
        out = float(value.data.f64);
        return true;
    default:
        return false;
    }
}
