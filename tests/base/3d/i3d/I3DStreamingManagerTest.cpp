#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "I3DTestScenes.h"
#include "base/3d/renderer/TextureStreamingManager.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DStreamingManager.h"
#include "base/misc/StreamingManager.h"
#include "support/CaptureLogSink.h"

namespace i3d_streaming_manager_test
{
using i3d_test_scenes::Journal;
using i3d_test_scenes::JournalCallback;

void step(float elapsed = 0.0f, uint32_t onlyId = 0)
{
    StreamingManager::getInstance().update(5.0f);
    I3DStreamingManager::getInstance().update(elapsed, 100, onlyId);
}

bool pumpUntilGone(uint32_t id)
{
    return i3d_test_scenes::pumpUntil([] { step(); },
                                      [id] { return !I3DStreamingManager::getInstance().hasI3DLoadTask(id); });
}

std::string oneNodeScene(const char* name)
{
    return i3d_test_scenes::sceneWithFiles({}, std::string("<TransformGroup name=\"") + name + "\"/>\n");
}

class I3DStreaming : public ::testing::Test
{
protected:
    void TearDown() override
    {
        i3d_test_scenes::sceneStore().setGateOpen(true);
        TextureStreamingManager::getInstance().setSceneLoadBusy(false);
        I3DStreamingManager::destroyInstance();
    }
    I3DStreamingManager& manager() { return I3DStreamingManager::getInstance(); }
    Journal journal;
};
} // namespace i3d_streaming_manager_test

using i3d_streaming_manager_test::I3DStreaming;
using i3d_test_scenes::JournalCallback;
using i3d_test_scenes::sceneStore;

TEST(I3DStreamingRequestIds, WrapToOneAndNeverGiveZero)
{
    I3DStreamingManager::setNextRequestId(0xFFFFFFFEu);
    EXPECT_EQ(I3DStreamingManager::allocateRequestId(), 0xFFFFFFFEu);
    EXPECT_EQ(I3DStreamingManager::allocateRequestId(), 0xFFFFFFFFu);
    EXPECT_EQ(I3DStreamingManager::allocateRequestId(), 1u);
    EXPECT_EQ(I3DStreamingManager::allocateRequestId(), 2u);
    I3DStreamingManager::setNextRequestId(0);
    EXPECT_EQ(I3DStreamingManager::allocateRequestId(), 1u);
}

TEST_F(I3DStreaming, FinishedLoadsReachTheirCallbacksOnUpdate)
{
    sceneStore().put("stream/ok.i3d", i3d_streaming_manager_test::oneNodeScene("loaded"));
    // Cut at 259 characters, this name would be some other file.
    const std::string longName = "stream/" + std::string(290, 'x') + ".i3d";
    sceneStore().put(longName, i3d_streaming_manager_test::oneNodeScene("long"));
    testutil::CaptureLogSink log;
    const uint32_t ok = manager().addI3DLoadTask("stream/ok.i3d", false, false, nullptr, false,
                                                 new JournalCallback(&journal), false, false);
    const uint32_t missing = manager().addI3DLoadTask("stream/missing.i3d", false, false, nullptr, false,
                                                      new JournalCallback(&journal), false, false);
    const uint32_t longLoad = manager().addI3DLoadTask(longName.c_str(), false, false, nullptr, false,
                                                       new JournalCallback(&journal), false, false);
    EXPECT_EQ(missing, ok + 1);
    ASSERT_TRUE(i3d_test_scenes::pumpUntil([] { i3d_streaming_manager_test::step(); },
                                           [this] { return journal.deliveries.size() == 3; }));
    ASSERT_EQ(journal.deliveries.size(), 3u);
    for (const auto& delivery : journal.deliveries)
    {
        if (delivery.requestId == ok)
        {
            EXPECT_EQ(delivery.result, I3DStreamingManager::RESULT_SUCCESS);
            EXPECT_EQ(delivery.rootName, "scene");
        }
        else if (delivery.requestId == missing)
        {
            EXPECT_EQ(delivery.result, I3DStreamingManager::RESULT_NOT_FOUND);
            EXPECT_FALSE(delivery.hadRoot);
        }
        else
        {
            EXPECT_EQ(delivery.requestId, longLoad);
            EXPECT_EQ(delivery.result, I3DStreamingManager::RESULT_SUCCESS);
            EXPECT_TRUE(delivery.hadRoot);
        }
    }
    EXPECT_EQ(journal.callbacksDeleted, 3);
    EXPECT_FALSE(manager().hasI3DLoadTask(ok));
}

