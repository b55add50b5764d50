// Texture data: initial uploads (with CPU-generated mips for data that has none), locks of mip
// rectangles for writing and reading, and read-back of whole levels.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/2d/MipChain.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/3d/vulkan/VulkanBufferResource.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/VulkanResourceState.h"
#include "base/3d/vulkan/VulkanTextureObject.h"
#include "base/3d/vulkan/VulkanUtil.h"
#include "base/misc/Log.h"

namespace vulkan_texture_upload_detail
{
uint32_t levelSize(uint32_t size, uint32_t level)
{
    return std::max(size >> level, 1u);
}

// Box filter of 16-bit channels (unsigned sums, truncating) or 32-bit floats.
template <typename T, typename Average>
void boxFilterWide(T* destination, const T* source, uint32_t width, uint32_t height, uint32_t depth,
                   uint32_t channels, Average average)
{
    const uint32_t outWidth = std::max(width / 2, 1u);
    const uint32_t outHeight = std::max(height / 2, 1u);
    const uint32_t outDepth = std::max(depth / 2, 1u);
    auto at = [&](uint32_t x, uint32_t y, uint32_t z, uint32_t c) {
        return source[((size_t(z) * height + y) * width + x) * channels + c];
    };
    for (uint32_t z = 0; z < outDepth; ++z)
        for (uint32_t y = 0; y < outHeight; ++y)
            for (uint32_t x = 0; x < outWidth; ++x)
                for (uint32_t c = 0; c < channels; ++c)
                {
                    const uint32_t x0 = width > 1 ? 2 * x : 0, x1 = width > 1 ? std::min(2 * x + 1, width - 1) : 0;
                    const uint32_t y0 = height > 1 ? 2 * y : 0, y1 = height > 1 ? std::min(2 * y + 1, height - 1) : 0;
                    const uint32_t z0 = depth > 1 ? 2 * z : 0, z1 = depth > 1 ? std::min(2 * z + 1, depth - 1) : 0;
                    const T values[8] = {at(x0, y0, z0, c), at(x1, y0, z0, c), at(x0, y1, z0, c), at(x1, y1, z0, c),
                                         at(x0, y0, z1, c), at(x1, y0, z1, c), at(x0, y1, z1, c), at(x1, y1, z1, c)};
                    destination[((size_t(z) * outHeight + y) * outWidth + x) * channels + c] =
                        average(values, depth > 1 ? 8u : 4u);
                }
}
}

uint32_t VulkanTextureObject::getMipSize(uint32_t mip, uint32_t pixelFormat)
{
    using vulkan_texture_upload_detail::levelSize;
    const uint32_t size = PixelFormatUtil::getMemorySize(levelSize(mWidth, mip), levelSize(mHeight, mip),
                                                         levelSize(mDepth, mip),
                                                         static_cast<PixelFormat>(pixelFormat != 0 ? pixelFormat
                                                                                                   : mFormat));
    return mType == TEXTURE_CUBE ? size * 6 : size;
}

