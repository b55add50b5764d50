#include "base/3d/terrain/BaseTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/2d/BitmapTileCache.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/scene/CppReflectionType.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/densitymap/SaveHelper.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/terrain/TerrainHeightmapTexture.h"
#include "base/3d/terrain/TerrainUpdateTracker.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/HeightGridMath.h"
#include "base/misc/Log.h"
#include "base/misc/Vector3.h"

namespace base_terrain_detail
{
const char* const kTextureKinds[BaseTerrain::NUM_LAYER_TEXTURES] = {"diffuse", "normal", "height", "displacement"};

bool isPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// The first texture kind without a file is reported with the layer kind's message.
bool checkTextures(const BaseTerrain::LayerTextures& textures, const char* format)
{
    for (uint32_t i = 0; i < BaseTerrain::NUM_LAYER_TEXTURES; ++i)
    {
        if (textures[i].empty())
        {
            Log::getInstance().printError(format, kTextureKinds[i]);
            return false;
        }
    }
    return true;
}

// The whole file, or false (nothing printed) when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out)
{
    out.clear();
    if (path.empty())
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), 0, false));
    if (!file)
        return false;
    uint8_t buffer[65536];
    while (true)
    {
        const uint32_t count = file->read(buffer, sizeof(buffer));
        if (count == File::IO_ERROR)
        {
            out.clear();
            return false;
        }
        if (count == 0)
            break;
        out.insert(out.end(), buffer, buffer + count);
        if (file->isEof())
            break;
    }
    return true;
}

bool writeBytes(File* file, const std::vector<uint8_t>& data)
{
    if (!file)
        return false;
    return data.empty() || file->write(data.data(), static_cast<uint32_t>(data.size())) == data.size();
}

bool saveBytes(const char* path, const std::vector<uint8_t>& data)
{
    if (!path || !*path)
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file)
        return false;
    if (!writeBytes(file.get(), data) || !file->close())
    {
        file->discard();
        return false;
    }
    return true;
}

class HeightMapSaveHelper : public SaveHelper
{
public:
    HeightMapSaveHelper(const char* path, std::vector<uint16_t> heights, uint32_t size)
        : SaveHelper(path, "HeightMapSaveHelper"), mHeights(std::move(heights)), mSize(size)
    {
    }
    ~HeightMapSaveHelper() override { waitForWriter(); }
    bool save(const char* path) override
    {
        return BaseTerrain::writeHeightMapImage(path, mHeights.data(), mSize);
    }

private:
    std::vector<uint16_t> mHeights;
    uint32_t mSize;
};

void composeMapping(const WorldToGridMapping& source, const WorldToGridMapping& grid, uint32_t cellCount,
                    WorldToGridMapping& out)
{
    out.offsetX = source.inverseScaleX != 0.0f ? (grid.offsetX - source.offsetX) / source.inverseScaleX : 0.0f;
    out.offsetZ = source.inverseScaleZ != 0.0f ? (grid.offsetZ - source.offsetZ) / source.inverseScaleZ : 0.0f;
    out.scaleX = source.inverseScaleX * grid.scaleX;
    out.scaleZ = source.inverseScaleZ * grid.scaleZ;
    out.scaleY = source.inverseScaleY * grid.scaleY;
    out.inverseScaleX = out.scaleX != 0.0f ? 1.0f / out.scaleX : 0.0f;
    out.inverseScaleZ = out.scaleZ != 0.0f ? 1.0f / out.scaleZ : 0.0f;
    out.inverseScaleY = out.scaleY != 0.0f ? 1.0f / out.scaleY : 0.0f;
    out.maxX = cellCount;
    out.maxZ = cellCount;
}

void setMapping(WorldToGridMapping& mapping, float offset, float scale, uint32_t maxX, uint32_t maxZ)
{
    mapping.offsetX = offset;
    mapping.offsetZ = offset;
    mapping.scaleX = scale;
    mapping.scaleZ = scale;
    mapping.scaleY = scale;
    const float inverse = scale != 0.0f ? 1.0f / scale : 0.0f;
    mapping.inverseScaleX = inverse;
    mapping.inverseScaleZ = inverse;
    mapping.inverseScaleY = inverse;
    mapping.maxX = maxX;
    mapping.maxZ = maxZ;
}
} // namespace base_terrain_detail

bool WorldToGridMapping::worldRectToCells(float x0, float z0, float x1, float z1, uint32_t& cx0, uint32_t& cz0,
                                          uint32_t& cx1, uint32_t& cz1) const
{
    bool inside = true;
    auto clampTo = [&inside](double value, uint32_t max) -> uint32_t {
        // NaN fails both tests and is clamped to 0.
        if (!(value >= 0.0))
        {
            inside = false;
            return 0;
        }
        if (value > double(max))
        {
            inside = false;
            return max;
        }
        return uint32_t(value);
    };
    cx0 = clampTo(std::floor(double(offsetX + x0) * scaleX), maxX);
    cx1 = clampTo(std::ceil(double(offsetX + x1) * scaleX), maxX);
    cz0 = clampTo(std::floor(double(offsetZ + z0) * scaleZ), maxZ);
    cz1 = clampTo(std::ceil(double(offsetZ + z1) * scaleZ), maxZ);
    return inside;
}

const CppReflectionTypeEnum<BaseTerrain::OverlayLayerType>& BaseTerrain::getOverlayLayerTypeReflection()
{
    static const CppReflectionTypeEnumBase::MemberText kMembers[] = {
        {OVERLAY_GROUND_DETAIL, "groundDetail"},
        {OVERLAY_SPRAY, "spray"},
        {OVERLAY_CUSTOM, "custom"},
    };
    static const CppReflectionTypeEnum<OverlayLayerType>* type =
        new CppReflectionTypeEnum<OverlayLayerType>("BaseTerrain::OverlayLayerType", kMembers, 3);
    return *type;
}

