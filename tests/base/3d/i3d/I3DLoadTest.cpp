#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/Entity.h"
#include "base/misc/EntityManager.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/misc/EngineServices.h"
#include "base/misc/IStreamingCallback.h"
#include "base/misc/StreamingManager.h"
#include "base/3d/physics/Bt2PhysicsJointObject.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "support/CaptureLogSink.h"
#include "support/TestScriptSystem.h"
#include "support/TestMemoryFiles.h"

#include <lua.hpp>

namespace i3d_load_test
{
// A scene file served from memory. After its first read it can set a cancel byte or fail every
// further read, so that both happen in the middle of a parse.
struct MemoryScene
{
    std::string content;
    std::atomic<uint8_t>* cancelAfterFirstRead = nullptr;
    bool failAfterFirstRead = false;
};

class MemorySceneFile : public testutil::MemoryFile
{
public:
    explicit MemorySceneFile(MemoryScene* scene) : testutil::MemoryFile(&scene->content), mScene(scene) {}
    uint32_t read(void* buffer, uint32_t size) override
    {
        if (mReads++ > 0)
        {
            if (mScene->cancelAfterFirstRead)
                mScene->cancelAfterFirstRead->store(1);
            if (mScene->failAfterFirstRead)
                return IO_ERROR;
        }
        return testutil::MemoryFile::read(buffer, size);
    }

private:
    MemoryScene* mScene;
    uint32_t mReads = 0;
};

class MemorySceneLoader : public testutil::MemoryLoaderBase
{
public:
    File* openFile(const char* path, int32_t, bool, bool) override
    {
        auto it = scenes.find(path);
        return it != scenes.end() ? new MemorySceneFile(&it->second) : nullptr;
    }
    bool fileExists(const char* path, bool) override { return scenes.count(path) != 0; }

    std::map<std::string, MemoryScene> scenes;
};

MemorySceneLoader& memoryScenes()
{
    static MemorySceneLoader& loader = testutil::registerMemoryLoader<MemorySceneLoader>();
    return loader;
}

MemoryScene& putScene(const std::string& path, const std::string& content)
{
    MemoryScene& scene = memoryScenes().scenes[path];
    scene = MemoryScene();
    scene.content = content;
    return scene;
}

std::string sceneDocument(const std::string& sceneBody, const std::string& version = "version=\"1.6\"")
{
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"test\" " + version + ">\n  <Scene>\n" +
           sceneBody + "  </Scene>\n</i3D>\n";
}

struct LoadResult
{
    std::unique_ptr<TransformGroup> root;
    int32_t error = -1;
};

LoadResult loadScene(const std::string& path, const std::string& content)
{
    putScene(path, content);
    LoadResult result;
    result.root.reset(I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &result.error));
    return result;
}

TransformGroup* child(ScenegraphNode* node, uint32_t index)
{
    return node ? static_cast<TransformGroup*>(node->getChildAt(index)) : nullptr;
}

class CountingCallback : public IStreamingCallback
{
public:
    void onStreamingCallback(int32_t, void*, LuauScriptSystem*) override { ++calls; }
    const char* getName() const override { return "test"; }
    int calls = 0;
};
} // namespace i3d_load_test

using i3d_load_test::child;
using i3d_load_test::loadScene;
using i3d_load_test::sceneDocument;

TEST(I3DLoadTest, VersionOtherThanExactlyOnePointSixFailsWithItsMessage)
{
    const char* versions[] = {"version=\"1.5\"", "version=\"1.60\"", "", "version=\" 1.6\""};
    for (const char* version : versions)
    {
        testutil::CaptureLogSink log;
        auto result = loadScene("mem/version.i3d",
                                sceneDocument("    <TransformGroup name=\"a\"/>\n", version));
        EXPECT_EQ(result.error, 2) << version;
        EXPECT_EQ(result.root, nullptr) << version;
        EXPECT_EQ(log.all(), "Error: Incorrect I3D version in file 'mem/version.i3d'. Version 1.6 required.\n")
            << version;
    }
}

