#pragma once
// The render device's store of recyclable Vulkan objects and its deferred-release queue. It hands
// out command pools and command buffers, descriptor pools, fences and sync points; sub-allocates
// every GPU buffer from pooled VkBuffer blocks; creates images bound to memory of the video memory
// allocator; and destroys or recycles all of these only once the GPU work that may still use them
// has completed.
//
// Lock order: a command buffer's frame lock, then this allocator's lock, then the video memory
// allocator's lock; never the reverse.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/3d/vulkan/FreeRangeList.h"
#include "base/3d/vulkan/VulkanMemoryAllocator.h"

class VulkanRenderDevice;

// A recyclable completion counter. Work recorded while a sync point is current is complete once
// completed reaches the target value read at that time.
struct SyncPoint
{
    uint64_t target = 1;
    // Written by the command-buffer side, read here without a lock; it only grows.
    std::atomic<uint64_t> completed{0};
};

// One VkFence and the sync points that ride on its submission.
struct FenceRecord
{
    std::vector<SyncPoint*> syncPoints;
    VkFence fence = VK_NULL_HANDLE;
    uint32_t queueIndex = 0;
    uint32_t submitFrame = 0;
    bool frameEnd = false;
    FenceRecord* next = nullptr;
};

enum BufferUsage : uint32_t
{
    ConstantData = 0,
    StructuredData = 1,
    VertexData = 2,
    IndexData = 3,
    TexelRead = 4,
    TexelReadWrite = 5,
    UploadData = 6,
    ReadbackData = 7,
    IndirectArguments = 8,
};

enum BufferAccess : uint32_t
{
    GpuOnly = 0,
    CpuWrite = 1,
    CpuRead = 2,
    CpuWriteDeviceLocal = 3,
};

struct BufferBlock
{
    BufferBlock(uint32_t size) : ranges(size, 1) {}
    VkBuffer buffer = VK_NULL_HANDLE;
    VulkanMemoryAllocator::Allocation* allocation = nullptr;
    FreeRangeList ranges;
    uint32_t retireFrame = 0;
    uint32_t bucket = 0;  // size class + 3 * buffer kind
    uint32_t queueIndex = 0;
    uint32_t access = 0;
    uint32_t usage = 0;
};

struct BufferAllocation
{
    BufferBlock* block = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkBufferView bufferView = VK_NULL_HANDLE;
    uint8_t* mappedBase = nullptr;  // the data's host address is mappedBase + bindOffset
    uint32_t bindOffset = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t consumed = 0;
};

struct ImageRecord
{
    VkImage image = VK_NULL_HANDLE;
    uint32_t format = 0;
    VulkanMemoryAllocator::Allocation* allocation = nullptr;
    uint32_t memoryKind = 0;
    uint32_t category = 0;  // 0 render target, 1 storage, 2 other image, 3 aliasing view
};


class VulkanResourceAllocator
{
public:
    static constexpr uint32_t NUM_QUEUES = 2;
    static constexpr uint32_t NUM_BUFFER_KINDS = 9;
    static constexpr uint32_t NO_BUFFER_KIND = 9;
    static constexpr uint32_t NUM_SIZE_CLASSES = 3;
    static constexpr uint32_t NUM_STAT_CATEGORIES = 7;
    static constexpr uint32_t IDLE_FRAMES = 30;

    class RefCountedPool
    {
    public:
        virtual ~RefCountedPool() = default;
        uint32_t mRefCount = 0;
    };

    class CommandPool : public RefCountedPool
    {
    public:
        VkDevice mDevice = VK_NULL_HANDLE;
        VkCommandPool mCommandPool = VK_NULL_HANDLE;
        std::vector<VkCommandBuffer> mCommandBuffers;
        uint32_t mNextIndex = 0;
    };

    class DescriptorPool : public RefCountedPool
    {
    public:
        VkDescriptorPool mDescriptorPool = VK_NULL_HANDLE;
    };

