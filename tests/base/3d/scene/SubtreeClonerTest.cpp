#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/Camera.h"
#include "base/3d/animation/CharacterSet.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Streamable.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "support/CaptureLogSink.h"
#include "support/TestScriptSystem.h"

#include <lua.hpp>

namespace subtree_cloner_test
{
TransformGroup* addGroup(const char* name, ScenegraphNode* parent)
{
    TransformGroup* node = new TransformGroup(name);
    parent->insertChild(node, Node::APPEND);
    return node;
}

QsShape* addSkinnedShape(const char* name, ScenegraphNode* parent, std::vector<ScenegraphNode*> bones)
{
    QsShape* shape = new QsShape(name, nullptr);
    parent->insertChild(shape, Node::APPEND);
    shape->setShapeFlags(shape->getShapeFlags() | QsShape::SHAPE_SKINNED);
    shape->setSkinBones(bones.data(), static_cast<uint32_t>(bones.size()), false);
    return shape;
}

TransformGroup* clonePlain(ScenegraphNode* source, ScenegraphNode* parent = nullptr)
{
    return ScenegraphNode::clone(source, false, false, Streamable::MODE_SYNCHRONOUS, parent, nullptr, nullptr);
}
} // namespace subtree_cloner_test

using subtree_cloner_test::addGroup;
using subtree_cloner_test::clonePlain;

TEST(SubtreeCloner, CopiesTheTreeWithNewIdsAndTheSourcesNamesAndState)
{
    TransformGroup root("root");
    TransformGroup* a = addGroup("a", &root);
    TransformGroup* b = addGroup("b", a);
    addGroup("c", a);
    b->setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    b->setVisibility(false);
    b->getUserAttributes().getOrCreate("speed", UserAttributeValue::TYPE_FLOAT)->value.number = 4.5f;

    std::unique_ptr<TransformGroup> copy(clonePlain(a));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getId(), a->getId());
    EXPECT_STREQ(copy->getName(), "a");
    EXPECT_EQ(copy->getParent(), nullptr);
    ASSERT_EQ(copy->getNumChildren(), 2u);
    auto* copyB = static_cast<TransformGroup*>(copy->getChildAt(0));
    EXPECT_STREQ(copyB->getName(), "b");
    EXPECT_STREQ(copy->getChildAt(1)->getName(), "c");
    EXPECT_EQ(copyB->getTranslation().y, 2.0f);
    EXPECT_FALSE(copyB->getVisibility());
    const UserAttributeValue* speed = copyB->getUserAttributes().find("speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->value.number, 4.5f);
    EXPECT_EQ(a->getNumChildren(), 2u);
}

namespace subtree_cloner_test
{
// Walks both trees in step and compares what every node inherits or derives from its ancestors.
void expectSamePlacementAndInheritedState(ScenegraphNode* source, ScenegraphNode* copy)
{
    SCOPED_TRACE(source->getName());
    auto* a = static_cast<RawTransformGroup*>(source);
    auto* b = static_cast<RawTransformGroup*>(copy);
    const Matrix4x4& expected = ScenegraphNode::getWorldMatrix(a);
    const Matrix4x4& actual = ScenegraphNode::getWorldMatrix(b);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f);
    }
    EXPECT_EQ(b->isEffectivelyVisible(), a->isEffectivelyVisible());
    EXPECT_EQ(b->getEffectiveClipDistance(), a->getEffectiveClipDistance());
    EXPECT_EQ(b->getEffectiveMinClipDistance(), a->getEffectiveMinClipDistance());
    EXPECT_EQ(b->getEffectiveObjectMask(), a->getEffectiveObjectMask());
    ASSERT_EQ(copy->getNumChildren(), source->getNumChildren());
    for (uint32_t i = 0; i < source->getNumChildren(); ++i)
        expectSamePlacementAndInheritedState(static_cast<ScenegraphNode*>(source->getChildAt(i)),
                                             static_cast<ScenegraphNode*>(copy->getChildAt(i)));
}
} // namespace subtree_cloner_test

