#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/Camera.h"
#include "base/misc/Entity.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/navigation/NavigationMeshScenegraphNode.h"
#include "base/3d/post/NodeMarkerRenderer.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/post/TextureFont.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EngineServices.h"
#include "base/misc/ViewFrustumPlanes.h"
#include "base/3d/navigation/DetourNavigationMeshQuery.h"

namespace scene_helpers_test
{
// A group with count children named "<prefix><index>".
void addChildren(TransformGroup* parent, uint32_t count, const std::string& prefix)
{
    for (uint32_t i = 0; i < count; ++i)
        parent->insertChild(new TransformGroup((prefix + std::to_string(i)).c_str()), Node::APPEND);
}

// Planes that pass everything, then plane 0 set to keep z < 0 (the camera looks down -z).
ViewFrustumPlanes frontHalfSpace()
{
    ViewFrustumPlanes planes;
    for (int i = 0; i < ViewFrustumPlanes::NUM_PLANES; ++i)
        planes.setPlane(i, Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    planes.setPlane(0, Vector3(0.0f, 0.0f, -1.0f), 0.0f);
    return planes;
}

// Two unit squares side by side along x, as one mesh.
NavigationMesh* makeTwoSquares()
{
    NavigationMesh* mesh = new NavigationMesh(0.1f, 0.1f, Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 0.0f, 1.0f), 6, 2, 8);
    const float corners[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {2, 0, 1}};
    for (const auto& c : corners)
        mesh->addVertex(Vector3(c[0], c[1], c[2]));
    const uint16_t none = NavigationMesh::NO_NEIGHBOUR;
    const uint16_t first[4] = {0, 3, 2, 1};
    const uint16_t firstNeighbours[4] = {none, none, 1, none};
    const uint16_t second[4] = {1, 2, 5, 4};
    const uint16_t secondNeighbours[4] = {0, none, none, none};
    mesh->addNode(first, firstNeighbours, 4);
    mesh->addNode(second, secondNeighbours, 4);
    return mesh;
}
// Every character is size wide; a line is size tall.
class MonoFont : public TextureFont
{
public:
    void renderText(float, float, float, int32_t, const char*) override {}
    float getTextWidth(float size, bool, uint32_t, const char* text) override
    {
        return size * static_cast<float>(std::string(text).size());
    }
    float getTextHeight(float, float size, uint32_t, const char*, uint32_t& outLineCount) override
    {
        outLineCount = 1;
        return size;
    }
};
} // namespace scene_helpers_test

TEST(SceneHelpersTest, LODGroupKeepsAtMostFourDistancesAndNeedsTwo)
{
    const float one[1] = {25.0f};
    LODTransformGroup single("single", one, 1, true);
    EXPECT_TRUE(single.isOfType(EntityType::LODTransformGroup));
    const float expectedSingle[4] = {0.0f, 100.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(single.getLODDistance(i), expectedSingle[i]) << i;
    EXPECT_TRUE(single.isBlendingEnabled());
    EXPECT_TRUE(single.hasFlags(ScenegraphNode::FLAG_IN_LOD_GROUP));

    const float five[5] = {0.0f, 10.0f, 20.0f, 30.0f, 40.0f};
    LODTransformGroup many("many", five, 5, false);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(many.getLODDistance(i), five[i]) << i;
    EXPECT_FLOAT_EQ(many.getLODDistance(4), 0.0f);
    EXPECT_FALSE(many.isBlendingEnabled());
}

TEST(SceneHelpersTest, NumberPathsWalkChildrenInAnyBase)
{
    TransformGroup root("root");
    scene_helpers_test::addChildren(&root, 5, "a");
    auto* a0 = static_cast<TransformGroup*>(root.getChildAt(0));
    scene_helpers_test::addChildren(a0, 2, "b");
    auto* b1 = static_cast<TransformGroup*>(a0->getChildAt(1));
    scene_helpers_test::addChildren(b1, 11, "c");

    struct Case
    {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"", "root"},          {"0|0x1|10", "c10"}, {"0|1|0xA", "c10"},  {"0b11", "a3"},  {"0B11", "a3"},
        {"0o4", "a4"},         {"4", "a4"},         {"5", nullptr},      {"0|2", nullptr}, {"0|1|11", nullptr},
        {"4294967296", nullptr}, {"0x100000000", nullptr}, {"0 trailing|1", "b1"},
    };
    for (const Case& c : cases)
    {
        ScenegraphNode* found = ScenegraphNode::findChildByNumberPath(&root, c.path);
        if (c.expected == nullptr)
            EXPECT_EQ(found, nullptr) << c.path;
        else
            EXPECT_STREQ(found ? found->getName() : "(null)", c.expected) << c.path;
    }
}

