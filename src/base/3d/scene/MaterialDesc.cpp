#include "base/3d/scene/MaterialDesc.h"

#include <strings.h>

#include <algorithm>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/renderer/Texture.h"

namespace material_desc_detail
{
// -1, 0, 1; two floats that are neither less nor greater count as equal.
template <typename T>
int compareValues(T a, T b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

int compareNoCase(const std::string& a, const std::string& b)
{
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Equal objects are equal; otherwise by file name, a missing texture first.
int compareTextureNames(const Texture* a, const Texture* b)
{
    if (a == b)
        return 0;
    if (a == nullptr || b == nullptr)
        return a == nullptr ? -1 : 1;
    return compareNoCase(a->getName(), b->getName());
}

// Keeps the first non-zero result of a chain of comparisons; true once there is one.
struct FirstDifference
{
    int result = 0;
    bool operator()(int r)
    {
        if (result == 0)
            result = r;
        return result != 0;
    }
};
}

void MaterialDesc::reset()
{
    name = "UnnamedMaterial";
    registerEntity = 1;
    shaderType = 0;
    diffuseMap = normalMap = glossMap = emissiveMap = nullptr;
    reflectionScaling = 0.0f;
    shapesObjectMask = 0xFFFFFFFFu;
    lightsObjectMask = 0xFFFFFFFFu;
    reflectionCamera = 0;
    lodDistanceScaling = 0.5f;
    viewDistanceScaling = 0.5f;
    refractiveIndex = 1.5f;
    reflectionBumpScale = 0.5f;
    hasRefractionMap = 0;
    refractionWithSSRData = 0;
    refractionCoefficient = 1.0f;
    refractionBumpScale = 0.5f;
    bumpDepth = 0.035f;
    allowFog = 1;
    shadowCastingOff = 0;
    alphaBlending = 0;
    customShader = nullptr;
    customShaderVariation = 0;
    customMapCount = 0;
    customTextureArrayCount = 0;
    customParameterCount = 0;
    std::fill(std::begin(customMaps), std::end(customMaps), nullptr);
    for (auto& value : customParameters)
        std::fill(std::begin(value), std::end(value), 0.0f);
    for (auto& array : customTextureArrays)
        array.clear();
    shadingRate = 0;
}

bool MaterialDesc::operator<(const MaterialDesc& o) const
{
    using material_desc_detail::compareValues;
    material_desc_detail::FirstDifference step;
    if (step(compareValues(diffuseMap, o.diffuseMap)) || step(compareValues(normalMap, o.normalMap)) ||
        step(compareValues(glossMap, o.glossMap)) || step(compareValues(emissiveMap, o.emissiveMap)) ||
        step(compareValues(reflectionScaling, o.reflectionScaling)) ||
        step(compareValues(shapesObjectMask, o.shapesObjectMask)) ||
        step(compareValues(lightsObjectMask, o.lightsObjectMask)) ||
        step(compareValues(reflectionCamera, o.reflectionCamera)) ||
        step(compareValues(viewDistanceScaling, o.viewDistanceScaling)) ||
        step(compareValues(lodDistanceScaling, o.lodDistanceScaling)) ||
        step(compareValues(refractiveIndex, o.refractiveIndex)) ||
        step(compareValues(reflectionBumpScale, o.reflectionBumpScale)) ||
        step(compareValues(hasRefractionMap, o.hasRefractionMap)) ||
        step(compareValues(refractionCoefficient, o.refractionCoefficient)) ||
        step(compareValues(refractionBumpScale, o.refractionBumpScale)) ||
        step(compareValues(bumpDepth, o.bumpDepth)) || step(compareValues(allowFog, o.allowFog)) ||
        step(compareValues(shadowCastingOff, o.shadowCastingOff)) ||
        step(compareValues(alphaBlending, o.alphaBlending)) || step(compareValues(customShader, o.customShader)))
        return step.result < 0;
    if (customShader != nullptr)
    {
        if (step(compareValues(customShaderVariation, o.customShaderVariation)) ||
            step(compareValues(customMapCount, o.customMapCount)) ||
            step(compareValues(customTextureArrayCount, o.customTextureArrayCount)) ||
            step(compareValues(customParameterCount, o.customParameterCount)))
            return step.result < 0;
        uint32_t maps = std::min(customMapCount, MAX_CUSTOM_MAPS);
        for (uint32_t i = 0; i < maps; ++i)
            if (step(compareValues(customMaps[i], o.customMaps[i])))
                return step.result < 0;
        uint32_t arrays = std::min(customTextureArrayCount, MAX_TEXTURE_ARRAYS);
        for (uint32_t i = 0; i < arrays; ++i)
        {
            const std::vector<Texture*>& a = customTextureArrays[i];
            const std::vector<Texture*>& b = o.customTextureArrays[i];
            if (step(compareValues(a.size(), b.size())))
                return step.result < 0;
            for (size_t j = 0; j < a.size(); ++j)
                if (step(compareValues(a[j], b[j])))
                    return step.result < 0;
        }
        uint32_t parameters = std::min(customParameterCount, MAX_CUSTOM_PARAMETERS);
        for (uint32_t i = 0; i < parameters; ++i)
            for (int k = 0; k < 4; ++k)
                if (step(compareValues(customParameters[i][k], o.customParameters[i][k])))
                    return step.result < 0;
    }
    if (step(compareValues(shadingRate, o.shadingRate)) || step(compareValues(shaderType, o.shaderType)))
        return step.result < 0;
    return false;
}

bool MaterialDesc::compareByName(const MaterialDesc& a, const MaterialDesc& b)
{
    using material_desc_detail::compareNoCase;
    using material_desc_detail::compareTextureNames;
    using material_desc_detail::compareValues;
    material_desc_detail::FirstDifference step;
    if (step(compareNoCase(a.name, b.name)) || step(compareTextureNames(a.diffuseMap, b.diffuseMap)) ||
        step(compareTextureNames(a.normalMap, b.normalMap)) || step(compareTextureNames(a.glossMap, b.glossMap)) ||
        step(compareTextureNames(a.emissiveMap, b.emissiveMap)) ||
        step(compareValues(a.reflectionScaling, b.reflectionScaling)) ||
        step(compareValues(a.shapesObjectMask, b.shapesObjectMask)) ||
        step(compareValues(a.lightsObjectMask, b.lightsObjectMask)) ||
        step(compareValues(a.lodDistanceScaling, b.lodDistanceScaling)) ||
        step(compareValues(a.viewDistanceScaling, b.viewDistanceScaling)) ||
        step(compareValues(a.refractiveIndex, b.refractiveIndex)) ||
        step(compareValues(a.reflectionBumpScale, b.reflectionBumpScale)) ||
        step(compareValues(a.hasRefractionMap, b.hasRefractionMap)) ||
        step(compareValues(a.refractionWithSSRData, b.refractionWithSSRData)) ||
        step(compareValues(a.refractionCoefficient, b.refractionCoefficient)) ||
        step(compareValues(a.refractionBumpScale, b.refractionBumpScale)) ||
        step(compareValues(a.bumpDepth, b.bumpDepth)) || step(compareValues(a.allowFog, b.allowFog)) ||
        step(compareValues(a.shadowCastingOff, b.shadowCastingOff)) ||
        step(compareValues(a.alphaBlending, b.alphaBlending)))
        return step.result < 0;
    if (a.customShader != b.customShader)
    {
        if (a.customShader == nullptr || b.customShader == nullptr)
            return a.customShader == nullptr;
        if (step(compareNoCase(a.customShader->getFileName(), b.customShader->getFileName())))
            return step.result < 0;
    }
    if (step(compareValues(a.customShaderVariation, b.customShaderVariation)) ||
        step(compareValues(a.customMapCount, b.customMapCount)))
        return step.result < 0;
    const uint32_t maps = std::min(a.customMapCount, MAX_CUSTOM_MAPS);
    for (uint32_t i = 0; i < maps; ++i)
        if (step(compareTextureNames(a.customMaps[i], b.customMaps[i])))
            return step.result < 0;
    if (step(compareValues(a.customTextureArrayCount, b.customTextureArrayCount)))
        return step.result < 0;
    const uint32_t arrays = std::min(a.customTextureArrayCount, MAX_TEXTURE_ARRAYS);
    for (uint32_t i = 0; i < arrays; ++i)
    {
        const std::vector<Texture*>& left = a.customTextureArrays[i];
        const std::vector<Texture*>& right = b.customTextureArrays[i];
        if (step(compareValues(left.size(), right.size())))
            return step.result < 0;
        for (size_t j = 0; j < left.size(); ++j)
            if (step(compareTextureNames(left[j], right[j])))
                return step.result < 0;
    }
    if (step(compareValues(a.customParameterCount, b.customParameterCount)))
        return step.result < 0;
    const uint32_t parameters = std::min(a.customParameterCount, MAX_CUSTOM_PARAMETERS);
    for (uint32_t i = 0; i < parameters; ++i)
        for (int k = 0; k < 4; ++k)
            if (step(compareValues(a.customParameters[i][k], b.customParameters[i][k])))
                return step.result < 0;
    if (step(compareValues(a.shadingRate, b.shadingRate)) || step(compareValues(a.shaderType, b.shaderType)))
        return step.result < 0;
    return false;
}
