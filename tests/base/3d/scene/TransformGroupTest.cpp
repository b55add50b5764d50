#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/MathUtil.h"
#include "engine/app/EngineManager.h"

namespace transform_group_test
{
void expectMatrixNear(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element " << r << "," << c;
    }
}

void expectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A scene whose root is the render root, so effective visibility starts there.
class SceneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = std::make_unique<TransformGroup>("root");
        EngineManager::getInstance().setRenderRoot(root.get());
    }
    void TearDown() override
    {
        EngineManager::getInstance().setRenderRoot(nullptr);
        root.reset();
    }

    TransformGroup* addChild(TransformGroup* parent, const char* name)
    {
        TransformGroup* child = new TransformGroup(name);
        parent->insertChild(child, Node::APPEND);
        return child;
    }

    std::unique_ptr<TransformGroup> root;
};
}

using TransformGroupScene = transform_group_test::SceneFixture;

TEST(TransformGroup, NewGroupState)
{
    TransformGroup group("group");
    EXPECT_EQ(group.getFlags(), 0x401u);
    EXPECT_EQ(group.getObjectMask(), 0u);
    EXPECT_EQ(group.getEffectiveObjectMask(), 0xff00ffu);
    EXPECT_EQ(group.getClipDistance(), 1000000.0f);
    EXPECT_EQ(group.getEffectiveClipDistance(), 1000000.0f);
    EXPECT_EQ(group.getMinClipDistance(), 0.0f);
    ASSERT_NE(group.getPhysicsObject(), nullptr);
    EXPECT_EQ(group.getPhysicsObject()->getFlags(), 0u);
    EXPECT_EQ(group.getVisibilityCondition(), nullptr);
    EXPECT_EQ(group.getScale(), Vector3(1.0f, 1.0f, 1.0f));
    transform_group_test::expectMatrixNear(group.getWorldMatrix(), Matrix4x4());
}

TEST_F(TransformGroupScene, ChildWorldMatrixIsParentWorldTimesLocal)
{
    TransformGroup* parent = addChild(root.get(), "parent");
    TransformGroup* child = addChild(parent, "child");
    root->setTranslation(Vector3(0.0f, 0.0f, -5.0f));
    parent->setRotation(Vector3(0.3f, -0.7f, 1.1f));
    parent->setScale(Vector3(2.0f, 1.0f, 0.5f));
    parent->setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    child->setRotation(Vector3(0.0f, 0.5f, 0.0f));
    child->setTranslation(Vector3(4.0f, -1.0f, 0.25f));

    Matrix4x4 expectedParent;
    Matrix4x4::multiplyAffine(expectedParent, root->getLocalMatrix(), parent->getLocalMatrix());
    Matrix4x4 expectedChild;
    Matrix4x4::multiplyAffine(expectedChild, expectedParent, child->getLocalMatrix());
    transform_group_test::expectMatrixNear(child->getWorldMatrix(), expectedChild);

    // A local point maps through local, then the parent's world matrix.
    Vector3 p(0.5f, 1.0f, -2.0f);
    transform_group_test::expectVectorNear(child->getWorldMatrix().transformPoint(p),
                                           expectedParent.transformPoint(child->getLocalMatrix().transformPoint(p)));

    // Moving the root later reaches the child through the dirty flags.
    root->setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    EXPECT_TRUE(child->hasFlags(ScenegraphNode::FLAG_WORLD_DIRTY));
    Matrix4x4::multiplyAffine(expectedParent, root->getLocalMatrix(), parent->getLocalMatrix());
    Matrix4x4::multiplyAffine(expectedChild, expectedParent, child->getLocalMatrix());
    transform_group_test::expectMatrixNear(child->getWorldMatrix(), expectedChild);
    EXPECT_FALSE(parent->hasFlags(ScenegraphNode::FLAG_WORLD_DIRTY));
}

