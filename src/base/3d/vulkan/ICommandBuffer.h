#pragma once
// The recording interfaces of the render device. The renderer records all GPU work through an
// ICommandBuffer: render targets, programs, buffers, descriptors, fixed-function states, draws,
// queries, resource transitions and copies. The device owns one primary buffer; secondary buffers
// are recorded on worker threads and closed into ICommandList objects that the primary executes.
#include <cstdint>

class IProgramObject;
class IVertexBuffer;
class IIndexBuffer;
class IVertexDeclaration;
class ITextureObject;
class ISamplerObject;
class IConstantBuffer;
class IStructBuffer;
class IArrayOfTextures;
class IRenderQuery;
class IDepthStencilState;
class IRasterizerState;
class IBlendState;
class IComputeCommandBuffer;

// Load actions: 0 contents not needed, 1 clear to the texture's clear value (or keep the old
// contents when the caller asks to keep contents), 2 and any other value keep the old contents.
// Store actions: 0 discard, 1 and any other value store.
struct RenderPassDesc
{
    struct ColourAttachment
    {
        ITextureObject* texture = nullptr;
        ITextureObject* resolveTexture = nullptr;
        uint32_t slice = 0;
        uint32_t depthSlice = 0;  // selects the view instead of the slice for 3D textures
        uint32_t mip = 0;
        uint32_t loadAction = 2;
        uint32_t storeAction = 1;
        uint32_t stateBefore = 5;
        uint32_t stateAfter = 5;
        uint8_t skip = 0;
    };
    static constexpr uint32_t MAX_COLOUR_ATTACHMENTS = 4;

    explicit RenderPassDesc(const char* debugName_ = nullptr) : debugName(debugName_) {}

    uint32_t colourCount = 0;
    ColourAttachment colourAttachments[MAX_COLOUR_ATTACHMENTS];
    ITextureObject* depthTexture = nullptr;
    // Copy target of the depth attachment after the pass.
    ITextureObject* depthResolveTexture = nullptr;
    uint32_t depthLoadAction = 2;
    uint32_t depthStoreAction = 1;
    uint32_t depthStateBefore = 5;
    uint32_t depthStateAfter = 5;
    // Depth tests without writes; the depth texture may then be sampled in the pass.
    uint8_t depthReadOnly = 0;
    const char* debugName;
    ITextureObject* shadingRateTexture = nullptr;
};

// Three counts (samplers, textures, buffers) and their {source index, binding} pairs, one list
// after the other.
struct ResourceTable
{
    uint8_t samplerCount = 0;
    uint8_t textureCount = 0;
    uint8_t bufferCount = 0;
    const uint16_t (*pairs)[2] = nullptr;
};

// Resource usages of the transition operations: 0 shader read, 1 unordered access, 3 indirect
// arguments (buffers), 4 shading-rate source, 5 unordered-access barrier (keeps the state),
// 6 release, 7 run the allocation's user callback.
struct TextureRange
{
    ITextureObject* texture;
    uint32_t usage;
    uint32_t baseMip;
    uint32_t mipCount;
    uint32_t baseSlice;
    uint32_t sliceCount;
};

struct BufferUsageRecord
{
    IStructBuffer* buffer;
    uint32_t usage;
};

struct DrawRecord
{
    uint32_t vertexCount;
    uint32_t instanceCount;
    uint32_t firstVertex;
    uint32_t firstInstance;
};

struct DrawIndexedRecord
{
    uint32_t indexCount;
    uint32_t instanceCount;
    uint32_t firstIndex;
    int32_t vertexOffset;
    uint32_t firstInstance;
};

// Primitive types: 0 triangle list, 1 triangle strip, 2 line list, 3 line strip, 4 point list.
enum PrimitiveType : uint32_t
{
    PRIMITIVE_TRIANGLE_LIST = 0,
    PRIMITIVE_TRIANGLE_STRIP = 1,
    PRIMITIVE_LINE_LIST = 2,
    PRIMITIVE_LINE_STRIP = 3,
    PRIMITIVE_POINT_LIST = 4,
};

// Recorded work of a secondary command buffer; executed once by the primary buffer, then deleted
// by the caller.
class ICommandList
{
public:
    virtual ~ICommandList() = default;
};

