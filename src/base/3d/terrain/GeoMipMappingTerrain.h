#pragma once
// The renderable terrain: the height grid of BaseTerrain drawn as square patches of one fixed
// (2^d + 1)-vertex grid. A level-of-detail quadtree subdivides near the camera down to nodes 2^d
// geometry samples wide; farther nodes are larger and stretch the same grid (geo-mip-mapping).
// Cracks between patches of different levels are closed by the patch shader from the neighbour
// code computed here. Patches and their shapes are pooled; per-tile height bounds make
// subdivision and height changes cheap. The terrain also sizes and feeds the occluder manager.
//
// The shared vertex and index buffers and the patch draw calls belong to the terrain's drawing;
// here the index lists are kept on the CPU, ready for their upload.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/misc/Streamable.h"
#include "base/misc/Vector3.h"

class CullingBody;
class QsMaterial;
class GeoMipMappingTerrain;
class TerrainPatchShape;
class TransformGroup;

// The settings the occluder builds read, copied as one block by the occluder manager.
struct TerrainOccluderSettings
{
    struct Lod
    {
        int32_t faceCount = 100;
        float maxHausdorffDistance = 10.0f;
        float maxHausdorffDistanceExtra = 10.0f;
        float minHorizontalDistance = 1.0f;
    };
    int32_t occLevel = 1;
    float occDistanceWeight = 1.0f;
    int32_t occMaxAdjacentFaces = 100;
    int32_t reserved = 0;
    std::array<Lod, 4> lods{};
};

// The geometry of one terrain patch.
class GeoMipMappingTerrainPatch : public Geometry
{
public:
    explicit GeoMipMappingTerrainPatch(GeoMipMappingTerrain* terrain);

    // The index list of level j over an N x N vertex grid: two triangles per quad at vertex step
    // 2^j (j lowered until 2^j <= N), emitted in blocks of 3 x 3 quads. Returns the index count.
    static uint32_t buildIndexList(uint32_t level, uint32_t verticesPerSide, std::vector<uint16_t>& out);

    // Stores the rectangle (geometry samples), level and box; the scale is (x1 - x0) >> d.
    void setup(uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1, uint32_t level, const Vector3& boxMin,
               const Vector3& boxMax);

    // Drawing comes with the terrain's renderer.
    void addDrawCalls(RenderList*, uint32_t) override {}
    IVertexDeclaration* getRenderData() override { return nullptr; }

    GeoMipMappingTerrain* getTerrain() const { return mTerrain; }
    TerrainPatchShape* getShape() const { return mShape; }
    void setShape(TerrainPatchShape* shape) { mShape = shape; }

    int32_t lodDelta = 0;
    // Bytes 0-3: level difference to the -x, +x, -z, +z neighbour.
    uint32_t neighbourCode = 0;
    uint32_t x0 = 0;
    uint32_t z0 = 0;
    uint32_t x1 = 0;
    uint32_t z1 = 0;
    uint32_t level = 0;
    uint32_t scale = 0;
    Vector3 boxMin;
    Vector3 boxMax;
    Vector3 sphereCentre;
    float sphereRadius = 0.0f;

private:
    GeoMipMappingTerrain* mTerrain = nullptr;
    TerrainPatchShape* mShape = nullptr;
};

// The scene shape of one patch; marked with the terrain-patch class bit.
class TerrainPatchShape : public QsShape
{
public:
    TerrainPatchShape(const char* name, GeoMipMappingTerrainPatch* patch);
    GeoMipMappingTerrainPatch* getPatch() const { return mPatch; }

private:
    GeoMipMappingTerrainPatch* mPatch = nullptr;
};

