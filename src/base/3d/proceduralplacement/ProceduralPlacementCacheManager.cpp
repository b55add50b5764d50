#include "base/3d/proceduralplacement/ProceduralPlacementCacheManager.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementMaskKinds.h"
#include "base/3d/proceduralplacement/ProceduralPlacementRaycastMasks.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Matrix4x4.h"

// --- Distance grids ---

PlacementDistanceGrid::PlacementDistanceGrid(const PlacementDistanceType* type, int32_t size)
    : mType(type), mCells(size_t(std::max(size, 0)) * size_t(std::max(size, 0)), FAR), mSize(std::max(size, 0))
{
}

void PlacementDistanceGrid::addOccupiedCell(uint32_t x, uint32_t y)
{
    const int64_t size = mSize;
    if (int64_t(x) >= size || int64_t(y) >= size)
        return;
    setCell(x, y, 0.0f);
    const float reach = maxDistance();
    if (reach <= 1.0f)
        return;
    // Sides: the row above, the row below, the column left, the column right. Each has a low and a
    // high half (towards smaller and larger coordinates) that occupied cells close.
    bool open[4] = {true, true, true, true};
    bool lowOpen[4] = {true, true, true, true};
    bool highOpen[4] = {true, true, true, true};
    const int64_t cx0 = x;
    const int64_t cy0 = y;
    for (int64_t r = 1; float(r) < reach; ++r)
    {
        bool anyOpen = false;
        for (int side = 0; side < 4; ++side)
        {
            if (!open[side])
                continue;
            bool improved = false;
            const bool isRow = side < 2;
            const int64_t fixed = side == 0 ? cy0 - r : side == 1 ? cy0 + r : side == 2 ? cx0 - r : cx0 + r;
            if (fixed >= 0 && fixed < size)
            {
                const int64_t centre = isRow ? cx0 : cy0;
                for (int64_t along = centre - r; along <= centre + r; ++along)
                {
                    if (along < 0 || along >= size)
                        continue;
                    const int64_t cx = isRow ? along : fixed;
                    const int64_t cy = isRow ? fixed : along;
                    const float dx = float(cx - cx0);
                    const float dy = float(cy - cy0);
                    const float d = std::sqrt(dx * dx + dy * dy);
                    float& cell = mCells[size_t(cy) * size_t(size) + size_t(cx)];
                    if (d < cell)
                    {
                        cell = d;
                        improved = true;
                    }
                    else if (cell == 0.0f)
                    {
                        if (along <= centre)
                            lowOpen[side] = false;
                        if (along >= centre)
                            highOpen[side] = false;
                    }
                }
            }
            open[side] = improved && (lowOpen[side] || highOpen[side]);
            anyOpen = anyOpen || open[side];
        }
        if (!anyOpen)
            break;
    }
}

