// Cut, copy, paste, duplicate, delete and grouping: each is one undo step that gives back exactly
// the tree it found (names, ids, order, placement), owns the nodes it takes out of the scene and
// frees them only when they are out of the scene at the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StructureEditFixture.h"
#include "app/editor/commands/CopyPasteCommand.h"
#include "app/editor/commands/CreateCommand.h"
#include "app/editor/commands/CutCommand.h"
#include "app/editor/commands/DeleteCommand.h"
#include "app/editor/commands/GroupSelectionCommand.h"
#include "app/editor/commands/PrimitiveShapes.h"
#include "app/editor/core/CommandSet.h"
#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/misc/CubicSpline.h"
#include "support/CaptureLogSink.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/NoteNode.h"
#include "base/misc/TriangleSetBuilder.h"

namespace editor_commands_test
{
namespace
{
// A node of one of the scene kinds, named "x".
using NodeFactory = std::function<ScenegraphNode*()>;

struct KindCase
{
    const char* label;
    NodeFactory make;
};

const std::vector<KindCase>& nodeKinds()
{
    static const std::vector<KindCase> kinds = {
        {"transform group", [] { return new TransformGroup("x"); }},
        {"light",
         [] {
             return new LightSource("x", LightSource::TYPE_POINT, Vector3(1, 1, 1), 1, 1, 0, 0.001f, 2.0f, 0.0005f,
                                    512, 20.0f, 60.0f, 5.0f, 100.0f, 50.0f, 1, 0.9f, 0, 1.0f, 60.0f);
         }},
        {"camera", [] { return new Camera("x", 1.0f, 0.1f, 100.0f, false, 1.0f); }},
        {"note", [] { return new NoteNode("x", 1); }},
        {"audio source", [] { return new AudioSource("x", "missing.ogg", 100.0f, 30.0f, 1.0f, 0, 0); }},
        {"level-of-detail group",
         [] {
             const float distances[] = {0.0f, 50.0f};
             return new LODTransformGroup("x", distances, 2, false);
         }},
        {"spline",
         [] {
             const float points[9] = {1, 0, 0, 0, 0, 0, -1, 0, 0};
             auto spline = std::make_unique<CubicSpline>(0);
             spline->setControlPoints(3, points);
             auto* geometry = new SplineGeometry("xGeometry", std::move(spline));
             return new QsShape("x", geometry);
         }},
        {"shape", [] {
             const PrimitiveMesh mesh = PrimitiveShapes::buildMesh(PrimitiveShapes::CUBE);
             return createPrimitiveShape(mesh.positions.data(), mesh.getVertexCount(), mesh.normals.data(),
                                         mesh.uvs.data(), mesh.indices.data(), mesh.getTriangleCount(), "x");
         }}};
    return kinds;
}
} // namespace

// root: a, x (of the kind, rotated and moved, with a child c), b.
class StructureRoundTripTest : public StructureEditTest
{
protected:
    ScenegraphNode* buildScene(const KindCase& kind)
    {
        group("a", nullptr, Vector3(1, 0, 0));
        ScenegraphNode* node = add(kind.make());
        static_cast<TransformGroup*>(node)->setTranslation(Vector3(2, 3, 4));
        static_cast<TransformGroup*>(node)->setRotation(Vector3(0.3f, 0.2f, 0.1f));
        group("c", node, Vector3(0, 1, 0));
        group("b", nullptr, Vector3(5, 0, 0));
        return node;
    }
};

TEST_F(StructureRoundTripTest, EveryEditOfEveryNodeKindUndoesToTheSameTreeAndRedoesAgain)
{
    // The audio source's sound file does not exist.
    testutil::CaptureLogSink log;
    struct Operation
    {
        const char* label;
        std::function<void(QsEditor&)> run;
        size_t steps;
    };
    const std::vector<Operation> operations = {
        {"delete", [](QsEditor& e) { e.deleteSelection(); }, 1},
        {"cut", [](QsEditor& e) { e.cutSelection(); }, 1},
        {"cut and paste",
         [](QsEditor& e) {
             e.cutSelection();
             e.paste(false);
         },
         2},
        {"copy and paste",
         [](QsEditor& e) {
             e.copySelection();
             e.paste(true);
         },
         1},
        {"duplicate", [](QsEditor& e) { e.duplicateSelection(); }, 1},
        {"group", [](QsEditor& e) { e.groupSelection(false); }, 1},
        {"locked group", [](QsEditor& e) { e.groupSelection(true); }, 1},
    };
    for (const KindCase& kind : nodeKinds())
    {
        for (const Operation& operation : operations)
        {
            SCOPED_TRACE(std::string(kind.label) + " / " + operation.label);
            editor->clearUndoHistory();
            while (root->getNumChildren() > 0)
                delete root->getChildAt(0);
            ScenegraphNode* node = buildScene(kind);
            const std::string before = fingerprint(root);
            select({node});

            operation.run(*editor);
            ASSERT_EQ(undoCount(), operation.steps);
            const std::string after = fingerprint(root);
            EXPECT_NE(after, before);

            for (size_t i = 0; i < operation.steps; ++i)
                editor->undo();
            EXPECT_EQ(fingerprint(root), before);

            for (size_t i = 0; i < operation.steps; ++i)
                editor->redo();
            // Redo brings back the same node objects, so the tree reads exactly as after the edit.
            EXPECT_EQ(fingerprint(root), after);
            for (size_t i = 0; i < operation.steps; ++i)
                editor->undo();
            EXPECT_EQ(fingerprint(root), before);
        }
    }
}

TEST_F(StructureEditTest, DeleteUnregistersTheNodeAndUndoPutsItBackAtItsPlaceWithItsId)
{
    group("a");
    TransformGroup* x = group("x");
    group("b");
    const uint32_t id = x->getId();
    select({x});
    editor->deleteSelection();

    ASSERT_EQ(undoCount(), 1u);
    IEditorCommand* command = editor->getUndoCommand(0);
    EXPECT_STREQ(command->name, "Delete");
    EXPECT_EQ(command->executeMask, 0x3Eu);
    EXPECT_EQ(command->undoRedoMask, 0x16u);
    EXPECT_EQ(command->getMemorySize(), 131176u);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(EntityManager::getInstance().getEntity(id), nullptr);
    EXPECT_TRUE(editor->getSelectedNodes().empty());

    editor->undo();
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "x", "b"}));
    EXPECT_EQ(EntityManager::getInstance().getEntity(id), x);
}