TEST_F(TransformGroupScene, HidingAParentClearsEffectiveVisibilityBelow)
{
    TransformGroup* parent = addChild(root.get(), "parent");
    TransformGroup* child = addChild(parent, "child");
    TransformGroup* leaf = addChild(child, "leaf");
    EXPECT_TRUE(root->isEffectivelyVisible());
    EXPECT_TRUE(leaf->isEffectivelyVisible());

    parent->setVisibility(false);
    EXPECT_FALSE(parent->isEffectivelyVisible());
    EXPECT_FALSE(child->isEffectivelyVisible());
    EXPECT_FALSE(leaf->isEffectivelyVisible());
    EXPECT_TRUE(child->getVisibility());

    // A hidden child stays hidden when its parent shows again.
    child->setVisibility(false);
    parent->setVisibility(true);
    EXPECT_TRUE(parent->isEffectivelyVisible());
    EXPECT_FALSE(child->isEffectivelyVisible());
    EXPECT_FALSE(leaf->isEffectivelyVisible());
    child->setVisibility(true);
    EXPECT_TRUE(leaf->isEffectivelyVisible());
}

TEST_F(TransformGroupScene, DetachedSubtreeIsInvisibleUntilReinserted)
{
    TransformGroup* parent = addChild(root.get(), "parent");
    TransformGroup* child = addChild(parent, "child");
    root->removeChildAt(0, false);
    std::unique_ptr<TransformGroup> detached(parent);
    EXPECT_FALSE(parent->isEffectivelyVisible());
    EXPECT_FALSE(child->isEffectivelyVisible());
    EXPECT_TRUE(child->getVisibility());

    root->insertChild(detached.release(), Node::APPEND);
    EXPECT_TRUE(child->isEffectivelyVisible());

    // A new render root recomputes both trees.
    TransformGroup other("other");
    EngineManager::getInstance().setRenderRoot(&other);
    EXPECT_FALSE(child->isEffectivelyVisible());
    EXPECT_TRUE(other.isEffectivelyVisible());
    EngineManager::getInstance().setRenderRoot(root.get());
    EXPECT_TRUE(child->isEffectivelyVisible());
}

TEST(TransformGroup, InsertionUnderAnIdentityRootKeepsTheChildsWorldClean)
{
    TransformGroup origin("origin");
    TransformGroup* child = new TransformGroup("child");
    child->setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    child->getWorldMatrix();
    origin.insertChild(child, Node::APPEND);
    EXPECT_FALSE(child->hasFlags(ScenegraphNode::FLAG_WORLD_DIRTY));

    TransformGroup moved("moved");
    moved.setTranslation(Vector3(0.0f, 1.0f, 0.0f));
    TransformGroup* other = new TransformGroup("other");
    other->getWorldMatrix();
    moved.insertChild(other, Node::APPEND);
    EXPECT_TRUE(other->hasFlags(ScenegraphNode::FLAG_WORLD_DIRTY));
    transform_group_test::expectVectorNear(other->getWorldTranslation(), Vector3(0.0f, 1.0f, 0.0f));
}

TEST(TransformGroup, ClipDistancesCombineDownTheTree)
{
    TransformGroup root("root");
    TransformGroup* child = new TransformGroup("child");
    TransformGroup* leaf = new TransformGroup("leaf");
    root.insertChild(child, Node::APPEND);
    child->insertChild(leaf, Node::APPEND);
    root.setClipDistance(300.0f);
    root.setMinClipDistance(5.0f);
    child->setClipDistance(500.0f);
    child->setMinClipDistance(2.0f);
    leaf->setClipDistance(100.0f);
    EXPECT_EQ(child->getEffectiveClipDistance(), 300.0f);
    EXPECT_EQ(child->getEffectiveMinClipDistance(), 5.0f);
    EXPECT_EQ(leaf->getEffectiveClipDistance(), 100.0f);
    EXPECT_EQ(leaf->getEffectiveMinClipDistance(), 5.0f);

    root.setClipDistance(1000000.0f);
    root.setMinClipDistance(0.0f);
    EXPECT_EQ(child->getEffectiveClipDistance(), 500.0f);
    EXPECT_EQ(leaf->getEffectiveMinClipDistance(), 2.0f);

    // Removed, the leaf falls back to its own values.
    child->removeChildAt(0, false);
    std::unique_ptr<TransformGroup> detached(leaf);
    EXPECT_EQ(leaf->getEffectiveClipDistance(), 100.0f);
    EXPECT_EQ(leaf->getEffectiveMinClipDistance(), 0.0f);
}

