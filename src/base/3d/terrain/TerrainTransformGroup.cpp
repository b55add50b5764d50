#include "base/3d/terrain/TerrainTransformGroup.h"

#include "base/3d/scene/QsMaterial.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/misc/Entity.h"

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
}

TerrainTransformGroup::~TerrainTransformGroup()
{
    if (mMaterial)
        mMaterial->release();
    // The occluder manager must not keep working on, or pointing at, a terrain that is gone.
    if (TerrainPatchOccluderManager::exists() && TerrainPatchOccluderManager::getInstance().getTerrain() == this)
        TerrainPatchOccluderManager::getInstance().detachTerrain();
}

bool TerrainTransformGroup::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() != STATE_IDLE)
        return getStreamingState() == STATE_LOADED;
    setStreamingState(STATE_LOADED);
    return true;
}