TEST_F(StructureEditTest, DeletingAParentAndItsChildDeletesOnlyTheParentAndUndoRestoresBoth)
{
    TransformGroup* parent = group("parent");
    TransformGroup* child = group("child", parent);
    const std::string before = fingerprint(root);
    select({parent, child});
    editor->deleteSelection();

    ASSERT_EQ(undoCount(), 1u);
    auto* set = dynamic_cast<CommandSet*>(editor->getUndoCommand(0));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getCommandCount(), 1u);
    EXPECT_EQ(root->getNumChildren(), 0u);
    editor->undo();
    EXPECT_EQ(fingerprint(root), before);
    EXPECT_EQ(child->getParent(), parent);
}

TEST_F(StructureEditTest, CutAndDeleteOfTheActiveCameraAreRefusedWithTheWarning)
{
    TransformGroup* holder = group("holder");
    Camera* camera = add(new Camera("cam", 1.0f, 0.1f, 100.0f, false, 1.0f), holder);
    panels.activeCamera = camera;
    for (auto action : {&QsEditor::deleteSelection, &QsEditor::cutSelection})
    {
        frame.dialogs.clear();
        select({holder});
        (editor.get()->*action)();
        EXPECT_EQ(undoCount(), 0u);
        EXPECT_EQ(holder->getParent(), root);
        ASSERT_EQ(frame.dialogs.size(), 1u);
        EXPECT_EQ(frame.dialogs[0],
                  "Command ignored: Current active camera is involved in this command.\nChange to other camera first.");
    }
    EXPECT_TRUE(editor->containsActiveCamera(nullptr));
    panels.activeCamera = nullptr;
}

