#include "base/3d/i3d/I3DSaveMaterials.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/MaterialDesc.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/renderer/Texture.h"
#include "base/io/FileManager.h"
#include "base/misc/PathUtil.h"

namespace i3d_save_materials_detail
{
// The stored bump depth is the file's value times this; the writer divides it out again.
constexpr float BUMP_DEPTH_UNIT = 0.035f;
constexpr float BUMP_DEPTH_TO_FILE = 28.571428f;

const char* const kShaderTypeNames[] = {"DEFAULT",         "FOLIAGE",    "TERRAIN",   "TERRAIN_DETAIL",
                                        "PARTICLE_SYSTEM", "FILL_PLANE", "TYRE_TRACK"};
const char* const kShadingRateNames[] = {"1x1", "1x2", "2x1", "2x2", "2x4", "4x2", "4x4"};

const SingleColorTexture* asSingleColor(const Texture* texture)
{
    return dynamic_cast<const SingleColorTexture*>(texture);
}

// The file-table entry of a file texture; null for none, for generated textures and for files the
// table does not hold.
const I3DSave::FileEntry* findTextureEntry(const Texture* texture, const I3DSave::FileTable& files)
{
    if (!texture || asSingleColor(texture))
        return nullptr;
    auto it = files.find(texture->getName());
    if (it != files.end())
        return &it->second;
    for (const auto& entry : files)
        if (entry.second.source == texture)
            return &entry.second;
    return nullptr;
}

void writeChildStart(FileOutputStream& out, const char* element)
{
    out.writeString("      <");
    out.writeString(element);
}

void writeChildWithFile(FileOutputStream& out, const char* element, uint32_t fileId)
{
    writeChildStart(out, element);
    I3DSave::writeUIntAttribute(out, "fileId", fileId);
    out.writeString("/>\n");
}

void writeColorAttribute(FileOutputStream& out, const char* name, const Texture* texture, uint32_t count)
{
    if (const SingleColorTexture* colour = asSingleColor(texture))
        I3DSave::writeFloatListAttribute(out, name, colour->mColour, count);
}

void writeCustomChildren(FileOutputStream& out, const MaterialDesc& desc, const I3DSave::FileTable& files)
{
    const CustomShader* shader = desc.customShader;
    const uint32_t variation = desc.customShaderVariation;

    for (uint32_t i = 0; i < desc.customMapCount && i < MaterialDesc::MAX_CUSTOM_MAPS; ++i)
    {
        const Texture* texture = desc.customMaps[i];
        const CustomShader::Texture* definition = shader->getTexture(variation, i);
        if (!texture || !definition)
            continue;
        if (!definition->defaultFile.empty() && texture->getName() == definition->defaultFile)
            continue;
        const I3DSave::FileEntry* entry = findTextureEntry(texture, files);
        if (!entry || entry->customShaderDefault)
            continue;
        writeChildStart(out, "Custommap");
        I3DSave::writeNameAttribute(out, definition->name.c_str());
        I3DSave::writeUIntAttribute(out, "fileId", entry->fileId);
        out.writeString("/>\n");
    }

    for (uint32_t i = 0; i < desc.customTextureArrayCount && i < MaterialDesc::MAX_TEXTURE_ARRAYS; ++i)
    {
        const std::vector<Texture*>& array = desc.customTextureArrays[i];
        const CustomShader::Texture* definition = shader->getTextureArray(variation, i);
        if (array.empty() || !definition)
            continue;
        std::string list;
        bool anyFile = false;
        for (const Texture* texture : array)
        {
            const I3DSave::FileEntry* entry = nullptr;
            if (texture && !(!definition->defaultFile.empty() && texture->getName() == definition->defaultFile))
                entry = findTextureEntry(texture, files);
            if (!entry || entry->customShaderDefault)
            {
                list += "-1 ";
                continue;
            }
            list += std::to_string(entry->fileId);
            list += ' ';
            anyFile = true;
        }
        if (!anyFile)
            continue;
        list.pop_back();
        writeChildStart(out, "CustomArrayOfTextures");
        I3DSave::writeNameAttribute(out, definition->name.c_str());
        // Digits, blanks and minus signs only: nothing to escape.
        I3DSave::writeTextAttribute(out, "fileIds", list.c_str());
        out.writeString("/>\n");
    }

    for (uint32_t i = 0; i < desc.customParameterCount && i < MaterialDesc::MAX_CUSTOM_PARAMETERS; ++i)
    {
        const CustomShader::Parameter* parameter = shader->getParameter(variation, i);
        if (!parameter)
            continue;
        const uint32_t components = std::clamp<uint32_t>(parameter->componentCount, 1, 4);
        bool differs = false;
        for (uint32_t k = 0; k < components; ++k)
            differs |= desc.customParameters[i][k] != parameter->value[k];
        if (!differs)
            continue;
        writeChildStart(out, "CustomParameter");
        I3DSave::writeNameAttribute(out, parameter->name.c_str());
        I3DSave::writeFloatListAttribute(out, "value", desc.customParameters[i], components);
        out.writeString("/>\n");
    }
}
} // namespace i3d_save_materials_detail

namespace I3DSave
{
void writeFileEntry(FileOutputStream& out, uint32_t fileId, const std::string& path, const std::string& baseFolder,
                    bool useGameRoot, uint8_t colorProfile)
{
    std::string name;
    bool named = false;
    if (useGameRoot)
    {
        std::string root = FileManager::getInstance().getGameRootPath();
        if (!root.empty() && root.back() != '/')
            root += '/';
        // A folder boundary only: "/game" must not claim "/games/...".
        if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0)
        {
            name = "$" + path.substr(root.size());
            named = true;
        }
    }
    if (!named && !makeRelativePath(baseFolder.c_str(), path.c_str(), name))
        name = path;

