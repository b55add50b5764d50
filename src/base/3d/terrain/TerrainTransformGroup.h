#pragma once
// The scene-graph node of a terrain, built from the description a scene file gives. It holds the
// terrain's data (BaseTerrain: height grid, layer tables, info layers and the files they came from)
// and the settings the scene file carries for the terrain's patches, level of detail and occluders,
// so that a save writes the element back as it was read. Streaming the node builds the patch
// geometry (tile layout, quadtree, occluders); the LOD type map is read from its cache or built
// from the weight maps while the node is built.
#include <array>
#include <cstdint>
#include <string>

#include "base/3d/scene/TransformGroup.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/GeoMipMappingTerrain.h"
#include "base/3d/terrain/TerrainDesc.h"
#include "base/misc/Streamable.h"

class QsMaterial;

class TerrainTransformGroup : public TransformGroup, public Streamable
{
public:
    // The terrain's data: loaded while the node is built, so it has nothing left to do.
    class DataStreamable : public Streamable
    {
    public:
        bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;
    };

    // Reads the height map, the weight maps and the info-layer files the description names. A
    // height map that cannot be read leaves the node without heights (the cause is in the log); the
    // layers and settings are kept in every case, so a save loses nothing the scene said.
    TerrainTransformGroup(const char* name, const TerrainDesc& desc, int32_t streamingMode);
    ~TerrainTransformGroup() override;

    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;
    Streamable* getDataStreamable() { return &mDataStreamable; }

    BaseTerrain& getTerrain() { return mTerrain; }
    const BaseTerrain& getTerrain() const { return mTerrain; }
    GeoMipMappingTerrain& getGeoMipMappingTerrain() { return mTerrain; }
    // Whether the LOD type map came from the ".lod.type.cache" file.
    bool isLodTypeMapFromCache() const { return mLodTypeMapFromCache; }

    // The per-view update of the patch quadtree (the renderer calls it for every view).
    void updateLod(const Vector3& cameraPosition, float lodFactor, bool forceFinest);
    void setDrawPatches(bool drawPatches) { mDrawPatches = drawPatches; }

    // --- What the scene writer reads back ---
    // patchSize = 2^exponent + 1, as the scene gave it; the patches use it clamped to
    // [1, min(7, log2 cells)] (GeoMipMappingTerrain::getPatchLevel).
    uint32_t getPatchSizeExponent() const { return mPatchSizeExponent; }
    float getMaxLODDistance() const { return mMaxLODDistance; }
    QsMaterial* getMaterial() const { return mMaterial; }
    bool getCastShadowMap() const { return mCastShadowMap; }
    const std::string& getCacheFilenamesPrefix() const { return mCacheFilenamesPrefix; }
    // The prefix followed by ".lod.type.cache", ".nmap.cache", ".heightmap.png" and ".occluders.cache".
    const std::string& getLodTypeCacheName() const { return mLodTypeCacheName; }
    const std::string& getNormalCacheName() const { return mNormalCacheName; }
    const std::string& getHeightMapCacheName() const { return mHeightMapCacheName; }
    const std::string& getOccluderCacheName() const { return mOccluderCacheName; }
    uint32_t getOccNumLODs() const { return mOccNumLODs; }
    float getOccMaxLODDistance() const { return mOccMaxLODDistance; }
    uint32_t getOccPatchSize() const { return mOccPatchSize; }
    uint32_t getOccLevel() const { return mOccLevel; }
    float getOccDistanceWeight() const { return mOccDistanceWeight; }
    uint32_t getOccMaxAdjacentFaces() const { return mOccMaxAdjacentFaces; }
    const TerrainOccluderLodSettings& getOccluderLod(uint32_t level) const { return mOccluderLods[level]; }
    bool getDrawPatches() const { return mDrawPatches; }

    // The editor's attribute edits. The occluder settings take effect with
    // restartOccluderGeneration.
    void setMaxLODDistance(float distance)
    {
        mMaxLODDistance = distance;
        mTerrain.setMaxLodDistance(distance);
    }
    // Stores the switch; the patches' shadow flags are the caller's.
    void setCastShadowMap(bool cast)
    {
        mCastShadowMap = cast;
        mTerrain.setCastShadowMap(cast);
    }
    void setOccNumLODs(uint32_t count) { mOccNumLODs = count; }
    void setOccMaxLODDistance(float distance) { mOccMaxLODDistance = distance; }
    // Stored as given; callers round it to 2^k + 1 (roundOccluderPatchSize).
    void setOccPatchSize(uint32_t size) { mOccPatchSize = size; }
    void setOccLevel(uint32_t level) { mOccLevel = level; }
    void setOccDistanceWeight(float weight) { mOccDistanceWeight = weight; }
    void setOccMaxAdjacentFaces(uint32_t count) { mOccMaxAdjacentFaces = count; }
    // Ignored for a level past the occluder LODs.
    void setOccluderLod(uint32_t level, const TerrainOccluderLodSettings& settings)
    {
        if (level < mOccluderLods.size())
            mOccluderLods[level] = settings;
    }
    // The patch size an occluder grid can use: one more than the smallest power of two that is not
    // less than size - 1 (so 0, 1 and 2 give 2, and 33 stays).
    static uint32_t roundOccluderPatchSize(uint32_t size);
    // Hands the node's occluder settings to the patch geometry.
    void applyOccluderSettings();
    // Occluders start over from the current settings: the manager takes this terrain again and
    // builds everything anew (an edit makes the cached occluders stale).
    void restartOccluderGeneration();

    // The layer attributes a terrain gets when its scene declares none, in this order.
    static void addDefaultLayerAttributes(BaseTerrain& terrain);

private:
    DataStreamable mDataStreamable;
    GeoMipMappingTerrain mTerrain;
    bool mLodTypeMapFromCache = false;
    uint32_t mPatchSizeExponent = 0;
    float mMaxLODDistance = 160.0f;
    QsMaterial* mMaterial = nullptr;
    bool mCastShadowMap = false;
    bool mDrawPatches = true;
    std::string mCacheFilenamesPrefix;
    std::string mLodTypeCacheName;
    std::string mNormalCacheName;
    std::string mHeightMapCacheName;
    std::string mOccluderCacheName;
    std::string mSceneFileName;
    std::string mSceneFolder;
    uint32_t mOccNumLODs = 0;
    float mOccMaxLODDistance = 512.0f;
    uint32_t mOccPatchSize = 17;
    uint32_t mOccLevel = 1;
    float mOccDistanceWeight = 1.0f;
    uint32_t mOccMaxAdjacentFaces = 100;
    std::array<TerrainOccluderLodSettings, TerrainDesc::NUM_OCCLUDER_LODS> mOccluderLods{};
};
