#pragma once
// The Vulkan implementation of IRenderDevice: loads Vulkan at run time, creates the instance,
// chooses the physical device and its queue families, checks the required extensions and features,
// creates the logical device and queues, prints the "Render System" banner, checks the graphics
// driver, fills the capability record and owns the memory and resource allocators. Window
// surfaces are X11 (VK_KHR_xlib_surface); the window-bound subclass names the X display.
#include <atomic>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/VulkanEntryPoints.h"

class VulkanMemoryAllocator;
class VulkanResourceAllocator;
class VulkanCommandBuffer;
class VulkanRenderQuery;
struct VertexInputRecord;
struct VulkanPipelineCaches;
struct DescriptorSetBinding;
struct PipelineEntry;
class IShaderObject;
class IProgramObject;
class VulkanShaderCompilerDxc;
class VulkanShaderCreator;

// Vendor kinds of the capability record.
enum GpuVendorKind : uint32_t
{
    GPU_VENDOR_AMD = 0,
    GPU_VENDOR_NVIDIA = 1,
    GPU_VENDOR_INTEL = 2,
    GPU_VENDOR_S3 = 3,
    GPU_VENDOR_NONE = 4,
    GPU_VENDOR_OTHER = 5,
};

class VulkanRenderDevice : public IRenderDevice
{
public:
    static constexpr uint32_t NO_QUEUE_FAMILY = 0xFFFFFFFFu;
    static constexpr uint32_t FRAME_SEMAPHORE_MAX = 0x7FFFFFFF;
    static constexpr uint32_t QUERIES_PER_POOL = 256;
    static constexpr uint32_t NO_READY_FRAME = 0xFFFFFFFFu;

    // One of the two timestamp pools that alternate by frame parity.
    struct RenderQueryPool
    {
        VkQueryPool queryPool = VK_NULL_HANDLE;
        std::atomic<uint32_t> usedCount{0};
        VulkanRenderQuery* owners[QUERIES_PER_POOL] = {};
        // The frame after whose completion the results may be read.
        uint32_t readyFrame = NO_READY_FRAME;
    };

    // Creates only the frame semaphore, the locks and the empty containers; touches no Vulkan.
    VulkanRenderDevice();
    // Tears down in order; whatever init never created is skipped, so a device whose init failed
    // early is deleted without Vulkan calls. Command buffers from createCommandBuffer are their
    // owners' to delete.
    ~VulkanRenderDevice() override;

