#pragma once
// The builder of terrain occluders: a process-wide object that serves the terrain attached last.
// The terrain is cut into square occluder cells; for every cell and occluder LOD it keeps a patch
// mesh, and for every pair of neighbouring cells edge meshes that close the cracks between their
// borders (also between cells at neighbouring LODs). Meshes are built by task-scheduler workers and
// applied on the main thread, at most one result per update; patches are all built before edges.
// The built set can be saved to and loaded from the terrain's ".occluders.cache".
//
// Cache (little-endian): int32 version 3 (2 read too), int32 n, version 3: int32 L; then per cell
// (y, x) and lod the patch mesh and the edge meshes that exist (+z: kinds 1, 3, 2; +x: 4, 6, 5),
// each uint32 V, V x 3 float32, uint32 I, I x uint16; then the builder's data.
//
// Other work can still be counted with taskQueued/taskFinished; waiting covers both.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "base/3d/terrain/GeoMipMappingTerrain.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/Event.h"
#include "base/misc/IndexedTriangleSet.h"

class File;
struct Matrix4x4;

struct TerrainOccluderKey
{
    enum Kind : int32_t
    {
        PATCH = 0,
        EDGE_Z_SAME = 1,
        EDGE_Z_COARSER = 2,
        EDGE_Z_FINER = 3,
        EDGE_X_SAME = 4,
        EDGE_X_COARSER = 5,
        EDGE_X_FINER = 6
    };
    const GeoMipMappingTerrain* terrain = nullptr;
    int32_t kind = PATCH;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t lod = 0;
    bool operator==(const TerrainOccluderKey& other) const
    {
        return terrain == other.terrain && kind == other.kind && x == other.x && y == other.y && lod == other.lod;
    }
};

// Triangles of an occluder for the occluder debug view: three vertices per triangle of seven floats
// (x, y, z, red, green, blue, alpha), moved 0.01 against the face normal.
struct TerrainOccluderDebugVertices
{
    static constexpr uint32_t STRIDE = 28;
    uint32_t vertexCount = 0;
    std::vector<float> vertices;
};
// Edges blue; patches red (LOD 0), yellow (1), magenta (2), white (3 and above).
std::unique_ptr<TerrainOccluderDebugVertices> buildOccluderDebugVertices(const IndexedTriangleSet& mesh, bool isEdge,
                                                                         uint32_t lod);

struct TerrainOccluderEntry
{
    uint8_t pending = 0;
    std::unique_ptr<IndexedTriangleSet> mesh;
    // Built by the debug view when it first draws the entry.
    std::unique_ptr<TerrainOccluderDebugVertices> debugVertices;
    // Only the LOD 0 patch entry has one.
    std::unique_ptr<BoundingSphere> boundingSphere;
};

struct TerrainOccluderCell
{
    TerrainOccluderEntry entries[7][4];
};

// Builds the occluder meshes from the heights. Until the simplifier exists a patch occluder is the
// cell's height grid sampled every 2^sampleLevel cells, and an edge occluder is the vertical strip
// between the two cells' sampled borders. Vertices come out as (grid x, grid z, height) with grid
// coordinates scaled by unitsPerPixel. Heights are read from the terrain at build time, so a grid
// the terrain loaded anew is never read through a stale pointer.
class TerrainOccluderBuilder
{
public:
    TerrainOccluderBuilder(const BaseTerrain* terrain, float unitsPerPixel, uint32_t cellsPerSide, uint32_t cellWidth,
                           uint32_t layers, int32_t occLevel);

    std::unique_ptr<IndexedTriangleSet> buildPatchOccluder(uint32_t x, uint32_t y, uint32_t lod, uint32_t sampleLevel)
        const;
    // Between (x, y) and (x + 1, y).
    std::unique_ptr<IndexedTriangleSet> buildEdgeOccluderX(uint32_t x, uint32_t y, uint32_t lod,
                                                           uint32_t neighbourLod) const;
    // Between (x, y) and (x, y + 1).
    std::unique_ptr<IndexedTriangleSet> buildEdgeOccluderZ(uint32_t x, uint32_t y, uint32_t lod,
                                                           uint32_t neighbourLod) const;
    // Its part of the cache: width, height, layers, then per record a point list and four corner
    // indices (no boundary points are kept yet, so every record is empty).
    bool readCache(File* file, bool hasLodCount);
    bool writeCache(File* file) const;

private:
    float heightAt(const uint16_t* heights, uint32_t size, uint32_t column, uint32_t row) const;
    uint32_t stepFor(uint32_t lod) const;
    std::unique_ptr<IndexedTriangleSet> buildEdge(uint32_t x, uint32_t y, bool alongX, uint32_t lod,
                                                  uint32_t neighbourLod) const;

    const BaseTerrain* mTerrain = nullptr;
    float mUnitsPerPixel = 1.0f;
    uint32_t mCellsPerSide = 0;
    uint32_t mCellWidth = 0;
    uint32_t mLayers = 1;
    int32_t mOccLevel = 1;
};

class TerrainPatchOccluderManager
{
public:
    // Creates the manager on first use.
    static TerrainPatchOccluderManager& getInstance();
    // Whether the manager has been created (a terrain exists or existed).
    static bool exists();
    // Destroys the manager (engine shutdown) after detaching its terrain.
    static void destroy();

    // Detaches the current terrain, takes the terrain's settings and sizes the grid.
    void attachTerrain(GeoMipMappingTerrain* terrain);
    // Waits for running builds, then empties everything; finished afterwards.
    void detachTerrain();
    GeoMipMappingTerrain* getAttachedTerrain() const { return mTerrain; }
    // How many times a terrain was attached; each attach starts the occluders over.
    uint32_t getAttachCount() const { return mAttachCount; }

