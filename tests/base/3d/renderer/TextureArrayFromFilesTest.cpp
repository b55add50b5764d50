#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/renderer/Texture.h"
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

TEST_F(TextureArrayFromFilesTest, MipReadsOfALayerLandAfterTheLowerLayersSortedByDestination)
{
    // An 8 x 8 RGBA DDS with four levels: 256, 64, 16 and 4 bytes.
    ImageDesc image;
    image.width = image.height = 8;
    image.maxMipLevel = 3;
    image.numChannels = 4;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_RGBA;
    std::vector<uint8_t> bytes(256 + 64 + 16 + 4, 5);
    image.dataSize = uint32_t(bytes.size());
    image.data = bytes.data();
    const std::string path = mDir.file("layer.dds");
    ASSERT_TRUE(ImageUtil::saveImage(path.c_str(), image));

    ImageDesc header;
    bool needsFlip = false;
    uint64_t dataPosition = 0;
    uint8_t* headerCopy = nullptr;
    ASSERT_TRUE(ImageUtil::loadImageHeader(path.c_str(), false, header, needsFlip, dataPosition, headerCopy));
    std::unique_ptr<uint8_t[]> ownedHeader(headerCopy);
    ASSERT_EQ(header.maxMipLevel, 3u);

    // Levels 1 to 3 of layer 2 (the count is cut at the last level), then levels 1 to 2 of layer 0.
    MipReadList list;
    ASSERT_TRUE(planMipReads(path.c_str(), header, headerCopy, dataPosition, 2, 1, 9, list));
    ASSERT_TRUE(planMipReads(path.c_str(), header, headerCopy, dataPosition, 0, 1, 2, list));
    struct Expected
    {
        uint32_t layer, level;
        uint64_t source, destination;
        uint32_t size;
    };
    const Expected expected[] = {
        {0, 1, dataPosition + 256, 0, 64},
        {0, 2, dataPosition + 320, 64, 16},
        {2, 1, dataPosition + 256, 2 * 84, 64},
        {2, 2, dataPosition + 320, 2 * 84 + 64, 16},
        {2, 3, dataPosition + 336, 2 * 84 + 80, 4},
    };
    ASSERT_EQ(list.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(list[i].layerIndex, expected[i].layer) << i;
        EXPECT_EQ(list[i].mipLevel, expected[i].level) << i;
        EXPECT_EQ(list[i].sourceOffset, expected[i].source) << i;
        EXPECT_EQ(list[i].destinationOffset, expected[i].destination) << i;
        EXPECT_EQ(list[i].memorySize, expected[i].size) << i;
        EXPECT_EQ(list[i].storedSize, expected[i].size) << i;
        EXPECT_EQ(list[i].compressionType, 0u) << i;
    }

    // A file without a level layout (not DDS or QS2D) adds nothing.
    const std::string png = writeGrey("plain.png", 8, 1);
    EXPECT_FALSE(planMipReads(png.c_str(), header, headerCopy, dataPosition, 3, 0, 1, list));
    EXPECT_EQ(list.size(), 5u);
}

TEST_F(TextureArrayFromFilesTest, APlainTextureResourceIsLoadedAtOnceAsSrgbAndShared)
{
    const std::string path = writeGrey("plain.png", 4, 3);
    Texture* first = loadTextureResourcePlain(path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isSrgb());
    EXPECT_EQ(first->getTextureType(), Texture::TYPE_2D);
    EXPECT_TRUE(first->isPrepared());
    Texture* second = loadTextureResourcePlain(path.c_str());
    EXPECT_EQ(second, first);
    second->release();
    first->release();

    testutil::CaptureLogSink log;
    EXPECT_EQ(loadTextureResourcePlain(mDir.file("missing.png").c_str()), nullptr);
    EXPECT_EQ(loadTextureResourcePlain(""), nullptr);
}