BaseTerrain::BaseTerrain() = default;

BaseTerrain::~BaseTerrain()
{
    releaseHeights();
    // Last first, as they were added.
    while (!mInfoLayers.empty())
        mInfoLayers.pop_back();
}

// --- Height grid ---

bool BaseTerrain::readHeightMapImage(const char* path, std::vector<uint16_t>& heights, uint32_t& size,
                                     uint32_t& minRawHeight, uint32_t& maxRawHeight)
{
    using namespace base_terrain_detail;
    const char* name = path ? path : "";
    OptionalImage image;
    if (path && *path)
        ImageUtil::loadOptionalImage(image, path);
    if (!image.hasValue || !image.data)
    {
        Log::getInstance().printError("Error: Failed to load height map '%s'.\n", name);
        return false;
    }
    if (image.width != image.height)
    {
        Log::getInstance().printError("Error: Height map '%s'  width and height must be equal.\n", name);
        return false;
    }
    const uint32_t w = image.width;
    uint32_t s = 0;
    if (isPowerOfTwo(w))
        s = w + 1;
    else if (w > 1 && isPowerOfTwo(w - 1))
        s = w;
    else
    {
        Log::getInstance().printError("Error: Height map '%s'  width must either be n^2 or n^2+1.\n", name);
        return false;
    }
    if (s > BaseTerrain::MAX_HEIGHT_MAP_SIZE)
    {
        Log::getInstance().printError("Error: Height map '%s' is too large (%u x %u; at most %u per side).\n", name,
                                      w, w, BaseTerrain::MAX_HEIGHT_MAP_SIZE);
        return false;
    }
    const uint32_t channels = image.numChannels == 0 ? 1 : image.numChannels;
    const bool wide = image.dataType == IDT_UNSIGNED_SHORT;
    const uint64_t bytesPerPixel = wide ? 2ull * channels : channels;
    if (uint64_t(w) * w * bytesPerPixel > image.dataSize)
    {
        Log::getInstance().printError("Error: Failed to load height map '%s'.\n", name);
        return false;
    }

    heights.assign(size_t(s) * s, 0);
    uint32_t minimum = 65535;
    uint32_t maximum = 0;
    for (uint32_t i = 0; i < w; ++i)
    {
        for (uint32_t j = 0; j < w; ++j)
        {
            const size_t pixel = size_t(i) * w + j;
            uint32_t value = 0;
            if (wide)
            {
                // 16-bit pixels: the first channel's value (byte pairs of a wide pixel are not two
                // halves of one height).
                uint16_t raw = 0;
                std::memcpy(&raw, image.data + pixel * 2 * channels, 2);
                value = raw;
            }
            else if (channels > 1)
            {
                const uint8_t* bytes = image.data + pixel * channels;
                value = uint32_t(bytes[0]) * 256u + bytes[1];
            }
            else
            {
                value = image.data[pixel];
            }
            heights[size_t(i) * s + j] = static_cast<uint16_t>(value);
            minimum = std::min(minimum, value);
            maximum = std::max(maximum, value);
        }
    }
    if (w == s - 1)
    {
        for (uint32_t j = 0; j + 1 < s; ++j)
            heights[size_t(s - 1) * s + j] = heights[size_t(s - 2) * s + j];
        for (uint32_t i = 0; i < w; ++i)
            heights[size_t(i) * s + s - 1] = heights[size_t(i) * s + s - 2];
        const uint32_t above = heights[size_t(s - 2) * s + s - 1];
        const uint32_t left = heights[size_t(s - 1) * s + s - 2];
        heights[size_t(s - 1) * s + s - 1] = static_cast<uint16_t>((above + left) / 2);
    }
    size = s;
    minRawHeight = minimum;
    maxRawHeight = maximum;
    return true;
}

bool BaseTerrain::loadHeightMap(const char* path)
{
    releaseHeights();
    mHeightMapFilename = path ? path : "";
    std::vector<uint16_t> heights;
    uint32_t size = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    if (!readHeightMapImage(path, heights, size, minimum, maximum))
    {
        updateDimensions();
        return false;
    }
    mHeights = std::move(heights);
    mSize = size;
    mCellCount = size - 1;
    mMinRawHeight = minimum;
    mMaxRawHeight = maximum;
    updateDimensions();
    return true;
}

bool BaseTerrain::loadHeightMapWithReference(const char* referencePath, const char* currentPath)
{
    if (!referencePath)
    {
        if (!loadHeightMap(currentPath))
            return false;
        mUpdateTracker = std::make_unique<TerrainUpdateTracker>(this);
        mUpdateTracker->markHeightRect(0, 0, int32_t(mSize), int32_t(mSize));
        return true;
    }
    if (!currentPath)
    {
        if (!loadHeightMap(referencePath))
            return false;
        mUpdateTracker = std::make_unique<TerrainUpdateTracker>(this);
        return true;
    }
    std::vector<uint16_t> reference;
    uint32_t referenceSize = 0;
    uint32_t unusedMin = 0;
    uint32_t unusedMax = 0;
    const bool referenceRead = readHeightMapImage(referencePath, reference, referenceSize, unusedMin, unusedMax);
    if (!loadHeightMap(currentPath))
    {
        if (std::strcmp(currentPath, referencePath) == 0 || !loadHeightMap(referencePath))
            return false;
    }
    mUpdateTracker = std::make_unique<TerrainUpdateTracker>(this);
    if (referenceRead && referenceSize == mSize)
    {
        for (uint32_t row = 0; row < mSize; ++row)
        {
            for (uint32_t column = 0; column < mSize; ++column)
            {
                const size_t i = size_t(row) * mSize + column;
                if (reference[i] != mHeights[i])
                    mUpdateTracker->markHeightRect(int32_t(column), int32_t(row), 1, 1);
            }
        }
    }
    else
    {
        Log::getInstance().printWarning("Warning: entire heightmap will be sent over network (reason: %s)",
                                        referenceRead ? "terrain size mismatch" : "orig terrain load failed");
        mUpdateTracker->markHeightRect(0, 0, int32_t(mSize), int32_t(mSize));
    }
    return true;
}

