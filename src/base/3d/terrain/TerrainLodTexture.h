#pragma once
// The LOD type map of a terrain: a square grid over the whole terrain in which every texel names a
// terrain layer (byte 0, the static type) and a distance texture (byte 1, the dynamic type; 255 for
// none). It comes from the ".lod.type.cache" file or is built from the base layers' weight maps,
// and is edited by painting, scripts and received network updates.
//
// ".lod.type.cache" (little-endian): uint32 magic 0x10DCAC66, uint32 version 1, uint32 size, then
// size x size texels of two bytes, row by row.
//
// Dynamic types follow density maps: a density map bound with addDensityMapLayer maps each state
// of its values, per type index, to a distance texture with a weight; the heaviest texture of a
// texel's pixels is its dynamic type. Density-map dirty notices may arrive from any thread; they
// are kept in a list under a lock that the main thread takes over and recomputes (update).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/TiledBitmap.h"

class BaseTerrain;
class DensityMap;
class IRenderDevice;
class ITextureObject;
class Texture;
class DensityMapModifier;
class SaveHelper;
class TerrainUpdateTracker;

class TerrainLodTexture : public TiledBitmap::DirtyListener
{
public:
    // Mappings per type index of one dynamic layer.
    static constexpr uint32_t MAX_MAPPINGS = 8;
    // Distance texture indices 0 to 254; 255 is none.
    static constexpr uint32_t MAX_DISTANCE_TEXTURES = 255;
    // Calls of update between two uploads of a changed map that no edit forced.
    static constexpr uint32_t UPLOAD_INTERVAL = 50;

    // One bit field of a density map's values: state = (value >> shift) & mask.
    struct Mapping
    {
        // 2^bits entries each: the distance texture (255 none) and the weight of every state.
        std::vector<uint8_t> valueToTexture;
        std::vector<uint8_t> valueToWeight;
        uint16_t mask = 0;
        uint8_t shift = 0;
    };
    struct DynamicLayer
    {
        DensityMap* densityMap = nullptr;
        std::unique_ptr<DensityMapModifier> modifier;
        // 2^typeIndexBits - 1; tables[typeIndex] for 0..typeMask.
        uint16_t typeMask = 0;
        std::vector<std::vector<Mapping>> tables;
        uint32_t width = 0;
        // Finest-resolution pixels to this map's pixels: >> shift.
        uint32_t shift = 0;
        // log2(map width) - log2(type map size).
        int32_t sizeRatioLog2 = 0;
    };
    struct DistanceTexture
    {
        std::unique_ptr<OptionalImage> image;
        std::string name;
    };
    static constexpr uint32_t CACHE_MAGIC = 0x10DCAC66u;
    static constexpr uint32_t CACHE_VERSION = 1;
    static constexpr uint32_t DEFAULT_SIZE = 512;
    static constexpr uint8_t NO_DYNAMIC_TYPE = 255;

    struct DirtyRect
    {
        uint32_t x0 = 0;
        uint32_t y0 = 0;
        uint32_t x1 = 0;
        uint32_t y1 = 0;
    };

    TerrainLodTexture();
    ~TerrainLodTexture() override;
    TerrainLodTexture(const TerrainLodTexture&) = delete;
    TerrainLodTexture& operator=(const TerrainLodTexture&) = delete;

    // size = n and a new buffer of n x n default texels (0, 255).
    void setSize(uint32_t n);
    uint32_t getSize() const { return mSize; }
    uint32_t getSizeLog2() const { return mSizeLog2; }
    float getReciprocalSize() const { return mReciprocalSize; }
    bool hasTypeMap() const { return !mTypeMap.empty(); }
    const uint8_t* getTypeMap() const { return mTypeMap.empty() ? nullptr : mTypeMap.data(); }
    // The texel must lie in the map.
    uint8_t getStaticType(uint32_t x, uint32_t y) const { return mTypeMap[(size_t(y) * mSize + x) * 2]; }
    uint8_t getDynamicType(uint32_t x, uint32_t y) const { return mTypeMap[(size_t(y) * mSize + x) * 2 + 1]; }

    // The winning base layer per texel of the layers' weight maps (ties keep the lower layer);
    // without any usable map a 512 x 512 map of (0, 255). Tells the tracker the size.
    bool buildFromWeightMaps(const BaseTerrain& terrain, TerrainUpdateTracker* updateTracker);
    // Reads cacheFolderPath when given, else path. With a cache folder, the texels whose static
    // type differs from the scene's own cache at path are marked in the tracker (the whole map when
    // that copy is unusable). False, with the map untouched, for a missing, foreign, damaged or
    // short file: the caller builds the map from the weight maps then.
    bool loadTypeMapCache(const char* path, const char* cacheFolderPath, bool keepCachedDynamicTypes,
                          TerrainUpdateTracker* updateTracker);
    // Writes through a temporary file that replaces path only when everything was written.
    static bool writeLodTypeMapCache(const char* path, const uint8_t* buffer, uint32_t size);
    // A copy of the map that a writer thread saves to path as a cache; null without a map.
    std::unique_ptr<SaveHelper> createTypeMapSaveHelper(const char* path) const;
    // Reads and checks a cache; false for anything but a complete version-1 cache of a non-zero
    // power-of-two size.
    static bool readLodTypeMapCache(const char* path, std::vector<uint8_t>& texels, uint32_t& size);