TEST_F(I3DStreaming, BackgroundLoadsResolveReferencesOnTheStreamingThread)
{
    sceneStore().put("stream/refs/b.i3d", i3d_streaming_manager_test::oneNodeScene("content"));
    sceneStore().put("stream/refs/a.i3d",
                     i3d_test_scenes::sceneWithFiles({"b.i3d", "missing.i3d"},
                                                     "<ReferenceNode name=\"one\" referenceId=\"1\"/>\n"
                                                     "<ReferenceNode name=\"two\" referenceId=\"1\"/>\n"
                                                     "<ReferenceNode name=\"broken\" referenceId=\"2\"/>\n"));
    class TreeCallback : public IStreamingCallback
    {
    public:
        explicit TreeCallback(std::vector<std::string>* names) : mNames(names) {}
        void onLoaded(uint32_t, TransformGroup* root, uint32_t result) override
        {
            mNames->push_back("result " + std::to_string(result));
            for (uint32_t i = 0; root && i < root->getNumChildren(); ++i)
                mNames->push_back(std::string(root->getChildAt(i)->getName()) + " " +
                                  std::to_string(root->getChildAt(i)->getNumChildren()));
            delete root;
        }
        const char* getName() const override { return "TreeCallback"; }

    private:
        std::vector<std::string>* mNames;
    };
    std::vector<std::string> names;
    testutil::CaptureLogSink log;
    manager().addI3DLoadTask("stream/refs/a.i3d", false, false, nullptr, false, new TreeCallback(&names), false, false);
    ASSERT_TRUE(i3d_test_scenes::pumpUntil([] { i3d_streaming_manager_test::step(); }, [&] { return !names.empty(); }));
    // The broken reference carries its note.
    EXPECT_EQ(names, (std::vector<std::string>{"result 0", "one 0", "two 0", "broken 1"}));
    EXPECT_EQ(sceneStore().opens("stream/refs/b.i3d"), 1);
    EXPECT_TRUE(log.contains("Error: Could not load i3d reference 'stream/refs/missing.i3d'.\n"));
}

TEST_F(I3DStreaming, CancellingAQueuedRequestFreesItWithoutACallback)
{
    sceneStore().put("stream/queued.i3d", i3d_streaming_manager_test::oneNodeScene("queued"));
    // Low-priority work waits while low-priority loading is off, even with the thread idle.
    manager().setProcessLowPriority(false);
    const uint32_t id = manager().addI3DLoadTask("stream/queued.i3d", false, false, nullptr, false,
                                                 new JournalCallback(&journal), true, false);
    for (int i = 0; i < 20; ++i)
        i3d_streaming_manager_test::step(0.1f);
    int32_t state = 0;
    std::string fileName;
    IStreamingCallback* callback = nullptr;
    ASSERT_TRUE(manager().getTaskInfo(id, state, fileName, callback));
    EXPECT_EQ(state, I3DStreamingManager::STATE_QUEUED);
    EXPECT_EQ(fileName, "stream/queued.i3d");

    manager().cancelI3DLoadTasks(id);
    EXPECT_EQ(journal.callbacksDeleted, 1);
    EXPECT_TRUE(i3d_streaming_manager_test::pumpUntilGone(id));
    EXPECT_TRUE(journal.deliveries.empty());
    EXPECT_EQ(sceneStore().opens("stream/queued.i3d"), 0);
}

TEST_F(I3DStreaming, TurningLowPriorityLoadingOnWakesTheThread)
{
    sceneStore().put("stream/low.i3d", i3d_streaming_manager_test::oneNodeScene("low"));
    sceneStore().put("stream/normal.i3d", i3d_streaming_manager_test::oneNodeScene("normal"));
    manager().setProcessLowPriority(false);
    const uint32_t low = manager().addI3DLoadTask("stream/low.i3d", false, false, nullptr, false,
                                                  new JournalCallback(&journal), true, false);
    const uint32_t normal = manager().addI3DLoadTask("stream/normal.i3d", false, false, nullptr, false,
                                                     new JournalCallback(&journal), false, false);
    ASSERT_TRUE(i3d_streaming_manager_test::pumpUntilGone(normal));
    ASSERT_EQ(journal.deliveries.size(), 1u);
    EXPECT_EQ(journal.deliveries[0].requestId, normal);
    EXPECT_TRUE(manager().hasI3DLoadTask(low));

    manager().setProcessLowPriority(true);
    ASSERT_TRUE(i3d_streaming_manager_test::pumpUntilGone(low));
    ASSERT_EQ(journal.deliveries.size(), 2u);
    EXPECT_EQ(journal.deliveries[1].requestId, low);
}