void BaseTerrain::releaseHeights()
{
    mUpdateTracker.reset();
    if (mHeightmapDataOwner != nullptr && !mHeights.empty())
    {
        HeightmapDataOwner* owner = mHeightmapDataOwner;
        mHeightmapDataOwner = nullptr;
        owner->releaseHeightmapData(std::move(mHeights));
    }
    mHeights.clear();
    mHeights.shrink_to_fit();
    // Of the old grid's size: a placement run loads them again for the new grid.
    releaseUnprocessedHeights();
    mLodNormalMap.release();
    for (std::unique_ptr<TerrainHeightmapTexture>& texture : mHeightmapTextures)
        texture.reset();
    mSize = 0;
    mCellCount = 0;
}

bool BaseTerrain::writeHeightMapImage(const char* path, const uint16_t* heights, uint32_t size)
{
    if (!path || !*path || !heights || size == 0)
        return false;
    ImageDesc image;
    image.width = size;
    image.height = size;
    image.numChannels = 1;
    image.dataType = IDT_UNSIGNED_SHORT;
    image.format = IF_R;
    image.dataSize = size * size * 2;
    image.data = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(heights));
    return ImageUtil::saveImage(path, image);
}

bool BaseTerrain::writeHeightMapImage(File* file, const char* formatName, const uint16_t* heights, uint32_t size)
{
    if (!file || !heights || size == 0)
        return false;
    ImageDesc image;
    image.width = size;
    image.height = size;
    image.numChannels = 1;
    image.dataType = IDT_UNSIGNED_SHORT;
    image.format = IF_R;
    image.dataSize = size * size * 2;
    image.data = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(heights));
    return ImageUtil::saveImageToFile(file, formatName, image);
}

bool BaseTerrain::saveHeightMap(const char* path)
{
    const char* target = path ? path : mHeightMapFilename.c_str();
    if (mHeights.empty())
        return false;
    return writeHeightMapImage(target, mHeights.data(), mSize);
}

bool BaseTerrain::writeHeightMap(File* file, const char* formatName) const
{
    if (mHeights.empty())
        return false;
    return writeHeightMapImage(file, formatName, mHeights.data(), mSize);
}

std::unique_ptr<SaveHelper> BaseTerrain::createHeightMapSaveHelper(const char* path) const
{
    if (mHeights.empty())
        return nullptr;
    return std::make_unique<base_terrain_detail::HeightMapSaveHelper>(path ? path : mHeightMapFilename.c_str(),
                                                                      mHeights, mSize);
}

float BaseTerrain::getHeightAtCell(uint32_t column, uint32_t row) const
{
    return static_cast<float>(mHeights[size_t(row) * mSize + column]) * mHeightMultiplier;
}

float BaseTerrain::getInterpolatedHeight(float gridX, float gridZ) const
{
    if (mHeights.empty())
        return 0.0f;
    return MathUtil::sampleHeightU16(getSampledHeightData(), mSize, mHeightMultiplier, gridX, gridZ);
}

void BaseTerrain::getNormalAtLocalPos(float x, float z, Vector3& out) const
{
    if (mHeights.empty())
    {
        out = Vector3(0.0f, 1.0f, 0.0f);
        return;
    }
    float gridX = 0.0f;
    float gridZ = 0.0f;
    mMappings[MAPPING_HEIGHT_GRID].map(x, z, gridX, gridZ);
    const float last = static_cast<float>(mCellCount);
    gridX = std::clamp(gridX, 0.0f, last);
    gridZ = std::clamp(gridZ, 0.0f, last);
    MathUtil::getHeightNormalU16(mHeights.data(), mSize, mHeightMultiplier, mUnitsPerPixel, gridX, gridZ, out);
}

void BaseTerrain::computeNormal(uint32_t column, uint32_t row, Vector3& out) const
{
    if (mHeights.empty())
    {
        out = Vector3(0.0f, 6.0f * mUnitsPerPixel, 0.0f);
        return;
    }
    MathUtil::getGridVertexNormalU16(mHeights.data(), mSize, mHeightMultiplier, mUnitsPerPixel,
                                     std::min(column, mCellCount), std::min(row, mCellCount), out);
}

void BaseTerrain::getRawHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, uint16_t* out) const
{
    if (mHeights.empty())
    {
        std::fill(out, out + size_t(width) * height, uint16_t(0));
        return;
    }
    const int64_t last = mCellCount;
    for (uint32_t i = 0; i < height; ++i)
    {
        const int64_t row = std::clamp<int64_t>(int64_t(y) + i, 0, last);
        for (uint32_t j = 0; j < width; ++j)
        {
            const int64_t column = std::clamp<int64_t>(int64_t(x) + j, 0, last);
            out[size_t(i) * width + j] = mHeights[size_t(row) * mSize + size_t(column)];
        }
    }
}

void BaseTerrain::readClamped(const std::vector<uint16_t>& source, int32_t x, int32_t y, uint32_t width,
                              uint32_t height, float* out) const
{
    if (source.empty())
    {
        std::fill(out, out + size_t(width) * height, 0.0f);
        return;
    }
    const int64_t last = mCellCount;
    for (uint32_t i = 0; i < height; ++i)
    {
        const int64_t row = std::clamp<int64_t>(int64_t(y) + i, 0, last);
        for (uint32_t j = 0; j < width; ++j)
        {
            const int64_t column = std::clamp<int64_t>(int64_t(x) + j, 0, last);
            out[size_t(i) * width + j] =
                static_cast<float>(source[size_t(row) * mSize + size_t(column)]) * mHeightMultiplier;
        }
    }
}

