// Saving density maps: background saves through the writer thread and the main thread's poll, and
// saves that fail for lack of room, which must leave the previous file as it was.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "base/2d/BitmapTileCache.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/Thread.h"
#include "base/platform/PlatformThread.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace density_map_save_test
{
struct Completion
{
    int calls = 0;
    bool success = false;
    uint64_t threadId = 0;
};

void complete(void* record, bool success)
{
    auto* completion = static_cast<Completion*>(record);
    ++completion->calls;
    completion->success = success;
    completion->threadId = platformCurrentThreadId();
}

// Random-looking pixels: a map whose files do not shrink much.
void paintNoise(DensityMap& map)
{
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    uint32_t state = 77;
    for (uint32_t y = 0; y < map.getHeight(); ++y)
    {
        for (uint32_t x = 0; x < map.getWidth(); ++x)
        {
            state = state * 1664525u + 1013904223u;
            cache->setValueBits(&map, x, y, state >> 24, map.getChannelMask());
        }
    }
    map.markDirty(0, 0, map.getWidth(), map.getHeight(), map.getChannelMask(), 0, true, 0);
}

class Rooted
{
public:
    explicit Rooted(const std::filesystem::path& root)
        : mLoader(new NativeFileLoader(0, (root.string() + "/").c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~Rooted()
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

private:
    NativeFileLoader* mLoader;
};

TEST(DensityMapSave, PreparedPlanarSaveWritesOnItsThreadAndCompletesOnTheMainThread)
{
    testutil::TempDir dir;
    Rooted rooted(dir.path());
    DensityMapDesc desc;
    desc.planar = 1;
    desc.numChannels = 4;
    DensityMap map("layer.png", 1, &desc);
    ASSERT_TRUE(map.create(64, 64, true));
    map.prepareSave(nullptr);
    DensityMap::DensityMapSaveHelper* helper = map.takePreparedSave();
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->getPath(), "layer.qrle");
    EXPECT_EQ(helper->getThreadName(), "DensityMapSaveHelper");
    EXPECT_EQ(map.getPreparedSave(), nullptr);
    // The snapshot is the map at preparation: later changes are not saved.
    BitmapTileCache::getCurrentThreadCache()->setValueBits(&map, 0, 0, 0, 0xF);
    map.markDirty(0, 0, 1, 1, 0xF, 0, true, 0);

    Completion completion;
    SaveHelper::startSave(helper, &complete, &completion);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (completion.calls == 0 && std::chrono::steady_clock::now() < deadline)
    {
        // What the frame's update pass does once per frame.
        UpdateManager::getInstance().updateAll(16.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(completion.calls, 1);
    EXPECT_TRUE(completion.success);
    EXPECT_EQ(completion.threadId, platformCurrentThreadId());
    // Finished helpers leave the pending list.
    for (const auto& pending : SaveHelper::getPending())
        EXPECT_NE(pending.get(), helper);

    DensityMap loaded("layer.qrle", 1, &desc);
    ASSERT_TRUE(loaded.beginLoad(true));
    EXPECT_EQ(loaded.getStoredValue(0, 0), 15u);
    EXPECT_EQ(loaded.getStoredValue(63, 63), 15u);
}

TEST(DensityMapSave, SaveWithoutAnyNameFails)
{
    testutil::CaptureLogSink log;
    DensityMapDesc desc;
    desc.planar = 1;
    desc.numChannels = 4;
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(32, 32, false));
    EXPECT_FALSE(map.save(nullptr));
    map.prepareSave(nullptr);
    EXPECT_EQ(map.getPreparedSave(), nullptr);
    EXPECT_TRUE(log.contains("Error: No filename to save DensityMap.\n"));
}

// A 128 KiB tmpfs in a mount namespace of this test's own process (each test runs in its own
// process), so that nothing of it is seen outside.
class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "no private mount namespace (" << std::strerror(errno) << "): cannot mount a small tmpfs";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mDir.path().c_str(), "tmpfs", 0, "size=128k") != 0)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(errno) << ")";
        mMounted = true;
        mRooted = std::make_unique<Rooted>(mDir.path());
    }
    void TearDown() override
    {
        mRooted.reset();
        if (mMounted)
            umount2(mDir.path().c_str(), MNT_DETACH);
    }

    testutil::TempDir mDir;
    bool mMounted = false;
    std::unique_ptr<Rooted> mRooted;
};

TEST_F(FullDisk, FailedSavesKeepThePreviousFileByteForByte)
{
    struct Case
    {
        const char* what;
        int32_t planar;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"QDM", 0, "map.qdm", "Error: Failed to write QDM file data to 'map.qdm'."},
        {"QRLE", 1, "map.qrle", "Error: Failed to write QRLE file 'map.qrle'.\n"},
    };
    for (const Case& c : cases)
    {
        DensityMapDesc desc;
        desc.planar = c.planar;
        desc.numChannels = 8;
        desc.compressionRangeCount = 1;
        DensityMap small("", 1, &desc);
        ASSERT_TRUE(small.create(32, 32, true)) << c.what;
        ASSERT_TRUE(small.save(c.file)) << c.what;
        std::string before = testutil::readFileBytes(mDir.path() / c.file);
        ASSERT_FALSE(before.empty()) << c.what;

        // 512 x 512 noisy bytes need more than 128 KiB in either format.
        DensityMap big("", 1, &desc);
        ASSERT_TRUE(big.create(512, 512, false)) << c.what;
        paintNoise(big);
        testutil::CaptureLogSink log;
        EXPECT_FALSE(big.save(c.file)) << c.what;
        EXPECT_TRUE(log.contains(c.message)) << c.what << ": " << log.all();
        EXPECT_EQ(testutil::readFileBytes(mDir.path() / c.file), before) << c.what;
        // No temporary file is left behind.
        EXPECT_EQ(testutil::listFolder(mDir.path()).size(), 1u) << c.what;
        std::filesystem::remove(mDir.path() / c.file);
    }
}
}