TEST_F(StructureEditTest, CutPasteUndoBothPutsNodesBackAndANewCommandFreesBothCommandsWithoutTheNodes)
{
    TransformGroup* target = group("target");
    TransformGroup* a = group("a");
    TransformGroup* b = group("b");
    group("c");
    const std::string before = fingerprint(root);
    select({b, a});
    editor->cutSelection();
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"target", "c"}));
    EXPECT_FALSE(editor->canPaste() == false);
    EXPECT_EQ(editor->getUndoCommand(0)->getMemorySize(), 48u);

    select({target});
    editor->paste(false);
    ASSERT_EQ(undoCount(), 2u);
    EXPECT_EQ(editor->getUndoCommand(1)->getMemorySize(), 56u);
    EXPECT_EQ(editor->getCutCommand(), nullptr);
    EXPECT_EQ(childNames(target), (std::vector<std::string>{"b", "a"}));

    editor->undo();
    editor->undo();
    EXPECT_EQ(fingerprint(root), before);

    // The new command empties the redo stack: both commands go, the nodes are the scene's.
    editor->executeCommand(command("new", 1), false);
    EXPECT_EQ(editor->getRedoStackSize(), 0u);
    EXPECT_EQ(EntityManager::getInstance().getEntity(a->getId()), a);
    EXPECT_EQ(EntityManager::getInstance().getEntity(b->getId()), b);
    EXPECT_EQ(fingerprint(root), before);
}

TEST_F(StructureEditTest, PastedCutNodesStayWhenBothCommandsLeaveTheHistory)
{
    TransformGroup* target = group("target");
    TransformGroup* a = group("a");
    select({a});
    editor->cutSelection();
    select({target});
    editor->paste(false);
    editor->clearUndoHistory();
    EXPECT_EQ(a->getParent(), target);
    EXPECT_EQ(EntityManager::getInstance().getEntity(a->getId()), a);
}

TEST_F(StructureEditTest, AnUndoneCutIsNotPastedAgain)
{
    TransformGroup* target = group("target");
    TransformGroup* a = group("a");
    select({a});
    editor->cutSelection();
    editor->undo();
    select({target});
    editor->paste(false);
    // The nodes are back home: moving them would leave nothing to take them home on undo.
    EXPECT_EQ(a->getParent(), root);
    EXPECT_EQ(undoCount(), 0u);
    EXPECT_EQ(editor->getRedoStackSize(), 1u);
    editor->redo();
    EXPECT_EQ(a->getParent(), nullptr);
}

TEST_F(StructureEditTest, CopyPastedTwiceMakesTwoIndependentCopiesAndTheClipboardKeepsTheOriginals)
{
    TransformGroup* target = group("target", nullptr, Vector3(10, 0, 0));
    TransformGroup* source = group("source", nullptr, Vector3(1, 2, 3));
    group("child", source);
    select({source});
    editor->copySelection();
    select({target});
    editor->paste(false);
    select({target});
    editor->paste(false);

    ASSERT_EQ(target->getNumChildren(), 2u);
    Node* first = target->getChildAt(0);
    Node* second = target->getChildAt(1);
    EXPECT_NE(first, second);
    EXPECT_NE(first->getId(), source->getId());
    EXPECT_STREQ(first->getName(), "source");
    EXPECT_EQ(first->getNumChildren(), 1u);
    // Without preserving the world placement a copy keeps the local one.
    EXPECT_FLOAT_EQ(static_cast<TransformGroup*>(first)->getTranslation().x, 1.0f);
    EXPECT_EQ(editor->getClipboardNodes(), std::vector<ScenegraphNode*>{source});
    EXPECT_EQ(editor->getSelectedNodes(), std::vector<ScenegraphNode*>{static_cast<ScenegraphNode*>(second)});

    CopyPasteCommand* paste = dynamic_cast<CopyPasteCommand*>(editor->getUndoCommand(1));
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(paste->getMemorySize(), 140u);

    editor->undo();
    EXPECT_EQ(target->getNumChildren(), 1u);
}