struct TerrainLodNode
{
    // Half-open rectangle in geometry samples; square, 2^level wide.
    uint32_t x0 = 0;
    uint32_t z0 = 0;
    uint32_t x1 = 0;
    uint32_t z1 = 0;
    // The rectangle in terrain-local coordinates and the world height bounds.
    float minX = 0.0f;
    float minZ = 0.0f;
    float maxX = 0.0f;
    float maxZ = 0.0f;
    float minY = 0.0f;
    float maxY = 0.0f;
    uint32_t level = 0;
    // level - d: 0 for nodes one patch wide.
    uint32_t lod = 0;
    uint32_t desiredLod = 0;
    int32_t lodDelta = 0;
    bool hasChildren = false;
    // 0 (x0, z0), 1 (+x), 2 (+z), 3 (+x +z).
    TerrainLodNode* children[4] = {nullptr, nullptr, nullptr, nullptr};
    GeoMipMappingTerrainPatch* patch = nullptr;
    uint32_t neighbourCode = 0;
};

class TerrainLodQuadtree
{
public:
    TerrainLodQuadtree(GeoMipMappingTerrain* terrain, TerrainLodNode* root, uint32_t patchLevel);
    ~TerrainLodQuadtree();
    TerrainLodQuadtree(const TerrainLodQuadtree&) = delete;
    TerrainLodQuadtree& operator=(const TerrainLodQuadtree&) = delete;

    TerrainLodNode* getRoot() const { return mRoot; }
    void update(TerrainLodNode* node, const Vector3& cameraPosition, float lodFactor, bool forceFinest,
                bool drawPatches);
    // From the root: each child of the root with its siblings as neighbours.
    void computeNeighbourCodes();
    void computeNeighbourCodes(TerrainLodNode* node, TerrainLodNode* left, TerrainLodNode* right, TerrainLodNode* top,
                               TerrainLodNode* bottom);
    // Recomputes the height bounds of the nodes over the rectangle (geometry samples).
    void updateBounds(TerrainLodNode* node, uint32_t x, uint32_t z, uint32_t width, uint32_t height);
    // Origin and direction in the terrain's local frame; bestT is lowered on a hit.
    bool raycast(TerrainLodNode* node, const Vector3& origin, const Vector3& direction, float& bestT, Vector3& normal,
                 bool useUnprocessedHeights);
    bool intersectsCullingBody(const TerrainLodNode* node, const CullingBody& body) const;

private:
    GeoMipMappingTerrain* mTerrain = nullptr;
    TerrainLodNode* mRoot = nullptr;
    float mWorldSizeLog2 = 0.0f;
    uint32_t mPatchLevel = 0;
};

class GeoMipMappingTerrain : public BaseTerrain, public Streamable
{
public:
    static constexpr uint32_t NUM_INDEX_LEVELS = 7;
    static constexpr uint32_t MAX_PATCH_LEVEL = 7;

    GeoMipMappingTerrain();
    ~GeoMipMappingTerrain() override;

    // Runs createGeometry once; the state is 3 (loaded) on success, 4 on failure.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;
    // With a device first the terrain's GPU data (createGpuResources; its failure fails the call),
    // then the shared patch vertex buffer (the grid coordinates of one patch) and the seven index
    // buffers; then the tile layout, index lists and the quadtree root; logs the quadtree's sizes.
    // The device may be null (no GPU side then).
    bool createGeometry(IRenderDevice* renderDevice);
    // The shared patch geometry on the GPU; null without a device.
    IVertexDeclaration* getVertexDeclaration() const { return mVertexDeclaration.get(); }
    IVertexBuffer* getVertexBuffer() const { return mVertexBuffer.get(); }
    IIndexBuffer* getIndexBuffer(uint32_t level) const { return mIndexBuffers[level].get(); }
    void setupTileLayout(uint32_t resolution);

