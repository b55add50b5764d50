#pragma once
// A render device, command buffer and window that only do what the profiler and the display
// monitor call: queries read a GPU clock the test advances, the command buffer records the calls
// as text, the window reports a size the test sets. Everything else is an empty stub.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/IRenderWindow.h"

namespace test_render_device
{
struct TestRenderQuery : IRenderQuery
{
    TestRenderQuery(int32_t type_, int* liveCount_) : type(type_), liveCount(liveCount_) { ++*liveCount; }
    ~TestRenderQuery() override { --*liveCount; }

    int32_t type;
    int* liveCount;
    uint64_t begin = 0;
    uint64_t end = 0;
    bool hasBegin = false;
    bool hasEnd = false;
};

class TestCommandBuffer : public ICommandBuffer
{
public:
    // The GPU time written by the next timestamp.
    uint64_t gpuClock = 0;
    std::vector<std::string> calls;

    void beginMarker(const char* name) override { calls.push_back(std::string("marker ") + name); }
    void endMarker() override { calls.push_back("endMarker"); }
    void beginQuery(IRenderQuery* query) override
    {
        auto* q = static_cast<TestRenderQuery*>(query);
        calls.push_back("beginQuery");
        q->begin = gpuClock;
        q->hasBegin = true;
    }
    void endQuery(IRenderQuery* query) override
    {
        auto* q = static_cast<TestRenderQuery*>(query);
        calls.push_back("endQuery");
        q->end = gpuClock;
        q->hasEnd = true;
        if (q->type == 0)
            q->hasBegin = true;
    }
    void beginBackBufferPass(uint32_t, uint32_t, int32_t, uint32_t, int32_t x, int32_t y, int32_t width,
                             int32_t height) override
    {
        calls.push_back("pass " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                        std::to_string(height));
    }
    void endRenderPass() override { calls.push_back("endPass"); }
    size_t countCalls(const std::string& call) const
    {
        size_t n = 0;
        for (const std::string& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }

    int32_t isSecondary() override { return 0; }
    IComputeCommandBuffer* getComputeCommandBuffer() override { return nullptr; }
    ICommandList* finish() override { return nullptr; }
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
    void draw(uint32_t, uint32_t, uint32_t) override {}
    void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void drawMulti(const DrawRecord*, uint32_t, uint32_t) override {}
    void drawMultiIndexed(const DrawIndexedRecord*, uint32_t, uint32_t) override {}
    void drawIndirect(uint32_t, IStructBuffer*, uint32_t, uint32_t) override {}
    void drawImmediateLines(const void*, uint32_t, const void*, uint32_t, uint32_t, float) override {}
    void drawImmediatePoints(const void*, uint32_t, const void*, uint32_t, uint32_t, float) override {}
    void drawImmediate(const void*, uint32_t, const void*, uint32_t, uint32_t, uint32_t) override {}
    void transitionSubresources(uint32_t, const TextureRange*, uint32_t, const BufferUsageRecord*, uint32_t) override {}
    void transitionResources(uint32_t, ITextureObject* const*, uint32_t, IStructBuffer* const*, uint32_t,
                             uint32_t) override
    {
    }
    void copyTexture(ITextureObject*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ITextureObject*,
                     uint32_t, uint32_t, uint32_t, uint32_t) override
    {
    }
    void copyBufferToTexture(IStructBuffer*, uint32_t, uint32_t, ITextureObject*, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t, uint32_t) override
    {
    }
    void flush() override {}
};

class TestRenderWindow : public IRenderWindow
{
public:
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t colorSpace = 1;
    void* nativeHandle = nullptr;

    uint32_t getWidth() override { return width; }
    uint32_t getHeight() override { return height; }
    uint32_t getColorSpace() override { return colorSpace; }
    void getHdrDisplayInfo(HdrDisplayInfo& info) override { info = {1, 0, 600.0f, 0}; }
    void* getNativeHandle() override { return nativeHandle; }

    int32_t windowSystemHookA() override { return 0; }
    bool screenshot(void*, void*, PixelFormat) override { return false; }
    uint32_t getScreenshotSize(PixelFormat) override { return 0; }
    bool windowSystemQueryA() override { return false; }
    int32_t windowSystemHookB() override { return 0; }
    int32_t windowSystemHookC() override { return 0; }
    int32_t windowSystemHookD() override { return 0; }
    uint32_t getCreationWidth() override { return 0; }
    uint32_t getCreationHeight() override { return 0; }
    void windowSystemHookE() override {}
    bool isExclusiveFullscreen() override { return false; }
    void setSize(uint32_t, uint32_t) override {}
    void windowSystemHookF() override {}
    void present() override {}
    void getRefreshRate(uint32_t&, uint32_t&) override {}
    void addEventListener(IRenderWindowEventListener*) override {}
    void windowSystemHookG() override {}
    void windowSystemHookH() override {}
    bool windowSystemQueryB() override { return false; }
    void beforeOpenExternalPage() override {}
    float windowSystemQueryFloat() override { return 0; }
    bool windowSystemQueryFour(uint32_t&, uint32_t&, uint32_t&, uint32_t&) override { return false; }
    bool usesFixedBackBuffer() override { return false; }
    uint32_t getWindowWidth() override { return width; }
    uint32_t getWindowHeight() override { return height; }
};

class TestRenderDevice : public IRenderDevice
{
public:
    RenderDeviceCaps caps;
    TestCommandBuffer commandBuffer;
    TestRenderWindow window;
    bool hasWindow = true;
    int liveQueries = 0;
    int createdQueries = 0;
    std::vector<int32_t> createdTypes;

