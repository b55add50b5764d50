#pragma once
// A render device without a GPU: buffers and textures keep a copy of their data in memory,
// declarations report their streams, command buffers record the resource transitions they are given,
// and every request is counted, so that geometry and GPU resources can be built and checked where no
// graphics card is present (tools, tests, headless runs). Texture memory is modelled as allocations
// that other textures can be placed into, as on the real device. Objects that need a GPU to mean
// anything (states, windows, queries) are not created: their create operations return null.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/IResourceAllocation.h"
#include "base/3d/vulkan/ITextureObject.h"

class NullVertexBuffer : public IVertexBuffer
{
public:
    NullVertexBuffer(const void* data, uint32_t size);
    void* lock(ICommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode) override;
    void unlock(ICommandBuffer*) override {}
    uint32_t getSize() override { return static_cast<uint32_t>(mData.size()); }
    const std::vector<uint8_t>& getData() const { return mData; }

private:
    std::vector<uint8_t> mData;
};

class NullIndexBuffer : public IIndexBuffer
{
public:
    NullIndexBuffer(const void* data, uint32_t size, bool indices32);
    void* lock(ICommandBuffer* commandBuffer, uint32_t offset, uint32_t size, uint32_t mode) override;
    void unlock(ICommandBuffer*) override {}
    uint32_t getSize() override { return static_cast<uint32_t>(mData.size()); }
    const std::vector<uint8_t>& getData() const { return mData; }
    bool uses32BitIndices() const { return mIndices32; }

private:
    std::vector<uint8_t> mData;
    bool mIndices32;
};

class NullVertexDeclaration : public IVertexDeclaration
{
public:
    explicit NullVertexDeclaration(const VertexDeclarationDesc& desc);
    uint32_t getStreamStride(uint32_t stream) override;
    uint32_t getStreamCount() override { return mDesc.streamCount; }
    bool getDescription(VertexDeclarationDesc& outDesc) override;

private:
    VertexDeclarationDesc mDesc;
};

// Memory behind a null texture: a range [offset, offset + size) of one memory block (an id shared
// by every texture placed in the block). A texture fits the allocation when its size, from the offset
// rounded up to its alignment, ends inside the range.
class NullResourceAllocation : public IResourceAllocation
{
public:
    // Alignment and size granularity of every null texture.
    static constexpr uint32_t ALIGNMENT = 256;

    NullResourceAllocation(uint32_t memoryId, uint32_t offset, uint32_t size) : mMemoryId(memoryId), mOffset(offset), mSize(size) {}

    uint32_t getSize() const override { return mSize; }
    uint32_t getOffset() const override { return mOffset; }
    bool isPlatformShared() const override { return false; }
    bool canHold(IRenderDevice* device, const TextureObjectDesc& desc, uint32_t& outSize, uint32_t& outAlignment) override;
    void setUserData(uint64_t context, uint64_t callback) override
    {
        mUserContext = context;
        mUserCallback = callback;
    }
    // Calls the stored callback as callback(context, this), as a transition with usage 7 does.
    void runUserCallback();

    // The bytes a texture of the description occupies: every level of every slice, rounded up to
    // ALIGNMENT; 0 for texel buffers, which have no image memory.
    static uint32_t getRequiredSize(const TextureObjectDesc& desc);

    uint32_t getMemoryId() const { return mMemoryId; }

private:
    uint32_t mMemoryId;
    uint32_t mOffset;
    uint32_t mSize;
    uint64_t mUserContext = 0;
    uint64_t mUserCallback = 0;
};

// A texture of the null device: its description, the level-0 pixels of every slice (the initial
// data, else zeros) and its allocation (none for texel buffers, as on the real device). The live
// counter, shared with the device, drops when the texture is deleted.
class NullTextureObject : public ITextureObject
{
public:
    NullTextureObject(const TextureObjectDesc& desc, std::unique_ptr<NullResourceAllocation> allocation,
                      std::shared_ptr<uint32_t> liveCounter);
    ~NullTextureObject() override;

