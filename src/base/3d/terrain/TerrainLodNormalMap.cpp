#include "base/3d/terrain/TerrainLodNormalMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/3d/renderer/Texture.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainLodTexture.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"
#include "base/misc/Vector3.h"

namespace terrain_lod_normal_map_detail
{
uint8_t toByte(float value)
{
    // NaN compares false and lands on 0.
    if (!(value >= 0.0f))
        return 0;
    return static_cast<uint8_t>(std::min(value, 255.0f));
}

// The cache is raw texels; a pass moves at most this much at once through a 32-bit count.
constexpr uint64_t IO_PIECE = 1u << 30;
} // namespace terrain_lod_normal_map_detail

void TerrainLodNormalMap::encodeTexel(const Vector3& normal, uint8_t* texel)
{
    using terrain_lod_normal_map_detail::toByte;
    const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    const float scale = 127.5f / length;
    texel[0] = toByte(normal.x * scale + 127.5f);
    texel[1] = toByte(normal.z * scale + 127.5f);
}

void TerrainLodNormalMap::computeTexels(const BaseTerrain& terrain, uint32_t x0, uint32_t y0, uint32_t x1,
                                        uint32_t y1)
{
    Vector3 normal;
    for (uint32_t row = y0; row < y1; ++row)
    {
        for (uint32_t column = x0; column < x1; ++column)
        {
            terrain.computeNormal(column, row, normal);
            encodeTexel(normal, mTexels.data() + (size_t(row) * mWidth + column) * 2);
        }
    }
}

void TerrainLodNormalMap::build(const BaseTerrain& terrain)
{
    release();
    const uint32_t cells = terrain.getCellCount();
    if (!terrain.hasHeights() || cells == 0)
        return;
    mWidth = mHeight = cells;
    mTexels.resize(size_t(cells) * cells * 2);
    computeTexels(terrain, 0, 0, cells, cells);
    mDirty = true;
}

void TerrainLodNormalMap::release()
{
    std::vector<uint8_t>().swap(mTexels);
    mWidth = mHeight = 0;
}

void TerrainLodNormalMap::updateRegion(const BaseTerrain& terrain, int32_t x, int32_t y, int32_t width,
                                       int32_t height)
{
    if (mTexels.empty())
        return;
    const auto clip = [](int64_t value, uint32_t limit) { return uint32_t(std::clamp<int64_t>(value, 0, limit)); };
    const uint32_t x0 = clip(int64_t(x) - 2, mWidth - 1);
    const uint32_t x1 = clip(int64_t(x) + width + 2, mWidth);
    const uint32_t y0 = clip(int64_t(y) - 2, mHeight - 1);
    const uint32_t y1 = clip(int64_t(y) + height + 2, mHeight);
    computeTexels(terrain, x0, y0, x1, y1);
    mDirty = true;
}

TerrainLodNormalMap::CacheResult TerrainLodNormalMap::loadCache(const char* path, uint32_t cellCount)
{
    using terrain_lod_normal_map_detail::IO_PIECE;
    if (!path || !*path)
        return CacheResult::MISSING;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file)
        return CacheResult::MISSING;
    release();
    const uint64_t bytes = uint64_t(cellCount) * cellCount * 2;
    const int64_t fileSize = file->getSize();
    if (cellCount == 0 || fileSize < 0 || uint64_t(fileSize) != bytes)
    {
        Log::getInstance().printWarning("Warning: Terrain normal cache '%s' has wrong size.\n", path);
        return CacheResult::WRONG_SIZE;
    }
    std::vector<uint8_t> texels(size_t(bytes), 0);
    for (uint64_t done = 0; done < bytes;)
    {
        const uint32_t part = uint32_t(std::min(bytes - done, IO_PIECE));
        if (file->read(texels.data() + done, part) != part)
        {
            Log::getInstance().printError("Error: Failed to read terrain normal cache '%s'.\n", path);
            return CacheResult::READ_FAILED;
        }
        done += part;
    }
    mTexels = std::move(texels);
    mWidth = mHeight = cellCount;
    mDirty = true;
    return CacheResult::LOADED;
}

bool TerrainLodNormalMap::saveCache(const char* path) const
{
    using terrain_lod_normal_map_detail::IO_PIECE;
    if (mTexels.empty() || !path || !*path)
        return false;
    // The file manager writes into a temporary file that replaces the target on a successful close.
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file)
        return false;
    const uint64_t bytes = mTexels.size();
    for (uint64_t done = 0; done < bytes;)
    {
        const uint32_t part = uint32_t(std::min(bytes - done, IO_PIECE));
        if (file->write(mTexels.data() + done, part) != part)
        {
            file->discard();
            Log::getInstance().printError("Error: Failed to write terrain normal cache '%s'.\n", path);
            return false;
        }
        done += part;
    }
    if (!file->close())
    {
        file->discard();
        Log::getInstance().printError("Error: Failed to write terrain normal cache '%s'.\n", path);
        return false;
    }
    return true;
}

TerrainLodNormalMap::~TerrainLodNormalMap()
{
    releaseTexture();
}

void TerrainLodNormalMap::releaseTexture()
{
    if (mTexture)
        mTexture->release();
    mTexture = nullptr;
}

bool TerrainLodNormalMap::createTexture(IRenderDevice* renderDevice)
{
    releaseTexture();
    if (!renderDevice || mTexels.empty())
        return false;
    TextureObjectDesc desc;
    desc.initialData = mTexels.data();
    desc.numMipmaps = 0;
    desc.width = mWidth;
    desc.height = mHeight;
    desc.type = TEXTURE_2D;
    desc.format = PF_BYTE_RG16;
    desc.flags = resolveUsageFlags(TerrainLodTexture::getCpuUpdatableUsage());
    desc.name = "BaseTerrainLodNormalMap";
    ICommandBuffer* commandBuffer = renderDevice->getMainCommandBuffer();
    ITextureObject* object = renderDevice->createTexture(commandBuffer, desc);
    if (!object)
        return false;
    mTexture = createOwnedTextureResource("BaseTerrainLodNormalMap", Texture::TYPE_2D);
    mTexture->installTextureObject(commandBuffer, object, false);
    mDirty = false;
    return true;
}

void TerrainLodNormalMap::updateGpu(IRenderDevice* renderDevice)
{
    ITextureObject* object = mTexture ? mTexture->getTextureObject() : nullptr;
    if (!mDirty || !object || !renderDevice || mTexels.empty() || object->getWidth() != mWidth ||
        object->getHeight() != mHeight)
        return;
    ICommandBuffer* commandBuffer = renderDevice->getMainCommandBuffer();
    TextureLock lock;
    auto* target = static_cast<uint8_t*>(object->lock(commandBuffer, 0, 0, 0, 0, mWidth, mHeight, 0, 1, 1, lock));
    if (!target)
        return;
    const size_t rowBytes = size_t(mWidth) * 2;
    for (uint32_t row = 0; row < mHeight; ++row)
        std::memcpy(target + size_t(row) * lock.rowPitch, mTexels.data() + size_t(row) * rowBytes, rowBytes);
    object->unlock(commandBuffer, lock);
    mDirty = false;
}
