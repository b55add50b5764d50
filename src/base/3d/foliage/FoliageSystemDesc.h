#pragma once
// The description of a foliage system from which a FoliageTransformGroup is built: multi-layers
// (one per density map), their layers, each layer's states, each state's shapes and each shape's
// levels of detail. Scripts fill one through the FoliageTransformGroupConstructor class, scenes
// through their foliage elements. Entries are addressed by their chain of indices from 0.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/densitymap/DensityMap.h"
#include "base/misc/RefCounted.h"

struct FoliageSystemDesc
{
    // Type index of a multi-layer whose density map has no type-index channels.
    static constexpr int32_t NO_TYPE_INDEX = -1;
    static constexpr uint32_t MAX_SHAPES_PER_STATE = 8;
    static constexpr uint32_t MAX_LODS_PER_SHAPE = 8;

    struct Lod
    {
        float viewDistance = 80.0f;
        float blendOutDistance = 5.0f;
        std::string blockShape;
        int32_t atlasSize = 1;
        float atlasOffset[2] = {1.0f, 0.0f};
        float texCoords[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    };
    struct Shape
    {
        std::vector<Lod> lods;
    };
    struct State
    {
        std::string name;
        std::string distanceMap;
        int32_t distanceMapLayer = 0;
        float blocksPerUnit = 0.0f;
        float width = 0.0f;
        float widthVariance = 0.0f;
        float height = 0.0f;
        float heightVariance = 0.0f;
        float positionVariance = 0.0f;
        std::vector<Shape> shapes;
    };
    struct Layer
    {
        std::string name;
        // The fruit type name when the layer came from a foliage-type file.
        std::string secondName;
        // Set on the first layer of a foliage-type file only.
        std::string foliageTypePath;
        std::string shapeSource;
        int32_t typeIndex = NO_TYPE_INDEX;
        uint32_t densityChannelOffset = 0;
        uint32_t numDensityChannels = 0;
        // At most 2 to the power of numDensityChannels.
        std::vector<State> states;
    };
    struct MultiLayer
    {
        RefCountedPtr<DensityMap> densityMap;
        std::vector<Layer> layers;
        // The next type index to hand out; NO_TYPE_INDEX when the map has no type-index channels.
        int32_t nextTypeIndex = NO_TYPE_INDEX;
    };

    float cellSize = 8.0f;
    // Always a power of two.
    uint32_t graphicsCellScale = 2;
    uint32_t objectMask = 0xFF00FFu;
    int32_t decalLayer = 0;
    std::vector<MultiLayer> multiLayers;
};
