// Scenes saved and opened again with add-to-physics: the bodies fall and rest, and the cooked
// collision data the scene carries spares the cooking.
#include <gtest/gtest.h>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <memory>
#include <string>

#include "BodyTestScene.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/physics/PhysicsCookingData.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

using namespace body_test;

namespace
{
void useNativeFiles()
{
    static const bool registered = [] {
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return true;
    }();
    (void)registered;
}

ScenegraphNode* findNode(Node* node, const std::string& name)
{
    auto* scene = dynamic_cast<ScenegraphNode*>(node);
    if (scene != nullptr && name == scene->getName())
        return scene;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        if (ScenegraphNode* found = findNode(node->getChildAt(i), name))
            return found;
    }
    return nullptr;
}

// Saves the ground-and-box scene as target, in binary side files (with cooked data) or inline.
void saveGroundAndBox(const std::string& target, bool binary)
{
    TransformGroup root("scene");
    addBox(root, "ground", Vector3(10.0f, 0.5f, 10.0f), Vector3(0.0f, -0.5f, 0.0f), STATIC);
    addBox(root, "box", Vector3(0.5f, 0.5f, 0.5f), Vector3(0.0f, 5.0f, 0.0f), DYNAMIC);
    ASSERT_TRUE(I3DSave::saveI3D({&root}, "scene", "test", "1", target.c_str(), nullptr, nullptr, binary, true,
                                 nullptr));
}

// The scene opened with add-to-physics in the engine's context; goes with its bodies.
struct OpenedScene
{
    explicit OpenedScene(const std::string& file)
    {
        int32_t error = 0;
        root.reset(I3DLoad::loadFile(file.c_str(), true, false, nullptr, false, nullptr, &error));
    }
    ~OpenedScene()
    {
        if (root)
            Bt2PhysicsContextManager::getContext()->removeFromPhysics(root.get(), false);
    }

    std::unique_ptr<TransformGroup> root;
};
} // namespace

TEST(Bt2PhysicsScene, SavedBoxFallsOntoItsGroundAndSleepsInlineAndThreaded)
{
    useNativeFiles();
    testutil::TempDir dir;
    const std::string file = dir.file("drop.i3d");
    saveGroundAndBox(file, true);
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();

    Vector3 rest[2];
    for (int threaded = 0; threaded < 2; ++threaded)
    {
        SCOPED_TRACE(threaded);
        context->setThreaded(threaded != 0);
        OpenedScene scene(file);
        ASSERT_NE(scene.root, nullptr);
        auto* box = dynamic_cast<RawTransformGroup*>(findNode(scene.root.get(), "box"));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(bodyObject(box), nullptr);
        ASSERT_NE(bodyObject(box)->getBody(), nullptr);
        for (int i = 0; i < 300; ++i)
            context->runSyncPoint(STEP_MS);
        // Threaded mode leaves the last step out; its result is the node's next pose.
        context->fetchResults();
        context->processCommands();
        rest[threaded] = ScenegraphNode::getWorldMatrix(box).getTranslation();
        EXPECT_NEAR(rest[threaded].y, 0.5f, 0.02f);
        EXPECT_NEAR(rest[threaded].x, 0.0f, 1e-3f);
        EXPECT_NEAR(rest[threaded].z, 0.0f, 1e-3f);
        EXPECT_FALSE(bodyObject(box)->getBody()->isActive());
    }
    EXPECT_NEAR(rest[0].y, rest[1].y, 1e-3f);
    context->setThreaded(false);
}

TEST(Bt2PhysicsScene, CookedDataOfASavedSceneSparesTheCooking)
{
    useNativeFiles();
    testutil::TempDir dir;
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    context->setThreaded(false);
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary);
        const std::string file = dir.file(binary ? "cooked.i3d" : "plain.i3d");
        saveGroundAndBox(file, binary);
        CaptureLogSink log;
        OpenedScene scene(file);
        ASSERT_NE(scene.root, nullptr);
        auto* ground = dynamic_cast<QsShape*>(findNode(scene.root.get(), "ground"));
        auto* box = dynamic_cast<QsShape*>(findNode(scene.root.get(), "box"));
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(countContaining(log, "Warning: Mesh cooking 'ground'\n"), binary ? 0u : 1u);
        EXPECT_EQ(countContaining(log, "Mesh cooking"), binary ? 0u : 1u);
        ASSERT_NE(bodyObject(ground)->getBody(), nullptr);
        auto* groundGeometry = static_cast<IndexedTriangleSetGeometry*>(ground->getGeometry());
        auto* boxGeometry = static_cast<IndexedTriangleSetGeometry*>(box->getGeometry());
        if (!binary)
        {
            EXPECT_EQ(groundGeometry->getCollisionShapeData(), nullptr);
            continue;
        }
        // Both blobs were adopted: the bodies use the adopted shapes, and a second offer finds nothing.
        PhysicsCookingData* hierarchy = groundGeometry->getCollisionShapeData();
        PhysicsCookingData* hull = boxGeometry->getCollisionShapeData();
        ASSERT_NE(hierarchy, nullptr);
        ASSERT_NE(hull, nullptr);
        EXPECT_EQ(hierarchy->triangleDataSize, 0u);
        EXPECT_EQ(hierarchy->shapeCache, &context->getShapeCache());
        EXPECT_EQ(hierarchy->triangleData, bodyObject(ground)->getBody()->getCollisionShape());
        EXPECT_EQ(hull->convexDataSize, 0u);
        EXPECT_NE(hull->convexData, nullptr);
        EXPECT_FALSE(context->getShapeCache().loadCookingData(*hierarchy, groundGeometry));
        EXPECT_FALSE(context->getShapeCache().loadCookingData(*hull, boxGeometry));
    }
}
