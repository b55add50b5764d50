#include "base/3d/terrain/TerrainLodTexture.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/densitymap/SaveHelper.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainUpdateTracker.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"

namespace terrain_lod_texture_detail
{
bool isPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

uint32_t log2Of(uint32_t value)
{
    uint32_t result = 0;
    while (value > 1)
    {
        value >>= 1;
        ++result;
    }
    return result;
}

void putUInt32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}

uint32_t getUInt32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Reads exactly size bytes in pieces a 32-bit count can carry.
bool readFully(File* file, uint8_t* out, uint64_t size)
{
    while (size > 0)
    {
        const uint32_t part = uint32_t(std::min<uint64_t>(size, 1u << 30));
        const uint32_t got = file->read(out, part);
        if (got != part)
            return false;
        out += part;
        size -= part;
    }
    return true;
}

bool writeFully(File* file, const uint8_t* data, uint64_t size)
{
    while (size > 0)
    {
        const uint32_t part = uint32_t(std::min<uint64_t>(size, 1u << 30));
        if (file->write(data, part) != part)
            return false;
        data += part;
        size -= part;
    }
    return true;
}

class TypeMapSaveHelper : public SaveHelper
{
public:
    TypeMapSaveHelper(const char* path, std::vector<uint8_t> texels, uint32_t size)
        : SaveHelper(path, "LodTextureTypeMapSaveHelper"), mTexels(std::move(texels)), mSize(size)
    {
    }
    ~TypeMapSaveHelper() override { waitForWriter(); }
    bool save(const char* path) override
    {
        return TerrainLodTexture::writeLodTypeMapCache(path, mTexels.data(), mSize);
    }

private:
    std::vector<uint8_t> mTexels;
    uint32_t mSize;
};

// The largest map a cache may describe: 2 bytes per texel must stay far below the address space,
// and no terrain asks for more than 2^15 texels per side.
constexpr uint32_t MAX_CACHE_SIZE = 1u << 15;
} // namespace terrain_lod_texture_detail

void TerrainLodTexture::setSize(uint32_t n)
{
    mSize = n;
    mReciprocalSize = n != 0 ? 1.0f / float(n) : 0.0f;
    mSizeLog2 = terrain_lod_texture_detail::log2Of(n);
    mTypeMap.assign(size_t(n) * n * 2, 0);
    for (size_t i = 1; i < mTypeMap.size(); i += 2)
        mTypeMap[i] = NO_DYNAMIC_TYPE;
}

bool TerrainLodTexture::buildFromWeightMaps(const BaseTerrain& terrain, TerrainUpdateTracker* updateTracker)
{
    using namespace terrain_lod_texture_detail;
    uint32_t acceptedSize = 0;
    // (layer, weight) per texel of the accepted size.
    std::vector<uint8_t> layers;
    std::vector<uint8_t> weights;
    const auto& baseLayers = terrain.getBaseLayers();
    for (uint32_t j = 0; j < baseLayers.size(); ++j)
    {
        const char* name = baseLayers[j].weightMapFilename.c_str();
        ImageDesc image;
        if (baseLayers[j].weightMapFilename.empty() || !ImageUtil::loadImage(name, false, image, 0, false, true))
        {
            Log::getInstance().printError("Error: Terrain weight map '%s' not found.\n", name);
            continue;
        }
        std::unique_ptr<uint8_t[]> owned(image.data);
        delete[] image.compressedSizes;
        if (image.numChannels != 1 || image.dataType != IDT_UNSIGNED_BYTE)
        {
            Log::getInstance().printError("Error: Terrain weight map '%s' incorrect format. Must be 8bit single channel.\n",
                                          name);
            continue;
        }
        if (image.width != image.height)
        {
            Log::getInstance().printError("Error: Terrain weight map '%s' size incorrect. Must be square.\n", name);
            continue;
        }
        if (!isPowerOfTwo(image.width))
        {
            Log::getInstance().printError("Error: Terrain weight map '%s' size incorrect. Must be power of two, not %u.\n",
                                          name, image.width);
            continue;
        }
        if (acceptedSize != 0 && image.width != acceptedSize)
        {
            Log::getInstance().printError(
                "Error: Terrain weight map '%s' size incorrect. Same size (%upx) for all layers is needed .\n", name,
                acceptedSize);
            continue;
        }
        const size_t count = size_t(image.width) * image.width;
        if (image.dataSize < count)
        {
            Log::getInstance().printError("Error: Terrain weight map '%s' incorrect format. Must be 8bit single channel.\n",
                                          name);
            continue;
        }
        if (acceptedSize == 0)
        {
            acceptedSize = image.width;
            layers.assign(count, uint8_t(j));
            weights.assign(image.data, image.data + count);
            continue;
        }
        for (size_t i = 0; i < count; ++i)
        {
            if (image.data[i] > weights[i])
            {
                weights[i] = image.data[i];
                layers[i] = uint8_t(j);
            }
        }
    }
    if (acceptedSize != 0)
    {
        setSize(acceptedSize);
        for (size_t i = 0; i < layers.size(); ++i)
            mTypeMap[i * 2] = layers[i];
    }
    else
    {
        setSize(DEFAULT_SIZE);
    }
    mDirty = true;
    if (updateTracker)
        updateTracker->setTypeMapSize(mSize, mSize);
    return true;
}

