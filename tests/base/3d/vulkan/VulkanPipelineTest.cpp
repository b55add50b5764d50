#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "WindowedDevice.h"
#include "base/3d/vulkan/IArrayOfTextures.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IShaderCreator.h"
#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/VulkanPresentShaders.h"
#include "base/3d/vulkan/VulkanProgramObject.h"
#include "base/3d/vulkan/VulkanStateObjects.h"

namespace vulkan_pipeline_test
{
constexpr uint8_t RED[4] = {255, 0, 0, 255};
constexpr uint8_t GREEN[4] = {0, 255, 0, 255};
constexpr uint8_t BLUE[4] = {0, 0, 255, 255};
constexpr uint8_t WHITE[4] = {255, 255, 255, 255};

const char* const POSITION_VERTEX_SHADER =
    "struct VSIn { [[vk::location(0)]] float3 pos : POSITION; };\n"
    "struct VSOut { float4 pos : SV_POSITION; [[vk::builtin(\"PointSize\")]] float size : PSIZE; };\n"
    "VSOut main(VSIn input) { VSOut o; o.pos = float4(input.pos, 1.0); o.size = 1.0; return o; }\n";
const char* const CONSTANT_PIXEL_SHADER = "float4 main() : SV_TARGET { return float4(1.0, 0.0, 1.0, 1.0); }\n";
const char* const BINDLESS_PIXEL_SHADER =
    "Texture2D g_bindlessTex2D[] : register(t0, space1);\n"
    "float4 main(float4 pos : SV_POSITION) : SV_TARGET { return g_bindlessTex2D[3].Load(int3(0, 0, 0)); }\n";
}

class PipelineDevice : public testutil::WindowedDevice
{
protected:
    void TearDown() override
    {
        for (IProgramObject* program : mPrograms)
            delete program;
        mShaders.clear();
        testutil::WindowedDevice::TearDown();
    }

    ICommandBuffer* gfx() { return mMain; }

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

    VulkanProgramObject* makeProgram(const char* vertexText, const char* pixelText)
    {
        ProgramDesc desc;
        desc.vertexShader = makeShader(vertexText, SHADER_STAGE_VERTEX);
        desc.pixelShader = makeShader(pixelText, SHADER_STAGE_FRAGMENT);
        if (desc.vertexShader == nullptr || desc.pixelShader == nullptr)
            return nullptr;
        IProgramObject* program = mDevice->getShaderCreator()->createProgram(desc);
        mPrograms.push_back(program);
        return static_cast<VulkanProgramObject*>(program);
    }

    ITextureObject* makeTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
    {
        TextureObjectDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = PF_BYTE_RGBA32;
        desc.initialData = rgba.data();
        return mDevice->createTexture(mMain, desc);
    }

    void beginTarget(ITextureObject* target, uint32_t size)
    {
        RenderPassDesc desc("pipeline test");
        desc.colourCount = 1;
        desc.colourAttachments[0].texture = target;
        desc.colourAttachments[0].loadAction = 1;
        mMain->setRenderTargets(&desc, 0, 0, 0, 0, static_cast<int32_t>(size), static_cast<int32_t>(size));
    }

    std::vector<uint8_t> readPixels(ITextureObject* target, uint32_t size)
    {
        std::vector<uint8_t> pixels(size * size * 4, 0);
        EXPECT_TRUE(target->readBack(mMain, pixels.data(), 0, 0, 0));
        return pixels;
    }

    std::vector<std::unique_ptr<IShaderObject>> mShaders;
    std::vector<IProgramObject*> mPrograms;
};

