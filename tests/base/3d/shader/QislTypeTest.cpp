// QiSL type records: interning in the type store, the QiSL, code and target-language names, and
// the type functions the front end builds on.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"

namespace qisl_type_test
{
constexpr uint32_t F = QsTType::BASE_FLOAT;

class QislTypeTest : public ::testing::Test
{
protected:
    static TextureAccess access(uint8_t read, uint8_t write, uint8_t array = 0, uint8_t depthKind = 0)
    {
        TextureAccess a;
        a.read = read;
        a.write = write;
        a.array = array;
        a.depthKind = depthKind;
        return a;
    }
    static std::string name(const QsTType* type) { return QsTType::getName(type).c_str(); }
    static std::string code(const QsTType* type) { return QsTType::getTypeCode(type).c_str(); }
    static std::string target(const QsTType* type, uint32_t dialect, bool noHalfTypes = false)
    {
        return QsTType::getTargetName(type, dialect, noHalfTypes).c_str();
    }

    ArenaAllocator mArena{8192};
    ArenaScope mScope{&mArena};
    QislCompiler mStore;
};

TEST_F(QislTypeTest, EqualTypesAreOneRecordAndInvalidShapesHaveNone)
{
    EXPECT_EQ(mStore.getVectorType(F, 3), mStore.getVectorType(F, 3));
    EXPECT_NE(mStore.getVectorType(F, 3), mStore.getVectorType(QsTType::BASE_HALF, 3));
    // Row length first, then row count.
    const QsTType* float4x3 = mStore.getMatrixType(F, 3, 4);
    EXPECT_EQ(float4x3->getRows(), 4u);
    EXPECT_EQ(float4x3->getColumns(), 3u);
    EXPECT_NE(float4x3, mStore.getMatrixType(F, 4, 3));
    EXPECT_EQ(float4x3, mStore.getMatrixType(F, 3, 4));
    const QsTType* element = mStore.getVectorType(F, 4);
    EXPECT_EQ(mStore.getArrayType(element, 4), mStore.getArrayType(element, 4));
    EXPECT_NE(mStore.getArrayType(element, 4), mStore.getArrayType(element, 0));
    EXPECT_EQ(mStore.getReferenceType(element), mStore.getReferenceType(element));
    EXPECT_NE(mStore.getReferenceType(element), mStore.getPointerType(element));
    EXPECT_NE(mStore.getSamplerType(false), mStore.getSamplerType(true));

    EXPECT_EQ(mStore.getScalarType(QsTType::BASE_COUNT), nullptr);
    EXPECT_EQ(mStore.getVectorType(F, 0), nullptr);
    EXPECT_EQ(mStore.getVectorType(F, 5), nullptr);
    EXPECT_EQ(mStore.getMatrixType(F, 3, 5), nullptr);
}

TEST_F(QislTypeTest, NamesCodesAndTargetNamesOfEveryKind)
{
    const QsTType* s = mStore.createStruct("Light", 0);
    const QsTType* float4 = mStore.getVectorType(F, 4);
    const QsTType* half4 = mStore.getVectorType(QsTType::BASE_HALF, 4);
    struct Case
    {
        const QsTType* type;
        const char* name;
        const char* code;
        const char* hlsl;
        const char* vulkan;
        const char* metal;
        const char* pssl;
    };
    const Case cases[] = {
        {mStore.getScalarType(F), "float", "f", "float", "float", "float", "float"},
        {mStore.getVectorType(F, 1), "float1", "vf1", "float", "float", "float", "float"},
        {mStore.getVectorType(F, 3), "float3", "vf3", "float3", "float3", "float3", "float3"},
        {mStore.getMatrixType(F, 3, 4), "float4x3", "mf43", "float4x3", "float4x3", "float4x3", "float4x3"},
        {mStore.getMatrixType(F, 3, 2), "float2x3", "mf23", "float2x3", "float2x3", "float2x3", "float2x3"},
        // One column prints as the vector of the rows, one row as the vector of the columns.
        {mStore.getMatrixType(F, 1, 4), "float4x1", "mf41", "float4", "float4", "float4", "float4"},
        {mStore.getMatrixType(F, 3, 1), "float1x3", "mf13", "float3", "float3", "float3", "float3"},
        {half4, "half4", "vh4", "min16float4", "min16float4", "half4", "half4"},
        {mStore.getVectorType(QsTType::BASE_INT16, 2), "int16_t2", "vj2", "min16int2", "min16int2", "short2",
         "short2"},
        // uint16_t shares the letter of void.
        {mStore.getVectorType(QsTType::BASE_UINT16, 3), "uint16_t3", "vv3", "min16uint3", "min16uint3", "ushort3",
         "unsigned short3"},
        {mStore.getScalarType(QsTType::BASE_VOID), "void", "v", "void", "void", "void", "void"},
        {mStore.getScalarType(QsTType::BASE_ANY_FLOAT_N), "AnyFloatN", "vf?", nullptr, nullptr, nullptr, nullptr},
        {mStore.getArrayType(mStore.getScalarType(F), 4), "float[4]", "fa4", "float[4]", "float[4]", "float[4]",
         "float[4]"},
        {mStore.getArrayType(mStore.getScalarType(F), 0), "float[]", "fa0", nullptr, nullptr, nullptr, nullptr},
        {mStore.getReferenceType(mStore.getVectorType(F, 3)), "float3&", "rvf3", "float3&", nullptr, nullptr,
         nullptr},
        {mStore.getPointerType(s), "Light*", "pstructXLight", "Light*", nullptr, nullptr, nullptr},
        {mStore.getSamplerType(false), "sampler", "s", "SamplerState", "SamplerState", "sampler", "SamplerState"},
        {mStore.getSamplerType(true), "samplerCmp", "C", "SamplerComparisonState", "SamplerComparisonState",
         "sampler", "SamplerComparisonState"},
        {mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 0), float4), "texture2D<float4, access::read>",
         "tR2ovf4", "Texture2D<float4>", "Texture2D<float4>", "texture2d<float>", "Texture2D<float4>"},
        {mStore.getTextureType(QsTType::TEXTURE_2D, access(0, 1), float4), "texture2D<float4, access::write>",
         "tW2ovf4", "RWTexture2D<float4>", "RWTexture2D<float4>", "texture2d<float, access::write>",
         "RW_Texture2D<float4>"},
        // A writable cube is already an array of faces: no second "Array".
        {mStore.getTextureType(QsTType::TEXTURE_CUBE, access(1, 1, 1), float4),
         "textureCubeArray<float4, access::readwrite>", "tRWCAovf4", "RWTexture2DArray<float4>",
         "RWTexture2DArray<float4>", "texturecube_array<float, access::read_write>", "RW_Texture2D_Array<float4>"},
        {mStore.getTextureType(QsTType::TEXTURE_CUBE, access(1, 0, 1), float4),
         "textureCubeArray<float4, access::read>", "tRCAovf4", "TextureCubeArray<float4>", nullptr, nullptr,
         "TextureCube_Array<float4>"},
        {mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 0, 0, 2), mStore.getScalarType(F)),
         "texture2DShadow<float, access::read>", "tR2Qof", "Texture2D<float>", nullptr, "depth2d<float>", nullptr},
        {mStore.getTextureType(QsTType::TEXTURE_2D_MS, access(1, 0, 0, 1), mStore.getScalarType(F)),
         "texture2DMSDepth<float, access::read>", "tR2MZof", "Texture2DMS<float>", nullptr, "depth2d_ms<float>",
         "MS_Texture2D<float>"},
        // The Vulkan dialect declares texture elements without 16-bit types.
        {mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 0), half4), "texture2D<half4, access::read>",
         "tR2ovh4", "Texture2D<min16float4>", "Texture2D<float4>", "texture2d<half>", "Texture2D<half4>"},
        {mStore.getTextureType(QsTType::TEXTURE_STRUCTURED_BUFFER, access(1, 0), s),
         "structBuffer<Light, access::read>", "tRSostructXLight", "StructuredBuffer<Light>",
         "StructuredBuffer<Light>", "Light*", "RegularBuffer<Light>"},
        {mStore.getTextureType(QsTType::TEXTURE_FRAME_BUFFER, access(1, 0), float4),
         "frameBuffer<float4, access::read>", "tRFBovf4", "FrameBuffer<float4>", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.type, nullptr) << c.name;
        EXPECT_EQ(name(c.type), c.name);
        EXPECT_EQ(code(c.type), c.code) << c.name;
        const char* expected[4] = {c.hlsl, c.vulkan, c.metal, c.pssl};
        for (uint32_t dialect = 0; dialect < 4; ++dialect)
        {
            if (expected[dialect] == nullptr)
                continue;
            EXPECT_EQ(target(c.type, dialect), expected[dialect]) << c.name << " dialect " << dialect;
        }
    }
}