TEST_F(StructureEditTest, PasteTargetFollowsTheSelection)
{
    TransformGroup* holder = group("holder");
    TransformGroup* source = group("source", holder, Vector3(1, 0, 0));
    select({source});
    editor->copySelection();

    // The clipboard node itself selected: the copy goes to its parent.
    editor->paste(false);
    EXPECT_EQ(childNames(holder), (std::vector<std::string>{"source", "source"}));

    // Nothing selected: under the scene root, keeping the world placement when asked.
    holder->setTranslation(Vector3(100, 0, 0));
    editor->clearSelection();
    editor->onSelectionChanged(false, false);
    editor->paste(true);
    ASSERT_EQ(root->getNumChildren(), 2u);
    auto* copy = static_cast<TransformGroup*>(root->getChildAt(1));
    EXPECT_FLOAT_EQ(copy->getWorldTranslation().x, 101.0f);
}

TEST_F(StructureEditTest, ADeletedClipboardNodeIsNeverPasted)
{
    TransformGroup* source = group("source");
    group("child", source);
    select({source});
    editor->copySelection();
    editor->deleteSelection();
    EXPECT_FALSE(editor->canPaste());
    editor->paste(false);
    EXPECT_EQ(undoCount(), 1u);
    EXPECT_EQ(root->getNumChildren(), 0u);
}

TEST_F(StructureEditTest, DuplicatesGoToTheEndOfTheirOwnSourcesParents)
{
    TransformGroup* p = group("p");
    TransformGroup* q = group("q");
    TransformGroup* a = group("a", p);
    group("a2", p);
    TransformGroup* b = group("b", q);
    group("b2", q);
    select({a, b});
    editor->duplicateSelection();
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"a", "a2", "a"}));
    EXPECT_EQ(childNames(q), (std::vector<std::string>{"b", "b2", "b"}));
    EXPECT_EQ(editor->getSelectedNodes().size(), 2u);
    auto* duplicate = dynamic_cast<DuplicateCommand*>(editor->getUndoCommand(0));
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(duplicate->getMemorySize(), 88u + 8u * 4u);
    ScenegraphNode* copy = duplicate->getDuplicates()[0];
    editor->undo();
    EXPECT_EQ(p->getNumChildren(), 2u);
    editor->redo();
    EXPECT_EQ(p->getChildAt(2), copy);
}