TEST(TransformGroup, ObjectMaskInheritanceAndOwnMasks)
{
    TransformGroup root("root");
    TransformGroup* child = new TransformGroup("child");
    TransformGroup* leaf = new TransformGroup("leaf");
    root.insertChild(child, Node::APPEND);
    child->insertChild(leaf, Node::APPEND);

    root.setObjectMask(0x1234);
    EXPECT_EQ(root.getObjectMask(), 0x1234u);
    EXPECT_EQ(child->getObjectMask(), 0u);
    EXPECT_EQ(child->getEffectiveObjectMask(), 0x1234u);
    EXPECT_EQ(leaf->getEffectiveObjectMask(), 0x1234u);

    child->setObjectMask(0x55);
    root.setObjectMask(0x77);
    EXPECT_EQ(child->getEffectiveObjectMask(), 0x55u);
    EXPECT_EQ(leaf->getEffectiveObjectMask(), 0x55u);

    // Clearing the own mask takes the parent's again, for the node and its subtree.
    child->setObjectMask(0);
    EXPECT_EQ(child->getObjectMask(), 0u);
    EXPECT_EQ(child->getEffectiveObjectMask(), 0x77u);
    EXPECT_EQ(leaf->getEffectiveObjectMask(), 0x77u);

    // Setting the mask it already inherits makes it the node's own.
    child->setObjectMask(0x77);
    EXPECT_EQ(child->getObjectMask(), 0x77u);
    root.setObjectMask(0x99);
    EXPECT_EQ(child->getEffectiveObjectMask(), 0x77u);

    root.setObjectMask(0);
    EXPECT_EQ(root.getEffectiveObjectMask(), 0xff00ffu);
}

TEST(TransformGroup, LevelOfDetailMarkerFollowsTheGroup)
{
    const float distances[] = {0.0f, 30.0f, 60.0f, 90.0f, 120.0f};
    LODTransformGroup lod("lod", distances, 5, true);
    EXPECT_TRUE(lod.hasFlags(ScenegraphNode::FLAG_IN_LOD_GROUP));
    EXPECT_TRUE(lod.isBlendingEnabled());
    EXPECT_EQ(lod.getLODDistance(3), 90.0f);
    TransformGroup* level = new TransformGroup("level0");
    TransformGroup* leaf = new TransformGroup("leaf");
    level->insertChild(leaf, Node::APPEND);
    lod.insertChild(level, Node::APPEND);
    EXPECT_TRUE(level->hasFlags(ScenegraphNode::FLAG_IN_LOD_GROUP));
    EXPECT_TRUE(leaf->hasFlags(ScenegraphNode::FLAG_IN_LOD_GROUP));

    TransformGroup plain("plain");
    plain.insertChild(level, Node::APPEND);
    EXPECT_FALSE(level->hasFlags(ScenegraphNode::FLAG_IN_LOD_GROUP));
    EXPECT_FALSE(leaf->hasFlags(ScenegraphNode::FLAG_IN_LOD_GROUP));

    lod.setLODDistance(2, 40.0f);
    lod.setLODDistance(9, 1.0f);
    EXPECT_EQ(lod.getLODDistance(2), 40.0f);
    EXPECT_EQ(lod.getLODDistance(9), 0.0f);

    const float one[] = {25.0f};
    LODTransformGroup single("single", one, 1, false);
    EXPECT_FALSE(single.isBlendingEnabled());
    EXPECT_EQ(single.getLODDistance(0), 0.0f);
    EXPECT_EQ(single.getLODDistance(1), 100.0f);
    EXPECT_EQ(single.getLODDistance(2), 0.0f);
}

