// IES light profiles: which files load, what is kept of them, the refusals with their messages,
// and the preview image.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CaptureLogSink.h"
#include "support/TestRenderDevice.h"
#include "support/TestUtil.h"
#include "base/2d/ImageDesc.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/3d/vulkan/IESProfile.h"
#include "base/3d/vulkan/IESProfileAtlas.h"

namespace ies_profile_test
{
// A profile with the given vertical angles and one candela value per angle (1 horizontal plane).
std::string profileText(const std::string& firstLine, const std::string& tilt, const std::string& lamps,
                        const std::vector<float>& angles, const std::vector<float>& candela,
                        const char* newline = "\n")
{
    std::string text = firstLine + newline + "[TEST] keyword line" + newline + "TILT=" + tilt + newline;
    if (tilt == "INCLUDE")
        text += std::string("1 2") + newline + "0 90" + newline + "1 1" + newline;
    text += lamps + " 1000 1 " + std::to_string(angles.size()) + " 1 1 2 0.1 0.1 0.1" + newline + "1.0 1.0 50" +
            newline;
    for (float a : angles)
        text += std::to_string(a) + ",";
    text += newline;
    text += std::string("0") + newline;
    for (float c : candela)
        text += std::to_string(c) + " ";
    text += newline;
    return text;
}

class IESProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLoader = new NativeFileLoader(0, "");
        FileManager::getInstance().addFileLoader(mLoader);
    }
    void TearDown() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }
    std::string writeProfile(const std::string& text)
    {
        std::string path = mDir.file("light.ies");
        EXPECT_TRUE(testutil::writeFileBytes(path, text));
        return path;
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader = nullptr;
    testutil::CaptureLogSink mLog;
};

TEST_F(IESProfileTest, KeepsTheAnglesFromZeroToNinety)
{
    std::vector<float> angles, candela;
    for (int i = 0; i <= 8; ++i)
    {
        angles.push_back(22.5f * i);
        candela.push_back(100.0f - 10.0f * i);
    }
    std::string path = writeProfile(profileText("IESNA:LM-63-2002", "NONE", "1", angles, candela));
    IESProfileData data;
    ASSERT_TRUE(IESProfile::loadFromFile(path.c_str(), data)) << mLog.all();
    EXPECT_EQ(data.angles, (std::vector<float>{0.0f, 22.5f, 45.0f, 67.5f, 90.0f}));
    EXPECT_EQ(data.candela, (std::vector<float>{100.0f, 90.0f, 80.0f, 70.0f, 60.0f}));
    EXPECT_EQ(data.minimumCandela, 60.0f);
    EXPECT_EQ(data.maximumCandela, 100.0f);
}

TEST_F(IESProfileTest, FileVariantsThatStillLoad)
{
    std::vector<float> angles = {0, 45, 90};
    std::vector<float> candela = {10, 20, 30};
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"tilt block included", profileText("IESNA91", "INCLUDE", "1", angles, candela)},
        {"first line without the tag", profileText("LM-63 photometric data", "NONE", "1", angles, candela)},
        {"CR LF lines", profileText("IESNA:LM-63-1995", "NONE", "1", angles, candela, "\r\n")},
    };
    for (const Case& c : cases)
    {
        IESProfileData data;
        std::string reason;
        EXPECT_TRUE(IESProfile::parse(writeProfile(c.text).c_str(), data, reason)) << c.what << ": " << reason;
        EXPECT_EQ(data.angles.size(), 3u) << c.what;
    }

    // With CR LF the tilt value keeps its carriage return, so the tilt numbers are read as lamp data.
    std::string crlf = "IESNA:LM-63\r\nTILT=INCLUDE\r\n1 1000 1 3 1 1 2 0.1 0.1 0.1\r\n1 1 50\r\n0 45 90\r\n0\r\n10 20 30\r\n";
    IESProfileData data;
    std::string reason;
    ASSERT_TRUE(IESProfile::parse(writeProfile(crlf).c_str(), data, reason)) << reason;
    EXPECT_EQ(data.candela, (std::vector<float>{10, 20, 30}));
}

