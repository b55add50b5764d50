#include "base/3d/vulkan/NullRenderDevice.h"

#include <algorithm>
#include <cstring>

#include "base/2d/PixelFormatUtil.h"
#include "base/3d/vulkan/VertexFormat.h"

namespace null_render_device_detail
{
uint32_t roundUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

uint32_t normalisedDepth(uint32_t depth)
{
    return depth == 0 || depth == 0xFFFFFFFFu ? 1 : depth;
}

uint32_t sliceCountOf(const TextureObjectDesc& desc)
{
    if (desc.type == TEXTURE_CUBE)
        return 6;
    return desc.type == TEXTURE_2D_ARRAY ? std::max(desc.arraySize, 1u) : 1;
}

// Levels below the top one, with the full-chain rule of the real device for -1: halve the smaller
// side (or a smaller depth above 1) while it is above 1 for render targets, above 4 otherwise.
uint32_t mipCountOf(const TextureObjectDesc& desc)
{
    if (desc.numMipmaps >= 0)
        return static_cast<uint32_t>(desc.numMipmaps);
    if (desc.type == TEXTURE_BUFFER)
        return 0;
    const uint32_t depth = normalisedDepth(desc.depth);
    uint32_t s = std::min(std::max(desc.width, 1u), std::max(desc.height, 1u));
    if (depth > 1 && depth < s)
        s = depth;
    const uint32_t limit = (desc.flags & TEXTURE_FLAG_RENDER_TARGET) ? 1 : 4;
    uint32_t count = 0;
    while (s > limit)
    {
        s >>= 1;
        ++count;
    }
    return count;
}

uint32_t levelBytes(const TextureObjectDesc& desc, uint32_t level)
{
    const uint32_t width = std::max(std::max(desc.width, 1u) >> level, 1u);
    const uint32_t height = desc.type == TEXTURE_BUFFER ? 1 : std::max(std::max(desc.height, 1u) >> level, 1u);
    const uint32_t depth = desc.type == TEXTURE_3D ? std::max(normalisedDepth(desc.depth) >> level, 1u) : 1;
    return PixelFormatUtil::getMemorySize(width, height, depth, static_cast<PixelFormat>(desc.format));
}
}

NullVertexBuffer::NullVertexBuffer(const void* data, uint32_t size) : mData(size, 0)
{
    if (data != nullptr && size != 0)
        std::memcpy(mData.data(), data, size);
}

void* NullVertexBuffer::lock(ICommandBuffer*, uint32_t offset, uint32_t size, uint32_t)
{
    if (offset > mData.size() || size > mData.size() - offset)
        return nullptr;
    return mData.data() + offset;
}

NullIndexBuffer::NullIndexBuffer(const void* data, uint32_t size, bool indices32) : mData(size, 0), mIndices32(indices32)
{
    if (data != nullptr && size != 0)
        std::memcpy(mData.data(), data, size);
}

void* NullIndexBuffer::lock(ICommandBuffer*, uint32_t offset, uint32_t size, uint32_t)
{
    if (offset > mData.size() || size > mData.size() - offset)
        return nullptr;
    return mData.data() + offset;
}

NullVertexDeclaration::NullVertexDeclaration(const VertexDeclarationDesc& desc) : mDesc(desc) {}

uint32_t NullVertexDeclaration::getStreamStride(uint32_t stream)
{
    uint32_t stride = 0;
    for (uint32_t i = 0; i < VertexDeclarationDesc::MAX_ATTRIBUTES; ++i)
        if (mDesc.attributeFormat[i] != 0 && mDesc.attributeStream[i] == stream)
            stride += getVertexFormatSize(mDesc.attributeFormat[i]);
    return stride;
}

bool NullVertexDeclaration::getDescription(VertexDeclarationDesc& outDesc)
{
    outDesc = mDesc;
    return true;
}

