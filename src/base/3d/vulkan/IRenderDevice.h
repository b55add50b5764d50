#pragma once
// The GPU abstraction through which the renderer, terrain, lighting, post-processing, texture
// streaming and the editor viewport reach the graphics card. Objects returned by the create
// operations belong to the caller and are deleted by it; the device keeps only its state, sampler,
// layout and pipeline caches and its list of command buffers.
#include <cstdint>

#include "base/3d/vulkan/RenderDeviceCaps.h"

class ICommandBuffer;
class ICommandList;
class IRenderWindow;
class IShaderCompiler;
class IShaderCreator;
class ITextureObject;
class IVertexBuffer;
class IIndexBuffer;
class IConstantBuffer;
class IStructBuffer;
class IStagingBuffer;
class IVertexDeclaration;
class IArrayOfTextures;
struct RenderWindowDesc;
struct TextureObjectDesc;
struct VertexBufferDesc;
struct IndexBufferDesc;
struct ConstantBufferDesc;
struct StructBufferDesc;
struct VertexDeclarationDesc;
struct ArrayOfTexturesDesc;

// Backend kinds of the process-wide device; only RENDER_BACKEND_VULKAN has an implementation.
enum RenderBackendKind : int32_t
{
    RENDER_BACKEND_D3D12 = 0,
    RENDER_BACKEND_GNM = 1,
    RENDER_BACKEND_PS5 = 2,
    RENDER_BACKEND_NVN = 3,
    RENDER_BACKEND_METAL = 4,
    RENDER_BACKEND_VULKAN = 5,
    RENDER_BACKEND_NULL = 6,
    RENDER_BACKEND_NULL_TRACKING = 7,
};

// Last create status of a device.
enum RenderCreateStatus : int32_t
{
    RENDER_CREATE_OK = 0,
    RENDER_CREATE_DRIVER_OUTDATED = 10,
    RENDER_CREATE_FAILED = 12,
};

class IGPUFence
{
public:
    virtual ~IGPUFence() = default;
    // Whether the GPU work the fence was armed with has finished; a new fence is signaled.
    virtual bool isSignaled() = 0;
};

class IRenderQuery
{
public:
    virtual ~IRenderQuery() = default;
};

class IDepthStencilState
{
public:
    virtual ~IDepthStencilState() = default;
};

class IRasterizerState
{
public:
    virtual ~IRasterizerState() = default;
};

class IBlendState
{
public:
    virtual ~IBlendState() = default;
};

class ISamplerObject
{
public:
    virtual ~ISamplerObject() = default;
    virtual const char* getDescription() = 0;
};

// Compare functions: 0 never, 1 always, 2 less, 3 less-or-equal, 4 equal, 5 not-equal,
// 6 greater-or-equal, 7 greater.
struct DepthStencilDesc
{
    uint8_t depthWrite = 0;
    int32_t depthCompare = 0;
};

// The identity of a rasterizer state is every member but depthFormat.
struct RasterizerDesc
{
    int32_t fillMode = 1;  // 0 wireframe, otherwise solid
    int32_t cullMode = 1;  // 0 none, 1 back faces, 2 front faces
    double depthBias = 0.0;  // in depth-buffer units of the target format
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    uint8_t depthClipEnable = 1;
    uint8_t depthClipEnable2 = 1;
    uint8_t rasterFlagA = 0;
    uint8_t rasterFlagB = 1;
    uint8_t antialiasedLines = 0;
    int32_t depthFormat = 0;  // engine pixel format of the depth target
};