    template <typename T>
    struct ReleaseEntry
    {
        SyncPoint* syncPoint = nullptr;
        uint64_t value = 0;
        SyncPoint* secondSyncPoint = nullptr;
        uint64_t secondValue = 0;
        T object{};

        bool isReady() const
        {
            if (syncPoint == nullptr)
                return true;
            return syncPoint->completed.load(std::memory_order_acquire) >= value &&
                   (secondSyncPoint == nullptr ||
                    secondSyncPoint->completed.load(std::memory_order_acquire) >= secondValue);
        }
    };

    // What createImage makes (filled by texture creation). Nested: the image files have an ImageDesc of
    // their own.
    struct ImageDesc
    {
        uint32_t kind = 0;  // 0 2D, 1 3D, 2 cube, 3 2D array
        uint32_t pixelFormat = 0;
        uint32_t width = 1;
        uint32_t height = 1;
        uint32_t depth = 1;
        uint32_t samples = 1;
        uint32_t arraySize = 1;
        uint32_t mipLevels = 1;
        bool sRGB = false;
        bool renderTarget = false;
        bool transient = false;
        bool notSampled = false;
        bool linearFilter = false;
        bool storage = false;
        bool arrayCompatible3D = false;
        bool shadingRate = false;
        bool linearTiling = false;
        VulkanMemoryAllocator::Allocation* aliasAllocation = nullptr;
        uint32_t aliasOffset = 0;
    };

    explicit VulkanResourceAllocator(VulkanRenderDevice* device);
    virtual ~VulkanResourceAllocator();

    static uint32_t getBufferKind(uint32_t usage, uint32_t access);
    static uint32_t getSizeClass(uint32_t size);
    uint32_t getBufferAlignment(uint32_t kind) const { return mKindAlignment[kind]; }
    uint32_t getBufferMemoryType(uint32_t kind) const { return mKindMemoryType[kind]; }

    // Null when the memory cannot be had (the memory allocator has logged it unless quiet).
    BufferAllocation* createBufferAllocation(uint32_t size, uint32_t usage, uint32_t access, uint32_t queueIndex,
                                             uint32_t texelPixelFormat, bool quiet);
    void releaseBufferAllocation(BufferAllocation* allocation, SyncPoint* syncPoint);

    // Creates the image and binds it: into the alias allocation at the alias offset (counted from the
    // allocation's start) when one is given and the image may and does fit there (the driver does not
    // want memory of its own, the host is block memory of a type the image can use), else into memory
    // of the video memory allocator. Null when that memory cannot be had.
    ImageRecord* createImage(const ImageDesc& desc, MemoryKind memoryKind, bool transferSource);
    // Whether an image of that description (with transfer source on) fits into the allocation: same
    // device-local memory type, and its size from the allocation's offset rounded up to the image's
    // alignment stays inside the allocation. Out receive the image's size and alignment. Creates and
    // destroys a probe image on the device; takes no lock, and needs only the device's memory
    // allocator, not a resource allocator.
    static bool canHold(VulkanRenderDevice& device, const VulkanMemoryAllocator::Allocation& allocation,
                        const ImageDesc& desc, uint32_t& outSize, uint32_t& outAlignment);
    // The create info of an image of that description, as createImage fills it.
    static void fillImageCreateInfo(VkPhysicalDevice physicalDevice, const ImageDesc& desc, bool transferSource,
                                    VkImageCreateInfo& info);
    // Queues the image and takes its bytes out of the statistics at once.
    void releaseImage(ImageRecord* record, SyncPoint* syncPoint, uint64_t value, SyncPoint* secondSyncPoint,
                      uint64_t secondValue);
    void destroyImageViewDeferred(VkImageView view, SyncPoint* syncPoint, uint64_t value,
                                  SyncPoint* secondSyncPoint, uint64_t secondValue);

