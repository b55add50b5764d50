#pragma once
// The device's buffer objects: thin owners of one VulkanBufferResource each that add the
// description, the size rules and the interface; the staging buffer that receives copies of
// structured-buffer contents; and the vertex declaration, which points at the device's cached
// vertex-input record.
#include <cstdint>

#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/VulkanHeaders.h"

class VulkanRenderDevice;
class VulkanCommandBuffer;
class VulkanBufferResource;
struct BufferAllocation;

class VulkanVertexBuffer : public IVertexBuffer
{
public:
    VulkanVertexBuffer(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer, const VertexBufferDesc& desc);
    ~VulkanVertexBuffer() override;
    void* lock(ICommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode) override;
    void unlock(ICommandBuffer* commandBuffer) override;
    uint32_t getSize() override { return mSize; }
    VulkanBufferResource* getResource() const { return mResource; }

private:
    VulkanBufferResource* mResource;
    uint32_t mSize;
};

class VulkanIndexBuffer : public IIndexBuffer
{
public:
    VulkanIndexBuffer(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer, const IndexBufferDesc& desc);
    ~VulkanIndexBuffer() override;
    void* lock(ICommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode) override;
    void unlock(ICommandBuffer* commandBuffer) override;
    uint32_t getSize() override { return mSize; }
    VulkanBufferResource* getResource() const { return mResource; }
    bool has32BitIndices() const { return mHas32BitIndices; }

private:
    VulkanBufferResource* mResource;
    uint32_t mSize;
    bool mHas32BitIndices;
};

class VulkanConstantBuffer : public IConstantBuffer
{
public:
    VulkanConstantBuffer(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer,
                         const ConstantBufferDesc& desc);
    ~VulkanConstantBuffer() override;
    void* lock(ICommandBuffer* commandBuffer) override;
    void unlock(ICommandBuffer* commandBuffer) override;
    uint32_t getSize() override { return mSize; }
    VulkanBufferResource* getResource() const { return mResource; }

private:
    VulkanBufferResource* mResource;
    uint32_t mSize;
};

class VulkanStructBuffer : public IStructBuffer
{
public:
    static constexpr uint32_t FLAG_INDIRECT_ARGUMENTS = 0x20000;

    VulkanStructBuffer(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer, const StructBufferDesc& desc);
    ~VulkanStructBuffer() override;
    void* lock(ICommandBuffer* commandBuffer, uint32_t firstElement, uint32_t elementCount, uint32_t mode) override;
    void unlock(ICommandBuffer* commandBuffer) override;
    uint32_t getSize() override { return mElementSize * mElementCount; }
    uint32_t getElementCount() override { return mElementCount; }
    uint32_t getElementSize() override { return mElementSize; }
    bool copyToStagingBuffer(ICommandBuffer* commandBuffer, IRenderDevice* device, IStagingBuffer* staging,
                             uint32_t firstElement, uint32_t elementCount,
                             BufferCopyCompletion& outCompletion) override;
    VulkanBufferResource* getResource() const { return mResource; }

private:
    VulkanRenderDevice* mDevice;
    VulkanBufferResource* mResource;
    uint32_t mElementSize;
    uint32_t mElementCount;
};

class VulkanStagingBuffer : public IStagingBuffer
{
public:
    VulkanStagingBuffer() = default;
    ~VulkanStagingBuffer() override;
    void* map(void* ignored, uint32_t offset, uint32_t size) override;
    void unmap() override { mMapped = false; }

    uint32_t getSize() const { return mSize; }
    BufferAllocation* getAllocation() const { return mAllocation; }
    // Makes room for size bytes (an allocation that is too small is replaced) for a copy.
    void prepareForCopy(VulkanRenderDevice* device, uint32_t size);
    bool isWritten() const { return mWritten; }
    void setWritten() { mWritten = true; }

private:
    uint32_t mSize = 0;
    bool mMapped = false;
    bool mWritten = false;
    VulkanRenderDevice* mDevice = nullptr;
    BufferAllocation* mAllocation = nullptr;
};

// One per distinct description, owned by the device's cache.
struct VertexInputRecord
{
    uint32_t id = 0;
    VkPipelineVertexInputStateCreateInfo state{};
    VkVertexInputBindingDescription bindings[VertexDeclarationDesc::MAX_STREAMS] = {};
    VkVertexInputAttributeDescription attributes[VertexDeclarationDesc::MAX_ATTRIBUTES] = {};
    uint32_t streamStride[VertexDeclarationDesc::MAX_STREAMS] = {};
    int32_t attributeIndexBySlot[VertexDeclarationDesc::MAX_ATTRIBUTES] = {};
    VertexDeclarationDesc desc;

    // Builds the record of a description: attributes in slot order, packed per stream.
    void build(const VertexDeclarationDesc& description, uint32_t recordId);
};

// Vulkan format and size in bytes of a VertexElementFormat (0 to 15).
VkFormat getVertexElementVulkanFormat(uint32_t elementFormat);
uint32_t getVertexElementSize(uint32_t elementFormat);

class VulkanVertexDeclaration : public IVertexDeclaration
{
public:
    explicit VulkanVertexDeclaration(const VertexInputRecord* record) : mRecord(record) {}
    uint32_t getStreamStride(uint32_t stream) override;
    uint32_t getStreamCount() override { return mRecord->desc.streamCount; }
    bool getDescription(VertexDeclarationDesc& outDesc) override
    {
        outDesc = mRecord->desc;
        return true;
    }
    const VertexInputRecord* getRecord() const { return mRecord; }
    uint32_t getId() const { return mRecord->id; }

private:
    const VertexInputRecord* mRecord;
};
