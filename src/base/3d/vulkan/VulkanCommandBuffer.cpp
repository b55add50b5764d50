#include "base/3d/vulkan/VulkanCommandBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/3d/vulkan/VulkanBufferObjects.h"
#include "base/3d/vulkan/VulkanRenderDevice.h"
#include "base/3d/vulkan/VulkanRenderQuery.h"
#include "base/misc/Log.h"
#include "base/misc/Thread.h"

namespace vulkan_command_buffer_detail
{
const char* const SOURCE_FILE = "src/base/3d/vulkan/VulkanCommandBuffer";

// Buffer usage flags probed per BufferUsage for the memory types of the transient memory.
const VkBufferUsageFlags PROBE_USAGE[VulkanResourceAllocator::NUM_BUFFER_KINDS] = {
    VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
    VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
    VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT,
    VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT,
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
    VK_BUFFER_USAGE_TRANSFER_DST_BIT,
    VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT,
};
}

bool RenderPassLayout::operator<(const RenderPassLayout& other) const
{
    if (colourCount != other.colourCount)
        return colourCount < other.colourCount;
    if (hasDepth != other.hasDepth)
        return hasDepth < other.hasDepth;
    if (sourceStages != other.sourceStages)
        return sourceStages < other.sourceStages;
    if (sourceAccess != other.sourceAccess)
        return sourceAccess < other.sourceAccess;
    for (uint32_t i = 0; i < colourCount && i < 5; ++i)
    {
        if (colourFormat[i] != other.colourFormat[i])
            return colourFormat[i] < other.colourFormat[i];
        if (colourSamples[i] != other.colourSamples[i])
            return colourSamples[i] < other.colourSamples[i];
    }
    if (hasDepth)
    {
        if (depthFormat != other.depthFormat)
            return depthFormat < other.depthFormat;
        if (depthSamples != other.depthSamples)
            return depthSamples < other.depthSamples;
    }
    return hasShadingRate < other.hasShadingRate;
}

VulkanCommandBuffer::VulkanCommandBuffer(VulkanRenderDevice* device, int32_t isSecondary)
    : mRenderDevice(device), mIsSecondary(isSecondary)
{
    using namespace vulkan_command_buffer_detail;
    const VkDevice vkDevice = device->getVulkanDevice();
    VulkanResourceAllocator* resources = device->getResourceAllocator();

    mSeparatePresentFamily = device->getGraphicsQueueFamily() != device->getPresentationQueueFamily();
    if (mSeparatePresentFamily)
    {
        VkCommandPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        poolInfo.queueFamilyIndex = device->getPresentationQueueFamily();
        VkCommandPool commandPool = VK_NULL_HANDLE;
        checkVulkanResult(gVulkan.vkCreateCommandPool(vkDevice, &poolInfo, nullptr, &commandPool),
                          "vkCreateCommandPool(m_pRenderDevice->getVulkanDevice(), &vkCommandPoolCreateInfo, NULL, "
                          "&commandPool)",
                          SOURCE_FILE, __LINE__);
        mPresentCommandPool = commandPool;
    }
    for (uint32_t q = 0; q < NUM_QUEUES; ++q)
        mCurrentSyncPoints[q] = resources->acquireSyncPoint();

    if (!mIsSecondary)
    {
        for (FrameContext& context : mFrameContexts)
        {
            if (mSeparatePresentFamily)
            {
                VkCommandBufferAllocateInfo allocateInfo{};
                allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
                allocateInfo.commandPool = mPresentCommandPool;
                allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
                allocateInfo.commandBufferCount = 1;
                VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
                checkVulkanResult(gVulkan.vkAllocateCommandBuffers(vkDevice, &allocateInfo, &commandBuffer),
                                  "vkAllocateCommandBuffers(m_pRenderDevice->getVulkanDevice(), "
                                  "&vkCommandBufferAllocateInfo, &commandBuffer)",
                                  SOURCE_FILE, __LINE__);
                context.presentationCommandBuffer = commandBuffer;
            }
            createFrameContextSemaphore(context.imageAvailable);
            createFrameContextSemaphore(context.presentationDone);
            createFrameContextSemaphore(context.renderDone);
        }
    }

    mDefaultVertexDeclaration = device->createVertexDeclaration(VertexDeclarationDesc{});
    probeBufferUsages();

    if (!mIsSecondary)
    {
        selectFrameContext();
        for (uint32_t slot = 0; slot < NUM_QUEUES; ++slot)
        {
            if (slot == 1 && device->getTransferQueue() == VK_NULL_HANDLE)
                continue;
            mFenceArguments[slot] = {this, slot};
            mFenceSlots[slot].thread = std::make_unique<Thread>();
            mFenceSlots[slot].thread->start(&VulkanCommandBuffer::fenceThreadMain, &mFenceArguments[slot], 0xFFFFFFFFu,
                                            "Vantor Vulkan Fence Thread", 2, 0x80000);
        }
    }
    VertexDeclarationDesc immediate;
    immediate.streamCount = 1;
    immediate.attributeFormat[0] = 3;
    immediate.attributeFormat[3] = 4;
    mImmediateVertexDeclaration = device->createVertexDeclaration(immediate);
    VertexBufferDesc immediateBuffer;
    immediateBuffer.size = IMMEDIATE_BUFFER_SIZE;
    immediateBuffer.flags = getDynamicBufferFlags();
    mImmediateVertexBuffer = new VulkanVertexBuffer(device, this, immediateBuffer);
    createDefaultStates();
    if (!mIsSecondary)
        createPresentObjects();
    createDummyPipeline();
    fullStateReset();
}

