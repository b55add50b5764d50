#pragma once
// The one class through which the renderer records GPU work on the Vulkan device. The device owns
// one primary buffer; secondary buffers from createCommandBuffer record on worker threads and
// close into command lists that the primary executes. The primary submits once per frame to the
// graphics and transfer queues; a "Vantor Vulkan Fence Thread" per queue watches each submission's
// fence and completes the sync points riding on it, so that the resource allocator may recycle
// what the work used.
//
// Lock order: the frame lock, then the resource allocator's lock, then the video memory
// allocator's lock.
#include <atomic>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/VulkanBufferResource.h"
#include "base/3d/vulkan/VulkanHeaders.h"
#include "base/3d/vulkan/VulkanRenderWindow.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/VulkanStateObjects.h"
#include "base/3d/vulkan/VulkanTextureObject.h"
#include "base/misc/CriticalSection.h"
#include "base/misc/Semaphore.h"

class Thread;
class VulkanRenderDevice;
class VulkanArrayOfTextures;
class IShaderObject;

// Renames the graphics operations whose signatures the compute interface shares, so that each
// interface reaches its own bind point.
class VulkanGraphicsInterface : public ICommandBuffer
{
public:
    int32_t isSecondary() final { return graphicsIsSecondary(); }
    void setProgram(IProgramObject* program) final { graphicsSetProgram(program); }
    void setSampler(uint32_t binding, ISamplerObject* sampler) final { graphicsSetSampler(binding, sampler); }
    void setRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) final
    {
        graphicsSetRWTexture(index, texture, slice, mip);
    }
    void setConstantBuffer(uint32_t binding, IConstantBuffer* buffer) final { graphicsSetConstantBuffer(binding, buffer); }
    void* allocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer) final
    {
        return graphicsAllocateConstantBuffer(binding, buffer);
    }
    void setStructBuffer(uint32_t index, IStructBuffer* buffer) final { graphicsSetStructBuffer(index, buffer); }
    void setArrayOfTextures(IArrayOfTextures* array) final { graphicsSetArrayOfTextures(array); }
    void resetState() final { graphicsResetState(); }

protected:
    virtual int32_t graphicsIsSecondary() = 0;
    virtual void graphicsSetProgram(IProgramObject* program) = 0;
    virtual void graphicsSetSampler(uint32_t binding, ISamplerObject* sampler) = 0;
    virtual void graphicsSetRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) = 0;
    virtual void graphicsSetConstantBuffer(uint32_t binding, IConstantBuffer* buffer) = 0;
    virtual void* graphicsAllocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer) = 0;
    virtual void graphicsSetStructBuffer(uint32_t index, IStructBuffer* buffer) = 0;
    virtual void graphicsSetArrayOfTextures(IArrayOfTextures* array) = 0;
    virtual void graphicsResetState() = 0;
};

class VulkanComputeInterface : public IComputeCommandBuffer
{
public:
    int32_t isSecondary() final { return computeIsSecondary(); }
    void setProgram(IProgramObject* program) final { computeSetProgram(program); }
    void setSampler(uint32_t binding, ISamplerObject* sampler) final { computeSetSampler(binding, sampler); }
    void setRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) final
    {
        computeSetRWTexture(index, texture, slice, mip);
    }
    void setConstantBuffer(uint32_t binding, IConstantBuffer* buffer) final { computeSetConstantBuffer(binding, buffer); }
    void* allocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer) final
    {
        return computeAllocateConstantBuffer(binding, buffer);
    }
    void setStructBuffer(uint32_t index, IStructBuffer* buffer) final { computeSetStructBuffer(index, buffer); }
    void setArrayOfTextures(IArrayOfTextures* array) final { computeSetArrayOfTextures(array); }
    void resetState() final { computeResetState(); }

