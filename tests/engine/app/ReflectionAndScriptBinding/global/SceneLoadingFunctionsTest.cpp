// Scene files from scripts: loads that run to their end, background loads whose script callbacks
// come from the updates the test drives, and the shared scene cache that hands out clones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/i3d/I3DManager.h"
#include "base/3d/i3d/I3DStreamingManager.h"
#include "base/3d/i3d/I3DTestScenes.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/misc/StreamingManager.h"
#include "engine/app/ReflectionAndScriptBinding/entity/SceneScriptTest.h"
#include "engine/app/ReflectionAndScriptBinding/global/LuaText.h"
#include "support/TestUtil.h"

namespace scene_loading_functions_test
{
using i3d_test_scenes::sceneStore;

// A scene whose node "child" calls the script function made(id) once it is created.
std::string sceneWithOnCreate()
{
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"s\" version=\"1.6\">\n  <Scene>\n"
           "    <TransformGroup name=\"child\" nodeId=\"1\"/>\n  </Scene>\n  <UserAttributes>\n"
           "    <UserAttribute nodeId=\"1\">\n"
           "      <Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"made\"/>\n"
           "    </UserAttribute>\n  </UserAttributes>\n</i3D>\n";
}

class SceneLoadingTest : public testutil::SceneScriptTest
{
protected:
    void SetUp() override
    {
        SceneScriptTest::SetUp();
        // Every test starts as a freshly started program does.
        I3DStreamingManager::setNextRequestId(1);
        sceneStore().put("mem/a.i3d", i3d_test_scenes::sceneWithFiles({}, "<TransformGroup name=\"a\"/>\n"));
        sceneStore().put("mem/b.i3d", i3d_test_scenes::sceneWithFiles({}, "<TransformGroup name=\"b\"/>\n"));
        run("calls = {} function cb(id, reason, args) calls[#calls + 1] = {id = id, reason = reason, args = args} end "
            "function made(id) madeIds = (madeIds or 0) + 1 end");
    }
    void TearDown() override
    {
        sceneStore().setGateOpen(true);
        // The cache's templates are parentless nodes too: the managers let go of them first.
        I3DManager::destroyInstance();
        I3DStreamingManager::destroyInstance();
        SceneScriptTest::TearDown();
    }

    void update(float elapsed)
    {
        StreamingManager::getInstance().update(5.0f);
        I3DStreamingManager::getInstance().update(elapsed, 100, 0);
        I3DManager::getInstance().update(elapsed);
    }
    // Updates without time passing until the script has seen the number of callbacks.
    bool updateUntilCalls(int count)
    {
        return i3d_test_scenes::pumpUntil([this] { update(0.0f); },
                                          [this, count] { return eval("#calls") == std::to_string(count); });
    }
    std::string path(const std::string& name) const { return mUserFolder + name; }
};
}

using scene_loading_functions_test::SceneLoadingTest;
using i3d_test_scenes::sceneStore;

TEST_F(SceneLoadingTest, LoadRunsToItsEndAndReportsErrors)
{
    ASSERT_TRUE(testutil::writeFileBytes(path("ok.i3d"), scene_loading_functions_test::sceneWithOnCreate()));
    ASSERT_TRUE(testutil::writeFileBytes(path("bad.i3d"), "<i3D version=\"1.6\"><Scene>"));
    std::string old = i3d_test_scenes::sceneWithFiles({}, "<TransformGroup/>\n");
    old.replace(old.find("1.6"), 3, "1.5");
    ASSERT_TRUE(testutil::writeFileBytes(path("old.i3d"), old));

    EXPECT_EQ(eval("loadI3DFile(" + testutil::luaText(path("bad.i3d")) + ")"), "0, 2");
    EXPECT_EQ(eval("loadI3DFile(" + testutil::luaText(path("old.i3d")) + ")"), "0, 2");
    mLog.clear();
    EXPECT_EQ(eval("loadI3DFile(" + testutil::luaText(path("none.i3d")) + ")"), "0, 1");
    EXPECT_TRUE(logged("Error: i3d  '" + path("none.i3d") + "' could not be found.\n"));

    mLog.clear();
    std::vector<std::string> loaded =
        run("local id, err = loadI3DFile(" + testutil::luaText(path("ok.i3d")) + ") root = id "
            "return id ~= 0, err, madeIds, getParent(id), getNumOfChildren(id)");
    EXPECT_EQ(loaded, std::vector<std::string>({"true", "0", "1", "0", "1"}));
    bool timed = false;
    for (const std::string& line : lines(testutil::CaptureLogSink::Channel::Print))
        timed = timed || (line.rfind(path("ok.i3d") + " (", 0) == 0 && line.find(" ms)\n") != std::string::npos);
    EXPECT_TRUE(timed);

    // Without onCreate and quiet.
    mLog.clear();
    EXPECT_EQ(eval("select(2, loadI3DFile(" + testutil::luaText(path("ok.i3d")) + ", false, false, false)), madeIds"),
              "0, 1");
    EXPECT_TRUE(lines(testutil::CaptureLogSink::Channel::Print).empty());
}