    void heightsChanged(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;

    void computeTileBounds(uint32_t column, uint32_t row);
    void getRangeBounds(uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1, float& outMin, float& outMax) const;

    GeoMipMappingTerrainPatch* acquirePatch();
    void releasePatch(GeoMipMappingTerrainPatch* patch);
    void destroyLodNode(TerrainLodNode* node);

    bool raycastCells(const Vector3& origin, const Vector3& direction, float& bestT, Vector3& normal, float tNear,
                      float tFar, bool useUnprocessedHeights) const;
    // A ray in the terrain's local frame; maxT is the ray length in units of the direction.
    bool raycast(const Vector3& origin, const Vector3& direction, float maxT, float& outT, Vector3& outNormal);

    // The per-view update of the quadtree and its neighbour codes.
    void updateLod(const Vector3& cameraPosition, float lodFactor, bool forceFinest, bool drawPatches);

    // --- Settings the node copies from its description ---
    void setPatchLevel(uint32_t level) { mPatchLevel = level; }
    uint32_t getPatchLevel() const { return mPatchLevel; }
    void setMaxLodDistance(float distance) { mMaxLodDistance = distance; }
    float getMaxLodDistance() const { return mMaxLodDistance; }
    void setOwner(TransformGroup* owner) { mOwner = owner; }
    TransformGroup* getOwner() const { return mOwner; }
    void setCastShadowMap(bool cast) { mCastShadowMap = cast; }
    // New patch shapes take it; the owner node holds the reference.
    void setMaterial(QsMaterial* material) { mMaterial = material; }
    void setObjectMask(uint32_t mask) { mObjectMask = mask; }
    void setOccluderParameters(int32_t numLods, float maxLodDistance, uint32_t patchSize,
                               const TerrainOccluderSettings& settings);
    void setOccluderCacheFilename(const std::string& name) { mOccluderCacheFilename = name; }
    const std::string& getOccluderCacheFilename() const { return mOccluderCacheFilename; }

    // --- Sizes ---
    uint32_t getMaxLevel() const { return mMaxLevel; }
    uint32_t getTileShift() const { return mTileShift; }
    uint32_t getResolutionShift() const { return mResolutionShift; }
    uint32_t getTilesPerSide() const { return mTilesPerSide; }
    const float* getTileBounds(uint32_t column, uint32_t row) const
    {
        return &mTileBounds[(size_t(row) * mTilesPerSide + column) * 2];
    }
    TerrainLodQuadtree* getQuadtree() const { return mQuadtree.get(); }
    const std::vector<uint16_t>& getIndexList(uint32_t level) const { return mIndexLists[level]; }
    uint32_t getNumPooledPatches() const { return static_cast<uint32_t>(mFreePatches.size()); }
    uint32_t getPatchCounter() const { return mPatchCounter; }

    int32_t getOccNumLods() const { return mOccNumLods; }
    float getOccMaxLodDistance() const { return mOccMaxLodDistance; }
    uint32_t getOccPatchSize() const { return mOccPatchSize; }
    uint32_t getOccPatchShift() const { return mOccPatchShift; }
    uint32_t getOccCellShift() const { return mOccCellShift; }
    uint32_t getOccPatchesPerSide() const { return mOccPatchesPerSide; }
    const TerrainOccluderSettings& getOccluderSettings() const { return mOccluderSettings; }

private:
    std::vector<float> mTileBounds;
    std::unique_ptr<TerrainLodQuadtree> mQuadtree;
    uint32_t mMaxLevel = 0;
    uint32_t mPatchLevel = 4;
    uint32_t mTileShift = 0;
    uint32_t mResolutionShift = 0;
    uint32_t mTilesPerSide = 0;
    float mMaxLodDistance = 160.0f;
    std::vector<GeoMipMappingTerrainPatch*> mFreePatches;
    TransformGroup* mOwner = nullptr;
    QsMaterial* mMaterial = nullptr;
    bool mCastShadowMap = false;
    uint32_t mObjectMask = 0xFFFFFFFFu;
    uint32_t mPatchCounter = 0;
    std::array<std::vector<uint16_t>, NUM_INDEX_LEVELS> mIndexLists;
    std::unique_ptr<IVertexDeclaration> mVertexDeclaration;
    std::unique_ptr<IVertexBuffer> mVertexBuffer;
    std::array<std::unique_ptr<IIndexBuffer>, NUM_INDEX_LEVELS> mIndexBuffers;

    bool createPatchBuffers(IRenderDevice* renderDevice);
    void releasePatchBuffers();
    int32_t mOccNumLods = 0;
    float mOccMaxLodDistance = 512.0f;
    uint32_t mOccPatchSize = 17;
    uint32_t mOccPatchShift = 0;
    uint32_t mOccCellShift = 0;
    uint32_t mOccPatchesPerSide = 0;
    TerrainOccluderSettings mOccluderSettings;
    std::string mOccluderCacheFilename;
};