protected:
    virtual int32_t computeIsSecondary() = 0;
    virtual void computeSetProgram(IProgramObject* program) = 0;
    virtual void computeSetSampler(uint32_t binding, ISamplerObject* sampler) = 0;
    virtual void computeSetRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) = 0;
    virtual void computeSetConstantBuffer(uint32_t binding, IConstantBuffer* buffer) = 0;
    virtual void* computeAllocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer) = 0;
    virtual void computeSetStructBuffer(uint32_t index, IStructBuffer* buffer) = 0;
    virtual void computeSetArrayOfTextures(IArrayOfTextures* array) = 0;
    virtual void computeResetState() = 0;
};

// The compatibility key of a render pass: two passes with equal layouts share pipelines.
struct RenderPassLayout
{
    uint32_t colourCount = 0;
    uint8_t hasDepth = 0;
    uint32_t colourFormat[5] = {};
    uint32_t colourSamples[5] = {};
    uint32_t depthFormat = 0;
    uint32_t depthSamples = 0;
    uint32_t sourceStages = 0;
    uint32_t sourceAccess = 0;
    uint8_t hasShadingRate = 0;

    bool operator<(const RenderPassLayout& other) const;
};

class VulkanCommandBuffer final : public VulkanGraphicsInterface, public VulkanComputeInterface
{
public:
    static constexpr uint32_t NUM_TYPES = 3;
    static constexpr uint32_t NUM_QUEUES = 2;
    static constexpr uint32_t MAX_POST_PASS_COPIES = 5;
    static constexpr uint32_t MAX_ATTACHMENT_STATES = 10;
    static constexpr uint32_t MAX_ATTACHMENTS = 11;
    static constexpr uint32_t TRANSIENT_BLOCK_SIZE = 0x200000;
    static constexpr uint32_t IMMEDIATE_BUFFER_SIZE = 0x20000;

    // Vertices per primitive of a primitive type, by which immediate draws are split.
    static uint32_t getVerticesPerPrimitive(uint32_t primitiveType);
    // Vertices of one immediate chunk: whole primitives that fit the immediate vertex buffer.
    static uint32_t getImmediateChunkVertices(uint32_t stride, uint32_t primitiveType);

    struct FrameContext
    {
        VkCommandBuffer presentationCommandBuffer = VK_NULL_HANDLE;
        VkSemaphore imageAvailable = VK_NULL_HANDLE;
        VkSemaphore presentationDone = VK_NULL_HANDLE;
        VkSemaphore renderDone = VK_NULL_HANDLE;
        bool imageAvailableUsed = false;
        bool presentationDoneUsed = false;
        bool renderDoneUsed = false;
    };

    struct PostPassCopy
    {
        VulkanTextureObject* source;
        VulkanTextureObject* destination;
        uint32_t slice;
        uint32_t mip;
    };

    struct AttachmentState
    {
        VulkanTextureObject* texture;
        uint32_t state;
        uint32_t mip;
        uint32_t slice;
    };

    class VulkanCommandList : public ICommandList
    {
    public:
        explicit VulkanCommandList(VulkanRenderDevice* device) : mDevice(device) {}
        ~VulkanCommandList() override;

        VulkanRenderDevice* mDevice;
        std::vector<VkCommandBuffer> mPending[NUM_TYPES];
        SyncPoint* mSyncPoints[NUM_QUEUES] = {};
        VulkanResourceAllocator::CommandPool* mCommandPools[NUM_QUEUES] = {};
        std::vector<VulkanResourceAllocator::DescriptorPool*> mDescriptorPools;
        std::vector<TextureTransition> mTextureTransitions;
        std::unordered_map<VulkanTextureObject*, uint32_t> mTextureStates;
        std::vector<BufferTransition> mBufferTransitions;
        std::unordered_map<VulkanBufferResource*, uint32_t> mBufferStates;
        std::vector<VulkanMemoryAllocator::Allocation*> mCallbackAllocations;
        uint32_t mAttachmentStateCount = 0;
        AttachmentState mAttachmentStates[MAX_ATTACHMENT_STATES] = {};
        uint32_t mPostPassCopyCount = 0;
        PostPassCopy mPostPassCopies[MAX_POST_PASS_COPIES] = {};
    };