void BaseTerrain::getHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, float* out) const
{
    readClamped(mHeights, x, y, width, height, out);
}

void BaseTerrain::getUnprocessedHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, float* out) const
{
    readClamped(mUnprocessedHeights, x, y, width, height, out);
}

void BaseTerrain::readHeightRegion(int32_t x, int32_t y, uint32_t width, uint32_t height, float* out) const
{
    const uint16_t* source = mHeights.empty() ? nullptr : getSampledHeightData();
    for (uint32_t i = 0; i < height; ++i)
    {
        const int64_t row = int64_t(y) + i;
        for (uint32_t j = 0; j < width; ++j)
        {
            const int64_t column = int64_t(x) + j;
            float value = 0.0f;
            if (source && row >= 0 && row < int64_t(mSize) && column >= 0 && column < int64_t(mSize))
                value = static_cast<float>(source[size_t(row) * mSize + size_t(column)]) * mHeightMultiplier;
            out[size_t(i) * width + j] = value;
        }
    }
}

void BaseTerrain::writeClipped(std::vector<uint16_t>& target, int32_t x, int32_t y, uint32_t width, uint32_t height,
                               const float* values)
{
    if (target.empty())
        return;
    const int64_t x0 = std::clamp<int64_t>(x, 0, mCellCount);
    const int64_t x1 = std::clamp<int64_t>(int64_t(x) + width, 0, mSize);
    const int64_t y0 = std::clamp<int64_t>(y, 0, mCellCount);
    const int64_t y1 = std::clamp<int64_t>(int64_t(y) + height, 0, mSize);
    if (x0 >= x1 || y0 >= y1)
        return;
    const float reciprocal = 1.0f / mHeightMultiplier;
    for (int64_t row = y0; row < y1; ++row)
    {
        for (int64_t column = x0; column < x1; ++column)
        {
            const float raw = values[size_t(row - y) * width + size_t(column - x)] * reciprocal + 0.5f;
            // NaN compares false both ways and lands on 0.
            const float clamped = raw >= 0.0f ? std::min(raw, 65535.5f) : 0.0f;
            target[size_t(row) * mSize + size_t(column)] = static_cast<uint16_t>(clamped);
        }
    }
    heightsChanged(uint32_t(x0), uint32_t(y0), uint32_t(x1 - x0), uint32_t(y1 - y0));
}

void BaseTerrain::setHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, const float* values)
{
    writeClipped(mHeights, x, y, width, height, values);
}

void BaseTerrain::setUnprocessedHeights(int32_t x, int32_t y, uint32_t width, uint32_t height, const float* values)
{
    writeClipped(mUnprocessedHeights, x, y, width, height, values);
}

const uint16_t* BaseTerrain::getSampledHeightData() const
{
    if (!mUnprocessedHeights.empty() && ProceduralPlacementManager::getInstance().isSamplingUnprocessedHeights())
        return mUnprocessedHeights.data();
    return mHeights.empty() ? nullptr : mHeights.data();
}

float BaseTerrain::getUnprocessedHeightAtCell(uint32_t column, uint32_t row) const
{
    return static_cast<float>(mUnprocessedHeights[size_t(row) * mSize + column]) * mHeightMultiplier;
}

bool BaseTerrain::loadUnprocessedHeightMap()
{
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    if (!manager.mInitialized)
        return false;
    releaseUnprocessedHeights();
    const std::string path = manager.mUnprocessedHeightMapPath;
    if (path.empty())
        return false;
    std::vector<uint16_t> heights;
    uint32_t size = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    if (!readHeightMapImage(path.c_str(), heights, size, minimum, maximum))
        return false;
    if (size != mSize)
    {
        Log::getInstance().printError("Error: Unprocessed height map '%s' has %u x %u vertices, the terrain %u x %u.\n",
                                      path.c_str(), size, size, mSize, mSize);
        return false;
    }
    mUnprocessedHeights = std::move(heights);
    return true;
}

void BaseTerrain::applyUnprocessedHeights()
{
    if (mUnprocessedHeights.empty() || mHeights.empty())
        return;
    const ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    const int64_t x0 = std::max<int64_t>(manager.mArea.minX, 0);
    const int64_t z0 = std::max<int64_t>(manager.mArea.minY, 0);
    const int64_t x1 = std::min<int64_t>(manager.mArea.maxX, mSize);
    const int64_t z1 = std::min<int64_t>(manager.mArea.maxY, mSize);
    if (x0 >= x1 || z0 >= z1)
        return;
    const uint32_t width = uint32_t(x1 - x0);
    const uint32_t height = uint32_t(z1 - z0);
    std::vector<float> values(size_t(width) * height);
    readClamped(mUnprocessedHeights, int32_t(x0), int32_t(z0), width, height, values.data());
    setHeights(int32_t(x0), int32_t(z0), width, height, values.data());
}

void BaseTerrain::heightsChanged(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    mLodNormalMap.updateRegion(*this, int32_t(x), int32_t(y), int32_t(width), int32_t(height));
    if (mHeightmapTextures[0])
        mHeightmapTextures[0]->updateRegion(getHeights(), mSize, x, y, width, height);
    if (mHeightmapTextures[1])
        mHeightmapTextures[1]->updateRegion(getUnprocessedHeightData(), mSize, x, y, width, height);
    if (mUpdateTracker)
        mUpdateTracker->markHeightRect(int32_t(x), int32_t(y), int32_t(width), int32_t(height));
    for (IHeightRegionDirtyListener* listener : mHeightRegionDirtyListeners)
        listener->onHeightRegionDirty(x, y, width, height);
}

void BaseTerrain::typeMapChanged(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (mUpdateTracker)
        mUpdateTracker->markTypeMapRect(int32_t(x), int32_t(y), int32_t(width), int32_t(height));
}