TEST_F(QislTypeTest, NoHalfTypesGiveThe32BitNames)
{
    struct Case
    {
        uint32_t base;
        uint32_t dialect;
        const char* name;
    };
    const Case cases[] = {
        {QsTType::BASE_HALF, DIALECT_HLSL, "float2"},      {QsTType::BASE_HALF, DIALECT_METAL, "half2"},
        {QsTType::BASE_INT16, DIALECT_HLSL, "int2"},       {QsTType::BASE_INT16, DIALECT_PSSL, "int2"},
        {QsTType::BASE_UINT16, DIALECT_METAL, "uint2"},    {QsTType::BASE_UINT16, DIALECT_PSSL, "uint2"},
        {QsTType::BASE_UINT16, DIALECT_HLSL_VULKAN, "uint2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(target(mStore.getVectorType(c.base, 2), c.dialect, true), c.name) << c.base << " " << c.dialect;
}

TEST_F(QislTypeTest, TargetDeclarations)
{
    EXPECT_STREQ(QsTType::getTargetDeclaration(mStore.getMatrixType(F, 3, 4), "world", DIALECT_HLSL).c_str(),
                 "float4x3 world");
    EXPECT_STREQ(QsTType::getTargetDeclaration(mStore.getArrayType(mStore.getMatrixType(F, 3, 2), 8), "bones",
                                               DIALECT_HLSL)
                     .c_str(),
                 "float2x3 bones[8]");
    EXPECT_STREQ(QsTType::getTargetDeclaration(mStore.getReferenceType(mStore.getVectorType(F, 3)), "r", DIALECT_PSSL)
                     .c_str(),
                 "float3 r");
    EXPECT_STREQ(QsTType::getTargetDeclaration(mStore.getScalarType(QsTType::BASE_HALF), "h", DIALECT_HLSL).c_str(),
                 "min16float h");
}

TEST_F(QislTypeTest, ReadOnlyTexturesShareARecordWhateverTheirReadFlag)
{
    const QsTType* float4 = mStore.getVectorType(F, 4);
    const QsTType* none = mStore.getTextureType(QsTType::TEXTURE_2D, access(0, 0), float4);
    EXPECT_EQ(mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 0), float4), none);
    // Writable textures tell read-write and write-only apart.
    const QsTType* writeOnly = mStore.getTextureType(QsTType::TEXTURE_2D, access(0, 1), float4);
    const QsTType* readWrite = mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 1), float4);
    EXPECT_NE(writeOnly, readWrite);
    EXPECT_NE(writeOnly, none);
    EXPECT_NE(mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 0, 1), float4), none);
    EXPECT_NE(mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 0, 0, 2), float4), none);
    EXPECT_NE(mStore.getTextureType(QsTType::TEXTURE_3D, access(1, 0), float4), none);

    const QsTType* element = mStore.createStruct("Particle", 0);
    EXPECT_EQ(element->structDef->isResourceElement, 0u);
    mStore.getTextureType(QsTType::TEXTURE_STRUCTURED_BUFFER, access(1, 0), element);
    EXPECT_EQ(element->structDef->isResourceElement, 1u);
}

