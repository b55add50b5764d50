#include "base/3d/scene/QsMaterial.h"

#include <algorithm>
#include <cstring>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/VertexEncoding.h"
#include "base/misc/Log.h"

namespace qs_material_detail
{
// Per pass kind: b0, b1, b2 blend, b3 fog, b4 shadow, b5 shaded.
constexpr uint8_t PASS_FLAGS[QsMaterial::NUM_PASS_KINDS][6] = {
    {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}, {1, 1, 0, 0, 0, 1}, {1, 1, 1, 1, 0, 1},
    {0, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}, {0, 1, 1, 0, 0, 1}};

uint64_t mixHash(uint64_t h, uint64_t v)
{
    return (h ^ v) * 0x5851f42d4c957f2dull + 0xdead1337beef6800ull;
}

void addRefTexture(Texture* texture)
{
    if (texture != nullptr)
        texture->addRef();
}

void releaseTexture(Texture* texture)
{
    if (texture != nullptr)
        texture->release();
}

const char* textureName(const Texture* texture)
{
    return texture != nullptr ? texture->getName().c_str() : "";
}

uint32_t programIndexOf(const CustomShader::PassHandler& handler, uint32_t variation)
{
    return variation < handler.programIndices.size() ? handler.programIndices[variation] : 0u;
}
}

QsMaterial::QsMaterial(const MaterialDesc& desc) : RefCounted(), Entity(desc.name.c_str(), desc.registerEntity != 0)
{
    using namespace qs_material_detail;
    addTypeBits(EntityType::QsMaterial);
    mShaderType = desc.shaderType;
    mDiffuseMap = desc.diffuseMap;
    mNormalMap = desc.normalMap;
    mGlossMap = desc.glossMap;
    mEmissiveMap = desc.emissiveMap;
    for (Texture* t : {mDiffuseMap, mNormalMap, mGlossMap, mEmissiveMap})
        addRefTexture(t);
    mReflectionScaling = desc.reflectionScaling;
    mShapesObjectMask = desc.shapesObjectMask;
    mLightsObjectMask = desc.lightsObjectMask;
    mReflectionCamera = desc.reflectionCamera;
    mLodDistanceScaling = desc.lodDistanceScaling;
    mViewDistanceScaling = desc.viewDistanceScaling;
    mHasRefractionMap = desc.hasRefractionMap;
    mRefractionWithSSRData = desc.refractionWithSSRData;
    mRefractiveIndex = desc.refractiveIndex;
    mAlphaBlending = desc.alphaBlending;
    mAllowFog = desc.allowFog;
    mShadowCastingOff = desc.shadowCastingOff;
    float n = desc.refractiveIndex;
    float f0 = n == -1.0f ? 0.0f : ((1.0f - n) * (1.0f - n)) / ((1.0f + n) * (1.0f + n));
    mSurfaceConstants[0] = desc.bumpDepth;
    mSurfaceConstants[1] = f0;
    mSurfaceConstants[2] = desc.reflectionScaling;
    mSurfaceConstants[3] = desc.reflectionBumpScale;
    mSurfaceConstants[4] = desc.refractionCoefficient;
    mSurfaceConstants[5] = desc.refractionBumpScale;

    mCustomShader = desc.customShader;
    if (mCustomShader != nullptr)
    {
        mCustomShader->addRef();
        mCustomShaderVariation = desc.customShaderVariation;
        const CustomShader::Variation* variation = mCustomShader->getVariation(mCustomShaderVariation);
        if (variation != nullptr)
        {
            mCustomMaps.assign(variation->textures.size(), nullptr);
            uint32_t maps = std::min<uint32_t>({static_cast<uint32_t>(mCustomMaps.size()), desc.customMapCount,
                                                MaterialDesc::MAX_CUSTOM_MAPS});
            for (uint32_t i = 0; i < maps; ++i)
            {
                mCustomMaps[i] = desc.customMaps[i];
                addRefTexture(mCustomMaps[i]);
            }
            mCustomTextureArrays.resize(variation->textureArrays.size());
            uint32_t arrays = std::min<uint32_t>({static_cast<uint32_t>(mCustomTextureArrays.size()),
                                                  desc.customTextureArrayCount, MaterialDesc::MAX_TEXTURE_ARRAYS});
            for (uint32_t i = 0; i < mCustomTextureArrays.size(); ++i)
            {
                uint32_t declared = mCustomShader->getTextureArray(mCustomShaderVariation, i)->arraySize;
                const std::vector<Texture*>* given = i < arrays ? &desc.customTextureArrays[i] : nullptr;
                if (declared == CustomShader::DYNAMIC_ARRAY_SIZE)
                {
                    mDynamicArrayMask |= 1u << i;
                    if (given != nullptr)
                        mCustomTextureArrays[i] = *given;
                }
                else
                {
                    mCustomTextureArrays[i].assign(declared, nullptr);
                    if (given != nullptr)
                        for (size_t j = 0; j < declared && j < given->size(); ++j)
                            mCustomTextureArrays[i][j] = (*given)[j];
                }
                for (Texture* t : mCustomTextureArrays[i])
                    addRefTexture(t);
            }
            mCustomParameters.assign(4 * variation->parameters.size(), 0.0f);
            uint32_t parameters = std::min<uint32_t>({static_cast<uint32_t>(variation->parameters.size()),
                                                      desc.customParameterCount, MaterialDesc::MAX_CUSTOM_PARAMETERS});
            for (uint32_t i = 0; i < parameters; ++i)
                std::memcpy(&mCustomParameters[4 * i], desc.customParameters[i], 4 * sizeof(float));
        }
    }
    updateVertexRequirements();
    mTexturesChanged = 1;
    mShadingRate = desc.shadingRate;
}

