// Single-colour textures streamed on the null device: the texture they create, its texels and its
// entry in the engine's texture table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/vulkan/IArrayOfTextures.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "base/misc/EngineServices.h"

namespace single_color_texture_test
{
// A texture table that hands out slots from 1 and records what is written.
class RecordingTable : public IArrayOfTextures
{
public:
    uint32_t allocateSlot(uint32_t kind) override
    {
        allocated.push_back(kind);
        return static_cast<uint32_t>(allocated.size());
    }
    void freeSlot(ICommandBuffer*, uint32_t kind, uint32_t slot) override { freed.push_back({kind, slot}); }
    void setTexture(ICommandBuffer*, uint32_t kind, uint32_t slot, ITextureObject* texture) override
    {
        written.push_back({kind, slot, texture});
    }
    void flushUpdates() override {}
    void releaseTextureAndFlush(IRenderDevice*, ICommandBuffer*, ITextureObject*) override {}

    struct Write
    {
        uint32_t kind;
        uint32_t slot;
        ITextureObject* texture;
    };
    std::vector<uint32_t> allocated;
    std::vector<std::pair<uint32_t, uint32_t>> freed;
    std::vector<Write> written;
};

// The texture is never registered with the resource manager: it is unloaded and deleted here.
struct Streamed
{
    Streamed(const float colour[4], uint32_t type, uint32_t format, IRenderDevice* device)
        : texture(std::make_unique<SingleColorTexture>("test colour", colour, 0, type))
    {
        texture->mFormatCode = format;
        texture->beginLoad(true);
        loaded = texture->stream(device, nullptr, nullptr);
    }
    ~Streamed() { texture->unload(); }
    std::unique_ptr<SingleColorTexture> texture;
    bool loaded;
};

class SingleColorTextureTest : public ::testing::Test
{
protected:
    void SetUp() override { EngineServices::getInstance().textureTable = &mTable; }
    void TearDown() override { EngineServices::getInstance().textureTable = nullptr; }

    NullRenderDevice mDevice;
    RecordingTable mTable;
};

TEST_F(SingleColorTextureTest, EveryTexelOfEveryFaceHoldsTheColour)
{
    const float colour[4] = {1.0f, 0.5f, 0.25f, 0.0f};
    const uint8_t bytes[4] = {255, 127, 63, 0};  // truncated, not rounded
    struct Case
    {
        uint32_t type;
        uint32_t format;
        uint32_t width, height, faces;
    };
    const Case cases[] = {
        {Texture::TYPE_2D, PF_BYTE_RGBA32, 4, 4, 1},
        {Texture::TYPE_CUBE, PF_BYTE_RGBA32, 4, 4, 6},
        {Texture::TYPE_BUFFER, PF_BYTE_RGBA32, 16, 1, 1},
        {Texture::TYPE_2D, PF_FLOAT_RGBA128, 4, 4, 1},
    };
    for (const Case& c : cases)
    {
        Streamed streamed(colour, c.type, c.format, &mDevice);
        ASSERT_TRUE(streamed.loaded);
        EXPECT_EQ(streamed.texture->getStreamingState(), Streamable::STATE_LOADED);
        auto* object = static_cast<NullTextureObject*>(streamed.texture->getTextureObject());
        ASSERT_NE(object, nullptr) << c.type;
        const TextureObjectDesc& desc = object->getDesc();
        EXPECT_EQ(desc.type, c.type);
        EXPECT_EQ(desc.format, c.format);
        EXPECT_EQ(desc.width, c.width);
        EXPECT_EQ(desc.height, c.height);
        EXPECT_EQ(desc.numMipmaps, 0);
        EXPECT_FALSE(desc.sRGB);
        EXPECT_EQ(desc.flags, 1u);
        EXPECT_STREQ(object->getDescription(), "SingleColorTexture");
        EXPECT_EQ(object->getSliceCount(), c.faces);
        const uint32_t texelBytes = c.format == PF_FLOAT_RGBA128 ? 16 : 4;
        std::vector<uint8_t> texel(texelBytes);
        std::memcpy(texel.data(), c.format == PF_FLOAT_RGBA128 ? static_cast<const void*>(colour) : bytes, texelBytes);
        for (uint32_t face = 0; face < c.faces; ++face)
        {
            std::vector<uint8_t> pixels(16 * texelBytes);
            ASSERT_TRUE(object->readBack(nullptr, pixels.data(), face, 0, 0));
            for (uint32_t i = 0; i < 16; ++i)
                EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + i * texelBytes, pixels.begin() + (i + 1) * texelBytes),
                          texel)
                    << "type " << c.type << " face " << face << " texel " << i;
        }
    }
    EXPECT_EQ(mDevice.getLiveTextureCount(), 0u);
}