TEST_F(QislTypeTest, BoolShapedAndComponentTypesFollowTheShape)
{
    const QsTType* boolScalar = mStore.getScalarType(QsTType::BASE_BOOL);
    EXPECT_EQ(mStore.getBoolShapedType(mStore.getScalarType(F)), boolScalar);
    EXPECT_EQ(mStore.getBoolShapedType(mStore.getVectorType(F, 3)), mStore.getVectorType(QsTType::BASE_BOOL, 3));
    EXPECT_EQ(name(mStore.getBoolShapedType(mStore.getMatrixType(F, 3, 4))), "bool4x3");
    EXPECT_EQ(name(mStore.getBoolShapedType(mStore.getMatrixType(F, 3, 2))), "bool2x3");
    EXPECT_EQ(name(mStore.getBoolShapedType(mStore.getArrayType(mStore.getVectorType(F, 2), 5))), "bool2[5]");
    EXPECT_EQ(mStore.getBoolShapedType(mStore.getSamplerType(false)), boolScalar);

    const QsTType* f = mStore.getScalarType(F);
    EXPECT_EQ(mStore.getComponentType(mStore.getMatrixType(F, 3, 4)), f);
    EXPECT_EQ(mStore.getComponentType(mStore.getVectorType(F, 2)), f);
    EXPECT_EQ(mStore.getComponentType(f), f);
    const QsTType* array = mStore.getArrayType(mStore.getVectorType(F, 2), 3);
    EXPECT_EQ(mStore.getComponentType(array), mStore.getVectorType(F, 2));
    const QsTType* pointer = mStore.getPointerType(f);
    EXPECT_EQ(mStore.getComponentType(pointer), pointer);
    EXPECT_EQ(mStore.getComponentType(mStore.getSamplerType(false)), nullptr);
}