QsMaterial::~QsMaterial()
{
    using qs_material_detail::releaseTexture;
    for (Texture* t : {mDiffuseMap, mNormalMap, mGlossMap, mEmissiveMap})
        releaseTexture(t);
    mDiffuseMap = mNormalMap = mGlossMap = mEmissiveMap = nullptr;
    clearCustomShader();
}

void QsMaterial::deleteThis()
{
    MaterialManager::getInstance().releaseMaterial(this);
}

void QsMaterial::clearCustomShader()
{
    using qs_material_detail::releaseTexture;
    for (Texture* t : mCustomMaps)
        releaseTexture(t);
    mCustomMaps.clear();
    for (auto& array : mCustomTextureArrays)
        for (Texture* t : array)
            releaseTexture(t);
    mCustomTextureArrays.clear();
    mCustomParameters.clear();
    mDynamicArrayMask = 0;
    CustomShader* shader = mCustomShader;
    mCustomShader = nullptr;
    mCustomShaderVariation = 0;
    if (shader != nullptr)
        shader->release();
}

void QsMaterial::getDesc(MaterialDesc& desc) const
{
    desc.reset();
    desc.name = getName() != nullptr ? getName() : "";
    desc.registerEntity = isRegistered() ? 1 : 0;
    desc.shaderType = mShaderType;
    desc.diffuseMap = mDiffuseMap;
    desc.normalMap = mNormalMap;
    desc.glossMap = mGlossMap;
    desc.emissiveMap = mEmissiveMap;
    desc.reflectionScaling = mReflectionScaling;
    desc.shapesObjectMask = mShapesObjectMask;
    desc.lightsObjectMask = mLightsObjectMask;
    desc.reflectionCamera = mReflectionCamera;
    desc.lodDistanceScaling = mLodDistanceScaling;
    desc.viewDistanceScaling = mViewDistanceScaling;
    desc.refractiveIndex = mRefractiveIndex;
    desc.reflectionBumpScale = mSurfaceConstants[3];
    desc.hasRefractionMap = mHasRefractionMap;
    desc.refractionWithSSRData = mRefractionWithSSRData;
    desc.refractionCoefficient = mSurfaceConstants[4];
    desc.refractionBumpScale = mSurfaceConstants[5];
    desc.bumpDepth = mSurfaceConstants[0];
    desc.allowFog = mAllowFog;
    desc.shadowCastingOff = mShadowCastingOff;
    desc.alphaBlending = mAlphaBlending;
    desc.customShader = mCustomShader;
    desc.customShaderVariation = mCustomShaderVariation;
    desc.customMapCount = std::min(getNumCustomMaps(), MaterialDesc::MAX_CUSTOM_MAPS);
    for (uint32_t i = 0; i < desc.customMapCount; ++i)
        desc.customMaps[i] = mCustomMaps[i];
    desc.customTextureArrayCount = std::min(getNumCustomTextureArrays(), MaterialDesc::MAX_TEXTURE_ARRAYS);
    for (uint32_t i = 0; i < desc.customTextureArrayCount; ++i)
        desc.customTextureArrays[i] = mCustomTextureArrays[i];
    desc.customParameterCount = std::min(getNumCustomParameters(), MaterialDesc::MAX_CUSTOM_PARAMETERS);
    for (uint32_t i = 0; i < desc.customParameterCount; ++i)
        std::memcpy(desc.customParameters[i], &mCustomParameters[4 * i], 4 * sizeof(float));
    desc.shadingRate = mShadingRate;
}