// The copy is built top down; every node must still end with the world placement and the
// inherited state (visibility, clip distances, object mask) of its source, at every depth.
TEST(SubtreeCloner, CopyAtEveryDepthMatchesItsSourceUnderAnEqualParent)
{
    EngineServices& services = EngineServices::getInstance();
    ScenegraphNode* previousRoot = services.renderRoot;
    TransformGroup scene("scene");
    services.renderRoot = &scene;
    scene.updateInherited(ScenegraphNode::INHERIT_VISIBILITY, 0);

    TransformGroup* sourceHolder = addGroup("sourceHolder", &scene);
    TransformGroup* copyHolder = addGroup("copyHolder", &scene);
    for (TransformGroup* holder : {sourceHolder, copyHolder})
    {
        holder->setTranslation(Vector3(10.0f, 0.0f, -4.0f));
        holder->setRotation(Vector3(0.0f, 0.5f, 0.0f));
        holder->setClipDistance(800.0f);
    }
    TransformGroup* top = addGroup("top", sourceHolder);
    top->setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    top->setMinClipDistance(5.0f);
    for (int i = 0; i < 3; ++i)
    {
        TransformGroup* middle = addGroup(("middle" + std::to_string(i)).c_str(), top);
        middle->setTranslation(Vector3(float(i), 0.0f, 1.0f));
        middle->setRotation(Vector3(0.1f * float(i), 0.0f, 0.3f));
        if (i == 1)
        {
            middle->setVisibility(false);
            middle->setObjectMask(0x7);
            middle->setClipDistance(300.0f);
        }
        for (int j = 0; j < 2; ++j)
        {
            TransformGroup* leaf = addGroup(("leaf" + std::to_string(j)).c_str(), middle);
            leaf->setTranslation(Vector3(0.0f, float(j) + 0.5f, 0.0f));
            leaf->setScale(Vector3(2.0f, 1.0f, 1.0f));
            addGroup("tip", leaf)->setTranslation(Vector3(0.0f, 0.0f, 2.0f));
        }
    }

    TransformGroup* copy = clonePlain(top, copyHolder);
    ASSERT_NE(copy, nullptr);
    subtree_cloner_test::expectSamePlacementAndInheritedState(top, copy);
    services.renderRoot = previousRoot;
}

TEST(SubtreeCloner, NewParentReceivesTheCopyAsItsLastChild)
{
    TransformGroup root("root");
    TransformGroup* a = addGroup("a", &root);
    addGroup("other", &root);
    TransformGroup* copy = clonePlain(a, &root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(root.getChildIndex(copy), 2);
}

TEST(SubtreeCloner, NodeKindsKeepTheirClassAndOwnSettings)
{
    TransformGroup root("root");
    auto* camera = new Camera("cam", 0.7f, 0.5f, 900.0f, false, 10.0f);
    root.insertChild(camera, Node::APPEND);
    auto* light = new LightSource("lamp", LightSource::TYPE_SPOT, Vector3(1.0f, 0.5f, 0.25f), 1, 0, 1, 0.001f, 2.0f,
                                  0.5f, 1024, 33.0f, 60.0f, 2.0f, 100.0f, 50.0f, 1, 0.8f, 0, 0.0f, 30.0f);
    root.insertChild(light, Node::APPEND);
    auto* note = new NoteNode("note", Streamable::MODE_SYNCHRONOUS);
    note->setText("hello");
    note->setColor(0x123456, Streamable::MODE_SYNCHRONOUS);
    note->setFixedSize(true);
    root.insertChild(note, Node::APPEND);

    std::unique_ptr<TransformGroup> copy(clonePlain(&root));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getNumChildren(), 3u);
    Node* cameraCopy = copy->getChildAt(0);
    ASSERT_TRUE(cameraCopy->isOfType(EntityType::Camera));
    EXPECT_EQ(static_cast<Camera*>(cameraCopy)->getFarClip(), 900.0f);
    Node* lightCopy = copy->getChildAt(1);
    ASSERT_TRUE(lightCopy->isOfType(EntityType::LightSource));
    auto* lamp = static_cast<LightSource*>(lightCopy);
    EXPECT_EQ(lamp->getRange(), 33.0f);
    EXPECT_EQ(lamp->getConeAngle(), 60.0f);
    EXPECT_EQ(lamp->getColor().z, 0.25f);
    EXPECT_EQ(lamp->getLightFlags(), light->getLightFlags());
    EXPECT_EQ(lamp->getDepthMapResolution(), 1024u);
    Node* noteCopy = copy->getChildAt(2);
    ASSERT_TRUE(noteCopy->isOfType(EntityType::NoteNode));
    auto* copiedNote = static_cast<NoteNode*>(noteCopy);
    EXPECT_EQ(copiedNote->getText(), "hello");
    EXPECT_EQ(copiedNote->getColor(), 0x123456u);
    EXPECT_TRUE(copiedNote->isFixedSize());
}

