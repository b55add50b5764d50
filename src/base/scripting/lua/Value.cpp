#include "base/scripting/lua/Value.h"

bool Value::toBool(bool defaultValue) const
{
    switch (type)
    {
    case IntType:
    case UIntType:
        return data.u32 != 0;
    case BoolType:
        return data.boolean != 0;
    // NaN counts as false, like zero.
    case FloatType:
        return data.f32 < 0.0f || data.f32 > 0.0f;
    case DoubleType:
        return data.f64 < 0.0 || data.f64 > 0.0;
    case PointerType:
    case ObjectType:
        return data.pointer != nullptr;
    case ClassType:
        return data.handle != nullptr && data.handle->object != nullptr;
    default:
        return defaultValue;
    }
}

const char* Value::getTypeName(int32_t type)
{
    static const char* const names[] = {"Nil",    "Int",     "UInt",  "Bool",      "Float",    "Double",     "String",
                                        "Pointer", "Table", "Array", "ByteArray", "IntArray", "FloatArray", "Class"};
    if (type < 0 || type >= int32_t(sizeof(names) / sizeof(names[0])))
        return "Unknown";
    return names[type];
}