QsMaterial* QsMaterial::clone() const
{
    MaterialDesc desc;
    getDesc(desc);
    QsMaterial* copy = new QsMaterial(desc);
    std::memcpy(copy->mShaderKeys, mShaderKeys, sizeof(mShaderKeys));
    copy->mTexturesChanged = mTexturesChanged;
    copy->mTextureSetHashes[0] = mTextureSetHashes[0];
    copy->addRef();
    return copy;
}

bool QsMaterial::isAlphaTested() const
{
    if (mAlphaBlending != 0)
        return false;
    if (mCustomShader != nullptr)
    {
        if (mCustomShader->isAlphaIgnoredInAllLods())
            return false;
        if (mCustomShader->isAlphaForcedInSomeLod())
            return true;
    }
    if (mDiffuseMap != nullptr)
        return mDiffuseMap->hasAlpha();
    if (mEmissiveMap != nullptr)
        return mEmissiveMap->hasAlpha();
    return false;
}

uint32_t QsMaterial::getNormalMapKind() const
{
    if (mNormalMap == nullptr)
        return 0;
    if (mNormalMap->hasAlpha())
        return 3;
    return mNormalMap->getFormatCode() == Texture::FORMAT_NORMAL_TWO_CHANNEL ? 1 : 2;
}

void QsMaterial::swapTexture(Texture*& slot, Texture* texture)
{
    qs_material_detail::addRefTexture(texture);
    Texture* old = slot;
    slot = texture;
    qs_material_detail::releaseTexture(old);
}

void QsMaterial::setDiffuseMap(Texture* texture)
{
    if (texture == mDiffuseMap)
        return;
    bool oldPresent = mDiffuseMap != nullptr;
    bool oldAlpha = oldPresent && mDiffuseMap->hasAlpha();
    swapTexture(mDiffuseMap, texture);
    if (oldPresent != (texture != nullptr) || oldAlpha != (texture != nullptr && texture->hasAlpha()))
        updateShaderVariation();
    mTexturesChanged = 1;
}

void QsMaterial::setNormalMap(Texture* texture)
{
    if (texture == mNormalMap)
        return;
    uint32_t oldKind = getNormalMapKind();
    swapTexture(mNormalMap, texture);
    if (getNormalMapKind() != oldKind)
        updateShaderVariation();
    updateVertexRequirements();
    mTexturesChanged = 1;
}

void QsMaterial::sizeCustomSlots(bool)
{
    const CustomShader::Variation* variation =
        mCustomShader != nullptr ? mCustomShader->getVariation(mCustomShaderVariation) : nullptr;
    using qs_material_detail::releaseTexture;
    for (Texture* t : mCustomMaps)
        releaseTexture(t);
    for (auto& array : mCustomTextureArrays)
        for (Texture* t : array)
            releaseTexture(t);
    mCustomMaps.clear();
    mCustomTextureArrays.clear();
    mDynamicArrayMask = 0;
    mCustomParameters.clear();
    if (variation == nullptr)
        return;
    mCustomMaps.assign(variation->textures.size(), nullptr);
    mCustomTextureArrays.resize(variation->textureArrays.size());
    for (uint32_t i = 0; i < mCustomTextureArrays.size(); ++i)
    {
        uint32_t declared = mCustomShader->getTextureArray(mCustomShaderVariation, i)->arraySize;
        if (declared == CustomShader::DYNAMIC_ARRAY_SIZE)
            mDynamicArrayMask |= 1u << i;
        else
            mCustomTextureArrays[i].assign(declared, nullptr);
    }
    mCustomParameters.assign(4 * variation->parameters.size(), 0.0f);
}

void QsMaterial::setCustomShader(CustomShader* shader, uint32_t variation)
{
    if (shader != nullptr && shader == mCustomShader)
    {
        setCustomShaderVariation(variation, false);
        return;
    }
    clearCustomShader();
    if (shader != nullptr)
    {
        shader->addRef();
        mCustomShader = shader;
        mCustomShaderVariation = variation;
        sizeCustomSlots(false);
    }
    updateShaderVariation();
    updateVertexRequirements();
    mTexturesChanged = 1;
}

