#include "base/3d/vulkan/NullRenderDevice.h"

#include <cstring>

#include "base/3d/vulkan/VertexFormat.h"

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
