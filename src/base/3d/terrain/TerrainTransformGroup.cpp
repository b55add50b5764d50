#include "base/3d/terrain/TerrainTransformGroup.h"

#include <algorithm>

#include "base/3d/scene/QsMaterial.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/misc/Entity.h"
#include "base/misc/Log.h"

namespace terrain_transform_group_detail
{
// log2(value) for a power of two, else 0.
uint32_t exactLog2(uint32_t value)
{
    if (value == 0 || (value & (value - 1)) != 0)
        return 0;
    uint32_t exponent = 0;
    while ((value >>= 1) != 0)
        ++exponent;
    return exponent;
}

// (the smallest power of two not below size - 1) + 1.
uint32_t floorLog2(uint32_t value)
{
    uint32_t exponent = 0;
    while (value > 1)
    {
        value >>= 1;
        ++exponent;
    }
    return exponent;
}

// 16-bit patch indices hold at most 2^7 + 1 vertices per side, and a patch cannot be wider than
// the terrain.
uint32_t clampPatchSizeExponent(uint32_t patchSize, uint32_t cellCount)
{
    const uint32_t requested = exactLog2(patchSize > 0 ? patchSize - 1 : 0);
    // Without heights only the index width limits the size.
    const uint32_t widest = cellCount > 1 ? floorLog2(cellCount) : GeoMipMappingTerrain::MAX_PATCH_LEVEL;
    const uint32_t upper = std::max(1u, std::min(GeoMipMappingTerrain::MAX_PATCH_LEVEL, widest));
    const uint32_t exponent = std::clamp(requested, 1u, upper);
    if (exponent != requested || patchSize != (1u << exponent) + 1)
        Log::getInstance().printWarning("Warning: Terrain patchSize %u is not supported; using %u.\n", patchSize,
                                        (1u << exponent) + 1);
    return exponent;
}

BaseTerrain::LayerParameters toLayerParameters(const std::array<float, TerrainLayerParameterTable::NUM_ROWS>& values)
{
    BaseTerrain::LayerParameters parameters{};
    for (uint32_t i = 0; i < TerrainLayerParameterTable::NUM_ROWS; ++i)
        parameters[i] = values[i];
    return parameters;
}
} // namespace terrain_transform_group_detail

uint32_t TerrainTransformGroup::roundOccluderPatchSize(uint32_t size)
{
    const uint32_t cells = size > 1 ? size - 1 : 1;
    uint32_t power = 1;
    while (power < cells && power < 0x80000000u)
        power <<= 1;
    return power + 1;
}

bool TerrainTransformGroup::DataStreamable::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() != STATE_IDLE)
        return getStreamingState() == STATE_LOADED;
    setStreamingState(STATE_LOADED);
    return true;
}

void TerrainTransformGroup::addDefaultLayerAttributes(BaseTerrain& terrain)
{
    terrain.addLayerAttribute("color", "float_linearRGB", 0.0f, 0.0f, {});
    terrain.addLayerAttribute("softness", "float", 0.0f, 1.0f, {});
    terrain.addLayerAttribute("materialId", "enum", 0.0f, 0.0f,
                              {{0, "field"},
                               {1, "dirt"},
                               {2, "grass"},
                               {3, "sand"},
                               {4, "sound"},
                               {5, "leaves"},
                               {6, "gravel"},
                               {7, "asphalt"}});
    terrain.addLayerAttribute("aiDriveCost", "float", -1.0f, 100.0f, {});
}

