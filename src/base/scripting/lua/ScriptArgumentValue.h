#pragma once
// A value passed between scripts and the engine: text and arrays borrow their storage until
// makeDeepCopy gives the value its own copies.
#include <cstdint>

struct ScriptArgumentValue
{
    static constexpr uint32_t TYPE_TEXT = 3;
    static constexpr uint32_t TYPE_ARRAY = 6;

    union
    {
        // TYPE_TEXT: NUL-terminated text or null.
        const char* text;
        // TYPE_ARRAY: number of elements.
        uint32_t count;
        // Other types carry their value here.
        uint64_t bits = 0;
    };
    // TYPE_ARRAY: the elements.
    ScriptArgumentValue* elements = nullptr;
    uint32_t type = 0;

    // Replaces borrowed text and elements by new[] copies, recursively. The copies are released by
    // their owner with delete[].
    static void makeDeepCopy(ScriptArgumentValue& value);
};