namespace vulkan_pipeline_test
{
::testing::AssertionResult pixelIs(const std::vector<uint8_t>& pixels, uint32_t size, uint32_t x, uint32_t y,
                                   const uint8_t* expected)
{
    const uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
    if (std::memcmp(p, expected, 4) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << "," << int(p[1])
                                         << "," << int(p[2]) << "," << int(p[3]);
}
}

TEST_F(PipelineDevice, StatesAreCachedByDescription)
{
    BlendDesc additive;
    additive.srcColor[0] = 0;
    additive.dstColor[0] = 0;
    std::unique_ptr<IBlendState> first(mDevice->createBlendState(additive));
    std::unique_ptr<IBlendState> second(mDevice->createBlendState(additive));
    auto* a = static_cast<VulkanBlendState*>(first.get());
    auto* b = static_cast<VulkanBlendState*>(second.get());
    EXPECT_EQ(a->getId(), b->getId());
    EXPECT_EQ(a->getCreateInfo(), b->getCreateInfo());
    EXPECT_EQ(VK_TRUE, a->getCreateInfo()->pAttachments[0].blendEnable);
    EXPECT_EQ(VK_FALSE, a->getCreateInfo()->pAttachments[1].blendEnable);

    // New depth-stencil descriptions get consecutive ids; an equal one shares its entry.
    std::vector<std::unique_ptr<IDepthStencilState>> depth;
    for (int32_t compare : {2, 5, 7, 2})
    {
        DepthStencilDesc desc;
        desc.depthWrite = 1;
        desc.depthCompare = compare;
        depth.emplace_back(mDevice->createDepthStencilState(desc));
    }
    auto depthId = [&](size_t i) { return static_cast<VulkanDepthStencilState*>(depth[i].get())->getId(); };
    EXPECT_EQ(depthId(0) + 1, depthId(1));
    EXPECT_EQ(depthId(1) + 1, depthId(2));
    EXPECT_EQ(depthId(0), depthId(3));

    struct BiasCase
    {
        double bias;
        int32_t format;
        float expected;
        VkBool32 enabled;
    };
    const BiasCase cases[] = {{2.0, PF_DEPTH16, 131072.0f, VK_TRUE}, {1.0, PF_DEPTH32, 8388608.0f, VK_TRUE},
                              {1.0, PF_DEPTH24, 16777216.0f, VK_TRUE}, {0.0, PF_DEPTH16, 0.0f, VK_FALSE}};
    for (const BiasCase& c : cases)
    {
        RasterizerDesc desc;
        desc.depthBias = c.bias;
        desc.depthFormat = c.format;
        std::unique_ptr<IRasterizerState> state(mDevice->createRasterizerState(desc));
        const VkPipelineRasterizationStateCreateInfo* info = static_cast<VulkanRasterizerState*>(state.get())->getCreateInfo();
        EXPECT_EQ(c.expected, info->depthBiasConstantFactor) << c.format;
        EXPECT_EQ(c.enabled, info->depthBiasEnable) << c.format;
    }

    SamplerDesc trilinear;
    trilinear.filter = 2;
    trilinear.debugName = "trilinear";
    std::unique_ptr<ISamplerObject> s1(mDevice->createSamplerObject(trilinear));
    trilinear.debugName = nullptr;
    std::unique_ptr<ISamplerObject> s2(mDevice->createSamplerObject(trilinear));
    EXPECT_EQ(static_cast<VulkanSamplerObject*>(s1.get())->getSampler(), static_cast<VulkanSamplerObject*>(s2.get())->getSampler());
    EXPECT_STREQ("trilinear", s1->getDescription());
    EXPECT_STREQ("", s2->getDescription());

    // A pure lookup of a key never made creates nothing.
    const uint32_t created = mDevice->getCreatedPipelineCount();
    PipelineEntry none = mDevice->getGraphicsPipeline(0x7FFFFull, nullptr, {});
    EXPECT_EQ(VK_NULL_HANDLE, none.pipeline);
    EXPECT_EQ(created, mDevice->getCreatedPipelineCount());
}

TEST_F(PipelineDevice, PresentProgramDrawsTheTextureUpright)
{
    using namespace vulkan_pipeline_test;
    auto* program = static_cast<VulkanProgramObject*>(mMain->getPresentProgram());
    ASSERT_NE(program, nullptr) << mLog.all();
    ASSERT_EQ(1u, program->getNumResources());
    EXPECT_STREQ("sceneTexture", program->getResourceName(0));
    EXPECT_EQ(0u, program->getResourceSlot(0));
    ASSERT_EQ(1u, program->getNumSamplers());
    EXPECT_STREQ("sceneSampler", program->getSamplerName(0));
    EXPECT_EQ(1u, program->getSamplerSlot(0));
    EXPECT_NE(VK_NULL_HANDLE, mMain->getDummyPipeline());

    std::vector<uint8_t> texels;
    for (const uint8_t* colour : {RED, GREEN, BLUE, WHITE})
        texels.insert(texels.end(), colour, colour + 4);
    ITextureObject* texture = makeTexture(2, 2, texels);
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 64);
    SamplerDesc point;
    point.addressU = point.addressV = point.addressW = 2;
    std::unique_ptr<ISamplerObject> sampler(mDevice->createSamplerObject(point));
    RasterizerDesc solid;
    solid.cullMode = 0;
    std::unique_ptr<IRasterizerState> rasterizer(mDevice->createRasterizerState(solid));