    bool initialize(bool printInfo, uint64_t platformArgA, uint64_t platformArgB) override;
    bool init(bool printInfo, uint64_t platformArgA, uint64_t platformArgB) override;
    void setShaderCacheLocation(const char* cacheFolder, const char* cacheName) override;
    void platformHookA() override;
    int32_t getLastCreateStatus() override;
    void getVideoMemoryInfo(uint64_t* localUsage, uint64_t* localUnoccupied, uint64_t* localBudget,
                            uint64_t* otherUsage, uint64_t* otherUnoccupied, uint64_t* otherBudget) override;
    void getAdapterMemoryInfo(uint64_t* localAllocated, uint64_t localStats[7], uint64_t* otherAllocated,
                              uint64_t otherStats[7]) override;
    uint32_t getLargestVideoMemoryBlock() override;
    IRenderWindow* getRenderWindow() override;
    IShaderCompiler* getShaderCompiler() override;
    IShaderCreator* getShaderCreator() override;
    void platformHookB() override;
    void executeCommandList(ICommandList* commandList) override;
    bool beginBlockingWork() override;
    bool endBlockingWork() override;
    bool platformQueryA() override;
    void platformHookC() override;
    bool platformQueryB() override;
    bool getRenderQueryResult(IRenderQuery* query, bool wait, uint64_t* result) override;
    IRenderWindow* getOrCreateRenderWindow(const RenderWindowDesc& desc) override;
    IDepthStencilState* createDepthStencilState(const DepthStencilDesc& desc) override;
    IRasterizerState* createRasterizerState(const RasterizerDesc& desc) override;
    IBlendState* createBlendState(const BlendDesc& desc) override;
    ISamplerObject* createSamplerObject(const SamplerDesc& desc) override;
    ITextureObject* createTexture(ICommandBuffer* commandBuffer, const TextureObjectDesc& desc) override;
    IVertexBuffer* createVertexBuffer(ICommandBuffer* commandBuffer, const VertexBufferDesc& desc) override;
    IIndexBuffer* createIndexBuffer(ICommandBuffer* commandBuffer, const IndexBufferDesc& desc) override;
    IConstantBuffer* createConstantBuffer(ICommandBuffer* commandBuffer, const ConstantBufferDesc& desc) override;
    IStructBuffer* createStructBuffer(ICommandBuffer* commandBuffer, const StructBufferDesc& desc) override;
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc& desc) override;
    ICommandBuffer* createCommandBuffer() override;
    ICommandBuffer* getMainCommandBuffer() override;
    IRenderQuery* createRenderQuery(const RenderQueryDesc& desc) override;
    IStagingBuffer* createStagingBuffer() override;
    IGPUFence* createGPUFence() override;
    IArrayOfTextures* createArrayOfTextures(const ArrayOfTexturesDesc& desc) override;
    ITextureObject* createTextureFromSource(ICommandBuffer* commandBuffer, ITextureObject* source, int32_t mipOffset,
                                            const void* topLevelData) override;
    void releaseTexture(ICommandBuffer* commandBuffer, ITextureObject* texture) override;
    bool updateTextureFromSource(ICommandBuffer* commandBuffer, ITextureObject* source,
                                 ITextureObject* target) override;
    uint32_t getOpaqueDescSizeA() override;
    uint32_t getArrayOfTexturesDescSize() override;
    uint32_t getOpaqueDescSizeB() override;
    void copyOpaqueDescA(const void* from, void* to) override;
    void copyArrayOfTexturesDesc(const ArrayOfTexturesDesc* from, ArrayOfTexturesDesc* to) override;
    void copyOpaqueDescB(const OpaqueDescB* from, OpaqueDescB* to) override;

    // Waits for the graphics queue, then the transfer and presentation queues where they differ.
    void waitForIdle();

    // The frame boundary the render window's present runs after its submissions: recycles the
    // command buffers' completed work and the allocators' releases; with advance, waits until at
    // most one frame is in flight, moves to the next frame and reads back finished query pools.
    void beginFrame(bool advance);
    void pollRenderQueries();
    // Called by the graphics fence thread when a frame's final submission has completed.
    void signalFrameCompleted(uint32_t frameNumber);
    RenderQueryPool& getRenderQueryPool(uint32_t parity) { return mRenderQueryData[parity & 1]; }
    // Takes the next slot of the current frame's pool for the query; NO slot (0xFFFFFFFF) when the
    // pool is full. outPool receives the pool's parity.
    uint32_t takeQuerySlot(VulkanRenderQuery* query, uint32_t& outPool);
    // Seals the current frame's pool: its results become readable once this frame completes.
    void sealQueryPool();
    VulkanCommandBuffer* getMainVulkanCommandBuffer() const { return mMainCommandBuffer; }
    // Secondary command buffers in creation order.
    std::vector<VulkanCommandBuffer*> getCommandBuffers();
    void removeCommandBuffer(VulkanCommandBuffer* commandBuffer);
    // A window that goes away stops being the device's current window.
    void forgetRenderWindow(IRenderWindow* window);

    // State, layout, program-id and pipeline caches (the caches have no lock: callers never use
    // them from two threads at once; pipelines are read lock-free and created under the pipeline
    // lock).
    VkDescriptorSetLayout getOrCreateDescriptorSetLayout(const std::vector<DescriptorSetBinding>& bindings);
    // The layout of a bindless table with these five counts; outId is 1, 2, 3, ... per distinct layout.
    VkDescriptorSetLayout getOrCreateBindlessLayout(const uint32_t counts[5], uint32_t& outId);
    VkPipelineLayout getOrCreatePipelineLayout(const std::vector<VkDescriptorSetLayout>& setLayouts);
    // Program ids count the distinct module combinations; equal combinations share an id.
    IProgramObject* createGraphicsProgram(IShaderObject* vertexShader, IShaderObject* pixelShader);
    IProgramObject* createComputeProgram(IShaderObject* computeShader);
    // With info null only looks up; otherwise creates the pipeline once per key.
    PipelineEntry getGraphicsPipeline(uint64_t key, const VkGraphicsPipelineCreateInfo* info,
                                      const std::vector<VkDescriptorSetLayout>& setLayouts);
    PipelineEntry getComputePipeline(uint64_t key, const VkComputePipelineCreateInfo* info,
                                     const std::vector<VkDescriptorSetLayout>& setLayouts);
    // Frame end: the pipelines created during the frame join the persistent maps.
    void mergePendingPipelines();
    // Pipelines created so far, and those still in the pending maps.
    uint32_t getCreatedPipelineCount() const;
    uint32_t getPendingPipelineCount() const;
    void releaseRasterizerState(uint32_t id);
    // Rasterizer states in the cache, in use or waiting for a purge.
    uint32_t getRasterizerStateCount() const;

    VkInstance getVulkanInstance() const { return mInstance; }
    VkDevice getVulkanDevice() const { return mDevice; }
    VkPhysicalDevice getVulkanPhysicalDevice() const { return mPhysicalDevice; }
    const VkPhysicalDeviceProperties& getPhysicalDeviceProperties() const { return mProperties; }
    uint32_t getDeviceApiVersion() const { return mProperties.apiVersion; }
    VkQueue getMainQueue() const { return mGraphicsQueue; }
    VkQueue getPresentationQueue() const { return mPresentationQueue; }
    VkQueue getTransferQueue() const { return mTransferQueue; }
    uint32_t getGraphicsQueueFamily() const { return mGraphicsFamily; }
    uint32_t getTransferQueueFamily() const { return mTransferFamily; }
    uint32_t getPresentationQueueFamily() const { return mPresentationFamily; }
    // The queue family behind a resource-allocator queue index: 0 graphics, 1 transfer.
    uint32_t getQueueFamilyForIndex(uint32_t queueIndex) const;
    InstanceExtensionFlags getInstanceExtensionFlags() const { return mInstanceExtensions; }
    DeviceExtensionFlags getDeviceExtensionFlags() const { return mDeviceExtensions; }
    uint64_t getDeviceLocalMemory() const { return mDeviceLocalMemory; }
    float getTimestampPeriod() const { return mTimestampPeriod; }
    uint32_t getTimestampValidBits() const { return mTimestampValidBits; }
    // Device groups usable: the memory allocator then asks for a device mask on every allocation.
    bool areDeviceGroupsUsable() const { return mDeviceGroupsUsable; }
    // Dedicated allocations need both the dedicated-allocation and the memory-requirements2 bits.
    bool supportsDedicatedAllocation() const;
    bool isMemoryBudgetAvailable() const { return mMemoryBudgetAvailable; }
    bool isSwapchainColorSpaceAvailable() const { return mSwapchainColorSpaceAvailable; }
    bool isSamplerAnisotropySupported() const { return mSamplerAnisotropySupported; }
    bool isDepthClampSupported() const { return mDepthClampSupported; }
    bool isPipelineShadingRateUsable() const { return mPipelineShadingRateUsable; }
    bool isSmoothLinesUsable() const { return mSmoothLinesUsable; }
    bool isShadingRateImageInUse() const { return mShadingRateImageInUse; }
    uint32_t getFrameNumber() const { return mFrameNumber; }
    uint32_t getCompletedFrameNumber() const { return mCompletedFrameNumber.load(std::memory_order_acquire); }
    VkPipelineCache getPipelineCache() const { return mPipelineCache; }
    VulkanMemoryAllocator* getMemoryAllocator() const { return mMemoryAllocator.get(); }
    VulkanResourceAllocator* getResourceAllocator() const { return mResourceAllocator.get(); }

    // Compares a driver text against the fixed minimum of the vendor and logs the verdict (the
    // unrecognised-vendor line also without printInfo). True when up to date or the vendor has no
    // minimum; false when outdated or the version is not recognised.
    static bool checkDriverVersion(uint32_t vendorId, const char* driverText, bool printInfo);
    static uint32_t getVendorKind(uint32_t vendorId);
    // The vendor name of the capability record's text, else of its vendor kind.
    static const char* getVendorName(const RenderDeviceCaps& caps);