void QsMaterial::setCustomShaderVariation(uint32_t variation, bool keepValues)
{
    using namespace qs_material_detail;
    if (mCustomShader != nullptr && variation != mCustomShaderVariation &&
        mCustomShader->getVariation(variation) != nullptr)
    {
        uint32_t oldVariation = mCustomShaderVariation;
        std::vector<Texture*> oldMaps;
        std::vector<std::vector<Texture*>> oldArrays;
        std::vector<float> oldParameters;
        oldMaps.swap(mCustomMaps);
        oldArrays.swap(mCustomTextureArrays);
        oldParameters.swap(mCustomParameters);
        mCustomShaderVariation = variation;
        sizeCustomSlots(keepValues);
        if (keepValues)
        {
            const CustomShader::Variation* v = mCustomShader->getVariation(variation);
            for (uint32_t i = 0; i < v->parameters.size(); ++i)
                std::memcpy(&mCustomParameters[4 * i], mCustomShader->getParameter(variation, i)->value, 4 * sizeof(float));
            for (uint32_t i = 0; 4 * i < oldParameters.size(); ++i)
            {
                const CustomShader::Parameter* p = mCustomShader->getParameter(oldVariation, i);
                uint32_t slot = 0;
                if (p != nullptr && mCustomShader->getParameterIndex(variation, p->name.c_str(), slot))
                    std::memcpy(&mCustomParameters[4 * slot], &oldParameters[4 * i], 4 * sizeof(float));
            }
            for (uint32_t i = 0; i < oldMaps.size(); ++i)
            {
                const CustomShader::Texture* t = mCustomShader->getTexture(oldVariation, i);
                uint32_t slot = 0;
                if (oldMaps[i] != nullptr && t != nullptr && mCustomShader->getTextureIndex(variation, t->name.c_str(), slot))
                    setCustomMap(slot, oldMaps[i]);
            }
            for (uint32_t i = 0; i < oldArrays.size(); ++i)
            {
                const CustomShader::Texture* t = mCustomShader->getTextureArray(oldVariation, i);
                uint32_t slot = 0;
                if (oldArrays[i].empty() || t == nullptr ||
                    !mCustomShader->getTextureArrayIndex(variation, t->name.c_str(), slot))
                    continue;
                if ((mDynamicArrayMask & (1u << slot)) != 0)
                    resizeCustomTextureArray(slot, static_cast<uint32_t>(oldArrays[i].size()));
                for (uint32_t j = 0; j < oldArrays[i].size() && j < mCustomTextureArrays[slot].size(); ++j)
                    setCustomTextureArrayElement(slot, j, oldArrays[i][j]);
            }
            for (uint32_t i = 0; i < mCustomMaps.size(); ++i)
            {
                const CustomShader::Texture* t = mCustomShader->getTexture(variation, i);
                if (mCustomMaps[i] == nullptr && !t->defaultFile.empty())
                    mCustomMaps[i] = loadTextureResource(t->defaultFile.c_str(), t->srgb, 1);
            }
            for (uint32_t i = 0; i < mCustomTextureArrays.size(); ++i)
            {
                const CustomShader::Texture* t = mCustomShader->getTextureArray(variation, i);
                if ((mDynamicArrayMask & (1u << i)) != 0 || t->defaultFile.empty())
                    continue;
                for (Texture*& element : mCustomTextureArrays[i])
                    if (element == nullptr)
                        element = loadTextureResource(t->defaultFile.c_str(), t->srgb, 1);
            }
        }
        for (Texture* t : oldMaps)
            releaseTexture(t);
        for (auto& array : oldArrays)
            for (Texture* t : array)
                releaseTexture(t);
        for (uint32_t h = 0; h < mCustomShader->mPassHandlers.size() && h < 3; ++h)
        {
            uint64_t program = programIndexOf(mCustomShader->mPassHandlers[h], variation);
            for (uint32_t k = h; k < NUM_SHADER_KEYS; k += 3)
                if (mShaderKeys[k] != 0)
                    mShaderKeys[k] = (mShaderKeys[k] & 0xFFFFFFFFull) | (program << 32);
        }
    }
    updateVertexRequirements();
    mTexturesChanged = 1;
}

void QsMaterial::setCustomMap(uint32_t slot, Texture* texture)
{
    if (slot < mCustomMaps.size())
    {
        swapTexture(mCustomMaps[slot], texture);
        mTexturesChanged = 1;
    }
}