void VulkanTextureObject::uploadInitialData(VulkanCommandBuffer* commandBuffer, const TextureObjectDesc& desc)
{
    using namespace vulkan_texture_upload_detail;
    const PixelFormat requested = static_cast<PixelFormat>(mRequestedFormat);
    const PixelFormat used = static_cast<PixelFormat>(mFormat);
    if (mType == TEXTURE_BUFFER)
    {
        if (desc.initialData != nullptr && commandBuffer != nullptr)
        {
            void* data = mBuffer->map(commandBuffer, 0, mBytesPerPixel * mWidth, 3);
            if (data != nullptr)
            {
                if (mFormat == mRequestedFormat)
                    std::memcpy(data, desc.initialData, size_t(mBytesPerPixel) * mWidth);
                else
                    PixelFormatUtil::convertPixelFormat(desc.initialData, 0, 0, requested, data, 0, 0, used, mWidth, 1,
                                                        1);
            }
            mBuffer->unmap(commandBuffer, false);
        }
        return;
    }
    VulkanCommandBuffer* target = commandBuffer != nullptr ? commandBuffer : mDevice->getMainVulkanCommandBuffer();
    const bool hasData = desc.initialData != nullptr;
    if (hasData)
    {
        const PixelFormatInfo& info = getPixelFormatInfo(requested);
        std::vector<uint8_t> generated;
        if (!desc.dataHasMips && !(info.flags & PFF_COMPRESSED) && mNumMipmaps > 0)
        {
            Log::getInstance().printWarning(
                "Warning: CPU mip generation code activated for texture '%s' - please build mips for this image\n",
                desc.name != nullptr ? desc.name : "");
            const uint32_t channels = std::max(info.numChannels, 1u);
            const uint32_t bytesPerChannel = info.bytesPerPixel / channels;
            generated.resize(size_t(getMipChainTexelCount(1, mNumMipmaps - 1, mWidth, mHeight, mDepth,
                                                          info.bytesPerPixel)) *
                             mSliceCount);
            const size_t levelZero = size_t(mWidth) * mHeight * mDepth * info.bytesPerPixel;
            if (bytesPerChannel == 1)
            {
                buildByteMipChain(generated.data(), static_cast<const uint8_t*>(desc.initialData), mWidth, mHeight,
                                  mDepth, info.bytesPerPixel, mSliceCount, mNumMipmaps, mSRGB);
            }
            else if (bytesPerChannel == 2 || (bytesPerChannel == 4 && (info.flags & PFF_FLOAT)))
            {
                uint8_t* out = generated.data();
                for (uint32_t slice = 0; slice < mSliceCount; ++slice)
                {
                    const uint8_t* previous = static_cast<const uint8_t*>(desc.initialData) + slice * levelZero;
                    uint32_t w = mWidth, h = mHeight, d = mDepth;
                    for (uint32_t level = 1; level <= mNumMipmaps; ++level)
                    {
                        if (bytesPerChannel == 2)
                            boxFilterWide(reinterpret_cast<uint16_t*>(out), reinterpret_cast<const uint16_t*>(previous),
                                          w, h, d, channels, [](const uint16_t* v, uint32_t n) {
                                              uint32_t sum = 0;
                                              for (uint32_t i = 0; i < n; ++i)
                                                  sum += v[i];
                                              return static_cast<uint16_t>(sum >> (n == 8 ? 3 : 2));
                                          });
                        else
                            boxFilterWide(reinterpret_cast<float*>(out), reinterpret_cast<const float*>(previous), w,
                                          h, d, channels, [](const float* v, uint32_t n) {
                                              float sum = 0.0f;
                                              for (uint32_t i = 0; i < n; ++i)
                                                  sum += v[i];
                                              return sum * (n == 8 ? 0.125f : 0.25f);
                                          });
                        w = std::max(w / 2, 1u);
                        h = std::max(h / 2, 1u);
                        d = std::max(d / 2, 1u);
                        previous = out;
                        out += size_t(w) * h * d * info.bytesPerPixel;
                    }
                }
            }
        }
        uploadLevels(target, target->getCurrentType(), static_cast<const uint8_t*>(desc.initialData), 0, mSliceCount,
                     0, mNumMipmaps + 1, generated.empty() ? nullptr : generated.data());
    }
    if (commandBuffer == nullptr)
        return;
    const uint32_t resting = getRestingState(hasData);
    if (resting == RESOURCE_STATE_UNDEFINED)
        return;
    TextureTransition transition;
    transition.texture = this;
    transition.state = resting;
    transition.stageFlags = STAGE_FLAGS_ALL;
    transitionTextures(commandBuffer, commandBuffer->getCurrentType(), 1, &transition);
    commandBuffer->registerTextureTransition(transition);
}