    beginTarget(target, 64);
    gfx()->setProgram(program);
    gfx()->setRasterizerState(rasterizer.get());
    gfx()->setVertexBuffers(nullptr, 0, nullptr);
    gfx()->setTexture(program->getResourceSlot(0), texture);
    gfx()->setSampler(program->getSamplerSlot(0), sampler.get());
    gfx()->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    mMain->endRenderPass();
    std::vector<uint8_t> pixels = readPixels(target, 64);
    EXPECT_TRUE(pixelIs(pixels, 64, 16, 16, RED));
    EXPECT_TRUE(pixelIs(pixels, 64, 48, 16, GREEN));
    EXPECT_TRUE(pixelIs(pixels, 64, 16, 48, BLUE));
    EXPECT_TRUE(pixelIs(pixels, 64, 48, 48, WHITE));
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();

    mDevice->releaseTexture(mMain, texture);
    mDevice->releaseTexture(mMain, target);
    drawFrame();
}

TEST_F(PipelineDevice, PipelinesAreMadeOncePerKeyAndMismatchedInputsAreReported)
{
    using namespace vulkan_pipeline_test;
    VulkanProgramObject* program = makeProgram(POSITION_VERTEX_SHADER, CONSTANT_PIXEL_SHADER);
    ASSERT_NE(program, nullptr) << mLog.all();
    EXPECT_EQ((std::vector<uint32_t>{0}), program->getVertexInputs());
    // The same two modules make the same program id.
    ProgramDesc again;
    again.vertexShader = mShaders[0].get();
    again.pixelShader = mShaders[1].get();
    std::unique_ptr<IProgramObject> twin(mDevice->getShaderCreator()->createProgram(again));
    EXPECT_EQ(program->getId(), static_cast<VulkanProgramObject*>(twin.get())->getId());

    const float corners[9] = {-0.5f, -0.5f, 0.0f, 0.5f, -0.5f, 0.0f, 0.0f, 0.5f, 0.0f};
    VertexBufferDesc bufferDesc;
    bufferDesc.size = sizeof(corners);
    bufferDesc.initialData = corners;
    std::unique_ptr<IVertexBuffer> vertices(mDevice->createVertexBuffer(mMain, bufferDesc));
    IVertexBuffer* stream = vertices.get();
    VertexDeclarationDesc positions;
    positions.streamCount = 1;
    positions.attributeFormat[0] = 3;
    std::unique_ptr<IVertexDeclaration> withPosition(mDevice->createVertexDeclaration(positions));
    VertexDeclarationDesc colours;
    colours.streamCount = 1;
    colours.attributeFormat[3] = 10;
    std::unique_ptr<IVertexDeclaration> withoutPosition(mDevice->createVertexDeclaration(colours));
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 32);

    const uint32_t before = mDevice->getCreatedPipelineCount();
    for (int round = 0; round < 2; ++round)
    {
        beginTarget(target, 32);
        gfx()->setProgram(program);
        gfx()->setVertexBuffers(&stream, 1, withPosition.get());
        gfx()->draw(3, 0, PRIMITIVE_POINT_LIST);
        gfx()->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
        mMain->endRenderPass();
        EXPECT_EQ(before + 2, mDevice->getCreatedPipelineCount()) << round;
        // The second round finds them in the pending map, later frames in the persistent one.
    }
    drawFrame();
    EXPECT_EQ(0u, mDevice->getPendingPipelineCount());
    beginTarget(target, 32);
    gfx()->setProgram(program);
    gfx()->setVertexBuffers(&stream, 1, withPosition.get());
    gfx()->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    mMain->endRenderPass();
    EXPECT_EQ(before + 2, mDevice->getCreatedPipelineCount());
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();

    mLog.clear();
    beginTarget(target, 32);
    gfx()->setProgram(program);
    gfx()->setVertexBuffers(&stream, 1, withoutPosition.get());
    gfx()->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    gfx()->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    mMain->endRenderPass();
    EXPECT_EQ("Error: Vertex buffer declaration does not match with vertex shader input.\n", mLog.all());
    EXPECT_EQ(before + 2, mDevice->getCreatedPipelineCount());

    mDevice->releaseTexture(mMain, target);
    drawFrame();
}

