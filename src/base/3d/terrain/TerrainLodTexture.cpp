#include "base/3d/terrain/TerrainLodTexture.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/2d/BitmapTileCache.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/densitymap/DensityMapModifier.h"
#include "base/3d/densitymap/SaveHelper.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/renderer/TextureArrayFromFiles.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/3d/scene/HardwareScalability.h"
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

TerrainLodTexture::TerrainLodTexture() = default;

TerrainLodTexture::~TerrainLodTexture()
{
    releaseTextures();
    for (const std::unique_ptr<DynamicLayer>& layer : mDynamicLayers)
    {
        if (layer->densityMap)
            layer->densityMap->removeDirtyListener(this);
    }
}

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

// --- Dynamic types ---

uint8_t TerrainLodTexture::findOrLoadDistanceTexture(const char* name)
{
    if (!name || !*name)
        return NO_DYNAMIC_TYPE;
    for (size_t i = 0; i < mDistanceTextures.size(); ++i)
    {
        if (mDistanceTextures[i].name == name)
            return uint8_t(i);
    }
    if (mDistanceTextures.size() >= MAX_DISTANCE_TEXTURES)
    {
        Log::getInstance().printError("Error: Using too many distance textures. Maximum allowed is %u\n",
                                      MAX_DISTANCE_TEXTURES);
        return NO_DYNAMIC_TYPE;
    }
    auto image = std::make_unique<OptionalImage>();
    const uint32_t mipSkip = HardwareScalability::getInstance().getSettings().m_skipMipmaps;
    if (!loadImageRecord(name, *image, mipSkip))
    {
        Log::getInstance().printError("Error: Failed to load distance texture '%s'.\n", name);
        return NO_DYNAMIC_TYPE;
    }
    mDistanceTextures.push_back({std::move(image), name});
    return uint8_t(mDistanceTextures.size() - 1);
}

void TerrainLodTexture::addLayerMapping(std::vector<Mapping>& table, uint32_t shift, uint32_t bits,
                                        uint32_t nameCount, const char* const* names, uint32_t weightCount,
                                        const uint8_t* weights)
{
    if (table.size() >= MAX_MAPPINGS)
    {
        Log::getInstance().printError("Error: TerrainLodTexture can only handle %u data channels per density map type\n",
                                      MAX_MAPPINGS);
        return;
    }
    Mapping mapping;
    const uint32_t states = 1u << bits;
    mapping.mask = uint16_t(states - 1);
    mapping.shift = uint8_t(shift);
    mapping.valueToTexture.assign(states, NO_DYNAMIC_TYPE);
    mapping.valueToWeight.assign(states, 0);
    for (uint32_t state = 1; state < states; ++state)
    {
        const char* name = state <= nameCount && names ? names[state - 1] : nullptr;
        mapping.valueToTexture[state] = findOrLoadDistanceTexture(name);
        if (weightCount != 0 && weights)
            mapping.valueToWeight[state] = weights[std::min(state, weightCount) - 1];
    }
    table.push_back(std::move(mapping));
}

