// The instancing vertex buffer pool on lavapipe: a shared mesh drawn once per instance from the
// instance data the pool mapped lands where the instances say, in their colours; software-instanced
// data reaches struct buffers and buffer textures intact.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "RendererDevice.h"
#include "base/3d/renderer/VertexBufferPool.h"
#include "base/3d/vulkan/IShaderCompiler.h"
#include "base/3d/vulkan/IShaderCreator.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/VulkanBufferResource.h"
#include "base/3d/vulkan/VulkanGPUFence.h"
#include "base/3d/vulkan/VulkanTextureObject.h"

namespace vertex_buffer_pool_lavapipe_test
{
// Per vertex a position (offset from the instance); per instance a position in clip space and a
// colour: 8 + 12 = 20 bytes.
const char* const INSTANCED_VERTEX_SHADER =
    "struct VSIn { [[vk::location(0)]] float3 pos : POSITION;\n"
    "  [[vk::location(1)]] float2 instancePos : BLENDWEIGHT;\n"
    "  [[vk::location(2)]] float3 instanceColour : NORMAL; };\n"
    "struct VSOut { float4 pos : SV_POSITION; float3 colour : COLOR0;\n"
    "  [[vk::builtin(\"PointSize\")]] float size : PSIZE; };\n"
    "VSOut main(VSIn input) { VSOut o; o.pos = float4(input.pos.xy + input.instancePos, 0.0, 1.0);\n"
    "  o.colour = input.instanceColour; o.size = 1.0; return o; }\n";
const char* const COLOUR_PIXEL_SHADER =
    "float4 main(float4 pos : SV_POSITION, float3 colour : COLOR0) : SV_TARGET { return float4(colour, 1.0); }\n";

struct Instance
{
    float x, y;
    float r, g, b;
};
static_assert(sizeof(Instance) == InstanceDataBuffer::STRIDE);

class InstancingDevice : public testutil::RendererDevice
{
protected:
    void TearDown() override
    {
        mPool.clear();
        mProgram.reset();
        mShaders.clear();
        if (mDevice != nullptr)
            drawFrame();
        testutil::RendererDevice::TearDown();
    }

    IShaderObject* makeShader(const char* text, uint32_t stage)
    {
        CompiledShaderBlob blob;
        if (!mDevice->getShaderCompiler()->compile({text, stage}, blob))
            return nullptr;
        IShaderObject* shader = mDevice->getShaderCreator()->createShaderObject(&blob);
        delete[] blob.data;
        mShaders.emplace_back(shader);
        return shader;
    }

    bool waitFor(const BufferCopyCompletion& completion)
    {
        VulkanGPUFence fence(completion.syncPoint, completion.target);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!fence.isSignaled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fence.isSignaled();
    }

    VertexBufferPool mPool;
    std::vector<std::unique_ptr<IShaderObject>> mShaders;
    std::unique_ptr<IProgramObject> mProgram;
};

TEST_F(InstancingDevice, InstancesDrawnFromThePoolsBuffersLandInTheirColours)
{
    ProgramDesc programDesc;
    programDesc.vertexShader = makeShader(INSTANCED_VERTEX_SHADER, SHADER_STAGE_VERTEX);
    programDesc.pixelShader = makeShader(COLOUR_PIXEL_SHADER, SHADER_STAGE_FRAGMENT);
    ASSERT_NE(programDesc.vertexShader, nullptr) << mLog.all();
    ASSERT_NE(programDesc.pixelShader, nullptr) << mLog.all();
    mProgram.reset(mDevice->getShaderCreator()->createProgram(programDesc));
    ASSERT_NE(mProgram, nullptr);

    // A one-vertex mesh at the instance's own position.
    const float vertex[3] = {0.0f, 0.0f, 0.0f};
    const uint16_t index = 0;
    SharedInstanceMesh* mesh = mPool.acquire(12, 1, vertex, 1, &index, false, 0);
    mPool.createBuffers(mDevice.get(), mesh);
    ASSERT_NE(mesh->vertexBuffer, nullptr);
    ASSERT_NE(mesh->indexBuffer, nullptr);

    // Four instances at the centres of pixels (1, 1), (6, 1), (1, 6), (6, 6) of an 8 x 8 target;
    // clip-space y points up, rows run down.
    auto column = [](uint32_t pixel) { return (float(pixel) + 0.5f) / 4.0f - 1.0f; };
    auto row = [](uint32_t pixel) { return 1.0f - (float(pixel) + 0.5f) / 4.0f; };
    const Instance instances[4] = {{column(1), row(1), 1, 0, 0},
                                   {column(6), row(1), 0, 1, 0},
                                   {column(1), row(6), 0, 0, 1},
                                   {column(6), row(6), 1, 1, 1}};
    InstanceDataBuffer* record = mPool.createInstanceData(this, 2, 8);
    InstanceWrite write = mPool.writeInstances(record, 4, mDevice.get());
    ASSERT_NE(write.data, nullptr);
    EXPECT_EQ(record->capacity, 4u);  // grown to exactly the count
    EXPECT_EQ(write.count, 4u);
    std::memcpy(write.data, instances, sizeof(instances));
    record->vertexBuffer->unlock(mMain);

    VertexDeclarationDesc layout;
    layout.streamCount = 2;
    layout.streamInputRate[1] = 1;
    layout.attributeFormat[0] = 3;  // float3 position, stream 0
    layout.attributeFormat[1] = 2;  // float2 instance position, stream 1
    layout.attributeStream[1] = 1;
    layout.attributeFormat[2] = 3;  // float3 instance colour, stream 1
    layout.attributeStream[2] = 1;
    std::unique_ptr<IVertexDeclaration> declaration(mDevice->createVertexDeclaration(layout));
    ASSERT_EQ(declaration->getStreamStride(1), InstanceDataBuffer::STRIDE);

    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 8, black);
    RenderPassDesc pass("instancing");
    pass.colourCount = 1;
    pass.colourAttachments[0].texture = target;
    pass.colourAttachments[0].loadAction = 1;
    mMain->setRenderTargets(&pass, 0, 0, 0, 0, 8, 8);
    static_cast<ICommandBuffer*>(mMain)->setProgram(mProgram.get());
    IVertexBuffer* streams[2] = {mesh->vertexBuffer, record->vertexBuffer};
    mMain->setVertexBuffers(streams, 2, declaration.get());
    mMain->setIndexBuffer(mesh->indexBuffer);
    const DrawIndexedRecord draw{1, write.count, 0, 0, 0};
    mMain->drawMultiIndexed(&draw, 1, PRIMITIVE_POINT_LIST);
    mMain->endRenderPass();