class ICommandBuffer
{
public:
    virtual ~ICommandBuffer() = default;
    virtual int32_t isSecondary() = 0;
    virtual IComputeCommandBuffer* getComputeCommandBuffer() = 0;
    virtual ICommandList* finish() = 0;
    virtual void beginBackBufferPass(uint32_t loadAction, uint32_t ignoredA, int32_t keepContents, uint32_t ignoredB,
                                     int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void endRenderPass() = 0;
    virtual void setRenderTargets(const RenderPassDesc* desc, int32_t keepContents, uint32_t ignored, int32_t x,
                                  int32_t y, int32_t width, int32_t height) = 0;
    virtual void endRenderTargets(uint32_t ignoredA, uint32_t ignoredB) = 0;
    virtual void setProgram(IProgramObject* program) = 0;
    // At most 5 streams.
    virtual void setVertexBuffers(IVertexBuffer* const* buffers, uint32_t count, IVertexDeclaration* declaration) = 0;
    virtual void setIndexBuffer(IIndexBuffer* buffer) = 0;
    virtual void setTexture(uint32_t index, ITextureObject* texture) = 0;
    virtual void setRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) = 0;
    virtual void setSampler(uint32_t binding, ISamplerObject* sampler) = 0;
    virtual void setConstantBuffer(uint32_t binding, IConstantBuffer* buffer) = 0;
    virtual void setStructBuffer(uint32_t index, IStructBuffer* buffer) = 0;
    virtual void setArrayOfTextures(IArrayOfTextures* array) = 0;
    virtual void setResourceTable(const ResourceTable* table, void* const* resources,
                                  ISamplerObject* const* samplers) = 0;
    // Transient uniform memory of the buffer's size, bound at the binding; the caller writes it.
    virtual void* allocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer) = 0;
    virtual void reservedOperation() = 0;
    virtual void resetState() = 0;
    virtual void setDepthStencilState(IDepthStencilState* state) = 0;
    virtual void setRasterizerState(IRasterizerState* state) = 0;
    virtual void setBlendState(IBlendState* state) = 0;
    virtual void setShadingRate(uint32_t rateKind, uint32_t combiner0, uint32_t combiner1) = 0;
    virtual void setShadingRateKind(uint32_t rateKind) = 0;
    virtual void beginMarker(const char* name) = 0;
    virtual void endMarker() = 0;
    virtual void draw(uint32_t count, uint32_t first, uint32_t primitiveType) = 0;
    virtual void drawInstanced(uint32_t count, uint32_t first, uint32_t instanceCount, uint32_t firstInstance,
                               uint32_t primitiveType) = 0;
    virtual void drawMulti(const DrawRecord* records, uint32_t recordCount, uint32_t primitiveType) = 0;
    virtual void drawMultiIndexed(const DrawIndexedRecord* records, uint32_t recordCount, uint32_t primitiveType) = 0;
    virtual void drawIndirect(uint32_t drawCount, IStructBuffer* buffer, uint32_t byteOffset,
                              uint32_t primitiveType) = 0;
    virtual void drawImmediateLines(const void* vertices, uint32_t stride, const void* attributes,
                                    uint32_t attributeStride, uint32_t lineCount, float width) = 0;
    virtual void drawImmediatePoints(const void* vertices, uint32_t stride, const void* attributes,
                                     uint32_t attributeStride, uint32_t pointCount, float size) = 0;
    virtual void drawImmediate(const void* vertices, uint32_t stride, const void* attributes, uint32_t attributeStride,
                               uint32_t primitiveType, uint32_t vertexCount) = 0;
    virtual void beginQuery(IRenderQuery* query) = 0;
    virtual void endQuery(IRenderQuery* query) = 0;
    virtual void transitionSubresources(uint32_t textureRangeCount, const TextureRange* textureRanges,
                                        uint32_t bufferCount, const BufferUsageRecord* buffers, uint32_t flags) = 0;
    virtual void transitionResources(uint32_t textureCount, ITextureObject* const* textures, uint32_t bufferCount,
                                     IStructBuffer* const* buffers, uint32_t usage, uint32_t flags) = 0;
    virtual void copyTexture(ITextureObject* source, uint32_t sourceMip, uint32_t sourceLayer, uint32_t sourceX,
                             uint32_t sourceY, uint32_t width, uint32_t height, ITextureObject* destination,
                             uint32_t destinationMip, uint32_t destinationLayer, uint32_t destinationX,
                             uint32_t destinationY) = 0;
    virtual void copyBufferToTexture(IStructBuffer* stagingBuffer, uint32_t byteOffset, uint32_t rowPitch,
                                     ITextureObject* texture, uint32_t mip, uint32_t layer, uint32_t x, uint32_t y,
                                     uint32_t width, uint32_t height) = 0;
    // Submits the recorded work and waits until the GPU has executed it.
    virtual void flush() = 0;
};

class IComputeCommandBuffer
{
public:
    // Destroys the whole command buffer.
    virtual ~IComputeCommandBuffer() = default;
    virtual int32_t isSecondary() = 0;
    virtual void setProgram(IProgramObject* program) = 0;
    virtual void setTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) = 0;
    virtual void setSampler(uint32_t binding, ISamplerObject* sampler) = 0;
    virtual void setRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) = 0;
    virtual void setConstantBuffer(uint32_t binding, IConstantBuffer* buffer) = 0;
    virtual void* allocateConstantBuffer(uint32_t binding, IConstantBuffer* buffer) = 0;
    virtual void reservedComputeOperation() = 0;
    virtual void setStructBuffer(uint32_t index, IStructBuffer* buffer) = 0;
    virtual void setArrayOfTextures(IArrayOfTextures* array) = 0;
    virtual void setRWStructBuffer(uint32_t index, IStructBuffer* buffer) = 0;
    virtual void dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;
    virtual void dispatchIndirect(IStructBuffer* buffer, uint32_t byteOffset) = 0;
    virtual void resetState() = 0;
};
