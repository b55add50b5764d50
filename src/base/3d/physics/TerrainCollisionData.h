#pragma once
// The terrain as collision geometry: the 16-bit height grid in the heightfield shape's local
// space, handed out cell by cell in three levels of detail. Level 0 is one quad per height cell;
// level 1 divides each cell finer, raised by an optional byte grid (material heaped by the density
// maps); level 2 divides it at the displacement map's resolution, lowered where wheels pressed the
// soil. Cells are built on demand and kept in fixed caches of 256 cells with random replacement,
// one cache per thread that reads the terrain, so that queries and the simulation never evict or
// rebuild each other's cells. The caches listen to the displacement map and repair cells whose
// data changed at the next request that finds them free.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/2d/TiledBitmap.h"
#include "base/misc/CriticalSection.h"

struct TerrainDisplacementSource;
class TerrainCollisionData;

struct TerrainCollisionLevel
{
    uint32_t shiftX = 0, shiftZ = 0;
    uint32_t quadsX = 1, quadsZ = 1;
    uint32_t quadMaskX = 0, quadMaskZ = 0;
    uint32_t quadCount = 1;
    uint32_t vertsX = 2, vertsZ = 2;
    uint32_t vertexCount = 4;
    float invQuadsX = 1.0f, invQuadsZ = 1.0f;
    float quadSizeX = 1.0f, quadSizeZ = 1.0f;
    float invQuadSizeX = 1.0f, invQuadSizeZ = 1.0f;
    float invQuadSizeSqX = 1.0f, invQuadSizeSqZ = 1.0f;

    // Quad counts 2^shift per axis; the sizes follow with updateSizes.
    void setShifts(uint32_t newShiftX, uint32_t newShiftZ);
    void updateSizes(float cellSizeX, float cellSizeZ);
};

struct TerrainPhysicsCell
{
    const TerrainCollisionLevel* levels = nullptr;
    float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
    uint32_t key = 0;
    uint32_t dirtyKey = 0;
    uint8_t hasLevel1Detail = 0;
    uint8_t level = 0;
    uint8_t interpolatedLevel = 0;
    uint8_t useCount = 0;
    uint8_t invalid = 0;
    uint8_t dirty[3] = {0, 0, 0};
    uint32_t slot = 0;
    // Bytes counted for this cell in the cache's memory counter.
    uint32_t memorySize = 0;
    // Corners, then the grids of the levels the cell holds (see layout()).
    std::vector<float> buffer;
    float* level1Base = nullptr;
    float* level1Heights = nullptr;
    float* level2Base = nullptr;
    float* level2Heights = nullptr;

    // Re-sizes the buffer for (level, interpolatedLevel), keeping its leading part, and lays the
    // views out again.
    void layout(uint8_t newLevel, uint8_t newInterpolatedLevel);
    static uint32_t computeMemorySize(const TerrainCollisionLevel* levels, uint32_t level, uint32_t interpolatedLevel);
    const float* getCorners() const { return buffer.data(); }
    // Heights of a level the cell holds: the corners at level 0.
    const float* getHeights(uint32_t level) const;
    // The level readers use for a request: never above the cell's, and 0 for level 1 without detail.
    uint32_t getEffectiveLevel(uint32_t requested) const;

    // Writes six vertices (x, y, z, 0) for the quad's two triangles; returns the first triangle's id.
    uint32_t getQuadTriangles(uint32_t quadLevel, uint32_t quad, float* out) const;
    // False when the box covers the cell (take every quad); else the quad range under the box.
    bool getQuadRange(uint32_t quadLevel, const float* boxMin, const float* boxMax, uint32_t& firstQuadX,
                      uint32_t& firstQuadZ, uint32_t& quadCountX, uint32_t& quadCountZ) const;
};

class TerrainPhysicsCellCache : public TiledBitmap::DirtyListener
{
public:
    static constexpr uint32_t CAPACITY = 256;
    static constexpr uint64_t RNG_SEED = 0x8f60c8c12a4d8903ull;
    // Eviction draws at most this many random slots before it scans for a free cell.
    static constexpr uint32_t MAX_EVICTION_DRAWS = 1024;

    struct Statistics
    {
        uint32_t requests = 0;
        uint32_t validRequests = 0;
        uint32_t requestsPerLevel[3] = {};
        uint32_t hits = 0;
        uint32_t loadsPerLevel[3] = {};
        uint64_t loadTicksPerLevel[3] = {};
        uint32_t upgrades[3] = {};     // 0->1, 0->2, 1->2
        uint64_t upgradeTicks[3] = {}; // the same
        uint32_t downgrades[3] = {};   // 1->0, 2->0, 2->1
        uint32_t cellsPerLevel[3] = {};
        uint32_t invalidCells = 0;
        uint32_t memoryBytes = 0;
    };

    TerrainPhysicsCellCache(TerrainCollisionData* owner, std::string name);
    // Leaves the displacement map's listener list; frees every cell.
    ~TerrainPhysicsCellCache() override;
    TerrainPhysicsCellCache(const TerrainPhysicsCellCache&) = delete;
    TerrainPhysicsCellCache& operator=(const TerrainPhysicsCellCache&) = delete;

    // The cell with its use count raised, or null (outside the grid, or every cell in use). The
    // caller lowers useCount when done and never keeps the cell past its own operation.
    TerrainPhysicsCell* acquireCell(uint32_t x, uint32_t z, uint32_t level);
    static void releaseCell(TerrainPhysicsCell* cell) { --cell->useCount; }
    // [x0, x1) x [z0, z1) in the vertex coordinates of the level.
    void markDirty(uint32_t level, uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1);
    void onBitmapDirty(TiledBitmap* bitmap, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint64_t tag,
                       uint8_t extra) override;
    void onBitmapDeleted(TiledBitmap* bitmap) override;
    // Registers with the owner's current displacement map (leaving the previous one).
    void attachToDisplacementMap();
    void resetStatistics(bool full);
    std::string formatStatistics(const char* name, uint32_t frames) const;