TEST_F(IESProfileTest, RefusalsAndTheirReasons)
{
    std::vector<float> angles = {0, 45, 90};
    std::vector<float> candela = {10, 20, 30};
    struct Case
    {
        const char* what;
        std::string text;
        const char* reason;  // in the reason text, or null
        const char* warning;  // in the log, or null
    };
    const Case cases[] = {
        {"two lamps", profileText("IESNA", "NONE", "2", angles, candela), nullptr,
         "not supported: Must contain only 1 light.\n"},
        {"angles from 90 on", profileText("IESNA:X", "NONE", "1", {90, 135, 180}, candela), nullptr,
         "not supported: The angles must at least span [0, 90] degree.\n"},
        {"no TILT line", "IESNA:X\n[TEST] a\n1 2 3\n", "TILT propertie not found: ", nullptr},
        {"numbers end early", "IESNA:X\nTILT=NONE\n1 1000 1 3 1 1 2\n", "Error reading <width> property: ", nullptr},
        {"negative vertical count", "IESNA:X\nTILT=NONE\n1 1000 1 -3 1 1 2 0 0 0 1 1 1\n",
         "Error reading <#vertical angles> property: ", nullptr},
        {"absurd horizontal count", "IESNA:X\nTILT=NONE\n1 1000 1 3 4000000000 1 2 0 0 0 1 1 1\n",
         "Error reading <#horizontal angles> property: ", nullptr},
        {"too few candela values", "IESNA:X\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0 1 1 1\n0 45 90\n0\n10 20\n",
         "Error reading <candela values> property: ", nullptr},
    };
    for (const Case& c : cases)
    {
        mLog.clear();
        std::string path = writeProfile(c.text);
        IESProfileData data;
        data.angles = {-1.0f};
        std::string reason;
        EXPECT_FALSE(IESProfile::parse(path.c_str(), data, reason)) << c.what;
        EXPECT_EQ(data.angles, std::vector<float>{-1.0f}) << c.what << ": output untouched";
        if (c.reason != nullptr)
        {
            EXPECT_EQ(reason, c.reason + path) << c.what;
        }
        if (c.warning != nullptr)
        {
            EXPECT_EQ(mLog.all(), "IES profile " + path + " " + c.warning) << c.what;
        }
    }
    mLog.clear();
    IESProfileData data;
    std::string missing = mDir.file("missing.ies");
    EXPECT_FALSE(IESProfile::loadFromFile(missing.c_str(), data));
    EXPECT_EQ(mLog.all(), "Fail to load IES profile " + missing + ": Could not load " + missing +
                              " through the file manager.\n");
}

TEST_F(IESProfileTest, PreviewLightsBelowTheLampAndNeedsTwoAngles)
{
    IESProfileData data;
    data.angles = {0.0f, 90.0f};
    data.candela = {100.0f, 0.0f};
    data.minimumCandela = 0.0f;
    data.maximumCandela = 100.0f;
    ImageDesc image;
    ASSERT_TRUE(IESProfile::createPreviewImage(data, image));
    std::unique_ptr<uint8_t[]> owner(image.data);
    ASSERT_EQ(image.width, 1024u);
    ASSERT_EQ(image.dataSize, 1024u * 1024u * 3u);
    EXPECT_EQ(image.numChannels, 3u);
    auto pixel = [&](uint32_t x, uint32_t y) { return image.data[(y * 1024 + x) * 3]; };
    EXPECT_GT(pixel(512, 40), 200) << "bright just below the lamp";
    EXPECT_GT(pixel(512, 40), pixel(512, 900)) << "fades with distance";
    EXPECT_GT(pixel(512, 300), pixel(900, 300)) << "fades away from the axis";
    EXPECT_EQ(image.data[1], image.data[0]);

    IESProfileData single = data;
    single.angles = {0.0f};
    single.candela = {100.0f};
    ImageDesc black;
    ASSERT_TRUE(IESProfile::createPreviewImage(single, black));
    std::unique_ptr<uint8_t[]> blackOwner(black.data);
    bool allBlack = true;
    for (uint32_t i = 0; i < black.dataSize; ++i)
        allBlack = allBlack && black.data[i] == 0;
    EXPECT_TRUE(allBlack);
}