    uint32_t getType() override { return mDesc.type; }
    uint32_t getFormat() override { return mDesc.format; }
    uint32_t getWidth() override { return mDesc.width; }
    uint32_t getHeight() override { return mDesc.height; }
    uint32_t getDepth() override { return mDesc.depth; }
    uint32_t getArraySize() override { return mDesc.arraySize; }
    uint32_t getNumFaces() override { return mDesc.type == TEXTURE_CUBE ? 6 : 1; }
    uint32_t getNumMipmaps() override { return mNumMipmaps; }
    uint32_t getNumSamples() override { return mDesc.samples; }
    bool isSRGB() override { return mDesc.sRGB; }
    uint32_t getFlags() override { return mDesc.flags; }
    // The debug name, so that messages about a texture say which one.
    const char* getDescription() override { return mName.c_str(); }
    IResourceAllocation* getResourceAllocation() override { return mAllocation.get(); }
    IResourceAllocation* getAliasableAllocation() override { return mAllocation.get(); }
    // Level 0 of a slice only; other levels give null.
    void* lock(ICommandBuffer* commandBuffer, uint32_t slice, uint32_t mip, uint32_t x0, uint32_t y0, uint32_t x1,
               uint32_t y1, uint32_t z0, uint32_t z1, uint32_t mode, TextureLock& outLock) override;
    void unlock(ICommandBuffer*, TextureLock&) override {}
    bool platformQuery() override { return false; }
    // Level 0 of a slice in the texture's own format only.
    bool readBack(ICommandBuffer* commandBuffer, void* pixels, uint32_t slice, uint32_t mip,
                  uint32_t pixelFormat) override;
    uint32_t getMipSize(uint32_t mip, uint32_t pixelFormat) override;

    // The description as created; its name points at this texture's copy of the name.
    const TextureObjectDesc& getDesc() const { return mDesc; }
    uint32_t getSliceCount() const;

private:
    TextureObjectDesc mDesc;
    std::string mName;
    uint32_t mNumMipmaps;
    std::vector<uint8_t> mPixels;
    std::unique_ptr<NullResourceAllocation> mAllocation;
    std::shared_ptr<uint32_t> mLiveCounter;
};

class NullStructBuffer : public IStructBuffer
{
public:
    NullStructBuffer(const void* data, uint32_t elementSize, uint32_t elementCount);
    void* lock(ICommandBuffer* commandBuffer, uint32_t firstElement, uint32_t elementCount, uint32_t mode) override;
    void unlock(ICommandBuffer*) override {}
    uint32_t getSize() override { return static_cast<uint32_t>(mData.size()); }
    uint32_t getElementCount() override { return mElementCount; }
    uint32_t getElementSize() override { return mElementSize; }
    bool copyToStagingBuffer(ICommandBuffer*, IRenderDevice*, IStagingBuffer*, uint32_t, uint32_t,
                             BufferCopyCompletion&) override
    {
        return false;
    }
    const std::vector<uint8_t>& getData() const { return mData; }

private:
    std::vector<uint8_t> mData;
    uint32_t mElementSize;
    uint32_t mElementCount;
};

// What a secondary null command buffer closes into: the allocations whose release callbacks run
// when the list is executed.
class NullCommandList : public ICommandList
{
public:
    std::vector<NullResourceAllocation*> callbackAllocations;
};

// Records the texture transitions it is given and runs the release callbacks of usage 7 as the real
// device does: at once on the primary buffer, at execution of the closed list on a secondary one.
// Every other call is accepted and ignored.
class NullCommandBuffer : public ICommandBuffer
{
public:
    struct Transition
    {
        std::vector<ITextureObject*> textures;
        uint32_t usage;
    };

    explicit NullCommandBuffer(bool secondary) : mSecondary(secondary) {}

    const std::vector<Transition>& getTransitions() const { return mTransitions; }
    void clearTransitions() { mTransitions.clear(); }