    CommandPool* acquireCommandPool(uint32_t queueIndex);
    VkCommandBuffer allocateCommandBuffer(CommandPool* pool);
    void releaseCommandPool(CommandPool* pool, uint32_t queueIndex, SyncPoint* syncPoint);
    DescriptorPool* acquireDescriptorPool();
    void releaseDescriptorPool(DescriptorPool* pool, SyncPoint* syncPoint);
    FenceRecord* acquireFence(uint32_t queueIndex);
    // A fence the command buffer's fence thread found signalled, with its sync points.
    void retireFence(FenceRecord* record);
    SyncPoint* acquireSyncPoint();
    // A sync point nobody will submit with any more: completed at once and free for reuse.
    void releaseSyncPoint(SyncPoint* syncPoint);

    // Once per frame, before the video memory allocator's garbage collection.
    void processReleases();
    void releaseIdleBufferBlocks(bool force);

    // The 14 byte counters: device memory (hostVisible false) or host-visible memory, each by
    // category 0 render-target images, 1 storage images, 2 structured and read-write texel
    // buffers, 3 other images, 4 constant, read-only texel, upload, read-back and indirect
    // buffers, 5 vertex buffers, 6 index buffers.
    uint64_t getStatistic(bool hostVisible, uint32_t category) const;

    std::recursive_mutex& getLock() { return mLock; }
    const std::vector<BufferBlock*>& getActiveBlocks(uint32_t queueIndex, uint32_t kind, uint32_t sizeClass) const;
    const std::vector<BufferBlock*>& getRetiredBlocks(uint32_t queueIndex, uint32_t kind, uint32_t sizeClass) const;
    size_t getPendingBufferCount() const { return mPendingBuffers.size(); }

private:
    struct Bucket
    {
        std::vector<BufferBlock*> active;
        std::vector<BufferBlock*> retired;
    };
    struct FreeDescriptorPool
    {
        DescriptorPool* pool;
        uint32_t freeFrame;
    };

    VulkanResourceAllocator(const VulkanResourceAllocator&) = delete;
    VulkanResourceAllocator& operator=(const VulkanResourceAllocator&) = delete;

    Bucket& bucketOf(uint32_t queueIndex, uint32_t kind, uint32_t sizeClass);
    BufferAllocation* allocateFromBufferBlock(BufferBlock* block, uint32_t rounded, uint32_t alignment);
    void releaseBufferNow(BufferAllocation* allocation);
    void destroyBufferBlock(BufferBlock* block);
    std::atomic<uint64_t>& statisticOf(uint32_t usage, uint32_t access);
    void destroyImageNow(ImageRecord* record);
    void createTexelBufferView(BufferAllocation* allocation, uint32_t texelPixelFormat);

    VulkanRenderDevice* mDevice;
    VkDevice mVkDevice;
    Bucket mBuckets[NUM_QUEUES * NUM_BUFFER_KINDS * NUM_SIZE_CLASSES];
    uint32_t mKindAlignment[NUM_BUFFER_KINDS] = {};
    uint32_t mKindMemoryType[NUM_BUFFER_KINDS] = {};
    bool mKindHasMemoryType[NUM_BUFFER_KINDS] = {};

    std::vector<ReleaseEntry<BufferAllocation*>> mPendingBuffers;
    std::vector<ReleaseEntry<ImageRecord*>> mPendingImages;
    std::vector<ReleaseEntry<VkImageView>> mPendingImageViews;
    std::vector<ReleaseEntry<CommandPool*>> mPendingCommandPools[NUM_QUEUES];
    std::vector<ReleaseEntry<DescriptorPool*>> mPendingDescriptorPools;

    std::vector<CommandPool*> mFreeCommandPools[NUM_QUEUES];
    std::vector<FreeDescriptorPool> mFreeDescriptorPools;
    std::vector<FenceRecord*> mFreeFences;
    std::vector<SyncPoint*> mFreeSyncPoints;
    std::vector<FenceRecord*> mCompletedFences;
    std::vector<SyncPoint*> mCompletedSyncPoints;

    VkDescriptorPoolSize mDescriptorPoolSizes[7] = {};
    VkDescriptorPoolCreateInfo mDescriptorPoolCreateInfo{};

    std::recursive_mutex mLock;
    std::atomic<uint64_t> mStatistics[2][NUM_STAT_CATEGORIES] = {};
};