bool TerrainLodTexture::readLodTypeMapCache(const char* path, std::vector<uint8_t>& texels, uint32_t& size)
{
    using namespace terrain_lod_texture_detail;
    if (!path || !*path)
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file)
        return false;
    uint8_t header[12];
    if (file->read(header, sizeof(header)) != sizeof(header))
        return false;
    const uint32_t n = getUInt32(header + 8);
    if (getUInt32(header) != CACHE_MAGIC || getUInt32(header + 4) != CACHE_VERSION || !isPowerOfTwo(n) ||
        n > MAX_CACHE_SIZE)
        return false;
    // A file too short for the texels it announces is refused before anything is allocated.
    const int64_t fileSize = file->getSize();
    const uint64_t texelBytes = uint64_t(n) * n * 2;
    if (fileSize >= 0 && uint64_t(fileSize) < 12 + texelBytes)
        return false;
    texels.resize(size_t(texelBytes));
    if (!readFully(file.get(), texels.data(), texelBytes))
    {
        texels.clear();
        return false;
    }
    size = n;
    return true;
}

bool TerrainLodTexture::loadTypeMapCache(const char* path, const char* cacheFolderPath, bool keepCachedDynamicTypes,
                                         TerrainUpdateTracker* updateTracker)
{
    std::vector<uint8_t> texels;
    uint32_t n = 0;
    if (!readLodTypeMapCache(cacheFolderPath ? cacheFolderPath : path, texels, n))
        return false;
    mSize = n;
    mReciprocalSize = 1.0f / float(n);
    mSizeLog2 = terrain_lod_texture_detail::log2Of(n);
    mTypeMap = std::move(texels);
    mDirty = true;
    {
        std::lock_guard<std::mutex> lock(mDirtyRectsMutex);
        mDirtyRects.clear();
    }
    if (keepCachedDynamicTypes)
        mDynamicTypesFromCache = true;
    if (updateTracker)
        updateTracker->setTypeMapSize(n, n);
    if (cacheFolderPath && updateTracker)
    {
        std::vector<uint8_t> reference;
        uint32_t referenceSize = 0;
        if (readLodTypeMapCache(path, reference, referenceSize) && referenceSize == n)
        {
            for (uint32_t y = 0; y < n; ++y)
            {
                for (uint32_t x = 0; x < n; ++x)
                {
                    const size_t i = (size_t(y) * n + x) * 2;
                    if (reference[i] != mTypeMap[i])
                        updateTracker->markTypeMapRect(int32_t(x), int32_t(y), 1, 1);
                }
            }
        }
        else
        {
            updateTracker->markTypeMapRect(0, 0, int32_t(n), int32_t(n));
        }
    }
    return true;
}

