#include "base/3d/scene/MaterialManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/renderer/Texture.h"
#include "base/misc/EngineServices.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/StreamingManager.h"

namespace material_manager_detail
{
// What a material held of one custom shader variation before the shader was reloaded.
struct MaterialSnapshot
{
    QsMaterial* material = nullptr;
    std::vector<RefCountedPtr<Texture>> maps;
    std::vector<std::vector<RefCountedPtr<Texture>>> arrays;
    std::vector<float> parameters;
    uint32_t variation = 0;
    std::string variationName;
};

struct VariationNames
{
    std::vector<std::string> maps;
    std::vector<std::string> arrays;
    std::vector<std::string> parameters;
};
}

MaterialManager& MaterialManager::getInstance()
{
    static MaterialManager instance;
    return instance;
}

QsMaterial* MaterialManager::getMaterial(const MaterialDesc& desc)
{
    ScopedLock lock(mMaterialLock);
    auto inserted = mDescriptions.emplace(desc, nullptr);
    QsMaterial* material = inserted.first->second;
    if (inserted.second)
    {
        material = new QsMaterial(desc);
        material->updateShaderVariation();
        inserted.first->second = material;
        mMaterials[material] = inserted.first;
    }
    // The count is read and raised in one step: a holder may drop the last reference meanwhile.
    if (material->addRefFromPrevious() <= 0 && !inserted.second)
        ++material->mRevivals;
    return material;
}

QsMaterial* MaterialManager::buildDefault(QsMaterial*& slot, const char* name, bool emissive, int32_t streamingMode)
{
    ScopedLock lock(mMaterialLock);
    bool created = slot == nullptr;
    if (created)
    {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        SingleColorTexture* texture = getSingleColorTexture(white, 0, streamingMode);
        MaterialDesc desc;
        if (name != nullptr)
            desc.name = name;
        (emissive ? desc.emissiveMap : desc.diffuseMap) = texture;
        slot = new QsMaterial(desc);
        slot->updateShaderVariation();
        if (texture != nullptr)
            texture->release();
    }
    if (slot->addRefFromPrevious() <= 0 && !created)
        ++slot->mRevivals;
    return slot;
}

QsMaterial* MaterialManager::getDefaultMaterial()
{
    return buildDefault(mDefaultMaterial, nullptr, false, 1);
}

QsMaterial* MaterialManager::getDefaultSplineMaterial(int32_t streamingMode)
{
    return buildDefault(mDefaultSplineMaterial, "Default Spline Material", true, streamingMode);
}

