// The Files and Materials sections: the file table that every later element names files through,
// and the materials assembled from a Material element and its children and shared through the
// material cache.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/FileManager.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"

std::atomic<bool>& I3DLoad::gameInstallationPathUsed = FileManager::gameInstallationPathUsed;

namespace i3d_load_materials_detail
{
// Most items of a texture-array list that are read; further ones are ignored.
constexpr uint32_t MAX_ARRAY_FILE_IDS = 1024;
// Custom-parameter values hold at most this many numbers.
constexpr uint32_t PARAMETER_COMPONENTS = 4;

// Decimal integer: leading white space, an optional sign, digits up to the first other character;
// no digits read 0. Values beyond 32 bits saturate instead of wrapping.
int32_t readInt(const char* text)
{
    if (!text)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9')
    {
        if (value <= INT64_C(0x100000000))
            value = value * 10 + (*text - '0');
        ++text;
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A colour of three or four blank-separated numbers (three give alpha 1); false with fewer.
bool readColor(const char** attributes, const char* name, float out[4])
{
    const char* text = findXmlAttribute(attributes, name);
    if (!text)
        return false;
    float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (parseFloatList(text, values, 4, ' ') < 3)
        return false;
    std::copy(values, values + 4, out);
    return true;
}

bool isTrueText(const char* text)
{
    return text && strcasecmp(text, "true") == 0;
}

int32_t readShaderType(const char* text)
{
    static const char* const kNames[] = {"DEFAULT",           "FOLIAGE",    "TERRAIN",   "TERRAIN_DETAIL",
                                         "PARTICLE_SYSTEM",   "FILL_PLANE", "TYRE_TRACK"};
    if (text)
    {
        for (int32_t i = 0; i < static_cast<int32_t>(std::size(kNames)); ++i)
            if (strcasecmp(text, kNames[i]) == 0)
                return i;
    }
    return 0;
}

int32_t readShadingRate(const char* text)
{
    static const char* const kNames[] = {"1x2", "2x1", "2x2", "2x4", "4x2", "4x4"};
    if (text)
    {
        for (int32_t i = 0; i < static_cast<int32_t>(std::size(kNames)); ++i)
            if (strcasecmp(text, kNames[i]) == 0)
                return i + 1;
    }
    return 0;
}

void replaceTexture(Texture*& slot, Texture* texture)
{
    if (slot == texture)
    {
        // The caller's new reference is one too many.
        if (texture)
            texture->release();
        return;
    }
    if (slot)
        slot->release();
    slot = texture;
}

// The colour profile of a file entry, or the slot's default when the file gives none.
bool isSrgb(const I3DLoad::FileEntry& file, bool defaultSrgb)
{
    if (file.colorProfile == 0)
        return defaultSrgb;
    return file.colorProfile == 1;
}

const char* variationLabel(const CustomShader* shader, uint32_t variation)
{
    const CustomShader::Variation* v = shader->getVariation(variation);
    return v && v->hasName ? v->name.c_str() : "base";
}

// The material's custom shader variation uses no custom map or texture array of that name.
void logUnreferencedCustomMap(const std::string& materialName, const char* mapName, const CustomShader* shader,
                              uint32_t variation)
{
    Log::getInstance().printError("Error: In material \"%s\" custommap \"%s\" is not referenced in variation \"%s\".\n",
                                  materialName.c_str(), mapName, variationLabel(shader, variation));
}

// True when the path lies inside the folder (which ends in "/").
bool isInsideFolder(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

std::string asFolder(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return path;
    return path + "/";
}

// Canonical form of an absolute path; relative paths (a scene loaded by a bare file name) keep
// their text apart from the separators.
std::string tidyPath(const std::string& path)
{
    if (!isAbsolutePath(path.c_str()))
        return path;
    std::string out;
    canonicalizePath(path, out);
    return out;
}
} // namespace i3d_load_materials_detail

void I3DLoad::resolveFilePath(const char* name, std::string& out) const
{
    using namespace i3d_load_materials_detail;
    const std::string text = convertToSlashes(name);
    std::string folder;
    std::string resolved;
    if (!text.empty() && text[0] == '$')
    {
        gameInstallationPathUsed.store(true, std::memory_order_relaxed);
        folder = asFolder(FileManager::getInstance().getGameRootPath());
        std::string rest = text.substr(1);
        if (!folder.empty())
        {
            size_t skip = 0;
            while (skip < rest.size() && rest[skip] == '/')
                ++skip;
            rest.erase(0, skip);
        }
        resolved = folder + rest;
    }
    else
    {
        std::string directory;
        canonicalizePath(mDirectory, directory);
        folder = asFolder(isAbsolutePath(directory.c_str()) ? directory : std::string());
        resolveRelativePath(mDirectory.c_str(), text, resolved);
    }
    out = tidyPath(resolved);
    if (!folder.empty() && isAbsolutePath(out.c_str()) && !isInsideFolder(out, folder))
        Log::getInstance().print("i3d '%s': file '%s' lies outside '%s'.\n", mFileName.c_str(), out.c_str(),
                                 folder.c_str());
}

QsMaterial* I3DLoad::findMaterial(int32_t materialId) const
{
    auto it = mMaterials.find(materialId);
    return it != mMaterials.end() ? it->second : nullptr;
}

void I3DLoad::startFile(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_materials_detail;
    const char* fileName = findXmlAttribute(attributes, "filename");
    const char* idText = findXmlAttribute(attributes, "fileId");
    if (!fileName || !idText)
        return;
    const int32_t fileId = readInt(idText);
    // The first File of an id wins; later ones are not even resolved.
    if (loader->mFiles.count(fileId) != 0)
        return;

    FileEntry entry;
    loader->resolveFilePath(fileName, entry.path);
    if (const char* profile = findXmlAttribute(attributes, "colorProfile"))
    {
        if (strcasecmp(profile, "srgb") == 0)
            entry.colorProfile = 1;
        else if (strcasecmp(profile, "linearrgb") == 0)
            entry.colorProfile = 2;
    }
    loader->mFiles.emplace(fileId, std::move(entry));
}

void I3DMaterialBuilder::reset()
{
    for (Texture* texture : {desc.diffuseMap, desc.normalMap, desc.glossMap, desc.emissiveMap})
        if (texture)
            texture->release();
    for (Texture* texture : desc.customMaps)
        if (texture)
            texture->release();
    for (std::vector<Texture*>& array : desc.customTextureArrays)
        for (Texture* texture : array)
            if (texture)
                texture->release();
    if (desc.customShader)
        desc.customShader->release();
    desc.reset();
    name.clear();
    materialId = 0;
    hasDiffuseColor = hasEmissiveColor = hasSpecularColor = false;
}

void I3DLoad::startMaterial(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_materials_detail;
    I3DMaterialBuilder& builder = loader->mMaterialBuilder;
    builder.reset();
    MaterialDesc& desc = builder.desc;

    builder.materialId = readInt(findXmlAttribute(attributes, "materialId"));
    // Absent gives the empty name; line ends the writer escaped come back as line ends.
    if (!readNodeName(attributes, builder.name))
        builder.name.clear();
    desc.name = builder.name;
    desc.shaderType = readShaderType(findXmlAttribute(attributes, "shaderType"));

    builder.hasDiffuseColor = readColor(attributes, "diffuseColor", builder.diffuseColor);
    builder.hasEmissiveColor = readColor(attributes, "emissiveColor", builder.emissiveColor);
    if (const char* text = findXmlAttribute(attributes, "specularColor"))
    {
        float values[3] = {0.0f, 0.0f, 0.0f};
        // The middle number is not used: the gloss colour keeps its second channel at 1.
        if (parseFloatList(text, values, 3, ' ') == 3 && (values[0] != 0.0f || values[2] != 0.0f))
        {
            builder.hasSpecularColor = true;
            builder.specularColor[0] = values[0];
            builder.specularColor[1] = 1.0f;
            builder.specularColor[2] = values[2];
            builder.specularColor[3] = 1.0f;
        }
    }
    desc.alphaBlending = isTrueText(findXmlAttribute(attributes, "alphaBlending")) ? 1 : 0;
    if (const char* fog = findXmlAttribute(attributes, "allowFog"))
        desc.allowFog = strcasecmp(fog, "false") == 0 ? 0 : 1;

    if (const char* shaderIdText = findXmlAttribute(attributes, "customShaderId"))
    {
        if (const FileEntry* file = loader->findFile(readInt(shaderIdText)))
        {
            std::string path = file->path;
            const EngineServices& services = EngineServices::getInstance();
            const std::string& modRoot =
                services.modInstallFolderPath.empty() ? services.modFolderPath : services.modInstallFolderPath;
            std::string replacement;
            if (!modRoot.empty() && path.compare(0, modRoot.size(), modRoot) == 0)
            {
                std::string bareName;
                getPathFileName(path, bareName, true);
                if (MaterialManager::getInstance().findReplacedCustomShader(bareName, replacement))
                {
                    Log::getInstance().printWarning("Replacing custom shader '%s' with '%s'\n", bareName.c_str(),
                                                    replacement.c_str());
                    path = replacement;
                }
            }
            desc.customShader = MaterialManager::getInstance().loadCustomShader(path.c_str());
        }
    }

    if (CustomShader* shader = desc.customShader)
    {
        uint32_t variationIndex = 0;
        if (const char* wanted = findXmlAttribute(attributes, "customShaderVariation"))
        {
            for (uint32_t i = 1; i < shader->getNumVariations(); ++i)
            {
                const CustomShader::Variation* variation = shader->getVariation(i);
                if (variation->hasName && variation->name == wanted)
                {
                    variationIndex = i;
                    break;
                }
            }
        }
        desc.customShaderVariation = variationIndex;
        if (const CustomShader::Variation* variation = shader->getVariation(variationIndex))
        {
            desc.customMapCount =
                std::min(static_cast<uint32_t>(variation->textures.size()), MaterialDesc::MAX_CUSTOM_MAPS);
            desc.customTextureArrayCount =
                std::min(static_cast<uint32_t>(variation->textureArrays.size()), MaterialDesc::MAX_TEXTURE_ARRAYS);
            desc.customParameterCount =
                std::min(static_cast<uint32_t>(variation->parameters.size()), MaterialDesc::MAX_CUSTOM_PARAMETERS);
            for (uint32_t i = 0; i < desc.customParameterCount; ++i)
            {
                const CustomShader::Parameter* parameter = shader->getParameter(variationIndex, i);
                std::copy(parameter->value, parameter->value + 4, desc.customParameters[i]);
            }
        }
    }

    desc.shadingRate = readShadingRate(findXmlAttribute(attributes, "shadingRate"));
}

namespace i3d_load_materials_detail
{
// The texture children of a material: the first child of a kind fills its slot, later ones are
// ignored. A file id that names no file gets the slot's warning (and, for the diffuse slot, the
// magenta stand-in).
void loadMaterialSlot(I3DLoad* loader, const char** attributes, Texture*& slot, bool defaultSrgb,
                      const char* warning, bool magentaWhenMissing)
{
    if (slot)
        return;
    const char* idText = findXmlAttribute(attributes, "fileId");
    const I3DLoad::FileEntry* file = idText ? loader->findFile(readInt(idText)) : nullptr;
    if (!file)
    {
        Log::getInstance().printWarning(warning, idText ? idText : "");
        if (magentaWhenMissing)
        {
            const float magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
            slot = MaterialManager::getInstance().getSingleColorTexture(magenta, 0, loader->getLoadStreamingMode());
        }
        return;
    }
    slot = loadTextureResource(file->path.c_str(), isSrgb(*file, defaultSrgb), loader->getLoadStreamingMode());
}
} // namespace i3d_load_materials_detail

void I3DLoad::startTexture(I3DLoad* loader, const char*, const char** attributes)
{
    i3d_load_materials_detail::loadMaterialSlot(
        loader, attributes, loader->mMaterialBuilder.desc.diffuseMap, true,
        "Warning: Texture file reference %s not found in i3d files section. Using magenta single color texture.\n",
        true);
}

void I3DLoad::startNormalmap(I3DLoad* loader, const char*, const char** attributes)
{
    MaterialDesc& desc = loader->mMaterialBuilder.desc;
    float bumpDepth = 1.0f;
    getXmlFloatAttribute(attributes, "bumpDepth", bumpDepth);
    desc.bumpDepth = bumpDepth * 0.035f;
    i3d_load_materials_detail::loadMaterialSlot(loader, attributes, desc.normalMap, false,
                                                "Warning: Normalmap file reference %s not found in i3d files section.\n",
                                                false);
}

void I3DLoad::startGlossmap(I3DLoad* loader, const char*, const char** attributes)
{
    i3d_load_materials_detail::loadMaterialSlot(loader, attributes, loader->mMaterialBuilder.desc.glossMap, false,
                                                "Warning: Glossmap file reference %s not found in i3d files section.\n",
                                                false);
}

void I3DLoad::startEmissivemap(I3DLoad* loader, const char*, const char** attributes)
{
    i3d_load_materials_detail::loadMaterialSlot(
        loader, attributes, loader->mMaterialBuilder.desc.emissiveMap, true,
        "Warning: Emissivemap file reference %s not found in i3d files section.\n", false);
}

void I3DLoad::startReflectionmap(I3DLoad* loader, const char*, const char** attributes)
{
    I3DMaterialBuilder& builder = loader->mMaterialBuilder;
    MaterialDesc& desc = builder.desc;
    const char* type = findXmlAttribute(attributes, "type");
    if (!type)
        return;
    if (findXmlAttribute(attributes, "fileId") || std::strcmp(type, "cube") == 0)
    {
        Log::getInstance().printWarning("Warning: Material %s uses unsupported cube reflection map.\n",
                                        builder.name.c_str());
        return;
    }
    getXmlFloatAttribute(attributes, "refractiveIndex", desc.refractiveIndex);
    getXmlFloatAttribute(attributes, "bumpScale", desc.reflectionBumpScale);
    if (!getXmlUIntAttribute(attributes, "shapesObjectMask", desc.shapesObjectMask))
        getXmlUIntAttribute(attributes, "objectMask", desc.shapesObjectMask);
    getXmlUIntAttribute(attributes, "lightsObjectMask", desc.lightsObjectMask);
    getXmlFloatAttribute(attributes, "lodDistanceScaling", desc.lodDistanceScaling);
    getXmlFloatAttribute(attributes, "viewDistanceScaling", desc.viewDistanceScaling);
    float scaling = 0.0f;
    getXmlFloatAttribute(attributes, "scaling", scaling);
    // A planar reflection is what the element asks for; a scale that would switch it off means 1.
    desc.reflectionScaling = scaling > 0.0f ? scaling : 1.0f;
}

void I3DLoad::startRefractionmap(I3DLoad* loader, const char*, const char** attributes)
{
    MaterialDesc& desc = loader->mMaterialBuilder.desc;
    desc.hasRefractionMap = 1;
    desc.refractionCoefficient = 1.0f;
    getXmlFloatAttribute(attributes, "coeff", desc.refractionCoefficient);
    desc.refractionBumpScale = 0.5f;
    getXmlFloatAttribute(attributes, "bumpScale", desc.refractionBumpScale);
    const char* ssr = findXmlAttribute(attributes, "withSSRData");
    desc.refractionWithSSRData = ssr && std::strcmp(ssr, "true") == 0 ? 1 : 0;
}

void I3DLoad::startCustommap(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_materials_detail;
    I3DMaterialBuilder& builder = loader->mMaterialBuilder;
    MaterialDesc& desc = builder.desc;
    CustomShader* shader = desc.customShader;
    if (!shader)
        return;
    const char* mapName = findXmlAttribute(attributes, "name");
    if (!mapName)
    {
        Log::getInstance().printError("Error: In material \"%s\" custommap needs a name.\n", builder.name.c_str());
        return;
    }
    uint32_t index = 0;
    if (!shader->getTextureIndex(desc.customShaderVariation, mapName, index))
    {
        logUnreferencedCustomMap(builder.name, mapName, shader, desc.customShaderVariation);
        return;
    }
    if (index >= MaterialDesc::MAX_CUSTOM_MAPS)
    {
        Log::getInstance().printError("Error: Too many custom maps. Maximal %u allowed.\n",
                                      MaterialDesc::MAX_CUSTOM_MAPS);
        return;
    }
    const char* idText = findXmlAttribute(attributes, "fileId");
    const FileEntry* file = idText ? loader->findFile(readInt(idText)) : nullptr;
    if (!file)
    {
        Log::getInstance().printWarning("Warning: Custommap file reference %s not found in i3d files section.\n",
                                        idText ? idText : "");
        return;
    }
    const CustomShader::Texture* definition = shader->getTexture(desc.customShaderVariation, index);
    const bool defaultSrgb = definition ? definition->srgb : true;
    if (Texture* texture =
            loadTextureResource(file->path.c_str(), isSrgb(*file, defaultSrgb), loader->getLoadStreamingMode()))
        replaceTexture(desc.customMaps[index], texture);
}

void I3DLoad::startCustomArrayOfTextures(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_materials_detail;
    I3DMaterialBuilder& builder = loader->mMaterialBuilder;
    MaterialDesc& desc = builder.desc;
    CustomShader* shader = desc.customShader;
    if (!shader)
        return;
    const char* arrayName = findXmlAttribute(attributes, "name");
    if (!arrayName)
    {
        Log::getInstance().printError("Error: In material \"%s\" custom arrayoftextures needs a name.\n",
                                      builder.name.c_str());
        return;
    }
    uint32_t index = 0;
    if (!shader->getTextureArrayIndex(desc.customShaderVariation, arrayName, index))
    {
        logUnreferencedCustomMap(builder.name, arrayName, shader, desc.customShaderVariation);
        return;
    }
    if (index >= MaterialDesc::MAX_TEXTURE_ARRAYS)
    {
        Log::getInstance().printError("Error: Too many custom arrayoftextures. Maximal %u allowed.\n",
                                      MaterialDesc::MAX_TEXTURE_ARRAYS);
        return;
    }

    std::vector<int32_t> ids;
    if (const char* text = findXmlAttribute(attributes, "fileIds"))
    {
        std::vector<std::string> items;
        splitString(text, " ", items);
        for (const std::string& item : items)
        {
            if (item.empty())
                continue;
            if (ids.size() >= MAX_ARRAY_FILE_IDS)
                break;
            const bool negative = item[0] == '-';
            const uint32_t magnitude = toUInt(item.c_str() + (negative ? 1 : 0));
            ids.push_back(negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude));
        }
    }

    const CustomShader::Texture* definition = shader->getTextureArray(desc.customShaderVariation, index);
    const bool defaultSrgb = definition ? definition->srgb : true;
    std::vector<Texture*>& array = desc.customTextureArrays[index];
    for (Texture* texture : array)
        if (texture)
            texture->release();
    array.assign(ids.size(), nullptr);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (ids[i] == -1)
            continue;
        const FileEntry* file = loader->findFile(ids[i]);
        if (!file)
        {
            Log::getInstance().printWarning("Warning: Texture file reference %d not found in i3d files section.\n",
                                            ids[i]);
            continue;
        }
        array[i] = loadTextureResource(file->path.c_str(), isSrgb(*file, defaultSrgb), loader->getLoadStreamingMode());
    }
}

void I3DLoad::startCustomParameter(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_materials_detail;
    I3DMaterialBuilder& builder = loader->mMaterialBuilder;
    MaterialDesc& desc = builder.desc;
    CustomShader* shader = desc.customShader;
    if (!shader)
        return;
    const char* parameterName = findXmlAttribute(attributes, "name");
    const char* valueText = findXmlAttribute(attributes, "value");
    if (!parameterName || !valueText)
        return;
    uint32_t index = 0;
    if (!shader->getParameterIndex(desc.customShaderVariation, parameterName, index))
        return;
    if (index >= MaterialDesc::MAX_CUSTOM_PARAMETERS)
    {
        Log::getInstance().printError("Error: Too many custom parameters. Maximal %u allowed.\n",
                                      MaterialDesc::MAX_CUSTOM_PARAMETERS);
        return;
    }

    std::vector<std::string> parts;
    splitString(valueText, " ", parts, false, false, true);
    float value[PARAMETER_COMPONENTS] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool wellFormed = parts.size() <= PARAMETER_COMPONENTS;
    for (size_t i = 0; i < parts.size() && i < PARAMETER_COMPONENTS; ++i)
    {
        const char* end = parseFloat(parts[i].c_str(), value[i]);
        if (*end != '\0')
            wellFormed = false;
    }
    if (!wellFormed)
        Log::getInstance().printWarning("Warning: Ill-formed custom parameter detected in material %s: %s = %s.\n",
                                        builder.name.c_str(), parameterName, valueText);
    std::copy(value, value + PARAMETER_COMPONENTS, desc.customParameters[index]);
}

void I3DLoad::endMaterial(I3DLoad* loader, const char*)
{
    I3DMaterialBuilder& builder = loader->mMaterialBuilder;
    MaterialDesc& desc = builder.desc;
    MaterialManager& manager = MaterialManager::getInstance();
    const int32_t mode = loader->getLoadStreamingMode();

    if (!desc.emissiveMap && builder.hasEmissiveColor)
        desc.emissiveMap = manager.getSingleColorTexture(builder.emissiveColor, 0, mode);
    if (!desc.diffuseMap && builder.hasDiffuseColor)
        desc.diffuseMap = manager.getSingleColorTexture(builder.diffuseColor, 0, mode);
    if (!desc.glossMap && builder.hasSpecularColor)
        desc.glossMap = manager.getSingleColorTexture(builder.specularColor, 0, mode);

    if (CustomShader* shader = desc.customShader)
    {
        for (uint32_t i = 0; i < desc.customMapCount; ++i)
        {
            if (desc.customMaps[i])
                continue;
            const CustomShader::Texture* definition = shader->getTexture(desc.customShaderVariation, i);
            if (definition && !definition->defaultFile.empty())
                desc.customMaps[i] = loadTextureResource(definition->defaultFile.c_str(), definition->srgb, mode);
        }
    }

    if (builder.materialId != 0)
    {
        QsMaterial* material = manager.getMaterial(desc);
        if (material && !loader->mMaterials.emplace(builder.materialId, material).second)
            material->release();
    }
    builder.reset();
}