void NullRenderDevice::getVideoMemoryInfo(uint64_t* localUsage, uint64_t* localUnoccupied, uint64_t* localBudget,
                                          uint64_t* otherUsage, uint64_t* otherUnoccupied, uint64_t* otherBudget)
{
    for (uint64_t* out : {localUsage, localUnoccupied, localBudget, otherUsage, otherUnoccupied, otherBudget})
        if (out != nullptr)
            *out = 0;
}

void NullRenderDevice::getAdapterMemoryInfo(uint64_t* localAllocated, uint64_t localStats[7], uint64_t* otherAllocated,
                                            uint64_t otherStats[7])
{
    if (localAllocated != nullptr)
        *localAllocated = 0;
    if (otherAllocated != nullptr)
        *otherAllocated = 0;
    for (int i = 0; i < 7; ++i)
    {
        if (localStats != nullptr)
            localStats[i] = 0;
        if (otherStats != nullptr)
            otherStats[i] = 0;
    }
}

uint64_t NullRenderDevice::platformQueryPairA(void*, int32_t* outA, int32_t* outB)
{
    return platformQueryPairB(outA, outB);
}

uint64_t NullRenderDevice::platformQueryPairB(int32_t* outA, int32_t* outB)
{
    if (outA != nullptr)
        *outA = 0;
    if (outB != nullptr)
        *outB = 0;
    return 0;
}

bool NullRenderDevice::getRenderQueryResult(IRenderQuery*, bool, uint64_t* result)
{
    if (result != nullptr)
        *result = 0;
    return false;
}

IVertexBuffer* NullRenderDevice::createVertexBuffer(ICommandBuffer*, const VertexBufferDesc& desc)
{
    ++mCounters.vertexBuffers;
    if (mFailCreation)
    {
        ++mCounters.failedCreations;
        return nullptr;
    }
    return new NullVertexBuffer(desc.initialData, desc.size);
}

IIndexBuffer* NullRenderDevice::createIndexBuffer(ICommandBuffer*, const IndexBufferDesc& desc)
{
    ++mCounters.indexBuffers;
    if (mFailCreation)
    {
        ++mCounters.failedCreations;
        return nullptr;
    }
    return new NullIndexBuffer(desc.initialData, desc.size, desc.indexFormat == 1);
}

IVertexDeclaration* NullRenderDevice::createVertexDeclaration(const VertexDeclarationDesc& desc)
{
    ++mCounters.vertexDeclarations;
    if (mFailCreation)
    {
        ++mCounters.failedCreations;
        return nullptr;
    }
    return new NullVertexDeclaration(desc);
}

void NullRenderDevice::copyOpaqueDescB(const OpaqueDescB* from, OpaqueDescB* to)
{
    if (from != nullptr && to != nullptr)
        *to = *from;
}

NullRenderDevice::NullRenderDevice()
    : mMainCommandBuffer(std::make_unique<NullCommandBuffer>(false)), mLiveTextures(std::make_shared<uint32_t>(0))
{
}

NullRenderDevice::~NullRenderDevice() = default;

void NullRenderDevice::executeCommandList(ICommandList* commandList)
{
    auto* list = dynamic_cast<NullCommandList*>(commandList);
    if (list == nullptr)
        return;
    for (NullResourceAllocation* allocation : list->callbackAllocations)
        allocation->runUserCallback();
    list->callbackAllocations.clear();
}

ITextureObject* NullRenderDevice::createTexture(ICommandBuffer*, const TextureObjectDesc& desc)
{
    using namespace null_render_device_detail;
    ++mCounters.textures;
    if (mFailCreation)
    {
        ++mCounters.failedCreations;
        return nullptr;
    }
    std::unique_ptr<NullResourceAllocation> allocation;
    if (desc.type != TEXTURE_BUFFER)
    {
        const uint32_t required = NullResourceAllocation::getRequiredSize(desc);
        if (auto* host = dynamic_cast<NullResourceAllocation*>(desc.aliasAllocation))
        {
            const uint64_t bind = roundUp(host->getOffset() + desc.aliasOffset, NullResourceAllocation::ALIGNMENT);
            const uint64_t end = uint64_t(host->getOffset()) + host->getSize();
            if (bind + required <= end)
                allocation = std::make_unique<NullResourceAllocation>(host->getMemoryId(), static_cast<uint32_t>(bind),
                                                                      static_cast<uint32_t>(end - bind));
        }
        if (allocation == nullptr)
            allocation = std::make_unique<NullResourceAllocation>(mNextMemoryId++, 0, required);
    }
    return new NullTextureObject(desc, std::move(allocation), mLiveTextures);
}