TEST_F(StructureEditTest, GroupingOneNodeTakesItsPlacementWithoutScaleAndKeepsItsWorldPlacement)
{
    TransformGroup* holder = group("holder", nullptr, Vector3(0, 0, 5));
    TransformGroup* node = group("node", holder, Vector3(1, 2, 3));
    node->setRotation(Vector3(0.0f, 0.5f, 0.0f));
    node->setScale(Vector3(2, 2, 2));
    ScenegraphNode::updateWorldTransform(node);
    const Matrix4x4 world = ScenegraphNode::getWorldMatrix(node);
    select({node});
    editor->groupSelection(false);

    ASSERT_EQ(undoCount(), 1u);
    auto* command = dynamic_cast<GroupSelectionCommand*>(editor->getUndoCommand(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getMemorySize(), 88u + 18u);
    TransformGroup* groupNode = command->getGroupNode();
    EXPECT_STREQ(groupNode->getName(), "GroupName");
    EXPECT_EQ(groupNode->getParent(), holder);
    EXPECT_FALSE(groupNode->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP));
    EXPECT_EQ(node->getParent(), groupNode);
    const Matrix4x4& groupWorld = ScenegraphNode::getWorldMatrix(groupNode);
    EXPECT_NEAR(groupWorld.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(groupWorld.m[3][2], 8.0f, 1e-5f);
    EXPECT_NEAR(groupWorld.getRow(0).length(), 1.0f, 1e-5f);
    EXPECT_NEAR(groupWorld.m[0][0], world.m[0][0] / 2.0f, 1e-5f);
    const Matrix4x4& after = ScenegraphNode::getWorldMatrix(node);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(after.m[r][c], world.m[r][c], 1e-4f);
    EXPECT_EQ(editor->getSelectedNodes(), std::vector<ScenegraphNode*>{groupNode});
}

TEST_F(StructureEditTest, GroupingNodesOfDifferentParentsGoesUnderTheLastOneAndUndoKeepsEveryPosition)
{
    TransformGroup* p = group("p");
    TransformGroup* q = group("q");
    group("p0", p);
    TransformGroup* x = group("x", p, Vector3(2, 0, 0));
    group("p2", p);
    TransformGroup* y = group("y", q, Vector3(4, 0, 0));
    group("q1", q);
    TransformGroup* z = group("z", q, Vector3(0, 0, 6));
    const std::string before = fingerprint(root);
    // Selected against the child order, so that a naive restore in selection order would swap them.
    select({z, x, y});
    editor->groupSelection(true);

    auto* command = dynamic_cast<GroupSelectionCommand*>(editor->getUndoCommand(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getGroupParent(), q);
    EXPECT_EQ(childNames(q), (std::vector<std::string>{"GroupName", "q1"}));
    EXPECT_EQ(childNames(command->getGroupNode()), (std::vector<std::string>{"z", "x", "y"}));
    EXPECT_TRUE(command->getGroupNode()->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP));
    EXPECT_NEAR(ScenegraphNode::getWorldMatrix(command->getGroupNode()).m[3][0], 2.0f, 1e-5f);
    EXPECT_NEAR(x->getWorldTranslation().x, 2.0f, 1e-5f);

    editor->undo();
    EXPECT_EQ(fingerprint(root), before);
}

TEST_F(StructureEditTest, GroupingIsRefusedWhenTheGroupWouldHangBelowASelectedNode)
{
    TransformGroup* top = group("top");
    TransformGroup* middle = group("middle", top);
    TransformGroup* deep = group("deep", middle);
    const std::string before = fingerprint(root);
    select({top, deep});
    editor->groupSelection(false);
    EXPECT_EQ(undoCount(), 0u);
    EXPECT_EQ(fingerprint(root), before);
}

TEST_F(StructureEditTest, GroupingAChildWithItsSelectedParentMovesTheParentOnly)
{
    TransformGroup* parent = group("parent");
    group("child", parent);
    select({parent, static_cast<ScenegraphNode*>(parent->getChildAt(0))});
    editor->groupSelection(false);
    auto* command = dynamic_cast<GroupSelectionCommand*>(editor->getUndoCommand(0));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(childNames(command->getGroupNode()), (std::vector<std::string>{"parent"}));
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"child"}));
}

TEST_F(StructureEditTest, GroupingNothingCreatesAnEmptyTransformGroupUnderTheRoot)
{
    editor->groupSelection(false);
    ASSERT_EQ(undoCount(), 1u);
    auto* create = dynamic_cast<CreateCommand*>(editor->getUndoCommand(0));
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->executeMask, 0x16u);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"transform"}));
}

TEST_F(StructureEditTest, HidingAParentWithItsChildChangesOnlyTheParent)
{
    TransformGroup* parent = group("parent");
    TransformGroup* child = group("child", parent);
    select({parent, child});
    editor->setSelectionVisibility(false);
    ASSERT_EQ(undoCount(), 1u);
    EXPECT_EQ(editor->getUndoCommand(0)->executeMask, 0xEu);
    EXPECT_FALSE(parent->getVisibility());
    EXPECT_TRUE(child->getVisibility());
    editor->undo();
    EXPECT_TRUE(parent->getVisibility());
}

