#pragma once
// Owner of the render device's Vulkan device memory for images and of the dedicated memory of
// buffer blocks. Per memory type it keeps large blocks carved first-fit into image allocations,
// falls back to dedicated allocations where the driver asks for them, keeps emptied blocks for
// 30 frames before they go back to the driver, and counts device-local and other memory in use.
//
// Lock order: a command buffer's frame lock, then the resource allocator's, then this one.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/3d/vulkan/IResourceAllocation.h"
#include "base/3d/vulkan/FreeRangeList.h"
#include "base/3d/vulkan/VulkanHeaders.h"

class VulkanRenderDevice;

enum class MemoryKind : uint32_t
{
    DeviceLocal = 0,
    HostCoherent = 1,
    HostCached = 2,
    DeviceLocalHostVisible = 3,
};

class VulkanMemoryAllocator
{
public:
    static constexpr uint32_t MAX_BLOCK_SIZE = 268435456;
    static constexpr uint32_t BLOCK_GRANULARITY = 16;
    // A retired block goes back to the driver once it has been free for more than this many frames.
    static constexpr uint32_t RETIRE_FRAMES = 30;

    struct MemoryBlock
    {
        MemoryBlock(VkDeviceMemory memory_, uint32_t size, uint32_t memoryTypeIndex_)
            : memory(memory_), ranges(size, BLOCK_GRANULARITY), memoryTypeIndex(memoryTypeIndex_)
        {
        }
        VkDeviceMemory memory;
        FreeRangeList ranges;
        uint32_t retireFrame = 0;
        uint32_t memoryTypeIndex;
    };

    struct MemoryTypePool
    {
        uint32_t blockSize = 0;
        std::vector<MemoryBlock*> activeBlocks;
        std::vector<MemoryBlock*> retiredBlocks;
    };

    class Allocation : public IResourceAllocation
    {
    public:
        uint32_t getSize() const override { return mSize; }
        uint32_t getOffset() const override { return mOffset; }
        bool isPlatformShared() const override { return false; }
        bool canHold(IRenderDevice* device, const TextureObjectDesc& desc, uint32_t& outSize,
                     uint32_t& outAlignment) override;
        void setUserData(uint64_t context, uint64_t callback) override
        {
            mUserContext = context;
            mUserCallback = callback;
        }

        MemoryBlock* mBlock = nullptr;  // null for dedicated memory
        uint32_t mOffset = 0;
        uint32_t mSize = 0;
        uint32_t mMemoryTypeIndex = 0;
        // False for aliasing views, which share another allocation's memory.
        bool mOwnsMemory = true;
        uint64_t mUserCallback = 0;
        uint64_t mUserContext = 0;
        VkDeviceMemory mDeviceMemory = VK_NULL_HANDLE;
        void* mMappedPointer = nullptr;
        uint32_t mBindOffset = 0;
    };

    explicit VulkanMemoryAllocator(VulkanRenderDevice* device);
    // Hands every block still held back to the driver, so that the device is destroyed clean.
    virtual ~VulkanMemoryAllocator();

    // The lowest permitted memory type whose properties satisfy the kind; out untouched when false.
    bool findMemoryType(uint32_t typeBits, MemoryKind kind, uint32_t& outIndex) const;
    bool isDeviceLocalType(uint32_t typeIndex) const;
    bool isHostVisibleType(uint32_t typeIndex) const;

    // The caller holds the lock. Null after "Error: failed to allocate video memory\n" (unless quiet).
    VkDeviceMemory allocateDeviceMemory(uint32_t size, uint32_t typeIndex, const void* next, bool quiet);
    void freeDeviceMemory(VkDeviceMemory memory, uint32_t size, uint32_t typeIndex);
    // Memory of one buffer block, mapped whole when asked. The caller holds the lock.
    Allocation* allocateDedicated(uint32_t size, uint32_t typeIndex, bool map, bool quiet);
    Allocation* allocateImageMemory(const VkMemoryRequirements& requirements, MemoryKind kind,
                                    const VkMemoryDedicatedAllocateInfo* dedicatedInfo);
    Allocation* allocateFromBlock(MemoryBlock* block, uint32_t size, uint32_t alignment);
    // Returns the allocation and deletes it.
    void free(Allocation* allocation);
    // Once per frame: frees blocks retired more than RETIRE_FRAMES frames ago, then orders each
    // type's active blocks fullest first.
    void collectGarbage();
    // The largest contiguous free range of any device-local block (0 without such blocks).
    uint32_t getLargestFreeRange();

    std::recursive_mutex& getLock() { return mLock; }
    const MemoryTypePool& getPool(uint32_t typeIndex) const { return mPools[typeIndex]; }
    const VkPhysicalDeviceMemoryProperties& getMemoryProperties() const { return mMemoryProperties; }
    VulkanRenderDevice* getDevice() const { return mDevice; }

    // Read without the lock; values may be momentarily stale.
    uint64_t getLocalAllocated() const { return mLocalAllocated.load(std::memory_order_relaxed); }
    uint64_t getNonLocalAllocated() const { return mNonLocalAllocated.load(std::memory_order_relaxed); }
    uint64_t getLocalUnoccupied() const { return mLocalUnoccupied.load(std::memory_order_relaxed); }
    uint64_t getNonLocalUnoccupied() const { return mNonLocalUnoccupied.load(std::memory_order_relaxed); }

private:
    VulkanMemoryAllocator(const VulkanMemoryAllocator&) = delete;
    VulkanMemoryAllocator& operator=(const VulkanMemoryAllocator&) = delete;

    std::atomic<uint64_t>& unoccupiedCounter(uint32_t typeIndex);
    MemoryBlock* createBlock(uint32_t size, uint32_t typeIndex);

    VulkanRenderDevice* mDevice;
    VkPhysicalDeviceMemoryProperties mMemoryProperties{};
    std::vector<MemoryTypePool> mPools;
    std::recursive_mutex mLock;
    std::atomic<uint64_t> mLocalAllocated{0};
    std::atomic<uint64_t> mNonLocalAllocated{0};
    std::atomic<uint64_t> mLocalUnoccupied{0};
    std::atomic<uint64_t> mNonLocalUnoccupied{0};
    std::atomic<uint32_t> mLargestFreeRange{0};
    std::atomic<bool> mLargestFreeRangeDirty{false};
};