uint32_t VulkanCommandBuffer::getVerticesPerPrimitive(uint32_t primitiveType)
{
    static const uint32_t VERTICES[5] = {3, 3, 2, 2, 1};
    return primitiveType < 5 ? VERTICES[primitiveType] : 1;
}

uint32_t VulkanCommandBuffer::getImmediateChunkVertices(uint32_t stride, uint32_t primitiveType)
{
    const uint32_t fit = IMMEDIATE_BUFFER_SIZE / stride;
    return fit - fit % getVerticesPerPrimitive(primitiveType);
}

VulkanCommandBuffer::~VulkanCommandBuffer()
{
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    mRenderDevice->waitForIdle();
    for (VkCommandBuffer& commandBuffer : mCurrentCommandBuffer)
    {
        if (commandBuffer != VK_NULL_HANDLE)
            gVulkan.vkEndCommandBuffer(commandBuffer);
        commandBuffer = VK_NULL_HANDLE;
    }

    for (FenceThreadSlot& slot : mFenceSlots)
    {
        if (slot.thread == nullptr)
            continue;
        slot.thread->requestStop();
        slot.semaphore.release();
        slot.thread->join();
        slot.thread.reset();
        for (FenceRecord* record = slot.pending.exchange(nullptr); record != nullptr;)
        {
            FenceRecord* next = record->next;
            resources->retireFence(record);
            record = next;
        }
    }
    for (FenceRecord* record = mCompletedHead.exchange(nullptr); record != nullptr;)
    {
        FenceRecord* next = record->next;
        resources->retireFence(record);
        record = next;
    }
    for (const DeferredPass& pass : mDeferredPasses)
    {
        gVulkan.vkDestroyRenderPass(vkDevice, pass.renderPass, nullptr);
        gVulkan.vkDestroyFramebuffer(vkDevice, pass.framebuffer, nullptr);
    }
    mDeferredPasses.clear();
    delete mImmediateVertexDeclaration;
    mImmediateVertexDeclaration = nullptr;
    delete mImmediateVertexBuffer;
    mImmediateVertexBuffer = nullptr;
    if (mPresentCommandPool != VK_NULL_HANDLE)
        gVulkan.vkDestroyCommandPool(vkDevice, mPresentCommandPool, nullptr);

    for (uint32_t q = 0; q < NUM_QUEUES; ++q)
        releaseTransientBlocks(q, nullptr);
    for (VulkanResourceAllocator::DescriptorPool* pool : mExhaustedPools)
        resources->releaseDescriptorPool(pool, nullptr);
    mExhaustedPools.clear();
    if (mCurrentDescriptorPool != nullptr)
        resources->releaseDescriptorPool(mCurrentDescriptorPool, nullptr);
    for (uint32_t q = 0; q < NUM_QUEUES; ++q)
    {
        if (mCommandPools[q] != nullptr)
            resources->releaseCommandPool(mCommandPools[q], q, nullptr);
        mCommandPools[q] = nullptr;
        if (mPreAcquiredFences[q] != nullptr)
            resources->retireFence(mPreAcquiredFences[q]);
        mPreAcquiredFences[q] = nullptr;
        resources->releaseSyncPoint(mCurrentSyncPoints[q]);
        mCurrentSyncPoints[q] = nullptr;
    }

    if (!mIsSecondary)
    {
        for (FrameContext& context : mFrameContexts)
        {
            gVulkan.vkDestroySemaphore(vkDevice, context.imageAvailable, nullptr);
            gVulkan.vkDestroySemaphore(vkDevice, context.presentationDone, nullptr);
            gVulkan.vkDestroySemaphore(vkDevice, context.renderDone, nullptr);
        }
    }
    else
    {
        mRenderDevice->removeCommandBuffer(this);
    }
    destroyPipelineObjects();
    delete mDefaultVertexDeclaration;
    if (mDummyPipeline != VK_NULL_HANDLE)
        gVulkan.vkDestroyPipeline(vkDevice, mDummyPipeline, nullptr);
    if (mDummyRenderPass != VK_NULL_HANDLE)
        gVulkan.vkDestroyRenderPass(vkDevice, mDummyRenderPass, nullptr);
}

