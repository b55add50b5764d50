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
#include "base/3d/vulkan/IShaderCreator.h"

class SharedShaderDevice : public testutil::WindowedDevice
{
protected:
    // Shader objects belong to the device and go before it.
    void TearDown() override
    {
        mShader.reset();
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

    std::unique_ptr<IShaderObject> mShader;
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
