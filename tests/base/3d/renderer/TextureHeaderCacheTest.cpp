#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/2d/ImageUtil.h"
#include "base/3d/renderer/TextureHeaderCache.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace texture_header_cache_test
{
class TextureHeaders : public ::testing::Test
{
protected:
    TextureHeaders() : mLoader(new NativeFileLoader(0, mDir.path().string().c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~TextureHeaders() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    // An RGBA DDS file of the given size with a full mip chain.
    std::string writeTexture(const char* name, uint32_t size)
    {
        std::vector<uint8_t> pixels(size * size * 4 * 2, 7);
        ImageDesc image;
        image.width = image.height = size;
        image.format = IF_RGBA;
        image.dataType = IDT_UNSIGNED_BYTE;
        image.numChannels = 4;
        image.data = pixels.data();
        image.dataSize = static_cast<uint32_t>(pixels.size());
        std::string path = mDir.file(name);
        EXPECT_TRUE(ImageUtil::saveDDS(path.c_str(), image));
        return path;
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
};
} // namespace texture_header_cache_test

using texture_header_cache_test::TextureHeaders;

TEST_F(TextureHeaders, AFileIsReadOnceAndKeptEvenWhenItChanges)
{
    TextureHeaderCache cache;
    const std::string path = writeTexture("a.dds", 8);
    TextureHeaderCache::HeaderEntry first;
    ASSERT_TRUE(cache.getHeader(path.c_str(), first));
    EXPECT_EQ(first.header.width, 8u);
    EXPECT_EQ(first.header.format, IF_RGBA);
    EXPECT_NE(first.headerCopy, nullptr);
    EXPECT_GT(first.dataPosition, 0u);

    // Replaced and then removed on disk: the cache still answers with the header it read.
    writeTexture("a.dds", 16);
    std::filesystem::remove(path);
    TextureHeaderCache::HeaderEntry second;
    ASSERT_TRUE(cache.getHeader(path.c_str(), second));
    EXPECT_EQ(second.header.width, 8u);
    EXPECT_EQ(second.headerCopy, first.headerCopy);
}

TEST_F(TextureHeaders, AMissingFileIsNeverCached)
{
    TextureHeaderCache cache;
    const std::string path = mDir.file("late.dds");
    TextureHeaderCache::HeaderEntry entry;
    for (int i = 0; i < 2; ++i)
    {
        testutil::CaptureLogSink log;
        EXPECT_FALSE(cache.getHeader(path.c_str(), entry));
        EXPECT_EQ(log.all(), "Error: Missing dds file '" + path + "'\n");
    }
    writeTexture("late.dds", 4);
    ASSERT_TRUE(cache.getHeader(path.c_str(), entry));
    EXPECT_EQ(entry.header.width, 4u);
}
