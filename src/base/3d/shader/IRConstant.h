#pragma once
// A constant of an intermediate program: a kind, an 8-byte value and the constant's type (null for
// kinds that carry no type). Struct members record the one constant every store writes into them
// in this form.
#include <cstdint>

struct QsTType;

struct IRConstant
{
    // Kind 0: no single constant. The scalar kinds use the base-kind numbers of their type.
    static constexpr uint32_t KIND_NONE = 0;
    static constexpr uint32_t KIND_FLOAT = 5; // also half constants
    static constexpr uint32_t KIND_INT = 7;   // also 16-bit signed constants
    static constexpr uint32_t KIND_UINT = 8;  // also 16-bit unsigned constants
    static constexpr uint32_t KIND_BOOL = 11; // value byte 0 or 1

    uint32_t kind = KIND_NONE;
    union
    {
        uint8_t bytes[8];
        float f;
        int32_t i;
        uint32_t u;
        uint8_t b;
        const void* pointer;
    } value = {};
    const QsTType* type = nullptr;
};