TEST_F(QislTypeTest, ComponentAndRowCounts)
{
    const QsTType* s = mStore.createStruct("Pair", 0);
    QsTStructMember member;
    member.name = "m";
    member.type = mStore.getMatrixType(F, 3, 4);
    s->structDef->addMember(member);
    member.name = "v";
    member.type = mStore.getVectorType(F, 2);
    s->structDef->addMember(member);
    struct Case
    {
        const QsTType* type;
        uint32_t components;
        uint32_t rows;
    };
    const Case cases[] = {
        {mStore.getScalarType(F), 1, 1},
        {mStore.getVectorType(F, 3), 3, 1},
        {mStore.getMatrixType(F, 3, 4), 12, 4},
        {mStore.getMatrixType(F, 3, 2), 6, 2},
        {mStore.getArrayType(mStore.getMatrixType(F, 3, 2), 3), 18, 6},
        {s, 14, 5},
        {mStore.getSamplerType(false), 1, 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QsTType::getComponentCount(c.type), c.components) << name(c.type);
        EXPECT_EQ(QsTType::getRowCount(c.type), c.rows) << name(c.type);
    }
}

TEST_F(QislTypeTest, SpecialiseReplacesGenericScalarsInsideTypes)
{
    const QsTType* any = mStore.getScalarType(QsTType::BASE_ANY_TYPE);
    const QsTType* float3 = mStore.getVectorType(F, 3);
    EXPECT_EQ(mStore.specialize(any, float3), float3);
    EXPECT_EQ(mStore.specialize(mStore.getArrayType(any, 4), float3), mStore.getArrayType(float3, 4));
    const QsTType* anyFloat = mStore.getScalarType(QsTType::BASE_ANY_FLOAT_N);
    const QsTType* genericTexture = mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 0), anyFloat);
    EXPECT_EQ(mStore.specialize(genericTexture, float3),
              mStore.getTextureType(QsTType::TEXTURE_2D, access(1, 0), float3));
    EXPECT_EQ(mStore.specialize(mStore.getPointerType(any), float3), mStore.getPointerType(float3));
    // Records without generic parts come back as they are.
    const QsTType* ints = mStore.getArrayType(mStore.getScalarType(QsTType::BASE_INT), 2);
    EXPECT_EQ(mStore.specialize(ints, float3), ints);
    EXPECT_EQ(mStore.specialize(nullptr, float3), nullptr);

    EXPECT_TRUE(QsTType::isGeneric(mStore.getReferenceType(mStore.getArrayType(any, 2))));
    EXPECT_FALSE(QsTType::isGeneric(mStore.getVectorType(QsTType::BASE_ANY_FLOAT_N, 3)));
    EXPECT_FALSE(QsTType::isGeneric(ints));
}

