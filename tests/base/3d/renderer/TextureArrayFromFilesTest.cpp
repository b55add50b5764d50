#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/renderer/TextureArrayFromFiles.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestRenderDevice.h"
#include "support/TestUtil.h"

namespace texture_array_from_files_test
{
// Records the texture descriptions it is asked for, with a copy of their data.
class RecordingDevice : public test_render_device::TestRenderDevice
{
public:
    struct Created
    {
        TextureObjectDesc desc;
        std::vector<uint8_t> data;
    };
    std::vector<Created> created;
    uint32_t bytesPerLayer = 0;

    ITextureObject* createTexture(ICommandBuffer*, const TextureObjectDesc& desc) override
    {
        Created record;
        record.desc = desc;
        const uint8_t* bytes = static_cast<const uint8_t*>(desc.initialData);
        if (bytes)
            record.data.assign(bytes, bytes + size_t(bytesPerLayer) * desc.arraySize);
        created.push_back(record);
        return nullptr;
    }
};

class TextureArrayFromFilesTest : public ::testing::Test
{
protected:
    TextureArrayFromFilesTest() : mLoader(new NativeFileLoader(0, mDir.path().string().c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~TextureArrayFromFilesTest() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }
    std::string writeGrey(const std::string& name, uint32_t width, uint8_t value)
    {
        std::vector<uint8_t> bytes(size_t(width) * width, value);
        ImageDesc image;
        image.width = width;
        image.height = width;
        image.numChannels = 1;
        image.dataType = IDT_UNSIGNED_BYTE;
        image.format = IF_R;
        image.dataSize = uint32_t(bytes.size());
        image.data = bytes.data();
        EXPECT_TRUE(ImageUtil::saveImage(mDir.file(name).c_str(), image));
        return mDir.file(name);
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
    RecordingDevice mDevice;
};
} // namespace texture_array_from_files_test

using texture_array_from_files_test::TextureArrayFromFilesTest;

TEST_F(TextureArrayFromFilesTest, AMissingLayerIsZeroedOnlyWhenBadLayersAreAllowed)
{
    const std::string a = writeGrey("a.png", 8, 7);
    const std::string c = writeGrey("c.png", 8, 9);
    const std::string missing = mDir.file("missing.png");
    const char* files[3] = {a.c_str(), missing.c_str(), c.c_str()};
    mDevice.bytesPerLayer = 64;
    bool alpha = true;

    testutil::CaptureLogSink log;
    createTextureArrayFromFiles(files, 3, 0, false, true, "layers", &mDevice, alpha);
    EXPECT_EQ(log.all(), "Warning: Texture array layer '" + missing + "' couldn't be loaded.\n");
    EXPECT_FALSE(alpha);
    ASSERT_EQ(mDevice.created.size(), 1u);
    const auto& created = mDevice.created[0];
    EXPECT_EQ(created.desc.arraySize, 3u);
    EXPECT_EQ(created.desc.type, uint32_t(TEXTURE_2D_ARRAY));
    EXPECT_EQ(created.desc.width, 8u);
    ASSERT_EQ(created.data.size(), 192u);
    EXPECT_EQ(created.data[0], 7u);
    EXPECT_EQ(created.data[64], 0u);
    EXPECT_EQ(created.data[127], 0u);
    EXPECT_EQ(created.data[128], 9u);

    log.clear();
    mDevice.created.clear();
    EXPECT_EQ(createTextureArrayFromFiles(files, 3, 0, false, false, "layers", &mDevice, alpha), nullptr);
    EXPECT_EQ(log.all(), "Error: Failed to create texture array. Texture '" + missing + "' couldn't be loaded.\n");
    EXPECT_TRUE(mDevice.created.empty());

    log.clear();
    EXPECT_EQ(createTextureArrayFromFiles(files, 0, 0, false, false, "layers", &mDevice, alpha), nullptr);
    EXPECT_EQ(log.all(), "Error: Can't create texture array with zero layers\n");
}

TEST_F(TextureArrayFromFilesTest, ALayerOfAnotherSizeIsRefusedOrZeroed)
{
    const std::string a = writeGrey("a.png", 8, 7);
    const std::string small = writeGrey("small.png", 4, 3);
    const char* files[2] = {a.c_str(), small.c_str()};
    mDevice.bytesPerLayer = 64;
    bool alpha = false;
    testutil::CaptureLogSink log;
    EXPECT_EQ(createTextureArrayFromFiles(files, 2, 0, false, false, "layers", &mDevice, alpha), nullptr);
    EXPECT_TRUE(log.contains("Error: Failed to create texture array. Texture '" + small +
                             "' doesn't match the image properties of the other layers.  Texture array layer "
                             "property mismatch: width 8 vs 4, height 8 vs 4"))
        << log.all();
    EXPECT_TRUE(mDevice.created.empty());

    log.clear();
    createTextureArrayFromFiles(files, 2, 0, false, true, "layers", &mDevice, alpha);
    EXPECT_TRUE(log.contains("Warning: Texture array layer '" + small +
                             "' doesn't match the image properties of the other layers.  Texture array layer"))
        << log.all();
    ASSERT_EQ(mDevice.created.size(), 1u);
    EXPECT_EQ(mDevice.created[0].data[64], 0u);
}

TEST(TextureArrayLayerImageTest, TheDisplacementTestPatternIsACheckerboardPerLevel)
{
    OptionalImage image;
    ASSERT_TRUE(loadTextureArrayLayerImage("<DISPTEST5", image, 0));
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(image.dataSize, 1365u);
    EXPECT_EQ(image.maxMipLevel, 5u);
    EXPECT_EQ(image.data[0], 0u);
    EXPECT_EQ(image.data[1], 255u);
    EXPECT_EQ(image.data[32], 255u);
    EXPECT_EQ(image.data[33], 0u);
    for (uint32_t i = 1024; i < 1365; ++i)
        ASSERT_EQ(image.data[i], 128u) << i;

    // e = 1: 16-pixel squares at 32, ..., one-pixel squares at 2, 128 at 1.
    ASSERT_TRUE(loadTextureArrayLayerImage("<DISPTEST1", image, 0));
    EXPECT_EQ(image.data[15], 0u);
    EXPECT_EQ(image.data[16], 255u);
    EXPECT_EQ(image.data[16 * 32 + 16], 0u);
    const uint8_t* two = image.data + 1024 + 256 + 64 + 16;
    EXPECT_EQ(std::vector<uint8_t>(two, two + 4), (std::vector<uint8_t>{0, 255, 255, 0}));
    EXPECT_EQ(image.data[1364], 128u);

    EXPECT_FALSE(loadTextureArrayLayerImage("<DISPTEST0", image, 0));
    EXPECT_FALSE(loadTextureArrayLayerImage("<DISPTEST", image, 0));
    EXPECT_FALSE(loadTextureArrayLayerImage("<OTHER", image, 0));
}