    out.writeString("    <File");
    writeUIntAttribute(out, "fileId", fileId);
    writeTextAttribute(out, "filename", name.c_str());
    if (colorProfile != 0)
        writeTextAttribute(out, "colorProfile", colorProfile == 1 ? "sRGB" : "linearRGB");
    out.writeString("/>\n");
}

void writeMaterialElement(FileOutputStream& out, const QsMaterial& material, const MaterialDesc& desc,
                          const FileTable& files)
{
    using namespace i3d_save_materials_detail;

    const TextSubject subject(out, "material", desc.name.c_str(), material.getId());
    out.writeString("    <Material");
    writeNameAttribute(out, desc.name.c_str());
    writeUIntAttribute(out, "materialId", material.getId());
    if (desc.shaderType > 0 && desc.shaderType < static_cast<int32_t>(std::size(kShaderTypeNames)))
        writeTextAttribute(out, "shaderType", kShaderTypeNames[desc.shaderType]);
    writeColorAttribute(out, "diffuseColor", desc.diffuseMap, 4);
    writeColorAttribute(out, "emissiveColor", desc.emissiveMap, 4);
    writeColorAttribute(out, "specularColor", desc.glossMap, 3);
    if (desc.alphaBlending)
        writeBoolAttribute(out, "alphaBlending", true);
    if (!desc.allowFog)
        writeBoolAttribute(out, "allowFog", false);
    // The custom children are written only when the shader itself is named: without it the loader
    // would ignore them.
    bool customShaderWritten = false;
    if (desc.customShader)
    {
        const uint32_t shaderFileId = findFileId(desc.customShader->getFileName(), files);
        if (shaderFileId != 0)
        {
            customShaderWritten = true;
            writeUIntAttribute(out, "customShaderId", shaderFileId);
            const CustomShader::Variation* variation = desc.customShader->getVariation(desc.customShaderVariation);
            if (variation && variation->hasName)
                writeTextAttribute(out, "customShaderVariation", variation->name.c_str());
        }
    }
    if (desc.shadingRate > 0 && desc.shadingRate < static_cast<int32_t>(std::size(kShadingRateNames)))
        writeTextAttribute(out, "shadingRate", kShadingRateNames[desc.shadingRate]);
    out.writeString(">\n");

    if (const FileEntry* entry = findTextureEntry(desc.diffuseMap, files))
        writeChildWithFile(out, "Texture", entry->fileId);
    if (const FileEntry* entry = findTextureEntry(desc.normalMap, files))
    {
        writeChildStart(out, "Normalmap");
        writeUIntAttribute(out, "fileId", entry->fileId);
        if (desc.bumpDepth != BUMP_DEPTH_UNIT)
            writeFloatAttribute(out, "bumpDepth", desc.bumpDepth * BUMP_DEPTH_TO_FILE);
        out.writeString("/>\n");
    }
    if (const FileEntry* entry = findTextureEntry(desc.glossMap, files))
        writeChildWithFile(out, "Glossmap", entry->fileId);
    if (const FileEntry* entry = findTextureEntry(desc.emissiveMap, files))
    {
        if (!entry->customShaderDefault)
            writeChildWithFile(out, "Emissivemap", entry->fileId);
    }
    if (desc.reflectionScaling > 0.0f)
    {
        writeChildStart(out, "Reflectionmap");
        writeFloatAttribute(out, "lodDistanceScaling", desc.lodDistanceScaling);
        writeFloatAttribute(out, "viewDistanceScaling", desc.viewDistanceScaling);
        writeTextAttribute(out, "type", "planar");
        writeFloatAttribute(out, "scaling", desc.reflectionScaling);
        writeFloatAttribute(out, "refractiveIndex", desc.refractiveIndex);
        writeFloatAttribute(out, "bumpScale", desc.reflectionBumpScale);
        writeUIntAttribute(out, "shapesObjectMask", desc.shapesObjectMask);
        writeUIntAttribute(out, "lightsObjectMask", desc.lightsObjectMask);
        out.writeString("/>\n");
    }
    if (desc.hasRefractionMap)
    {
        writeChildStart(out, "Refractionmap");
        writeFloatAttribute(out, "coeff", desc.refractionCoefficient);
        writeFloatAttribute(out, "bumpScale", desc.refractionBumpScale);
        writeBoolAttribute(out, "withSSRData", desc.refractionWithSSRData != 0);
        out.writeString("/>\n");
    }
    if (customShaderWritten)
        writeCustomChildren(out, desc, files);
    out.writeString("    </Material>\n");
}

void writeMaterials(FileOutputStream& out, const std::vector<QsMaterial*>& materials, const FileTable& files)
{
    std::vector<std::pair<MaterialDesc, const QsMaterial*>> entries;
    entries.reserve(materials.size());
    for (const QsMaterial* material : materials)
    {
        if (!material)
            continue;
        entries.emplace_back(MaterialDesc(), material);
        material->getDesc(entries.back().first);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return MaterialDesc::compareByName(a.first, b.first);
    });
    for (const auto& entry : entries)
        writeMaterialElement(out, *entry.second, entry.first, files);
}
} // namespace I3DSave
