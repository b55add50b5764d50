#pragma once
// The type of a declared or computed value as the front end sees it: the shared type record with
// the store that owns it, the qualifier bits, where it was written and, for declarations, the
// semantic. Copied by value; the texts belong to the compile's arena.
#include <cstdint>

class QislCompiler;
struct QsTType;

struct SourceLocation
{
    const char* file = nullptr; // owned by the compile; null before the first line directive
    int32_t line = 0;           // 0 or less: unknown
};

struct FullType
{
    QislCompiler* compiler = nullptr;
    const QsTType* type = nullptr;
    uint32_t qualifiers = 0; // QualifierFlags
    SourceLocation location;
    const char* semantic = nullptr;
};