TEST(I3DLoadTest, MissingFileReportsNotFound)
{
    testutil::CaptureLogSink log;
    int32_t error = -1;
    TransformGroup* root = I3DLoad::loadFile("mem/none.i3d", false, false, nullptr, false, nullptr, &error);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(log.all(), "Error: i3d  'mem/none.i3d' could not be found.\n");
}

TEST(I3DLoadTest, MalformedDocumentsFailWithoutAnyNodeSurviving)
{
    struct Case
    {
        const char* content;
        const char* message;
    };
    const Case cases[] = {
        {"<i3D version=\"1.6\">\n<Scene>\n<TransformGroup name=\"a\">\n</Scene>\n</i3D>\n",
         "Error: Parse error in 'mem/bad.i3d' at line 4. mismatched tag.\n"},
        {"<i3D version=\"1.6\"><Scene><TransformGroup name=\"a\" name=\"b\"/></Scene></i3D>",
         "Error: Parse error in 'mem/bad.i3d' at line 1. duplicate attribute.\n"},
        {"<scene version=\"1.6\"><Scene><TransformGroup name=\"a\"/></Scene></scene>",
         "Error: 'mem/bad.i3d' is not an i3d file (root element 'scene').\n"},
        // Character references that name no character, and raw control characters.
        {"<i3D version=\"1.6\"><Scene><TransformGroup name=\"&#;\"/></Scene></i3D>",
         "Error: Parse error in 'mem/bad.i3d' at line 1. not well-formed (invalid token).\n"},
        {"<i3D version=\"1.6\"><Scene><TransformGroup name=\"&#x;\"/></Scene></i3D>",
         "Error: Parse error in 'mem/bad.i3d' at line 1. not well-formed (invalid token).\n"},
        {"<i3D version=\"1.6\"><Scene><TransformGroup name=\"&#xZZ;\"/></Scene></i3D>",
         "Error: Parse error in 'mem/bad.i3d' at line 1. not well-formed (invalid token).\n"},
        {"<i3D version=\"1.6\"><Scene><TransformGroup name=\"&#x110000;\"/></Scene></i3D>",
         "Error: Parse error in 'mem/bad.i3d' at line 1. reference to invalid character number.\n"},
        {"<i3D version=\"1.6\"><Scene><TransformGroup name=\"&#1;\"/></Scene></i3D>",
         "Error: Parse error in 'mem/bad.i3d' at line 1. reference to invalid character number.\n"},
        {"<i3D version=\"1.6\"><Scene><TransformGroup name=\"a\x01\"/></Scene></i3D>",
         "Error: Parse error in 'mem/bad.i3d' at line 1. not well-formed (invalid token).\n"},
    };
    for (const Case& c : cases)
    {
        std::vector<Entity*> before;
        EntityManager::getInstance().getEntities(before);
        testutil::CaptureLogSink log;
        auto result = loadScene("mem/bad.i3d", c.content);
        EXPECT_EQ(result.error, 2) << c.content;
        EXPECT_EQ(result.root, nullptr);
        EXPECT_EQ(log.all(), c.message);
        std::vector<Entity*> after;
        EntityManager::getInstance().getEntities(after);
        EXPECT_EQ(after.size(), before.size()) << "nodes of the failed load survived";
    }
}

TEST(I3DLoadTest, ReadFailureMidwayFailsTheLoad)
{
    std::string body;
    for (int i = 0; i < 3000; ++i)
        body += "    <TransformGroup name=\"node" + std::to_string(i) + "\" translation=\"1 2 3\"/>\n";
    i3d_load_test::MemoryScene& scene = i3d_load_test::putScene("mem/readfail.i3d", sceneDocument(body));
    scene.failAfterFirstRead = true;
    testutil::CaptureLogSink log;
    int32_t error = -1;
    TransformGroup* root = I3DLoad::loadFile("mem/readfail.i3d", false, false, nullptr, false, nullptr, &error);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(error, 2);
    EXPECT_EQ(log.all(), "Error: Failed to read 'mem/readfail.i3d'.\n");
}

