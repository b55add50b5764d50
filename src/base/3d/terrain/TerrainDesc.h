#pragma once
// The description of one terrain as a scene file gives it: the scene loader fills it while a terrain
// element is open and hands it to the terrain node's constructor. The layer records keep what the
// layer elements say, in element order; positions in the lists are what combined layers refer to.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/ChannelGroupDesc.h"
#include "base/3d/terrain/TerrainLayerParameterTable.h"

class QsMaterial;

struct TerrainLayerDesc
{
    std::string name;
    // Diffuse, normal, height and displacement map files; empty for none.
    BaseTerrain::LayerTextures textureFiles;
    std::array<float, TerrainLayerParameterTable::NUM_ROWS> parameters{};
    std::string weightMapFile;
    // The layer's values of the layer attributes, in attribute order; at most MAX_ATTRIBUTE_VALUES.
    std::vector<float> attributeValues;

    static constexpr uint32_t MAX_ATTRIBUTE_VALUES = 16;
};

struct TerrainOverlayLayerDesc
{
    std::string name;
    BaseTerrain::OverlayLayerType type = BaseTerrain::OVERLAY_GROUND_DETAIL;
    BaseTerrain::LayerTextures textureFiles;
    std::array<float, TerrainLayerParameterTable::NUM_ROWS> parameters{};
};

struct TerrainCombinedLayerDesc
{
    std::string name;
    uint32_t count = 0;
    // Positions in the layer list.
    std::array<uint32_t, BaseTerrain::MAX_COMBINED_MEMBERS> layerIndices{};
    float noiseFrequency = 1.0f;
};

struct TerrainCombinedOverlayLayerDesc
{
    std::string name;
    BaseTerrain::OverlayLayerType type = BaseTerrain::OVERLAY_GROUND_DETAIL;
    uint32_t count = 0;
    // Positions in the overlay layer list.
    std::array<uint32_t, BaseTerrain::MAX_COMBINED_MEMBERS> overlayIndices{};
    // Position in the overlay layer list plus 1; 0 for none.
    uint32_t customLayer = 0;
};

struct TerrainLayerAttributeDesc
{
    std::string name;
    // As written in the file; "float", "float_linearRGB" and "enum" carry meaning.
    std::string type;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    std::map<int32_t, std::string> enumLabels;
};

struct TerrainInfoLayerDesc
{
    std::string name;
    std::string file;
    uint32_t numChannels = 1;
    bool runtime = false;
    bool vertexBased = false;
    std::vector<ChannelGroupDesc> groups;
};

// One level of the software occluders built from the terrain.
struct TerrainOccluderLodSettings
{
    uint32_t faceCount = 100;
    float maxHausdorffDistance = 10.0f;
    float maxHausdorffDistanceExtra = 10.0f;
    float minHorizontalDistance = 1.0f;
};

struct TerrainDesc
{
    static constexpr uint32_t NUM_OCCLUDER_LODS = 4;

    std::string heightMapFile;
    float unitsPerPixel = 1.6f;
    float heightScale = 6553.6f;
    float lodBlendStart = 100.0f;
    float lodBlendEnd = 220.0f;
    float lodBlendStartDynamic = 100.0f;
    float lodBlendEndDynamic = 220.0f;
    float detailLodBlendDelta = 5.0f;
    std::vector<TerrainLayerDesc> layers;
    std::vector<TerrainOverlayLayerDesc> overlayLayers;
    std::vector<TerrainCombinedLayerDesc> combinedLayers;
    std::vector<TerrainCombinedOverlayLayerDesc> combinedOverlayLayers;
    std::vector<TerrainInfoLayerDesc> infoLayers;
    std::vector<TerrainLayerAttributeDesc> layerAttributes;
    uint32_t patchSize = 17;
    float maxLODDistance = 160.0f;
    // Not set by any scene element; the terrain's.
    int32_t reserved0 = -1;
    int32_t reserved1 = 1;
    // Not owned: whoever fills the description keeps it alive until the terrain took its reference.
    QsMaterial* material = nullptr;
    std::string cacheFilenamesPrefix;
    // The scene file's name with extension followed by ".", and its folder.
    std::string sceneFileName;
    std::string sceneFolder;
    bool castShadowMap = false;
    uint32_t occNumLODs = 0;
    float occMaxLODDistance = 512.0f;
    uint32_t occPatchSize = 17;
    // The four fields below are set only when a description is built; reset leaves them, so a second
    // terrain of a file starts from what the first one left.
    uint32_t occLevel = 1;
    float occDistanceWeight = 1.0f;
    uint32_t occMaxAdjacentFaces = 100;
    std::array<TerrainOccluderLodSettings, NUM_OCCLUDER_LODS> occluderLods{};

    // Every field back to its start value except the four above.
    void reset()
    {
        const uint32_t keptLevel = occLevel;
        const float keptWeight = occDistanceWeight;
        const uint32_t keptFaces = occMaxAdjacentFaces;
        const auto keptLods = occluderLods;
        *this = TerrainDesc();
        occLevel = keptLevel;
        occDistanceWeight = keptWeight;
        occMaxAdjacentFaces = keptFaces;
        occluderLods = keptLods;
    }
};