    // Static types of a rectangle; coordinates are clamped per texel (reads outside repeat the border).
    void getTypeMapRegion(int32_t x, int32_t y, uint32_t width, uint32_t height, uint8_t* out) const;
    // Static types of the texels inside the map; the rest of the source is skipped.
    void setTypeMapRegion(int32_t x, int32_t y, uint32_t width, uint32_t height, const uint8_t* values);
    // Byte 0 of the texel becomes layer when weight > 0 and the texel lies in the map.
    void paintTypeAt(uint32_t layer, int32_t x, int32_t y, float weight);

    bool isDirty() const { return mDirty; }
    void clearDirty() { mDirty = false; }
    bool isDynamicTypesFromCache() const { return mDynamicTypesFromCache; }

    // --- GPU ---
    // The usage word of textures the CPU updates: 4 where the device supports that kind, else 5.
    static uint32_t getCpuUpdatableUsage();
    // Creates the GPU type map "TerrainLodTypeMapTexture" (two 8-bit unsigned channels, the texels
    // as they are) in the texture resource "BaseTerrainLodTypeMapTexture", and the resource
    // "TerrainDistanceTextureArray" that receives the distance textures at the first updateGpu;
    // both registered without a name. A map without texels gets the default ones first. False
    // when the device cannot create the texture.
    bool createTextures(IRenderDevice* renderDevice);
    // Once per frame: creates the distance texture array when the resource has none and distance
    // textures exist, runs update and uploads the map when it says so.
    void updateGpu(IRenderDevice* renderDevice);
    Texture* getTypeMapTexture() const { return mTypeMapTexture; }
    Texture* getDistanceTextureArray() const { return mDistanceTextureArray; }
    void releaseTextures();

    // --- Dynamic types ---
    // Binds a density map: for the type index (or every type index when typeIndex is -1), the
    // value bits [shift, shift + bits) give a state; state s (1 to 2^bits - 1) shows the distance
    // texture names[s - 1] (none when s > nameCount or the name is empty) with weight weights[s - 1]
    // (the last weight for states beyond weightCount, 0 without weights). Distance textures are
    // loaded once per name. Unless the dynamic types came from the cache, the whole map is
    // recomputed at the next update. False when refused (the distance array exists already, the
    // map has no data, or the type index is out of range).
    bool addDensityMapLayer(DensityMap* densityMap, int32_t typeIndex, uint32_t shift, uint32_t bits,
                            uint32_t nameCount, const char* const* names, uint32_t weightCount,
                            const uint8_t* weights);
    // The per-frame step on the main thread: unless a bound density map is still loading,
    // recomputes the dynamic types of the dirty rectangles; then counts towards the next upload.
    // True when the map is to be uploaded now (dirty, and a whole-map recompute, an edit, or
    // UPLOAD_INTERVAL calls since the last upload); the caller uploads and calls clearDirty.
    bool update();
    // Recomputes byte 1 of the texels [x0, x1) x [y0, y1).
    void updateTypeMapRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    // The distance texture of each result pixel of a rectangle at the finest dynamic resolution
    // (type-map texels << dynamicShift); 255 where no state shows one.
    void computeDynamicTypes(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint8_t* out) const;
    uint32_t getDynamicShift() const { return mDynamicShift; }
    const std::vector<std::unique_ptr<DynamicLayer>>& getDynamicLayers() const { return mDynamicLayers; }
    const std::vector<DistanceTexture>& getDistanceTextures() const { return mDistanceTextures; }
    // Set once the GPU array of the distance textures exists: no dynamic layer can be added then.
    void setDistanceTextureArrayCreated(bool created) { mDistanceTextureArrayCreated = created; }

    // Density-map notices (any thread for onBitmapDirty).
    void onBitmapDirty(TiledBitmap* bitmap, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint64_t tag,
                       uint8_t extra) override;
    void onBitmapDeleted(TiledBitmap* bitmap) override;

    // A density-map dirty notice in texels; any thread. Empty rectangles are dropped.
    void addDirtyRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    // The main thread's take-over of the notices collected so far, merged as they came in.
    std::vector<DirtyRect> takeDirtyRects();

private:
    uint32_t mSize = 0;
    float mReciprocalSize = 0.0f;
    uint32_t mSizeLog2 = 0;
    std::vector<uint8_t> mTypeMap;
    bool mDirty = false;
    uint32_t mUploadCounter = 0;
    bool mDynamicTypesFromCache = false;
    std::mutex mDirtyRectsMutex;
    std::vector<DirtyRect> mDirtyRects;
    uint32_t mDynamicShift = 0;
    std::vector<DistanceTexture> mDistanceTextures;
    std::vector<std::unique_ptr<DynamicLayer>> mDynamicLayers;
    bool mDistanceTextureArrayCreated = false;
    Texture* mTypeMapTexture = nullptr;
    Texture* mDistanceTextureArray = nullptr;

    void createDistanceTextureArray(IRenderDevice* renderDevice);
    void uploadTypeMap(IRenderDevice* renderDevice);

    void addLayerMapping(std::vector<Mapping>& table, uint32_t shift, uint32_t bits, uint32_t nameCount,
                         const char* const* names, uint32_t weightCount, const uint8_t* weights);
    uint8_t findOrLoadDistanceTexture(const char* name);
};