TEST(I3DLoadTest, NestingBeyondTheLimitFailsInsteadOfGrowingWithoutBound)
{
    std::string body;
    for (uint32_t i = 0; i < I3DLoad::MAX_ELEMENT_DEPTH; ++i)
        body += "<TransformGroup name=\"n\">";
    for (uint32_t i = 0; i < I3DLoad::MAX_ELEMENT_DEPTH; ++i)
        body += "</TransformGroup>";
    testutil::CaptureLogSink log;
    auto result = loadScene("mem/deep.i3d", sceneDocument(body));
    EXPECT_EQ(result.error, 2);
    EXPECT_EQ(result.root, nullptr);
    EXPECT_NE(log.all().find("nested deeper than 1000 levels"), std::string::npos) << log.all();
}

TEST(I3DLoadTest, ElementsTheTableDoesNotAllowAreSkippedWithTheirSubtrees)
{
    testutil::CaptureLogSink log;
    auto result = loadScene("mem/skip.i3d",
                            "<i3D version=\"1.6\">\n"
                            "  <Asset><Export program=\"x\"/></Asset>\n"
                            "  <Materials><Texture fileId=\"1\"/></Materials>\n"
                            "  <Files><Shape name=\"wrong\"/></Files>\n"
                            "  <Scene>\n"
                            "    <TransformGroup name=\"first\"/>\n"
                            "    <Foo><TransformGroup name=\"insideFoo\"/></Foo>\n"
                            "    <transformGroup name=\"lowercase\"/>\n"
                            "    <SCENE><TransformGroup name=\"insideScene\"/></SCENE>\n"
                            "    <TransformGroup name=\"second\"><Material/><TransformGroup name=\"third\"/></TransformGroup>\n"
                            "  </Scene>\n"
                            "</i3D>\n");
    ASSERT_EQ(result.error, 0);
    ASSERT_NE(result.root, nullptr);
    EXPECT_EQ(std::string(result.root->getName()), "");
    ASSERT_EQ(result.root->getNumChildren(), 2u);
    EXPECT_STREQ(child(result.root.get(), 0)->getName(), "first");
    TransformGroup* second = child(result.root.get(), 1);
    EXPECT_STREQ(second->getName(), "second");
    ASSERT_EQ(second->getNumChildren(), 1u);
    EXPECT_STREQ(child(second, 0)->getName(), "third");
    EXPECT_EQ(log.all(), "");
}

TEST(I3DLoadTest, NodeElementsWithoutANodeKeepTheNestingOfTheElementsAfterThem)
{
    // The unnamed group makes no node: it must leave the current parent where it is, so "b" and "c"
    // still hang below "a" and "d" below the root. A shape whose geometry is missing stands in as an
    // empty group that keeps its children.
    auto result = loadScene("mem/noname.i3d",
                            sceneDocument("    <TransformGroup name=\"a\">\n"
                                          "      <TransformGroup><TransformGroup name=\"b\"/></TransformGroup>\n"
                                          "      <Shape shapeId=\"1\"><TransformGroup name=\"e\"/></Shape>\n"
                                          "      <TransformGroup name=\"c\"/>\n"
                                          "    </TransformGroup>\n"
                                          "    <TransformGroup name=\"d\"/>\n"));
    ASSERT_EQ(result.error, 0);
    ASSERT_EQ(result.root->getNumChildren(), 2u);
    TransformGroup* a = child(result.root.get(), 0);
    ASSERT_EQ(a->getNumChildren(), 3u);
    EXPECT_STREQ(child(a, 0)->getName(), "b");
    EXPECT_STREQ(child(a, 1)->getName(), "Unknown");
    EXPECT_STREQ(child(child(a, 1), 0)->getName(), "e");
    EXPECT_STREQ(child(a, 2)->getName(), "c");
    EXPECT_STREQ(child(result.root.get(), 1)->getName(), "d");
}

