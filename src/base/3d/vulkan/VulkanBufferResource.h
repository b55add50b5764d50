#pragma once
// The GPU memory behind every buffer object of the device and behind texel-buffer textures. It
// keeps the data in the command buffer's per-frame transient memory (dynamic buffers), in a
// host-visible allocation written directly, or in a device-local allocation filled by a staged
// GPU copy; and it tracks the buffer's resource state.
#include <cstdint>
#include <string>

#include "base/3d/vulkan/VulkanHeaders.h"

class VulkanRenderDevice;
class VulkanCommandBuffer;
struct BufferAllocation;

// Buffer flags: the low four bits choose the CPU access (1 or 2 static, 4 written now and then,
// 8 written every use); 0x1000 forbids the dynamic path; 0x2000 marks storage use.
enum BufferFlags : uint32_t
{
    BUFFER_ACCESS_STATIC = 0x1,
    BUFFER_ACCESS_STATIC2 = 0x2,
    BUFFER_ACCESS_SOMETIMES = 0x4,
    BUFFER_ACCESS_DYNAMIC = 0x8,
    BUFFER_FLAG_NO_DYNAMIC = 0x1000,
    BUFFER_FLAG_STORAGE = 0x2000,
};

// Buffer types: 0 constant, 1 structured, 2 index, 3 vertex, 4 read-only texel, 5 read-write
// texel, 6 indirect arguments.
enum BufferType : uint32_t
{
    BUFFER_TYPE_CONSTANT = 0,
    BUFFER_TYPE_STRUCTURED = 1,
    BUFFER_TYPE_INDEX = 2,
    BUFFER_TYPE_VERTEX = 3,
    BUFFER_TYPE_TEXEL_READ = 4,
    BUFFER_TYPE_TEXEL_READ_WRITE = 5,
    BUFFER_TYPE_INDIRECT = 6,
};

// A range of GPU buffer memory as descriptors and binds see it.
struct BufferRange
{
    VkBuffer buffer = VK_NULL_HANDLE;
    VkBufferView bufferView = VK_NULL_HANDLE;
    uint8_t* mappedPointer = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// One request of VulkanCommandBuffer::transitionBuffers.
struct BufferTransition
{
    class VulkanBufferResource* buffer = nullptr;
    uint32_t state = 0;
    uint32_t stageFlags = 0xF;
    bool keepState = false;
};

// The CPU-access bits the platform allows (all four).
constexpr uint32_t CPU_ACCESS_MASK = 15;
// 8 when the platform allows CPU writes every use, else 9.
uint32_t getDynamicBufferFlags();

// The stages and access of a buffer state for a BufferUsage.
void getBufferStateStagesAndAccess(uint32_t usage, uint32_t state, VkPipelineStageFlags& stages,
                                   VkAccessFlags& access);
bool isBufferStateReadOnly(uint32_t state);

class VulkanBufferResource
{
public:
    using Range = BufferRange;

    VulkanBufferResource(VulkanRenderDevice* device, VulkanCommandBuffer* commandBuffer, uint32_t size, uint32_t flags,
                         uint32_t type, const void* initialData, uint32_t texelFormat);
    virtual ~VulkanBufferResource();

    // Modes: 1 discard, 3 write (may cover part of the buffer), 4 no overwrite; others discard.
    void* map(VulkanCommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode);
    void unmap(VulkanCommandBuffer* commandBuffer, bool discard);
    // What to bind: the transient range when dynamic, else the allocation's.
    Range getRange() const;

    uint32_t getSize() const { return mSize; }
    uint32_t getUsage() const { return mUsage; }
    uint32_t getState() const { return mState; }
    void setState(uint32_t state) { mState = state; }
    bool isDynamic() const { return mDynamic; }
    uint32_t getPreferredAccess() const { return mPreferredAccess; }
    BufferAllocation* getAllocation() const { return mAllocation; }
    // For indirect-argument buffers: never dynamic, CpuWrite only for access bits exactly 8.
    void makeIndirectArguments(uint32_t flags);

private:
    void createAllocation();
    void releaseAllocation();

    std::string mName;
    VulkanRenderDevice* mDevice;
    uint32_t mPreferredAccess = 0;
    uint32_t mFallbackAccess = 0;
    uint32_t mUsage = 0;
    Range mStagingRange;
    uint32_t mTexelFormat = 0;
    uint32_t mSize = 0;
    uint32_t mMapOffset = 0;
    uint32_t mMapSize = 0;
    bool mStaged = false;
    uint32_t mStageHint = 0;
    bool mDynamic = false;
    BufferAllocation* mAllocation = nullptr;
    Range mTransientRange;
    uint32_t mState = 0;
};
