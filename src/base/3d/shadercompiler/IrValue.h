#pragma once
// One value of the intermediate representation: a kind, an 8-byte payload and the value's type
// (null for kinds that carry no type). Constants recorded on struct members by interface pruning
// are kept in this form too.
#include <cstdint>

struct QsTType;

struct IrValue
{
    static constexpr uint32_t KIND_NONE = 0;
    static constexpr uint32_t KIND_FLOAT = 5;  // also half constants
    static constexpr uint32_t KIND_INT = 7;    // also 16-bit signed constants
    static constexpr uint32_t KIND_UINT = 8;   // also 16-bit unsigned constants and constant indices
    static constexpr uint32_t KIND_BOOL = 11;  // payload byte 0 or 1
    static constexpr uint32_t KIND_SYMBOL = 12;
    static constexpr uint32_t KIND_SECTION = 13;
    static constexpr uint32_t KIND_NAME = 14;
    static constexpr uint32_t KIND_SWIZZLE = 15;
    static constexpr uint32_t KIND_SLOT = 16;
    static constexpr uint32_t KIND_UNINIT = 17;

    uint32_t kind = KIND_NONE;
    union
    {
        uint8_t bytes[8];
        float f;
        int32_t i;
        uint32_t u;
        uint8_t b;
        const void* pointer;
    } payload = {};
    const QsTType* type = nullptr;
};
