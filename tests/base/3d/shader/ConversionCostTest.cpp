// Argument-to-parameter costs of overload resolution.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/ConversionCost.h"

namespace conversion_cost_test
{
constexpr uint32_t F = QsTType::BASE_FLOAT;
constexpr uint32_t H = QsTType::BASE_HALF;
constexpr uint32_t I = QsTType::BASE_INT;
constexpr uint32_t U = QsTType::BASE_UINT;
constexpr uint32_t I16 = QsTType::BASE_INT16;
constexpr uint32_t U16 = QsTType::BASE_UINT16;
constexpr uint32_t B = QsTType::BASE_BOOL;

class ConversionCostTest : public ::testing::Test
{
protected:
    int32_t cost(const QsTType* parameter, const QsTType* argument, bool narrowing = false)
    {
        const QsTType* binding = nullptr;
        return conversionCost(parameter, argument, narrowing, binding);
    }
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

    ArenaAllocator mArena{8192};
    ArenaScope mScope{&mArena};
    QislCompiler mStore;
};

TEST_F(ConversionCostTest, BasicConversionsFollowTheImplicitTable)
{
    struct Case
    {
        uint32_t parameter;
        int32_t argument;
        int32_t strict;
        int32_t narrowing;
    };
    const Case cases[] = {
        {F, H, 2, 2},    {H, F, -1, 2},   {I, U16, 3, 3},  {F, F, 0, 0},    {U, I, 2, 2},    {F, I, -1, 3},
        {H, I, -1, 4},   {F, U, -1, 5},   {H, U16, -1, 6}, {I16, I, -1, 3}, {U16, U, -1, 3}, {U16, I16, 3, 3},
        {I, F, -1, -1},  {U, H, -1, -1},  {B, B, 0, 0},    {B, I, -1, -1},  {I, B, -1, -1},  {F, 4, -1, -1},
        {F, 12, -1, -1}, {QsTType::BASE_ANY_FLOAT_N, F, -1, -1},
    };
    for (const Case& c : cases)
    {
        const QsTType* parameter = mStore.getScalarType(c.parameter);
        EXPECT_EQ(basicConversionCost(parameter, c.argument, false), c.strict) << c.argument << " -> " << c.parameter;
        EXPECT_EQ(basicConversionCost(parameter, c.argument, true), c.narrowing) << c.argument << " -> " << c.parameter;
    }
    EXPECT_EQ(basicConversionCost(mStore.getMatrixType(F, 3, 4), H, false), 2);
    EXPECT_EQ(basicConversionCost(mStore.getSamplerType(false), F, false), -1);
}

TEST_F(ConversionCostTest, NumericShapesMustMatchExceptForScalarArguments)
{
    const QsTType* float4x3 = mStore.getMatrixType(F, 3, 4);
    const QsTType* float2x3 = mStore.getMatrixType(F, 3, 2);
    struct Case
    {
        const QsTType* parameter;
        const QsTType* argument;
        int32_t cost;
    };
    const Case cases[] = {
        {float4x3, float4x3, 0},
        {float4x3, mStore.getMatrixType(H, 3, 4), 2},
        {float4x3, mStore.getMatrixType(F, 4, 3), -1},
        {float2x3, mStore.getMatrixType(H, 3, 2), 2},
        {float2x3, float4x3, -1},
        {float2x3, mStore.getScalarType(H), 0x12},
        {mStore.getVectorType(F, 3), mStore.getScalarType(F), 0x10},
        {mStore.getVectorType(F, 3), mStore.getVectorType(H, 3), 2},
        {mStore.getVectorType(F, 3), mStore.getVectorType(F, 4), -1},
        {mStore.getScalarType(F), mStore.getVectorType(F, 3), -1},
        {mStore.getVectorType(F, 3), float4x3, -1},
        {mStore.getScalarType(QsTType::BASE_VOID), mStore.getScalarType(F), -1},
        {mStore.getScalarType(F), mStore.getScalarType(QsTType::BASE_ANY_FLOAT_N), -1},
        {mStore.getScalarType(F), mStore.createStruct("S", 0), -1},
        {mStore.getSamplerType(true), mStore.getSamplerType(false), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cost(c.parameter, c.argument), c.cost) << name(c.parameter) << " <- " << name(c.argument);
}

TEST_F(ConversionCostTest, GenericParametersBindAndLaterOnesConvertToTheBinding)
{
    const QsTType* anyFloat = mStore.getScalarType(QsTType::BASE_ANY_FLOAT_N);
    const QsTType* float3 = mStore.getVectorType(F, 3);
    const QsTType* binding = nullptr;
    EXPECT_EQ(conversionCost(anyFloat, float3, false, binding), 0);
    EXPECT_EQ(binding, float3);
    EXPECT_EQ(conversionCost(anyFloat, float3, false, binding), 0);
    EXPECT_EQ(conversionCost(anyFloat, mStore.getScalarType(H), false, binding), 0x12);
    EXPECT_EQ(conversionCost(anyFloat, mStore.getVectorType(H, 2), false, binding), -1);
    EXPECT_EQ(conversionCost(anyFloat, mStore.getScalarType(I), false, binding), -1);
    EXPECT_EQ(binding, float3);

    // A generic argument is accepted without binding.
    binding = nullptr;
    EXPECT_EQ(conversionCost(anyFloat, anyFloat, false, binding), 0);
    EXPECT_EQ(binding, nullptr);

    // Arrays: unsized parameters take any size, sized ones their own size; elements must match exactly.
    const QsTType* any = mStore.getScalarType(QsTType::BASE_ANY_TYPE);
    binding = nullptr;
    EXPECT_EQ(conversionCost(mStore.getArrayType(any, 0), mStore.getArrayType(float3, 5), false, binding), 0);
    EXPECT_EQ(binding, float3);
    binding = nullptr;
    EXPECT_EQ(conversionCost(mStore.getArrayType(any, 4), mStore.getArrayType(float3, 4), false, binding), 0);
    EXPECT_EQ(cost(mStore.getArrayType(any, 4), mStore.getArrayType(float3, 5)), -1);
    EXPECT_EQ(cost(mStore.getArrayType(float3, 0), mStore.getArrayType(mStore.getVectorType(H, 3), 2)), -1);
    EXPECT_EQ(cost(mStore.getArrayType(float3, 0), float3), -1);
}

TEST_F(ConversionCostTest, StructsReferencesAndTextures)
{
    const QsTType* any = mStore.getScalarType(QsTType::BASE_ANY_TYPE);
    const QsTType* box = mStore.createStruct("Box", 0);
    QsTStructMember value;
    value.name = "value";
    value.type = any;
    box->structDef->addMember(value);
    const QsTType* float2 = mStore.getVectorType(F, 2);
    const QsTType* boxOfFloat2 = mStore.specialize(box, float2);
    const QsTType* boxOfInt = mStore.specialize(box, mStore.getScalarType(I));
    const QsTType* binding = nullptr;
    EXPECT_EQ(conversionCost(box, boxOfFloat2, false, binding), 0);
    EXPECT_EQ(binding, float2);
    EXPECT_EQ(conversionCost(box, boxOfInt, false, binding), -1);
    EXPECT_EQ(cost(boxOfFloat2, boxOfInt), -1);
    EXPECT_EQ(cost(mStore.createStruct("Other", 0), boxOfInt), -1);

    const QsTType* float4 = mStore.getVectorType(F, 4);
    EXPECT_EQ(cost(mStore.getReferenceType(float4), float4), 0);
    EXPECT_EQ(cost(mStore.getReferenceType(float4), mStore.getVectorType(H, 4)), -1);

    auto texture = [&](uint32_t dimension, TextureAccess a, const QsTType* element) {
        return mStore.getTextureType(dimension, a, element);
    };
    const QsTType* t2 = texture(QsTType::TEXTURE_2D, access(1, 0), float4);
    struct Case
    {
        const QsTType* parameter;
        const QsTType* argument;
        int32_t cost;
    };
    const Case cases[] = {
        {texture(QsTType::TEXTURE_2D, access(0, 1), float4), texture(QsTType::TEXTURE_2D, access(1, 1), float4), 1},
        {texture(QsTType::TEXTURE_2D, access(1, 0, 0, 1), float4), t2, 1},
        {texture(QsTType::TEXTURE_2D, access(1, 0, 0, 2), float4), t2, -1},
        {texture(QsTType::TEXTURE_2D, access(1, 1), float4), texture(QsTType::TEXTURE_2D, access(0, 1), float4), -1},
        {texture(QsTType::TEXTURE_3D, access(1, 0), float4), t2, -1},
        {texture(QsTType::TEXTURE_2D, access(1, 0), mStore.getVectorType(H, 4)), t2, -1},
        {texture(QsTType::TEXTURE_2D, access(1, 0), mStore.getScalarType(QsTType::BASE_ANY_FLOAT_N)), t2, 0},
        {texture(QsTType::TEXTURE_2D, access(1, 0, 1), float4), t2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cost(c.parameter, c.argument), c.cost) << name(c.parameter) << " <- " << name(c.argument);
}
}