void VulkanCommandBuffer::createFrameContextSemaphore(VkSemaphore& semaphore)
{
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    checkVulkanResult(gVulkan.vkCreateSemaphore(mRenderDevice->getVulkanDevice(), &info, nullptr, &semaphore),
                      "vkCreateSemaphore(m_pRenderDevice->getVulkanDevice(), &vkSemaphoreCreateInfo, NULL, &semaphore)",
                      vulkan_command_buffer_detail::SOURCE_FILE, __LINE__);
}

void VulkanCommandBuffer::probeBufferUsages()
{
    using namespace vulkan_command_buffer_detail;
    const VkDevice vkDevice = mRenderDevice->getVulkanDevice();
    const VkPhysicalDeviceMemoryProperties& memory = mRenderDevice->getMemoryAllocator()->getMemoryProperties();
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                         VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (uint32_t usage = 0; usage < VulkanResourceAllocator::NUM_BUFFER_KINDS; ++usage)
    {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = 256;
        info.usage = PROBE_USAGE[usage];
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkBuffer buffer = VK_NULL_HANDLE;
        checkVulkanResult(gVulkan.vkCreateBuffer(vkDevice, &info, nullptr, &buffer),
                          "vkCreateBuffer(m_pRenderDevice->getVulkanDevice(), &vkBufferCreateInfo, NULL, &buffer)",
                          SOURCE_FILE, __LINE__);
        VkMemoryRequirements requirements{};
        gVulkan.vkGetBufferMemoryRequirements(vkDevice, buffer, &requirements);
        gVulkan.vkDestroyBuffer(vkDevice, buffer, nullptr);

        bool deviceLocalWritable = false;
        for (uint32_t t = 0; t < memory.memoryTypeCount; ++t)
            if ((requirements.memoryTypeBits & (1u << t)) && (memory.memoryTypes[t].propertyFlags & wanted) == wanted)
                deviceLocalWritable = true;
        uint32_t preferred = deviceLocalWritable ? CpuWriteDeviceLocal : CpuWrite;
        uint32_t fallback = CpuWrite;
        if (usage == UploadData)
            preferred = fallback = CpuWrite;
        else if (usage == ReadbackData)
            preferred = fallback = CpuRead;
        mUsageTable[usage][0] = {usage, preferred, VulkanResourceAllocator::getBufferKind(usage, preferred)};
        mUsageTable[usage][1] = {usage, fallback, VulkanResourceAllocator::getBufferKind(usage, fallback)};
    }
}

