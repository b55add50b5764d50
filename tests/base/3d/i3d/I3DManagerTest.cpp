#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "I3DTestScenes.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DManager.h"
#include "base/3d/i3d/I3DStreamingManager.h"
#include "base/misc/StreamingManager.h"
#include "support/CaptureLogSink.h"

namespace i3d_manager_test
{
using i3d_test_scenes::Journal;
using i3d_test_scenes::JournalCallback;

void frame(float elapsed = 0.0f)
{
    StreamingManager::getInstance().update(5.0f);
    I3DStreamingManager::getInstance().update(elapsed, 100, 0);
    I3DManager::getInstance().update(elapsed);
}

std::string templateScene()
{
    return i3d_test_scenes::sceneWithFiles(
        {}, "<TransformGroup name=\"prop\"><TransformGroup name=\"part\"/></TransformGroup>\n");
}

class I3DSharedCache : public ::testing::Test
{
protected:
    void TearDown() override
    {
        I3DManager::destroyInstance();
        I3DStreamingManager::destroyInstance();
    }
    I3DManager& cache() { return I3DManager::getInstance(); }
    uint32_t request(const char* file, bool lowPriority = false)
    {
        return cache().loadSharedI3DFile(file, false, false, nullptr, false, new JournalCallback(&journal),
                                         lowPriority);
    }
    bool pumpUntilDelivered(size_t count)
    {
        return i3d_test_scenes::pumpUntil([] { frame(); }, [&] { return journal.deliveries.size() >= count; });
    }
    Journal journal;
};
} // namespace i3d_manager_test

using i3d_manager_test::I3DSharedCache;
using i3d_test_scenes::sceneStore;

TEST_F(I3DSharedCache, RequestsOfOneFileShareOneLoadAndGetTheirOwnClones)
{
    sceneStore().put("shared/prop.i3d", i3d_manager_test::templateScene());
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/prop.i3d"), -1);
    const uint32_t first = request("shared/prop.i3d");
    const uint32_t second = request("shared/prop.i3d");
    EXPECT_NE(first, second);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/prop.i3d"), 2);
    ASSERT_TRUE(pumpUntilDelivered(2));
    EXPECT_EQ(sceneStore().opens("shared/prop.i3d"), 1);
    ASSERT_EQ(journal.deliveries.size(), 2u);
    EXPECT_EQ(journal.deliveries[0].requestId, first);
    EXPECT_EQ(journal.deliveries[1].requestId, second);
    for (const auto& delivery : journal.deliveries)
    {
        EXPECT_EQ(delivery.result, 0u);
        EXPECT_NE(delivery.rootId, 0u);
    }
    EXPECT_NE(journal.deliveries[0].rootId, journal.deliveries[1].rootId);

    // A file already loaded is cloned at once; the callback waits for the next update.
    const uint32_t third = request("shared/prop.i3d");
    EXPECT_EQ(journal.deliveries.size(), 2u);
    i3d_manager_test::frame();
    ASSERT_EQ(journal.deliveries.size(), 3u);
    EXPECT_EQ(journal.deliveries[2].requestId, third);
    EXPECT_EQ(sceneStore().opens("shared/prop.i3d"), 1);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/prop.i3d"), 3);

    // The template stays until the last reference goes.
    cache().releaseSharedI3DFile(first, false);
    cache().releaseSharedI3DFile(second, false);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/prop.i3d"), 1);
    cache().releaseSharedI3DFile(third, false);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/prop.i3d"), -1);
    EXPECT_EQ(journal.callbacksDeleted, 3);
}

TEST_F(I3DSharedCache, ReleasingAnIdTwiceReportsTheSecondUnlessSilent)
{
    sceneStore().put("shared/twice.i3d", i3d_manager_test::templateScene());
    TransformGroup* root = nullptr;
    uint32_t result = 99;
    const uint32_t id = cache().loadSharedI3DFileSync("shared/twice.i3d", false, false, nullptr, false, &root, &result);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(result, 0u);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "scene");
    delete root;

    testutil::CaptureLogSink log;
    cache().releaseSharedI3DFile(id, false);
    EXPECT_EQ(log.all(), "");
    cache().releaseSharedI3DFile(id, true);
    EXPECT_EQ(log.all(), "");
    cache().releaseSharedI3DFile(id, false);
    EXPECT_EQ(log.all(), "Error: I3D streaming request ID " + std::to_string(id) + " is not valid\n");
    cache().releaseSharedI3DFile(0, false);
    EXPECT_EQ(log.all(), "Error: I3D streaming request ID " + std::to_string(id) + " is not valid\n");
}

TEST_F(I3DSharedCache, AFailedLoadFailsEveryWaitingRequestAndIsNotCached)
{
    sceneStore().put("shared/broken.i3d", "<i3D version=\"1.6\"><Scene><TransformGroup name=\"x\">");
    testutil::CaptureLogSink log;
    for (int i = 0; i < 3; ++i)
        request("shared/broken.i3d");
    request("shared/absent.i3d");
    ASSERT_TRUE(pumpUntilDelivered(4));
    for (const auto& delivery : journal.deliveries)
    {
        EXPECT_EQ(delivery.rootId, 0u);
        EXPECT_EQ(delivery.result, delivery.requestId == journal.deliveries[3].requestId ? 2u : 3u);
    }
    EXPECT_TRUE(log.contains("Error: Failed to load i3d file 'shared/broken.i3d'.\n"));
    EXPECT_TRUE(log.contains("Error: I3D file 'shared/absent.i3d' not found.\n"));
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/broken.i3d"), -1);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/absent.i3d"), -1);

    // Mended, the file loads afresh.
    sceneStore().put("shared/broken.i3d", i3d_manager_test::templateScene());
    request("shared/broken.i3d");
    ASSERT_TRUE(pumpUntilDelivered(5));
    EXPECT_EQ(journal.deliveries[4].result, 0u);
    EXPECT_EQ(sceneStore().opens("shared/broken.i3d"), 1);
}