void PlacementDistanceGrid::processRemovals()
{
    const int64_t size = mSize;
    const float reach = maxDistance();
    int64_t minX = 1000000, minY = 1000000, maxX = 0, maxY = 0;
    for (const Cell& removed : mRemovals)
    {
        minX = std::min<int64_t>(minX, removed.x);
        maxX = std::max<int64_t>(maxX, removed.x);
        minY = std::min<int64_t>(minY, removed.y);
        maxY = std::max<int64_t>(maxY, removed.y);
        if (int64_t(removed.x) >= size || int64_t(removed.y) >= size || getCell(removed.x, removed.y) != 0.0f)
            continue;
        setCell(removed.x, removed.y, FAR);
        for (int64_t k = 0; float(k) < reach; ++k)
        {
            for (int64_t cy = int64_t(removed.y) - k; cy <= int64_t(removed.y) + k; ++cy)
            {
                if (cy < 0 || cy >= size)
                    continue;
                const bool edgeRow = cy == int64_t(removed.y) - k || cy == int64_t(removed.y) + k;
                for (int64_t cx = int64_t(removed.x) - k; cx <= int64_t(removed.x) + k; ++cx)
                {
                    if (cx < 0 || cx >= size)
                        continue;
                    if (!edgeRow && cx != int64_t(removed.x) - k && cx != int64_t(removed.x) + k)
                        continue;
                    float& cell = mCells[size_t(cy) * size_t(size) + size_t(cx)];
                    if (cell != 0.0f)
                        cell = FAR;
                }
            }
        }
    }
    const bool any = !mRemovals.empty();
    mRemovals.clear();
    if (!any)
        return;
    const int64_t extra = int64_t(2.0f * reach);
    const int64_t x0 = std::max<int64_t>(minX - extra, 0);
    const int64_t x1 = std::min<int64_t>(maxX + extra, size);
    const int64_t y0 = std::max<int64_t>(minY - extra, 0);
    const int64_t y1 = std::min<int64_t>(maxY + extra, size);
    std::vector<Cell> occupied;
    for (int64_t cy = y0; cy < y1; ++cy)
    {
        for (int64_t cx = x0; cx < x1; ++cx)
        {
            if (mCells[size_t(cy) * size_t(size) + size_t(cx)] == 0.0f)
                occupied.push_back(Cell{uint32_t(cx), uint32_t(cy)});
        }
    }
    for (const Cell& cell : occupied)
        addOccupiedCell(cell.x, cell.y);
}

// --- Manager ---

ProceduralPlacementCacheManager& ProceduralPlacementCacheManager::getInstance()
{
    static ProceduralPlacementCacheManager instance;
    return instance;
}

ProceduralPlacementCacheManager::ProceduralPlacementCacheManager()
{
    mTypeDistances.addType(PlacementTypeDistances::DEFAULT_TEXTURE);
    mTypeDistances.addType(PlacementTypeDistances::DEFAULT_FOLIAGE);
    mTypeDistances.addType(PlacementTypeDistances::DEFAULT_REFERENCE);
}

ProceduralPlacementCacheManager::~ProceduralPlacementCacheManager()
{
    clear();
}

void ProceduralPlacementCacheManager::clear()
{
    mDistanceGrids.clear();
    // Combinations hold their operands by pointer: the caches go together, users first.
    for (MaskCache* cache : {&mCombinedMasks, &mCombinedIndexMasks, &mIndexPerlinCombinations,
                             &mIndexSimplexCombinations, &mSignedDistanceMasks, &mThresholdMasks, &mRemapMasks,
                             &mClampedMasks, &mScaleMasks, &mPerlinNoiseMasks, &mIndexPerlinNoiseMasks,
                             &mSimplexNoiseMasks, &mIndexSimplexNoiseMasks, &mSplineMasks, &mConstMasks,
                             &mRaycastPhysicsMasks, &mRaycastObjectsMasks, &mProjectObjectsMasks})
        cache->clear();
    mTerrainSlopeMask.reset();
    mTerrainHeightMapMask.reset();
    mStoredMasks.clear();
}

PlacementDistanceGrid* ProceduralPlacementCacheManager::getDistanceGrid(const std::string& distanceType)
{
    const auto found = mDistanceGrids.find(distanceType);
    return found != mDistanceGrids.end() ? found->second.get() : nullptr;
}

int32_t ProceduralPlacementCacheManager::getTerrainLayerIndex(const std::string& name) const
{
    const auto found = mTerrainLayerIndices.find(name);
    return found != mTerrainLayerIndices.end() ? found->second : -1;
}

void ProceduralPlacementCacheManager::markExistingObject(const std::string& distanceType, uint32_t x, uint32_t y)
{
    PlacementDistanceGrid* grid = getDistanceGrid(distanceType);
    if (grid == nullptr || int64_t(x) >= grid->getSize() || int64_t(y) >= grid->getSize())
        return;
    grid->getSeeds().push_back(PlacementDistanceGrid::Cell{x, y});
}