TEST_F(StructureEditTest, ResetRotationWorksOnLightsAndCamerasAndNothingHappensWithANonTransformNode)
{
    TransformGroup* plain = group("plain");
    auto* camera = add(new Camera("cam", 1.0f, 0.1f, 100.0f, false, 1.0f));
    auto* light = add(new LightSource("sun", LightSource::TYPE_DIRECTIONAL, Vector3(1, 1, 1), 1, 1, 0, 0.001f, 2.0f,
                                      0.0005f, 512, 20.0f, 60.0f, 5.0f, 100.0f, 50.0f, 1, 0.9f, 0, 1.0f, 60.0f));
    for (TransformGroup* node : {plain, static_cast<TransformGroup*>(camera), static_cast<TransformGroup*>(light)})
        node->setRotation(Vector3(0.5f, 0.25f, 0.125f));
    select({plain, camera, light});
    editor->resetSelectionTransform(8, 0.0f);
    ASSERT_EQ(undoCount(), 1u);
    EXPECT_EQ(editor->getUndoCommand(0)->executeMask, 0xCu);
    for (TransformGroup* node : {plain, static_cast<TransformGroup*>(camera), static_cast<TransformGroup*>(light)})
        EXPECT_FLOAT_EQ(node->getRotation().y, 0.0f);

    editor->undo();
    EXPECT_FLOAT_EQ(camera->getRotation().y, 0.25f);
}

// A shape skinned to three bones with one bone per vertex: triangle t is driven by bone t.
class SkinnedDeleteTest : public StructureEditTest
{
protected:
    void SetUp() override
    {
        StructureEditTest::SetUp();
        skeleton = group("skeleton");
        for (int i = 0; i < 3; ++i)
            bones.push_back(group(("bone" + std::to_string(i)).c_str(), skeleton, Vector3(float(i), 0, 0)));
        auto set = std::make_unique<IndexedTriangleSet>();
        set->allocateVertices(9, TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_SINGLE_BONE);
        for (uint32_t v = 0; v < 9; ++v)
        {
            set->mPositions[3 * v] = float(v / 3) + (v % 3 == 1 ? 0.5f : 0.0f);
            set->mPositions[3 * v + 1] = v % 3 == 2 ? 1.0f : 0.0f;
            set->mPositions[3 * v + 2] = 0.0f;
            set->mBlendIndices[v] = static_cast<uint8_t>(v / 3);
        }
        set->allocateIndices(9);
        for (uint32_t i = 0; i < 9; ++i)
            set->setIndex(i, i);
        set->allocateSubsets(1);
        set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, 9, 0, 9, 0.0f, 0.0f, 0.0f, 0.0f));
        auto* geometry = new IndexedTriangleSetGeometry("skin", std::move(set), Vector3(), 2.0f, 0, nullptr);
        shape = add(new QsShape("skinned", geometry));
        std::vector<ScenegraphNode*> list(bones.begin(), bones.end());
        shape->setSkinBones(list.data(), 3, false);
    }

    std::vector<uint8_t> boneOfEachTriangle() const
    {
        const IndexedTriangleSet* set = shape->getGeometry()->getTriangleSet();
        std::vector<uint8_t> result;
        for (uint32_t t = 0; t < set->mNumIndices / 3; ++t)
            result.push_back(set->mBlendIndices[set->getIndex(3 * t)]);
        std::sort(result.begin(), result.end());
        return result;
    }

    TransformGroup* skeleton = nullptr;
    std::vector<TransformGroup*> bones;
    QsShape* shape = nullptr;
};

TEST_F(SkinnedDeleteTest, DeletingABoneRemovesItsTrianglesShiftsHigherBonesAndUndoRestoresTheSkin)
{
    ASSERT_TRUE(QsShape::isSkinBoneTracking());
    const Matrix4x4 bindOfBone2 = shape->getSkinData()->bindMatrices[2];
    select({bones[1]});
    editor->deleteSelection();

    auto* set = dynamic_cast<CommandSet*>(editor->getUndoCommand(0));
    ASSERT_NE(set, nullptr);
    auto* command = dynamic_cast<DeleteCommand*>(set->getCommand(0));
    ASSERT_EQ(command->getSavedSkins().size(), 1u);
    ASSERT_EQ(command->getAppliedSkins().size(), 1u);
    // Each record counts 112 bytes and its triangle set besides the command's fixed part.
    EXPECT_EQ(command->getMemorySize(),
              131176u + 224u + DeleteCommand::getTriangleSetSize(command->getSavedSkins()[0].triangleSet.get()) +
                  DeleteCommand::getTriangleSetSize(command->getAppliedSkins()[0].triangleSet.get()));
    // 9 vertices of 12 position bytes and one bone byte, 9 16-bit indices, one subset.
    EXPECT_EQ(DeleteCommand::getTriangleSetSize(command->getSavedSkins()[0].triangleSet.get()),
              80u + 18u + 40u + command->getSavedSkins()[0].triangleSet->getMemorySize());
    EXPECT_EQ(shape->getSkinData()->boneCount, 2u);
    EXPECT_EQ(shape->getSkinData()->bones, (std::vector<ScenegraphNode*>{bones[0], bones[2]}));
    EXPECT_TRUE(shape->getSkinData()->bindMatrices[1] == bindOfBone2);
    EXPECT_EQ(boneOfEachTriangle(), (std::vector<uint8_t>{0, 1}));

    editor->undo();
    EXPECT_EQ(shape->getSkinData()->boneCount, 3u);
    EXPECT_EQ(shape->getSkinData()->bones[1], bones[1]);
    EXPECT_EQ(boneOfEachTriangle(), (std::vector<uint8_t>{0, 1, 2}));
    editor->redo();
    EXPECT_EQ(boneOfEachTriangle(), (std::vector<uint8_t>{0, 1}));
}