void BaseTerrain::addHeightRegionDirtyListener(IHeightRegionDirtyListener* listener)
{
    mHeightRegionDirtyListeners.push_back(listener);
}

void BaseTerrain::removeHeightRegionDirtyListener(IHeightRegionDirtyListener* listener)
{
    for (size_t i = mHeightRegionDirtyListeners.size(); i-- > 0;)
    {
        if (mHeightRegionDirtyListeners[i] == listener)
            mHeightRegionDirtyListeners.erase(mHeightRegionDirtyListeners.begin() + std::ptrdiff_t(i));
    }
}

bool BaseTerrain::finishLoading(bool lodTypeMapLoaded, bool normalMapLoaded)
{
    if (!lodTypeMapLoaded && !mLodTexture.buildFromWeightMaps(*this, mUpdateTracker.get()))
        return false;
    if (!normalMapLoaded || mLodNormalMap.getWidth() != mCellCount)
        mLodNormalMap.build(*this);
    updateDimensions();
    return true;
}

bool BaseTerrain::createGpuResources(IRenderDevice* renderDevice)
{
    if (!mLodTexture.createTextures(renderDevice))
        return false;
    if (!mLodNormalMap.hasTexels())
        mLodNormalMap.build(*this);
    if (!mLodNormalMap.createTexture(renderDevice))
        return false;
    for (std::unique_ptr<TerrainHeightmapTexture>& texture : mHeightmapTextures)
        texture.reset();
    mHeightmapTextures[0] = std::make_unique<TerrainHeightmapTexture>();
    if (!mHeightmapTextures[0]->create(renderDevice, "TerrainHeightmapTexture", getHeights(), mSize))
        return false;
    if (ProceduralPlacementManager::getInstance().mInitialized)
    {
        // Until the unprocessed heights are loaded they are the heights.
        const uint16_t* unprocessed = hasUnprocessedHeights() ? getUnprocessedHeightData() : getHeights();
        mHeightmapTextures[1] = std::make_unique<TerrainHeightmapTexture>();
        if (!mHeightmapTextures[1]->create(renderDevice, "TerrainUnprocessedHeightmapTexture", unprocessed, mSize))
            return false;
    }
    return true;
}

void BaseTerrain::updateGpu(IRenderDevice* renderDevice)
{
    mLodTexture.updateGpu(renderDevice);
    mLodNormalMap.updateGpu(renderDevice);
}

bool BaseTerrain::setBaseLayerParameter(uint32_t layerIndex, uint32_t parameter, float value)
{
    if (layerIndex >= mBaseLayers.size() || parameter >= NUM_LAYER_PARAMETERS)
        return false;
    mBaseLayers[layerIndex].parameters[parameter] = value;
    return true;
}

void BaseTerrain::setHeightScale(float heightScale)
{
    mHeightScale = heightScale;
    mHeightMultiplier = heightScale * RAW_HEIGHT_FACTOR;
}

void BaseTerrain::setLodBlendDistances(float start, float end, float startDynamic, float endDynamic,
                                       float detailDelta)
{
    mLodBlendStart = start;
    mLodBlendEnd = end;
    mLodBlendStartDynamic = startDynamic;
    mLodBlendEndDynamic = endDynamic;
    mDetailLodBlendDelta = detailDelta;
}

void BaseTerrain::updateDimensions()
{
    using namespace base_terrain_detail;
    mWorldSize = static_cast<float>(mCellCount) * mUnitsPerPixel;
    const float half = mWorldSize * 0.5f;
    const float inverseWorld = mWorldSize != 0.0f ? 1.0f / mWorldSize : 0.0f;
    setMapping(mMappings[MAPPING_NORMALISED], half, inverseWorld, 1, 1);
    setMapping(mMappings[MAPPING_HEIGHT_GRID], half, static_cast<float>(mCellCount) * inverseWorld, mCellCount,
               mCellCount);
    const uint32_t lodTextureSize = mLodTexture.getSize();
    const float lodSize = static_cast<float>(lodTextureSize);
    setMapping(mMappings[MAPPING_LOD_TEXTURE], half, lodSize * inverseWorld, lodTextureSize, lodTextureSize);
    mMappings[MAPPING_LOD_TEXEL_CENTRES] = mMappings[MAPPING_LOD_TEXTURE];
    if (lodTextureSize != 0)
    {
        const float offset = half - 0.5f * mWorldSize / lodSize;
        mMappings[MAPPING_LOD_TEXEL_CENTRES].offsetX = offset;
        mMappings[MAPPING_LOD_TEXEL_CENTRES].offsetZ = offset;
    }
    // No displacement grid yet: the normalised mapping stands in for it.
    mMappings[MAPPING_DISPLACEMENT] = mMappings[MAPPING_NORMALISED];
    const WorldToGridMapping& grid = mMappings[MAPPING_HEIGHT_GRID];
    composeMapping(mMappings[MAPPING_LOD_TEXEL_CENTRES], grid, mCellCount,
                   mMappings[MAPPING_LOD_TEXEL_CENTRES_TO_HEIGHT_GRID]);
    composeMapping(mMappings[MAPPING_LOD_TEXTURE], grid, mCellCount, mMappings[MAPPING_LOD_TEXTURE_TO_HEIGHT_GRID]);
    composeMapping(mMappings[MAPPING_NORMALISED], grid, mCellCount, mMappings[MAPPING_NORMALISED_TO_HEIGHT_GRID]);
    for (InfoLayer& layer : mInfoLayers)
        updateInfoLayerMapping(layer);
}

// --- Layers ---