void ProceduralPlacementCacheManager::queueRemoval(const std::string& distanceType, uint32_t x, uint32_t y)
{
    PlacementDistanceGrid* grid = getDistanceGrid(distanceType);
    if (grid == nullptr || int64_t(x) >= grid->getSize() || int64_t(y) >= grid->getSize())
        return;
    grid->getRemovals().push_back(PlacementDistanceGrid::Cell{x, y});
}

void ProceduralPlacementCacheManager::rebuildExistingObjects()
{
    if (!mDirty)
        return;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    ScenegraphNode* root = EngineServices::getInstance().renderRoot;
    std::vector<Node*> terrains;
    if (root != nullptr)
        ScenegraphNode::collectNodesOfType(root, EntityType::TerrainTransformGroup, terrains);
    if (terrains.empty())
        return;
    BaseTerrain& terrain = static_cast<TerrainTransformGroup*>(terrains.front())->getTerrain();
    mGridWidth = terrain.getLodTextureSize();
    mGridHeight = mGridWidth;
    std::vector<uint8_t> typeMap(size_t(mGridWidth) * mGridHeight);
    if (!typeMap.empty())
        terrain.getLodTexture().getTypeMapRegion(0, 0, mGridWidth, mGridHeight, typeMap.data());

    mTerrainLayerIndices.clear();
    const auto& layers = terrain.getBaseLayers();
    for (size_t i = 0; i < layers.size(); ++i)
        mTerrainLayerIndices.emplace(layers[i].name, int32_t(i));
    // A texture type without a terrain layer of its name marks nothing (its index would otherwise
    // stay 0 and claim every cell of the first layer).
    std::vector<const PlacementTextureType*> matchedTypes;
    for (const auto& type : manager.mTextureTypes)
    {
        const int32_t index = getTerrainLayerIndex(type->name);
        if (index >= 0)
        {
            type->layerIndex = uint8_t(index);
            matchedTypes.push_back(type.get());
        }
    }
    manager.logTiming("PP 1st loop");

    mDistanceGrids.clear();
    for (const auto& entry : mTypeDistances.getTypes())
        mDistanceGrids[entry.first] = std::make_unique<PlacementDistanceGrid>(entry.second.get(), int32_t(mGridWidth));
    manager.logTiming("PP 2nd loop");

    for (uint32_t y = 0; y < mGridHeight; ++y)
    {
        for (uint32_t x = 0; x < mGridWidth; ++x)
        {
            const uint8_t t = typeMap[size_t(y) * mGridWidth + x];
            bool matched = false;
            for (const PlacementTextureType* type : matchedTypes)
            {
                if (type->layerIndex == t)
                {
                    markExistingObject(type->distanceType, x, y);
                    matched = true;
                }
            }
            if (!matched)
                markExistingObject(PlacementTypeDistances::DEFAULT_TEXTURE, x, y);
        }
    }
    manager.logTiming("PP after texture existing");
    manager.logTiming("PP after foliage existing");

    collectExistingReferences(root);

    for (auto& entry : mDistanceGrids)
    {
        PlacementDistanceGrid& grid = *entry.second;
        for (const PlacementDistanceGrid::Cell& seed : grid.getSeeds())
            grid.setCell(seed.x, seed.y, 0.0f);
        for (const PlacementDistanceGrid::Cell& seed : grid.getSeeds())
            grid.addOccupiedCell(seed.x, seed.y);
        grid.getSeeds().clear();
    }
    mDirty = false;
}