void VulkanTextureObject::uploadLevels(VulkanCommandBuffer* commandBuffer, uint32_t commandBufferType,
                                       const uint8_t* data, uint32_t firstSlice, uint32_t sliceCount,
                                       uint32_t firstLevel, uint32_t levelCount, const uint8_t* generatedMips)
{
    using vulkan_texture_upload_detail::levelSize;
    const PixelFormat requested = static_cast<PixelFormat>(mRequestedFormat);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = getImage();
    barrier.subresourceRange = {mAspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    gVulkan.vkCmdPipelineBarrier(commandBuffer->getCurrentCommandBuffer(commandBufferType),
                                 VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                                 nullptr, 1, &barrier);
    setStates(RESOURCE_STATE_COPY_DESTINATION, 0xFFFFFFFFu, 0xFFFFFFFFu);

    const uint8_t* source = data;
    const uint8_t* generated = generatedMips;
    for (uint32_t slice = firstSlice; slice < firstSlice + sliceCount; ++slice)
    {
        for (uint32_t level = firstLevel; level < firstLevel + levelCount; ++level)
        {
            const uint32_t w = levelSize(mWidth, level), h = levelSize(mHeight, level), d = levelSize(mDepth, level);
            const uint32_t bytes = PixelFormatUtil::getMemorySize(w, h, d, requested);
            const uint8_t* levelData = nullptr;
            if (level == firstLevel || generatedMips == nullptr)
            {
                levelData = source;
                source += bytes;
            }
            else
            {
                levelData = generated;
                generated += bytes;
            }
            TextureLock lock;
            void* out = this->lock(commandBuffer, slice, level, 0, 0, w, h, 0, d, 1, lock);
            if (out != nullptr)
            {
                if (mFormat == mRequestedFormat)
                    std::memcpy(out, levelData, bytes);
                else
                    PixelFormatUtil::convertPixelFormat(levelData, 0, 0, requested, out, lock.rowPitch,
                                                        lock.slicePitch, static_cast<PixelFormat>(mFormat), w, h, d);
            }
            unlock(commandBuffer, lock);
        }
    }
}

void* VulkanTextureObject::lock(ICommandBuffer* commandBufferInterface, uint32_t slice, uint32_t mip, uint32_t x0,
                                uint32_t y0, uint32_t x1, uint32_t y1, uint32_t z0, uint32_t z1, uint32_t mode,
                                TextureLock& outLock)
{
    auto* commandBuffer = static_cast<VulkanCommandBuffer*>(commandBufferInterface);
    outLock = TextureLock{};
    if (z0 == 0 && z1 == 0)
        z1 = 1;
    if (mType == TEXTURE_BUFFER)
    {
        if (mode == 2 || mode > 4 || commandBuffer == nullptr)
            return nullptr;
        outLock.x0 = x0;
        outLock.x1 = x1;
        outLock.data = mBuffer->map(commandBuffer, x0 * mBytesPerPixel, (x1 - x0) * mBytesPerPixel, mode);
        return outLock.data;
    }
    const PixelFormat format = static_cast<PixelFormat>(mFormat);
    const bool read = mode == 2;
    const uint32_t size = PixelFormatUtil::getMemorySize(x1 - x0, y1 - y0, z1 - z0, format) * mSamples;
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    const bool volumeOrArray = mType == TEXTURE_3D || mType == TEXTURE_2D_ARRAY;
    outLock.rowPitch = PixelFormatUtil::getMemorySize(x1 - x0, 1, 1, format);
    outLock.slicePitch = volumeOrArray ? PixelFormatUtil::getMemorySize(x1 - x0, y1 - y0, 1, format) : 0;
    outLock.x0 = x0;
    outLock.x1 = x1;
    outLock.y0 = y0;
    outLock.y1 = y1;
    outLock.z0 = z0;
    outLock.z1 = z1;
    outLock.isRead = read;
    outLock.slice = static_cast<uint16_t>(slice);
    outLock.mip = static_cast<uint16_t>(mip);
    if (commandBuffer == nullptr || read)
    {
        const uint32_t queue = 0;
        BufferAllocation* staging = resources->createBufferAllocation(size, read ? ReadbackData : UploadData,
                                                                      read ? CpuRead : CpuWrite, queue, 0, false);
        if (staging == nullptr)
            return nullptr;
        outLock.stagingAllocation = staging;
        outLock.stagingBuffer = staging->buffer;
        outLock.stagingOffset = staging->bindOffset;
        outLock.data = staging->mappedBase + staging->bindOffset;
    }
    else
    {
        BufferRange range;
        uint8_t* data = commandBuffer->allocateTransient(size, UploadData, 0, range);
        if (data == nullptr)
            return nullptr;
        outLock.stagingBuffer = range.buffer;
        outLock.stagingOffset = range.offset;
        outLock.data = data;
    }
    if (!read)
        return outLock.data;

    // A read waits for the GPU, which only the primary buffer can do.
    VulkanCommandBuffer* recorder = commandBuffer != nullptr && !commandBuffer->isSecondaryBuffer()
                                        ? commandBuffer
                                        : mDevice->getMainVulkanCommandBuffer();
    const uint32_t stateSlice = mType == TEXTURE_3D ? 0 : slice;
    const uint32_t type = recorder->getCurrentType();
    transitionSubresource(mStates[stateSlice][mip], RESOURCE_STATE_COPY_SOURCE, recorder, type, slice, mip);
    VkBufferImageCopy region{};
    region.bufferOffset = outLock.stagingOffset;
    region.imageSubresource = {mAspect, mip, mType == TEXTURE_3D ? 0u : slice, 1u};
    region.imageOffset = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(z0)};
    region.imageExtent = {x1 - x0, y1 - y0, z1 - z0};
    gVulkan.vkCmdCopyImageToBuffer(recorder->getCurrentCommandBuffer(type), getImage(),
                                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, outLock.stagingBuffer, 1, &region);
    recorder->flush();
    const uint64_t bytesRead =
        volumeOrArray ? uint64_t(outLock.slicePitch) * (z1 - z0) : uint64_t(outLock.rowPitch) * (y1 - y0);
    invalidateBufferAllocation(mDevice, outLock.stagingAllocation, 0, bytesRead);
    mDevice->beginFrame(false);
    return outLock.data;
}

