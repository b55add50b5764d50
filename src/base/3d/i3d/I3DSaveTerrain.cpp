#include "base/3d/i3d/I3DSaveTerrain.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/3d/i3d/I3DSaveTransaction.h"
#include "base/3d/i3d/I3DSaveUserAttributes.h"
#include "base/3d/scene/CppReflectionType.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/terrain/TerrainLayerParameterTable.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/io/File.h"
#include "base/io/FileError.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"

namespace i3d_save_terrain_detail
{
const char* const kTextureAttributes[BaseTerrain::NUM_LAYER_TEXTURES] = {"detailMapId", "normalMapId", "heightMapId",
                                                                          "displacementMapId"};

void openElement(FileOutputStream& out, uint32_t depth, const char* name)
{
    I3DSave::writeIndent(out, depth);
    out.writeString("<");
    out.writeString(name);
}

void closeElement(FileOutputStream& out, uint32_t depth, const char* name)
{
    I3DSave::writeIndent(out, depth);
    out.writeString("</");
    out.writeString(name);
    out.writeString(">\n");
}

std::string overlayTypeWord(BaseTerrain::OverlayLayerType type)
{
    std::string word;
    const int32_t value = type;
    BaseTerrain::getOverlayLayerTypeReflection().toString(word, &value);
    return word;
}

void writeFileIdAttribute(FileOutputStream& out, const char* name, const std::string& fileName,
                          const I3DSave::SaveTables& tables)
{
    I3DSave::writeUIntAttribute(out, name, fileName.empty() ? 0 : I3DSave::findFileId(fileName, tables.files));
}

// Where a side file goes, relative to the target's folder: with a relative base the file keeps its
// place below that base, now below the target's folder; a file outside the base keeps its name.
std::string getSideFilePath(const std::string& fileName, const I3DSave::SaveTables& tables)
{
    std::string relative;
    if (!tables.relativeBase.empty() && makeRelativePath(tables.relativeBase.c_str(), fileName.c_str(), relative))
        return relative;
    if (!tables.targetFolder.empty() && makeRelativePath(tables.targetFolder.c_str(), fileName.c_str(), relative))
        return relative;
    return fileName;
}

// The side file for fileName, or null. failed is set when a file that should have been written
// cannot be; a path outside the target's folder is only warned about (by the transaction), and a
// file that this save writes already is not opened again.
File* openSideFile(const std::string& fileName, const I3DSave::SaveTables& tables, bool& failed)
{
    failed = false;
    if (!tables.transaction || fileName.empty())
        return nullptr;
    const std::string relative = getSideFilePath(fileName, tables);
    if (!I3DSave::SaveTransaction::isInsideFolderTree(relative))
    {
        // The transaction says why.
        tables.transaction->openSideFile(relative);
        return nullptr;
    }
    std::string canonical;
    canonicalizePath(convertToSlashes(relative.c_str()), canonical);
    if (!tables.terrainSideFiles.insert(canonical).second)
        return nullptr;
    std::string folder;
    getPathDirectoryOrEmpty(tables.targetFolder + canonical, folder);
    if (!folder.empty())
        createDirectories(folder.c_str());
    File* file = tables.transaction->openSideFile(canonical);
    if (!file)
        failed = true;
    return file;
}

void reportSideFileFailure(const I3DSave::SaveTables& tables, const std::string& fileName)
{
    Log::getInstance().printError("Error: Failed to write terrain file '%s'.%s\n",
                                  (tables.targetFolder + getSideFilePath(fileName, tables)).c_str(),
                                  FileError::suffix(" ").c_str());
    if (tables.transaction)
        tables.transaction->markFailed();
}

void writeSideFiles(TerrainTransformGroup* node, const I3DSave::SaveTables& tables)
{
    const BaseTerrain& terrain = node->getTerrain();
    bool failed = false;

    if (terrain.hasHeights())
    {
        const std::string& name = terrain.getHeightMapFilename();
        File* file = openSideFile(name, tables, failed);
        if ((file && !terrain.writeHeightMap(file, name.c_str())) || failed)
            reportSideFileFailure(tables, name);
    }

    if (tables.writeTerrainData)
    {
        const std::string base =
            (tables.relativeBase.empty() ? tables.targetFolder : tables.relativeBase) + tables.targetFileName + ".";
        const char* nodeName = node->getName() ? node->getName() : "";
        const std::string typeMapPath = base + node->getLodTypeCacheName();
        if (terrain.getLodTexture().hasTypeMap() && !terrain.saveLodTypeMapCache(typeMapPath.c_str()))
            Log::getInstance().printError("Error: Terrain '%s': failed to write the cache '%s'.\n", nodeName,
                                          typeMapPath.c_str());
        const std::string normalPath = base + node->getNormalCacheName();
        if (terrain.getLodNormalMap().hasTexels() && !terrain.saveLodNormalMap(normalPath.c_str()))
            Log::getInstance().printError("Error: Terrain '%s': failed to write the cache '%s'.\n", nodeName,
                                          normalPath.c_str());
        // Only the terrain the occluder manager serves has occluders to write.
        const std::string occluderPath = base + node->getOccluderCacheName();
        if (TerrainPatchOccluderManager::exists() &&
            TerrainPatchOccluderManager::getInstance().getAttachedTerrain() == &node->getGeoMipMappingTerrain() &&
            !TerrainPatchOccluderManager::getInstance().saveCache(occluderPath.c_str()))
            Log::getInstance().printError("Error: Terrain '%s': failed to write the cache '%s'.\n", nodeName,
                                          occluderPath.c_str());
    }

    // Weight maps in parallel: each task writes its own side file, opened here beforehand.
    std::vector<std::unique_ptr<I3DSave::TerrainSaveBaseLayerTask>> tasks;
    const std::vector<BaseTerrain::BaseLayer>& layers = terrain.getBaseLayers();
    for (uint32_t i = 0; i < layers.size(); ++i)
    {
        if (!terrain.hasWeightMapFileData(i))
            continue;
        File* file = openSideFile(layers[i].weightMapFilename, tables, failed);
        if (failed)
            reportSideFileFailure(tables, layers[i].weightMapFilename);
        if (file)
            tasks.push_back(std::make_unique<I3DSave::TerrainSaveBaseLayerTask>(&terrain, i, file));
    }
    if (!tasks.empty())
    {
        const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
        ThreadPool pool;
        pool.start(std::max(1u, processors - 1), "saveBaseLayers", 2);
        {
            ThreadPoolTaskGroup group(&pool);
            for (const auto& task : tasks)
                group.submit(task.get());
            group.waitAll(false);
        }
        pool.shutdown();
        for (const auto& task : tasks)
        {
            if (!task->succeeded())
                reportSideFileFailure(tables, layers[task->getLayerIndex()].weightMapFilename);
        }
    }

    const std::vector<BaseTerrain::InfoLayer>& infoLayers = terrain.getInfoLayers();
    for (uint32_t i = 0; i < infoLayers.size(); ++i)
    {
        // The scene keeps naming the layer's file; loading it finds the QRLE file of the same stem.
        if (!terrain.hasInfoLayerData(i))
            continue;
        const std::string name = BaseTerrain::getInfoLayerSavePath(infoLayers[i].filename.c_str());
        File* file = openSideFile(name, tables, failed);
        if ((file && !terrain.writeInfoLayer(i, file)) || failed)
            reportSideFileFailure(tables, name);
    }
}

void writeLayerAttributes(const BaseTerrain& terrain, uint32_t depth, FileOutputStream& out)
{
    const std::vector<BaseTerrain::LayerAttribute>& attributes = terrain.getLayerAttributes();
    if (attributes.empty())
        return;
    openElement(out, depth, "LayerAttributes");
    out.writeString(">\n");
    for (const BaseTerrain::LayerAttribute& attribute : attributes)
    {
        openElement(out, depth + 1, "LayerAttribute");
        I3DSave::writeTextAttribute(out, "name", attribute.name.c_str());
        I3DSave::writeTextAttribute(out, "type", attribute.type.c_str());
        const bool isFloat = attribute.type == "float";
        const bool isColor = attribute.type == "float_linearRGB";
        const bool isEnum = attribute.type == "enum";
        // A word of another kind is written with everything it holds, so the next load reads it as
        // this one did.
        if (isFloat || (!isColor && !isEnum))
        {
            I3DSave::writeFloatAttribute(out, "minValue", attribute.minValue);
            I3DSave::writeFloatAttribute(out, "maxValue", attribute.maxValue);
        }
        if (isEnum || (!isFloat && !isColor && !attribute.enumValues.empty()))
        {
            std::string text;
            FileOutputStream values(&text);
            for (const auto& [value, label] : attribute.enumValues)
            {
                values.writeStdString(label);
                values.writeString(":");
                values.writeInt(value);
                values.writeString(";");
            }
            I3DSave::writeTextAttribute(out, "enumValues", text.c_str());
        }
        out.writeString("/>\n");
    }
    closeElement(out, depth, "LayerAttributes");
}

void writeParameters(const BaseTerrain::LayerParameters& parameters, bool allRows, FileOutputStream& out)
{
    for (uint32_t i = 0; i < TerrainLayerParameterTable::NUM_ROWS; ++i)
    {
        const TerrainLayerParameterTable::Row& row = TerrainLayerParameterTable::getRow(i);
        if (allRows || row.readForLayer)
            I3DSave::writeFloatAttribute(out, row.attribute, parameters[i]);
    }
}

void writeTextures(const BaseTerrain::LayerTextures& textures, const I3DSave::SaveTables& tables,
                   FileOutputStream& out)
{
    for (uint32_t i = 0; i < BaseTerrain::NUM_LAYER_TEXTURES; ++i)
        writeFileIdAttribute(out, kTextureAttributes[i], textures[i], tables);
}
} // namespace i3d_save_terrain_detail