TEST_F(PipelineDevice, ArrayOfTexturesHandsOutSlotsAndShadersSampleThem)
{
    using namespace vulkan_pipeline_test;
    ITextureObject* black = makeTexture(1, 1, {0, 0, 0, 255});
    ITextureObject* colours[3] = {makeTexture(1, 1, {RED, RED + 4}), makeTexture(1, 1, {GREEN, GREEN + 4}),
                                  makeTexture(1, 1, {BLUE, BLUE + 4})};
    ArrayOfTexturesDesc desc;
    desc.counts[BINDLESS_TEXTURE_2D] = 4;
    desc.defaultTextures[BINDLESS_TEXTURE_2D] = black;
    std::unique_ptr<IArrayOfTextures> array(mDevice->createArrayOfTextures(desc));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(1u, array->allocateSlot(BINDLESS_TEXTURE_2D));
    EXPECT_EQ(2u, array->allocateSlot(BINDLESS_TEXTURE_2D));
    EXPECT_EQ(3u, array->allocateSlot(BINDLESS_TEXTURE_2D));
    array->freeSlot(mMain, BINDLESS_TEXTURE_2D, 2);
    EXPECT_EQ(2u, array->allocateSlot(BINDLESS_TEXTURE_2D));
    EXPECT_EQ(IArrayOfTextures::NO_SLOT, array->allocateSlot(BINDLESS_TEXTURE_2D));
    EXPECT_TRUE(mLog.contains("Error: no free slot left in the array of textures for kind 0.\n"));
    mLog.clear();
    for (uint32_t slot = 1; slot <= 3; ++slot)
        array->setTexture(mMain, BINDLESS_TEXTURE_2D, slot, colours[slot - 1]);
    array->flushUpdates();

    VulkanProgramObject* program = makeProgram(PRESENT_VERTEX_SHADER_TEXT, BINDLESS_PIXEL_SHADER);
    ASSERT_NE(program, nullptr) << mLog.all();
    EXPECT_TRUE(program->usesArrayOfTextures());
    EXPECT_EQ(0u, program->getNumResources());
    EXPECT_TRUE(program->getBindingList().empty());

    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 16);
    RasterizerDesc solid;
    solid.cullMode = 0;
    std::unique_ptr<IRasterizerState> rasterizer(mDevice->createRasterizerState(solid));
    beginTarget(target, 16);
    gfx()->setProgram(program);
    gfx()->setRasterizerState(rasterizer.get());
    gfx()->setArrayOfTextures(array.get());
    gfx()->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    mMain->endRenderPass();
    std::vector<uint8_t> pixels = readPixels(target, 16);
    EXPECT_TRUE(pixelIs(pixels, 16, 8, 8, BLUE));
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();

    mDevice->releaseTexture(mMain, target);
    drawFrame();
    array.reset();
    for (ITextureObject* texture : colours)
        mDevice->releaseTexture(mMain, texture);
    mDevice->releaseTexture(mMain, black);
    drawFrame();
}