    std::vector<uint8_t> pixels = readRgba(target);
    ASSERT_EQ(pixels.size(), 8u * 8 * 4);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &pixels[(size_t(y) * 8 + x) * 4];
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(pixel(1, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(6, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(1, 6), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(6, 6), (std::vector<uint8_t>{255, 255, 255, 255}));
    const uint8_t blackBytes[4] = {0, 0, 0, 255};
    EXPECT_EQ(countOther(pixels, blackBytes), 4u);
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();

    mPool.destroyInstanceData(record);
    mDevice->releaseTexture(mMain, target);
}

TEST_F(InstancingDevice, SoftwareInstanceDataReachesItsStructBuffer)
{
    InstanceDataBuffer* record = mPool.createInstanceData(this, 8, 8);
    record->softwareInstancing = 1;
    std::vector<uint8_t> data(8 * InstanceDataBuffer::STRIDE);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 11 + 3);
    InstanceWrite write = mPool.writeInstances(record, 8, mDevice.get());
    ASSERT_NE(write.data, nullptr);
    std::memcpy(write.data, data.data(), data.size());
    record->structBuffer->unlock(mMain);

    std::unique_ptr<IStagingBuffer> staging(mDevice->createStagingBuffer());
    BufferCopyCompletion completion;
    ASSERT_TRUE(record->structBuffer->copyToStagingBuffer(mMain, mDevice.get(), staging.get(), 0, 8, completion));
    drawFrame();
    ASSERT_TRUE(waitFor(completion));
    const auto* mapped = static_cast<const uint8_t*>(staging->map(nullptr, 0, static_cast<uint32_t>(data.size())));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + data.size()), data);
    staging->unmap();
    mPool.destroyInstanceData(record);
}

TEST_F(InstancingDevice, SoftwareInstancedMeshVerticesReachTheBufferTexture)
{
    std::vector<uint8_t> vertices(5 * 32);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = static_cast<uint8_t>(255 - i);
    const uint16_t indices[3] = {0, 1, 2};
    SharedInstanceMesh* mesh = mPool.acquire(32, 5, vertices.data(), 3, indices, true, 0);
    mPool.createBuffers(mDevice.get(), mesh);
    auto* texture = static_cast<VulkanTextureObject*>(mesh->instancingTexture);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 10u);
    VulkanBufferResource* buffer = texture->getBufferResource();
    ASSERT_NE(buffer, nullptr);
    mMain->flush();
    const BufferRange range = buffer->getRange();
    ASSERT_NE(range.mappedPointer, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(range.mappedPointer, range.mappedPointer + vertices.size()), vertices);
    EXPECT_EQ(mesh->indexBuffer->getSize(), 13107u * 3 * 2);  // 65536 / 5 copies
}
}
