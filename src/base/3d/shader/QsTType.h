#pragma once
// The type record of the shading language. Every value, variable, parameter and resource of a QiSL
// program has one. Records are interned by their type store (`QislCompiler`): two equal types are
// always the same record, so type identity is pointer identity and records are never compared by
// content. The static functions turn a type into its QiSL name (messages, dumps), its compact code
// (unique names of instantiated structs) and its name in each target language.
#include <cstdint>

#include "base/3d/shader/SmallBuffer.h"

class QsTStruct;

// Qualifier bits of declarations (members, variables, parameters, functions). Bits 0 to 12 print
// their names in bit order; bits 13 and 14 hold a parameter's direction.
enum QualifierFlags : uint32_t
{
    QUALIFIER_CONST = 0x1,
    QUALIFIER_LITERAL = 0x2,
    QUALIFIER_UNIFORM = 0x4,
    QUALIFIER_GLOBAL = 0x8,
    QUALIFIER_PERWAVE = 0x10,
    QUALIFIER_ATTRIBUTE = 0x20,
    QUALIFIER_NOINTERP = 0x40,
    QUALIFIER_NOPERSP = 0x80,
    QUALIFIER_CENTROID = 0x100,
    QUALIFIER_GROUPSHARED = 0x200,
    QUALIFIER_GLOBALLYCOHERENT = 0x400,
    QUALIFIER_AUTOCLEAR = 0x800,
    QUALIFIER_ASSIMILATED = 0x1000,
    QUALIFIER_DIRECTION_IN = 0x2000,
    QUALIFIER_DIRECTION_OUT = 0x4000,
    QUALIFIER_DIRECTION_INOUT = 0x6000,
    QUALIFIER_DIRECTION_MASK = 0x6000,
    // The bits that select how an interpolator is interpolated.
    QUALIFIER_INTERPOLATION_MASK = 0x1c0,
};

// Target-language families of the type names: 0 HLSL ("hlsldx11", "hlsldx12"), 1 HLSL for the
// Vulkan device ("vulkan_hlsl"), 2 Metal, 3 PSSL ("pssl_ps4", "pssl_ps5").
enum TargetDialect : uint32_t
{
    DIALECT_HLSL = 0,
    DIALECT_HLSL_VULKAN = 1,
    DIALECT_METAL = 2,
    DIALECT_PSSL = 3,
};

// Read, write and array flags and the depth kind of a texture type.
struct TextureAccess
{
    uint8_t read = 1;
    uint8_t write = 0;
    uint8_t array = 0;
    uint8_t depthKind = 0; // QsTType::DEPTH_KIND_*
};

struct QsTType
{
    static constexpr uint32_t KIND_SCALAR = 0;
    static constexpr uint32_t KIND_VECTOR = 1;
    static constexpr uint32_t KIND_MATRIX = 2;
    static constexpr uint32_t KIND_STRUCT = 3;
    static constexpr uint32_t KIND_ARRAY = 4;
    static constexpr uint32_t KIND_REFERENCE = 5;
    static constexpr uint32_t KIND_POINTER = 6;
    static constexpr uint32_t KIND_TEXTURE = 7;
    static constexpr uint32_t KIND_SAMPLER = 8;

    // Base kinds 1 to 4 are the generic ("Any") kinds of the standard library; 5 to 11 are concrete.
    static constexpr uint32_t BASE_VOID = 0;
    static constexpr uint32_t BASE_ANY_TYPE = 1;
    static constexpr uint32_t BASE_ANY_FLOAT_N = 2;
    static constexpr uint32_t BASE_ANY_INT_N = 3;
    static constexpr uint32_t BASE_ANY_UINT_N = 4;
    static constexpr uint32_t BASE_FLOAT = 5;
    static constexpr uint32_t BASE_HALF = 6;
    static constexpr uint32_t BASE_INT = 7;
    static constexpr uint32_t BASE_UINT = 8;
    static constexpr uint32_t BASE_INT16 = 9;
    static constexpr uint32_t BASE_UINT16 = 10;
    static constexpr uint32_t BASE_BOOL = 11;
    static constexpr uint32_t BASE_COUNT = 12;

    static constexpr uint32_t TEXTURE_1D = 0;
    static constexpr uint32_t TEXTURE_2D = 1;
    static constexpr uint32_t TEXTURE_2D_MS = 2;
    static constexpr uint32_t TEXTURE_3D = 3;
    static constexpr uint32_t TEXTURE_CUBE = 4;
    static constexpr uint32_t TEXTURE_BUFFER = 5;
    static constexpr uint32_t TEXTURE_STRUCTURED_BUFFER = 6;
    static constexpr uint32_t TEXTURE_FRAME_BUFFER = 7; // the current render-target contents

