#pragma once
// The plain value from which materials are built and by which equal materials are shared. It names
// textures and the custom shader without holding references: whoever fills it keeps them alive
// while it is used. Its ordering is the key of the material cache.
#include <cstdint>
#include <string>
#include <vector>

class CustomShader;
class Texture;

class MaterialDesc
{
public:
    static constexpr uint32_t MAX_CUSTOM_MAPS = 20;
    static constexpr uint32_t MAX_TEXTURE_ARRAYS = 8;
    static constexpr uint32_t MAX_CUSTOM_PARAMETERS = 20;

    MaterialDesc() { reset(); }
    MaterialDesc(const MaterialDesc&) = default;
    MaterialDesc& operator=(const MaterialDesc&) = default;
    virtual ~MaterialDesc() = default;

    // Every field to its default; the texture arrays emptied.
    void reset();
    // The material key: content only. Name, register flag and the SSR refraction flag are not part
    // of it; custom maps, arrays and parameters count only when both use the same custom shader.
    bool operator<(const MaterialDesc& other) const;
    // The order materials are saved in: the name without regard to letter case, then the file names
    // of the four standard maps (also without regard to case), the reflection and refraction
    // settings, the flags, the custom shader's file name and variation, the custom maps and arrays
    // by file name, the parameter values, the shading rate and the shader type.
    static bool compareByName(const MaterialDesc& a, const MaterialDesc& b);

    std::string name;
    int32_t registerEntity;
    int32_t shaderType;
    Texture* diffuseMap;
    Texture* normalMap;
    Texture* glossMap;
    Texture* emissiveMap;
    float reflectionScaling;
    uint32_t shapesObjectMask;
    uint32_t lightsObjectMask;
    uint32_t reflectionCamera;
    float lodDistanceScaling;
    float viewDistanceScaling;
    float refractiveIndex;
    float reflectionBumpScale;
    uint8_t hasRefractionMap;
    uint8_t refractionWithSSRData;
    float refractionCoefficient;
    float refractionBumpScale;
    float bumpDepth;
    uint8_t allowFog;
    uint8_t shadowCastingOff;
    uint8_t alphaBlending;
    CustomShader* customShader;
    uint32_t customShaderVariation;
    uint32_t customMapCount;
    uint32_t customTextureArrayCount;
    uint32_t customParameterCount;
    Texture* customMaps[MAX_CUSTOM_MAPS];
    float customParameters[MAX_CUSTOM_PARAMETERS][4];
    std::vector<Texture*> customTextureArrays[MAX_TEXTURE_ARRAYS];
    int32_t shadingRate;
};