TEST(I3DLoadTest, TransformAttributes)
{
    testutil::CaptureLogSink log;
    auto result = loadScene("mem/transform.i3d",
                            sceneDocument("<TransformGroup name=\"rot\" rotation=\"90 0 0\" translation=\"1 2 3\"/>\n"
                                          "<TransformGroup name=\"zero\" scale=\"1 0 1\"/>\n"
                                          "<TransformGroup name=\"zeroId\" scale=\"0 1 0\" nodeId=\"7\"/>\n"
                                          "<TransformGroup name=\"commas\" translation=\"1,2,3\"/>\n"
                                          "<TransformGroup name=\"short\" translation=\"4\"/>\n"));
    ASSERT_EQ(result.error, 0);
    TransformGroup* rot = child(result.root.get(), 0);
    EXPECT_EQ(rot->getRotation().x, 1.5707964f);
    EXPECT_EQ(rot->getTranslation().z, 3.0f);
    EXPECT_NEAR(rot->getLocalMatrix().m[1][2], 1.0f, 1e-6f) << "the matrix follows the components";

    TransformGroup* zero = child(result.root.get(), 1);
    EXPECT_EQ(zero->getScale().x, 1.0f);
    EXPECT_EQ(zero->getScale().y, 0.001f);
    EXPECT_EQ(zero->getScale().z, 1.0f);
    TransformGroup* zeroId = child(result.root.get(), 2);
    EXPECT_EQ(zeroId->getScale().x, 0.001f);
    EXPECT_EQ(zeroId->getScale().z, 0.001f);
    EXPECT_EQ(log.all(), "Error: TransformGroup zero has a zero scale\n"
                         "Error: TransformGroup zeroId (node id 7) has a zero scale\n");

    TransformGroup* commas = child(result.root.get(), 3);
    EXPECT_EQ(commas->getTranslation().x, 1.0f);
    EXPECT_EQ(commas->getTranslation().y, 0.0f);
    EXPECT_EQ(commas->getTranslation().z, 0.0f);
    EXPECT_EQ(child(result.root.get(), 4)->getTranslation().x, 4.0f);
}

TEST(I3DLoadTest, LevelOfDetailDistancesDecideTheNodeClass)
{
    struct Case
    {
        const char* attributes;
        bool isLod;
        float secondDistance;
        bool blending;
    };
    const Case cases[] = {
        {"lodDistance=\"0 50\"", true, 50.0f, true},
        {"lodDistance=\"0 50\" lodBlending=\"false\"", true, 50.0f, false},
        {"lodDistance=\"0 50\" lodBlending=\"1\"", true, 50.0f, false},
        {"lodDistance=\"0 10 20 30 40\"", true, 10.0f, true},
        {"lodDistance=\"50\"", false, 0.0f, false},
        {"lodDistance=\"\"", false, 0.0f, false},
        {"", false, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        auto result = loadScene("mem/lod.i3d",
                                sceneDocument(std::string("<TransformGroup name=\"g\" ") + c.attributes + "/>\n"));
        ASSERT_EQ(result.error, 0);
        TransformGroup* node = child(result.root.get(), 0);
        const bool isLod = (node->getTypeMask() & EntityType::LODTransformGroup) != 0;
        EXPECT_EQ(isLod, c.isLod) << c.attributes;
        if (isLod)
        {
            auto* lod = static_cast<LODTransformGroup*>(node);
            EXPECT_EQ(lod->getLODDistance(1), c.secondDistance) << c.attributes;
            EXPECT_EQ(lod->isBlendingEnabled(), c.blending) << c.attributes;
        }
    }
}

TEST(I3DLoadTest, CommonNodeAttributes)
{
    auto result = loadScene("mem/common.i3d",
                            sceneDocument("<TransformGroup name=\"hidden\" visibility=\"FALSE\" lockedgroup=\"true\"/>\n"
                                          "<TransformGroup name=\"shown\" visibility=\"0\"/>\n"
                                          "<TransformGroup name=\"clip\" clipDistance=\"-5\" minClipDistance=\"20\"/>\n"
                                          "<TransformGroup name=\"mask\" objectMask=\"0x10\"/>\n"
                                          "<TransformGroup name=\"inherit\" objectMask=\"0\"/>\n"
                                          "<TransformGroup name=\"same\" objectMask=\"0xff00ff\"/>\n"));
    ASSERT_EQ(result.error, 0);
    TransformGroup* hidden = child(result.root.get(), 0);
    EXPECT_FALSE(hidden->getVisibility());
    EXPECT_TRUE(hidden->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP));
    EXPECT_TRUE(child(result.root.get(), 1)->getVisibility());
    EXPECT_EQ(child(result.root.get(), 2)->getClipDistance(), 0.0f);
    EXPECT_EQ(child(result.root.get(), 2)->getMinClipDistance(), 20.0f);
    EXPECT_EQ(child(result.root.get(), 3)->getObjectMask(), 0x10u);
    EXPECT_EQ(child(result.root.get(), 4)->getObjectMask(), 0u);
    EXPECT_EQ(child(result.root.get(), 5)->getObjectMask(), 0xff00ffu);
}