TEST(SceneHelpersTest, CollectNodesOfTypeWalksInPreOrder)
{
    TransformGroup root("root");
    auto* camera = new Camera("cam", 1.0f, 0.1f, 100.0f, false, 1.0f);
    root.insertChild(camera, Node::APPEND);
    camera->insertChild(new Camera("inner", 1.0f, 0.1f, 100.0f, false, 1.0f), Node::APPEND);
    root.insertChild(new TransformGroup("plain"), Node::APPEND);
    root.insertChild(new Camera("last", 1.0f, 0.1f, 100.0f, false, 1.0f), Node::APPEND);

    std::vector<Node*> found;
    ScenegraphNode::collectNodesOfType(&root, EntityType::Camera, found);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_STREQ(found[0]->getName(), "cam");
    EXPECT_STREQ(found[1]->getName(), "inner");
    EXPECT_STREQ(found[2]->getName(), "last");

    found.clear();
    ScenegraphNode::collectNodesOfType(&root, EntityType::TransformGroup, found);
    EXPECT_EQ(found.size(), 5u);
}

TEST(SceneHelpersTest, CameraViewInfoInWorldAndReferenceSpace)
{
    TransformGroup reference("reference");
    reference.setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    auto* camera = new Camera("cam", 1.5707964f, 0.25f, 100.0f, false, 1.0f);
    reference.insertChild(camera, Node::APPEND);
    camera->setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    // Turned a quarter about y: looking down -x.
    camera->setRotation(Vector3(0.0f, 1.5707964f, 0.0f));

    CameraViewInfo world;
    Camera::getViewInfo(camera, 2.0f, nullptr, world);
    EXPECT_NEAR(world.position.x, 11.0f, 1e-5f);
    EXPECT_NEAR(world.viewDirection.x, -1.0f, 1e-5f);
    EXPECT_NEAR(world.horizontalViewDirection.x, -1.0f, 1e-5f);
    EXPECT_NEAR(world.horizontalViewDirection.y, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(world.verticalFov, 1.5707964f);
    EXPECT_NEAR(world.horizontalFov, 2.0f * std::atan(2.0f), 1e-5f);
    EXPECT_FLOAT_EQ(world.aspectRatio, 2.0f);
    EXPECT_FLOAT_EQ(world.nearClip, 0.25f);

    CameraViewInfo local;
    Camera::getViewInfo(camera, 2.0f, &reference, local);
    EXPECT_NEAR(local.position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(local.position.z, 3.0f, 1e-5f);
    EXPECT_NEAR(local.viewDirection.x, -1.0f, 1e-5f);
}

TEST(SceneHelpersTest, VisibleNotesRespectClipRangesTheFrustumAndTheCap)
{
    TransformGroup root("root");
    auto place = [&root](TransformGroup* node, float z) {
        node->setTranslation(Vector3(0.0f, 0.0f, z));
        root.insertChild(node, Node::APPEND);
        return node;
    };
    auto* far = static_cast<NoteNode*>(place(new NoteNode("far", 1), -500.0f));
    auto* fixedFar = static_cast<NoteNode*>(place(new NoteNode("fixedFar", 1), -500.0f));
    fixedFar->setFixedSize(true);
    auto* near = place(new NoteNode("near", 1), -10.0f);
    auto* behind = place(new NoteNode("behind", 1), 10.0f);
    auto* clipped = place(new TransformGroup("clipped"), -50.0f);
    clipped->setClipDistance(20.0f);
    auto* tooClose = place(new TransformGroup("tooClose"), -5.0f);
    tooClose->setMinClipDistance(6.0f);
    far->setClipDistance(1000000.0f);

    const std::vector<TransformGroup*> nodes = {far, fixedFar, near, behind, clipped, tooClose};
    std::vector<TransformGroup*> out;
    EXPECT_EQ(collectVisibleNotes(nodes, scene_helpers_test::frontHalfSpace(), Vector3(0.0f, 0.0f, 0.0f), out), 2u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], fixedFar);
    EXPECT_EQ(out[1], near);

    std::vector<TransformGroup*> many(300, near);
    out.clear();
    EXPECT_EQ(collectVisibleNotes(many, scene_helpers_test::frontHalfSpace(), Vector3(0.0f, 0.0f, 0.0f), out),
              MAX_VISIBLE_NOTES);
    EXPECT_EQ(out.size(), MAX_VISIBLE_NOTES);
}

TEST(SceneHelpersTest, MarkerSizesAndDiamondHitTest)
{
    EXPECT_FLOAT_EQ(NodeMarkerRenderer::getMarkerSize(NodeMarkerRenderer::MARKER_NAME_TAG, 5.0f), 0.03f);
    EXPECT_NEAR(NodeMarkerRenderer::getMarkerSize(NodeMarkerRenderer::MARKER_NAME_TAG, 25.0f), 0.02f, 1e-6f);
    EXPECT_FLOAT_EQ(NodeMarkerRenderer::getMarkerSize(NodeMarkerRenderer::MARKER_NAME_TAG, 50.0f), 0.01f);
    EXPECT_FLOAT_EQ(NodeMarkerRenderer::getMarkerSize(NodeMarkerRenderer::MARKER_DIAMOND, 0.0f), 0.01f);
    EXPECT_FLOAT_EQ(NodeMarkerRenderer::getMarkerSize(NodeMarkerRenderer::MARKER_DIAMOND, 20.0f), 1.0f);
    EXPECT_FLOAT_EQ(NodeMarkerRenderer::getMarkerSize(NodeMarkerRenderer::MARKER_DIAMOND_AND_ARROWS, 80.0f), 2.0f);
    EXPECT_STREQ(NodeMarkerRenderer::getColorKey(15), "aqua");
    EXPECT_STREQ(NodeMarkerRenderer::getMarkerTypeKey(3), "Diamond and Arrows");

    TransformGroup node("marker");
    node.setTranslation(Vector3(0.0f, 0.0f, -20.0f));
    float distance = -1.0f;
    // No marker: never hit, but the distance is reported.
    EXPECT_FALSE(node.hitTestMarker(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -1.0f), Vector2(), distance));
    EXPECT_FLOAT_EQ(distance, 20.0f);

    node.setDebugMarkerShape(NodeMarkerRenderer::MARKER_DIAMOND);
    // Size 1 at 20 units: the ray must pass within 0.5.
    EXPECT_TRUE(node.hitTestMarker(Vector3(0.4f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -1.0f), Vector2(), distance));
    EXPECT_FALSE(node.hitTestMarker(Vector3(0.6f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, -1.0f), Vector2(), distance));

    // A name tag is hit on its text's screen rectangle: with identity camera matrices the node at
    // (0, 0, -5) lands in the middle of the unit viewport, and "tag" at size 0.03 is 0.09 x 0.03.
    scene_helpers_test::MonoFont font;
    EngineServices& services = EngineServices::getInstance();
    TextureFont* savedFont = services.defaultFont;
    services.defaultFont = &font;
    NodeMarkerRenderer::getInstance().setCameraState(Matrix4x4(), Matrix4x4(), Vector3());
    TransformGroup tag("tag");
    tag.setTranslation(Vector3(0.0f, 0.0f, -5.0f));
    tag.setDebugMarkerShape(NodeMarkerRenderer::MARKER_NAME_TAG);
    const Vector3 origin(0.0f, 0.0f, 0.0f);
    const Vector3 down(0.0f, 0.0f, -1.0f);
    EXPECT_TRUE(tag.hitTestMarker(origin, down, Vector2(0.54f, 0.5f), distance));
    EXPECT_FLOAT_EQ(distance, 5.0f);
    EXPECT_FALSE(tag.hitTestMarker(origin, down, Vector2(0.56f, 0.5f), distance));
    EXPECT_FALSE(tag.hitTestMarker(origin, down, Vector2(0.5f, 0.52f), distance));
    services.defaultFont = savedFont;
}