// Blend factors: 0 one, 1 zero, 2 destination colour, 3 source colour, 4 one minus destination
// colour, 5 one minus source colour, 6 destination alpha, 7 source alpha, 8 one minus destination
// alpha, 9 one minus source alpha. The default writes all channels unblended.
struct BlendDesc
{
    static constexpr int NUM_TARGETS = 4;
    int32_t srcColor[NUM_TARGETS] = {0, 0, 0, 0};
    int32_t dstColor[NUM_TARGETS] = {1, 1, 1, 1};
    int32_t srcAlpha[NUM_TARGETS] = {0, 0, 0, 0};
    int32_t dstAlpha[NUM_TARGETS] = {1, 1, 1, 1};
    uint8_t writeRed[NUM_TARGETS] = {1, 1, 1, 1};
    uint8_t writeGreen[NUM_TARGETS] = {1, 1, 1, 1};
    uint8_t writeBlue[NUM_TARGETS] = {1, 1, 1, 1};
    uint8_t writeAlpha[NUM_TARGETS] = {1, 1, 1, 1};
};

// The identity is every member but debugName.
struct SamplerDesc
{
    int32_t filter = 0;  // 0 point, 1 linear, 2 linear with linear mips, 3 anisotropic
    int32_t addressU = 0;  // 0 wrap, 1 mirror, 2 clamp; other values clamp
    int32_t addressV = 0;
    int32_t addressW = 0;
    uint32_t maxAnisotropy = 0;
    float mipLodBias = 0.0f;
    uint8_t compare = 0;
    const char* debugName = nullptr;
};

struct RenderQueryDesc
{
    int32_t type = 0;  // 0 timestamp, 1 time range
};

// The 12-byte record that copyOpaqueDescB copies.
struct OpaqueDescB
{
    uint64_t value;
    uint32_t extra;
};

class IRenderDevice
{
public:
    virtual ~IRenderDevice() = default;

