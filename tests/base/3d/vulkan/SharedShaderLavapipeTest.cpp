// Programs of the shader folder run on lavapipe: the texture clear program, compiled from QiSL
// for the key the renderer uses for an unsigned-integer texture cleared to one.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WindowedDevice.h"
#include "support/SharedShaderCompile.h"
#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IShaderCreator.h"

class SharedShaderDevice : public testutil::WindowedDevice
{
protected:
    // Shader objects belong to the device and go before it.
    void TearDown() override
    {
        mShader.reset();
        mStageShaders.clear();
        testutil::WindowedDevice::TearDown();
    }

    // The compute program of a shared source, or null with a test failure.
    std::unique_ptr<IProgramObject> computeProgram(const char* file, const char* defines)
    {
        SharedShaderCompiler compiler;
        std::vector<CompiledStage> stages;
        std::string error;
        EXPECT_TRUE(compiler.compile(file, defines, stages, error, false)) << error;
        if (stages.size() != 1 || stages[0].stage != SHADER_STAGE_COMPUTE)
            return nullptr;
        CompiledShaderBlob blob;
        EXPECT_TRUE(mDevice->getShaderCompiler()->compile({stages[0].text.c_str(), SHADER_STAGE_COMPUTE}, blob))
            << mLog.all() << stages[0].text;
        mShader.reset(mDevice->getShaderCreator()->createShaderObject(&blob));
        delete[] blob.data;
        ProgramDesc desc;
        desc.computeShader = mShader.get();
        return std::unique_ptr<IProgramObject>(mDevice->getShaderCreator()->createProgram(desc));
    }

    // The vertex-fragment program of a shared source, or null with a test failure.
    std::unique_ptr<IProgramObject> drawProgram(const char* file, const char* defines)
    {
        SharedShaderCompiler compiler;
        std::vector<CompiledStage> stages;
        std::string error;
        EXPECT_TRUE(compiler.compile(file, defines, stages, error, false)) << error;
        if (stages.size() != 2)
            return nullptr;
        ProgramDesc desc;
        for (const CompiledStage& stage : stages)
        {
            CompiledShaderBlob blob;
            EXPECT_TRUE(mDevice->getShaderCompiler()->compile({stage.text.c_str(), stage.stage}, blob))
                << mLog.all() << stage.text;
            mStageShaders.emplace_back(mDevice->getShaderCreator()->createShaderObject(&blob));
            delete[] blob.data;
            (stage.stage == SHADER_STAGE_VERTEX ? desc.vertexShader : desc.pixelShader) = mStageShaders.back().get();
        }
        return std::unique_ptr<IProgramObject>(mDevice->getShaderCreator()->createProgram(desc));
    }

    std::unique_ptr<IShaderObject> mShader;
    std::vector<std::unique_ptr<IShaderObject>> mStageShaders;
};

// A 100 x 60 texture needs 13 x 8 groups of 8 x 8; the threads past its edge must not write.
TEST_F(SharedShaderDevice, ClearProgramFillsAnUnsignedTextureWithOnes)
{
    std::unique_ptr<IProgramObject> program =
        computeProgram("clearRWTexture_cs.qsl", "#define DataType_Uint\n#define NumChannels 1\n"
                                                "#define TextureDimension_2D\n#define DataType uint\n"
                                                "#define DataType_Value 1\n");
    ASSERT_NE(program, nullptr) << mLog.all();
    ASSERT_EQ(program->getNumRWResources(), 1u);
    EXPECT_STREQ(program->getRWResourceName(0), "textureToClear");

    std::vector<uint32_t> initial(100 * 60, 7u);
    TextureObjectDesc desc;
    desc.width = 100;
    desc.height = 60;
    desc.format = PF_INT_R32_UINT;
    desc.flags = TEXTURE_FLAG_STORAGE;
    desc.initialData = initial.data();
    ITextureObject* texture = mDevice->createTexture(mMain, desc);
    ASSERT_NE(texture, nullptr) << mLog.all();
    IComputeCommandBuffer* compute = mMain->getComputeCommandBuffer();
    ITextureObject* textures[1] = {texture};
    compute->setProgram(program.get());
    mMain->transitionResources(1, textures, 0, nullptr, 1, 0);
    compute->setRWTexture(program->getRWResourceSlot(0), texture, -1, 0);
    compute->dispatch(13, 8, 1);
    std::vector<uint32_t> texels(100 * 60, 0u);
    ASSERT_TRUE(texture->readBack(mMain, texels.data(), 0, 0, 0));
    EXPECT_EQ(std::count(texels.begin(), texels.end(), 1u), 6000);
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
    mDevice->releaseTexture(mMain, texture);
    drawFrame();
}