TEST(SceneHelpersTest, NavigationMeshNodeAreaFollowsItsScaleAndItsMesh)
{
    TransformGroup root("root");
    auto* node = new NavigationMeshScenegraphNode("walk");
    root.insertChild(node, Node::APPEND);
    EXPECT_TRUE(node->isOfType(EntityType::NavigationMeshScenegraphNode));
    EXPECT_FLOAT_EQ(node->getArea(), 0.0f);
    EXPECT_EQ(node->getQuery(), nullptr);

    NavigationMesh* mesh = scene_helpers_test::makeTwoSquares();
    mesh->addRef();
    node->setNavigationMesh(mesh);
    EXPECT_EQ(mesh->getRefCount(), 2);
    EXPECT_FLOAT_EQ(node->getArea(), 2.0f);
    root.setScale(Vector3(2.0f, 2.0f, 2.0f));
    EXPECT_FLOAT_EQ(node->getArea(), 8.0f);
    ASSERT_NE(node->getQuery(), nullptr);
    EXPECT_TRUE(node->getQuery()->isValid());

    // A clone shows the same mesh with a query of its own.
    std::unique_ptr<TransformGroup> copy(ScenegraphNode::clone(node, false, false, 1, nullptr, nullptr, nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isOfType(EntityType::NavigationMeshScenegraphNode));
    auto* copiedNode = static_cast<NavigationMeshScenegraphNode*>(copy.get());
    EXPECT_EQ(copiedNode->getNavigationMesh(), mesh);
    ASSERT_NE(copiedNode->getQuery(), nullptr);
    EXPECT_NE(copiedNode->getQuery(), node->getQuery());
    EXPECT_EQ(mesh->getRefCount(), 3);
    copy.reset();

    node->setNavigationMesh(nullptr);
    EXPECT_EQ(mesh->getRefCount(), 1);
    EXPECT_EQ(node->getQuery(), nullptr);
    mesh->release();
}

TEST(SceneHelpersTest, DetourQueryFindsPathsAcrossNodesAndSplitsLargeNodes)
{
    NavigationMesh* squares = scene_helpers_test::makeTwoSquares();
    squares->addRef();
    {
        DetourNavigationMeshQuery query(*squares);
        ASSERT_TRUE(query.isValid());
        EXPECT_EQ(query.getNumPolygons(), 2u);
        NavigationPathRequest request;
        request.start = Vector3(0.2f, 0.3f, 0.5f);
        request.end = Vector3(1.8f, 0.0f, 0.5f);
        std::unique_ptr<NavigationMeshPath> path(query.findPath(request));
        EXPECT_EQ(path->failed, 0u);
        ASSERT_GE(path->numPoints, 2u);
        EXPECT_NEAR(path->points[0].x, 0.2f, 0.06f);
        EXPECT_NEAR(path->points[0].y, 0.0f, 0.06f);
        EXPECT_NEAR(path->points[path->numPoints - 1].x, 1.8f, 0.06f);
        request.start = Vector3(10.0f, 0.0f, 10.0f);
        path.reset(query.findPath(request));
        EXPECT_EQ(path->failed, 1u);
        EXPECT_EQ(path->numPoints, 0u);
    }
    squares->release();

    // A circle of 12 corners is more than Detour takes in one polygon.
    NavigationMesh* circle = new NavigationMesh(0.1f, 0.1f, Vector3(-1.0f, 0.0f, -1.0f), Vector3(1.0f, 0.0f, 1.0f),
                                                12, 1, 12);
    circle->addRef();
    uint16_t corners[12];
    uint16_t neighbours[12];
    for (uint16_t i = 0; i < 12; ++i)
    {
        const float angle = -static_cast<float>(i) * 6.2831853f / 12.0f;
        circle->addVertex(Vector3(std::cos(angle), 0.0f, std::sin(angle)));
        corners[i] = i;
        neighbours[i] = NavigationMesh::NO_NEIGHBOUR;
    }
    ASSERT_TRUE(circle->addNode(corners, neighbours, 12));
    {
        DetourNavigationMeshQuery query(*circle);
        ASSERT_TRUE(query.isValid());
        EXPECT_EQ(query.getNumPolygons(), 3u);
        NavigationPathRequest request;
        request.start = Vector3(-0.8f, 0.0f, 0.1f);
        request.end = Vector3(0.8f, 0.0f, -0.1f);
        std::unique_ptr<NavigationMeshPath> path(query.findPath(request));
        EXPECT_EQ(path->failed, 0u);
        ASSERT_GT(path->numPoints, 0u);
        EXPECT_NEAR(path->points[path->numPoints - 1].x, 0.8f, 0.06f);
    }
    circle->release();
}