TEST(TransformGroup, ComponentsAndMatrixStayInStep)
{
    TransformGroup group("group");
    Matrix4x4 scaled;
    scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 1.000005f;
    scaled.setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    group.setLocalMatrix(scaled);
    EXPECT_TRUE(group.hasFlags(ScenegraphNode::FLAG_COMPONENTS_STALE));
    EXPECT_EQ(group.getScale(), Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(group.getTranslation(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(group.hasFlags(ScenegraphNode::FLAG_COMPONENTS_STALE));

    // A point turns about x first, then y, then z.
    group.setTranslation(Vector3());
    group.setRotation(Vector3(0.5f, 0.25f, -1.0f));
    Matrix4x4 rx, ry, rz;
    Matrix4x4::setRotationFromAxisAngle(rx, 0.5f, Vector3(1.0f, 0.0f, 0.0f));
    Matrix4x4::setRotationFromAxisAngle(ry, 0.25f, Vector3(0.0f, 1.0f, 0.0f));
    Matrix4x4::setRotationFromAxisAngle(rz, -1.0f, Vector3(0.0f, 0.0f, 1.0f));
    Vector3 p(1.0f, 2.0f, 3.0f);
    transform_group_test::expectVectorNear(group.getLocalMatrix().transformPoint(p),
                                           rz.transformPoint(ry.transformPoint(rx.transformPoint(p))));

    // A component set while the matrix was set directly keeps the other components of that matrix.
    Matrix4x4 moved;
    moved.setTranslation(Vector3(7.0f, 8.0f, 9.0f));
    group.setLocalMatrix(moved);
    group.setScale(Vector3(2.0f, 2.0f, 2.0f));
    EXPECT_EQ(group.getTranslation(), Vector3(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(group.getLocalMatrix().m[0][0], 2.0f);
}

TEST(TransformGroup, SetWorldMatrixUnderAParent)
{
    TransformGroup parent("parent");
    parent.setRotation(Vector3(0.0f, 1.0f, 0.0f));
    parent.setTranslation(Vector3(5.0f, 0.0f, 0.0f));
    TransformGroup* child = new TransformGroup("child");
    parent.insertChild(child, Node::APPEND);
    Matrix4x4 world;
    Matrix4x4::compose(world, Vector3(0.2f, 0.0f, 0.4f), Vector3(1.0f, 1.0f, 1.0f), Vector3(1.0f, 2.0f, 3.0f));
    child->setWorldMatrix(world);
    transform_group_test::expectMatrixNear(child->getWorldMatrix(), world);

    // Below a singular parent the world matrix is taken as the local one.
    parent.setScale(Vector3(0.0f, 1.0f, 1.0f));
    child->setWorldMatrix(world);
    transform_group_test::expectMatrixNear(child->getLocalMatrix(), world);
}

TEST(TransformGroup, PhysicsJointKeepsItsDynamicBodiesInPlace)
{
    TransformGroup joint("joint");
    joint.setPhysicsObject(new PhysicsObject(PhysicsObject::FLAG_JOINT));
    TransformGroup* body = new TransformGroup("body");
    body->setPhysicsObject(new PhysicsObject(PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC));
    TransformGroup* attached = new TransformGroup("attached");
    joint.insertChild(body, Node::APPEND);
    joint.insertChild(attached, Node::APPEND);
    body->setTranslation(Vector3(0.0f, 1.0f, 0.0f));
    attached->setTranslation(Vector3(0.0f, 1.0f, 0.0f));
    Vector3 bodyBefore = body->getWorldTranslation();

    Matrix4x4 moved;
    moved.setTranslation(Vector3(3.0f, 0.0f, 0.0f));
    joint.setLocalMatrix(moved);
    joint.updateInherited(ScenegraphNode::INHERIT_WORLD_DIRTY, 1);
    transform_group_test::expectVectorNear(body->getWorldTranslation(), bodyBefore);
    transform_group_test::expectVectorNear(attached->getWorldTranslation(), Vector3(3.0f, 1.0f, 0.0f));

    // An ordinary move carries the body along.
    joint.setTranslation(Vector3(6.0f, 0.0f, 0.0f));
    transform_group_test::expectVectorNear(body->getWorldTranslation(), Vector3(3.0f, 1.0f, 0.0f));
}

TEST(TransformGroup, CopyStateFromTakesTheCommonState)
{
    TransformGroup source("source");
    source.setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    source.setRotation(Vector3(0.1f, 0.2f, 0.3f));
    source.setScale(Vector3(2.0f, 2.0f, 2.0f));
    source.setPhysicsObject(new PhysicsObject(PhysicsObject::FLAG_STATIC));
    source.setClipDistance(250.0f);
    source.setObjectMask(0x42);
    source.setVisibility(false);
    source.setLockedGroup(true);
    ScenegraphNode::setReferenceFile(&source, "other.i3d", 1);
    source.getUserAttributes().getOrCreate("label", UserAttributeValue::TYPE_STRING)->setString("text");
    source.setDebugMarkerShape(2);
    source.setDebugMarkerColor(9);

    TransformGroup copy("copy");
    copy.copyStateFrom(&source);
    EXPECT_EQ(copy.getTranslation(), source.getTranslation());
    transform_group_test::expectMatrixNear(copy.getLocalMatrix(), source.getLocalMatrix());
    EXPECT_NE(copy.getPhysicsObject(), source.getPhysicsObject());
    EXPECT_EQ(copy.getPhysicsObject()->getFlags(), PhysicsObject::FLAG_STATIC);
    EXPECT_EQ(copy.getClipDistance(), 250.0f);
    EXPECT_EQ(copy.getObjectMask(), 0x42u);
    EXPECT_FALSE(copy.getVisibility());
    EXPECT_TRUE(copy.hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP));
    ASSERT_NE(copy.getReferenceFile(), nullptr);
    EXPECT_EQ(copy.getReferenceFile()->fileName, "other.i3d");
    EXPECT_EQ(copy.getReferenceFile()->runtimeLoaded, 1);
    const UserAttributeValue* label = copy.getUserAttributes().find("label");
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->getString(), "text");
    EXPECT_NE(label->getString(), source.getUserAttributes().find("label")->getString());
    EXPECT_EQ(copy.getDebugMarkerShape(), 2);
    EXPECT_EQ(copy.getDebugMarkerColor(), 9);

    ScenegraphNode::setReferenceFile(&source, "", 0);
    EXPECT_EQ(source.getReferenceFile(), nullptr);
}

// A copy's local matrix is the composition of the source's components in every case: taken over
// when the source's matrix is that composition, composed again when the matrix was set directly
// (its components read back need not compose to it bit for bit).
TEST(TransformGroup, CopyStateFromGivesTheComposedMatrixOfTheComponents)
{
    Matrix4x4 direct;
    Matrix4x4::compose(direct, Vector3(0.3f, -1.1f, 2.9f), Vector3(1.0f, 3.0f, 0.5f), Vector3(4.0f, 5.0f, 6.0f));
    direct.m[0][1] += 1e-3f;
    struct Case
    {
        const char* name;
        bool setDirectly;
        bool readComponents;
    } cases[] = {
        {"set through the components", false, false},
        {"matrix set directly, components stale", true, false},
        {"matrix set directly, components read back", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TransformGroup source("source");
        if (c.setDirectly)
            source.setLocalMatrix(direct);
        else
            source.setRotation(Vector3(0.7f, 0.2f, -0.4f));
        if (c.readComponents)
            source.getTranslation();

        TransformGroup copy("copy");
        copy.copyStateFrom(&source);
        Matrix4x4 expected;
        Matrix4x4::compose(expected, source.getRotation(), source.getScale(), source.getTranslation());
        EXPECT_EQ(std::memcmp(&copy.getLocalMatrix(), &expected, sizeof(Matrix4x4)), 0);
        EXPECT_FALSE(copy.hasFlags(ScenegraphNode::FLAG_COMPONENTS_STALE));

        // A copy of the copy takes the same matrix again.
        TransformGroup second("second");
        second.copyStateFrom(&copy);
        EXPECT_EQ(std::memcmp(&second.getLocalMatrix(), &expected, sizeof(Matrix4x4)), 0);
    }
}

TEST(TransformGroup, InsideReferenceLooksUpTheParents)
{
    TransformGroup root("root");
    TransformGroup* reference = new TransformGroup("reference");
    TransformGroup* inner = new TransformGroup("inner");
    root.insertChild(reference, Node::APPEND);
    reference->insertChild(inner, Node::APPEND);
    EXPECT_FALSE(ScenegraphNode::isInsideReference(inner, nullptr));
    ScenegraphNode::setReferenceFile(reference, "part.i3d", 0);
    EXPECT_TRUE(ScenegraphNode::isInsideReference(inner, nullptr));
    EXPECT_FALSE(ScenegraphNode::isInsideReference(inner, &root));
}
