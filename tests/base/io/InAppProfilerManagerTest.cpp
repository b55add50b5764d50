#include "base/io/InAppProfilerManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "support/TestRenderDevice.h"
#include "base/misc/Thread.h"

namespace profiler_test
{
uint64_t gClock = 0;
uint64_t readClock()
{
    return gClock;
}

// CPU zones on the main thread with a clock the test sets; every frame slot starts empty.
class CpuProfilerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InAppProfilerManager::setCounterFunction(&readClock);
        InAppProfilerManager::setRequested(true);
        for (uint32_t i = 0; i < InAppProfilerManager::NUM_FRAME_SLOTS; ++i)
            InAppProfilerManager::newFrame();
    }
    void TearDown() override
    {
        InAppProfilerManager::setRequested(false);
        InAppProfilerManager::newFrame();
        InAppProfilerManager::setCounterFunction(nullptr);
    }

    static void zone(uint32_t id, uint64_t begin, uint64_t end)
    {
        gClock = begin;
        InAppProfilerManager::beginZone(id);
        gClock = end;
        InAppProfilerManager::endZone(id);
    }
    static void print(std::string& labels, std::string& values)
    {
        InAppProfilerManager::printCpuZones(InAppProfilerManager::getThreadData().root, 0, 0, labels, values);
    }
};

TEST_F(CpuProfilerTest, ZoneEnteredThreeTimesPrintsCountAndSummedTime)
{
    gClock = 0;
    InAppProfilerManager::beginZone(0);
    zone(13, 0, 160000);
    zone(13, 160000, 480000);
    zone(13, 480000, 960000);
    gClock = 1600000;
    InAppProfilerManager::endZone(0);

    InAppProfilerManager::printCpuZones();
    // Microseconds averaged over 16 frame slots; the maximum is this frame's sum.
    EXPECT_EQ(InAppProfilerManager::getCpuLabelsText(), "Game Root\n   Physics\n");
    EXPECT_EQ(InAppProfilerManager::getCpuValuesText(), "    1      100       40     0        0     1600\n"
                                                         "    3       60       60    60        0      960\n");
    EXPECT_DOUBLE_EQ(InAppProfilerManager::getGameRootTimeMs(), 1.6);
}

TEST_F(CpuProfilerTest, SameZoneUnderTwoParentsAppearsTwiceInCallOrder)
{
    gClock = 0;
    InAppProfilerManager::beginZone(0);
    InAppProfilerManager::beginZone(18);
    zone(19, 0, 16);
    InAppProfilerManager::endZone(18);
    InAppProfilerManager::beginZone(13);
    zone(19, 16, 32);
    InAppProfilerManager::endZone(13);
    InAppProfilerManager::endZone(0);

    std::string labels;
    std::string values;
    print(labels, values);
    EXPECT_EQ(labels, "Game Root\n   Fetch Results\n      Simulate\n   Physics\n      Simulate\n");
}

TEST_F(CpuProfilerTest, NothingIsMeasuredUntilRequested)
{
    InAppProfilerManager::setRequested(false);
    InAppProfilerManager::newFrame();
    EXPECT_FALSE(InAppProfilerManager::isActive());
    zone(0, 0, 1000);
    std::string labels;
    std::string values;
    print(labels, values);
    EXPECT_EQ(labels, "");
    EXPECT_EQ(values, "");

    // The request takes effect at the next frame, not in the middle of one.
    EXPECT_DOUBLE_EQ(InAppProfilerManager::getGameRootTimeMs(), 0.0);
    EXPECT_TRUE(InAppProfilerManager::isRequested());
    zone(0, 0, 1000);
    print(labels, values);
    EXPECT_EQ(labels, "");
    InAppProfilerManager::newFrame();
    zone(0, 0, 1000);
    print(labels, values);
    EXPECT_EQ(labels, "Game Root\n");
}

TEST_F(CpuProfilerTest, UnnamedAndUnknownZonesAreIgnored)
{
    gClock = 0;
    InAppProfilerManager::beginZone(0);
    for (uint32_t id : {47u, 48u, 61u, 1000u})
    {
        InAppProfilerManager::beginZone(id);
        // Had the end popped anything, it would have closed Game Root.
        InAppProfilerManager::endZone(id);
    }
    zone(1, 0, 16);
    gClock = 32;
    InAppProfilerManager::endZone(0);
    std::string labels;
    std::string values;
    print(labels, values);
    EXPECT_EQ(labels, "Game Root\n   Process Events\n");
}

