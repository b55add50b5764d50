#pragma once
// Command buffers that only record the binding and transition calls they receive, for checking
// what a pass binds without a GPU.
#include <string>
#include <vector>

#include "base/3d/vulkan/ICommandBuffer.h"

namespace testutil
{
struct RecordedCall
{
    std::string what;
    uint32_t slot;
    const void* object;
    int32_t slice = 0;
    int32_t mip = 0;
};

class RecordingComputeCommandBuffer : public IComputeCommandBuffer
{
public:
    int32_t isSecondary() override { return 0; }
    void setProgram(IProgramObject* program) override { calls.push_back({"program", 0, program}); }
    void setTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) override
    {
        calls.push_back({"texture", index, texture, slice, mip});
    }
    void setSampler(uint32_t binding, ISamplerObject* sampler) override { calls.push_back({"sampler", binding, sampler}); }
    void setRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) override
    {
        calls.push_back({"rwtexture", index, texture, slice, mip});
    }
    void setConstantBuffer(uint32_t binding, IConstantBuffer* buffer) override
    {
        calls.push_back({"constants", binding, buffer});
    }
    void* allocateConstantBuffer(uint32_t, IConstantBuffer*) override { return nullptr; }
    void reservedComputeOperation() override {}
    void setStructBuffer(uint32_t index, IStructBuffer* buffer) override { calls.push_back({"buffer", index, buffer}); }
    void setArrayOfTextures(IArrayOfTextures*) override {}
    void setRWStructBuffer(uint32_t index, IStructBuffer* buffer) override
    {
        calls.push_back({"rwbuffer", index, buffer});
    }
    void dispatch(uint32_t, uint32_t, uint32_t) override {}
    void dispatchIndirect(IStructBuffer*, uint32_t) override {}
    void resetState() override {}

    std::vector<RecordedCall> calls;
};

// Records transitions; its compute side is a RecordingComputeCommandBuffer.
class RecordingCommandBuffer : public ICommandBuffer
{
public:
    struct Transition
    {
        std::vector<ITextureObject*> textures;
        std::vector<IStructBuffer*> buffers;
        uint32_t usage;
        uint32_t flags;
    };

    int32_t isSecondary() override { return 0; }
    IComputeCommandBuffer* getComputeCommandBuffer() override { return &compute; }
    ICommandList* finish() override { return nullptr; }
    void beginBackBufferPass(uint32_t, uint32_t, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void endRenderPass() override {}
    void setRenderTargets(const RenderPassDesc*, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void endRenderTargets(uint32_t, uint32_t) override {}
    void setProgram(IProgramObject* program) override { graphics.push_back({"program", 0, program}); }
    void setVertexBuffers(IVertexBuffer* const*, uint32_t, IVertexDeclaration*) override {}
    void setIndexBuffer(IIndexBuffer*) override {}
    void setTexture(uint32_t index, ITextureObject* texture) override { graphics.push_back({"texture", index, texture}); }
    void setRWTexture(uint32_t index, ITextureObject* texture, int32_t slice, int32_t mip) override
    {
        graphics.push_back({"rwtexture", index, texture, slice, mip});
    }
    void setSampler(uint32_t binding, ISamplerObject* sampler) override
    {
        graphics.push_back({"sampler", binding, sampler});
    }
    void setConstantBuffer(uint32_t binding, IConstantBuffer* buffer) override
    {
        graphics.push_back({"constants", binding, buffer});
    }
    void setStructBuffer(uint32_t index, IStructBuffer* buffer) override { graphics.push_back({"buffer", index, buffer}); }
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
                             IStructBuffer* const* buffers, uint32_t usage, uint32_t flags) override
    {
        transitions.push_back({std::vector<ITextureObject*>(textures, textures + textureCount),
                               std::vector<IStructBuffer*>(buffers, buffers + bufferCount), usage, flags});
    }
    void copyTexture(ITextureObject*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ITextureObject*,
                     uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void copyBufferToTexture(IStructBuffer*, uint32_t, uint32_t, ITextureObject*, uint32_t, uint32_t, uint32_t,
                             uint32_t, uint32_t, uint32_t) override {}
    void flush() override {}

    RecordingComputeCommandBuffer compute;
    std::vector<RecordedCall> graphics;
    std::vector<Transition> transitions;
};
}
