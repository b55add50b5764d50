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
    // The type's name followed by "_" as function names are mangled with it; computed on first
    // request, so whoever changes `type` clears it.
    const char* mangledName = nullptr;

    // For the texture or buffer type being declared: the same kind and access around element's
    // type. Anything that is not a texture type is left alone.
    void setTemplateElement(const FullType& element);
    // "none", "read", "write" or "readwrite" on the texture type being declared; false (nothing
    // changed) for another text or an access that kind of texture cannot have.
    bool applyAccessQualifier(const char* text);
};

// The basic type of scalars, vectors and matrices; BASIC_TYPE_NONE for every other kind.
constexpr uint32_t BASIC_TYPE_NONE = 0xFFFFFFFFu;
uint32_t basicTypeOf(const FullType& type);
inline void setQualifiers(FullType& type, uint32_t qualifiers)
{
    type.qualifiers = qualifiers;
}

// Scalar void.
bool isVoidType(const FullType& type);
// The element count of an array type; 0 when unsized or not an array.
uint32_t arraySizeOf(const FullType& type);
bool isStructType(const FullType& type);
bool isTextureType(const FullType& type);
inline bool differentTypes(const FullType& a, const FullType& b)
{
    return a.type != b.type;
}