    VulkanCommandBuffer(VulkanRenderDevice* device, int32_t isSecondary);
    ~VulkanCommandBuffer() override;

    // ICommandBuffer
    IComputeCommandBuffer* getComputeCommandBuffer() override { return this; }
    ICommandList* finish() override;
    void beginBackBufferPass(uint32_t loadAction, uint32_t ignoredA, int32_t keepContents, uint32_t ignoredB, int32_t x,
                             int32_t y, int32_t width, int32_t height) override;
    void endRenderPass() override;
    void setRenderTargets(const RenderPassDesc* desc, int32_t keepContents, uint32_t ignored, int32_t x, int32_t y,
                          int32_t width, int32_t height) override;
    void endRenderTargets(uint32_t, uint32_t) override { endRenderPass(); }
    void setVertexBuffers(IVertexBuffer* const* buffers, uint32_t count, IVertexDeclaration* declaration) override;
    void setIndexBuffer(IIndexBuffer* buffer) override;
    void setTexture(uint32_t index, ITextureObject* texture) override;
    void setResourceTable(const ResourceTable* table, void* const* resources, ISamplerObject* const* samplers) override;
    void reservedOperation() override {}
    void setDepthStencilState(IDepthStencilState* state) override;
    void setRasterizerState(IRasterizerState* state) override;
    void setBlendState(IBlendState* state) override;
    void setShadingRate(uint32_t rateKind, uint32_t combiner0, uint32_t combiner1) override;
    void setShadingRateKind(uint32_t rateKind) override { setShadingRate(rateKind, 0, 0); }
    void beginMarker(const char*) override {}
    void endMarker() override {}
    void draw(uint32_t count, uint32_t first, uint32_t primitiveType) override;
    void drawInstanced(uint32_t count, uint32_t first, uint32_t instanceCount, uint32_t firstInstance,
                       uint32_t primitiveType) override;
    void drawMulti(const DrawRecord* records, uint32_t recordCount, uint32_t primitiveType) override;
    void drawMultiIndexed(const DrawIndexedRecord* records, uint32_t recordCount, uint32_t primitiveType) override;
    void drawIndirect(uint32_t drawCount, IStructBuffer* buffer, uint32_t byteOffset, uint32_t primitiveType) override;
    void drawImmediateLines(const void* vertices, uint32_t stride, const void* attributes, uint32_t attributeStride,
                            uint32_t lineCount, float width) override;
    void drawImmediatePoints(const void* vertices, uint32_t stride, const void* attributes, uint32_t attributeStride,
                             uint32_t pointCount, float size) override;
    void drawImmediate(const void* vertices, uint32_t stride, const void* attributes, uint32_t attributeStride,
                       uint32_t primitiveType, uint32_t vertexCount) override;
    void beginQuery(IRenderQuery* query) override;
    void endQuery(IRenderQuery* query) override;
    void transitionSubresources(uint32_t textureRangeCount, const TextureRange* textureRanges, uint32_t bufferCount,
                                const BufferUsageRecord* buffers, uint32_t flags) override;
    void transitionResources(uint32_t textureCount, ITextureObject* const* textures, uint32_t bufferCount,
                             IStructBuffer* const* buffers, uint32_t usage, uint32_t flags) override;
    void copyTexture(ITextureObject* source, uint32_t sourceMip, uint32_t sourceLayer, uint32_t sourceX,
                     uint32_t sourceY, uint32_t width, uint32_t height, ITextureObject* destination,
                     uint32_t destinationMip, uint32_t destinationLayer, uint32_t destinationX,
                     uint32_t destinationY) override;
    void copyBufferToTexture(IStructBuffer* stagingBuffer, uint32_t byteOffset, uint32_t rowPitch,
                             ITextureObject* texture, uint32_t mip, uint32_t layer, uint32_t x, uint32_t y,
                             uint32_t width, uint32_t height) override;
    void flush() override;

