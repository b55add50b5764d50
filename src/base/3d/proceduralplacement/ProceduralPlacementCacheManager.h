#pragma once
// Keeps placement fast between runs: per distance type a grid of the distance from every placement
// cell to the nearest existing object of that type (rebuilt from the scene when it changed), the
// table of distances between distance types, and the caches that hand out one mask per kind and
// parameter set, brought up to date for what changed since it was last handed out.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/3d/proceduralplacement/PlacementTypeDistances.h"
#include "base/3d/proceduralplacement/ProceduralPlacementMask.h"

class Node;
class ScenegraphNode;
class ProceduralPlacementTerrainSlopeMask;
class ProceduralPlacementTerrainHeightMapMask;
class ProceduralPlacementRaycastPhysicsMask;
class ProceduralPlacementRaycastObjectsMask;
class ProceduralPlacementProjectObjectsMask;
class ProceduralPlacementIndexPerlinNoiseMask;
class ProceduralPlacementIndexSimplexNoiseMask;

// Per cell of a square grid the distance (in cells) to the nearest occupied cell, as far as the
// largest distance of its type reaches; FAR beyond.
class PlacementDistanceGrid
{
public:
    static constexpr float FAR = 1000000.0f;

    struct Cell
    {
        uint32_t x = 0;
        uint32_t y = 0;
    };

    PlacementDistanceGrid(const PlacementDistanceType* type, int32_t size);

    // Occupies the cell and spreads distances ring by ring up to the type's largest distance.
    void addOccupiedCell(uint32_t x, uint32_t y);
    // Frees the queued cells and restores the distances of the objects around them.
    void processRemovals();

    float getCell(uint32_t x, uint32_t y) const { return mCells[size_t(y) * uint32_t(mSize) + x]; }
    void setCell(uint32_t x, uint32_t y, float value) { mCells[size_t(y) * uint32_t(mSize) + x] = value; }
    int32_t getSize() const { return mSize; }
    const PlacementDistanceType* getType() const { return mType; }
    std::vector<Cell>& getSeeds() { return mSeeds; }
    std::vector<Cell>& getRemovals() { return mRemovals; }

private:
    float maxDistance() const { return mType != nullptr ? mType->maxDistance : 0.0f; }

    const PlacementDistanceType* mType = nullptr;
    std::vector<float> mCells;
    std::vector<Cell> mSeeds;
    std::vector<Cell> mRemovals;
    int32_t mSize = 0;
};

class ProceduralPlacementCacheManager
{
public:
    static ProceduralPlacementCacheManager& getInstance();
    virtual ~ProceduralPlacementCacheManager();

    // Deletes the grids and every cached and stored mask; the type table, grid size, dirty flag and
    // layer indices stay.
    void clear();
    // When the scene changed: re-reads the terrain's layers and type map and the existing reference
    // objects into fresh distance grids.
    void rebuildExistingObjects();
    void markExistingObject(const std::string& distanceType, uint32_t x, uint32_t y);
    void queueRemoval(const std::string& distanceType, uint32_t x, uint32_t y);
    void collectExistingReferences(Node* node);

    PlacementDistanceGrid* getDistanceGrid(const std::string& distanceType);
    PlacementTypeDistances& getTypeDistances() { return mTypeDistances; }
    PlacementDistanceType* getTypeAt(uint32_t index) { return mTypeDistances.getTypeAt(index); }
    uint32_t getGridWidth() const { return mGridWidth; }
    uint32_t getGridHeight() const { return mGridHeight; }
    void setDirty(bool dirty) { mDirty = dirty; }
    bool isDirty() const { return mDirty; }
    // -1 for a name that is no terrain layer.
    int32_t getTerrainLayerIndex(const std::string& name) const;
    std::map<std::string, ProceduralPlacementMask*>& getStoredMasks() { return mStoredMasks; }