    const std::string& getName() const { return mName; }
    const Statistics& getStatistics() const { return mStats; }
    TiledBitmap* getWatchedMap() const { return mWatchedMap; }
    size_t getCellCount() const { return mCellsByKey.size(); }
    // The cached cell of that key without touching it, or null (tests and statistics).
    const TerrainPhysicsCell* peekCell(uint32_t x, uint32_t z) const;
    // The sum of the sizes of the cached cells, counted afresh.
    uint32_t sumCellMemory() const;

private:
    friend class TerrainCollisionData;

    struct KeyHash
    {
        size_t operator()(uint32_t key) const { return key ^ (key >> 10) ^ (key >> 19); }
    };

    uint32_t nextRandom();
    void freeCell(TerrainPhysicsCell* cell);
    // Takes a slot for a new cell; UINT32_MAX when every cell is in use.
    uint32_t takeSlot();

    TerrainCollisionData* mOwner;
    std::string mName;
    TiledBitmap* mWatchedMap = nullptr;
    TerrainPhysicsCell* mSlots[CAPACITY] = {};
    mutable CriticalSection mLock;
    uint32_t mFreeSlots[CAPACITY];
    uint32_t mFreeCount = CAPACITY;
    std::unordered_map<uint32_t, TerrainPhysicsCell*, KeyHash> mCellsByKey;
    uint64_t mRngState = RNG_SEED;
    Statistics mStats;
};

class TerrainCollisionData
{
public:
    static constexpr const char* MAIN_CACHE_NAME = "Main Thread Terrain Cache";
    static constexpr const char* SECOND_CACHE_NAME = "Second Thread Terrain Cache";

    TerrainCollisionData(uint32_t width, uint32_t height, const uint16_t* heights, float heightScale);
    ~TerrainCollisionData();
    TerrainCollisionData(const TerrainCollisionData&) = delete;
    TerrainCollisionData& operator=(const TerrainCollisionData&) = delete;

    void setLocalScaling(float sx, float sy, float sz);
    void setDisplacementSource(const TerrainDisplacementSource* source);
    // The level-1 byte grid (not owned; null removes it). offsetScale: height of one unit.
    void setLevel1Grid(const uint8_t* offsets, uint32_t gridWidth, uint32_t gridHeight, float offsetScale);

    // The calling thread's cache: the main thread's, the second thread's (the physics thread), or
    // one made for any other thread on first use, freed at that thread's exit or with this data.
    TerrainPhysicsCellCache* getCellCache();
    TerrainPhysicsCellCache* getMainThreadCache() { return mMainThreadCache.get(); }
    TerrainPhysicsCellCache* getOtherThreadCache() { return mOtherThreadCache.get(); }
    // The thread that uses the second cache (the physics thread).
    void setSecondThreadId(uint64_t threadId) { mSecondThreadId.store(threadId); }
    // markDirty on every cache.
    void markDirtyAll(uint32_t level, uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1);
    size_t getWorkerCacheCount() const;

    void buildCell(TerrainPhysicsCell* cell, uint32_t x, uint32_t z, uint32_t currentLevel,
                   uint32_t currentInterpolatedLevel, uint32_t targetLevel);
    bool getNeighbourVertex(uint32_t cellKey, uint32_t triangleId, uint32_t edge, float edgeDot,
                            const TerrainPhysicsCell* cell, TerrainPhysicsCellCache* cache, float* outVertex);
    float applyWheelDisplacement(uint32_t x0, uint32_t z0, uint32_t w, uint32_t h, const uint8_t* mask,
                                 uint8_t maskStride, float weightSum, float strength);

    // Leaves the displacement map without touching its lists (it is being deleted).
    void forgetDisplacementMap(TiledBitmap* bitmap);

    float minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
    float gridSizeX = 0, maxRawHeight = 0, gridSizeZ = 0;
    float extentX = 0, extentY = 0, extentZ = 0;
    float invExtentX = 0, invExtentY = 0, invExtentZ = 0;
    float invGridSizeX = 0, invMaxRawHeight = 0, invGridSizeZ = 0;
    float scaleX = 1, scaleY = 1, scaleZ = 1;
    float invCellSizeX = 0, invScaleY = 0, invCellSizeZ = 0;
    float cellSizeX = 0, heightUnitY = 0, cellSizeZ = 0;
    uint32_t width = 0, height = 0;
    const uint16_t* heights = nullptr;
    float heightScale = 0;
    uint32_t gridWidth = 0, gridHeight = 0;
    const uint8_t* offsets = nullptr;
    float offsetScale = 0;
    const TerrainDisplacementSource* displacementSource = nullptr;
    std::atomic<float> wetness{0.0f};
    std::atomic<uint32_t> frameCount{0};
    TerrainCollisionLevel levels[3];

private:
    friend class TerrainPhysicsCellCache;
    struct ThreadExitHook;

    void updateDisplacementLevel();
    // Cells built for another layout are dropped at their next request.
    void invalidateAllCells();
    static void onThreadExit(uint64_t threadId);
    template <typename F>
    void forEachCache(F&& function);

    std::unique_ptr<TerrainPhysicsCellCache> mMainThreadCache;
    std::unique_ptr<TerrainPhysicsCellCache> mOtherThreadCache;
    std::atomic<uint64_t> mSecondThreadId{0};
    mutable std::mutex mWorkerLock;
    std::map<uint64_t, std::unique_ptr<TerrainPhysicsCellCache>> mWorkerCaches;
    uint64_t mSerial;
};