TEST(I3DLoadTest, RigidBodyAndJointAttributes)
{
    struct Case
    {
        const char* attributes;
        uint32_t flags; // of the physics object; 0 for the plain object
        bool joint;
    };
    const uint32_t body = 0x80C;
    const Case cases[] = {
        {"static=\"false\" dynamic=\"true\"", body | 0x80, false},
        {"static=\"true\" dynamic=\"true\"", body | 0x40, false},
        {"kinematic=\"true\" collision=\"false\" trigger=\"true\"", (body & ~0x800u) | 0x100 | 0x1000, false},
        {"compound=\"true\" compoundChild=\"true\"", 0, false},
        {"compoundChild=\"true\"", body | 0x400, false},
        {"dynamic=\"true\" compound=\"true\"", body | 0x80 | 0x200, false},
        {"dynamic=\"true\" joint=\"true\"", 0x14, true},
    };
    for (const Case& c : cases)
    {
        auto result = loadScene("mem/body.i3d",
                                sceneDocument(std::string("<TransformGroup name=\"b\" ") + c.attributes + "/>\n"));
        ASSERT_EQ(result.error, 0);
        PhysicsObject* object = child(result.root.get(), 0)->getPhysicsObject();
        EXPECT_EQ(dynamic_cast<Bt2PhysicsJointObject*>(object) != nullptr, c.joint) << c.attributes;
        if (c.flags == 0)
            EXPECT_EQ(dynamic_cast<Bt2PhysicsRBObject*>(object), nullptr) << c.attributes;
        else
            EXPECT_EQ(object->getFlags(), c.flags) << c.attributes;
    }

    auto result = loadScene(
        "mem/body.i3d",
        sceneDocument("<TransformGroup name=\"b\" dynamic=\"true\" collisionMask=\"0x5\" collisionFilterGroup=\"9\" "
                      "rollingFriction=\"0.2\" density=\"0\" solverIterationCount=\"8\"/>\n"
                      "<TransformGroup name=\"j\" joint=\"true\" drivePos=\"true\" driveSpring=\"5\" "
                      "yAxisDrive=\"true\" driveDamping=\"2\" projDistance=\"3\" rotMinX=\"-1\" transMaxZ=\"4\"/>\n"));
    ASSERT_EQ(result.error, 0);
    auto* rb = dynamic_cast<Bt2PhysicsRBObject*>(child(result.root.get(), 0)->getPhysicsObject());
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->getCollisionFilterGroup(), 5u);
    EXPECT_EQ(rb->getCollisionFilterMask(), 5u);
    EXPECT_EQ(rb->getRollingFriction(), 0.2f);
    EXPECT_EQ(rb->getAngularDamping(), 0.01f);
    EXPECT_EQ(rb->getDensity(), Bt2PhysicsRBObject::MIN_DENSITY);
    EXPECT_EQ(rb->getSolverIterationCount(), 8u);
    auto* joint = dynamic_cast<Bt2PhysicsJointObject*>(child(result.root.get(), 1)->getPhysicsObject());
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->getFlags(), 0x14u | 0x100u | 0x400u);
    EXPECT_EQ(joint->mDriveSpring, 5.0f);
    EXPECT_EQ(joint->mDriveDamping, 2.0f);
    EXPECT_EQ(joint->mProjectionDistance, 0.01f) << "read only with projection on";
    EXPECT_TRUE(joint->mAxes[0].rotationLimited);
    EXPECT_EQ(joint->mAxes[0].rotationMin, -1.0f);
    EXPECT_FALSE(joint->mAxes[0].translationLimited);
    EXPECT_TRUE(joint->mAxes[2].translationLimited);
    EXPECT_EQ(joint->mAxes[2].translationMax, 4.0f);
}