bool TerrainLodTexture::addDensityMapLayer(DensityMap* densityMap, int32_t typeIndex, uint32_t shift, uint32_t bits,
                                           uint32_t nameCount, const char* const* names, uint32_t weightCount,
                                           const uint8_t* weights)
{
    using namespace terrain_lod_texture_detail;
    Log& log = Log::getInstance();
    if (mDistanceTextureArrayCreated)
    {
        log.printWarning("Warning: Can't add dynamic lod texture layers when texture is already created.\n");
        return false;
    }
    if (!densityMap || densityMap->getWidth() == 0 || mSize == 0)
        return false;
    // A state is read from a 16-bit value; wider fields cannot be tabled.
    if (bits == 0 || bits > 8 || shift + bits > 16)
    {
        log.printError("Error: TerrainLodTexture: value bits %u to %u of a density map cannot be mapped.\n", shift,
                       shift + bits);
        return false;
    }
    DynamicLayer* layer = nullptr;
    for (const std::unique_ptr<DynamicLayer>& existing : mDynamicLayers)
    {
        if (existing->densityMap == densityMap)
            layer = existing.get();
    }
    if (!layer)
    {
        const int32_t ratio = int32_t(log2Of(densityMap->getWidth())) - int32_t(mSizeLog2);
        if (ratio > int32_t(mDynamicShift))
        {
            const uint32_t raise = uint32_t(ratio) - mDynamicShift;
            mDynamicShift = uint32_t(ratio);
            for (const std::unique_ptr<DynamicLayer>& existing : mDynamicLayers)
                existing->shift += raise;
        }
        auto record = std::make_unique<DynamicLayer>();
        record->densityMap = densityMap;
        record->typeMask = uint16_t((1u << std::min(densityMap->getNumTypeIndexChannels(), 15u)) - 1);
        record->tables.resize(size_t(record->typeMask) + 1);
        record->width = densityMap->getWidth();
        record->sizeRatioLog2 = ratio;
        record->shift = uint32_t(int32_t(mDynamicShift) - ratio);
        record->modifier = std::make_unique<DensityMapModifier>(densityMap);
        densityMap->addDirtyListener(this, true, densityMap->getChannelMask());
        layer = record.get();
        mDynamicLayers.push_back(std::move(record));
    }
    if (typeIndex >= 0)
    {
        if (uint32_t(typeIndex) > layer->typeMask)
        {
            log.printError("Error: TerrainLodTexture: type index %d is not valid for the density map.\n", typeIndex);
            return false;
        }
        addLayerMapping(layer->tables[size_t(typeIndex)], shift, bits, nameCount, names, weightCount, weights);
    }
    else
    {
        for (std::vector<Mapping>& table : layer->tables)
            addLayerMapping(table, shift, bits, nameCount, names, weightCount, weights);
    }
    if (!mDynamicTypesFromCache)
        addDirtyRect(0, 0, mSize, mSize);
    return true;
}

void TerrainLodTexture::computeDynamicTypes(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                            uint8_t* out) const
{
    const size_t count = size_t(width) * height;
    std::fill(out, out + count, NO_DYNAMIC_TYPE);
    if (count == 0)
        return;
    std::vector<int32_t> bestWeights(count, -1);
    std::vector<uint16_t> values;
    for (const std::unique_ptr<DynamicLayer>& layer : mDynamicLayers)
    {
        if (!layer->modifier || !layer->modifier->getTarget())
            continue;
        const uint32_t s = layer->shift;
        const uint32_t sx0 = x >> s;
        const uint32_t sy0 = y >> s;
        const uint32_t sx1 = ((x + width - 1) >> s) + 1;
        const uint32_t sy1 = ((y + height - 1) >> s) + 1;
        const uint32_t sw = sx1 - sx0;
        values.assign(size_t(sw) * (sy1 - sy0), 0);
        layer->modifier->readValues(0, std::min(layer->densityMap->getNumChannels(), 16u), sx0, sy0, sw, sy1 - sy0,
                                    values.data(), sw);
        for (uint32_t i = 0; i < height; ++i)
        {
            const uint16_t* row = values.data() + size_t(((y + i) >> s) - sy0) * sw;
            for (uint32_t j = 0; j < width; ++j)
            {
                const uint16_t value = row[((x + j) >> s) - sx0];
                const std::vector<Mapping>& table = layer->tables[value & layer->typeMask];
                const size_t index = size_t(i) * width + j;
                for (const Mapping& mapping : table)
                {
                    const uint32_t state = (uint32_t(value) >> mapping.shift) & mapping.mask;
                    const uint8_t texture = mapping.valueToTexture[state];
                    if (texture != NO_DYNAMIC_TYPE && int32_t(mapping.valueToWeight[state]) > bestWeights[index])
                    {
                        out[index] = texture;
                        bestWeights[index] = mapping.valueToWeight[state];
                    }
                }
            }
        }
    }
}