void QsMaterial::setCustomParameter(uint32_t slot, const float value[4])
{
    if (slot < getNumCustomParameters())
        std::memcpy(&mCustomParameters[4 * slot], value, 4 * sizeof(float));
}

void QsMaterial::setCustomTextureArrayElement(uint32_t array, uint32_t element, Texture* texture)
{
    if (array < mCustomTextureArrays.size() && element < mCustomTextureArrays[array].size())
    {
        swapTexture(mCustomTextureArrays[array][element], texture);
        mTexturesChanged = 1;
    }
}

void QsMaterial::resizeCustomTextureArray(uint32_t array, uint32_t count)
{
    if (array >= mCustomTextureArrays.size())
        return;
    std::vector<Texture*>& elements = mCustomTextureArrays[array];
    for (size_t j = count; j < elements.size(); ++j)
        qs_material_detail::releaseTexture(elements[j]);
    elements.resize(count, nullptr);
}

void QsMaterial::updateVertexRequirements()
{
    if (mCustomShader == nullptr)
    {
        mRequiredVertexAttributes = 0x25;
        return;
    }
    const CustomShader::Variation* v = mCustomShader->getVariation(mCustomShaderVariation);
    uint32_t required = v != nullptr ? v->requiredVertexAttributes : 0;
    uint32_t ignored = v != nullptr ? v->ignoredVertexAttributes : 0;
    mRequiredVertexAttributes = (0x25u | required) & ~ignored & ~VertexAttribute::TANGENT;
}

void QsMaterial::updateShaderVariation()
{
    using qs_material_detail::PASS_FLAGS;
    Texture* alphaSource = mDiffuseMap != nullptr ? mDiffuseMap : mEmissiveMap;
    bool sourceAlpha = alphaSource != nullptr && alphaSource->hasAlpha();
    uint32_t alphaBlend = sourceAlpha && mAlphaBlending != 0 ? 1 : 0;
    uint32_t alphaTest = sourceAlpha && mAlphaBlending == 0 ? 1 : 0;
    uint32_t diffuse = mDiffuseMap != nullptr ? 1 : 0;
    uint32_t normalKind = getNormalMapKind();
    uint32_t gloss = mGlossMap != nullptr ? 1 : 0;
    uint32_t emissive = mEmissiveMap != nullptr ? 1 : 0;
    uint32_t reflection = mReflectionScaling > 0.0f ? 1 : 0;
    uint32_t refraction = mHasRefractionMap != 0 ? 1 : 0;
    uint32_t fogAllowed = mAllowFog != 0 ? 1 : 0;
    std::fill(std::begin(mShaderKeys), std::end(mShaderKeys), 0ull);

    for (uint32_t k = 0; k < NUM_PASS_KINDS; ++k)
    {
        const uint8_t* b = PASS_FLAGS[k];
        for (uint32_t h = 0; h < 3; ++h)
        {
            uint32_t ab = alphaBlend;
            uint32_t at = alphaTest;
            uint64_t program = 0;
            if (mCustomShader == nullptr)
            {
                if (h != 0)
                    break;
            }
            else
            {
                if (h >= mCustomShader->mPassHandlers.size())
                    break;
                const CustomShader::PassHandler& handler = mCustomShader->mPassHandlers[h];
                program = qs_material_detail::programIndexOf(handler, mCustomShaderVariation);
                if (handler.kind == 1)
                {
                    ab = mAlphaBlending != 0 ? 1 : 0;
                    at = mAlphaBlending != 0 ? 0 : 1;
                }
                else if (handler.kind == 2)
                {
                    ab = 0;
                    at = 0;
                }
            }
            if (ab != b[2] || (mShadowCastingOff != 0 && b[4] == 1))
                continue;
            uint32_t fDiffuse = diffuse, fNormal = normalKind, fGloss = gloss, fEmissive = emissive;
            uint32_t fReflection = reflection, fRefraction = refraction, fog = 0, bit10 = 0;
            if (b[5] == 1 && b[4] == 0)
            {
                fog = b[3] != 0 && fogAllowed != 0 ? 1 : 0;
                bit10 = b[0];
                if (mCustomShader == nullptr && b[0] == 0 && b[1] == 0)
                    fNormal = fGloss = 0;
            }
            else if (mCustomShader == nullptr)
            {
                fNormal = fGloss = fReflection = fRefraction = 0;
                fDiffuse = at != 0 ? diffuse : 0;
                fEmissive = at != 0 && diffuse == 0 ? emissive : 0;
            }
            uint64_t key = ab | (at << 1) | (fDiffuse << 2) | (fNormal << 3) | (fGloss << 5) | (fEmissive << 6) |
                           (fReflection << 7) | (fRefraction << 8) | (fog << 9) | (bit10 << 10) |
                           (static_cast<uint32_t>(b[4]) << 11) | (1u << 13);
            mShaderKeys[k * 3 + h] = key | (program << 32);
        }
    }
}