    // --- Mask cache: one mask per kind and id, refreshed where its inputs can change ---
    ProceduralPlacementMask* getSignedDistanceMask(ProceduralPlacementMask* source, float startValue, float endValue,
                                                   int32_t band);
    ProceduralPlacementMask* getThresholdMask(ProceduralPlacementMask* source, const char* operatorText,
                                              int32_t threshold);
    ProceduralPlacementMask* getCombinedIndexMask(ProceduralPlacementMask* first, const char* operatorText,
                                                  ProceduralPlacementMask* second);
    ProceduralPlacementMask* getCombinedMask(ProceduralPlacementMask* first, const char* operatorText,
                                             ProceduralPlacementMask* second);
    ProceduralPlacementMask* getCombinedIndexPerlinMask(ProceduralPlacementIndexPerlinNoiseMask* first,
                                                        const char* operatorText, ProceduralPlacementMask* second);
    ProceduralPlacementMask* getCombinedIndexSimplexMask(ProceduralPlacementIndexSimplexNoiseMask* first,
                                                         const char* operatorText, ProceduralPlacementMask* second);
    ProceduralPlacementMask* getPerlinNoiseMask(uint32_t seed, float frequency, float persistence, uint32_t octaves);
    ProceduralPlacementMask* getIndexPerlinNoiseMask(uint32_t indexCount, int32_t seed, float frequency);
    ProceduralPlacementMask* getSimplexNoiseMask(uint32_t seed);
    ProceduralPlacementMask* getIndexSimplexNoiseMask(uint32_t indexCount, int32_t seed);
    ProceduralPlacementMask* getRemapMask(ProceduralPlacementMask* source, uint32_t count, const float* values);
    ProceduralPlacementMask* getClampedMask(ProceduralPlacementMask* source, float minimum, float maximum);
    ProceduralPlacementMask* getScaleMask(ProceduralPlacementMask* source, uint32_t width, uint32_t height);
    ProceduralPlacementMask* getSplineMask(const std::vector<ScenegraphNode*>& splineNodes, uint32_t stampWidth);
    ProceduralPlacementMask* getConstMask(float value);
    // Of the scene's main terrain; null without one.
    ProceduralPlacementMask* getTerrainSlopeMask();
    ProceduralPlacementMask* getTerrainHeightMapMask();
    ProceduralPlacementMask* getRaycastPhysicsMask(uint32_t collisionMaskA, uint32_t collisionMaskB, float cellSize,
                                                   uint32_t sampleCount);
    ProceduralPlacementMask* getRaycastObjectsMask(const std::vector<ScenegraphNode*>& nodesA,
                                                   const std::vector<ScenegraphNode*>& nodesB, float cellSize,
                                                   int32_t sampleCount);
    ProceduralPlacementMask* getProjectObjectsMask(const std::vector<ScenegraphNode*>& nodes, float cellSize);

    // Empties the dirty rectangles (and rebuild flags) so that the next refresh covers only later
    // changes.
    void resetDirtyState();
    // The raycast and projection masks are recomputed whole on their next refresh.
    void markRaycastMasksDirty();
    // The terrain masks are recomputed whole on their next refresh (heights changed).
    void markTerrainMasksDirty();

private:
    using MaskCache = std::map<std::string, std::unique_ptr<ProceduralPlacementMask>>;

    ProceduralPlacementCacheManager();
    template <typename Factory>
    ProceduralPlacementMask* getOrCreate(MaskCache& cache, const std::string& key, bool refresh, Factory factory);

    std::unordered_map<std::string, std::unique_ptr<PlacementDistanceGrid>> mDistanceGrids;
    PlacementTypeDistances mTypeDistances;
    uint32_t mGridWidth = 0;
    uint32_t mGridHeight = 0;
    bool mDirty = true;
    std::map<std::string, ProceduralPlacementMask*> mStoredMasks;
    std::unordered_map<std::string, int32_t> mTerrainLayerIndices;

    MaskCache mSignedDistanceMasks;
    MaskCache mThresholdMasks;
    MaskCache mIndexPerlinCombinations;
    MaskCache mIndexSimplexCombinations;
    MaskCache mCombinedIndexMasks;
    MaskCache mCombinedMasks;
    MaskCache mPerlinNoiseMasks;
    MaskCache mIndexPerlinNoiseMasks;
    MaskCache mSimplexNoiseMasks;
    MaskCache mIndexSimplexNoiseMasks;
    MaskCache mRemapMasks;
    MaskCache mClampedMasks;
    MaskCache mScaleMasks;
    MaskCache mSplineMasks;
    MaskCache mConstMasks;
    std::unique_ptr<ProceduralPlacementTerrainSlopeMask> mTerrainSlopeMask;
    std::unique_ptr<ProceduralPlacementTerrainHeightMapMask> mTerrainHeightMapMask;
    MaskCache mRaycastPhysicsMasks;
    MaskCache mRaycastObjectsMasks;
    MaskCache mProjectObjectsMasks;
};