TerrainTransformGroup::TerrainTransformGroup(const char* name, const TerrainDesc& desc, int32_t streamingMode)
    : TransformGroup(name)
{
    using namespace terrain_transform_group_detail;
    addTypeBits(EntityType::TerrainTransformGroup);

    mCacheFilenamesPrefix = desc.cacheFilenamesPrefix;
    mLodTypeCacheName = mCacheFilenamesPrefix + ".lod.type.cache";
    mNormalCacheName = mCacheFilenamesPrefix + ".nmap.cache";
    mHeightMapCacheName = mCacheFilenamesPrefix + ".heightmap.png";
    mOccluderCacheName = mCacheFilenamesPrefix + ".occluders.cache";
    mSceneFileName = desc.sceneFileName;
    mSceneFolder = desc.sceneFolder;
    mMaterial = desc.material;
    if (mMaterial)
        mMaterial->addRef();

    if (!desc.heightMapFile.empty())
        mTerrain.loadHeightMap(desc.heightMapFile.c_str());

    mTerrain.setHeightScale(desc.heightScale);
    mTerrain.setUnitsPerPixel(desc.unitsPerPixel);
    mTerrain.updateDimensions();
    mTerrain.setLodBlendDistances(desc.lodBlendStart, desc.lodBlendEnd, desc.lodBlendStartDynamic,
                                  desc.lodBlendEndDynamic, desc.detailLodBlendDelta);
    mCastShadowMap = desc.castShadowMap;
    mPatchSizeExponent = exactLog2(desc.patchSize > 0 ? desc.patchSize - 1 : 0);
    mMaxLODDistance = desc.maxLODDistance;
    mOccMaxLODDistance = desc.occMaxLODDistance;
    mOccNumLODs = desc.occNumLODs;
    mOccPatchSize = roundOccluderPatchSize(desc.occPatchSize);
    mOccLevel = desc.occLevel;
    mOccDistanceWeight = desc.occDistanceWeight;
    mOccMaxAdjacentFaces = desc.occMaxAdjacentFaces;
    mOccluderLods = desc.occluderLods;

    if (desc.layerAttributes.empty())
    {
        addDefaultLayerAttributes(mTerrain);
    }
    else
    {
        for (const TerrainLayerAttributeDesc& attribute : desc.layerAttributes)
            mTerrain.addLayerAttribute(attribute.name, attribute.type, attribute.minValue, attribute.maxValue,
                                       attribute.enumLabels);
    }

    for (const TerrainLayerDesc& layer : desc.layers)
        mTerrain.addBaseLayer(layer.name, layer.textureFiles, toLayerParameters(layer.parameters), layer.weightMapFile,
                              layer.attributeValues);
    for (const TerrainOverlayLayerDesc& layer : desc.overlayLayers)
        mTerrain.addOverlayLayer(layer.name, layer.type, layer.textureFiles, toLayerParameters(layer.parameters));
    for (const TerrainCombinedLayerDesc& layer : desc.combinedLayers)
        mTerrain.addCombinedLayer(layer.name, layer.count, layer.layerIndices.data(), layer.noiseFrequency);
    if (desc.combinedOverlayLayers.empty())
    {
        for (uint32_t i = 0; i < desc.overlayLayers.size(); ++i)
            mTerrain.addCombinedOverlayLayer(desc.overlayLayers[i].name, desc.overlayLayers[i].type, 1, &i, 0);
    }
    else
    {
        for (const TerrainCombinedOverlayLayerDesc& layer : desc.combinedOverlayLayers)
            mTerrain.addCombinedOverlayLayer(layer.name, layer.type, layer.count, layer.overlayIndices.data(),
                                             static_cast<int32_t>(layer.customLayer));
    }
    mTerrain.loadWeightMapFiles();

    for (const TerrainInfoLayerDesc& layer : desc.infoLayers)
        mTerrain.addInfoLayer(layer.name, layer.file, layer.numChannels, layer.runtime, layer.vertexBased,
                              layer.groups, streamingMode);
    mDrawPatches = true;

    if (mTerrain.hasHeights())
    {
        const std::string lodTypeCache = mSceneFolder + mSceneFileName + mLodTypeCacheName;
        mLodTypeMapFromCache = !mCacheFilenamesPrefix.empty() &&
                               mTerrain.getLodTexture().loadTypeMapCache(lodTypeCache.c_str(), nullptr, false,
                                                                         mTerrain.getUpdateTracker());
        mTerrain.finishLoading(mLodTypeMapFromCache);
    }

    mTerrain.setOwner(this);
    mTerrain.setMaterial(mMaterial);
    mTerrain.setCastShadowMap(mCastShadowMap);
    // The geometry uses a size it can draw; the scene's value is kept for the save.
    mTerrain.setPatchLevel(clampPatchSizeExponent(desc.patchSize, mTerrain.getCellCount()));
    mTerrain.setMaxLodDistance(mMaxLODDistance);
    applyOccluderSettings();
    if (!mCacheFilenamesPrefix.empty())
        mTerrain.setOccluderCacheFilename(mSceneFolder + mSceneFileName + mOccluderCacheName);
}

void TerrainTransformGroup::applyOccluderSettings()
{
    TerrainOccluderSettings settings;
    settings.occLevel = int32_t(mOccLevel);
    settings.occDistanceWeight = mOccDistanceWeight;
    settings.occMaxAdjacentFaces = int32_t(mOccMaxAdjacentFaces);
    for (uint32_t i = 0; i < TerrainDesc::NUM_OCCLUDER_LODS; ++i)
    {
        settings.lods[i].faceCount = int32_t(mOccluderLods[i].faceCount);
        settings.lods[i].maxHausdorffDistance = mOccluderLods[i].maxHausdorffDistance;
        settings.lods[i].maxHausdorffDistanceExtra = mOccluderLods[i].maxHausdorffDistanceExtra;
        settings.lods[i].minHorizontalDistance = mOccluderLods[i].minHorizontalDistance;
    }
    mTerrain.setOccluderParameters(int32_t(mOccNumLODs), mOccMaxLODDistance, mOccPatchSize, settings);
}

void TerrainTransformGroup::restartOccluderGeneration()
{
    applyOccluderSettings();
    TerrainPatchOccluderManager& manager = TerrainPatchOccluderManager::getInstance();
    manager.attachTerrain(&mTerrain);
    manager.requestFullRebuild();
}

TerrainTransformGroup::~TerrainTransformGroup()
{
    // Pooled and live patch shapes are children of this node; the terrain's own teardown must not
    // find them half destroyed, so they leave the tree first.
    mTerrain.setOwner(nullptr);
    for (uint32_t i = getNumChildren(); i-- > 0;)
    {
        Node* child = getChildAt(i);
        if (child && child->isOfType(EntityType::TerrainPatchShape))
            removeChildAt(i, false);
    }
    if (mMaterial)
        mMaterial->release();
}

bool TerrainTransformGroup::stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice,
                                   LuauScriptSystem* scriptSystem)
{
    if (getStreamingState() != STATE_IDLE)
        return getStreamingState() == STATE_LOADED;
    // A terrain without heights has nothing to draw; the node still loads so its data is saved.
    if (mTerrain.hasHeights())
        mTerrain.stream(renderDevice, audioDevice, scriptSystem);
    setStreamingState(STATE_LOADED);
    return true;
}

void TerrainTransformGroup::updateLod(const Vector3& cameraPosition, float lodFactor, bool forceFinest)
{
    mTerrain.updateLod(cameraPosition, lodFactor, forceFinest, mDrawPatches);
}