TEST_F(I3DStreaming, CancellingDuringTheParseStopsItWithoutACallback)
{
    std::string body;
    for (int i = 0; i < 4000; ++i)
        body += "<TransformGroup name=\"node" + std::to_string(i) + "\"/>\n";
    sceneStore().put("stream/big.i3d", i3d_test_scenes::sceneWithFiles({}, body));
    sceneStore().setGateOpen(false);
    const uint32_t id = manager().addI3DLoadTask("stream/big.i3d", false, false, nullptr, false,
                                                 new JournalCallback(&journal), false, false);
    ASSERT_TRUE(sceneStore().waitForReadAtGate());
    manager().cancelI3DLoadTasks(id);
    EXPECT_EQ(journal.callbacksDeleted, 1);
    sceneStore().setGateOpen(true);
    EXPECT_TRUE(i3d_streaming_manager_test::pumpUntilGone(id));
    EXPECT_TRUE(journal.deliveries.empty());
}

TEST_F(I3DStreaming, LoadsWaitWhileTextureStreamingHoldsTheGate)
{
    sceneStore().put("stream/gated.i3d", i3d_streaming_manager_test::oneNodeScene("gated"));
    sceneStore().put("stream/gatedSecond.i3d", i3d_streaming_manager_test::oneNodeScene("gatedSecond"));
    TextureStreamingManager::getInstance().setSceneLoadBusy(true);
    const uint32_t id = manager().addI3DLoadTask("stream/gated.i3d", false, false, nullptr, false,
                                                 new JournalCallback(&journal), false, false);
    const uint32_t second = manager().addI3DLoadTask("stream/gatedSecond.i3d", false, false, nullptr, false,
                                                     new JournalCallback(&journal), false, false);
    auto stateOf = [this](uint32_t request)
    {
        int32_t state = 0;
        std::string name;
        IStreamingCallback* callback = nullptr;
        manager().getTaskInfo(request, state, name, callback);
        return state;
    };
    ASSERT_TRUE(i3d_test_scenes::pumpUntil([] {}, [&] { return stateOf(id) == I3DStreamingManager::STATE_LOADING; }));
    for (int i = 0; i < 20; ++i)
        i3d_streaming_manager_test::step(0.1f);
    EXPECT_EQ(stateOf(id), I3DStreamingManager::STATE_LOADING);
    EXPECT_EQ(sceneStore().opens("stream/gated.i3d"), 0);
    // Given up while waiting, a cancelled task is never loaded.
    manager().cancelI3DLoadTasks(id);
    TextureStreamingManager::getInstance().setSceneLoadBusy(false);
    EXPECT_TRUE(i3d_streaming_manager_test::pumpUntilGone(id));
    EXPECT_TRUE(i3d_streaming_manager_test::pumpUntilGone(second));
    EXPECT_EQ(sceneStore().opens("stream/gated.i3d"), 0);
    ASSERT_EQ(journal.deliveries.size(), 1u);
    EXPECT_EQ(journal.deliveries[0].requestId, second);
    EXPECT_EQ(journal.deliveries[0].result, I3DStreamingManager::RESULT_SUCCESS);
}