TEST_F(QislTypeTest, GenericParametersAcceptTheirFamilyAndBindOnce)
{
    const QsTType* anyType = mStore.getScalarType(QsTType::BASE_ANY_TYPE);
    const QsTType* anyFloat = mStore.getScalarType(QsTType::BASE_ANY_FLOAT_N);
    const QsTType* anyInt = mStore.getScalarType(QsTType::BASE_ANY_INT_N);
    const QsTType* anyUint = mStore.getScalarType(QsTType::BASE_ANY_UINT_N);
    struct Case
    {
        const QsTType* parameter;
        const QsTType* argument;
        bool accepted;
        bool binds;
    };
    const Case cases[] = {
        {anyType, mStore.createStruct("S", 0), true, true},
        {anyType, anyFloat, true, false},
        {anyFloat, mStore.getVectorType(QsTType::BASE_HALF, 3), true, true},
        {anyFloat, mStore.getScalarType(QsTType::BASE_INT), false, false},
        {anyFloat, mStore.getMatrixType(F, 3, 4), false, false},
        {anyFloat, anyFloat, true, false},
        {anyFloat, anyType, false, false},
        {anyInt, mStore.getVectorType(QsTType::BASE_INT16, 2), true, true},
        {anyInt, mStore.getScalarType(QsTType::BASE_UINT), false, false},
        {anyUint, mStore.getScalarType(QsTType::BASE_UINT16), true, true},
        {anyUint, anyInt, false, false},
        {mStore.getScalarType(F), mStore.getScalarType(F), false, false},
    };
    for (const Case& c : cases)
    {
        const QsTType* binding = nullptr;
        EXPECT_EQ(QsTType::matchGeneric(c.parameter, c.argument, binding), c.accepted)
            << name(c.parameter) << " <- " << name(c.argument);
        EXPECT_EQ(binding, c.binds ? c.argument : nullptr) << name(c.parameter) << " <- " << name(c.argument);
    }
    // A binding made by an earlier argument stays.
    const QsTType* binding = mStore.getVectorType(F, 3);
    EXPECT_TRUE(QsTType::matchGeneric(anyFloat, mStore.getScalarType(F), binding));
    EXPECT_EQ(binding, mStore.getVectorType(F, 3));
}

TEST_F(QislTypeTest, ResourceAssignmentRules)
{
    const QsTType* float4 = mStore.getVectorType(F, 4);
    auto texture = [&](uint8_t read, uint8_t write, uint8_t array, uint8_t depth) {
        return mStore.getTextureType(QsTType::TEXTURE_2D, access(read, write, array, depth), float4);
    };
    const QsTType* element = mStore.createStruct("Item", 0);
    const QsTType* buffer = mStore.getTextureType(QsTType::TEXTURE_STRUCTURED_BUFFER, access(1, 0), element);
    struct Case
    {
        const QsTType* target;
        const QsTType* source;
        bool assignable;
    };
    const Case cases[] = {
        {texture(1, 0, 0, 0), texture(1, 0, 0, 0), true},
        {texture(0, 1, 0, 0), texture(1, 1, 0, 0), true},  // write-only from read-write
        {texture(1, 1, 0, 0), texture(0, 1, 0, 0), false},
        {texture(1, 0, 0, 1), texture(1, 0, 0, 0), true},  // depth and colour, same access
        {texture(1, 0, 0, 2), texture(1, 0, 0, 0), false}, // shadow only from shadow
        {texture(1, 0, 1, 0), texture(1, 0, 0, 0), false}, // array flags differ
        {mStore.getPointerType(element), mStore.getReferenceType(buffer), true},
        {mStore.getPointerType(element), mStore.getReferenceType(element), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QsTType::isAssignableResource(c.target, c.source), c.assignable)
            << name(c.target) << " = " << name(c.source);
}

TEST_F(QislTypeTest, QualifierTextListsBitsThenDirection)
{
    uint32_t q = QUALIFIER_CONST | QUALIFIER_UNIFORM | QUALIFIER_CENTROID | QUALIFIER_DIRECTION_INOUT;
    EXPECT_STREQ(qualifierText(q, false).c_str(), "const uniform centroid inout ");
    EXPECT_STREQ(qualifierText(q, true).c_str(), "const uniform centroid inout");
    EXPECT_STREQ(qualifierText(QUALIFIER_DIRECTION_IN, false).c_str(), "in ");
    EXPECT_STREQ(qualifierText(QUALIFIER_ASSIMILATED | QUALIFIER_DIRECTION_OUT, false).c_str(), "assimilated out ");
    EXPECT_STREQ(qualifierText(0, true).c_str(), "");
    EXPECT_STREQ(getBaseKindName(QsTType::BASE_UINT16), "uint16_t");
    EXPECT_STREQ(getBaseKindName(12), "unknown type");
}
}