void ProceduralPlacementCacheManager::collectExistingReferences(Node* node)
{
    if (node == nullptr)
        return;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    if (node->isOfType(EntityType::ScenegraphNode) && !manager.mReferenceTypes.empty())
    {
        ScenegraphNode* sceneNode = static_cast<ScenegraphNode*>(node);
        std::string nodeFile;
        if (node->isOfType(EntityType::RawTransformGroup))
        {
            if (const auto* file = static_cast<RawTransformGroup*>(node)->getReferenceFile())
                nodeFile = file->fileName;
        }
        ScenegraphNode::updateTransformComponents(sceneNode);
        const Vector3 translation = sceneNode->getLocalMatrix().getTranslation();
        for (const auto& type : manager.mReferenceTypes)
        {
            if (nodeFile != manager.resolvePath(type->referenceFile))
                continue;
            const float x = float(mGridWidth / 2) + translation.x;
            const float z = float(mGridHeight / 2) + translation.z;
            // Objects left of or above the grid are not on it.
            if (x >= 0.0f && z >= 0.0f)
                markExistingObject(type->distanceType, uint32_t(x), uint32_t(z));
        }
    }
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        collectExistingReferences(node->getChildAt(i));
}

// --- Mask cache ---

template <typename Factory>
ProceduralPlacementMask* ProceduralPlacementCacheManager::getOrCreate(MaskCache& cache, const std::string& key,
                                                                      bool refresh, Factory factory)
{
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, factory()).first;
    ProceduralPlacementMask* mask = found->second.get();
    if (refresh)
        ProceduralPlacementMask::refreshDirtyRegion(*mask);
    return mask;
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getSignedDistanceMask(ProceduralPlacementMask* source,
                                                                                float startValue, float endValue,
                                                                                int32_t band)
{
    return getOrCreate(mSignedDistanceMasks,
                       ProceduralPlacementSignedDistanceMask::computeId(*source, startValue, endValue, band), true,
                       [&] {
                           return std::make_unique<ProceduralPlacementSignedDistanceMask>(source, startValue, endValue,
                                                                                          band);
                       });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getThresholdMask(ProceduralPlacementMask* source,
                                                                           const char* operatorText,
                                                                           int32_t threshold)
{
    return getOrCreate(mThresholdMasks, ProceduralPlacementThresholdMask::computeId(*source, operatorText, threshold),
                       true, [&] {
                           return std::make_unique<ProceduralPlacementThresholdMask>(source, operatorText, threshold);
                       });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getCombinedIndexMask(ProceduralPlacementMask* first,
                                                                               const char* operatorText,
                                                                               ProceduralPlacementMask* second)
{
    return getOrCreate(mCombinedIndexMasks, ProceduralPlacementMask::computeCombinedId(*first, operatorText, *second),
                       true, [&] {
                           return std::make_unique<ProceduralPlacementIndexMask>(first, operatorText, second);
                       });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getCombinedMask(ProceduralPlacementMask* first,
                                                                          const char* operatorText,
                                                                          ProceduralPlacementMask* second)
{
    return getOrCreate(mCombinedMasks, ProceduralPlacementMask::computeCombinedId(*first, operatorText, *second),
                       true, [&] { return std::make_unique<ProceduralPlacementMask>(first, operatorText, second); });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getCombinedIndexPerlinMask(
    ProceduralPlacementIndexPerlinNoiseMask* first, const char* operatorText, ProceduralPlacementMask* second)
{
    return getOrCreate(mIndexPerlinCombinations,
                       ProceduralPlacementMask::computeCombinedId(*first, operatorText, *second), true, [&] {
                           return std::make_unique<ProceduralPlacementIndexPerlinNoiseMask>(first, operatorText,
                                                                                            second);
                       });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getCombinedIndexSimplexMask(
    ProceduralPlacementIndexSimplexNoiseMask* first, const char* operatorText, ProceduralPlacementMask* second)
{
    return getOrCreate(mIndexSimplexCombinations,
                       ProceduralPlacementMask::computeCombinedId(*first, operatorText, *second), true, [&] {
                           return std::make_unique<ProceduralPlacementIndexSimplexNoiseMask>(first, operatorText,
                                                                                             second);
                       });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getPerlinNoiseMask(uint32_t seed, float frequency,
                                                                             float persistence, uint32_t octaves)
{
    return getOrCreate(mPerlinNoiseMasks,
                       ProceduralPlacementPerlinNoiseMask::computeId(seed, frequency, persistence, octaves), false,
                       [&] {
                           return std::make_unique<ProceduralPlacementPerlinNoiseMask>(seed, frequency, persistence,
                                                                                       octaves);
                       });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getIndexPerlinNoiseMask(uint32_t indexCount, int32_t seed,
                                                                                  float frequency)
{
    return getOrCreate(mIndexPerlinNoiseMasks,
                       ProceduralPlacementIndexPerlinNoiseMask::computeId(indexCount, seed, frequency), false, [&] {
                           return std::make_unique<ProceduralPlacementIndexPerlinNoiseMask>(indexCount, seed,
                                                                                            frequency);
                       });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getSimplexNoiseMask(uint32_t seed)
{
    return getOrCreate(mSimplexNoiseMasks, ProceduralPlacementSimplexNoiseMask::computeId(seed), false,
                       [&] { return std::make_unique<ProceduralPlacementSimplexNoiseMask>(seed); });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getIndexSimplexNoiseMask(uint32_t indexCount, int32_t seed)
{
    return getOrCreate(mIndexSimplexNoiseMasks, ProceduralPlacementIndexSimplexNoiseMask::computeId(indexCount, seed),
                       false,
                       [&] { return std::make_unique<ProceduralPlacementIndexSimplexNoiseMask>(indexCount, seed); });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getRemapMask(ProceduralPlacementMask* source,
                                                                       uint32_t count, const float* values)
{
    return getOrCreate(mRemapMasks, ProceduralPlacementRemapMask::computeId(*source, count, values), true,
                       [&] { return std::make_unique<ProceduralPlacementRemapMask>(source, count, values); });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getClampedMask(ProceduralPlacementMask* source,
                                                                         float minimum, float maximum)
{
    return getOrCreate(mClampedMasks, ProceduralPlacementClampedMask::computeId(*source, minimum, maximum), true,
                       [&] { return std::make_unique<ProceduralPlacementClampedMask>(source, minimum, maximum); });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getScaleMask(ProceduralPlacementMask* source,
                                                                       uint32_t width, uint32_t height)
{
    return getOrCreate(mScaleMasks, ProceduralPlacementScaleMask::computeId(*source, width, height), true,
                       [&] { return std::make_unique<ProceduralPlacementScaleMask>(source, width, height); });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getSplineMask(const std::vector<ScenegraphNode*>& splineNodes,
                                                                        uint32_t stampWidth)
{
    return getOrCreate(mSplineMasks, ProceduralPlacementSplineMask::computeKey(splineNodes, stampWidth), true,
                       [&] { return std::make_unique<ProceduralPlacementSplineMask>(splineNodes, stampWidth); });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getConstMask(float value)
{
    return getOrCreate(mConstMasks, ProceduralPlacementConstMask::computeKey(value), false,
                       [&] { return std::make_unique<ProceduralPlacementConstMask>(value); });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getTerrainSlopeMask()
{
    if (!mTerrainSlopeMask)
    {
        TerrainTransformGroup* terrain = ProceduralPlacementManager::getInstance().getSceneTerrain();
        if (terrain == nullptr)
            return nullptr;
        mTerrainSlopeMask = std::make_unique<ProceduralPlacementTerrainSlopeMask>(&terrain->getTerrain());
    }
    ProceduralPlacementMask::refreshDirtyRegion(*mTerrainSlopeMask);
    return mTerrainSlopeMask.get();
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getTerrainHeightMapMask()
{
    if (!mTerrainHeightMapMask)
    {
        TerrainTransformGroup* terrain = ProceduralPlacementManager::getInstance().getSceneTerrain();
        if (terrain == nullptr)
            return nullptr;
        mTerrainHeightMapMask = std::make_unique<ProceduralPlacementTerrainHeightMapMask>(&terrain->getTerrain());
    }
    ProceduralPlacementMask::refreshDirtyRegion(*mTerrainHeightMapMask);
    return mTerrainHeightMapMask.get();
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getRaycastPhysicsMask(uint32_t collisionMaskA,
                                                                                uint32_t collisionMaskB,
                                                                                float cellSize, uint32_t sampleCount)
{
    return getOrCreate(
        mRaycastPhysicsMasks,
        ProceduralPlacementRaycastPhysicsMask::computeId(collisionMaskA, collisionMaskB, cellSize, sampleCount), true,
        [&] {
            return std::make_unique<ProceduralPlacementRaycastPhysicsMask>(collisionMaskA, collisionMaskB, cellSize,
                                                                           sampleCount);
        });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getRaycastObjectsMask(
    const std::vector<ScenegraphNode*>& nodesA, const std::vector<ScenegraphNode*>& nodesB, float cellSize,
    int32_t sampleCount)
{
    return getOrCreate(mRaycastObjectsMasks,
                       ProceduralPlacementRaycastObjectsMask::computeId(nodesA, nodesB, cellSize, sampleCount), true,
                       [&] {
                           return std::make_unique<ProceduralPlacementRaycastObjectsMask>(nodesA, nodesB, cellSize,
                                                                                          sampleCount);
                       });
}

ProceduralPlacementMask* ProceduralPlacementCacheManager::getProjectObjectsMask(
    const std::vector<ScenegraphNode*>& nodes, float cellSize)
{
    return getOrCreate(mProjectObjectsMasks, ProceduralPlacementProjectObjectsMask::computeId(nodes, cellSize), true,
                       [&] { return std::make_unique<ProceduralPlacementProjectObjectsMask>(nodes, cellSize); });
}

void ProceduralPlacementCacheManager::resetDirtyState()
{
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    for (const auto& mask : manager.mMasks)
        mask->getDirtyRect().clear();
    for (const auto& mask : manager.mIndexMasks)
        mask->getDirtyRect().clear();
    for (MaskCache* cache : {&mSignedDistanceMasks, &mThresholdMasks, &mIndexPerlinCombinations,
                             &mIndexSimplexCombinations, &mCombinedIndexMasks, &mCombinedMasks, &mPerlinNoiseMasks,
                             &mIndexPerlinNoiseMasks, &mSimplexNoiseMasks, &mIndexSimplexNoiseMasks, &mRemapMasks,
                             &mClampedMasks, &mScaleMasks})
    {
        for (auto& entry : *cache)
            entry.second->getDirtyRect().clear();
    }
    for (MaskCache* cache : {&mRaycastPhysicsMasks, &mRaycastObjectsMasks, &mProjectObjectsMasks})
    {
        for (auto& entry : *cache)
        {
            entry.second->getDirtyRect().clear();
            static_cast<ProceduralPlacementRebuildableMask*>(entry.second.get())->setRebuild(false);
        }
    }
    if (mTerrainSlopeMask)
        mTerrainSlopeMask->setRebuild(false);
    if (mTerrainHeightMapMask)
        mTerrainHeightMapMask->setRebuild(false);
}

void ProceduralPlacementCacheManager::markRaycastMasksDirty()
{
    for (MaskCache* cache : {&mRaycastPhysicsMasks, &mRaycastObjectsMasks, &mProjectObjectsMasks})
    {
        for (auto& entry : *cache)
            static_cast<ProceduralPlacementRebuildableMask*>(entry.second.get())->setRebuild(true);
    }
}

void ProceduralPlacementCacheManager::markTerrainMasksDirty()
{
    if (mTerrainSlopeMask)
        mTerrainSlopeMask->setRebuild(true);
    if (mTerrainHeightMapMask)
        mTerrainHeightMapMask->setRebuild(true);
}