    static constexpr uint32_t DEPTH_KIND_COLOUR = 0;
    static constexpr uint32_t DEPTH_KIND_DEPTH = 1;
    static constexpr uint32_t DEPTH_KIND_SHADOW = 2;

    uint32_t kind = KIND_SCALAR;
    union
    {
        uint32_t base;            // scalar, vector, matrix
        QsTStruct* structDef;     // struct
        const QsTType* element;   // array, reference, pointer, texture
    };
    // Matrix: column count (row length); array: element count, 0 = unsized; texture: dimension;
    // sampler: 1 for a comparison sampler.
    uint32_t dim1 = 0;
    // Vector: component count; matrix: row count. Texture: read, write and array flag bytes, from
    // the lowest byte up.
    uint32_t dim2 = 0;
    uint32_t depthKind = 0; // textures only

    QsTType() : element(nullptr) {}

    uint32_t getColumns() const { return dim1; }
    uint32_t getRows() const { return dim2; }
    uint32_t getVectorSize() const { return dim2; }
    uint32_t getArraySize() const { return dim1; }
    uint32_t getDimension() const { return dim1; }
    bool isReadable() const { return (dim2 & 0xFF) != 0; }
    bool isWritable() const { return ((dim2 >> 8) & 0xFF) != 0; }
    bool isArrayTexture() const { return ((dim2 >> 16) & 0xFF) != 0; }
    bool isComparisonSampler() const { return dim1 != 0; }

    // Scalar, vector or matrix.
    bool isNumeric() const { return kind <= KIND_MATRIX; }
    // Scalar, vector or matrix of a concrete base kind (float to bool).
    bool isConcreteNumeric() const { return isNumeric() && base >= BASE_FLOAT && base <= BASE_BOOL; }
    bool isGenericScalar() const { return kind == KIND_SCALAR && base >= BASE_ANY_TYPE && base <= BASE_ANY_UINT_N; }

    static uint32_t packAccess(const TextureAccess& access)
    {
        return uint32_t(access.read != 0) | (uint32_t(access.write != 0) << 8) | (uint32_t(access.array != 0) << 16);
    }

    // Texts come from the thread's current compiler arena when they outgrow the inline bytes.
    // The QiSL spelling: "float3", "float4x3" (4 rows, 3 columns), "float[]", "texture2D<float4, access::read>".
    static SmallBuffer getName(const QsTType* type);
    // The compact code used in unique names of instantiated structs: "vf3", "mf43", "fa4", "tRW2ovf4".
    static SmallBuffer getTypeCode(const QsTType* type);
    // The name in a target language; with noHalfTypes the 16-bit bases take their 32-bit names.
    static SmallBuffer getTargetName(const QsTType* type, uint32_t dialect, bool noHalfTypes);
    // "type name" as a declaration in the target language; arrays put the count after the name.
    static SmallBuffer getTargetDeclaration(const QsTType* type, const char* name, uint32_t dialect);

    // Scalar components of a value: vector count, rows x columns, summed over struct members.
    static uint32_t getComponentCount(const QsTType* type);
    // Four-component registers a value takes as an interpolator.
    static uint32_t getRowCount(const QsTType* type);
    // A generic scalar, a generic struct, or something built on a generic element.
    static bool isGeneric(const QsTType* type);
    // Whether the generic scalar parameter accepts argument. A concrete argument binds an empty
    // binding; later generic parameters of the same call are compared against the bound type by
    // the caller. A generic scalar argument is accepted unbound by "AnyType", by the others only
    // when it is of the same generic kind.
    static bool matchGeneric(const QsTType* parameter, const QsTType* argument, const QsTType*& binding);
    // Resource assignment and parameter passing; dimension and element are compared by the caller.
    static bool isAssignableResource(const QsTType* target, const QsTType* source);
};

// "void", "AnyType", ..., "bool"; "unknown type" for any other base.
const char* getBaseKindName(uint32_t base);
// The names of the set qualifier bits, each followed by a blank, then the direction ("in", "out",
// "inout") and a blank when a direction bit is set; the last blank is dropped on request.
SmallBuffer qualifierText(uint32_t qualifiers, bool trimTrailingBlank);
// A value's type as messages print it: its qualifier names, each followed by a blank, then the
// type's name ("const float3").
SmallBuffer typeText(uint32_t qualifiers, const QsTType* type);