TEST_F(PipelineDevice, ProgramsMergeStagesIntoSlotTablesAndSetDescriptions)
{
    const char* vertex =
        "Texture2D sharedTex : register(t5); SamplerState samp : register(s1);\n"
        "float4 main(uint id : SV_VertexID) : SV_POSITION { return sharedTex.SampleLevel(samp, float2(0, 0), 0); }\n";
    const char* pixel =
        "Texture2D sharedTex : register(t5); SamplerState samp : register(s1);\n"
        "RWTexture2D<float4> outTex : register(u7);\n"
        "float4 main(float4 p : SV_POSITION) : SV_TARGET {\n"
        "    float4 c = sharedTex.Sample(samp, p.xy); outTex[uint2(0, 0)] = c; return c; }\n";
    VulkanProgramObject* textures = makeProgram(vertex, pixel);
    ASSERT_NE(textures, nullptr) << mLog.all();
    EXPECT_EQ(5u, textures->getBaseBinding());
    ASSERT_EQ(1u, textures->getNumResources());
    EXPECT_STREQ("sharedTex", textures->getResourceName(0));
    EXPECT_EQ(0u, textures->getResourceSlot(0));
    ASSERT_EQ(1u, textures->getNumRWResources());
    EXPECT_EQ(2u, textures->getRWResourceSlot(0));
    ASSERT_EQ(1u, textures->getNumSamplers());
    EXPECT_EQ(1u, textures->getSamplerSlot(0));
    for (const MergedBinding& merged : textures->getMergedBindings())
    {
        if (merged.name == "sharedTex" || merged.name == "samp")
        {
            EXPECT_EQ(3u, merged.stageMask) << merged.name;
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{1, 5, 7}), textures->getBindingList());
    EXPECT_EQ(0u, textures->getDynamicOffsetCount());

    const char* buffers =
        "cbuffer Constants : register(b0) { float4 scale; };\n"
        "StructuredBuffer<float4> items : register(t2);\n"
        "float4 main(float4 p : SV_POSITION) : SV_TARGET { return items[0] * scale; }\n";
    VulkanProgramObject* program = makeProgram(PRESENT_VERTEX_SHADER_TEXT, buffers);
    ASSERT_NE(program, nullptr) << mLog.all();
    EXPECT_EQ((std::vector<uint32_t>{0, 2}), program->getBindingList());
    EXPECT_EQ(0, program->getDynamicOffsetIndex(0));
    EXPECT_EQ(1, program->getDynamicOffsetIndex(2));
    EXPECT_EQ(-1, program->getDynamicOffsetIndex(1));
    const std::vector<DescriptorSetBinding>& set = program->getSetDescription();
    ASSERT_EQ(3u, set.size());
    EXPECT_TRUE(set[0].used);
    EXPECT_EQ(static_cast<uint32_t>(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC), set[0].type);
    EXPECT_FALSE(set[1].used);
    EXPECT_EQ(static_cast<uint32_t>(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC), set[2].type);
    EXPECT_EQ(static_cast<uint32_t>(VK_SHADER_STAGE_FRAGMENT_BIT), set[2].stages);
    ASSERT_EQ(1u, program->getNumResources());
    EXPECT_EQ(0u, program->getResourceSlot(0));

    // A blob that is not one makes no shader.
    uint8_t garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CompiledShaderBlob blob{garbage, sizeof(garbage)};
    mLog.clear();
    EXPECT_EQ(nullptr, mDevice->getShaderCreator()->createShaderObject(&blob));
    EXPECT_EQ("Error: failed to create shader object.\n", mLog.all());
    drawFrame();
}

TEST_F(PipelineDevice, APurgedRasterizerIdComesBackWithoutItsOldPipelines)
{
    IProgramObject* program = mMain->getPresentProgram();
    ASSERT_NE(program, nullptr);
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 8);
    ITextureObject* texture = makeTexture(1, 1, {1, 2, 3, 4});
    std::unique_ptr<ISamplerObject> sampler(mDevice->createSamplerObject(SamplerDesc{}));
    auto drawWith = [&](IRasterizerState* state) {
        beginTarget(target, 8);
        gfx()->setProgram(program);
        gfx()->setTexture(0, texture);
        gfx()->setSampler(1, sampler.get());
        gfx()->setRasterizerState(state);
        gfx()->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
        mMain->endRenderPass();
    };
    auto idOf = [](IRasterizerState* state) { return static_cast<VulkanRasterizerState*>(state)->getId(); };

    RasterizerDesc first;
    first.slopeScaledDepthBias = 0.5f;
    std::unique_ptr<IRasterizerState> released(mDevice->createRasterizerState(first));
    const uint32_t releasedId = idOf(released.get());
    drawWith(released.get());
    drawFrame();
    const uint32_t created = mDevice->getCreatedPipelineCount();
    released.reset();

    std::vector<std::unique_ptr<IRasterizerState>> held;
    for (float bias = 1.0f; mDevice->getRasterizerStateCount() < 64; bias += 1.0f)
    {
        RasterizerDesc desc;
        desc.slopeScaledDepthBias = bias;
        held.emplace_back(mDevice->createRasterizerState(desc));
    }
    RasterizerDesc fresh;
    fresh.slopeScaledDepthBias = -1.0f;
    std::unique_ptr<IRasterizerState> reused(mDevice->createRasterizerState(fresh));
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(releasedId, idOf(reused.get()));
    EXPECT_EQ(64u, mDevice->getRasterizerStateCount());

    // Same key as the released state's pipeline, but that pipeline had another rasterizer state.
    drawWith(reused.get());
    EXPECT_EQ(created + 1, mDevice->getCreatedPipelineCount());
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
    mDevice->releaseTexture(mMain, texture);
    mDevice->releaseTexture(mMain, target);
    drawFrame();
}