void TerrainLodTexture::updateTypeMapRegion(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    x1 = std::min(x1, mSize);
    y1 = std::min(y1, mSize);
    if (mTypeMap.empty() || x0 >= x1 || y0 >= y1)
        return;
    const uint32_t shift = mDynamicShift;
    const uint32_t width = (x1 - x0) << shift;
    const uint32_t height = (y1 - y0) << shift;
    std::vector<uint8_t> results(size_t(width) * height);
    computeDynamicTypes(x0 << shift, y0 << shift, width, height, results.data());
    const uint32_t block = 1u << shift;
    bool changed = false;
    for (uint32_t row = y0; row < y1; ++row)
    {
        for (uint32_t column = x0; column < x1; ++column)
        {
            uint8_t type = NO_DYNAMIC_TYPE;
            const size_t top = size_t(row - y0) * block;
            const size_t left = size_t(column - x0) * block;
            for (uint32_t i = 0; i < block && type == NO_DYNAMIC_TYPE; ++i)
            {
                for (uint32_t j = 0; j < block && type == NO_DYNAMIC_TYPE; ++j)
                    type = results[(top + i) * width + left + j];
            }
            uint8_t& texel = mTypeMap[(size_t(row) * mSize + column) * 2 + 1];
            changed |= texel != type;
            texel = type;
        }
    }
    // Single texels are never sent on their own: a change goes out with the next upload.
    if (changed || uint64_t(x1 - x0) * (y1 - y0) * 2 > uint64_t(mSize) * mSize)
        mDirty = true;
}

bool TerrainLodTexture::update()
{
    for (const std::unique_ptr<DynamicLayer>& layer : mDynamicLayers)
    {
        if (layer->densityMap && !layer->densityMap->isLoaded())
            return false;
    }
    bool wholeMap = false;
    for (const DirtyRect& rect : takeDirtyRects())
    {
        updateTypeMapRegion(rect.x0, rect.y0, rect.x1, rect.y1);
        wholeMap |= rect.x0 == 0 && rect.y0 == 0 && rect.x1 >= mSize && rect.y1 >= mSize;
    }
    const uint32_t before = mUploadCounter++;
    if (!mDirty || !(before > UPLOAD_INTERVAL || wholeMap))
        return false;
    mUploadCounter = 0;
    return true;
}

void TerrainLodTexture::onBitmapDirty(TiledBitmap* bitmap, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                      uint64_t, uint8_t)
{
    // A planar map's bitmap reaches past the map to a whole tile grid: the map's own size scales.
    const auto* map = dynamic_cast<const DensityMap*>(bitmap);
    const uint64_t width = map ? map->getWidth() : bitmap->getInfo().width;
    const uint64_t height = map ? map->getHeight() : bitmap->getInfo().height;
    if (width == 0 || height == 0)
        return;
    const uint64_t size = mSize;
    addDirtyRect(uint32_t(std::min<uint64_t>(x0 * size / width, size)),
                 uint32_t(std::min<uint64_t>(y0 * size / height, size)),
                 uint32_t(std::min<uint64_t>((x1 * size + width - 1) / width, size)),
                 uint32_t(std::min<uint64_t>((y1 * size + height - 1) / height, size)));
}

void TerrainLodTexture::onBitmapDeleted(TiledBitmap* bitmap)
{
    // The bitmap is telling its listeners: it drops this one itself.
    for (size_t i = mDynamicLayers.size(); i-- > 0;)
    {
        if (static_cast<TiledBitmap*>(mDynamicLayers[i]->densityMap) != bitmap)
            continue;
        Log::getInstance().printWarning(
            "WANRING: TerrainLodTexture mapping is being removed, as the DensityMap it refers to was deleted.\n");
        mDynamicLayers.erase(mDynamicLayers.begin() + std::ptrdiff_t(i));
    }
}

// --- GPU ---

uint32_t TerrainLodTexture::getCpuUpdatableUsage()
{
    return (getSupportedUsageMask() & 4) != 0 ? 4 : 5;
}

void TerrainLodTexture::releaseTextures()
{
    if (mTypeMapTexture)
        mTypeMapTexture->release();
    if (mDistanceTextureArray)
        mDistanceTextureArray->release();
    mTypeMapTexture = nullptr;
    mDistanceTextureArray = nullptr;
}