TEST_F(SingleColorTextureTest, ObjectIsEnteredInTheTextureTableByKindAndLeavesItOnUnload)
{
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    {
        Streamed flat(white, Texture::TYPE_2D, PF_BYTE_RGBA32, &mDevice);
        Streamed cube(white, Texture::TYPE_CUBE, PF_BYTE_RGBA32, &mDevice);
        Streamed row(white, Texture::TYPE_BUFFER, PF_BYTE_RGBA32, &mDevice);
        ASSERT_EQ(mTable.written.size(), 2u);
        EXPECT_EQ(mTable.written[0].kind, static_cast<uint32_t>(BINDLESS_TEXTURE_2D));
        EXPECT_EQ(mTable.written[0].texture, flat.texture->getTextureObject());
        EXPECT_EQ(flat.texture->mBindlessIndex, static_cast<int32_t>(mTable.written[0].slot));
        EXPECT_EQ(mTable.written[1].kind, static_cast<uint32_t>(BINDLESS_TEXTURE_CUBE));
        EXPECT_EQ(cube.texture->mBindlessTable, static_cast<uint32_t>(BINDLESS_TEXTURE_CUBE));
        // A buffer texture has no table: its kind is stored, no slot is taken.
        EXPECT_EQ(row.texture->mBindlessTable, Texture::BINDLESS_NONE);
        EXPECT_EQ(row.texture->mBindlessIndex, -1);
        EXPECT_NE(row.texture->getTextureObject(), nullptr);
        EXPECT_EQ(mDevice.getLiveTextureCount(), 3u);
    }
    EXPECT_EQ(mTable.freed.size(), 2u);
    EXPECT_EQ(mDevice.getLiveTextureCount(), 0u);
}

TEST_F(SingleColorTextureTest, WithoutAnObjectTheTextureLoadsAndIsNotRegistered)
{
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    mDevice.setFailCreation(true);
    Streamed failing(red, Texture::TYPE_2D, PF_BYTE_RGBA32, &mDevice);
    EXPECT_TRUE(failing.loaded);
    EXPECT_EQ(failing.texture->getTextureObject(), nullptr);
    Streamed headless(red, Texture::TYPE_2D, PF_BYTE_RGBA32, nullptr);
    EXPECT_TRUE(headless.loaded);
    EXPECT_EQ(headless.texture->getTextureObject(), nullptr);
    EXPECT_TRUE(mTable.allocated.empty());
    EXPECT_TRUE(mTable.written.empty());
}

TEST_F(SingleColorTextureTest, StreamsOnlyOnceAfterALoadRequest)
{
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SingleColorTexture texture("unrequested", blue, 0, Texture::TYPE_2D);
    EXPECT_FALSE(texture.stream(&mDevice, nullptr, nullptr));
    EXPECT_EQ(mDevice.getCounters().textures, 0u);
    texture.beginLoad(true);
    EXPECT_TRUE(texture.stream(&mDevice, nullptr, nullptr));
    EXPECT_TRUE(texture.stream(&mDevice, nullptr, nullptr));
    EXPECT_EQ(mDevice.getCounters().textures, 1u);
    texture.unload();
}

TEST_F(SingleColorTextureTest, HalfChannelFromTheMaterialManagerBecomes128)
{
    EngineServices& services = EngineServices::getInstance();
    IRenderDevice* previous = services.renderDevice;
    services.renderDevice = &mDevice;
    const float colour[4] = {0.5f, 1.2f, -0.3f, 1.0f};
    SingleColorTexture* texture = MaterialManager::getInstance().getSingleColorTexture(colour, 9051, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getName(), std::string("gen_singleColorTexture_9051_4278255488"));
    ASSERT_NE(texture->getTextureObject(), nullptr);
    uint8_t pixels[16 * 4];
    ASSERT_TRUE(texture->getTextureObject()->readBack(nullptr, pixels, 0, 0, 0));
    const uint8_t expected[4] = {128, 255, 0, 255};
    EXPECT_EQ(std::memcmp(pixels, expected, 4), 0)
        << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]) << "," << int(pixels[3]);
    EXPECT_EQ(std::memcmp(pixels + 60, expected, 4), 0);
    texture->release();
    EXPECT_EQ(mDevice.getLiveTextureCount(), 0u);
    services.renderDevice = previous;
}
}
