#pragma once
// The LOD type map of a terrain: a square grid over the whole terrain in which every texel names a
// terrain layer (byte 0, the static type) and a distance texture (byte 1, the dynamic type; 255 for
// none). It comes from the ".lod.type.cache" file or is built from the base layers' weight maps,
// and is edited by painting, scripts and received network updates.
//
// ".lod.type.cache" (little-endian): uint32 magic 0x10DCAC66, uint32 version 1, uint32 size, then
// size x size texels of two bytes, row by row.
//
// Density-map dirty notices may arrive from any thread; they are kept in a list under a lock that
// the main thread takes over.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BaseTerrain;
class SaveHelper;
class TerrainUpdateTracker;

class TerrainLodTexture
{
public:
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

    TerrainLodTexture() = default;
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
};
