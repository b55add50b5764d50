#pragma once
// One scalar component of a constant of the syntax tree: its basic type (5 float to 11 bool, 0
// for a component never set) and a 32-bit payload. Float and half are both stored as single
// precision; bool is 0 or 1 in the lowest byte. Also the two checks on a constant's components.
#include <cstdint>
#include <cstring>
#include <span>

#include "base/3d/shader/SmallBuffer.h"

struct ConstantValue
{
    uint32_t basicType = 0;
    uint32_t payload = 0;

    int32_t asInt() const { return static_cast<int32_t>(payload); }
    uint32_t asUint() const { return payload; }
    float asFloat() const
    {
        float value;
        std::memcpy(&value, &payload, sizeof(value));
        return value;
    }
    bool asBool() const { return (payload & 0xFF) != 0; }

    static ConstantValue makeInt(int32_t value, uint32_t basicType);
    static ConstantValue makeUint(uint32_t value, uint32_t basicType);
    static ConstantValue makeFloat(float value, uint32_t basicType);
    static ConstantValue makeBool(bool value);
};

inline ConstantValue ConstantValue::makeInt(int32_t value, uint32_t basicType)
{
    return {basicType, static_cast<uint32_t>(value)};
}

inline ConstantValue ConstantValue::makeUint(uint32_t value, uint32_t basicType)
{
    return {basicType, value};
}

inline ConstantValue ConstantValue::makeFloat(float value, uint32_t basicType)
{
    ConstantValue constant{basicType, 0};
    std::memcpy(&constant.payload, &value, sizeof(value));
    return constant;
}

inline ConstantValue ConstantValue::makeBool(bool value)
{
    return {11, value ? 1u : 0u};
}

// Whether every component keeps its value as basicType; true for no components.
bool fitsBasicType(std::span<const ConstantValue> values, int32_t basicType);
// The components as source text, joined by ",": "1.500000f", "2", "-3", "true".
void constantText(std::span<const ConstantValue> values, SmallBuffer& out);