TEST_F(CpuProfilerTest, UnbalancedEndsAndDeepNestingLeaveTheTreeIntact)
{
    // An end without an open zone changes nothing.
    InAppProfilerManager::endZone(0);
    gClock = 0;
    InAppProfilerManager::beginZone(0);
    // More zones than the stack holds: the refused ones and their ends are dropped.
    for (int i = 0; i < 200; ++i)
        InAppProfilerManager::beginZone(1);
    for (int i = 0; i < 200; ++i)
        InAppProfilerManager::endZone(1);
    gClock = 160;
    InAppProfilerManager::endZone(0);
    const InAppProfilerManager::ThreadData& data = InAppProfilerManager::getThreadData();
    EXPECT_EQ(data.top, 0u);
    ASSERT_NE(data.root.children, nullptr);
    ASSERT_NE(data.root.children[0], nullptr);
    EXPECT_EQ(data.root.children[0]->count, 1);
    EXPECT_EQ(data.root.children[0]->ticks[data.slot], 160u);
}

TEST_F(CpuProfilerTest, WorkerThreadKeepsItsOwnTreeAndUnregistersAtItsEnd)
{
    struct Result
    {
        std::atomic<uint32_t> count{0};
        std::atomic<bool> hasMainZone{false};
    } result;
    Thread worker;
    worker.start(
        [](void* user, const std::atomic<bool>*) {
            auto* r = static_cast<Result*>(user);
            InAppProfilerManager::beginZone(40);
            InAppProfilerManager::endZone(40);
            const InAppProfilerManager::ThreadData& data = InAppProfilerManager::getThreadData();
            r->count = data.root.children[40]->count;
            r->hasMainZone = data.root.children[0] != nullptr;
            return 0;
        },
        &result, Thread::NO_AFFINITY, "Vantor ProfilerTest", 2, 0);
    worker.join();
    EXPECT_EQ(result.count.load(), 1u);
    EXPECT_FALSE(result.hasMainZone.load());
    // The ended thread's data is gone from the list the frame start walks.
    InAppProfilerManager::newFrame();
}

// GPU zones against a device whose queries read a clock the test advances.
class GpuProfilerTest : public testing::Test
{
protected:
    test_render_device::TestRenderDevice device;
    test_render_device::ScopedTestRenderDevice scope{&device};
    InAppProfilerManager profiler;
    test_render_device::TestCommandBuffer& cb = device.commandBuffer;

    void TearDown() override
    {
        profiler.releaseGpuQueries();
        EXPECT_EQ(device.liveQueries, 0);
    }

    void beginAt(uint32_t id, uint64_t time)
    {
        cb.gpuClock = time;
        profiler.beginGpuZone(id, &cb);
    }
    void endAt(uint32_t id, uint64_t time)
    {
        cb.gpuClock = time;
        profiler.endGpuZone(id, &cb);
    }
    // One frame: root 1000 to 2000 with the body between.
    template <typename Body>
    void frame(Body body)
    {
        profiler.requestCapture();
        profiler.beginGpuFrame();
        beginAt(0, 1000);
        body();
        endAt(0, 2000);
        profiler.collectGpuResults();
    }
};

TEST_F(GpuProfilerTest, NothingIsMeasuredWithoutARequest)
{
    profiler.beginGpuFrame();
    EXPECT_FALSE(profiler.isGpuActive());
    profiler.beginGpuZone(15, &cb);
    profiler.endGpuZone(15, &cb);
    profiler.collectGpuResults();
    // Markers are written anyway; no query is made or written.
    EXPECT_EQ(cb.calls, (std::vector<std::string>{"marker Shading Pass", "endMarker"}));
    EXPECT_EQ(device.createdQueries, 0);
    EXPECT_EQ(profiler.getGpuLabelsText(), "");
}

TEST_F(GpuProfilerTest, MeasuresTheFiveFramesAfterTheLastRequest)
{
    profiler.requestCapture();
    std::vector<bool> active;
    for (int i = 0; i < 7; ++i)
    {
        profiler.beginGpuFrame();
        active.push_back(profiler.isGpuActive());
    }
    EXPECT_EQ(active, (std::vector<bool>{true, true, true, true, true, false, false}));
}

