#pragma once
// Flat spatial indexes over the horizontal (X/Z) plane in which shapes, lights and audio sources
// register, so visibility and audibility queries visit only nearby objects. Each world is a
// complete quadtree stored as one array of cells in depth-first pre-order, each cell with a skip
// index, so a query walks the array linearly and jumps over whole subtrees. An object sits in the
// smallest cell that contains its horizontal extent; its owner keeps a 32-bit handle word that the
// world rewrites whenever the item moves, so moving or removing needs no search. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/misc/Vector3.h"

class BoundingSphere;

class LODTransformGroup;

class CullingWorld
{
public:
    static constexpr uint32_t MAX_GRID_SIZE = 128;
    static constexpr uint32_t NUM_LISTS = 3;
    static constexpr uint32_t SEARCH_MARKER = 8191;
    static constexpr uint32_t MAX_POINT_RESULTS = 96;
    static constexpr float UNBOUNDED_RADIUS = 3.4028235e38f;

    struct Item
    {
        uint32_t* ownerHandle = nullptr;
        float centre[3] = {0.0f, 0.0f, 0.0f};
        float radius = 0.0f;
        float maxDistance = 0.0f;
        float minDistance = 0.0f;
        float reference[3] = {0.0f, 0.0f, 0.0f};
        // Magnitude widens the distance range; the sign bit marks an item below a LOD group.
        float margin = 0.0f;
    };

    struct Cell
    {
        std::vector<Item> lists[NUM_LISTS];
        float centreX = 0.0f;
        float centreZ = 0.0f;
        float halfX = 0.0f;
        float halfZ = 0.0f;
        float radius = 0.0f;
        uint32_t skip = 0;
    };

    struct PointResult
    {
        uint32_t* ownerHandle = nullptr;
        float value = 0.0f;
    };

    CullingWorld() = default;
    CullingWorld(const CullingWorld&) = delete;
    CullingWorld& operator=(const CullingWorld&) = delete;

    // The shape, light and audio worlds.
    static CullingWorld& getShapeWorld();
    static CullingWorld& getLightWorld();
    static CullingWorld& getAudioWorld();
    // Applies the queued changes of shapes, then lights, then audio sources and empties the queues;
    // the renderer calls it once before culling.
    static void processChangeQueues();

    // Grid size raised to a power of two (at most 128, with a warning); clip distances must ascend
    // (else 150 and 400 with a warning). Unchanged bounds and grid keep the cells; a change rebuilds
    // them and inserts every item again.
    void setPropertiesWithClipDistances(float minX, float minY, float minZ, float maxX, float maxY, float maxZ,
                                        uint32_t gridSize, float clipDistance0, float clipDistance1);

    void insert(uint32_t* handle, const BoundingSphere* sphere, const Vector3& reference, float margin,
                float maxDistance, float minDistance, bool lod);
    void update(uint32_t* handle, const BoundingSphere* sphere, const Vector3& reference, float margin,
                float maxDistance, float minDistance, bool lod);
    void remove(uint32_t* handle);
    // Inserts or updates the entry of a light or audio source. Inside an LOD group the entry sits at
    // the group's origin and its distance range is that of its level (the next level's distance caps
    // the clip distance); otherwise it uses its own sphere and clip distances. A null sphere means
    // unbounded. inWorld says whether the entry exists and is set once it does.
    void placeNodeEntry(uint32_t* handle, bool& inWorld, const BoundingSphere* sphere, const BoundingSphere& worldSphere,
                        LODTransformGroup* lodGroup, uint32_t lodIndex, float clipDistance,
                        float minClipDistance);
    // Items whose sphere holds the point (LOD items also within their distance range at scale);
    // returns the match count, storing at most 96 records.
    uint32_t collectAtPoint(const Vector3& point, float distanceScale, PointResult* out, float defaultValue) const;

    // Depth-first index of cell (x, y) on level.
    uint32_t getCellIndex(uint32_t level, uint32_t x, uint32_t y) const;
    // Finest-grid cell of a horizontal extent: level and coordinates.
    void findCell(float minX, float minZ, float maxX, float maxZ, uint32_t& level, uint32_t& x, uint32_t& y) const;

    uint32_t getGridSize() const { return mGridSize; }
    uint32_t getLevels() const { return mLevels; }
    uint32_t getCellCount() const { return mCellCount; }
    const Cell* getCells() const { return mCells.get(); }
    float getClipDistance(uint32_t i) const { return mClipDistances[i & 1]; }
    // Item of a handle (null when not found).
    const Item* findItem(const uint32_t* handle) const;
    uint32_t getItemCount() const;

    // Raises to a power of two with the warning above 128.
    static uint32_t sanitizeGridSize(uint32_t gridSize);

private:
    uint32_t chooseList(float margin, float maxDistance) const;
    void place(const Item& item);
    // Cell, list and position of a handle; false when the item cannot be found.
    bool locate(const uint32_t* handle, uint32_t& cell, uint32_t& list, uint32_t& position) const;
    void writeHandle(uint32_t* handle, uint32_t level, uint32_t x, uint32_t y, uint32_t list, uint32_t position) const;
    void cellOf(const Item& item, uint32_t& level, uint32_t& x, uint32_t& y) const;

    std::unique_ptr<Cell[]> mCells;
    uint32_t mGridSize = 0;
    uint32_t mLevels = 0;
    uint32_t mCellCount = 0;
    float mMinX = 0.0f, mMaxX = 0.0f, mMinZ = 0.0f, mMaxZ = 0.0f, mMinY = 0.0f, mMaxY = 0.0f;
    float mScaleX = 0.0f, mScaleZ = 0.0f;
    float mClipDistances[2] = {150.0f, 400.0f};
};

// The culling world of decal shapes, placed by XZ rectangles; one list per cell and a changed flag
// that the terrain clears after refreshing the cell's region.
class DecalCullingWorld
{
public:
    static constexpr uint32_t SEARCH_MARKER = 32767;

    struct Item
    {
        uint32_t* ownerHandle = nullptr;
        float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
    };

    struct Cell
    {
        std::vector<Item> items;
        float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
        uint32_t skip = 0;
        uint8_t changed = 0;
    };

    DecalCullingWorld() = default;
    DecalCullingWorld(const DecalCullingWorld&) = delete;
    DecalCullingWorld& operator=(const DecalCullingWorld&) = delete;

    static DecalCullingWorld& getInstance();

    // Grid size 0 keeps the current one.
    void setProperties(float minX, float minZ, float maxX, float maxZ, uint32_t gridSize);
    // A minimum x of -3.4028235e38 places the item over the whole plane.
    void insert(uint32_t* handle, float minX, float minZ, float maxX, float maxZ);
    void update(uint32_t* handle, float minX, float minZ, float maxX, float maxZ);
    void remove(uint32_t* handle);

    uint32_t getCellCount() const { return mCellCount; }
    Cell* getCells() { return mCells.get(); }
    uint32_t getItemCount() const;

private:
    void findCell(const Item& item, uint32_t& level, uint32_t& x, uint32_t& y) const;
    uint32_t getCellIndex(uint32_t level, uint32_t x, uint32_t y) const;
    bool locate(const uint32_t* handle, uint32_t& cell, uint32_t& position) const;
    void place(const Item& item);

    std::unique_ptr<Cell[]> mCells;
    uint32_t mGridSize = 0;
    uint32_t mLevels = 0;
    uint32_t mCellCount = 0;
    float mMinX = 0.0f, mMaxX = 0.0f, mMinZ = 0.0f, mMaxZ = 0.0f;
    float mScaleX = 0.0f, mScaleZ = 0.0f;
};