// A horizontal line through the middle of a 64 x 64 target, drawn over a scene depth that is near
// on the left half and empty (far) on the right: only the right half shows the line.
TEST_F(SharedShaderDevice, DebugLineIsHiddenWhereTheSceneIsNearer)
{
    std::unique_ptr<IProgramObject> program = drawProgram("debug.qsl", "");
    ASSERT_NE(program, nullptr) << mLog.all();
    ASSERT_EQ(program->getNumResources(), 1u);
    EXPECT_STREQ(program->getResourceName(0), "depthTexture");

    // DebugConstants: identity view-projection, the view size as integer bits, no point size,
    // near plane, far depth 0 (reversed depth).
    struct Constants
    {
        float viewProj[16];
        uint32_t depthTexSize[2];
        float pointSize[2];
        float nearPlane;
        float farNDCz;
    } constants = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {64, 64}, {0, 0}, 0.1f, 0.0f};
    static_assert(sizeof(Constants) == 88);
    ConstantBufferDesc bufferDesc;
    bufferDesc.size = sizeof(constants);
    bufferDesc.initialData = &constants;
    std::unique_ptr<IConstantBuffer> buffer(mDevice->createConstantBuffer(mMain, bufferDesc));
    ASSERT_NE(buffer, nullptr);

    std::vector<float> depth(64 * 64, 0.0f);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            depth[y * 64 + x] = 1.0f;
    TextureObjectDesc depthDesc;
    depthDesc.width = depthDesc.height = 64;
    depthDesc.format = PF_FLOAT_R32;
    depthDesc.initialData = depth.data();
    ITextureObject* depthTexture = mDevice->createTexture(mMain, depthDesc);
    ASSERT_NE(depthTexture, nullptr) << mLog.all();

    // Position and colour per vertex, as the debug renderer's lists hold them.
    const float line[14] = {-1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f};
    VertexBufferDesc vertexDesc;
    vertexDesc.size = sizeof(line);
    vertexDesc.initialData = line;
    std::unique_ptr<IVertexBuffer> vertices(mDevice->createVertexBuffer(mMain, vertexDesc));
    IVertexBuffer* stream = vertices.get();
    VertexDeclarationDesc declaration;
    declaration.streamCount = 1;
    declaration.attributeFormat[0] = 3; // float3 position
    declaration.attributeFormat[3] = 4; // float4 colour
    std::unique_ptr<IVertexDeclaration> layout(mDevice->createVertexDeclaration(declaration));
    RasterizerDesc solid;
    solid.cullMode = 0;
    std::unique_ptr<IRasterizerState> rasterizer(mDevice->createRasterizerState(solid));

    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 64, black);
    RenderPassDesc pass("debug line");
    pass.colourCount = 1;
    pass.colourAttachments[0].texture = target;
    pass.colourAttachments[0].loadAction = 1;
    mMain->setRenderTargets(&pass, 0, 0, 0, 0, 64, 64);
    ICommandBuffer* gfx = mMain;
    gfx->setProgram(program.get());
    gfx->setRasterizerState(rasterizer.get());
    gfx->setConstantBuffer(0, buffer.get());
    gfx->setTexture(program->getResourceSlot(0), depthTexture);
    gfx->setVertexBuffers(&stream, 1, layout.get());
    gfx->draw(2, 0, PRIMITIVE_LINE_LIST);
    mMain->endRenderPass();
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    ASSERT_TRUE(target->readBack(mMain, pixels.data(), 0, 0, 0));

    auto green = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &pixels[(y * 64 + x) * 4];
        return p[0] == 0 && p[1] == 255 && p[2] == 0;
    };
    uint32_t shownRight = 0, shownLeft = 0, elsewhere = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
        {
            if (!green(x, y))
                continue;
            if (y < 31 || y > 32)
                ++elsewhere;
            else if (x >= 32)
                ++shownRight;
            else
                ++shownLeft;
        }
    EXPECT_EQ(shownRight, 32u);
    EXPECT_EQ(shownLeft, 0u);
    EXPECT_EQ(elsewhere, 0u);
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
    mDevice->releaseTexture(mMain, depthTexture);
    mDevice->releaseTexture(mMain, target);
    drawFrame();
}