    // IComputeCommandBuffer
    void setTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) override;
    void reservedComputeOperation() override {}
    void setRWStructBuffer(uint32_t index, IStructBuffer* buffer) override { computeSetStructBuffer(index, buffer); }
    void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void dispatchIndirect(IStructBuffer* buffer, uint32_t byteOffset) override;

    bool isSecondaryBuffer() const { return mIsSecondary != 0; }
    VulkanRenderDevice* getRenderDevice() const { return mRenderDevice; }

    // Submission and frames.
    VkCommandBuffer getCurrentCommandBuffer(uint32_t type);
    // 1 while a render pass is being recorded, else 0.
    uint32_t getCurrentType() const { return mRenderPassActive ? 1 : 0; }
    void endFrame();
    void selectFrameContext();
    void beginFrameRecycle();
    void executeCommandList(VulkanCommandList* list);
    CriticalSection& getFrameLock() { return mFrameLock; }
    SyncPoint* getCurrentSyncPoint(uint32_t queueIndex) const { return mCurrentSyncPoints[queueIndex]; }
    FrameContext* getCurrentFrameContext() const { return mCurrentFrameContext; }
    bool isPresentSemaphoreUsed() const { return mPresentSemaphoreUsed; }
    bool hasSeparatePresentFamily() const { return mSeparatePresentFamily; }
    const BackBufferTargets& getBackBufferTargets() const { return mBackBufferTargets; }

    // Per-frame upload memory; null pointer when no memory could be had.
    uint8_t* allocateTransient(uint32_t size, uint32_t usage, uint32_t queueIndex, BufferRange& outRange);
    void transitionBuffers(uint32_t type, uint32_t count, const BufferTransition* transitions);
    // Under the frame lock, hands the allocation back tagged with the current graphics sync point.
    void releaseBufferAllocationDeferred(BufferAllocation* allocation);
    // A texture created on a secondary buffer: its resting state is what the buffer starts from.
    void registerTextureTransition(const TextureTransition& transition);

    // Render passes.
    uint32_t registerRenderPassLayout(const RenderPassLayout& layout);
    void recycleRenderPasses();
    bool isRenderPassActive() const { return mRenderPassActive; }
    uint64_t getGraphicsPipelineKey() const { return mPipelineKey[0]; }
    IVertexDeclaration* getCurrentVertexDeclaration() const { return mCurrentVertexDeclaration; }
    IVertexDeclaration* getDefaultVertexDeclaration() const { return mDefaultVertexDeclaration; }
    uint32_t getRenderPassLayoutId() const { return static_cast<uint32_t>((mPipelineKey[0] >> 39) & 0x3F); }
    // Passes begun since construction (setRenderTargets and back-buffer passes).
    uint32_t getRenderPassBeginCount() const { return mRenderPassBeginCount; }
    size_t getDeferredPassCount() const;
    VulkanTextureObject* getReadOnlyDepthTexture() const { return mReadOnlyDepthTexture; }

    // Draw-time descriptors, per bind point (0 graphics, 1 compute).
    static constexpr uint32_t MAX_NUM_DESC = 32;
    enum DescriptorKind : uint32_t
    {
        DESCRIPTOR_UNIFORM_BUFFER = 0,
        DESCRIPTOR_STORAGE_BUFFER = 1,
        DESCRIPTOR_UNIFORM_TEXEL_BUFFER = 2,
        DESCRIPTOR_STORAGE_TEXEL_BUFFER = 3,
        DESCRIPTOR_SAMPLED_IMAGE = 4,
        DESCRIPTOR_STORAGE_IMAGE = 5,
        DESCRIPTOR_SAMPLER = 6,
    };
    struct DescriptorEntry
    {
        uint32_t kind = 0;
        VkDescriptorBufferInfo bufferInfo{};
        VkBufferView texelView = VK_NULL_HANDLE;
        VkDescriptorImageInfo imageInfo{};
        uint32_t binding = 0;
        uint8_t inUse = 0;
    };
    struct BindingTable
    {
        uint32_t highestBinding = 0;
        uint8_t setValid = 1;
        uint8_t rebind = 0;
        std::vector<DescriptorEntry> entries;
        VkDescriptorSetLayout programSetLayout = VK_NULL_HANDLE;
        VkDescriptorSetLayout boundSetLayout = VK_NULL_HANDLE;
        const uint32_t* bindingList = nullptr;
        uint32_t bindingCount = 0;
        uint32_t usesArrayOfTextures = 0;
        VulkanArrayOfTextures* rawArray = nullptr;
        VulkanArrayOfTextures* boundRawArray = nullptr;
    };
    void setTextureEntry(uint32_t binding, ITextureObject* texture, uint32_t bindPoint, int32_t slice, int32_t mip,
                         bool storage);
    void setSamplerEntry(uint32_t binding, ISamplerObject* sampler, uint32_t bindPoint);
    void setSamplerEntry(uint32_t binding, VkSampler sampler, uint32_t bindPoint);
    // kind 0 uniform, 1 storage; the range's offset goes in as a dynamic offset.
    void setBufferEntry(uint32_t binding, const BufferRange& range, uint32_t kind, uint32_t bindPoint);
    const BindingTable& getBindingTable(uint32_t bindPoint) const { return mBindingTables[bindPoint]; }
    uint64_t getComputePipelineKey() const { return mPipelineKey[1]; }
    // Descriptor sets allocated since construction.
    uint32_t getDescriptorSetAllocationCount() const { return mDescriptorSetAllocations; }
    IProgramObject* getPresentProgram() const { return mPresentProgram; }
    VkPipeline getDummyPipeline() const { return mDummyPipeline; }