uint8_t* VulkanCommandBuffer::allocateTransient(uint32_t size, uint32_t usage, uint32_t queueIndex,
                                                BufferRange& outRange)
{
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    const UsageChoice& preferred = mUsageTable[usage][0];
    TransientBlock& block = mTransientBlocks[queueIndex][preferred.kind];
    outRange = BufferRange{};
    if (block.allocation == nullptr || uint64_t(block.used) + size > TRANSIENT_BLOCK_SIZE)
    {
        const bool replace = size <= TRANSIENT_BLOCK_SIZE && (block.allocation == nullptr || size < block.used);
        if (replace && block.allocation != nullptr)
        {
            resources->releaseBufferAllocation(block.allocation, mCurrentSyncPoints[queueIndex]);
            block = TransientBlock{};
        }
        const uint32_t allocationSize = replace ? TRANSIENT_BLOCK_SIZE : size;
        const UsageChoice* choice = &preferred;
        BufferAllocation* allocation =
            resources->createBufferAllocation(allocationSize, choice->usage, choice->access, queueIndex, 0, true);
        if (allocation == nullptr)
        {
            choice = &mUsageTable[usage][1];
            allocation =
                resources->createBufferAllocation(allocationSize, choice->usage, choice->access, queueIndex, 0, false);
        }
        // Neither choice gave memory (logged by the allocator): the caller gets no range.
        if (allocation == nullptr)
            return nullptr;
        const uint32_t alignment = std::max<uint32_t>(resources->getBufferAlignment(choice->kind), 1);
        if (!replace)
        {
            outRange.buffer = allocation->buffer;
            outRange.offset = allocation->bindOffset;
            outRange.size = size;
            outRange.mappedPointer = allocation->mappedBase + allocation->bindOffset;
            resources->releaseBufferAllocation(allocation, mCurrentSyncPoints[queueIndex]);
            return outRange.mappedPointer;
        }
        block.allocation = allocation;
        block.used = 0;
        block.alignment = alignment;
        block.mappedBase = allocation->mappedBase;
    }
    BufferAllocation* allocation = block.allocation;
    outRange.buffer = allocation->buffer;
    outRange.offset = allocation->bindOffset + block.used;
    outRange.size = size;
    outRange.mappedPointer = block.mappedBase + allocation->bindOffset + block.used;
    block.used += (size + block.alignment - 1) / block.alignment * block.alignment;
    return outRange.mappedPointer;
}

void VulkanCommandBuffer::releaseTransientBlocks(uint32_t queueIndex, SyncPoint* syncPoint)
{
    VulkanResourceAllocator* resources = mRenderDevice->getResourceAllocator();
    for (TransientBlock& block : mTransientBlocks[queueIndex])
    {
        if (block.allocation != nullptr)
            resources->releaseBufferAllocation(block.allocation, syncPoint);
        block = TransientBlock{};
    }
}

void VulkanCommandBuffer::fullStateReset()
{
    mRasterizerState = nullptr;
    mDepthStencilState = nullptr;
    mBlendState = nullptr;
    mIndexBuffer = nullptr;
    mCurrentVertexDeclaration = nullptr;
    mProgram[0] = mProgram[1] = nullptr;
    mPipelineKey[0] = mPipelineKey[1] = 0;
    mLastPipelineKey[0] = mLastPipelineKey[1] = ~0ull;
    mCurrentPipeline = VK_NULL_HANDLE;
    resetBindingTable(0);
    resetBindingTable(1);
    mColourAttachmentCount = 0;
    mPostPassCopyCount = 0;
    mAttachmentStateCount = 0;
    mShadingRateKind = 0;
}

void VulkanCommandBuffer::graphicsResetState()
{
    mIndexBuffer = nullptr;
    mCurrentVertexDeclaration = nullptr;
    mProgram[0] = nullptr;
    mPipelineKey[0] &= ~0x1FFFFull;
    resetBindingTable(0);
}

void VulkanCommandBuffer::computeResetState()
{
    mProgram[1] = nullptr;
    mPipelineKey[1] &= ~0x1FFFFull;
    mIndexBuffer = nullptr;
    mCurrentVertexDeclaration = nullptr;
    resetBindingTable(1);
}

void VulkanCommandBuffer::setResourceTable(const ResourceTable* table, void* const* resources,
                                           ISamplerObject* const* samplers)
{
    if (table == nullptr || table->pairs == nullptr)
        return;
    uint32_t index = 0;
    for (uint32_t i = 0; i < table->samplerCount; ++i, ++index)
        graphicsSetSampler(table->pairs[index][1], samplers[table->pairs[index][0]]);
    for (uint32_t i = 0; i < table->textureCount; ++i, ++index)
        setTexture(table->pairs[index][1], static_cast<ITextureObject*>(resources[table->pairs[index][0]]));
    for (uint32_t i = 0; i < table->bufferCount; ++i, ++index)
        graphicsSetStructBuffer(table->pairs[index][1], static_cast<IStructBuffer*>(resources[table->pairs[index][0]]));
}