TEST_F(SceneLoadingTest, StreamedLoadCallsBackOnceAsAMethodOfItsTarget)
{
    run("target = {} function target:onLoaded(id, reason, args) "
        "calls[#calls + 1] = {self = self, id = id, reason = reason, args = args} end "
        "args = {tag = 'x'}");
    EXPECT_EQ(eval("streamI3DFile('mem/a.i3d', 'onLoaded', target, args)"), "1");
    EXPECT_EQ(eval("streamI3DFile('mem/missing.i3d', 'cb')"), "2");
    // Both stay listed, with their callback, until their callbacks have run.
    EXPECT_EQ(eval("#getAllStreamI3DFileRequestIds()"), "2");
    EXPECT_EQ(eval("select(3, getStreamI3DFileProgressInfo(1))"), "mem/a.i3d, onLoaded, <table>, <table>");
    ASSERT_TRUE(updateUntilCalls(2));

    EXPECT_EQ(eval("calls[1].self == target, calls[1].id ~= 0, calls[1].reason, calls[1].args == args"),
              "true, true, 0, true");
    EXPECT_EQ(eval("getName(getChildAt(calls[1].id, 0)), getParent(calls[1].id)"), "a, 0");
    EXPECT_EQ(eval("calls[2].id, calls[2].reason, calls[2].args"), "0, 2, nil");
    // A finished request is gone.
    EXPECT_EQ(eval("getStreamI3DFileProgressInfo(1)"), "PROGRESS_UNKNOWN, 0, , , nil, nil");
    EXPECT_EQ(eval("#getAllStreamI3DFileRequestIds()"), "0");
    update(1.0f);
    EXPECT_EQ(eval("#calls"), "2");
}

TEST_F(SceneLoadingTest, CallbackDelayCountsUpdateTimeAfterTheLoad)
{
    run("setStreamI3DFileDelay(2, 1) streamI3DFile('mem/a.i3d', 'cb')");
    ASSERT_TRUE(i3d_test_scenes::pumpUntil(
        [this] { update(0.0f); }, [this] { return eval("(getStreamI3DFileProgressInfo(1))") == "PROGRESS_COMPLETE"; }));
    update(1.5f);
    update(0.4f);
    EXPECT_EQ(eval("#calls"), "0");
    update(0.2f);
    EXPECT_EQ(eval("#calls, calls[1].reason"), "1, 0");
}

TEST_F(SceneLoadingTest, CancelledRequestsGiveNoCallbackUnlessAllAreCancelled)
{
    // The load thread waits inside the first file, so the later requests stay queued.
    sceneStore().setGateOpen(false);
    run("first = streamI3DFile('mem/a.i3d', 'cb') second = streamI3DFile('mem/b.i3d', 'cb') "
        "third = streamI3DFile('mem/b.i3d', 'cb')");
    ASSERT_TRUE(sceneStore().waitForReadAtGate());
    EXPECT_EQ(eval("(getStreamI3DFileProgressInfo(second))"), "PROGRESS_QUEUED");
    run("cancelStreamI3DFile(second) cancelStreamI3DFile(12345)");
    update(0.0f);
    EXPECT_EQ(eval("#calls, #getAllStreamI3DFileRequestIds()"), "0, 2");

    run("cancelAllStreamedI3DFiles()");
    sceneStore().setGateOpen(true);
    ASSERT_TRUE(updateUntilCalls(2));
    EXPECT_EQ(eval("calls[1].id, calls[1].reason, calls[2].id, calls[2].reason"), "0, 1, 0, 1");
}

TEST_F(SceneLoadingTest, TraceAndPacingSwitches)
{
    run("traceStreamedI3DFiles(true) setStreamLowPriorityI3DFiles(false) streamI3DFile('mem/a.i3d', 'cb')");
    EXPECT_TRUE(logged("I3DStreamingManager:addI3DLoadTask 'mem/a.i3d' req id 1 pri Normal\n"));
    ASSERT_TRUE(updateUntilCalls(1));
    EXPECT_TRUE(logged("I3DStreamingManager:Issuing callback for 1 (mem/a.i3d) result 0\n"));
    run("traceStreamedI3DFiles(false) setStreamLowPriorityI3DFiles(true)");

    // The second replacement of a shader name wins.
    run("addReplacedCustomShader('water.xml', 'a/water.xml') addReplacedCustomShader('water.xml', 'b/water.xml')");
    std::string replacement;
    EXPECT_TRUE(MaterialManager::getInstance().findReplacedCustomShader("water.xml", replacement));
    EXPECT_EQ(replacement, "b/water.xml");
}