TEST(SubtreeCloner, LevelOfDetailGroupsKeepTheirUsedDistances)
{
    struct Case
    {
        float distances[4];
        bool blending;
        float expected[4];
    };
    const Case cases[] = {
        {{0.0f, 50.0f, 0.0f, 0.0f}, true, {0.0f, 50.0f, 0.0f, 0.0f}},
        {{0.0f, 10.0f, 20.0f, 30.0f}, false, {0.0f, 10.0f, 20.0f, 30.0f}},
        // Only one level in use: the group takes its defaults.
        {{0.0f, 0.0f, 0.0f, 0.0f}, true, {0.0f, 100.0f, 0.0f, 0.0f}},
        // Levels after the first unused one are dropped.
        {{0.0f, 10.0f, 0.0f, 30.0f}, false, {0.0f, 10.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        LODTransformGroup source("lod", c.distances, 4, c.blending);
        std::unique_ptr<TransformGroup> copy(clonePlain(&source));
        ASSERT_TRUE(copy && copy->isOfType(EntityType::LODTransformGroup));
        auto* lod = static_cast<LODTransformGroup*>(copy.get());
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(lod->getLODDistance(i), c.expected[i]) << "level " << i << " of case " << c.distances[1];
        EXPECT_EQ(lod->isBlendingEnabled(), c.blending);
    }
}

TEST(SubtreeCloner, SkinnedShapeWithoutItsSkeletonGetsOneSharedSkeletonCopy)
{
    TransformGroup root("root");
    TransformGroup* skeleton = addGroup("skeleton", &root);
    TransformGroup* hip = addGroup("hip", skeleton);
    TransformGroup* knee = addGroup("knee", hip);
    TransformGroup* body = addGroup("body", &root);
    subtree_cloner_test::addSkinnedShape("legs", body, {hip, knee});
    subtree_cloner_test::addSkinnedShape("pants", body, {hip, knee});

    testutil::CaptureLogSink log;
    std::unique_ptr<TransformGroup> copy(clonePlain(body));
    ASSERT_NE(copy, nullptr);
    // The copy of the first bone's subtree sits beside the source skeleton, once.
    ASSERT_EQ(skeleton->getNumChildren(), 2u);
    auto* hipCopy = static_cast<ScenegraphNode*>(skeleton->getChildAt(1));
    EXPECT_STREQ(hipCopy->getName(), "hip");
    ASSERT_EQ(hipCopy->getNumChildren(), 1u);
    auto* kneeCopy = static_cast<ScenegraphNode*>(hipCopy->getChildAt(0));
    for (uint32_t i = 0; i < 2; ++i)
    {
        auto* shape = static_cast<QsShape*>(copy->getChildAt(i));
        ASSERT_NE(shape->getSkinData(), nullptr);
        EXPECT_EQ(shape->getSkinData()->bones[0], hipCopy);
        EXPECT_EQ(shape->getSkinData()->bones[1], kneeCopy);
        EXPECT_NE(shape->getShapeFlags() & QsShape::SHAPE_SKINNED, 0u);
    }
    EXPECT_EQ(log.all(), "");
}

TEST(SubtreeCloner, SkinnedShapeClonedWithItsSkeletonUsesTheCopiedBones)
{
    TransformGroup root("root");
    TransformGroup* character = addGroup("character", &root);
    TransformGroup* hip = addGroup("hip", character);
    QsShape* shape = subtree_cloner_test::addSkinnedShape("mesh", character, {hip});

    std::unique_ptr<TransformGroup> copy(clonePlain(character));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(hip->getNumChildren(), 0u);
    auto* shapeCopy = static_cast<QsShape*>(copy->getChildAt(1));
    ASSERT_NE(shapeCopy->getSkinData(), nullptr);
    EXPECT_EQ(shapeCopy->getSkinData()->bones[0], copy->getChildAt(0));
    EXPECT_EQ(shape->getSkinData()->bones[0], hip);
}

TEST(SubtreeCloner, SkinnedShapeWhoseBonesCannotAllBeCopiedLosesSkinningWithAWarning)
{
    TransformGroup root("root");
    TransformGroup* body = addGroup("body", &root);
    TransformGroup* inside = addGroup("inside", body);
    // A bone without a parent cannot get a copy beside it.
    TransformGroup outside("outside");
    subtree_cloner_test::addSkinnedShape("mesh", body, {inside, &outside});

    testutil::CaptureLogSink log;
    std::unique_ptr<TransformGroup> copy(clonePlain(body));
    ASSERT_NE(copy, nullptr);
    auto* shapeCopy = static_cast<QsShape*>(copy->getChildAt(1));
    EXPECT_EQ(shapeCopy->getShapeFlags() & QsShape::SHAPE_SKINNED, 0u);
    EXPECT_EQ(log.all(), "Warning: Skinned shape cloning failed. Not all transforms have been cloned 'mesh'.\n");
}

TEST(SubtreeCloner, OnCreateFunctionsRunParentFirstWithTheCopysIds)
{
    testutil::InstalledScriptSystem scripts("made = {}\nfunction onMade(id) made[#made + 1] = id end\n");
    ASSERT_TRUE(scripts.setupLoaded());
    LuauScriptSystem* system = scripts.system();
    lua_State* state = scripts.state();

    TransformGroup root("root");
    TransformGroup* parent = addGroup("parent", &root);
    TransformGroup* child = addGroup("child", parent);
    TransformGroup* grandChild = addGroup("grandChild", child);
    for (TransformGroup* node : {grandChild, child, parent})
    {
        UserAttributeValue* value =
            node->getUserAttributes().getOrCreate("onCreate", UserAttributeValue::TYPE_SCRIPT_CALLBACK);
        value->setString("onMade");
    }

    std::unique_ptr<TransformGroup> withoutCalls(clonePlain(parent));
    std::unique_ptr<TransformGroup> copy(
        ScenegraphNode::clone(parent, false, true, Streamable::MODE_SYNCHRONOUS, nullptr, nullptr, nullptr));
    scripts.restore();
    ASSERT_NE(copy, nullptr);

    const char* read = "return #made, made[1], made[2], made[3]";
    ASSERT_TRUE(system->loadBuffer(state, read, std::strlen(read), "read", nullptr, false));
    EXPECT_EQ(lua_tointeger(state, 1), 3);
    EXPECT_EQ(static_cast<uint32_t>(lua_tointeger(state, 2)), copy->getId());
    EXPECT_EQ(static_cast<uint32_t>(lua_tointeger(state, 3)), copy->getChildAt(0)->getId());
    EXPECT_EQ(static_cast<uint32_t>(lua_tointeger(state, 4)), copy->getChildAt(0)->getChildAt(0)->getId());
    lua_settop(state, 0);
    copy.reset();
    withoutCalls.reset();
}

TEST(SubtreeCloner, CharacterSetsFollowTheCopiedNodes)
{
    TransformGroup root("root");
    TransformGroup* character = addGroup("character", &root);
    TransformGroup* hip = addGroup("hip", character);
    TransformGroup* knee = addGroup("knee", hip);
    CharacterSet* set = new CharacterSet("walk");
    ScenegraphNode* bound[] = {hip, knee};
    set->bindNodes(bound, 2);

    std::unique_ptr<TransformGroup> copy(clonePlain(character));
    ASSERT_NE(copy, nullptr);
    auto* hipCopy = static_cast<RawTransformGroup*>(copy->getChildAt(0));
    auto* kneeCopy = static_cast<RawTransformGroup*>(hipCopy->getChildAt(0));
    CharacterSet* copiedSet = hipCopy->getCharacterSet();
    ASSERT_NE(copiedSet, nullptr);
    EXPECT_NE(copiedSet, set);
    EXPECT_STREQ(copiedSet->getName(), "walk");
    EXPECT_EQ(kneeCopy->getCharacterSet(), copiedSet);
    EXPECT_EQ(copiedSet->getBoundNodes(), (std::vector<TransformGroup*>{static_cast<TransformGroup*>(hipCopy),
                                                                        static_cast<TransformGroup*>(kneeCopy)}));
    EXPECT_EQ(copiedSet->getSource(), set->getSource());

    // Cloning only the knee leaves the hip without a copy: no set for the copy.
    std::unique_ptr<TransformGroup> kneeOnly(clonePlain(knee));
    ASSERT_NE(kneeOnly, nullptr);
    EXPECT_EQ(static_cast<RawTransformGroup*>(kneeOnly.get())->getCharacterSet(), nullptr);
}

TEST(SubtreeCloner, CharacterSetRebindsOntoAParallelTree)
{
    TransformGroup sourceRoot("source");
    TransformGroup* hip = addGroup("hip", &sourceRoot);
    TransformGroup* knee = addGroup("knee", hip);
    CharacterSet* set = new CharacterSet("run");
    ScenegraphNode* bound[] = {hip, knee};
    set->bindNodes(bound, 2);

    TransformGroup targetRoot("target");
    TransformGroup* otherHip = addGroup("a", &targetRoot);
    TransformGroup* otherKnee = addGroup("b", otherHip);
    EXPECT_TRUE(ScenegraphNode::cloneCharacterSetTo(&sourceRoot, &targetRoot));
    ASSERT_NE(otherHip->getCharacterSet(), nullptr);
    EXPECT_EQ(otherKnee->getCharacterSet(), otherHip->getCharacterSet());

    // A target missing the knee's position cannot take the set.
    TransformGroup shortRoot("short");
    TransformGroup* lonelyHip = addGroup("a", &shortRoot);
    testutil::CaptureLogSink log;
    EXPECT_FALSE(ScenegraphNode::cloneCharacterSetTo(&sourceRoot, &shortRoot));
    EXPECT_EQ(lonelyHip->getCharacterSet(), nullptr);
    EXPECT_EQ(log.all(),
              "Warning: CharacterSet cloning failed. Could not find Transformgroup 'knee' in Characterset 'run'\n");
}

TEST(SubtreeCloner, ShapeBonesMoveToTheCounterpartsBelowANewRoot)
{
    TransformGroup root("root");
    TransformGroup* skeleton = addGroup("skeleton", &root);
    TransformGroup* hip = addGroup("hip", skeleton);
    TransformGroup* leftKnee = addGroup("leftKnee", hip);
    TransformGroup* rightKnee = addGroup("rightKnee", hip);
    QsShape* shape = subtree_cloner_test::addSkinnedShape("mesh", &root, {leftKnee, rightKnee});

    std::unique_ptr<TransformGroup> otherSkeleton(clonePlain(skeleton));
    ASSERT_NE(otherSkeleton, nullptr);
    auto* otherHip = static_cast<ScenegraphNode*>(otherSkeleton->getChildAt(0));
    EXPECT_EQ(findBoneHierarchyRoot(2, shape->getSkinData()->bones.data()), hip);

    // The new root names the first bone's counterpart; the common root is found by climbing.
    ASSERT_TRUE(shape->setShapeBones(static_cast<ScenegraphNode*>(otherHip->getChildAt(0)), nullptr, false));
    EXPECT_EQ(shape->getSkinData()->bones[0], otherHip->getChildAt(0));
    EXPECT_EQ(shape->getSkinData()->bones[1], otherHip->getChildAt(1));

    // With the old root given, the new root stands for it.
    ASSERT_TRUE(shape->setShapeBones(hip, otherHip, false));
    EXPECT_EQ(shape->getSkinData()->bones[0], leftKnee);

    struct Case
    {
        ScenegraphNode* newRoot;
        const char* message;
    };
    TransformGroup lonely("lonely");
    TransformGroup stub("stub");
    addGroup("onlyOne", &stub);
    const Case cases[] = {
        {&lonely,
         "Error: setShapeBones for shape 'mesh' failed. Hierarchy root not available for new bones 'lonely'.\n"},
        {static_cast<ScenegraphNode*>(stub.getChildAt(0)),
         "Error: setShapeBones for shape 'mesh' failed. Could not find new bone 'rightKnee'.\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        EXPECT_FALSE(shape->setShapeBones(c.newRoot, nullptr, false));
        EXPECT_EQ(log.all(), c.message);
        EXPECT_EQ(shape->getSkinData()->bones[0], leftKnee);
    }
}

namespace subtree_cloner_test
{
class SplitShape : public QsShape
{
public:
    explicit SplitShape(const char* name) : QsShape(name, nullptr) { addTypeBits(EntityType::MeshSplitShape); }
};

struct SplitRegistrations
{
    std::vector<std::string> names;
    bool keep = false;
};
SplitRegistrations gSplitRegistrations;

bool registerSplitShape(QsShape* shape, int32_t streamingMode, splitShapeContext*)
{
    gSplitRegistrations.names.push_back(std::string(shape->getName()) + " " + std::to_string(streamingMode));
    return gSplitRegistrations.keep;
}
} // namespace subtree_cloner_test

TEST(SubtreeCloner, SplitShapesCutAwayAreDroppedOrHandedBack)
{
    using subtree_cloner_test::gSplitRegistrations;
    TransformGroup root("root");
    TransformGroup* parent = addGroup("parent", &root);
    const float distances[2] = {0.0f, 50.0f};
    auto* lod = new LODTransformGroup("lod", distances, 2, false);
    parent->insertChild(lod, Node::APPEND);
    lod->insertChild(new subtree_cloner_test::SplitShape("inLod"), Node::APPEND);
    auto* loose = new subtree_cloner_test::SplitShape("loose");
    parent->insertChild(loose, Node::APPEND);
    addGroup("kept", parent);

    ScenegraphNode::SplitShapeRegistration previous = ScenegraphNode::splitShapeRegistration;
    ScenegraphNode::splitShapeRegistration = &subtree_cloner_test::registerSplitShape;
    gSplitRegistrations = {};

    // Cut away: a shape goes, or its level-of-detail group in its place.
    std::unique_ptr<TransformGroup> copy(
        ScenegraphNode::clone(parent, false, false, Streamable::MODE_QUEUED, nullptr, nullptr, nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(gSplitRegistrations.names, (std::vector<std::string>{"inLod 2", "loose 2"}));
    ASSERT_EQ(copy->getNumChildren(), 1u);
    EXPECT_STREQ(copy->getChildAt(0)->getName(), "kept");

    // Handed back instead when the caller takes them.
    std::vector<ScenegraphNode*> removed;
    std::unique_ptr<TransformGroup> withList(
        ScenegraphNode::clone(parent, false, false, Streamable::MODE_SYNCHRONOUS, nullptr, nullptr, &removed));
    ASSERT_NE(withList, nullptr);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(withList->getNumChildren(), 3u);
    EXPECT_EQ(removed[1], withList->getChildAt(1));

    // A copy that is itself a cut-away split shape is no copy at all.
    EXPECT_EQ(clonePlain(loose), nullptr);

    // Shapes the manager keeps stay.
    gSplitRegistrations.keep = true;
    std::unique_ptr<TransformGroup> kept(clonePlain(parent));
    EXPECT_EQ(kept->getNumChildren(), 3u);
    ScenegraphNode::splitShapeRegistration = previous;
}