    // After a cache was read: finished, completion signalled.
    void markLoadedFromCache();
    // Without a usable cache: everything is built anew.
    void requestFullRebuild();
    void markCacheModified() { mCacheModified = true; }
    bool isCacheModified() const { return mCacheModified; }
    // Queues a rebuild of the attached terrain's patch occluder (no duplicates).
    void queuePatchKey(uint32_t x, uint32_t y, uint32_t lod);

    // Counts one outside task as queued; taskFinished takes it off again. finishedWork, when given,
    // runs on the thread that processes finished work (the main thread's update).
    void taskQueued();
    void taskFinished(std::function<void()> finishedWork);
    // Main thread, once per idle step: starts builds, applies at most one finished result, queues
    // the edges once the patches are in, signals completion.
    void update();
    // Main-thread wait: updates while anything is pending or building, sleeping 1 ms whenever an
    // update found no finished build.
    void waitForAll();
    void waitUntilIdle() { waitForAll(); }
    // Outside tasks still counted. Occluder builds only progress through update on the main
    // thread, so other threads must not wait for them.
    uint32_t getPendingTaskCount() const;

    // Waits for all builds, then writes the cache; false when the file cannot be written or a mesh
    // does not fit the format (more than 65,536 vertices).
    bool saveCache(const char* path);
    // The cache after its version (read by the terrain): false for a short read, another grid size
    // or LOD count, an index beyond its mesh's vertices, or counts beyond the file's size.
    bool readCacheData(File* file, uint32_t version);

    // Occluder LOD of a cell for the camera.
    uint32_t selectLod(uint32_t cellX, uint32_t cellY, const Matrix4x4& worldMatrix, const Vector3& cameraPosition,
                       float lodDistanceCoeff) const;

    Event& getCompletionEvent() { return mCompletionEvent; }
    bool isNoWait() const { return mNoWait.load(std::memory_order_relaxed); }
    void setNoWait(bool noWait) { mNoWait.store(noWait, std::memory_order_relaxed); }

    bool isFinished() const { return mFinished; }
    uint32_t getCellsPerSide() const { return mCellsPerSide; }
    int32_t getNumLods() const { return mNumLods; }
    const TerrainOccluderCell* getCell(uint32_t x, uint32_t y) const
    {
        return x < mCellsPerSide && y < mCellsPerSide ? &mCells[size_t(y) * mCellsPerSide + x] : nullptr;
    }
    uint32_t getPatchTriangleCount(uint32_t lod) const { return mPatchTriangleCounts[lod]; }
    uint32_t getNumPendingPatchKeys() const { return uint32_t(mPendingPatchKeys.size()); }
    uint32_t getNumPendingEdgeKeys() const { return uint32_t(mPendingEdgeKeys.size()); }

    // Mesh preparation: local frame (x, height, z), winding reversed, index order optimised.
    static void prepareOccluderMesh(IndexedTriangleSet& mesh, uint32_t size, float unitsPerPixel);

    class Task;

private:
    TerrainPatchOccluderManager();
    ~TerrainPatchOccluderManager();

    TerrainOccluderEntry& entryOf(const TerrainOccluderKey& key)
    {
        return mCells[size_t(key.y) * mCellsPerSide + key.x].entries[key.kind][key.lod];
    }
    // One update; true when it applied a finished build.
    bool updateStep();
    void startTask(const TerrainOccluderKey& key);
    void buildOccluder(const TerrainOccluderKey& key, TerrainOccluderEntry& result);
    void applyPatchResult(const TerrainOccluderKey& key, TerrainOccluderEntry&& result);
    void pinCorners(uint32_t blockX, uint32_t blockY);
    void queueAllEdges();
    void queueEdgeKey(int32_t kind, uint32_t x, uint32_t y, uint32_t lod);
    void queueEdgesOfSide(bool alongX, uint32_t x, uint32_t y, uint32_t lod);
    void clearGrid();
    void runFinishedWork();

    Event mCompletionEvent;
    GeoMipMappingTerrain* mTerrain = nullptr;
    uint32_t mAttachCount = 0;
    std::recursive_mutex mSettingsMutex;
    TerrainOccluderSettings mSettings;
    std::unique_ptr<TerrainOccluderBuilder> mBuilder;
    uint32_t mSize = 0;
    float mUnitsPerPixel = 0.0f;
    uint32_t mCellsPerSide = 0;
    uint32_t mOccPatchSize = 0;
    int32_t mNumLods = 0;
    float mOccMaxLodDistance = 512.0f;
    uint32_t mPatchTriangleCounts[4] = {0, 0, 0, 0};
    std::vector<TerrainOccluderCell> mCells;
    bool mRebuildAll = false;
    bool mPatchesDone = false;
    bool mEdgesQueued = false;
    bool mFinished = true;
    std::vector<TerrainOccluderKey> mPendingPatchKeys;
    int32_t mPatchBuildsInFlight = 0;
    std::vector<TerrainOccluderKey> mPendingEdgeKeys;
    int32_t mEdgeBuildsInFlight = 0;
    std::unordered_set<Task*> mRunningTasks;
    bool mCacheModified = false;

    std::atomic<uint32_t> mPendingTasks{0};
    std::atomic<bool> mNoWait{false};
    std::mutex mFinishedMutex;
    std::vector<std::function<void()>> mFinishedWork;
};