void QsMaterial::validateTextures(int32_t streamingMode)
{
    using namespace qs_material_detail;
    if (mTexturesChanged == 0)
        return;
    mTexturesChanged = 0;
    MaterialManager& manager = MaterialManager::getInstance();
    Log& log = Log::getInstance();
    const char* materialName = getName() != nullptr ? getName() : "";
    const char* shaderFile = mCustomShader != nullptr ? mCustomShader->getFileName().c_str() : "";
    uint64_t hash1 = HASH_SEED;
    uint64_t hash2 = HASH_SEED;
    const float transparentBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    // A replacement single-colour texture of the expected type, with the caller holding it in slot.
    auto replace = [&](Texture*& slot, uint32_t type, bool transparent) {
        Texture* replacement = manager.getSingleColorTexture(transparent ? transparentBlack : opaqueBlack, 0,
                                                             streamingMode, type);
        Texture* old = slot;
        slot = replacement;
        releaseTexture(old);
    };
    // Checks one custom slot; returns false when an empty slot was reported and filled.
    auto checkCustom = [&](Texture*& slot, const CustomShader::Texture& entry, bool reportEmpty) {
        if (slot != nullptr && slot->getTextureType() != entry.type)
        {
            log.printWarning("Warning: Texture '%s' has wrong type (%s instead of %s) in '%s' (%s).\n",
                             textureName(slot), Texture::getTypeName(slot->getTextureType()),
                             Texture::getTypeName(entry.type), materialName, shaderFile);
            replace(slot, entry.type, slot->hasAlpha());
        }
        else if (slot == nullptr && !entry.optional && entry.type != Texture::TYPE_BUFFER && reportEmpty)
        {
            log.printWarning("Warning: Missing texture '%s' in '%s' (%s).\n", entry.name.c_str(), materialName,
                             shaderFile);
            replace(slot, entry.type, false);
        }
    };

    if (mCustomShader != nullptr)
    {
        for (uint32_t i = 0; i < mCustomMaps.size(); ++i)
        {
            const CustomShader::Texture* entry = mCustomShader->getTexture(mCustomShaderVariation, i);
            if (entry == nullptr)
                continue;
            checkCustom(mCustomMaps[i], *entry, true);
            uint64_t id = reinterpret_cast<uintptr_t>(mCustomMaps[i]);
            hash1 = mixHash(hash1, id);
            hash2 = mixHash(hash2, id);
        }
        for (uint32_t i = 0; i < mCustomTextureArrays.size(); ++i)
        {
            const CustomShader::Texture* entry = mCustomShader->getTextureArray(mCustomShaderVariation, i);
            if (entry == nullptr)
                continue;
            bool dynamic = (mDynamicArrayMask & (1u << i)) != 0;
            if (!dynamic)
                resizeCustomTextureArray(i, entry->arraySize);
            CustomShader::Texture element = *entry;
            element.type = Texture::TYPE_2D;
            for (Texture*& t : mCustomTextureArrays[i])
                checkCustom(t, element, !dynamic);
        }
    }
    static const char* const STANDARD_NAMES[4] = {"albedo", "normal", "gloss", "emissive"};
    Texture** standard[4] = {&mDiffuseMap, &mNormalMap, &mGlossMap, &mEmissiveMap};
    const CustomShader::Variation* variation =
        mCustomShader != nullptr ? mCustomShader->getVariation(mCustomShaderVariation) : nullptr;
    bool keysChanged = false;
    for (uint32_t m = 0; m < 4; ++m)
    {
        Texture*& slot = *standard[m];
        uint32_t type = variation != nullptr ? variation->fixedMapTypes[m] : 0;
        if (slot != nullptr && slot->getTextureType() != type)
        {
            log.printWarning("Warning: Texture '%s' has wrong type (%s instead of %s) in '%s'.\n", textureName(slot),
                             Texture::getTypeName(slot->getTextureType()), Texture::getTypeName(type), materialName);
            replace(slot, type, slot->hasAlpha());
        }
        else if (slot == nullptr && variation != nullptr && !variation->fixedMapOptional[m] && type != Texture::TYPE_BUFFER)
        {
            log.printWarning("Warning: Missing texture '%s' in '%s' (%s).\n", STANDARD_NAMES[m], materialName,
                             shaderFile);
            replace(slot, type, false);
            keysChanged = true;
        }
        hash1 = mixHash(hash1, m);
    }
    if (keysChanged)
        updateShaderVariation();
    mTextureSetHashes[0] = mixHash(hash1, static_cast<uint64_t>(static_cast<int64_t>(mShadingRate)));
    mTextureSetHashes[1] = mixHash(hash2, static_cast<uint64_t>(static_cast<int64_t>(mShadingRate)));
}