TEST_F(IESProfileTest, ProfilesHoldAnAtlasLayerFromLoadToUnload)
{
    std::vector<float> angles{0.0f, 30.0f, 60.0f, 90.0f};
    std::vector<float> candela{100.0f, 50.0f, 0.2f, 0.0f};
    std::string path = writeProfile(profileText("IESNA:LM-63-2002", "NONE", "1", angles, candela));
    IESProfileAtlas& atlas = IESProfileAtlas::getInstance();
    const uint32_t freeBefore = atlas.getNumFreeSlots();
    ASSERT_EQ(freeBefore, IESProfileAtlas::NUM_LAYERS);

    std::vector<std::unique_ptr<IESProfile>> held;
    for (uint32_t i = 0; i < IESProfileAtlas::NUM_LAYERS; ++i)
    {
        held.push_back(std::make_unique<IESProfile>(path.c_str(), Resource::TYPE_IES_PROFILE));
        ASSERT_TRUE(held.back()->beginLoad(true)) << i;
        // Layers go out from 0 upwards.
        EXPECT_EQ(held.back()->getAtlasSlot(), static_cast<int32_t>(i));
    }
    EXPECT_FLOAT_EQ(held[0]->getConeAngle(), 60.0f);

    mLog.clear();
    IESProfile extra(path.c_str(), Resource::TYPE_IES_PROFILE);
    EXPECT_FALSE(extra.beginLoad(true));
    EXPECT_EQ(extra.getAtlasSlot(), -1);
    EXPECT_EQ(mLog.all(), "");

    held[5]->unload();
    EXPECT_EQ(held[5]->getAtlasSlot(), -1);
    EXPECT_FLOAT_EQ(held[5]->getConeAngle(), 180.0f);
    EXPECT_TRUE(extra.beginLoad(true));
    EXPECT_EQ(extra.getAtlasSlot(), 5);

    held.clear();
    extra.unload();
    EXPECT_EQ(atlas.getNumFreeSlots(), freeBefore);
}

TEST_F(IESProfileTest, AProfileThatCannotBeReadGivesItsLayerBack)
{
    std::string path = writeProfile("not a profile\n");
    IESProfile profile(path.c_str(), Resource::TYPE_IES_PROFILE);
    EXPECT_FALSE(profile.beginLoad(true));
    EXPECT_EQ(profile.getAtlasSlot(), -1);
    EXPECT_EQ(IESProfileAtlas::getInstance().getNumFreeSlots(), IESProfileAtlas::NUM_LAYERS);
}