namespace I3DSave
{
TerrainSaveBaseLayerTask::TerrainSaveBaseLayerTask(const BaseTerrain* terrain, uint32_t layerIndex, File* file)
    : mTerrain(terrain), mLayerIndex(layerIndex), mFile(file)
{
    setName("TerrainSaveBaseLayerTask");
}

void TerrainSaveBaseLayerTask::run(int32_t)
{
    mSucceeded = mTerrain->writeLayerWeightMap(mLayerIndex, mFile);
}

void gatherTerrain(TerrainTransformGroup* node, SaveTables& tables)
{
    const BaseTerrain& terrain = node->getTerrain();
    if (!terrain.getHeightMapFilename().empty())
        registerFile(tables.files, terrain.getHeightMapFilename(), 4, true, tables.fileCounter);
    for (const BaseTerrain::BaseLayer& layer : terrain.getBaseLayers())
    {
        for (const std::string& file : layer.textures)
            if (!file.empty())
                registerFile(tables.files, file, 0, false, tables.fileCounter);
        if (!layer.weightMapFilename.empty())
            registerFile(tables.files, layer.weightMapFilename, 4, true, tables.fileCounter);
    }
    for (const BaseTerrain::OverlayLayer& layer : terrain.getOverlayLayers())
    {
        for (const std::string& file : layer.textures)
            if (!file.empty())
                registerFile(tables.files, file, 0, false, tables.fileCounter);
    }
    for (const BaseTerrain::InfoLayer& layer : terrain.getInfoLayers())
    {
        if (!layer.filename.empty())
            registerFile(tables.files, layer.filename, 4, true, tables.fileCounter);
    }
    gatherMaterial(node->getMaterial(), tables);
}

void writeTerrainLayers(const BaseTerrain& terrain, uint32_t depth, const SaveTables& tables, FileOutputStream& out)
{
    using namespace i3d_save_terrain_detail;
    writeLayerAttributes(terrain, depth, out);

    for (const BaseTerrain::BaseLayer& layer : terrain.getBaseLayers())
    {
        openElement(out, depth, "Layer");
        writeTextAttribute(out, "name", layer.name.c_str());
        writeTextures(layer.textures, tables, out);
        writeParameters(layer.parameters, false, out);
        writeFileIdAttribute(out, "weightMapId", layer.weightMapFilename, tables);
        if (!layer.attributeValues.empty())
            writeFloatListAttribute(out, "attributes", layer.attributeValues.data(),
                                    static_cast<uint32_t>(layer.attributeValues.size()));
        out.writeString("/>\n");
    }

    const std::vector<BaseTerrain::OverlayLayer>& overlays = terrain.getOverlayLayers();
    for (const BaseTerrain::OverlayLayer& layer : overlays)
    {
        openElement(out, depth, "OverlayLayer");
        writeTextAttribute(out, "type", overlayTypeWord(layer.type).c_str());
        writeTextAttribute(out, "name", layer.name.c_str());
        writeTextures(layer.textures, tables, out);
        writeParameters(layer.parameters, true, out);
        out.writeString("/>\n");
    }

    const std::vector<BaseTerrain::BaseLayer>& layers = terrain.getBaseLayers();
    for (const BaseTerrain::CombinedLayer& combined : terrain.getCombinedLayers())
    {
        openElement(out, depth, "CombinedLayer");
        writeTextAttribute(out, "name", combined.name.c_str());
        std::string names;
        for (uint32_t i = 0; i < combined.count; ++i)
        {
            if (i != 0)
                names += ";";
            if (combined.members[i] < layers.size())
                names += layers[combined.members[i]].name;
        }
        writeTextAttribute(out, "layers", names.c_str());
        writeFloatAttribute(out, "noiseFrequency", combined.noiseFrequency);
        out.writeString("/>\n");
    }

    for (const BaseTerrain::CombinedOverlayLayer& combined : terrain.getCombinedOverlayLayers())
    {
        openElement(out, depth, "CombinedOverlayLayer");
        writeTextAttribute(out, "name", combined.name.c_str());
        writeTextAttribute(out, "type", overlayTypeWord(combined.type).c_str());
        std::string names;
        for (uint32_t i = 0; i < combined.count; ++i)
        {
            if (i != 0)
                names += ";";
            if (combined.members[i] < overlays.size())
                names += overlays[combined.members[i]].name;
        }
        writeTextAttribute(out, "layers", names.c_str());
        if (combined.customLayer > 0 && static_cast<uint32_t>(combined.customLayer) <= overlays.size())
            writeTextAttribute(out, "customLayer", overlays[combined.customLayer - 1].name.c_str());
        out.writeString("/>\n");
    }

    for (const BaseTerrain::InfoLayer& layer : terrain.getInfoLayers())
    {
        openElement(out, depth, "InfoLayer");
        writeTextAttribute(out, "name", layer.name.c_str());
        writeFileIdAttribute(out, "fileId", layer.filename, tables);
        writeUIntAttribute(out, "numChannels", layer.numChannels);
        if (layer.runtime)
            writeBoolAttribute(out, "runtime", true);
        // Kept, unlike the format's first writers: a layer read per vertex must not come back per pixel.
        if (layer.vertexBased)
            writeBoolAttribute(out, "vertexBased", true);
        if (layer.groups.empty())
        {
            out.writeString("/>\n");
            continue;
        }
        out.writeString(">\n");
        for (const ChannelGroupDesc& group : layer.groups)
        {
            openElement(out, depth + 1, "Group");
            writeTextAttribute(out, "name", group.name.c_str());
            writeUIntAttribute(out, "firstChannel", group.firstChannel);
            writeUIntAttribute(out, "numChannels", group.numChannels);
            if (group.maxDefaultFill != 0)
                writeUIntAttribute(out, "maxDefaultFill", group.maxDefaultFill);
            out.writeString(">\n");
            for (const auto& [value, name] : group.options)
            {
                openElement(out, depth + 2, "Option");
                writeUIntAttribute(out, "value", value);
                writeTextAttribute(out, "name", name.c_str());
                out.writeString("/>\n");
            }
            closeElement(out, depth + 1, "Group");
        }
        closeElement(out, depth, "InfoLayer");
    }
}

void writeTerrainElement(TerrainTransformGroup* node, uint32_t depth, const SaveTables& tables,
                         FileOutputStream& out)
{
    using namespace i3d_save_terrain_detail;
    const BaseTerrain& terrain = node->getTerrain();
    writeSideFiles(node, tables);

    writeFileIdAttribute(out, "heightMapId", terrain.getHeightMapFilename(), tables);
    writeUIntAttribute(out, "patchSize", (1u << node->getPatchSizeExponent()) + 1);
    writeFloatAttribute(out, "maxLODDistance", node->getMaxLODDistance());
    writeFloatAttribute(out, "heightScale", terrain.getHeightScale());
    writeFloatAttribute(out, "unitsPerPixel", terrain.getUnitsPerPixel());
    writeFloatAttribute(out, "lodBlendStart", terrain.getLodBlendStart());
    writeFloatAttribute(out, "lodBlendEnd", terrain.getLodBlendEnd());
    writeUIntAttribute(out, "lodTextureSize", terrain.getLodTextureSize());
    writeFloatAttribute(out, "lodBlendStartDynamic", terrain.getLodBlendStartDynamic());
    writeFloatAttribute(out, "lodBlendEndDynamic", terrain.getLodBlendEndDynamic());
    writeFloatAttribute(out, "detailLodBlendDelta", terrain.getDetailLodBlendDelta());
    // A terrain loaded without a material has no id to name.
    if (node->getMaterial())
        writeUIntAttribute(out, "materialId", node->getMaterial()->getId());
    if (node->getCastShadowMap())
        writeBoolAttribute(out, "castShadowMap", true);
    const char* name = node->getName() ? node->getName() : "";
    if (node->getCacheFilenamesPrefix() != name)
        writeTextAttribute(out, "cacheFilenamesPrefix", node->getCacheFilenamesPrefix().c_str());
    writeUIntAttribute(out, "occNumLODs", node->getOccNumLODs());
    writeFloatAttribute(out, "occMaxLODDistance", node->getOccMaxLODDistance());
    writeUIntAttribute(out, "occPatchSize", node->getOccPatchSize());
    writeUIntAttribute(out, "occLevel", node->getOccLevel());
    writeFloatAttribute(out, "occDistanceWeight", node->getOccDistanceWeight());
    writeUIntAttribute(out, "occMaxAdjacentFaces", node->getOccMaxAdjacentFaces());
    writeVisibilityCondition(node, out);
    out.writeString(">\n");

    openElement(out, depth + 1, "OccluderLods");
    out.writeString(">\n");
    const uint32_t levels = std::min(node->getOccNumLODs() + 1, TerrainDesc::NUM_OCCLUDER_LODS);
    for (uint32_t level = 0; level < levels; ++level)
    {
        const TerrainOccluderLodSettings& settings = node->getOccluderLod(level);
        openElement(out, depth + 2, "OccluderLod");
        writeUIntAttribute(out, "occLodLevel", level);
        writeUIntAttribute(out, "occFaceCount", settings.faceCount);
        writeFloatAttribute(out, "occMaxHausdorffDistance", settings.maxHausdorffDistance);
        writeFloatAttribute(out, "occMaxHausdorffDistanceExtra", settings.maxHausdorffDistanceExtra);
        writeFloatAttribute(out, "occMinHorizontalDistance", settings.minHorizontalDistance);
        out.writeString(" />\n");
    }
    closeElement(out, depth + 1, "OccluderLods");

    openElement(out, depth + 1, "Layers");
    out.writeString(">\n");
    writeTerrainLayers(terrain, depth + 2, tables, out);
    closeElement(out, depth + 1, "Layers");
}
} // namespace I3DSave