TEST_F(SceneLoadingTest, SharedCacheHandsOutClonesAndCountsReferences)
{
    run("traceSharedI3DFiles(true)");
    std::vector<std::string> first = run("n1, r1, f1 = loadSharedI3DFile('mem/a.i3d') return n1 ~= 0, r1, f1");
    EXPECT_EQ(first, std::vector<std::string>({"true", "1", "0"}));
    mLog.clear();
    EXPECT_EQ(eval("(function() n2, r2 = loadSharedI3DFile('mem/a.i3d') return n2 ~= n1, r2 end)()"), "true, 2");
    EXPECT_TRUE(logged("I3DManager:Using cached SharedI3D for 'mem/a.i3d'"));
    EXPECT_EQ(sceneStore().opens("mem/a.i3d"), 1);
    EXPECT_EQ(eval("getSharedI3DFileRefCount('mem/a.i3d'), getNumOfSharedI3DFiles(), getSharedI3DFilesData(0)"),
              "2, 1, mem/a.i3d, 2, true");
    EXPECT_EQ(eval("getSharedI3DFilesData(1)"), ", 0, false");
    EXPECT_EQ(eval("getSharedI3DFilesData(-1)"), ", 0, false");
    EXPECT_EQ(eval("getName(getChildAt(n1, 0)), getName(getChildAt(n2, 0)), getParent(n2)"), "a, a, 0");

    run("releaseSharedI3DFile(r1) releaseSharedI3DFile(r2)");
    EXPECT_EQ(eval("getSharedI3DFileRefCount('mem/a.i3d'), getNumOfSharedI3DFiles()"), "-1, 0");

    mLog.clear();
    run("releaseSharedI3DFile(999) releaseSharedI3DFile(998, 1)");
    EXPECT_TRUE(lines(testutil::CaptureLogSink::Channel::Error).empty());
    run("releaseSharedI3DFile(999, true)");
    EXPECT_TRUE(logged("Error: I3D streaming request ID 999 is not valid\n"));

    EXPECT_EQ(eval("loadSharedI3DFile('mem/none.i3d')"), "0, 0, 2");
    EXPECT_EQ(eval("getSharedI3DFileRefCount('mem/none.i3d')"), "-1");
}

TEST_F(SceneLoadingTest, StreamedSharedRequestsPinsAndClearing)
{
    EXPECT_EQ(eval("streamSharedI3DFile('mem/a.i3d', 'cb', nil, {7})"), "1");
    // The template's own background load takes the next id.
    EXPECT_EQ(eval("table.concat(getAllStreamI3DFileRequestIds(), ','), "
                   "table.concat(getAllSharedI3DFileRequestIds(), ',')"),
              "2, 1");
    EXPECT_EQ(eval("select(3, getSharedI3DFileProgressInfo(1))"), "mem/a.i3d, cb, nil, <table>");
    EXPECT_EQ(eval("select(4, getStreamI3DFileProgressInfo(2))"), "I3DManager::I3DLoadStreamingCallback, nil, nil");
    ASSERT_TRUE(updateUntilCalls(1));
    EXPECT_EQ(eval("calls[1].id ~= 0, calls[1].reason, calls[1].args[1]"), "true, 0, 7");
    // Held until released, but no longer pending.
    EXPECT_EQ(eval("getSharedI3DFileRefCount('mem/a.i3d'), #getAllSharedI3DFileRequestIds()"), "1, 0");
    EXPECT_EQ(eval("getSharedI3DFileProgressInfo(1)"), "PROGRESS_UNKNOWN, 0, , , nil, nil");

    // A request released before its callback never calls the script.
    run("late = streamSharedI3DFile('mem/a.i3d', 'cb') releaseSharedI3DFile(late)");
    update(0.0f);
    EXPECT_EQ(eval("#calls, getSharedI3DFileRefCount('mem/a.i3d')"), "1, 1");

    run("pinSharedI3DFileInCache('mem/b.i3d', false)");
    mLog.clear();
    run("pinSharedI3DFileInCache('mem/b.i3d', false)");
    EXPECT_TRUE(logged("Warning: i3d file 'mem/b.i3d' is already pinned in the cache\n"));

    // Clearing: a pending request reports itself cancelled; the pins stay.
    run("pending = streamSharedI3DFile('mem/b.i3d', 'cb') clearEntireSharedI3DFileCache()");
    EXPECT_EQ(eval("getNumOfSharedI3DFiles()"), "0");
    // It only waits to report the cancel: no file, no progress.
    EXPECT_EQ(eval("getSharedI3DFileProgressInfo(pending)"), "PROGRESS_UNKNOWN, 0, , , nil, nil");
    ASSERT_TRUE(updateUntilCalls(2));
    EXPECT_EQ(eval("calls[2].id, calls[2].reason"), "0, 1");
    mLog.clear();
    run("pinSharedI3DFileInCache('mem/b.i3d', false)");
    EXPECT_TRUE(logged("Warning: i3d file 'mem/b.i3d' is already pinned in the cache\n"));
    run("unpinSharedI3DFileInCache('mem/b.i3d') unpinSharedI3DFileInCache('mem/b.i3d')");
    EXPECT_TRUE(logged("Error: i3d file 'mem/b.i3d' is not pinned in the cache\n"));
}