TEST_F(IESProfileTest, ConeAngleAndAtlasSamples)
{
    IESProfileData dark;
    dark.angles = {10.0f, 40.0f, 90.0f};
    dark.candela = {0.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(IESProfile::computeConeAngle(dark), 20.0f);

    IESProfileData flat;
    flat.angles = {0.0f, 90.0f};
    flat.candela = {100.0f, 100.0f};
    flat.maximumCandela = 100.0f;
    float samples[IESProfileAtlas::NUM_SAMPLES];
    IESProfileAtlas::resample(samples, flat);
    for (float s : samples)
        EXPECT_FLOAT_EQ(s, 1.995f);

    // Linear in the sine of the angle, scaled by twice the inverse maximum, minus a floor.
    IESProfileData falling;
    falling.angles = {0.0f, 90.0f};
    falling.candela = {100.0f, 0.0f};
    falling.maximumCandela = 100.0f;
    IESProfileAtlas::resample(samples, falling);
    EXPECT_NEAR(samples[0], 2.0f * (1.0f - 1.0f / 256.0f) - 0.005f, 1e-5f);
    EXPECT_NEAR(samples[64], 2.0f * (1.0f - (0.5f + 1.0f / 256.0f)) - 0.005f, 1e-5f);
    EXPECT_NEAR(samples[127], 2.0f * (1.0f - (127.0f / 128.0f + 1.0f / 256.0f)) - 0.005f, 1e-5f);
    // Below the floor is 0.
    falling.candela = {0.2f, 0.2f};
    IESProfileAtlas::resample(samples, falling);
    EXPECT_FLOAT_EQ(samples[0], 0.0f);
}

TEST_F(IESProfileTest, UploadWithoutADeviceFailsTheProfile)
{
    std::vector<float> angles{0.0f, 90.0f};
    std::vector<float> candela{100.0f, 10.0f};
    std::string path = writeProfile(profileText("IESNA:LM-63-2002", "NONE", "1", angles, candela));
    IESProfile profile(path.c_str(), Resource::TYPE_IES_PROFILE);
    ASSERT_TRUE(profile.beginLoad(true));
    EXPECT_FALSE(profile.stream(nullptr, nullptr, nullptr));
    EXPECT_EQ(profile.getStreamingState(), Streamable::STATE_FAILED);
}

// A layer texture and upload buffer that only remember what was written to them.
class AtlasTexture : public ITextureObject
{
public:
    uint32_t getType() override { return TEXTURE_2D_ARRAY; }
    uint32_t getFormat() override { return 0; }
    uint32_t getWidth() override { return 128; }
    uint32_t getHeight() override { return 1; }
    uint32_t getDepth() override { return 1; }
    uint32_t getArraySize() override { return 64; }
    uint32_t getNumFaces() override { return 1; }
    uint32_t getNumMipmaps() override { return 0; }
    uint32_t getNumSamples() override { return 1; }
    bool isSRGB() override { return false; }
    uint32_t getFlags() override { return 0; }
    const char* getDescription() override { return "IESProfileAtlas"; }
    IResourceAllocation* getResourceAllocation() override { return nullptr; }
    IResourceAllocation* getAliasableAllocation() override { return nullptr; }
    void* lock(ICommandBuffer*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
               uint32_t, TextureLock&) override
    {
        return nullptr;
    }
    void unlock(ICommandBuffer*, TextureLock&) override {}
    bool platformQuery() override { return false; }
    bool readBack(ICommandBuffer*, void*, uint32_t, uint32_t, uint32_t) override { return false; }
    uint32_t getMipSize(uint32_t, uint32_t) override { return 0; }

    std::vector<std::vector<float>> layers = std::vector<std::vector<float>>(64);
};

class UploadBuffer : public IStructBuffer
{
public:
    void* lock(ICommandBuffer*, uint32_t, uint32_t, uint32_t) override { return data.data(); }
    void unlock(ICommandBuffer*) override {}
    uint32_t getSize() override { return 512; }
    uint32_t getElementCount() override { return 128; }
    uint32_t getElementSize() override { return 4; }
    bool copyToStagingBuffer(ICommandBuffer*, IRenderDevice*, IStagingBuffer*, uint32_t, uint32_t,
                             BufferCopyCompletion&) override
    {
        return false;
    }
    std::vector<float> data = std::vector<float>(128);
};

class AtlasCommandBuffer : public test_render_device::TestCommandBuffer
{
public:
    void copyBufferToTexture(IStructBuffer* buffer, uint32_t, uint32_t, ITextureObject* texture, uint32_t mip,
                             uint32_t layer, uint32_t, uint32_t, uint32_t width, uint32_t height) override
    {
        calls.push_back("copy mip " + std::to_string(mip) + " layer " + std::to_string(layer) + " " +
                        std::to_string(width) + "x" + std::to_string(height));
        static_cast<AtlasTexture*>(texture)->layers[layer] = static_cast<UploadBuffer*>(buffer)->data;
    }
    void transitionResources(uint32_t textureCount, ITextureObject* const*, uint32_t, IStructBuffer* const*, uint32_t,
                             uint32_t) override
    {
        calls.push_back("transition " + std::to_string(textureCount));
    }
};

class AtlasDevice : public test_render_device::TestRenderDevice
{
public:
    ICommandBuffer* getMainCommandBuffer() override { return &atlasCommands; }
    ITextureObject* createTexture(ICommandBuffer*, const TextureObjectDesc& desc) override
    {
        textureName = desc.name;
        textureLayers = desc.arraySize;
        return &texture;
    }
    IStructBuffer* createStructBuffer(ICommandBuffer*, const StructBufferDesc&) override { return new UploadBuffer(); }

    AtlasCommandBuffer atlasCommands;
    AtlasTexture texture;
    std::string textureName;
    uint32_t textureLayers = 0;
};

TEST_F(IESProfileTest, StreamingWritesTheSamplesIntoTheProfilesLayer)
{
    std::vector<float> angles{0.0f, 90.0f};
    std::vector<float> candela{100.0f, 100.0f};
    std::string path = writeProfile(profileText("IESNA:LM-63-2002", "NONE", "1", angles, candela));
    AtlasDevice device;
    IESProfile first(path.c_str(), Resource::TYPE_IES_PROFILE);
    IESProfile second(path.c_str(), Resource::TYPE_IES_PROFILE);
    ASSERT_TRUE(first.beginLoad(true));
    ASSERT_TRUE(second.beginLoad(true));
    EXPECT_TRUE(second.stream(&device, nullptr, nullptr));
    EXPECT_EQ(second.getStreamingState(), Streamable::STATE_LOADED);
    EXPECT_EQ(device.textureName, "IESProfileAtlas");
    EXPECT_EQ(device.textureLayers, IESProfileAtlas::NUM_LAYERS);
    EXPECT_EQ(device.atlasCommands.calls, (std::vector<std::string>{"copy mip 0 layer 1 128x1", "transition 1"}));
    EXPECT_EQ(device.texture.layers[1], std::vector<float>(128, 1.995f));
    EXPECT_TRUE(device.texture.layers[0].empty());
    IESProfileAtlas::getInstance().releaseResources();
}
}