    virtual bool initialize(bool printInfo, uint64_t platformArgA, uint64_t platformArgB) = 0;
    // False leaves a device that may only be deleted.
    virtual bool init(bool printInfo, uint64_t platformArgA, uint64_t platformArgB) = 0;
    virtual void setShaderCacheLocation(const char* cacheFolder, const char* cacheName) = 0;
    virtual void platformHookA() = 0;
    virtual int32_t getLastCreateStatus() = 0;
    // Valid from init on; the same record for the device's lifetime, safe from any thread.
    virtual const RenderDeviceCaps* getCaps() = 0;
    virtual void getVideoMemoryInfo(uint64_t* localUsage, uint64_t* localUnoccupied, uint64_t* localBudget,
                                    uint64_t* otherUsage, uint64_t* otherUnoccupied, uint64_t* otherBudget) = 0;
    virtual void getAdapterMemoryInfo(uint64_t* localAllocated, uint64_t localStats[7], uint64_t* otherAllocated,
                                      uint64_t otherStats[7]) = 0;
    virtual uint32_t getLargestVideoMemoryBlock() = 0;
    virtual uint64_t platformValue() = 0;
    virtual uint64_t platformQueryPairA(void* handle, int32_t* outA, int32_t* outB) = 0;
    virtual uint64_t platformQueryPairB(int32_t* outA, int32_t* outB) = 0;
    virtual IRenderWindow* getRenderWindow() = 0;
    virtual IShaderCompiler* getShaderCompiler() = 0;
    virtual IShaderCreator* getShaderCreator() = 0;
    virtual void platformHookB() = 0;
    // The caller deletes the list afterwards.
    virtual void executeCommandList(ICommandList* commandList) = 0;
    // endBlockingWork is called only when beginBlockingWork returned true.
    // A bracket around a burst of resource creation such as a scene load; true when one was opened
    // (and endResourceLoading must close it). Devices that need none keep these.
    virtual bool beginResourceLoading() { return false; }
    virtual void endResourceLoading() {}
    virtual bool beginBlockingWork() = 0;
    virtual bool endBlockingWork() = 0;
    virtual bool platformQueryA() = 0;
    virtual void platformHookC() = 0;
    virtual bool platformQueryB() = 0;
    virtual bool getRenderQueryResult(IRenderQuery* query, bool wait, uint64_t* result) = 0;
    virtual IRenderWindow* getOrCreateRenderWindow(const RenderWindowDesc& desc) = 0;
    virtual IDepthStencilState* createDepthStencilState(const DepthStencilDesc& desc) = 0;
    virtual IRasterizerState* createRasterizerState(const RasterizerDesc& desc) = 0;
    virtual IBlendState* createBlendState(const BlendDesc& desc) = 0;
    virtual ISamplerObject* createSamplerObject(const SamplerDesc& desc) = 0;
    virtual ITextureObject* createTexture(ICommandBuffer* commandBuffer, const TextureObjectDesc& desc) = 0;
    virtual IVertexBuffer* createVertexBuffer(ICommandBuffer* commandBuffer, const VertexBufferDesc& desc) = 0;
    virtual IIndexBuffer* createIndexBuffer(ICommandBuffer* commandBuffer, const IndexBufferDesc& desc) = 0;
    virtual IConstantBuffer* createConstantBuffer(ICommandBuffer* commandBuffer, const ConstantBufferDesc& desc) = 0;
    virtual IStructBuffer* createStructBuffer(ICommandBuffer* commandBuffer, const StructBufferDesc& desc) = 0;
    virtual IVertexDeclaration* createVertexDeclaration(const VertexDeclarationDesc& desc) = 0;
    virtual ICommandBuffer* createCommandBuffer() = 0;
    virtual ICommandBuffer* getMainCommandBuffer() = 0;
    virtual IRenderQuery* createRenderQuery(const RenderQueryDesc& desc) = 0;
    virtual IStagingBuffer* createStagingBuffer() = 0;
    virtual IGPUFence* createGPUFence() = 0;
    virtual IArrayOfTextures* createArrayOfTextures(const ArrayOfTexturesDesc& desc) = 0;
    // For texture streaming: a texture whose mip chain is the source's shifted by mipOffset; the
    // pixel data holds the new top levels when the offset is positive. Null on failure.
    virtual ITextureObject* createTextureFromSource(ICommandBuffer* commandBuffer, ITextureObject* source,
                                                    int32_t mipOffset, const void* topLevelData) = 0;
    virtual void releaseTexture(ICommandBuffer* commandBuffer, ITextureObject* texture) = 0;
    virtual bool updateTextureFromSource(ICommandBuffer* commandBuffer, ITextureObject* source,
                                         ITextureObject* target) = 0;
    virtual uint32_t getOpaqueDescSizeA() = 0;
    virtual uint32_t getArrayOfTexturesDescSize() = 0;
    virtual uint32_t getOpaqueDescSizeB() = 0;
    virtual void copyOpaqueDescA(const void* from, void* to) = 0;
    virtual void copyArrayOfTexturesDesc(const ArrayOfTexturesDesc* from, ArrayOfTexturesDesc* to) = 0;
    virtual void copyOpaqueDescB(const OpaqueDescB* from, OpaqueDescB* to) = 0;
    virtual bool initPlatform(uint64_t platformArgA, uint64_t platformArgB) = 0;
    virtual IRenderWindow* createRenderWindow(const RenderWindowDesc& desc) = 0;
};

// The usage-kind bits (the buffer CPU-access bits 1, 2, 4 and 8) that the platform's device supports,
// the same for the whole process.
uint32_t getSupportedUsageMask();
// A requested usage word as every creator of a device object hands it over: unchanged when it shares
// a bit with the supported mask, else with bit 0x1 added.
uint32_t resolveUsageFlags(uint32_t usage);

// The process-wide device and its backend kind. setRenderDevice does not delete a previous device;
// its owner (the viewport) does that before installing the new one.
IRenderDevice* getRenderDevice();
int32_t getRenderBackendKind();
void setRenderDevice(IRenderDevice* device, int32_t backendKind);

// The display name of a backend kind: "Direct 3D 12", "GNM", "PS5", "NVN", "Metal", "Vulkan",
// "NULL", "NULL TRACKING", else "Unknown".
const char* getRenderBackendName(int32_t backendKind);

// The process-wide render-device type the viewport sets with the device (0 with the Vulkan device);
// the shader preamble names its platform by it.
int32_t getRenderDeviceType();
void setRenderDeviceType(int32_t type);