TEST_F(PipelineDevice, ConstantBuffersMoveByDynamicOffsetWithoutNewSets)
{
    using namespace vulkan_pipeline_test;
    const char* pixel = "cbuffer Colour : register(b0) { float4 colour; };\n"
                        "float4 main(float4 p : SV_POSITION) : SV_TARGET { return colour; }\n";
    VulkanProgramObject* program = makeProgram(PRESENT_VERTEX_SHADER_TEXT, pixel);
    ASSERT_NE(program, nullptr) << mLog.all();
    ConstantBufferDesc bufferDesc;
    bufferDesc.size = 16;
    std::unique_ptr<IConstantBuffer> constants(mDevice->createConstantBuffer(mMain, bufferDesc));
    ASSERT_NE(constants, nullptr);
    BlendDesc additive;
    for (int i = 0; i < BlendDesc::NUM_TARGETS; ++i)
        additive.dstColor[i] = additive.dstAlpha[i] = 0;
    std::unique_ptr<IBlendState> blend(mDevice->createBlendState(additive));
    RasterizerDesc solid;
    solid.cullMode = 0;
    std::unique_ptr<IRasterizerState> rasterizer(mDevice->createRasterizerState(solid));
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 8);

    beginTarget(target, 8);
    gfx()->setProgram(program);
    gfx()->setBlendState(blend.get());
    gfx()->setRasterizerState(rasterizer.get());
    const float colours[2][4] = {{0.25f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 0.0f}};
    const uint32_t setsBefore = mMain->getDescriptorSetAllocationCount();
    for (const float* colour : colours)
    {
        void* memory = gfx()->allocateConstantBuffer(0, constants.get());
        ASSERT_NE(memory, nullptr);
        std::memcpy(memory, colour, 16);
        gfx()->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
    }
    EXPECT_EQ(setsBefore + 1, mMain->getDescriptorSetAllocationCount());
    mMain->endRenderPass();
    std::vector<uint8_t> pixels = readPixels(target, 8);
    EXPECT_NEAR(64, pixels[0], 1);
    EXPECT_NEAR(128, pixels[1], 1);
    EXPECT_EQ(0, pixels[2]);
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
    mDevice->releaseTexture(mMain, target);
    drawFrame();
}

TEST_F(PipelineDevice, ComputeProgramWritesAStorageTexture)
{
    const char* compute = "RWTexture2D<float4> outTex : register(u0);\n"
                          "[numthreads(4, 4, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
                          "    outTex[id.xy] = float4(id.x / 4.0, id.y / 4.0, 1.0, 1.0); }\n";
    CompiledShaderBlob blob;
    ASSERT_TRUE(mDevice->getShaderCompiler()->compile({compute, SHADER_STAGE_COMPUTE}, blob)) << mLog.all();
    std::unique_ptr<IShaderObject> shader(mDevice->getShaderCreator()->createShaderObject(&blob));
    delete[] blob.data;
    ProgramDesc desc;
    desc.computeShader = shader.get();
    std::unique_ptr<IProgramObject> program(mDevice->getShaderCreator()->createProgram(desc));
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(1u, program->getNumRWResources());

    TextureObjectDesc textureDesc;
    textureDesc.width = textureDesc.height = 4;
    textureDesc.format = PF_BYTE_RGBA32;
    textureDesc.flags = TEXTURE_FLAG_STORAGE;
    ITextureObject* texture = mDevice->createTexture(mMain, textureDesc);
    ASSERT_NE(texture, nullptr);
    IComputeCommandBuffer* compute3d = mMain->getComputeCommandBuffer();
    ITextureObject* textures[1] = {texture};
    compute3d->setProgram(program.get());
    mMain->transitionResources(1, textures, 0, nullptr, 1, 0);
    compute3d->setRWTexture(program->getRWResourceSlot(0), texture, -1, 0);
    compute3d->dispatch(1, 1, 1);
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    ASSERT_TRUE(texture->readBack(mMain, pixels.data(), 0, 0, 0));
    const uint8_t* last = &pixels[(3 * 4 + 3) * 4];
    EXPECT_NEAR(191, last[0], 1);
    EXPECT_NEAR(191, last[1], 1);
    EXPECT_EQ(255, last[2]);
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
    mDevice->releaseTexture(mMain, texture);
    drawFrame();
}