    IRenderQuery* createRenderQuery(const RenderQueryDesc& desc) override
    {
        ++createdQueries;
        createdTypes.push_back(desc.type);
        return new TestRenderQuery(desc.type, &liveQueries);
    }
    // As the Vulkan device: end minus begin, or the end value when begin is larger.
    bool getRenderQueryResult(IRenderQuery* query, bool, uint64_t* result) override
    {
        *result = 0;
        auto* q = static_cast<TestRenderQuery*>(query);
        if (!q->hasBegin || !q->hasEnd)
            return false;
        *result = q->type == 0 ? q->end : (q->end > q->begin ? q->end - q->begin : q->end);
        return true;
    }
    const RenderDeviceCaps* getCaps() override { return &caps; }
    IRenderWindow* getRenderWindow() override { return hasWindow ? &window : nullptr; }
    ICommandBuffer* getMainCommandBuffer() override { return &commandBuffer; }

    bool initialize(bool, uint64_t, uint64_t) override { return false; }
    bool init(bool, uint64_t, uint64_t) override { return false; }
    void setShaderCacheLocation(const char*, const char*) override {}
    void platformHookA() override {}
    int32_t getLastCreateStatus() override { return 0; }
    void getVideoMemoryInfo(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override {}
    void getAdapterMemoryInfo(uint64_t*, uint64_t*, uint64_t*, uint64_t*) override {}
    uint32_t getLargestVideoMemoryBlock() override { return 0; }
    uint64_t platformValue() override { return 0; }
    uint64_t platformQueryPairA(void*, int32_t*, int32_t*) override { return 0; }
    uint64_t platformQueryPairB(int32_t*, int32_t*) override { return 0; }
    IShaderCompiler* getShaderCompiler() override { return nullptr; }
    IShaderCreator* getShaderCreator() override { return nullptr; }
    void platformHookB() override {}
    void executeCommandList(ICommandList*) override {}
    bool beginBlockingWork() override { return false; }
    bool endBlockingWork() override { return false; }
    bool platformQueryA() override { return false; }
    void platformHookC() override {}
    bool platformQueryB() override { return false; }
    IRenderWindow* getOrCreateRenderWindow(const RenderWindowDesc&) override { return nullptr; }
    IDepthStencilState* createDepthStencilState(const DepthStencilDesc&) override { return nullptr; }
    IRasterizerState* createRasterizerState(const RasterizerDesc&) override { return nullptr; }
    IBlendState* createBlendState(const BlendDesc&) override { return nullptr; }
    ISamplerObject* createSamplerObject(const SamplerDesc&) override { return nullptr; }
    ITextureObject* createTexture(ICommandBuffer*, const TextureObjectDesc&) override { return nullptr; }
    IVertexBuffer* createVertexBuffer(ICommandBuffer*, const VertexBufferDesc&) override { return nullptr; }
    IIndexBuffer* createIndexBuffer(ICommandBuffer*, const IndexBufferDesc&) override { return nullptr; }
    IConstantBuffer* createConstantBuffer(ICommandBuffer*, const ConstantBufferDesc&) override { return nullptr; }
    IStructBuffer* createStructBuffer(ICommandBuffer*, const StructBufferDesc&) override { return nullptr; }
    IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc&) override { return nullptr; }
    ICommandBuffer* createCommandBuffer() override { return nullptr; }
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
    uint32_t getOpaqueDescSizeB() override { return 0; }
    void copyOpaqueDescA(const void*, void*) override {}
    void copyArrayOfTexturesDesc(const ArrayOfTexturesDesc*, ArrayOfTexturesDesc*) override {}
    void copyOpaqueDescB(const OpaqueDescB*, OpaqueDescB*) override {}
    bool initPlatform(uint64_t, uint64_t) override { return false; }
    IRenderWindow* createRenderWindow(const RenderWindowDesc&) override { return nullptr; }
};

// Installs a device as the process-wide one for its scope.
class ScopedTestRenderDevice
{
public:
    explicit ScopedTestRenderDevice(IRenderDevice* device)
        : mPrevious(getRenderDevice()), mPreviousKind(getRenderBackendKind())
    {
        setRenderDevice(device, RENDER_BACKEND_NULL);
    }
    ~ScopedTestRenderDevice() { setRenderDevice(mPrevious, mPreviousKind); }

private:
    IRenderDevice* mPrevious;
    int32_t mPreviousKind;
};
}