TEST_F(I3DSharedCache, ReleasingTheLastRequestOfAQueuedLoadCancelsIt)
{
    sceneStore().put("shared/queued.i3d", i3d_manager_test::templateScene());
    I3DStreamingManager::getInstance().setProcessLowPriority(false);
    const uint32_t id = request("shared/queued.i3d", true);
    cache().releaseSharedI3DFile(id, false);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/queued.i3d"), -1);
    EXPECT_EQ(journal.callbacksDeleted, 1);
    for (int i = 0; i < 20; ++i)
        i3d_manager_test::frame(0.1f);
    EXPECT_TRUE(journal.deliveries.empty());
    EXPECT_EQ(sceneStore().opens("shared/queued.i3d"), 0);
}

TEST_F(I3DSharedCache, ASynchronousRequestTakesOverAQueuedBackgroundLoad)
{
    sceneStore().put("shared/both.i3d", i3d_manager_test::templateScene());
    // Nothing would ever pick this load up while low-priority loading is off.
    I3DStreamingManager::getInstance().setProcessLowPriority(false);
    const uint32_t asyncId = request("shared/both.i3d", true);
    TransformGroup* root = nullptr;
    uint32_t result = 99;
    const uint32_t syncId =
        cache().loadSharedI3DFileSync("shared/both.i3d", false, false, nullptr, false, &root, &result);
    ASSERT_NE(syncId, 0u);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(root->getNumChildren(), 1u);
    delete root;
    EXPECT_EQ(sceneStore().opens("shared/both.i3d"), 1);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/both.i3d"), 2);

    i3d_manager_test::frame();
    ASSERT_EQ(journal.deliveries.size(), 1u);
    EXPECT_EQ(journal.deliveries[0].requestId, asyncId);
    EXPECT_EQ(journal.deliveries[0].result, 0u);
}

TEST_F(I3DSharedCache, SynchronousFailuresGiveIdZeroAndTheirResult)
{
    sceneStore().put("shared/syncBroken.i3d", "<i3D version=\"1.6\"><Scene>");
    struct Case
    {
        const char* file;
        uint32_t result;
        const char* message;
    };
    const Case cases[] = {
        {"shared/syncAbsent.i3d", 2, "Error: i3d file 'shared/syncAbsent.i3d' not found.\n"},
        {"shared/syncBroken.i3d", 3, "Error: Failed to load i3d file 'shared/syncBroken.i3d'.\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        TransformGroup sentinel("sentinel");
        TransformGroup* root = &sentinel;
        uint32_t result = 0;
        EXPECT_EQ(cache().loadSharedI3DFileSync(c.file, false, false, nullptr, false, &root, &result), 0u);
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(log.contains(c.message)) << log.all();
        EXPECT_EQ(cache().getSharedI3DFileRefCount(c.file), -1);
    }
}

TEST_F(I3DSharedCache, APinKeepsTheTemplateUntilUnpinned)
{
    sceneStore().put("shared/pinned.i3d", i3d_manager_test::templateScene());
    const uint32_t pin = cache().pinSharedI3DFileInCache("shared/pinned.i3d", false);
    EXPECT_EQ(cache().pinSharedI3DFileInCache("shared/pinned.i3d", false), pin);
    // Loaded and moved on from the pending requests.
    ASSERT_TRUE(i3d_test_scenes::pumpUntil([] { i3d_manager_test::frame(); },
                                           [pin]
                                           {
                                               int32_t state = 0;
                                               float total = 0.0f;
                                               std::string name;
                                               IStreamingCallback* callback = nullptr;
                                               return !I3DManager::getInstance().getProgressInfo(pin, state, total,
                                                                                                 name, callback);
                                           }));
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/pinned.i3d"), 1);
    for (int i = 0; i < 3; ++i)
        i3d_manager_test::frame();
    const uint32_t id = request("shared/pinned.i3d");
    i3d_manager_test::frame();
    ASSERT_EQ(journal.deliveries.size(), 1u);
    cache().releaseSharedI3DFile(id, false);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/pinned.i3d"), 1);
    EXPECT_EQ(sceneStore().opens("shared/pinned.i3d"), 1);
    cache().unpinSharedI3DFileInCache("shared/pinned.i3d");
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/pinned.i3d"), -1);
}

TEST_F(I3DSharedCache, ClearingTheCacheFailsTheWaitingRequestsAtTheNextUpdate)
{
    sceneStore().put("shared/cleared.i3d", i3d_manager_test::templateScene());
    I3DStreamingManager::getInstance().setProcessLowPriority(false);
    const uint32_t id = request("shared/cleared.i3d", true);
    int32_t state = 0;
    float total = 0.0f;
    std::string name;
    IStreamingCallback* callback = nullptr;
    ASSERT_TRUE(cache().getProgressInfo(id, state, total, name, callback));
    EXPECT_EQ(state, I3DStreamingManager::STATE_QUEUED);
    EXPECT_EQ(name, "shared/cleared.i3d");
    EXPECT_NE(callback, nullptr);

    cache().clearCache(false);
    EXPECT_EQ(cache().getSharedI3DFileRefCount("shared/cleared.i3d"), -1);
    i3d_manager_test::frame();
    ASSERT_EQ(journal.deliveries.size(), 1u);
    EXPECT_EQ(journal.deliveries[0].requestId, id);
    EXPECT_EQ(journal.deliveries[0].result, 1u);
    EXPECT_EQ(journal.deliveries[0].rootId, 0u);
}