IStructBuffer* NullRenderDevice::createStructBuffer(ICommandBuffer*, const StructBufferDesc& desc)
{
    ++mCounters.structBuffers;
    if (mFailCreation)
    {
        ++mCounters.failedCreations;
        return nullptr;
    }
    return new NullStructBuffer(desc.initialData, desc.elementSize, desc.elementCount);
}

bool NullResourceAllocation::canHold(IRenderDevice*, const TextureObjectDesc& desc, uint32_t& outSize,
                                     uint32_t& outAlignment)
{
    outSize = getRequiredSize(desc);
    outAlignment = ALIGNMENT;
    if (outSize == 0)
        return false;
    const uint64_t start = null_render_device_detail::roundUp(mOffset, ALIGNMENT);
    return start + outSize <= uint64_t(mOffset) + mSize;
}

void NullResourceAllocation::runUserCallback()
{
    if (mUserCallback != 0)
        reinterpret_cast<void (*)(uint64_t, IResourceAllocation*)>(mUserCallback)(mUserContext, this);
}

uint32_t NullResourceAllocation::getRequiredSize(const TextureObjectDesc& desc)
{
    using namespace null_render_device_detail;
    if (desc.type == TEXTURE_BUFFER)
        return 0;
    uint64_t bytes = 0;
    const uint32_t levels = mipCountOf(desc) + 1;
    for (uint32_t level = 0; level < levels; ++level)
        bytes += levelBytes(desc, level);
    bytes *= sliceCountOf(desc);
    const uint64_t rounded = (bytes + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
    return static_cast<uint32_t>(std::min<uint64_t>(rounded, 0xFFFFFF00u));
}

NullTextureObject::NullTextureObject(const TextureObjectDesc& desc, std::unique_ptr<NullResourceAllocation> allocation,
                                     std::shared_ptr<uint32_t> liveCounter)
    : mDesc(desc), mName(desc.name != nullptr ? desc.name : ""), mNumMipmaps(null_render_device_detail::mipCountOf(desc)),
      mAllocation(std::move(allocation)), mLiveCounter(std::move(liveCounter))
{
    using namespace null_render_device_detail;
    mDesc.name = mName.c_str();
    mDesc.initialData = nullptr;
    mDesc.width = std::max(mDesc.width, 1u);
    mDesc.height = std::max(mDesc.height, 1u);
    mDesc.depth = normalisedDepth(mDesc.depth);
    mDesc.arraySize = std::max(mDesc.arraySize, 1u);
    mDesc.samples = std::max(mDesc.samples, 1u);
    const uint32_t sliceBytes = levelBytes(mDesc, 0);
    const uint32_t slices = getSliceCount();
    mPixels.assign(size_t(sliceBytes) * slices, 0);
    if (desc.initialData != nullptr)
    {
        // Slices one after another; within a slice level 0, then the smaller levels when the data has them.
        uint64_t sliceStride = sliceBytes;
        if (desc.dataHasMips)
            for (uint32_t level = 1; level <= mNumMipmaps; ++level)
                sliceStride += levelBytes(mDesc, level);
        const auto* source = static_cast<const uint8_t*>(desc.initialData);
        for (uint32_t slice = 0; slice < slices; ++slice)
            std::memcpy(mPixels.data() + size_t(slice) * sliceBytes, source + slice * sliceStride, sliceBytes);
    }
    ++*mLiveCounter;
}

NullTextureObject::~NullTextureObject()
{
    --*mLiveCounter;
}

uint32_t NullTextureObject::getSliceCount() const
{
    return null_render_device_detail::sliceCountOf(mDesc);
}

void* NullTextureObject::lock(ICommandBuffer*, uint32_t slice, uint32_t mip, uint32_t x0, uint32_t y0, uint32_t x1,
                              uint32_t y1, uint32_t z0, uint32_t z1, uint32_t mode, TextureLock& outLock)
{
    const PixelFormatInfo& info = getPixelFormatInfo(static_cast<PixelFormat>(mDesc.format));
    if (mip != 0 || slice >= getSliceCount() || info.bytesPerPixel == 0 || x0 >= mDesc.width || y0 >= mDesc.height)
        return nullptr;
    const uint32_t rowPitch = mDesc.width * info.bytesPerPixel;
    uint8_t* data = mPixels.data() + size_t(slice) * null_render_device_detail::levelBytes(mDesc, 0) +
                    size_t(y0) * rowPitch + size_t(x0) * info.bytesPerPixel;
    outLock = TextureLock{};
    outLock.data = data;
    outLock.rowPitch = rowPitch;
    outLock.slicePitch = rowPitch * mDesc.height;
    outLock.x0 = x0;
    outLock.x1 = x1;
    outLock.y0 = y0;
    outLock.y1 = y1;
    outLock.z0 = z0;
    outLock.z1 = z1;
    outLock.isRead = mode == 2;
    outLock.slice = static_cast<uint16_t>(slice);
    return data;
}

bool NullTextureObject::readBack(ICommandBuffer*, void* pixels, uint32_t slice, uint32_t mip, uint32_t pixelFormat)
{
    if (pixels == nullptr || mip != 0 || slice >= getSliceCount() || (pixelFormat != 0 && pixelFormat != mDesc.format))
        return false;
    const uint32_t sliceBytes = null_render_device_detail::levelBytes(mDesc, 0);
    std::memcpy(pixels, mPixels.data() + size_t(slice) * sliceBytes, sliceBytes);
    return true;
}

uint32_t NullTextureObject::getMipSize(uint32_t mip, uint32_t pixelFormat)
{
    TextureObjectDesc desc = mDesc;
    if (pixelFormat != 0)
        desc.format = pixelFormat;
    return null_render_device_detail::levelBytes(desc, mip);
}

NullStructBuffer::NullStructBuffer(const void* data, uint32_t elementSize, uint32_t elementCount)
    : mData(size_t(elementSize) * elementCount, 0), mElementSize(elementSize), mElementCount(elementCount)
{
    if (data != nullptr && !mData.empty())
        std::memcpy(mData.data(), data, mData.size());
}

void* NullStructBuffer::lock(ICommandBuffer*, uint32_t firstElement, uint32_t elementCount, uint32_t)
{
    if (firstElement > mElementCount || elementCount > mElementCount - firstElement)
        return nullptr;
    return mData.data() + size_t(firstElement) * mElementSize;
}

ICommandList* NullCommandBuffer::finish()
{
    auto* list = new NullCommandList();
    list->callbackAllocations.swap(mCallbackAllocations);
    return list;
}

void NullCommandBuffer::transitionResources(uint32_t textureCount, ITextureObject* const* textures, uint32_t,
                                            IStructBuffer* const*, uint32_t usage, uint32_t)
{
    mTransitions.push_back({std::vector<ITextureObject*>(textures, textures + textureCount), usage});
    if (usage != 7)
        return;
    for (uint32_t i = 0; i < textureCount; ++i)
    {
        auto* allocation =
            textures[i] != nullptr ? dynamic_cast<NullResourceAllocation*>(textures[i]->getResourceAllocation()) : nullptr;
        if (allocation == nullptr)
            continue;
        if (mSecondary)
            mCallbackAllocations.push_back(allocation);
        else
            allocation->runUserCallback();
    }
}