TEST(I3DLoadTest, NodeIdsResolveToTheFirstNodeThatDeclaredThem)
{
    i3d_load_test::putScene("mem/ids.i3d", sceneDocument("<TransformGroup name=\"first\" nodeId=\"3\"/>\n"
                                                         "<TransformGroup name=\"second\" nodeId=\"3\"/>\n"
                                                         "<TransformGroup name=\"hex\" nodeId=\"0x10\"/>\n"));
    std::atomic<uint8_t> cancel{0};
    I3DLoad loader(&cancel);
    ASSERT_EQ(loader.load("mem/ids.i3d", Streamable::MODE_SYNCHRONOUS, false, false, false, nullptr, nullptr, nullptr,
                          nullptr),
              0);
    std::unique_ptr<TransformGroup> root(loader.takeRootNode());
    ASSERT_NE(loader.findNode(3), nullptr);
    EXPECT_STREQ(loader.findNode(3)->getName(), "first");
    ASSERT_NE(loader.findNode(16), nullptr);
    EXPECT_STREQ(loader.findNode(16)->getName(), "hex");
    EXPECT_EQ(loader.getSceneName(), "test");
    EXPECT_STREQ(root->getName(), "test");
    EXPECT_EQ(loader.getDirectory(), "mem/");
}

TEST(I3DLoadTest, CancelDuringTheParseFailsDeletesThePartialTreeAndStillCallsBack)
{
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += "    <TransformGroup name=\"node" + std::to_string(i) + "\" translation=\"1 2 3\"/>\n";
    std::atomic<uint8_t> cancel{0};
    i3d_load_test::MemoryScene& scene = i3d_load_test::putScene("mem/cancel.i3d", sceneDocument(body));
    ASSERT_GT(scene.content.size(), 2u * I3DLoad::READ_CHUNK_SIZE);
    scene.cancelAfterFirstRead = &cancel;

    std::vector<Entity*> before;
    EntityManager::getInstance().getEntities(before);
    i3d_load_test::CountingCallback callback;
    std::atomic<int32_t> progress{0};
    testutil::CaptureLogSink log;
    {
        I3DLoad loader(&cancel);
        EXPECT_EQ(loader.load("mem/cancel.i3d", Streamable::MODE_SYNCHRONOUS, false, false, false, nullptr, &callback,
                              nullptr, &progress),
                  2);
        EXPECT_EQ(loader.getRootNode(), nullptr);
        EXPECT_EQ(loader.getStreamingState(), Streamable::STATE_FAILED);
    }
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(progress.load(), I3DLoad::PROGRESS_FINISHING);
    EXPECT_EQ(log.all(), "");
    std::vector<Entity*> after;
    EntityManager::getInstance().getEntities(after);
    EXPECT_EQ(after.size(), before.size());
}

TEST(I3DLoadTest, QueuedLoadFinishesOnTheQueueAndCallsBackOnce)
{
    i3d_load_test::putScene("mem/queued.i3d", sceneDocument("<TransformGroup name=\"a\"/>\n"));
    std::atomic<uint8_t> cancel{0};
    i3d_load_test::CountingCallback callback;
    I3DLoad loader(&cancel);
    EXPECT_EQ(loader.load("mem/queued.i3d", Streamable::MODE_QUEUED, false, false, false, nullptr, &callback, nullptr,
                          nullptr),
              0);
    EXPECT_EQ(callback.calls, 0);
    StreamingManager::getInstance().update(-1.0f);
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(loader.getStreamingState(), Streamable::STATE_LOADED);
    std::unique_ptr<TransformGroup> root(loader.takeRootNode());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getNumChildren(), 1u);

    // A queued loader destroyed before its turn leaves the queue with it.
    i3d_load_test::CountingCallback dropped;
    {
        I3DLoad abandoned(&cancel);
        abandoned.load("mem/queued.i3d", Streamable::MODE_QUEUED, false, false, false, nullptr, &dropped, nullptr,
                       nullptr);
    }
    StreamingManager::getInstance().update(-1.0f);
    EXPECT_EQ(dropped.calls, 0);
}