bool BaseTerrain::addBaseLayer(const std::string& name, const LayerTextures& textures,
                               const LayerParameters& parameters, const std::string& weightMapFilename,
                               const std::vector<float>& attributeValues)
{
    BaseLayer layer;
    layer.index = static_cast<uint32_t>(mBaseLayers.size());
    layer.addedIndex = layer.index;
    layer.name = name;
    layer.textures = textures;
    layer.parameters = parameters;
    layer.weightMapFilename = weightMapFilename;
    layer.attributeValues = attributeValues;
    mBaseLayers.push_back(std::move(layer));
    renumberOverlayLayers();
    return base_terrain_detail::checkTextures(textures, "Error: terrain base layer %s texture not set.\n");
}

bool BaseTerrain::addOverlayLayer(const std::string& name, OverlayLayerType type, const LayerTextures& textures,
                                  const LayerParameters& parameters)
{
    OverlayLayer layer;
    layer.index = static_cast<uint32_t>(mOverlayLayers.size());
    layer.addedIndex = layer.index;
    layer.name = name;
    layer.type = type;
    layer.textures = textures;
    layer.parameters = parameters;
    mOverlayLayers.push_back(std::move(layer));
    renumberOverlayLayers();
    return base_terrain_detail::checkTextures(textures, "Error: terrain overlay layer %s texture not set.\n");
}

bool BaseTerrain::addFillLayer(const std::string& name, const LayerTextures& textures,
                               const LayerParameters& parameters)
{
    FillLayer layer;
    layer.index = static_cast<uint32_t>(mFillLayers.size());
    layer.addedIndex = layer.index;
    layer.name = name;
    layer.textures = textures;
    layer.parameters = parameters;
    mFillLayers.push_back(std::move(layer));
    return base_terrain_detail::checkTextures(textures, "Error: terrain fill layer %s texture not set.\n");
}

void BaseTerrain::renumberBaseLayers()
{
    for (uint32_t i = 0; i < mBaseLayers.size(); ++i)
        mBaseLayers[i].index = i;
    renumberOverlayLayers();
}

void BaseTerrain::renumberOverlayLayers()
{
    const uint32_t base = static_cast<uint32_t>(mBaseLayers.size());
    for (uint32_t i = 0; i < mOverlayLayers.size(); ++i)
        mOverlayLayers[i].index = base + i;
}

void BaseTerrain::renumberCombinedLayers()
{
    for (uint32_t i = 0; i < mCombinedLayers.size(); ++i)
        mCombinedLayers[i].index = i;
}

void BaseTerrain::renumberCombinedOverlayLayers()
{
    for (uint32_t i = 0; i < mCombinedOverlayLayers.size(); ++i)
        mCombinedOverlayLayers[i].index = i;
}

bool BaseTerrain::addCombinedLayer(const std::string& name, uint32_t count, const uint32_t* members,
                                   float noiseFrequency)
{
    if (count > MAX_COMBINED_MEMBERS)
    {
        Log::getInstance().printError("Error: Combined layer %s has too many layers. Maximum supported is %u.\n",
                                      name.c_str(), MAX_COMBINED_MEMBERS);
        return false;
    }
    CombinedLayer layer;
    layer.index = static_cast<uint32_t>(mCombinedLayers.size());
    layer.name = name;
    layer.count = count;
    for (uint32_t i = 0; i < count; ++i)
        layer.members[i] = members[i];
    layer.noiseFrequency = noiseFrequency;
    mCombinedLayers.push_back(std::move(layer));
    return true;
}

bool BaseTerrain::addCombinedOverlayLayer(const std::string& name, OverlayLayerType type, uint32_t count,
                                          const uint32_t* members, int32_t customLayer)
{
    if (count > MAX_COMBINED_MEMBERS)
    {
        Log::getInstance().printError(
            "Error: Combined overlay layer %s has too many layers. Maximum supported is %u.\n", name.c_str(),
            MAX_COMBINED_MEMBERS);
        return false;
    }
    // The lookup table takes its entries modulo the member count.
    if (count == 0)
    {
        Log::getInstance().printError("Error: Combined overlay layer %s has no layers.\n", name.c_str());
        return false;
    }
    CombinedOverlayLayer layer;
    layer.index = static_cast<uint32_t>(mCombinedOverlayLayers.size());
    layer.name = name;
    layer.type = type;
    layer.count = count;
    for (uint32_t i = 0; i < count; ++i)
        layer.members[i] = members[i];
    layer.customLayer = customLayer;
    if (customLayer != 0)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (members[i] < mOverlayLayers.size())
                mOverlayLayers[members[i]].parameters[CUSTOM_LAYER_SLOT] = static_cast<float>(customLayer);
        }
    }
    mCombinedOverlayLayers.push_back(std::move(layer));
    for (auto& table : mCombinedOverlayTables)
        table.reset();
    return true;
}

bool BaseTerrain::addLayerAttribute(const std::string& name, const std::string& type, float minValue,
                                    float maxValue, const std::map<int32_t, std::string>& enumValues)
{
    // Type words other than the known ones are kept as given: a save writes them back instead of
    // dropping the attribute, which would shift every later attribute's values in the layers.
    if (name.empty() || type.empty())
        return false;
    if (type.compare(0, 4, "enum") == 0 && enumValues.empty())
        return false;
    LayerAttribute attribute;
    attribute.name = name;
    attribute.type = type;
    attribute.minValue = minValue;
    attribute.maxValue = maxValue;
    attribute.enumValues = enumValues;
    mLayerAttributes.push_back(std::move(attribute));
    return true;
}

uint32_t BaseTerrain::getOverlayLayerIndexByType(OverlayLayerType type) const
{
    for (const OverlayLayer& layer : mOverlayLayers)
    {
        if (layer.type == type)
            return layer.index;
    }
    return static_cast<uint32_t>(mBaseLayers.size()) - 1;
}