void QsMaterial::replaceInactiveTextures()
{
    using namespace qs_material_detail;
    MaterialManager& manager = MaterialManager::getInstance();
    Log& log = Log::getInstance();
    const char* materialName = getName() != nullptr ? getName() : "";
    const char* shaderFile = mCustomShader != nullptr ? mCustomShader->getFileName().c_str() : "";
    const float transparentBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float opaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    auto inactive = [](Texture* t) { return t != nullptr && t->getStreamingState() != Streamable::STATE_LOADED; };
    auto replace = [&](Texture*& slot, uint32_t type) {
        Texture* replacement =
            manager.getSingleColorTexture(slot->hasAlpha() ? transparentBlack : opaqueBlack, 0, 1, type);
        Texture* old = slot;
        slot = replacement;
        releaseTexture(old);
    };
    for (uint32_t i = 0; i < mCustomMaps.size(); ++i)
    {
        if (!inactive(mCustomMaps[i]))
            continue;
        log.printWarning("Warning: Texture '%s' is not active in '%s' (%s).\n", textureName(mCustomMaps[i]),
                         materialName, shaderFile);
        const CustomShader::Texture* entry = mCustomShader->getTexture(mCustomShaderVariation, i);
        replace(mCustomMaps[i], entry != nullptr ? entry->type : 0);
    }
    for (uint32_t i = 0; i < mCustomTextureArrays.size(); ++i)
    {
        const CustomShader::Texture* entry = mCustomShader->getTextureArray(mCustomShaderVariation, i);
        if (entry != nullptr && (mDynamicArrayMask & (1u << i)) == 0)
            resizeCustomTextureArray(i, entry->arraySize);
        for (Texture*& t : mCustomTextureArrays[i])
        {
            if (!inactive(t))
                continue;
            log.printWarning("Warning: Texture '%s' is not active in '%s' (%s).\n", textureName(t), materialName,
                             shaderFile);
            replace(t, Texture::TYPE_2D);
        }
    }
    for (Texture** slot : {&mDiffuseMap, &mNormalMap, &mGlossMap, &mEmissiveMap})
    {
        if (!inactive(*slot))
            continue;
        log.printWarning("Warning: Texture '%s' is not active in '%s'.\n", textureName(*slot), materialName);
        replace(*slot, (*slot)->getTextureType());
    }
    mTexturesChanged = 1;
    validateTextures(1);
}

MaterialShaderLayout::MaterialShaderLayout()
    : surfaceConstants(NO_SLOT), shadingRate(NO_SLOT), worldMatrix(NO_SLOT), previousWorldMatrix(NO_SLOT)
{
    std::fill(std::begin(parameters), std::end(parameters), NO_SLOT);
    std::fill(std::begin(parameterComponents), std::end(parameterComponents), 4);
    std::fill(std::begin(customMapBindings), std::end(customMapBindings), NO_BINDING);
    std::fill(std::begin(standardMapIndices), std::end(standardMapIndices), NO_SLOT);
    std::fill(std::begin(customMapIndices), std::end(customMapIndices), NO_SLOT);
    std::fill(std::begin(arrayBaseIndices), std::end(arrayBaseIndices), NO_SLOT);
    std::fill(std::begin(arrayBindlessTables), std::end(arrayBindlessTables), Texture::BINDLESS_NONE);
    std::fill(std::begin(instanceValues), std::end(instanceValues), NO_SLOT);
}

bool QsMaterial::bindCustomMaps(ICommandBuffer* commandBuffer, const MaterialShaderLayout& layout) const
{
    if (mCustomShader == nullptr)
        return true;
    for (uint32_t i = 0; i < MaterialDesc::MAX_CUSTOM_MAPS; ++i)
    {
        if (layout.customMapBindings[i] == MaterialShaderLayout::NO_BINDING)
            continue;
        Texture* map = getCustomMap(i);
        if (map == nullptr)
            return false;
        if (commandBuffer != nullptr)
            commandBuffer->setTexture(layout.customMapBindings[i], map->getTextureObject());
    }
    return true;
}