TEST(I3DLoadTest, AddToPhysicsCreatesTheTreeOrQueuesItWhileTheContextSimulates)
{
    const std::string content = sceneDocument("<TransformGroup name=\"a\" dynamic=\"true\">"
                                              "<TransformGroup name=\"b\"/></TransformGroup>\n");
    i3d_load_test::putScene("mem/physics.i3d", content);
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();

    int32_t error = -1;
    std::unique_ptr<TransformGroup> root(
        I3DLoad::loadFile("mem/physics.i3d", true, false, nullptr, false, nullptr, &error));
    ASSERT_EQ(error, 0);
    TransformGroup* a = child(root.get(), 0);
    EXPECT_NE(a->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
    EXPECT_NE(child(a, 0)->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);

    // A step out on the physics thread: the loaded tree waits for the next sync point.
    context->setThreaded(true);
    context->startSimulation(16.0f, 1);
    ASSERT_TRUE(context->isSimulating());
    std::unique_ptr<TransformGroup> queued(
        I3DLoad::loadFile("mem/physics.i3d", true, false, nullptr, false, nullptr, &error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(child(queued.get(), 0)->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
    // Every node of the tree waits on its own: the root, a and b.
    EXPECT_EQ(context->getPendingCount(), 3u);
    context->fetchResults();
    context->processCommands();
    EXPECT_EQ(context->getPendingCount(), 0u);
    EXPECT_NE(child(queued.get(), 0)->getPhysicsObject()->getFlags() & PhysicsObject::FLAG_IN_WORLD, 0u);
}

TEST(I3DLoadTest, OnCreateFunctionsRunForLiveEntitiesAndFailuresWarn)
{
    testutil::InstalledScriptSystem scripts("created = {}\nfunction onMade(id) created[#created + 1] = id end\n");
    ASSERT_TRUE(scripts.setupLoaded());
    LuauScriptSystem* system = scripts.system();
    lua_State* state = scripts.state();

    i3d_load_test::putScene("mem/oncreate.i3d", sceneDocument("<TransformGroup name=\"a\"/>\n"));
    TransformGroup live("live");
    uint32_t deletedId = 0;
    {
        TransformGroup gone("gone");
        deletedId = gone.getId();
    }
    testutil::CaptureLogSink log;
    {
        std::atomic<uint8_t> cancel{0};
        I3DLoad loader(&cancel);
        loader.addOnCreate(live.getId(), "onMade");
        loader.addOnCreate(deletedId, "onMade");
        loader.addOnCreate(live.getId(), "");
        loader.addOnCreate(live.getId(), "noSuchFunction");
        EXPECT_EQ(loader.load("mem/oncreate.i3d", Streamable::MODE_SYNCHRONOUS, false, false, true, nullptr, nullptr,
                              nullptr, nullptr),
                  0);
        EXPECT_EQ(loader.getStreamingState(), Streamable::STATE_LOADED);
        delete loader.takeRootNode();
    }
    scripts.restore();

    const char* count = "return #created, created[1]";
    ASSERT_TRUE(system->loadBuffer(state, count, std::strlen(count), "count", nullptr, false));
    EXPECT_EQ(lua_tointeger(state, -2), 1);
    EXPECT_EQ(static_cast<uint32_t>(lua_tointeger(state, -1)), live.getId());
    lua_settop(state, 0);
    EXPECT_EQ(log.all(), "Warning: Invalid onCreate function 'noSuchFunction' for entity 'live'\n");
}

TEST(I3DLoadTest, Latin1NamesArriveAsUtf8AndReferencesAreDecoded)
{
    auto result = loadScene("mem/latin1.i3d", sceneDocument("<TransformGroup name=\"caf\xe9\"/>\n"
                                                            "<TransformGroup name=\"a&amp;b&#x101;\"/>\n"));
    ASSERT_EQ(result.error, 0);
    EXPECT_STREQ(child(result.root.get(), 0)->getName(), "caf\xc3\xa9");
    EXPECT_STREQ(child(result.root.get(), 1)->getName(), "a&b\xc4\x81");
}