TEST_F(I3DStreaming, CallbacksWaitForTheirRandomDelay)
{
    sceneStore().put("stream/delayed.i3d", i3d_streaming_manager_test::oneNodeScene("delayed"));
    manager().setCallbackDelays(1.0f, 3.0f);
    const uint32_t id = manager().addI3DLoadTask("stream/delayed.i3d", false, false, nullptr, false,
                                                 new JournalCallback(&journal), false, false);
    // Finished, then waited for in steps of a quarter second.
    ASSERT_TRUE(i3d_test_scenes::pumpUntil([] { StreamingManager::getInstance().update(5.0f); },
                                           [&]
                                           {
                                               int32_t state = 0;
                                               std::string name;
                                               IStreamingCallback* callback = nullptr;
                                               manager().getTaskInfo(id, state, name, callback);
                                               return state == I3DStreamingManager::STATE_FINISHED;
                                           }));
    float waited = 0.0f;
    while (journal.deliveries.empty() && waited < 5.0f)
    {
        manager().update(0.25f, 100, 0);
        waited += 0.25f;
    }
    ASSERT_EQ(journal.deliveries.size(), 1u);
    EXPECT_GE(waited, 1.0f);
    EXPECT_LE(waited, 3.25f);
}

TEST_F(I3DStreaming, AnUpdateWithARequestFilterIssuesOnlyThatRequest)
{
    sceneStore().put("stream/first.i3d", i3d_streaming_manager_test::oneNodeScene("first"));
    sceneStore().put("stream/second.i3d", i3d_streaming_manager_test::oneNodeScene("second"));
    const uint32_t first = manager().addI3DLoadTask("stream/first.i3d", false, false, nullptr, false,
                                                    new JournalCallback(&journal), false, false);
    const uint32_t second = manager().addI3DLoadTask("stream/second.i3d", false, false, nullptr, false,
                                                     new JournalCallback(&journal), false, false);
    auto finished = [this](uint32_t id)
    {
        int32_t state = 0;
        std::string name;
        IStreamingCallback* callback = nullptr;
        manager().getTaskInfo(id, state, name, callback);
        return state == I3DStreamingManager::STATE_FINISHED;
    };
    ASSERT_TRUE(i3d_test_scenes::pumpUntil([] { StreamingManager::getInstance().update(5.0f); },
                                           [&] { return finished(first) && finished(second); }));
    manager().update(0.0f, 100, second);
    ASSERT_EQ(journal.deliveries.size(), 1u);
    EXPECT_EQ(journal.deliveries[0].requestId, second);
    EXPECT_TRUE(manager().hasI3DLoadTask(first));
    manager().update(0.0f, 100, 0);
    ASSERT_EQ(journal.deliveries.size(), 2u);
    EXPECT_EQ(journal.deliveries[1].requestId, first);
}

TEST_F(I3DStreaming, AWaitTakesOverATaskTheThreadHasNotTaken)
{
    sceneStore().put("stream/taken.i3d", i3d_streaming_manager_test::oneNodeScene("taken"));
    manager().setProcessLowPriority(false);
    const uint32_t id = manager().addI3DLoadTask("stream/taken.i3d", false, false, nullptr, false,
                                                 new JournalCallback(&journal), true, false);
    manager().waitI3DLoadTask(id);
    ASSERT_EQ(journal.deliveries.size(), 1u);
    EXPECT_EQ(journal.deliveries[0].result, I3DStreamingManager::RESULT_SUCCESS);
    EXPECT_TRUE(journal.deliveries[0].hadRoot);
    EXPECT_FALSE(manager().hasI3DLoadTask(id));
}

TEST_F(I3DStreaming, ShuttingDownCallsNoCallbackAndDeletesThemAll)
{
    std::string body;
    for (int i = 0; i < 2000; ++i)
        body += "<TransformGroup name=\"n" + std::to_string(i) + "\"/>\n";
    sceneStore().put("stream/running.i3d", i3d_test_scenes::sceneWithFiles({}, body));
    sceneStore().put("stream/waiting.i3d", i3d_streaming_manager_test::oneNodeScene("waiting"));
    sceneStore().setGateOpen(false);
    manager().addI3DLoadTask("stream/running.i3d", false, false, nullptr, false, new JournalCallback(&journal), false,
                             false);
    manager().addI3DLoadTask("stream/waiting.i3d", false, false, nullptr, false, new JournalCallback(&journal), false,
                             false);
    manager().addI3DLoadTask("stream/waiting.i3d", false, false, nullptr, false, new JournalCallback(&journal), true,
                             false);
    ASSERT_TRUE(sceneStore().waitForReadAtGate());
    sceneStore().setGateOpen(true);
    I3DStreamingManager::destroyInstance();
    EXPECT_FALSE(I3DStreamingManager::exists());
    EXPECT_TRUE(journal.deliveries.empty());
    EXPECT_EQ(journal.callbacksDeleted, 3);
}