const BaseTerrain::CombinedOverlayTable* BaseTerrain::getCombinedOverlayTable(OverlayLayerType type,
                                                                              uint32_t valueBits)
{
    const uint32_t slot = static_cast<uint32_t>(type);
    if (slot >= mCombinedOverlayTables.size() || valueBits > 16)
        return nullptr;
    if (mCombinedOverlayTables[slot])
        return mCombinedOverlayTables[slot]->identity ? nullptr : mCombinedOverlayTables[slot].get();

    auto table = std::make_unique<CombinedOverlayTable>();
    uint32_t layerCount = 0;
    int32_t first = -1;
    for (uint32_t i = 0; i < mOverlayLayers.size(); ++i)
    {
        if (mOverlayLayers[i].type != type)
            continue;
        if (first < 0)
            first = int32_t(i);
        ++layerCount;
    }
    uint32_t largest = 0;
    for (const CombinedOverlayLayer& layer : mCombinedOverlayLayers)
    {
        if (layer.type == type)
            largest = std::max(largest, layer.count);
    }
    uint32_t memberBits = 0;
    while ((1u << memberBits) < largest)
        ++memberBits;
    uint32_t layerBits = 0;
    while ((1u << layerBits) <= layerCount)
        ++layerBits;
    table->memberBits = memberBits;
    table->memberMask = (1u << memberBits) - 1;
    table->rowCount = 1u << valueBits;
    table->layerBits = layerBits;
    const uint32_t columns = 1u << memberBits;
    table->entries.assign(size_t(table->rowCount) * columns, 0);
    uint32_t row = 1;
    for (const CombinedOverlayLayer& layer : mCombinedOverlayLayers)
    {
        if (layer.type != type || layer.count == 0)
            continue;
        if (row >= table->rowCount)
            break;
        for (uint32_t k = 0; k < columns; ++k)
        {
            const uint32_t member = layer.members[k % layer.count] & 0xFFFFu;
            table->entries[size_t(row) * columns + k] = static_cast<uint16_t>(int32_t(member) - first + 1);
        }
        ++row;
    }
    if (memberBits == 0)
    {
        bool identity = true;
        for (uint32_t j = 0; j < row && identity; ++j)
            identity = table->entries[j] == j;
        table->identity = identity;
    }
    mCombinedOverlayTables[slot] = std::move(table);
    return mCombinedOverlayTables[slot]->identity ? nullptr : mCombinedOverlayTables[slot].get();
}

uint32_t BaseTerrain::getAttributesAtCell(int32_t x, int32_t y, float* out, uint32_t maxCount) const
{
    if (!mLodTexture.hasTypeMap())
        return 0;
    const int32_t last = int32_t(mLodTexture.getSize()) - 1;
    const uint8_t layer = mLodTexture.getStaticType(uint32_t(std::clamp(x, 0, last)), uint32_t(std::clamp(y, 0, last)));
    if (layer >= mBaseLayers.size())
        return 0;
    const std::vector<float>& values = mBaseLayers[layer].attributeValues;
    const uint32_t count = std::min<uint32_t>(maxCount, static_cast<uint32_t>(values.size()));
    for (uint32_t i = 0; i < count; ++i)
        out[i] = values[i];
    return count;
}

void BaseTerrain::collectLayerParameters(std::vector<const LayerParameters*>& out) const
{
    for (const BaseLayer& layer : mBaseLayers)
        out.push_back(&layer.parameters);
    for (const OverlayLayer& layer : mOverlayLayers)
        out.push_back(&layer.parameters);
    for (const FillLayer& layer : mFillLayers)
        out.push_back(&layer.parameters);
}

void BaseTerrain::collectLayerTextureFiles(std::vector<const LayerTextures*>& out) const
{
    for (const BaseLayer& layer : mBaseLayers)
        out.push_back(&layer.textures);
    for (const OverlayLayer& layer : mOverlayLayers)
        out.push_back(&layer.textures);
    for (const FillLayer& layer : mFillLayers)
        out.push_back(&layer.textures);
}

bool BaseTerrain::loadWeightMapFiles()
{
    bool allRead = true;
    for (BaseLayer& layer : mBaseLayers)
    {
        if (layer.weightMapFilename.empty())
        {
            layer.weightMapFileData.clear();
            continue;
        }
        if (!base_terrain_detail::readWholeFile(layer.weightMapFilename, layer.weightMapFileData))
        {
            Log::getInstance().printError("Error: Failed to load terrain weight map '%s' of layer '%s'.\n",
                                          layer.weightMapFilename.c_str(), layer.name.c_str());
            allRead = false;
        }
    }
    return allRead;
}

bool BaseTerrain::hasWeightMapFileData(uint32_t layerIndex) const
{
    return layerIndex < mBaseLayers.size() && !mBaseLayers[layerIndex].weightMapFileData.empty();
}

bool BaseTerrain::saveLayerWeightMap(uint32_t layerIndex, const char* path) const
{
    if (!hasWeightMapFileData(layerIndex))
        return false;
    return base_terrain_detail::saveBytes(path, mBaseLayers[layerIndex].weightMapFileData);
}

bool BaseTerrain::writeLayerWeightMap(uint32_t layerIndex, File* file) const
{
    if (!hasWeightMapFileData(layerIndex))
        return false;
    return base_terrain_detail::writeBytes(file, mBaseLayers[layerIndex].weightMapFileData);
}

// --- Info layers ---

DensityMap* BaseTerrain::InfoLayer::getDensityMap() const
{
    return entity ? entity->getDensityMap() : nullptr;
}

