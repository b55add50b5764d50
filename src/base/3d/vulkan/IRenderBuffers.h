#pragma once
// The buffer objects of the render device: vertex, index, constant and structured buffers, the
// staging buffer that structured-buffer contents are copied into for reading on the CPU, and the
// vertex declaration of a draw's streams.
#include <cstdint>

class ICommandBuffer;
class IRenderDevice;
class IStagingBuffer;
struct SyncPoint;

// Buffer flags: the low four bits choose the CPU access (1 or 2 static, 4 small device-local
// host-writable where possible, 8 written each use); 0x20000 makes a structured buffer an
// indirect-argument buffer.
struct VertexBufferDesc
{
    const void* initialData = nullptr;
    uint32_t size = 0;
    uint32_t flags = 0;
};

struct IndexBufferDesc
{
    const void* initialData = nullptr;
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t indexFormat = 0;  // 1 = 32-bit indices, anything else 16-bit
};

// Starts at size 0, no initial data and usage flags 1; creators set the size and the usage bits
// the device supports.
struct ConstantBufferDesc
{
    uint32_t size = 0;
    const void* initialData = nullptr;
    uint32_t flags = 1;
};

struct StructBufferDesc
{
    const void* initialData = nullptr;
    uint32_t elementSize = 0;
    uint32_t elementCount = 0;
    uint32_t flags = 0;
};

// Compared and copied as a whole.
struct VertexDeclarationDesc
{
    static constexpr uint32_t MAX_STREAMS = 5;
    static constexpr uint32_t MAX_ATTRIBUTES = 11;
    uint32_t streamCount = 0;
    uint32_t streamInputRate[MAX_STREAMS] = {};  // 0 per vertex, 1 per instance
    uint32_t attributeFormat[MAX_ATTRIBUTES] = {};  // VertexElementFormat; 0 = no attribute in the slot
    uint32_t attributeStream[MAX_ATTRIBUTES] = {};
};

// When a copy to a staging buffer may be read: once the sync point has completed the target.
struct BufferCopyCompletion
{
    SyncPoint* syncPoint = nullptr;
    uint64_t target = 0;
};

// Lock modes: 0, 1 discard, 3 write, 4 no overwrite; other modes give null.
class IVertexBuffer
{
public:
    virtual ~IVertexBuffer() = default;
    virtual void* lock(ICommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode) = 0;
    virtual void unlock(ICommandBuffer* commandBuffer) = 0;
    virtual uint32_t getSize() = 0;
};

class IIndexBuffer
{
public:
    virtual ~IIndexBuffer() = default;
    virtual void* lock(ICommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode) = 0;
    virtual void unlock(ICommandBuffer* commandBuffer) = 0;
    virtual uint32_t getSize() = 0;
};

class IConstantBuffer
{
public:
    virtual ~IConstantBuffer() = default;
    virtual void* lock(ICommandBuffer* commandBuffer) = 0;
    virtual void unlock(ICommandBuffer* commandBuffer) = 0;
    virtual uint32_t getSize() = 0;
};

class IStructBuffer
{
public:
    virtual ~IStructBuffer() = default;
    virtual void* lock(ICommandBuffer* commandBuffer, uint32_t firstElement, uint32_t elementCount, uint32_t mode) = 0;
    virtual void unlock(ICommandBuffer* commandBuffer) = 0;
    virtual uint32_t getSize() = 0;
    virtual uint32_t getElementCount() = 0;
    virtual uint32_t getElementSize() = 0;
    // Records a copy of the elements into the staging buffer; the data is valid once the completion
    // is reached.
    virtual bool copyToStagingBuffer(ICommandBuffer* commandBuffer, IRenderDevice* device, IStagingBuffer* staging,
                                     uint32_t firstElement, uint32_t elementCount,
                                     BufferCopyCompletion& outCompletion) = 0;
};

class IStagingBuffer
{
public:
    virtual ~IStagingBuffer() = default;
    virtual void* map(void* ignored, uint32_t offset, uint32_t size) = 0;
    virtual void unmap() = 0;
};

class IVertexDeclaration
{
public:
    virtual ~IVertexDeclaration() = default;
    virtual uint32_t getStreamStride(uint32_t stream) = 0;
    virtual uint32_t getStreamCount() = 0;
    virtual bool getDescription(VertexDeclarationDesc& outDesc) = 0;
};