    int32_t isSecondary() override { return mSecondary ? 1 : 0; }
    IComputeCommandBuffer* getComputeCommandBuffer() override { return nullptr; }
    ICommandList* finish() override;
    void beginBackBufferPass(uint32_t, uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void endRenderPass() override {}
    void setRenderTargets(const RenderPassDesc*, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void endRenderTargets(uint32_t, uint32_t) override {}
    void setProgram(IProgramObject*) override {}
    void setVertexBuffers(IVertexBuffer* const*, uint32_t, IVertexDeclaration*) override {}
    void setIndexBuffer(IIndexBuffer*) override {}
    void setTexture(uint32_t, ITextureObject*) override {}
    void setRWTexture(uint32_t, ITextureObject*, int32_t, int32_t) override {}
    void setSampler(uint32_t, ISamplerObject*) override {}
    void setConstantBuffer(uint32_t, IConstantBuffer*) override {}
    void setStructBuffer(uint32_t, IStructBuffer*) override {}
    void setArrayOfTextures(IArrayOfTextures*) override {}
    void setResourceTable(const ResourceTable*, void* const*, ISamplerObject* const*) override {}
    void* allocateConstantBuffer(uint32_t, IConstantBuffer*) override { return nullptr; }
    void reservedOperation() override {}
    void resetState() override {}
    void setDepthStencilState(IDepthStencilState*) override {}
    void setRasterizerState(IRasterizerState*) override {}
    void setBlendState(IBlendState*) override {}
    void setShadingRate(uint32_t, uint32_t, uint32_t) override {}
    void setShadingRateKind(uint32_t) override {}
    void beginMarker(const char*) override {}
    void endMarker() override {}
    void draw(uint32_t, uint32_t, uint32_t) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawMulti(const DrawRecord*, uint32_t, uint32_t) override {}
    void drawMultiIndexed(const DrawIndexedRecord*, uint32_t, uint32_t) override {}
    void drawIndirect(uint32_t, IStructBuffer*, uint32_t, uint32_t) override {}
    void drawImmediateLines(const void*, uint32_t, const void*, uint32_t, uint32_t, float) override {}
    void drawImmediatePoints(const void*, uint32_t, const void*, uint32_t, uint32_t, float) override {}
    void drawImmediate(const void*, uint32_t, const void*, uint32_t, uint32_t, uint32_t) override {}
    void beginQuery(IRenderQuery*) override {}
    void endQuery(IRenderQuery*) override {}
    void transitionSubresources(uint32_t, const TextureRange*, uint32_t, const BufferUsageRecord*, uint32_t) override {}
    void transitionResources(uint32_t textureCount, ITextureObject* const* textures, uint32_t bufferCount,
                             IStructBuffer* const* buffers, uint32_t usage, uint32_t flags) override;
    void copyTexture(ITextureObject*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ITextureObject*,
                     uint32_t, uint32_t, uint32_t, uint32_t) override
    {
    }
    void copyBufferToTexture(IStructBuffer*, uint32_t, uint32_t, ITextureObject*, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t, uint32_t) override
    {
    }
    void flush() override {}

private:
    bool mSecondary;
    std::vector<Transition> mTransitions;
    std::vector<NullResourceAllocation*> mCallbackAllocations;
};

class NullRenderDevice : public IRenderDevice
{
public:
    // What the device was asked for.
    struct Counters
    {
        uint32_t vertexBuffers = 0;
        uint32_t indexBuffers = 0;
        uint32_t vertexDeclarations = 0;
        uint32_t textures = 0;
        uint32_t structBuffers = 0;
        uint32_t failedCreations = 0;
    };

    NullRenderDevice();
    ~NullRenderDevice() override;

    const Counters& getCounters() const { return mCounters; }
    // Textures created and not yet deleted.
    uint32_t getLiveTextureCount() const { return *mLiveTextures; }
    // While set, buffer, texture and declaration creation fail (return null), as a device out of
    // memory does.
    void setFailCreation(bool fail) { mFailCreation = fail; }
    NullCommandBuffer* getNullMainCommandBuffer() { return mMainCommandBuffer.get(); }

    bool initialize(bool, uint64_t, uint64_t) override { return true; }
    bool init(bool, uint64_t, uint64_t) override { return true; }
    void setShaderCacheLocation(const char*, const char*) override {}
    void platformHookA() override {}
    int32_t getLastCreateStatus() override { return RENDER_CREATE_OK; }
    const RenderDeviceCaps* getCaps() override { return &mCaps; }
    void getVideoMemoryInfo(uint64_t* localUsage, uint64_t* localUnoccupied, uint64_t* localBudget, uint64_t* otherUsage,
                            uint64_t* otherUnoccupied, uint64_t* otherBudget) override;
    void getAdapterMemoryInfo(uint64_t* localAllocated, uint64_t localStats[7], uint64_t* otherAllocated,
                              uint64_t otherStats[7]) override;
    uint32_t getLargestVideoMemoryBlock() override { return 0; }
    uint64_t platformValue() override { return 0; }
    uint64_t platformQueryPairA(void*, int32_t* outA, int32_t* outB) override;
    uint64_t platformQueryPairB(int32_t* outA, int32_t* outB) override;
    IRenderWindow* getRenderWindow() override { return nullptr; }
    IShaderCompiler* getShaderCompiler() override { return nullptr; }
    IShaderCreator* getShaderCreator() override { return nullptr; }
    void platformHookB() override {}
    // Runs the release callbacks that a secondary null command buffer collected.
    void executeCommandList(ICommandList* commandList) override;
    bool beginBlockingWork() override { return false; }
    bool endBlockingWork() override { return false; }
    bool platformQueryA() override { return false; }
    void platformHookC() override {}
    bool platformQueryB() override { return false; }
    bool getRenderQueryResult(IRenderQuery*, bool, uint64_t* result) override;
    IRenderWindow* getOrCreateRenderWindow(const RenderWindowDesc&) override { return nullptr; }
    IDepthStencilState* createDepthStencilState(const DepthStencilDesc&) override { return nullptr; }
    IRasterizerState* createRasterizerState(const RasterizerDesc&) override { return nullptr; }
    IBlendState* createBlendState(const BlendDesc&) override { return nullptr; }
    ISamplerObject* createSamplerObject(const SamplerDesc&) override { return nullptr; }
    // A texture in fresh memory of its own, or placed into the description's alias allocation at the
    // alias offset (counted from the allocation's start) when it fits there.
    ITextureObject* createTexture(ICommandBuffer* commandBuffer, const TextureObjectDesc& desc) override;
    IVertexBuffer* createVertexBuffer(ICommandBuffer* commandBuffer, const VertexBufferDesc& desc) override;
    IIndexBuffer* createIndexBuffer(ICommandBuffer* commandBuffer, const IndexBufferDesc& desc) override;
    IConstantBuffer* createConstantBuffer(ICommandBuffer*, const ConstantBufferDesc&) override { return nullptr; }
    IStructBuffer* createStructBuffer(ICommandBuffer* commandBuffer, const StructBufferDesc& desc) override;
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc& desc) override;
    // A new secondary command buffer, owned by the caller.
    ICommandBuffer* createCommandBuffer() override { return new NullCommandBuffer(true); }
    ICommandBuffer* getMainCommandBuffer() override { return mMainCommandBuffer.get(); }
    IRenderQuery* createRenderQuery(const RenderQueryDesc&) override { return nullptr; }
    IStagingBuffer* createStagingBuffer() override { return nullptr; }
    IGPUFence* createGPUFence() override { return nullptr; }
    IArrayOfTextures* createArrayOfTextures(const ArrayOfTexturesDesc&) override { return nullptr; }
    ITextureObject* createTextureFromSource(ICommandBuffer*, ITextureObject*, int32_t, const void*) override
    {
        return nullptr;
    }
    void releaseTexture(ICommandBuffer*, ITextureObject* texture) override { delete texture; }
    bool updateTextureFromSource(ICommandBuffer*, ITextureObject*, ITextureObject*) override { return false; }
    uint32_t getOpaqueDescSizeA() override { return 0; }
    uint32_t getArrayOfTexturesDescSize() override { return 0; }
    uint32_t getOpaqueDescSizeB() override { return sizeof(OpaqueDescB); }
    void copyOpaqueDescA(const void*, void*) override {}
    void copyArrayOfTexturesDesc(const ArrayOfTexturesDesc*, ArrayOfTexturesDesc*) override {}
    void copyOpaqueDescB(const OpaqueDescB* from, OpaqueDescB* to) override;
    bool initPlatform(uint64_t, uint64_t) override { return true; }
    IRenderWindow* createRenderWindow(const RenderWindowDesc&) override { return nullptr; }

private:
    RenderDeviceCaps mCaps;
    Counters mCounters;
    bool mFailCreation = false;
    std::unique_ptr<NullCommandBuffer> mMainCommandBuffer;
    std::shared_ptr<uint32_t> mLiveTextures;
    uint32_t mNextMemoryId = 1;
};