void VulkanTextureObject::unlock(ICommandBuffer* commandBufferInterface, TextureLock& lock)
{
    auto* commandBuffer = static_cast<VulkanCommandBuffer*>(commandBufferInterface);
    if (mType == TEXTURE_BUFFER)
    {
        if (commandBuffer != nullptr)
            mBuffer->unmap(commandBuffer, lock.discard);
        return;
    }
    VulkanCommandBuffer* recorder = commandBuffer != nullptr && !(lock.isRead && commandBuffer->isSecondaryBuffer())
                                        ? commandBuffer
                                        : mDevice->getMainVulkanCommandBuffer();
    if (!lock.discard)
    {
        const uint32_t type = recorder->getCurrentType();
        const uint32_t stateSlice = mType == TEXTURE_3D ? 0 : lock.slice;
        uint32_t working = RESOURCE_STATE_COPY_SOURCE;
        if (!lock.isRead)
        {
            if (!mTransitionsManagedExternally)
                transitionSubresource(mStates[stateSlice][lock.mip], RESOURCE_STATE_COPY_DESTINATION, recorder, type,
                                      lock.slice, lock.mip);
            VkBufferImageCopy region{};
            region.bufferOffset = lock.stagingOffset;
            region.imageSubresource = {mAspect, uint32_t(lock.mip), mType == TEXTURE_3D ? 0u : uint32_t(lock.slice), 1u};
            region.imageOffset = {static_cast<int32_t>(lock.x0), static_cast<int32_t>(lock.y0),
                                  static_cast<int32_t>(lock.z0)};
            region.imageExtent = {lock.x1 - lock.x0, lock.y1 - lock.y0, lock.z1 - lock.z0};
            gVulkan.vkCmdCopyBufferToImage(recorder->getCurrentCommandBuffer(type), lock.stagingBuffer, getImage(),
                                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
            working = RESOURCE_STATE_COPY_DESTINATION;
        }
        if (!mTransitionsManagedExternally)
        {
            uint32_t recorded = mStates[stateSlice][lock.mip];
            if (recorded == RESOURCE_STATE_UNDEFINED)
            {
                if (mRenderTarget)
                    recorded = mIsDepth ? RESOURCE_STATE_DEPTH_WRITE : RESOURCE_STATE_COLOUR_TARGET;
                else if (mStorage)
                    recorded = RESOURCE_STATE_UNORDERED_ACCESS;
                else
                    recorded = mIsDepth ? RESOURCE_STATE_DEPTH_READ : RESOURCE_STATE_SHADER_READ;
                mStates[stateSlice][lock.mip] = recorded;
            }
            transitionSubresource(working, recorded, recorder, type, lock.slice, lock.mip);
        }
    }
    if (lock.stagingAllocation != nullptr)
    {
        VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
        resources->releaseBufferAllocation(lock.stagingAllocation,
                                           lock.discard ? nullptr : recorder->getCurrentSyncPoint(0));
        lock.stagingAllocation = nullptr;
    }
}

bool VulkanTextureObject::readBack(ICommandBuffer* commandBuffer, void* pixels, uint32_t slice, uint32_t mip,
                                   uint32_t pixelFormat)
{
    using vulkan_texture_upload_detail::levelSize;
    const uint32_t w = levelSize(mWidth, mip), h = levelSize(mHeight, mip), d = levelSize(mDepth, mip);
    TextureLock lock;
    const void* data = this->lock(commandBuffer, slice, mip, 0, 0, w, h, 0, d, 2, lock);
    if (data != nullptr)
        PixelFormatUtil::convertPixelFormat(data, lock.rowPitch, lock.slicePitch != 0 ? lock.slicePitch : lock.rowPitch * h,
                                            static_cast<PixelFormat>(mFormat), pixels, 0, 0,
                                            static_cast<PixelFormat>(pixelFormat != 0 ? pixelFormat
                                                                                      : mRequestedFormat),
                                            w, h, d);
    unlock(commandBuffer, lock);
    return true;
}
