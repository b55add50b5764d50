// Single-colour textures streamed on lavapipe read back their colour on every texel of every face.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "RendererDevice.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/vulkan/VulkanBufferResource.h"
#include "base/3d/vulkan/VulkanTextureObject.h"
#include "base/misc/EngineServices.h"

namespace single_color_texture_lavapipe_test
{
class ColourDevice : public testutil::RendererDevice
{
protected:
    void SetUp() override
    {
        testutil::RendererDevice::SetUp();
        mPrevious = EngineServices::getInstance().renderDevice;
        EngineServices::getInstance().renderDevice = mDevice.get();
    }
    void TearDown() override
    {
        EngineServices::getInstance().renderDevice = mPrevious;
        if (mDevice != nullptr)
            drawFrame();
        testutil::RendererDevice::TearDown();
    }

    // Streams an unregistered texture of the colour; it is unloaded (its object destroyed) by the
    // returned holder.
    std::unique_ptr<SingleColorTexture, void (*)(SingleColorTexture*)> stream(const float colour[4], uint32_t type,
                                                                             uint32_t format)
    {
        auto* texture = new SingleColorTexture("lavapipe colour", colour, 0, type);
        texture->mFormatCode = format;
        texture->beginLoad(true);
        EXPECT_TRUE(texture->stream(mDevice.get(), nullptr, nullptr));
        return {texture, [](SingleColorTexture* t) {
                    t->unload();
                    delete t;
                }};
    }

    IRenderDevice* mPrevious = nullptr;
};

TEST_F(ColourDevice, HalfChannelReadsBack128)
{
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    SingleColorTexture* texture = MaterialManager::getInstance().getSingleColorTexture(colour, 7001, 1);
    ASSERT_NE(texture, nullptr);
    ITextureObject* object = texture->getTextureObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getWidth(), 4u);
    EXPECT_EQ(object->getHeight(), 4u);
    const uint8_t expected[4] = {128, 64, 255, 255};
    EXPECT_EQ(countOther(readRgba(object), expected), 0u);
    texture->release();
}

TEST_F(ColourDevice, CubeHasSixFacesOfTheColour)
{
    const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    auto texture = stream(colour, Texture::TYPE_CUBE, PF_BYTE_RGBA32);
    ITextureObject* object = texture->getTextureObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getNumFaces(), 6u);
    const uint8_t expected[4] = {51, 102, 153, 204};
    for (uint32_t face = 0; face < 6; ++face)
    {
        std::vector<uint8_t> pixels = readRgba(object, face);
        ASSERT_EQ(pixels.size(), 64u) << face;
        EXPECT_EQ(countOther(pixels, expected), 0u) << face;
    }
}

TEST_F(ColourDevice, FloatTextureHoldsTheExactColour)
{
    const float colour[4] = {0.1f, 0.7f, 0.3f, 1.0f};
    auto texture = stream(colour, Texture::TYPE_2D, PF_FLOAT_RGBA128);
    ITextureObject* object = texture->getTextureObject();
    ASSERT_NE(object, nullptr);
    std::vector<float> texels(16 * 4);
    ASSERT_TRUE(object->readBack(mMain, texels.data(), 0, 0, 0));
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(std::memcmp(&texels[i * 4], colour, sizeof(colour)), 0) << i;
}

TEST_F(ColourDevice, BufferTextureIsARowOfSixteenTexels)
{
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    auto texture = stream(colour, Texture::TYPE_BUFFER, PF_BYTE_RGBA32);
    auto* object = static_cast<VulkanTextureObject*>(texture->getTextureObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getWidth(), 16u);
    VulkanBufferResource* buffer = object->getBufferResource();
    ASSERT_NE(buffer, nullptr);
    mMain->flush();
    const BufferRange range = buffer->getRange();
    ASSERT_NE(range.mappedPointer, nullptr);
    const std::vector<uint8_t> row(range.mappedPointer, range.mappedPointer + 64);
    const uint8_t expected[4] = {255, 127, 0, 255};
    EXPECT_EQ(countOther(row, expected), 0u);
}
}
