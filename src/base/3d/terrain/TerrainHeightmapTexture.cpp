#include "base/3d/terrain/TerrainHeightmapTexture.h"

#include <algorithm>
#include <cstring>

#include "base/3d/renderer/Texture.h"
#include "base/3d/terrain/TerrainLodTexture.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/ITextureObject.h"

TerrainHeightmapTexture::~TerrainHeightmapTexture()
{
    release();
}

void TerrainHeightmapTexture::release()
{
    if (mTexture)
        mTexture->release();
    mTexture = nullptr;
    mSize = 0;
    mRenderDevice = nullptr;
}

bool TerrainHeightmapTexture::create(IRenderDevice* renderDevice, const char* name, const uint16_t* heights,
                                     uint32_t size)
{
    release();
    if (!renderDevice || !heights || size == 0)
        return false;
    TextureObjectDesc desc;
    desc.initialData = heights;
    desc.numMipmaps = 0;
    desc.width = size;
    desc.height = size;
    desc.type = TEXTURE_2D;
    desc.format = PF_SHORT_R16;
    desc.flags = resolveUsageFlags(TerrainLodTexture::getCpuUpdatableUsage());
    desc.name = name;
    ICommandBuffer* commandBuffer = renderDevice->getMainCommandBuffer();
    ITextureObject* object = renderDevice->createTexture(commandBuffer, desc);
    if (!object)
        return false;
    mTexture = createOwnedTextureResource(name, Texture::TYPE_2D);
    mTexture->installTextureObject(commandBuffer, object, false);
    mRenderDevice = renderDevice;
    mSize = size;
    return true;
}

void TerrainHeightmapTexture::updateRegion(const uint16_t* heights, uint32_t size, uint32_t x, uint32_t y,
                                           uint32_t width, uint32_t height)
{
    ITextureObject* object = mTexture ? mTexture->getTextureObject() : nullptr;
    if (!object || !heights || size != mSize || x >= size || y >= size)
        return;
    const uint32_t x1 = std::min(x + width, size);
    const uint32_t y1 = std::min(y + height, size);
    if (x >= x1 || y >= y1)
        return;
    ICommandBuffer* commandBuffer = mRenderDevice->getMainCommandBuffer();
    TextureLock lock;
    auto* target = static_cast<uint8_t*>(object->lock(commandBuffer, 0, 0, x, y, x1, y1, 0, 1, 1, lock));
    if (!target)
        return;
    const size_t rowBytes = size_t(x1 - x) * 2;
    for (uint32_t row = y; row < y1; ++row)
        std::memcpy(target + size_t(row - y) * lock.rowPitch, heights + size_t(row) * size + x, rowBytes);
    object->unlock(commandBuffer, lock);
}