bool TerrainLodTexture::createTextures(IRenderDevice* renderDevice)
{
    releaseTextures();
    mDistanceTextureArrayCreated = false;
    mDistanceTextureArray = createOwnedTextureResource("TerrainDistanceTextureArray", Texture::TYPE_2D_ARRAY);
    if (mTypeMap.empty())
        setSize(mSize != 0 ? mSize : DEFAULT_SIZE);
    if (!renderDevice)
        return false;
    TextureObjectDesc desc;
    desc.initialData = mTypeMap.data();
    desc.numMipmaps = 0;
    desc.width = mSize;
    desc.height = mSize;
    desc.type = TEXTURE_2D;
    desc.format = PF_BYTE_RG16_UINT;
    desc.flags = resolveUsageFlags(getCpuUpdatableUsage());
    desc.name = "TerrainLodTypeMapTexture";
    ICommandBuffer* commandBuffer = renderDevice->getMainCommandBuffer();
    ITextureObject* object = renderDevice->createTexture(commandBuffer, desc);
    if (!object)
        return false;
    mTypeMapTexture = createOwnedTextureResource("BaseTerrainLodTypeMapTexture", Texture::TYPE_2D);
    mTypeMapTexture->installTextureObject(commandBuffer, object, false);
    mDirty = false;
    return true;
}

void TerrainLodTexture::createDistanceTextureArray(IRenderDevice* renderDevice)
{
    if (mDistanceTextures.empty() || !renderDevice || !mDistanceTextureArray)
        return;
    const OptionalImage& first = *mDistanceTextures[0].image;
    const uint32_t layerSize = first.dataSize;
    const uint32_t count = uint32_t(mDistanceTextures.size());
    std::vector<uint8_t> block(size_t(layerSize) * count, 0);
    char reason[OptionalImage::ARRAY_LAYER_MESSAGE_SIZE];
    for (uint32_t i = 0; i < count; ++i)
    {
        const OptionalImage& image = *mDistanceTextures[i].image;
        reason[0] = '\0';
        if (i != 0 && !first.isArrayLayerCompatible(image, reason))
        {
            Log::getInstance().printError(
                "Error: Terrain distance texture '%s' must have the same properties as the other textures. %s\n",
                mDistanceTextures[i].name.c_str(), reason);
            continue;
        }
        if (image.data)
            std::memcpy(block.data() + size_t(i) * layerSize, image.data, layerSize);
    }
    const PixelFormat format = PixelFormatUtil::getTextureFormat(first.numChannels, first.format, first.dataType,
                                                                 false, mDistanceTextures[0].name.c_str());
    if (format == PF_UNKNOWN)
        return;
    ITextureObject* object = createTextureArray(first.width, first.height, first.maxMipLevel, count, layerSize, format,
                                                block.data(), false, "TerrainLod texture array", renderDevice);
    if (!object)
        return;
    mDistanceTextureArray->installTextureObject(renderDevice->getMainCommandBuffer(), object, first.numChannels == 4);
    mDistanceTextureArrayCreated = true;
}

void TerrainLodTexture::uploadTypeMap(IRenderDevice* renderDevice)
{
    ITextureObject* object = mTypeMapTexture ? mTypeMapTexture->getTextureObject() : nullptr;
    if (!object || !renderDevice || mTypeMap.empty())
        return;
    ICommandBuffer* commandBuffer = renderDevice->getMainCommandBuffer();
    TextureLock lock;
    auto* target = static_cast<uint8_t*>(object->lock(commandBuffer, 0, 0, 0, 0, mSize, mSize, 0, 1, 1, lock));
    if (!target)
        return;
    const size_t rowBytes = size_t(mSize) * 2;
    for (uint32_t row = 0; row < mSize; ++row)
        std::memcpy(target + size_t(row) * lock.rowPitch, mTypeMap.data() + row * rowBytes, rowBytes);
    object->unlock(commandBuffer, lock);
    mDirty = false;
}

void TerrainLodTexture::updateGpu(IRenderDevice* renderDevice)
{
    if (!mDistanceTextureArrayCreated)
        createDistanceTextureArray(renderDevice);
    if (update())
        uploadTypeMap(renderDevice);
}