void VulkanCommandBuffer::setVertexBuffers(IVertexBuffer* const* buffers, uint32_t count,
                                           IVertexDeclaration* declaration)
{
    count = std::min(count, 5u);
    if (count > 0)
    {
        mCurrentVertexDeclaration = declaration;
        VkBuffer handles[5] = {};
        VkDeviceSize offsets[5] = {};
        for (uint32_t i = 0; i < count; ++i)
        {
            const BufferRange range = static_cast<VulkanVertexBuffer*>(buffers[i])->getResource()->getRange();
            handles[i] = range.buffer;
            offsets[i] = range.offset;
        }
        gVulkan.vkCmdBindVertexBuffers(getCurrentCommandBuffer(0), 0, count, handles, offsets);
    }
    else
    {
        mCurrentVertexDeclaration = mDefaultVertexDeclaration;
    }
    const uint64_t id =
        mCurrentVertexDeclaration != nullptr ? static_cast<VulkanVertexDeclaration*>(mCurrentVertexDeclaration)->getId()
                                             : 0;
    mPipelineKey[0] = (mPipelineKey[0] & ~(uint64_t(0xFF) << 17)) | (id << 17);
}

void VulkanCommandBuffer::setIndexBuffer(IIndexBuffer* buffer)
{
    mIndexBuffer = buffer;
    if (buffer == nullptr)
        return;
    auto* indexBuffer = static_cast<VulkanIndexBuffer*>(buffer);
    const BufferRange range = indexBuffer->getResource()->getRange();
    gVulkan.vkCmdBindIndexBuffer(getCurrentCommandBuffer(0), range.buffer, range.offset,
                                 indexBuffer->has32BitIndices() ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
}

void VulkanCommandBuffer::setShadingRate(uint32_t rateKind, uint32_t combiner0, uint32_t combiner1)
{
    if (!mRenderDevice->isPipelineShadingRateUsable() || gVulkan.vkCmdSetFragmentShadingRateKHR == nullptr)
        return;
    if (rateKind == mShadingRateKind && combiner0 == mShadingRateCombiner[0] && combiner1 == mShadingRateCombiner[1])
        return;
    mShadingRateKind = rateKind;
    VkExtent2D size{1, 1};
    switch (rateKind)
    {
    case 1: size = {1, 2}; break;
    case 2: size = {2, 1}; break;
    case 3: size = {2, 2}; break;
    case 4: size = {2, 4}; break;
    case 5: size = {4, 2}; break;
    case 6: size = {4, 4}; break;
    default: break;
    }
    const VkFragmentShadingRateCombinerOpKHR ops[2] = {static_cast<VkFragmentShadingRateCombinerOpKHR>(combiner0),
                                                       static_cast<VkFragmentShadingRateCombinerOpKHR>(combiner1)};
    gVulkan.vkCmdSetFragmentShadingRateKHR(getCurrentCommandBuffer(0), &size, ops);
}

void VulkanCommandBuffer::draw(uint32_t count, uint32_t first, uint32_t primitiveType)
{
    if (!prepareDraw(primitiveType))
        return;
    if (mIndexBuffer != nullptr)
        gVulkan.vkCmdDrawIndexed(getCurrentCommandBuffer(0), count, 1, first, 0, 0);
    else
        gVulkan.vkCmdDraw(getCurrentCommandBuffer(0), count, 1, first, 0);
}

void VulkanCommandBuffer::drawInstanced(uint32_t count, uint32_t first, uint32_t instanceCount,
                                        uint32_t firstInstance, uint32_t primitiveType)
{
    if (!prepareDraw(primitiveType))
        return;
    if (mIndexBuffer != nullptr)
        gVulkan.vkCmdDrawIndexed(getCurrentCommandBuffer(0), count, instanceCount, first, 0, firstInstance);
    else
        gVulkan.vkCmdDraw(getCurrentCommandBuffer(0), count, instanceCount, first, firstInstance);
}

void VulkanCommandBuffer::drawMulti(const DrawRecord* records, uint32_t recordCount, uint32_t primitiveType)
{
    if (!prepareDraw(primitiveType))
        return;
    for (uint32_t i = 0; i < recordCount; ++i)
        gVulkan.vkCmdDraw(getCurrentCommandBuffer(0), records[i].vertexCount, records[i].instanceCount,
                          records[i].firstVertex, records[i].firstInstance);
}

void VulkanCommandBuffer::drawMultiIndexed(const DrawIndexedRecord* records, uint32_t recordCount,
                                           uint32_t primitiveType)
{
    if (!prepareDraw(primitiveType))
        return;
    for (uint32_t i = 0; i < recordCount; ++i)
        gVulkan.vkCmdDrawIndexed(getCurrentCommandBuffer(0), records[i].indexCount, records[i].instanceCount,
                                 records[i].firstIndex, records[i].vertexOffset, records[i].firstInstance);
}

void VulkanCommandBuffer::drawIndirect(uint32_t drawCount, IStructBuffer* buffer, uint32_t byteOffset,
                                       uint32_t primitiveType)
{
    if (!prepareDraw(primitiveType) || buffer == nullptr)
        return;
    const BufferRange range = static_cast<VulkanStructBuffer*>(buffer)->getResource()->getRange();
    if (mIndexBuffer != nullptr)
        gVulkan.vkCmdDrawIndexedIndirect(getCurrentCommandBuffer(0), range.buffer, uint64_t(range.offset) + byteOffset,
                                         drawCount, 20);
    else
        gVulkan.vkCmdDrawIndirect(getCurrentCommandBuffer(0), range.buffer, uint64_t(range.offset) + byteOffset,
                                  drawCount, 16);
}

void VulkanCommandBuffer::drawImmediateLines(const void* vertices, uint32_t stride, const void* attributes,
                                             uint32_t attributeStride, uint32_t lineCount, float)
{
    drawImmediate(vertices, stride, attributes, attributeStride, PRIMITIVE_LINE_LIST, 2 * lineCount);
}

void VulkanCommandBuffer::drawImmediatePoints(const void* vertices, uint32_t stride, const void* attributes,
                                              uint32_t attributeStride, uint32_t pointCount, float)
{
    // One vertex per point (a point list takes no more).
    drawImmediate(vertices, stride, attributes, attributeStride, PRIMITIVE_POINT_LIST, pointCount);
}

void VulkanCommandBuffer::drawImmediate(const void* vertices, uint32_t stride, const void*, uint32_t,
                                        uint32_t primitiveType, uint32_t vertexCount)
{
    if (vertexCount == 0 || stride == 0 || stride > IMMEDIATE_BUFFER_SIZE)
        return;
    const uint32_t chunk = getImmediateChunkVertices(stride, primitiveType);
    if (chunk == 0)
        return;
    const auto* data = static_cast<const uint8_t*>(vertices);
    IVertexBuffer* buffer = mImmediateVertexBuffer;
    for (uint32_t remaining = vertexCount; remaining > 0;)
    {
        const uint32_t n = std::min(remaining, chunk);
        void* out = mImmediateVertexBuffer->lock(static_cast<VulkanGraphicsInterface*>(this), 0, n * stride, 1);
        if (out == nullptr)
            return;
        std::memcpy(out, data, size_t(n) * stride);
        mImmediateVertexBuffer->unlock(static_cast<VulkanGraphicsInterface*>(this));
        setVertexBuffers(&buffer, 1, mImmediateVertexDeclaration);
        if (prepareDraw(primitiveType))
            gVulkan.vkCmdDraw(getCurrentCommandBuffer(0), n, 1, 0, 0);
        data += size_t(n) * stride;
        remaining -= n;
    }
}


void VulkanCommandBuffer::beginQuery(IRenderQuery* renderQuery)
{
    auto* query = static_cast<VulkanRenderQuery*>(renderQuery);
    if (query == nullptr || query->mType != 1)
        return;
    uint32_t pool = 0;
    const uint32_t slot = mRenderDevice->takeQuerySlot(query, pool);
    query->mBeginReady = false;
    query->mBeginSlot = slot;
    if (slot == VulkanRenderQuery::NO_SLOT)
        return;
    query->mPool = pool;
    gVulkan.vkCmdWriteTimestamp(getCurrentCommandBuffer(0), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                mRenderDevice->getRenderQueryPool(pool).queryPool, slot);
}

void VulkanCommandBuffer::endQuery(IRenderQuery* renderQuery)
{
    auto* query = static_cast<VulkanRenderQuery*>(renderQuery);
    if (query == nullptr || (query->mType != 0 && query->mType != 1))
        return;
    uint32_t pool = 0;
    const uint32_t slot = mRenderDevice->takeQuerySlot(query, pool);
    query->mEndReady = false;
    query->mEndSlot = slot;
    if (slot == VulkanRenderQuery::NO_SLOT)
        return;
    query->mPool = pool;
    const VkPipelineStageFlagBits stage =
        query->mType == 1 ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    gVulkan.vkCmdWriteTimestamp(getCurrentCommandBuffer(0), stage, mRenderDevice->getRenderQueryPool(pool).queryPool,
                                slot);
}