TEST_F(GpuProfilerTest, ZoneTimesArriveTwoFramesLateWithQueriesMadeOneFrameLate)
{
    auto body = [this] {
        beginAt(15, 1100);
        endAt(15, 1400);
    };
    for (int i = 0; i < 5; ++i)
        frame(body);
    // Frames 1 to 3 grow the pairs of the three query sets, the next frame makes their queries,
    // and a set is read two frames after it was written.
    EXPECT_EQ(profiler.getGpuZone(15).ticks, 0u);
    frame(body);
    EXPECT_EQ(profiler.getGpuZone(15).ticks, 300u);
    EXPECT_EQ(profiler.getGpuZone(0).childTicks, 300u);
    EXPECT_EQ(profiler.getGpuLabelsText(), "Game Root\n   Shading Pass\n");
    EXPECT_EQ(profiler.getGpuValuesText(), "    1     1000      700   100       15        0     1000\n"
                                           "    1      300      300    30        4        0      300\n");
    // Two timestamps per zone instance: pairs of root and zone in each of the three sets.
    EXPECT_EQ(device.createdQueries, 12);
    for (int32_t type : device.createdTypes)
        EXPECT_EQ(type, 0);
}

TEST_F(GpuProfilerTest, NestedInstancesWriteOnePairButEveryMarker)
{
    for (int i = 0; i < 4; ++i)
    {
        frame([this] {
            beginAt(15, 1100);
            beginAt(15, 1200);
            endAt(15, 1300);
            endAt(15, 1400);
        });
    }
    cb.calls.clear();
    frame([this] {
        beginAt(15, 1100);
        beginAt(15, 1200);
        endAt(15, 1300);
        endAt(15, 1400);
    });
    EXPECT_EQ(cb.countCalls("marker Shading Pass"), 2u);
    EXPECT_EQ(cb.countCalls("endMarker"), 2u);
    // Begin and end of the root and of the outer zone instance.
    EXPECT_EQ(cb.countCalls("endQuery"), 4u);
    EXPECT_EQ(profiler.getGpuZone(15).counts[0] + profiler.getGpuZone(15).counts[1] +
                  profiler.getGpuZone(15).counts[2],
              3u);
}

TEST_F(GpuProfilerTest, ZoneUnderTwoParentsCountsForNoParent)
{
    auto body = [this] {
        beginAt(16, 1000);
        beginAt(15, 1100);
        endAt(15, 1200);
        endAt(16, 1300);
        beginAt(17, 1300);
        beginAt(15, 1400);
        endAt(15, 1500);
        endAt(17, 1600);
    };
    for (int i = 0; i < 6; ++i)
        frame(body);
    const InAppProfilerManager::GpuZone& shared = profiler.getGpuZone(15);
    EXPECT_EQ(shared.parent, static_cast<int32_t>(InAppProfilerManager::GPU_ZONE_NONE));
    EXPECT_EQ(shared.ticks, 200u);
    EXPECT_EQ(profiler.getGpuZone(16).childTicks, 0u);
    EXPECT_EQ(profiler.getGpuZone(17).childTicks, 0u);
    const std::string values = profiler.getGpuValuesText();
    // Game Root, Screen Space Opaque, Shading Pass (nested, no parent: 0 percent), Alpha Pass.
    EXPECT_EQ(profiler.getGpuLabelsText(), "Game Root\n   Screen Space Opaque\n      Shading Pass\n   Alpha Pass\n");
    const size_t third = values.find('\n', values.find('\n') + 1) + 1;
    EXPECT_EQ(values.substr(third, values.find('\n', third) - third), "    2      200      200     0        3        0      200");
}

TEST_F(GpuProfilerTest, SingleQueryModeUsesTimeRangeQueries)
{
    profiler.setTwoQueryMode(false);
    for (int i = 0; i < 6; ++i)
    {
        frame([this] {
            beginAt(15, 1100);
            endAt(15, 1400);
        });
    }
    EXPECT_EQ(profiler.getGpuZone(15).ticks, 300u);
    EXPECT_EQ(device.createdQueries, 6);
    for (int32_t type : device.createdTypes)
        EXPECT_EQ(type, 1);
}
}