private:
    struct FenceThreadSlot
    {
        std::unique_ptr<Thread> thread;
        Semaphore semaphore;
        std::atomic<FenceRecord*> pending{nullptr};
        std::atomic<int32_t> pendingCount{0};
    };
    struct FenceThreadArgument
    {
        VulkanCommandBuffer* owner;
        uint32_t slot;
    };
    struct DeferredPass
    {
        VkRenderPass renderPass;
        VkFramebuffer framebuffer;
        SyncPoint* syncPoint;
        uint64_t value;
    };
    struct UsageChoice
    {
        uint32_t usage;
        uint32_t access;
        uint32_t kind;
    };
    struct TransientBlock
    {
        BufferAllocation* allocation = nullptr;
        uint32_t used = 0;
        uint32_t alignment = 1;
        uint8_t* mappedBase = nullptr;
    };

    // graphics and compute renames
    int32_t graphicsIsSecondary() override { return mIsSecondary; }
    void graphicsSetProgram(IProgramObject* program) override;
    void graphicsSetSampler(uint32_t binding, ISamplerObject* sampler) override;
    void graphicsSetRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) override;
    void graphicsSetConstantBuffer(uint32_t binding, IConstantBuffer* buffer) override;
    void* graphicsAllocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer) override;
    void graphicsSetStructBuffer(uint32_t index, IStructBuffer* buffer) override;
    void graphicsSetArrayOfTextures(IArrayOfTextures* array) override;
    void graphicsResetState() override;
    int32_t computeIsSecondary() override { return mIsSecondary != 0 ? 1 : 0; }
    void computeSetProgram(IProgramObject* program) override;
    void computeSetSampler(uint32_t binding, ISamplerObject* sampler) override;
    void computeSetRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) override;
    void computeSetConstantBuffer(uint32_t binding, IConstantBuffer* buffer) override;
    void* computeAllocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer) override;
    void computeSetStructBuffer(uint32_t index, IStructBuffer* buffer) override;
    void computeSetArrayOfTextures(IArrayOfTextures* array) override;
    void computeResetState() override;

    void fullStateReset();
    bool prepareDraw(uint32_t primitiveType);
    PipelineEntry preparePipeline(uint32_t bindPoint, uint32_t primitiveType);
    bool buildGraphicsPipeline(PipelineEntry& outEntry);
    void bindDescriptors(uint32_t bindPoint, VkPipelineLayout layout);
    void writeDescriptorSet(uint32_t bindPoint);
    void resetBindingTable(uint32_t bindPoint);
    void setProgramAt(uint32_t bindPoint, IProgramObject* program);
    uint32_t getBaseBinding(uint32_t bindPoint) const;
    void setArrayOfTexturesAt(uint32_t bindPoint, IArrayOfTextures* array);
    void setRawArrayKeyBits(uint32_t bindPoint);
    void createDefaultStates();
    void createPresentObjects();
    void createDummyPipeline();
    void destroyPipelineObjects();
    void drawPresentTriangle(const BackBufferTargets& targets);
    void probeBufferUsages();
    void releaseTransientBlocks(uint32_t queueIndex, SyncPoint* syncPoint);

    void submit(uint32_t queueIndex, bool present);
    static int fenceThreadMain(void* argument, const std::atomic<bool>* stopRequested);
    void runFenceThread(uint32_t slot, const std::atomic<bool>* stopRequested);
    void dropCommandPool(uint32_t queueIndex, SyncPoint* syncPoint);
    void releaseExhaustedDescriptorPools();
    void createFrameContextSemaphore(VkSemaphore& semaphore);
    void endOpenCommandBuffer(uint32_t type);

    uint32_t buildRenderPass(const RenderPassDesc& desc, int32_t keepContents);
    void beginRenderPassInternal();
    void endRenderPassInternal();
    void beginBackBufferRenderPass(VkImageView view, VkFormat format, uint32_t width, uint32_t height,
                                   uint32_t preTransform, bool targetIsSwapchain, uint32_t loadAction,
                                   int32_t keepContents, int32_t x, int32_t y, int32_t viewportWidth,
                                   int32_t viewportHeight);
    void finishBackBuffer();
    void setViewport(VkCommandBuffer commandBuffer, int32_t x, int32_t y, int32_t width, int32_t height);
    void deferPassDestruction(VkRenderPass renderPass, VkFramebuffer framebuffer);
    void applyTransitions(uint32_t textureCount, const TextureTransition* textures, uint32_t bufferCount,
                          const BufferTransition* buffers);

    VulkanRenderDevice* mRenderDevice;
    IVertexDeclaration* mCurrentVertexDeclaration = nullptr;
    IVertexDeclaration* mDefaultVertexDeclaration = nullptr;
    IIndexBuffer* mIndexBuffer = nullptr;
    IProgramObject* mProgram[2] = {};
    IRasterizerState* mRasterizerState = nullptr;
    IDepthStencilState* mDepthStencilState = nullptr;
    IBlendState* mBlendState = nullptr;
    UsageChoice mUsageTable[VulkanResourceAllocator::NUM_BUFFER_KINDS][2] = {};
    TransientBlock mTransientBlocks[NUM_QUEUES][VulkanResourceAllocator::NUM_BUFFER_KINDS];
    IVertexDeclaration* mImmediateVertexDeclaration = nullptr;
    class VulkanVertexBuffer* mImmediateVertexBuffer = nullptr;
    int32_t mIsSecondary;
    VkCommandBuffer mCurrentCommandBuffer[NUM_TYPES] = {};
    uint64_t mPipelineKey[2] = {};
    uint64_t mLastPipelineKey[2] = {~0ull, ~0ull};
    uint32_t mShadingRateKind = 0;
    uint32_t mShadingRateCombiner[2] = {};

    FenceThreadSlot mFenceSlots[NUM_QUEUES];
    FenceThreadArgument mFenceArguments[NUM_QUEUES];
    std::atomic<FenceRecord*> mCompletedHead{nullptr};
    std::atomic<int32_t> mCompletedCount{0};
    VulkanResourceAllocator::CommandPool* mCommandPools[NUM_QUEUES] = {};
    std::vector<VkCommandBuffer> mPending[NUM_TYPES];
    FenceRecord* mPreAcquiredFences[NUM_QUEUES] = {};
    CriticalSection mFrameLock;
    SyncPoint* mCurrentSyncPoints[NUM_QUEUES] = {};
    bool mGraphicsPoolHeld = false;
    bool mTransferPoolHeld = false;
    bool mListHeld = false;
    VulkanResourceAllocator::DescriptorPool* mCurrentDescriptorPool = nullptr;
    std::vector<VulkanResourceAllocator::DescriptorPool*> mExhaustedPools;
    CriticalSection mPoolLock;
    FrameContext mFrameContexts[2];
    FrameContext* mCurrentFrameContext = nullptr;
    VkCommandPool mPresentCommandPool = VK_NULL_HANDLE;
    bool mSeparatePresentFamily = false;
    bool mPresentSemaphoreUsed = false;
    BackBufferTargets mBackBufferTargets;

    // Secondary buffers: transitions resolved when the list is executed.
    std::vector<TextureTransition> mDeferredTextureTransitions;
    std::unordered_map<VulkanTextureObject*, uint32_t> mTextureStates;
    std::vector<BufferTransition> mDeferredBufferTransitions;
    std::unordered_map<VulkanBufferResource*, uint32_t> mBufferStates;
    std::vector<VulkanMemoryAllocator::Allocation*> mCallbackAllocations;

    VkRenderPassBeginInfo mBeginInfo{};
    VkClearValue mClearValues[MAX_ATTACHMENTS + 1] = {};
    VulkanTextureObject* mReadOnlyDepthTexture = nullptr;
    uint32_t mSampleCount = 1;
    uint32_t mPostPassCopyCount = 0;
    PostPassCopy mPostPassCopies[MAX_POST_PASS_COPIES] = {};
    uint32_t mAttachmentStateCount = 0;
    AttachmentState mAttachmentStates[MAX_ATTACHMENT_STATES] = {};
    uint32_t mColourAttachmentCount = 0;
    bool mRenderPassActive = false;
    bool mBackBufferPassActive = false;
    std::map<RenderPassLayout, uint32_t> mLayoutRegistry;
    bool mTargetsSet = false;
    RenderPassDesc mCachedDesc;
    int32_t mLastKeepContents = -1;
    std::vector<DeferredPass> mDeferredPasses;
    uint32_t mRenderPassBeginCount = 0;
    BindingTable mBindingTables[2];
    VkDescriptorSet mDescriptorSets[2] = {};
    std::vector<uint32_t> mDynamicOffsets[2];
    PipelineEntry mLastPipeline[2];
    uint32_t mDescriptorSetAllocations = 0;
    // Stand in for unset states, so that the pipeline key always names the states the pipeline has.
    IRasterizerState* mDefaultRasterizerState = nullptr;
    IDepthStencilState* mDefaultDepthStencilState = nullptr;
    IBlendState* mDefaultBlendState = nullptr;
    IProgramObject* mPresentProgram = nullptr;
    IShaderObject* mPresentShaders[2] = {};
    IBlendState* mPresentBlendState = nullptr;
    IDepthStencilState* mPresentDepthStencilState = nullptr;
    IRasterizerState* mPresentRasterizerState = nullptr;
    VkDescriptorImageInfo mPresentImageInfo{};
    uint32_t mPresentTextureSlot = 0;
    uint32_t mPresentSamplerSlot = 0;
    VkPipeline mDummyPipeline = VK_NULL_HANDLE;
    VkRenderPass mDummyRenderPass = VK_NULL_HANDLE;
    VkPipeline mCurrentPipeline = VK_NULL_HANDLE;
};
