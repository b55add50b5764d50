// The material description is a plain value: a new one equals a reset one, copies carry every map
// slot whatever the counts say, and a reset forgets textures without touching their references.
#include <gtest/gtest.h>

#include <cstring>

#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/MaterialDesc.h"

namespace material_desc_test
{
const float GREY[4] = {0.5f, 0.5f, 0.5f, 1.0f};

// Every field, so two descriptions compare whole.
void expectSame(const MaterialDesc& a, const MaterialDesc& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.registerEntity, b.registerEntity);
    EXPECT_EQ(a.shaderType, b.shaderType);
    EXPECT_EQ(a.diffuseMap, b.diffuseMap);
    EXPECT_EQ(a.normalMap, b.normalMap);
    EXPECT_EQ(a.glossMap, b.glossMap);
    EXPECT_EQ(a.emissiveMap, b.emissiveMap);
    EXPECT_EQ(a.reflectionScaling, b.reflectionScaling);
    EXPECT_EQ(a.shapesObjectMask, b.shapesObjectMask);
    EXPECT_EQ(a.lightsObjectMask, b.lightsObjectMask);
    EXPECT_EQ(a.reflectionCamera, b.reflectionCamera);
    EXPECT_EQ(a.lodDistanceScaling, b.lodDistanceScaling);
    EXPECT_EQ(a.viewDistanceScaling, b.viewDistanceScaling);
    EXPECT_EQ(a.refractiveIndex, b.refractiveIndex);
    EXPECT_EQ(a.reflectionBumpScale, b.reflectionBumpScale);
    EXPECT_EQ(a.hasRefractionMap, b.hasRefractionMap);
    EXPECT_EQ(a.refractionWithSSRData, b.refractionWithSSRData);
    EXPECT_EQ(a.refractionCoefficient, b.refractionCoefficient);
    EXPECT_EQ(a.refractionBumpScale, b.refractionBumpScale);
    EXPECT_EQ(a.bumpDepth, b.bumpDepth);
    EXPECT_EQ(a.allowFog, b.allowFog);
    EXPECT_EQ(a.shadowCastingOff, b.shadowCastingOff);
    EXPECT_EQ(a.alphaBlending, b.alphaBlending);
    EXPECT_EQ(a.customShader, b.customShader);
    EXPECT_EQ(a.customShaderVariation, b.customShaderVariation);
    EXPECT_EQ(a.customMapCount, b.customMapCount);
    EXPECT_EQ(a.customTextureArrayCount, b.customTextureArrayCount);
    EXPECT_EQ(a.customParameterCount, b.customParameterCount);
    for (uint32_t i = 0; i < MaterialDesc::MAX_CUSTOM_MAPS; ++i)
        EXPECT_EQ(a.customMaps[i], b.customMaps[i]) << i;
    EXPECT_EQ(std::memcmp(a.customParameters, b.customParameters, sizeof(a.customParameters)), 0);
    for (uint32_t i = 0; i < MaterialDesc::MAX_TEXTURE_ARRAYS; ++i)
        EXPECT_EQ(a.customTextureArrays[i], b.customTextureArrays[i]) << i;
    EXPECT_EQ(a.shadingRate, b.shadingRate);
}

TEST(MaterialDesc, ANewDescriptionEqualsAResetOne)
{
    MaterialDesc fresh;
    EXPECT_EQ(fresh.name, "UnnamedMaterial");
    EXPECT_EQ(fresh.registerEntity, 1);
    EXPECT_EQ(fresh.allowFog, 1);
    EXPECT_EQ(fresh.shapesObjectMask, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.lightsObjectMask, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(fresh.lodDistanceScaling, 0.5f);
    EXPECT_FLOAT_EQ(fresh.viewDistanceScaling, 0.5f);
    EXPECT_FLOAT_EQ(fresh.refractiveIndex, 1.5f);
    EXPECT_FLOAT_EQ(fresh.reflectionBumpScale, 0.5f);
    EXPECT_FLOAT_EQ(fresh.refractionCoefficient, 1.0f);
    EXPECT_FLOAT_EQ(fresh.refractionBumpScale, 0.5f);
    EXPECT_FLOAT_EQ(fresh.bumpDepth, 0.035f);

    MaterialDesc used;
    used.name = "Used";
    used.shaderType = 3;
    used.bumpDepth = 2.0f;
    used.customMapCount = 4;
    used.customMaps[7] = reinterpret_cast<Texture*>(0x10);
    used.customParameters[19][3] = 9.0f;
    used.customTextureArrays[2].push_back(nullptr);
    used.shadingRate = 6;
    used.reset();
    expectSame(fresh, used);
}

TEST(MaterialDesc, ACopyCarriesEveryMapSlotAndAResetKeepsReferences)
{
    SingleColorTexture first("first", GREY, 1, 1);
    SingleColorTexture second("second", GREY, 2, 1);
    const int32_t firstCount = first.getRefCount();
    const int32_t secondCount = second.getRefCount();

    MaterialDesc source;
    source.customMapCount = 2;
    for (uint32_t i = 0; i < MaterialDesc::MAX_CUSTOM_MAPS; ++i)
        source.customMaps[i] = i % 2 == 0 ? &first : &second;
    source.customParameters[15][2] = 4.0f;
    source.customTextureArrays[7] = {&first, nullptr, &second};
    const MaterialDesc copy = source;
    expectSame(copy, source);
    MaterialDesc assigned;
    assigned = source;
    expectSame(assigned, source);

    source.reset();
    for (const auto& list : source.customTextureArrays)
        EXPECT_TRUE(list.empty());
    EXPECT_EQ(first.getRefCount(), firstCount);
    EXPECT_EQ(second.getRefCount(), secondCount);
}
}