void QsMaterial::fillTextureIndices(uint32_t* indices, const MaterialShaderLayout& layout) const
{
    auto indexOf = [](const Texture* t) {
        return t != nullptr && t->mBindlessIndex >= 0 ? static_cast<uint32_t>(t->mBindlessIndex) : 0u;
    };
    const Texture* standard[4] = {mDiffuseMap, mNormalMap, mGlossMap, mEmissiveMap};
    for (uint32_t m = 0; m < 4; ++m)
        if (layout.standardMapIndices[m] != MaterialShaderLayout::NO_SLOT)
            indices[layout.standardMapIndices[m]] = indexOf(standard[m]);
    if (mCustomShader == nullptr)
        return;
    for (uint32_t i = 0; i < MaterialDesc::MAX_CUSTOM_MAPS; ++i)
        if (layout.customMapIndices[i] != MaterialShaderLayout::NO_SLOT)
            indices[layout.customMapIndices[i]] = indexOf(getCustomMap(i));
    for (uint32_t i = 0; i < MaterialDesc::MAX_TEXTURE_ARRAYS && i < mCustomTextureArrays.size(); ++i)
    {
        if (layout.arrayBaseIndices[i] == MaterialShaderLayout::NO_SLOT)
            continue;
        const std::vector<Texture*>& elements = mCustomTextureArrays[i];
        for (uint32_t j = 0; j < elements.size(); ++j)
        {
            const Texture* t = elements[j];
            bool usable = t != nullptr && t->mBindlessTable == layout.arrayBindlessTables[i];
            indices[layout.arrayBaseIndices[i] + j] = usable ? indexOf(t) : 0u;
        }
    }
}

void QsMaterial::writeMaterialConstants(float* buffer, const MaterialShaderLayout& layout,
                                        const MaterialConstantContext& context) const
{
    if (layout.surfaceConstants != MaterialShaderLayout::NO_SLOT)
        std::memcpy(buffer + layout.surfaceConstants, mSurfaceConstants, sizeof(mSurfaceConstants));
    if (layout.shadingRate != MaterialShaderLayout::NO_SLOT)
        std::memcpy(buffer + layout.shadingRate, &mShadingRate, sizeof(int32_t));
    if (mCustomShader != nullptr)
    {
        for (uint32_t i = 0; i < getNumCustomParameters() && i < MaterialDesc::MAX_CUSTOM_PARAMETERS; ++i)
        {
            if (layout.parameters[i] == MaterialShaderLayout::NO_SLOT)
                continue;
            uint32_t k = std::min<uint32_t>(layout.parameterComponents[i], 4);
            std::memcpy(buffer + layout.parameters[i], &mCustomParameters[4 * i], k * sizeof(float));
        }
    }
    if (mPassHandler != nullptr)
        mPassHandler->writeConstants(buffer, layout, context);
}

void writeInstanceConstants(float* buffer, const MaterialShaderLayout& layout, QsShape* shape,
                            const MaterialConstantContext& context, int32_t a, int32_t b, int32_t c)
{
    const float* camera = context.cameraPosition;
    if (layout.worldMatrix != MaterialShaderLayout::NO_SLOT)
    {
        const Matrix4x4& m = ScenegraphNode::getWorldMatrix(shape);
        float* out = buffer + layout.worldMatrix;
        for (int i = 0; i < 3; ++i)
        {
            out[4 * i] = m.m[0][i];
            out[4 * i + 1] = m.m[1][i];
            out[4 * i + 2] = m.m[2][i];
            out[4 * i + 3] = m.m[3][i] - camera[i];
        }
    }
    if (layout.previousWorldMatrix != MaterialShaderLayout::NO_SLOT)
    {
        const float* p = shape->mPreviousWorldTransform;
        float* out = buffer + layout.previousWorldMatrix;
        for (int i = 0; i < 3; ++i)
        {
            out[4 * i] = p[i];
            out[4 * i + 1] = p[3 + i];
            out[4 * i + 2] = p[6 + i];
            out[4 * i + 3] = p[9 + i] - camera[i];
        }
    }
    const int32_t values[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        if (layout.instanceValues[i] != MaterialShaderLayout::NO_SLOT)
            std::memcpy(buffer + layout.instanceValues[i], &values[i], sizeof(int32_t));
}