protected:
    // The X display and visual that presentation support is asked for; the window-bound subclass
    // sets them before init.
    void setPresentationTarget(Display* display, VisualID visualId);

    RenderDeviceCaps mCaps;
    IRenderWindow* mRenderWindow = nullptr;
    VkDevice mDevice = VK_NULL_HANDLE;
    VkPhysicalDevice mPhysicalDevice = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties mProperties{};
    DeviceExtensionFlags mDeviceExtensions = 0;
    uint32_t mFrameNumber = 2;
    std::atomic<uint32_t> mCompletedFrameNumber{0};
    std::unique_ptr<VulkanMemoryAllocator> mMemoryAllocator;

private:
    struct DeviceChoice;
    void createPipelineCaches();
    void destroyPipelineCaches();
    void createShaderTools();
    bool choosePhysicalDevice(const std::vector<VkPhysicalDevice>& devices);
    void fillCaps(const VkPhysicalDeviceFeatures& features, bool float16Reported, bool subgroupsOk,
                  const VkPhysicalDeviceFragmentShadingRateFeaturesKHR& shadingRateFeatures);
    void readShadingRates(const VkPhysicalDeviceFragmentShadingRateFeaturesKHR& shadingRateFeatures);
    // Per engine pixel format: mapped, storage reads without a format allowed, and storage-image
    // capable in optimal tiling.
    void fillStorageFormatCaps();

    Display* mXDisplay = nullptr;
    VisualID mXVisualId = 0;

    VkInstance mInstance = VK_NULL_HANDLE;
    std::string mDriverInfo;
    std::unique_ptr<VulkanResourceAllocator> mResourceAllocator;

    std::counting_semaphore<FRAME_SEMAPHORE_MAX> mFrameSemaphore{1};
    float mTimestampPeriod = 0.0f;
    uint32_t mTimestampValidBits = 0;
    int32_t mLastCreateStatus = RENDER_CREATE_OK;
    InstanceExtensionFlags mInstanceExtensions = 0;
    uint64_t mDeviceLocalMemory = 0;

    bool mSwapchainColorSpaceAvailable = false;
    bool mMemoryBudgetAvailable = false;
    bool mPipelineShadingRateUsable = false;
    bool mSmoothLinesUsable = false;
    bool mDeviceGroupsUsable = false;
    bool mSamplerAnisotropySupported = false;
    bool mBlockCompressionSupported = false;
    bool mDepthClampSupported = true;
    bool mShadingRateImageInUse = false;
    bool mShaderStorageImageReadWithoutFormat = false;

    VkQueue mGraphicsQueue = VK_NULL_HANDLE;
    VkQueue mPresentationQueue = VK_NULL_HANDLE;
    VkQueue mTransferQueue = VK_NULL_HANDLE;
    uint32_t mGraphicsFamily = NO_QUEUE_FAMILY;
    uint32_t mTransferFamily = NO_QUEUE_FAMILY;
    uint32_t mPresentationFamily = NO_QUEUE_FAMILY;

    VkPipelineCache mPipelineCache = VK_NULL_HANDLE;
    // Rasterizer-state ids, handed out from the back (0 first).
    std::vector<uint32_t> mFreeRasterizerIds;
    // Guards the pending pipeline maps.
    std::recursive_mutex mPipelineLock;
    VulkanPipelineCaches* mPipelineCaches = nullptr;
    std::unique_ptr<VulkanShaderCompilerDxc> mShaderCompiler;
    std::unique_ptr<VulkanShaderCreator> mShaderCreator;
    std::mutex mCommandBufferListLock;
    std::vector<VulkanCommandBuffer*> mCommandBuffers;
    // Vertex-input records by description; a record's id is its index.
    std::vector<std::unique_ptr<VertexInputRecord>> mVertexInputRecords;
    VulkanCommandBuffer* mMainCommandBuffer = nullptr;
    RenderQueryPool mRenderQueryData[2];
};