bool TerrainLodTexture::writeLodTypeMapCache(const char* path, const uint8_t* buffer, uint32_t size)
{
    using namespace terrain_lod_texture_detail;
    if (!path || !*path || !buffer || size == 0)
        return false;
    // The file manager writes into a temporary file that replaces the target on a successful close,
    // so a failed write leaves the previous cache intact.
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file)
        return false;
    uint8_t header[12];
    putUInt32(header, CACHE_MAGIC);
    putUInt32(header + 4, CACHE_VERSION);
    putUInt32(header + 8, size);
    if (!writeFully(file.get(), header, sizeof(header)) ||
        !writeFully(file.get(), buffer, uint64_t(size) * size * 2) || !file->close())
    {
        file->discard();
        Log::getInstance().printError("Error: Failed to write terrain LOD type map cache '%s'.\n", path);
        return false;
    }
    return true;
}

std::unique_ptr<SaveHelper> TerrainLodTexture::createTypeMapSaveHelper(const char* path) const
{
    if (mTypeMap.empty() || !path)
        return nullptr;
    return std::make_unique<terrain_lod_texture_detail::TypeMapSaveHelper>(path, mTypeMap, mSize);
}

void TerrainLodTexture::getTypeMapRegion(int32_t x, int32_t y, uint32_t width, uint32_t height, uint8_t* out) const
{
    if (mTypeMap.empty())
    {
        std::memset(out, 0, size_t(width) * height);
        return;
    }
    const int64_t last = int64_t(mSize) - 1;
    for (uint32_t i = 0; i < height; ++i)
    {
        const int64_t row = std::clamp<int64_t>(int64_t(y) + i, 0, last);
        for (uint32_t j = 0; j < width; ++j)
        {
            const int64_t column = std::clamp<int64_t>(int64_t(x) + j, 0, last);
            out[size_t(i) * width + j] = mTypeMap[(size_t(row) * mSize + size_t(column)) * 2];
        }
    }
}

void TerrainLodTexture::setTypeMapRegion(int32_t x, int32_t y, uint32_t width, uint32_t height, const uint8_t* values)
{
    if (mTypeMap.empty())
        return;
    const int64_t x0 = std::max<int64_t>(x, 0);
    const int64_t y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(x) + width, mSize);
    const int64_t y1 = std::min<int64_t>(int64_t(y) + height, mSize);
    for (int64_t row = y0; row < y1; ++row)
    {
        for (int64_t column = x0; column < x1; ++column)
            mTypeMap[(size_t(row) * mSize + size_t(column)) * 2] =
                values[size_t(row - y) * width + size_t(column - x)];
    }
    mDirty = true;
    mUploadCounter = 0xFFFFFFFFu;
}

void TerrainLodTexture::paintTypeAt(uint32_t layer, int32_t x, int32_t y, float weight)
{
    if (weight <= 0.0f || x < 0 || y < 0 || uint32_t(x) >= mSize || uint32_t(y) >= mSize || mTypeMap.empty())
        return;
    mTypeMap[(size_t(y) * mSize + uint32_t(x)) * 2] = uint8_t(layer);
    mDirty = true;
    mUploadCounter = 0xFFFFFFFFu;
}

void TerrainLodTexture::addDirtyRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    if (x0 >= x1 || y0 >= y1)
        return;
    std::lock_guard<std::mutex> lock(mDirtyRectsMutex);
    for (DirtyRect& rect : mDirtyRects)
    {
        if (x0 < rect.x1 && rect.x0 < x1 && y0 < rect.y1 && rect.y0 < y1)
        {
            rect.x0 = std::min(rect.x0, x0);
            rect.y0 = std::min(rect.y0, y0);
            rect.x1 = std::max(rect.x1, x1);
            rect.y1 = std::max(rect.y1, y1);
            return;
        }
    }
    mDirtyRects.push_back({x0, y0, x1, y1});
}

std::vector<TerrainLodTexture::DirtyRect> TerrainLodTexture::takeDirtyRects()
{
    std::lock_guard<std::mutex> lock(mDirtyRectsMutex);
    std::vector<DirtyRect> out;
    out.swap(mDirtyRects);
    return out;
}