SingleColorTexture* MaterialManager::getSingleColorTexture(const float colour[4], uint32_t id, int32_t streamingMode,
                                                           uint32_t textureType)
{
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
    {
        float v = colour[i] * 255.0f + 0.5f;
        v = std::min(std::max(v, 0.0f), 255.0f);
        bytes[i] = static_cast<uint8_t>(v);
    }
    uint32_t packed = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                      (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    char name[64];
    std::snprintf(name, sizeof(name), "gen_singleColorTexture_%u_%u", id, packed);

    Texture::registerLoader();
    TextureDesc desc;
    desc.textureType = textureType;
    ScopedLock textureLock(mTextureLock);
    Resource* found = nullptr;
    {
        ScopedLock resourceLock(gResourceManager.getLock());
        found = gResourceManager.loadResource(name, Resource::TYPE_TEXTURE, &desc, streamingMode, false, false, nullptr);
    }
    if (found != nullptr)
        return static_cast<SingleColorTexture*>(found);

    float stored[4];
    for (int i = 0; i < 4; ++i)
        stored[i] = static_cast<float>(bytes[i]) * 0.003921569f;
    SingleColorTexture* texture = new SingleColorTexture(name, stored, id, textureType);
    if (bytes[3] != 255)
        texture->mFlags |= Texture::FLAG_ALPHA;
    texture->setCustomReloader(new Resource::EmptyResourceReloader());
    texture->beginLoad(streamingMode == Streamable::MODE_SYNCHRONOUS);
    texture->addRef();
    StreamingManager::getInstance().addStreamable(texture, streamingMode);
    {
        ScopedLock resourceLock(gResourceManager.getLock());
        gResourceManager.registerResourceName(name, &desc, texture);
    }
    return texture;
}

bool MaterialManager::registerMaterial(QsMaterial* material, const MaterialDesc& desc, QsMaterial** out)
{
    ScopedLock lock(mMaterialLock);
    auto inserted = mDescriptions.emplace(desc, material);
    if (inserted.second)
    {
        mMaterials[material] = inserted.first;
        if (out != nullptr)
            *out = nullptr;
        return true;
    }
    if (out != nullptr && inserted.first->second != material)
        *out = inserted.first->second;
    return false;
}

bool MaterialManager::updateMaterialKey(QsMaterial* material, const MaterialDesc& desc, int32_t mode, QsMaterial** out)
{
    ScopedLock lock(mMaterialLock);
    auto entry = mMaterials.find(material);
    if (entry == mMaterials.end())
        return false;
    if (mode == KEY_MODE_UNSHARE)
    {
        if (entry->second != mDescriptions.end())
            mDescriptions.erase(entry->second);
        entry->second = mDescriptions.end();
        return true;
    }
    auto inserted = mDescriptions.emplace(desc, material);
    if (!inserted.second && inserted.first->second == material)
        return true;
    if (out != nullptr)
        *out = inserted.second ? nullptr : inserted.first->second;
    if (!inserted.second)
    {
        QsMaterial* other = inserted.first->second;
        if (mode != KEY_MODE_TAKE_OVER)
            return false;
        auto otherEntry = mMaterials.find(other);
        if (otherEntry != mMaterials.end())
            otherEntry->second = mDescriptions.end();
        inserted.first->second = material;
    }
    if (entry->second != mDescriptions.end() && entry->second != inserted.first)
        mDescriptions.erase(entry->second);
    entry->second = inserted.first;
    return true;
}

void MaterialManager::releaseMaterial(QsMaterial* material)
{
    {
        ScopedLock lock(mMaterialLock);
        // Every drop to zero calls here once. A material handed out again meanwhile has voided one
        // of those calls: whichever call comes while the count is up again, or while another call
        // is still due, leaves the material alone, so only the last due call deletes it.
        if (material->getRefCount() > 0 || material->mRevivals > 0)
        {
            if (material->mRevivals > 0)
                --material->mRevivals;
            return;
        }
        auto entry = mMaterials.find(material);
        if (entry != mMaterials.end())
        {
            if (entry->second != mDescriptions.end())
                mDescriptions.erase(entry->second);
            mMaterials.erase(entry);
        }
        if (material == mDefaultMaterial)
            mDefaultMaterial = nullptr;
        if (material == mDefaultSplineMaterial)
            mDefaultSplineMaterial = nullptr;
    }
    delete material;
}

uint32_t MaterialManager::getNumSharedMaterials()
{
    ScopedLock lock(mMaterialLock);
    return static_cast<uint32_t>(mDescriptions.size());
}

CustomShader* MaterialManager::loadCustomShader(const char* fileName)
{
    ScopedLock lock(mCustomShaderLock);
    std::string name = fileName != nullptr ? fileName : "";
    const std::string& programFolder = EngineServices::getInstance().programFolderPath;
    if (!programFolder.empty() && name.compare(0, programFolder.size(), programFolder) == 0)
        name.erase(0, programFolder.size());
    auto it = mCustomShaders.find(name);
    if (it != mCustomShaders.end())
    {
        CustomShader* shader = it->second;
        if (shader->addRefFromPrevious() <= 0)
            ++shader->mRevivals;
        return shader;
    }
    CustomShader* shader = new CustomShader(name.c_str());
    shader->load();
    mCustomShaders.emplace(name, shader);
    shader->addRef();
    return shader;
}

void MaterialManager::setReplacedCustomShader(const std::string& fileName, const std::string& replacementPath)
{
    ScopedLock lock(mCustomShaderLock);
    mReplacedCustomShaders[fileName] = replacementPath;
}

bool MaterialManager::findReplacedCustomShader(const std::string& fileName, std::string& out)
{
    ScopedLock lock(mCustomShaderLock);
    auto it = mReplacedCustomShaders.find(fileName);
    if (it == mReplacedCustomShaders.end())
        return false;
    out = it->second;
    return true;
}

bool MaterialManager::forgetCustomShader(CustomShader* shader)
{
    ScopedLock lock(mCustomShaderLock);
    // As with materials: only the last due call after the last revival deletes.
    if (shader->getRefCount() > 0 || shader->mRevivals > 0)
    {
        if (shader->mRevivals > 0)
            --shader->mRevivals;
        return false;
    }
    auto it = mCustomShaders.find(shader->getFileName());
    if (it != mCustomShaders.end() && it->second == shader)
        mCustomShaders.erase(it);
    return true;
}

void MaterialManager::getCustomShaders(std::vector<CustomShader*>& out)
{
    ScopedLock lock(mCustomShaderLock);
    for (const auto& entry : mCustomShaders)
        out.push_back(entry.second);
}

void MaterialManager::refreshCustomShaderMaterials(CustomShader* shader, std::vector<QsMaterial*>& out)
{
    using namespace material_manager_detail;
    if (shader == nullptr)
        return;
    ScopedLock lock(mMaterialLock);
    RefCountedPtr<CustomShader> hold(shader);

    std::vector<VariationNames> names(shader->getNumVariations());
    for (uint32_t v = 0; v < names.size(); ++v)
    {
        const CustomShader::Variation* variation = shader->getVariation(v);
        for (uint32_t i = 0; i < variation->textures.size(); ++i)
            names[v].maps.push_back(shader->getTexture(v, i)->name);
        for (uint32_t i = 0; i < variation->textureArrays.size(); ++i)
            names[v].arrays.push_back(shader->getTextureArray(v, i)->name);
        for (uint32_t i = 0; i < variation->parameters.size(); ++i)
            names[v].parameters.push_back(shader->getParameter(v, i)->name);
    }

    std::vector<MaterialSnapshot> snapshots;
    snapshots.reserve(32);
    for (auto& entry : mMaterials)
    {
        QsMaterial* material = entry.first;
        if (material->getCustomShader() != shader)
            continue;
        MaterialSnapshot snapshot;
        snapshot.material = material;
        snapshot.variation = material->getCustomShaderVariation();
        const CustomShader::Variation* variation = shader->getVariation(snapshot.variation);
        if (variation != nullptr && variation->hasName)
            snapshot.variationName = variation->name;
        const VariationNames* old = snapshot.variation < names.size() ? &names[snapshot.variation] : nullptr;
        if (old != nullptr)
        {
            for (uint32_t i = 0; i < old->maps.size(); ++i)
                snapshot.maps.emplace_back(material->getCustomMap(i));
            snapshot.arrays.resize(old->arrays.size());
            for (uint32_t i = 0; i < old->arrays.size() && i < material->getNumCustomTextureArrays(); ++i)
                for (Texture* t : material->getCustomTextureArray(i))
                    snapshot.arrays[i].emplace_back(t);
            snapshot.parameters.assign(4 * old->parameters.size(), 0.0f);
            for (uint32_t i = 0; i < old->parameters.size(); ++i)
                if (const float* value = material->getCustomParameter(i))
                    std::memcpy(&snapshot.parameters[4 * i], value, 4 * sizeof(float));
        }
        snapshots.push_back(std::move(snapshot));
        material->setCustomShader(nullptr, 0);
    }

    shader->load();

    out.reserve(out.size() + snapshots.size());
    for (MaterialSnapshot& snapshot : snapshots)
    {
        QsMaterial* material = snapshot.material;
        out.push_back(material);
        uint32_t variation = 0;
        if (!snapshot.variationName.empty())
        {
            for (uint32_t v = 1; v < shader->getNumVariations(); ++v)
            {
                const CustomShader::Variation* candidate = shader->getVariation(v);
                if (candidate->hasName && candidate->name == snapshot.variationName)
                {
                    variation = v;
                    break;
                }
            }
        }
        material->setCustomShader(shader, variation);
        for (uint32_t i = 0; i < material->getNumCustomParameters(); ++i)
            material->setCustomParameter(i, shader->getParameter(variation, i)->value);

        const VariationNames* old = snapshot.variation < names.size() ? &names[snapshot.variation] : nullptr;
        if (old != nullptr)
        {
            uint32_t slot = 0;
            for (uint32_t i = 0; i < old->maps.size(); ++i)
                if (shader->getTextureIndex(variation, old->maps[i].c_str(), slot))
                    material->setCustomMap(slot, snapshot.maps[i].get());
            for (uint32_t i = 0; i < old->arrays.size(); ++i)
            {
                if (!shader->getTextureArrayIndex(variation, old->arrays[i].c_str(), slot))
                    continue;
                const auto& saved = snapshot.arrays[i];
                if ((material->getDynamicArrayMask() & (1u << slot)) != 0)
                    material->resizeCustomTextureArray(slot, static_cast<uint32_t>(saved.size()));
                uint32_t size = static_cast<uint32_t>(material->getCustomTextureArray(slot).size());
                for (uint32_t j = 0; j < saved.size() && j < size; ++j)
                    material->setCustomTextureArrayElement(slot, j, saved[j].get());
                material->setTexturesChanged();
            }
            for (uint32_t i = 0; i < old->parameters.size(); ++i)
                if (shader->getParameterIndex(variation, old->parameters[i].c_str(), slot))
                    material->setCustomParameter(slot, &snapshot.parameters[4 * i]);
        }
        for (uint32_t i = 0; i < material->getNumCustomMaps(); ++i)
        {
            const CustomShader::Texture* entry = shader->getTexture(variation, i);
            if (material->getCustomMap(i) != nullptr || entry == nullptr || entry->defaultFile.empty())
                continue;
            Texture* texture = loadTextureResource(entry->defaultFile.c_str(), entry->srgb, 1);
            if (texture != nullptr)
            {
                material->setCustomMap(i, texture);
                texture->release();
            }
        }
    }
}
