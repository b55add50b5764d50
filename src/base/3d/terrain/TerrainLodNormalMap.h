#pragma once
// The terrain's LOD normal map: one texel per height-grid cell, cellCount x cellCount, two bytes
// each (the vertex normal's x and z mapped from [-1, 1] to [0, 255]; y is implied). Distant
// terrain is lit from it. It follows height edits by rectangles, and is kept in the raw
// ".nmap.cache" file (the texels row by row, no header).
#include <cstddef>
#include <cstdint>
#include <vector>

class BaseTerrain;
class IRenderDevice;
class Texture;
struct Vector3;

class TerrainLodNormalMap
{
public:
    // The texel of an unnormalised normal: scaled to length 127.5, x and z moved by 127.5, clamped
    // to [0, 255] (NaN to 0) and truncated.
    static void encodeTexel(const Vector3& normal, uint8_t* texel);

    // Every texel from the terrain's heights; an empty map without heights.
    void build(const BaseTerrain& terrain);
    // Recomputes the texels of the cells [x - 2, x + width + 2) x [y - 2, y + height + 2), clipped to
    // the map, and sets dirty (also for an empty rectangle). Nothing without texels.
    void updateRegion(const BaseTerrain& terrain, int32_t x, int32_t y, int32_t width, int32_t height);
    void release();

    enum class CacheResult
    {
        LOADED,
        MISSING,
        WRONG_SIZE,
        READ_FAILED
    };
    // Reads a cache of cellCount x cellCount texels. A file of any other size is refused with a
    // warning, a short read with an error; the map is then empty, and a missing file says nothing.
    CacheResult loadCache(const char* path, uint32_t cellCount);
    // Writes the texels through a temporary file that replaces path only when all was written.
    // False without texels or when the write fails (the old file stays).
    bool saveCache(const char* path) const;

    uint32_t getWidth() const { return mWidth; }
    uint32_t getHeight() const { return mHeight; }
    bool hasTexels() const { return !mTexels.empty(); }
    const uint8_t* getTexels() const { return mTexels.empty() ? nullptr : mTexels.data(); }
    // The texel must lie in the map.
    const uint8_t* getTexel(uint32_t column, uint32_t row) const
    {
        return mTexels.data() + (size_t(row) * mWidth + column) * 2;
    }
    bool isDirty() const { return mDirty; }
    void clearDirty() { mDirty = false; }

    // The GPU copy "BaseTerrainLodNormalMap" (two 8-bit channels) in a texture resource of that
    // name, registered without a name; replaces one made before. False without texels or when the
    // device cannot create it.
    bool createTexture(IRenderDevice* renderDevice);
    // Sends the texels to the texture when they changed since the last time.
    void updateGpu(IRenderDevice* renderDevice);
    void releaseTexture();
    Texture* getTexture() const { return mTexture; }

    TerrainLodNormalMap() = default;
    ~TerrainLodNormalMap();
    TerrainLodNormalMap(const TerrainLodNormalMap&) = delete;
    TerrainLodNormalMap& operator=(const TerrainLodNormalMap&) = delete;

private:
    void computeTexels(const BaseTerrain& terrain, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::vector<uint8_t> mTexels;
    bool mDirty = false;
    Texture* mTexture = nullptr;
};