void BaseTerrain::updateInfoLayerMapping(InfoLayer& layer) const
{
    WorldToGridMapping& mapping = layer.mapping;
    mapping = WorldToGridMapping();
    const DensityMap* map = layer.getDensityMap();
    if (!map || mWorldSize <= 0.0f)
        return;
    const float width = static_cast<float>(map->getWidth());
    const float height = static_cast<float>(map->getHeight());
    mapping.offsetX = mapping.offsetZ = mWorldSize * 0.5f;
    mapping.scaleX = width / mWorldSize;
    mapping.scaleZ = height / mWorldSize;
    mapping.scaleY = std::min(width, height) / mWorldSize;
    mapping.inverseScaleX = mapping.scaleX != 0.0f ? 1.0f / mapping.scaleX : 0.0f;
    mapping.inverseScaleZ = mapping.scaleZ != 0.0f ? 1.0f / mapping.scaleZ : 0.0f;
    mapping.inverseScaleY = mapping.scaleY != 0.0f ? 1.0f / mapping.scaleY : 0.0f;
    mapping.maxX = map->getWidth();
    mapping.maxZ = map->getHeight();
}

bool BaseTerrain::addInfoLayer(const std::string& name, const std::string& filename, uint32_t channelCount,
                               bool runtime, bool vertexBased, const std::vector<ChannelGroupDesc>& groups,
                               int32_t)
{
    InfoLayer layer;
    layer.name = name;
    layer.filename = filename;
    layer.runtime = runtime;
    layer.numChannels = channelCount;
    layer.vertexBased = vertexBased;
    layer.groups = groups;
    bool loaded = false;
    if (filename.empty())
    {
        Log::getInstance().printError("DensityMap: no filename for load\n");
    }
    else
    {
        // Planar: info layers are any size and are saved as QRLE files.
        DensityMapDesc desc;
        desc.planar = 1;
        desc.numChannels = channelCount;
        auto entity = std::make_unique<DensityMapEntity>(name.c_str());
        DensityMap* map = entity->setDensityMap(desc, filename.c_str());
        loaded = map->beginLoad(true);
        if (loaded)
            layer.entity = std::move(entity);
        else
            Log::getInstance().printError("Error: Failed to load terrain info layer '%s' from '%s'.\n", name.c_str(),
                                          filename.c_str());
    }
    updateInfoLayerMapping(layer);
    mInfoLayers.push_back(std::move(layer));
    return loaded;
}

int32_t BaseTerrain::getInfoLayerIndex(const std::string& name) const
{
    for (size_t i = 0; i < mInfoLayers.size(); ++i)
    {
        if (mInfoLayers[i].name == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

void BaseTerrain::removeInfoLayer(uint32_t index)
{
    if (index < mInfoLayers.size())
        mInfoLayers.erase(mInfoLayers.begin() + index);
}

DensityMap* BaseTerrain::getInfoLayerDensityMap(uint32_t index) const
{
    return index < mInfoLayers.size() ? mInfoLayers[index].getDensityMap() : nullptr;
}

std::string BaseTerrain::getInfoLayerSavePath(const char* path)
{
    std::string result = path ? path : "";
    const size_t dot = result.rfind('.');
    const size_t slash = result.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        result.erase(dot);
    return result + ".qrle";
}

bool BaseTerrain::saveInfoLayer(uint32_t index, const char* path) const
{
    DensityMap* map = getInfoLayerDensityMap(index);
    if (!map || !path || !*path)
        return false;
    return map->save(getInfoLayerSavePath(path).c_str());
}

bool BaseTerrain::writeInfoLayer(uint32_t index, File* file) const
{
    DensityMap* map = getInfoLayerDensityMap(index);
    std::vector<uint8_t> bytes;
    if (!map || !file || !map->encodeFile(bytes))
        return false;
    return base_terrain_detail::writeBytes(file, bytes);
}

void BaseTerrain::readInfoLayerRegion(uint32_t index, uint32_t channel, uint32_t x, uint32_t y, uint32_t width,
                                      uint32_t height, uint8_t* out) const
{
    if (!out || width == 0 || height == 0)
        return;
    DensityMap* map = getInfoLayerDensityMap(index);
    if (!map || channel >= map->getNumChannels())
    {
        std::memset(out, 0, size_t(width) * height);
        return;
    }
    BitmapTileCache::getCurrentThreadCache()->readRect8(map, channel, 1, x, y, width, height, out, width);
}

bool BaseTerrain::writeInfoLayerRegion(uint32_t index, uint32_t channel, uint32_t x, uint32_t y, uint32_t width,
                                       uint32_t height, const uint8_t* values)
{
    DensityMap* map = getInfoLayerDensityMap(index);
    if (!map || channel >= map->getNumChannels() || !values)
        return false;
    if (width == 0 || height == 0)
        return true;
    // The planar bitmap reaches past the map to a whole tile grid; what lies beyond the map is
    // never stored, so it is not written either.
    if (x >= map->getWidth() || y >= map->getHeight())
        return true;
    const uint32_t clippedWidth = std::min(width, map->getWidth() - x);
    const uint32_t clippedHeight = std::min(height, map->getHeight() - y);
    std::vector<uint8_t> bits(size_t(clippedWidth) * clippedHeight);
    for (uint32_t row = 0; row < clippedHeight; ++row)
    {
        for (uint32_t column = 0; column < clippedWidth; ++column)
            bits[size_t(row) * clippedWidth + column] = values[size_t(row) * width + column] != 0 ? 1 : 0;
    }
    return BitmapTileCache::getCurrentThreadCache()->writeRect8(map, channel, 1, x, y, clippedWidth, clippedHeight,
                                                                bits.data(), clippedWidth);
}

// --- Caches ---

bool BaseTerrain::saveLodNormalMap(const char* path) const
{
    return mLodNormalMap.saveCache(path);
}

bool BaseTerrain::loadLodNormalMapCache(const char* path)
{
    return mLodNormalMap.loadCache(path, mCellCount) == TerrainLodNormalMap::CacheResult::LOADED;
}

bool BaseTerrain::saveLodTypeMapCache(const char* path) const
{
    if (!mLodTexture.hasTypeMap())
        return false;
    return TerrainLodTexture::writeLodTypeMapCache(path, mLodTexture.getTypeMap(), mLodTexture.getSize());
}