TEST_F(SkinnedDeleteTest, ABoneThatCannotBeReducedKeepsTheSkinUntilTheDeleteIsFreedThenNoShapePointsAtIt)
{
    // The skeleton is no bone itself: deleting it takes the bones along without any reduction.
    select({skeleton});
    editor->deleteSelection();
    ASSERT_NE(shape->getSkinData(), nullptr);
    EXPECT_EQ(shape->getSkinData()->bones[0], bones[0]);

    // The delete leaves the history: the bones are freed, and the shape lets go of them first.
    editor->clearUndoHistory();
    EXPECT_EQ(shape->getSkinData(), nullptr);
    EXPECT_EQ(shape->getShapeFlags() & QsShape::SHAPE_SKINNED, 0u);
    EXPECT_EQ(QsShape::getSkinBoneMap().count(bones[0]), 0u);
}

TEST_F(StructureEditTest, DeletingAScatteringSunGivesTheViewportItsBackgroundBackUntilUndo)
{
    auto* sun = add(new LightSource("sun", LightSource::TYPE_DIRECTIONAL, Vector3(1, 1, 1), 1, 1, 0, 0.001f, 2.0f,
                                    0.0005f, 512, 20.0f, 60.0f, 5.0f, 100.0f, 50.0f, 1, 0.9f, 1, 1.0f, 60.0f));
    ASSERT_NE(sun->getLightFlags() & LightSource::LIGHT_SCATTERING, 0u);
    editor->setEnvironmentLit(true);
    panels.clearColor.clear();
    select({sun});
    editor->deleteSelection();
    EXPECT_FALSE(editor->isEnvironmentLit());
    ASSERT_EQ(panels.clearColor.size(), 4u);
    EXPECT_FLOAT_EQ(panels.clearColor[0], editor->getBackgroundColor(editor->getBackgroundColorIndex())[0]);
    EXPECT_FLOAT_EQ(panels.clearColor[3], 1.0f);
    editor->undo();
    EXPECT_TRUE(editor->isEnvironmentLit());
}

TEST_F(StructureEditTest, NotesOutOfTheSceneAreNotDrawn)
{
    EngineServices& services = EngineServices::getInstance();
    const bool previous = services.noteDrawingEnabled;
    services.noteDrawingEnabled = true;
    TransformGroup* holder = group("holder");
    auto* note = add(new NoteNode("n", 1), holder);
    auto listed = [note] {
        const std::vector<NoteNode*>& list = NoteNode::getNoteList();
        return std::find(list.begin(), list.end(), note) != list.end();
    };
    ASSERT_TRUE(listed());
    select({holder});
    editor->deleteSelection();
    EXPECT_FALSE(listed());
    editor->undo();
    EXPECT_TRUE(listed());
    select({holder});
    editor->cutSelection();
    EXPECT_FALSE(listed());
    editor->undo();
    EXPECT_TRUE(listed());
    services.noteDrawingEnabled = previous;
}
} // namespace editor_commands_test
