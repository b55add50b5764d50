#pragma once
// A render device without a GPU: buffers keep a copy of their data in memory, declarations report
// their streams, and every request is counted, so that geometry can be built and checked where no
// graphics card is present (tools, tests, headless runs). Objects that need a GPU (textures, states,
// windows, queries) are not created: their create operations return null.
#include <cstdint>
#include <vector>

#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IRenderDevice.h"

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

class NullRenderDevice : public IRenderDevice
{
public:
    // What the device was asked for.
    struct Counters
    {
        uint32_t vertexBuffers = 0;
        uint32_t indexBuffers = 0;
        uint32_t vertexDeclarations = 0;
        uint32_t failedCreations = 0;
    };

    NullRenderDevice() = default;

    const Counters& getCounters() const { return mCounters; }
    // While set, buffer and declaration creation fail (return null), as a device out of memory does.
    void setFailCreation(bool fail) { mFailCreation = fail; }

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
    void executeCommandList(ICommandList*) override {}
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
    ITextureObject* createTexture(ICommandBuffer*, const TextureObjectDesc&) override { return nullptr; }
    IVertexBuffer* createVertexBuffer(ICommandBuffer* commandBuffer, const VertexBufferDesc& desc) override;
    IIndexBuffer* createIndexBuffer(ICommandBuffer* commandBuffer, const IndexBufferDesc& desc) override;
    IConstantBuffer* createConstantBuffer(ICommandBuffer*, const ConstantBufferDesc&) override { return nullptr; }
    IStructBuffer* createStructBuffer(ICommandBuffer*, const StructBufferDesc&) override { return nullptr; }
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc& desc) override;
    ICommandBuffer* createCommandBuffer() override { return nullptr; }
    ICommandBuffer* getMainCommandBuffer() override { return nullptr; }
    IRenderQuery* createRenderQuery(const RenderQueryDesc&) override { return nullptr; }
    IStagingBuffer* createStagingBuffer() override { return nullptr; }
    IGPUFence* createGPUFence() override { return nullptr; }
    IArrayOfTextures* createArrayOfTextures(const ArrayOfTexturesDesc&) override { return nullptr; }
    ITextureObject* createTextureFromSource(ICommandBuffer*, ITextureObject*, int32_t, const void*) override
    {
        return nullptr;
    }
    void releaseTexture(ICommandBuffer*, ITextureObject*) override {}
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
};
