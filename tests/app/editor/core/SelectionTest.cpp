// The editor's selection: adding and toggling nodes, spline points, the top-level selection, the
// statistics, dropping nodes that are gone, the node a click selects, and the selection command.
#include <gtest/gtest.h>

#include "EditorCoreFixture.h"
#include "app/editor/core/SelectionCommand.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "support/TestGeometry.h"

namespace editor_core_test
{
using Nodes = std::vector<ScenegraphNode*>;
using Points = std::vector<uint32_t>;

class SelectionTest : public EditorCoreTest
{
protected:
    void SetUp() override
    {
        EditorCoreTest::SetUp();
        attachPanels();
        root = new TransformGroup("root");
        panels.root = root;
        parent = add(root, new TransformGroup("parent"));
        child = add(parent, new TransformGroup("child"));
        sibling = add(root, new TransformGroup("sibling"));
    }
    void TearDown() override
    {
        editor.reset();
        delete root;
        EditorCoreTest::TearDown();
    }
    template <typename T>
    T* add(ScenegraphNode* to, T* node)
    {
        to->insertChild(node, Node::APPEND);
        return node;
    }
    const Nodes& selected() const { return editor->getSelectedNodes(); }

    TransformGroup* root = nullptr;
    TransformGroup* parent = nullptr;
    TransformGroup* child = nullptr;
    TransformGroup* sibling = nullptr;
};

TEST_F(SelectionTest, AddingTogglingAndRemovingKeepIdsInStep)
{
    editor->addToSelection(sibling, false);
    editor->addToSelection(parent, false);
    editor->addToSelection(child, false);
    EXPECT_EQ(selected(), (Nodes{sibling, parent, child}));
    EXPECT_EQ(editor->getSelectedNodeIds(), (Points{sibling->getId(), parent->getId(), child->getId()}));

    editor->onSelectionChanged(false, false);
    EXPECT_FALSE(editor->getTopLevelSelection().empty());
    // Adding a selected node without toggle changes nothing but the top-level selection.
    editor->addToSelection(parent, false);
    EXPECT_EQ(selected().size(), 3u);
    EXPECT_TRUE(editor->getTopLevelSelection().empty());

    editor->addToSelection(parent, true);
    EXPECT_EQ(selected(), (Nodes{sibling, child}));
    EXPECT_EQ(editor->getSelectedNodeIds(), (Points{sibling->getId(), child->getId()}));
    EXPECT_TRUE(editor->removeFromSelection(sibling));
    EXPECT_FALSE(editor->removeFromSelection(sibling));
    EXPECT_EQ(editor->getSelectedNodeIds(), (Points{child->getId()}));
}

TEST_F(SelectionTest, TopLevelSelectionDropsNodesUnderSelectedAncestors)
{
    struct Case
    {
        Nodes selection;
        Nodes topLevel;
    };
    const Case cases[] = {
        {{parent, child}, {parent}},
        {{child, parent}, {parent}},
        {{child, sibling}, {child, sibling}},
        {{sibling, root, child}, {root}},
    };
    for (const Case& c : cases)
    {
        editor->clearSelection();
        for (ScenegraphNode* node : c.selection)
            editor->addToSelection(node, false);
        editor->onSelectionChanged(false, false);
        EXPECT_EQ(editor->getTopLevelSelection(), c.topLevel);
    }
}

TEST_F(SelectionTest, SelectionChangeRefreshesTheViewsAndTheTreeWhenAsked)
{
    editor->addToSelection(parent, false);
    editor->onSelectionChanged(false, false);
    EXPECT_TRUE(panels.calls.empty());
    editor->onSelectionChanged(false, true);
    EXPECT_EQ(panels.count("treeSelection"), 1);
    EXPECT_EQ(panels.treeSelection, Nodes{parent});
    editor->onSelectionChanged(true, false);
    EXPECT_EQ(panels.count("tree"), 1);
    EXPECT_EQ(panels.count("viewport"), 1);
    EXPECT_EQ(panels.count("attributes"), 1);
    EXPECT_EQ(panels.particles.node, parent);
    EXPECT_EQ(panels.meshViewer.updates, 1);
    EXPECT_EQ(panels.count("postfx"), 1);
    EXPECT_EQ(panels.count("terrainLists"), 0);
}

TEST_F(SelectionTest, StatisticsCountTheFirstNodeAndTheShapesBelowIt)
{
    QsShape* top = add(parent, new QsShape("top", testutil::makeTriangleGeometry("g1")));
    add(top, new QsShape("inner", testutil::makeTriangleGeometry("g2")));
    add(child, new QsShape("deep", testutil::makeTriangleGeometry("g3")));
    add(child, new QsShape("empty", nullptr));

    editor->addToSelection(parent, false);
    editor->onSelectionChanged(false, false);
    EXPECT_EQ(editor->getSelectionNodeTriangles(), 0u);
    EXPECT_EQ(editor->getSelectionNodeVertices(), 0u);
    EXPECT_EQ(editor->getSelectionSubtreeTriangles(), 3u);
    EXPECT_EQ(editor->getSelectionSubtreeVertices(), 9u);

    editor->clearSelection();
    editor->addToSelection(top, false);
    editor->addToSelection(child, false);
    editor->onSelectionChanged(false, false);
    EXPECT_EQ(editor->getSelectionNodeTriangles(), 1u);
    EXPECT_EQ(editor->getSelectionNodeVertices(), 3u);
    EXPECT_EQ(editor->getSelectionSubtreeTriangles(), 2u);
    EXPECT_EQ(editor->getSelectionSubtreeVertices(), 6u);

    // Statistics survive clearSelection, and are zero for an empty selection.
    editor->clearSelection();
    EXPECT_EQ(editor->getSelectionSubtreeTriangles(), 2u);
    editor->onSelectionChanged(false, false);
    EXPECT_EQ(editor->getSelectionSubtreeTriangles(), 0u);
}

TEST_F(SelectionTest, SplinePointsBelongToTheOneSelectedNodeAndKeepTheirKind)
{
    editor->selectSplinePoint(parent, 4, false, true);
    EXPECT_EQ(selected(), Nodes{parent});
    EXPECT_EQ(editor->getSelectedSplinePoints(), Points{4});
    EXPECT_FALSE(editor->getSplinePointsAreEditPoints());
    EXPECT_EQ(editor->getSplinePointSelectionNode(), parent);

    editor->selectSplinePoint(parent, 5, true, true);
    EXPECT_EQ(editor->getSelectedSplinePoints(), Points{4});
    editor->selectSplinePoint(parent, 2, false, true);
    editor->selectSplinePoint(parent, 4, false, false);
    EXPECT_EQ(editor->getSelectedSplinePoints(), (Points{4, 2}));
    editor->selectSplinePoint(parent, 4, false, true);
    EXPECT_EQ(editor->getSelectedSplinePoints(), Points{2});

    // Another node while one is selected, or two nodes selected: nothing is added.
    editor->selectSplinePoint(child, 7, false, true);
    EXPECT_EQ(editor->getSelectedSplinePoints(), Points{2});
    editor->addToSelection(child, false);
    editor->selectSplinePoint(parent, 8, false, true);
    EXPECT_EQ(editor->getSelectedSplinePoints(), Points{2});
    EXPECT_EQ(editor->getSplinePointSelectionNode(), nullptr);

    // After clearing, the next point decides the kind again; the kind itself outlives the clear.
    editor->clearSelection();
    EXPECT_FALSE(editor->getSplinePointsAreEditPoints());
    editor->selectSplinePoint(parent, 1, true, true);
    EXPECT_TRUE(editor->getSplinePointsAreEditPoints());
    editor->clearSelection();
    EXPECT_TRUE(editor->getSplinePointsAreEditPoints());
}

TEST_F(SelectionTest, RevalidationDropsNodesThatAreGone)
{
    editor->selectSplinePoint(parent, 3, false, true);
    editor->revalidateSelection();
    EXPECT_EQ(editor->getSelectedSplinePoints(), Points{3});

    editor->addToSelection(sibling, false);
    editor->addToSelection(child, false);
    editor->onSelectionChanged(false, false);
    delete sibling;
    sibling = nullptr;
    editor->revalidateSelection();
    EXPECT_EQ(selected(), (Nodes{parent, child}));
    EXPECT_EQ(editor->getSelectedNodeIds(), (Points{parent->getId(), child->getId()}));
    EXPECT_TRUE(editor->getSelectedSplinePoints().empty());
    EXPECT_EQ(editor->getTopLevelSelection(), Nodes{parent});
}

TEST_F(SelectionTest, ClickSelectsTheOutermostCollapsedLockedGroupOrReference)
{
    TransformGroup* inner = add(child, new TransformGroup("inner"));
    TransformGroup* leaf = add(inner, new TransformGroup("leaf"));
    parent->setLockedGroup(true);
    inner->setLockedGroup(true);
    EXPECT_EQ(editor->findSelectableAncestor(leaf), parent);
    parent->setTreeFlags(ScenegraphNode::FLAG_TREE_EXPANDED, true);
    EXPECT_EQ(editor->findSelectableAncestor(leaf), inner);
    inner->setTreeFlags(ScenegraphNode::FLAG_TREE_EXPANDED, true);
    EXPECT_EQ(editor->findSelectableAncestor(leaf), leaf);

    // A reference counts like a locked group; a note is always itself.
    ScenegraphNode::setReferenceFile(sibling, "$data/tree.i3d", 0);
    TransformGroup* part = add(sibling, new TransformGroup("part"));
    EXPECT_EQ(editor->findSelectableAncestor(part), sibling);
    NoteNode* note = add(sibling, new NoteNode("note", 0));
    EXPECT_EQ(editor->findSelectableAncestor(note), note);
    EXPECT_EQ(editor->findSelectableAncestor(sibling), sibling);
}

TEST_F(SelectionTest, AttributesNotebookGetsTheListOnlyForSeveralNodes)
{
    editor->addToSelection(parent, false);
    editor->refreshAttributes();
    EXPECT_EQ(panels.pagesCurrent, parent);
    EXPECT_TRUE(panels.pagesNodes.empty());
    editor->addToSelection(child, false);
    editor->refreshAttributes();
    EXPECT_EQ(panels.pagesNodes, (Nodes{parent, child}));
    editor->clearSelection();
    editor->refreshAttributes();
    EXPECT_EQ(panels.pagesCurrent, nullptr);
}

TEST_F(SelectionTest, SelectionCommandReplacesTheSelectionAndUndoesIt)
{
    editor->addToSelection(sibling, false);
    auto command = std::make_unique<SelectionCommand>(editor.get(), selected(), Points{}, false, Nodes{parent, child},
                                                      Points{}, false, 0xC, 0xC);
    EXPECT_EQ(command->getMemorySize(), 144u);
    EXPECT_STREQ(command->name, "Selection");
    EXPECT_TRUE(editor->executeCommand(std::move(command), false));
    EXPECT_EQ(selected(), (Nodes{parent, child}));
    EXPECT_EQ(editor->getTopLevelSelection(), Nodes{parent});
    EXPECT_EQ(panels.treeSelection, (Nodes{parent, child}));
    EXPECT_EQ(panels.count("viewport"), 1);
    EXPECT_EQ(frame.menu[QsEditor::ID_UNDO].help, "Undo: Selection");

    editor->undo();
    EXPECT_EQ(selected(), Nodes{sibling});
    EXPECT_EQ(panels.treeSelection, Nodes{sibling});
    editor->redo();
    EXPECT_EQ(selected(), (Nodes{parent, child}));
}

TEST_F(SelectionTest, SelectionCommandOfSplinePoints)
{
    editor->addToSelection(parent, false);
    SelectionCommand points(editor.get(), Nodes{parent}, Points{}, false, Nodes{parent}, Points{3, 1}, true, 12, 12);
    EXPECT_TRUE(points.execute());
    EXPECT_EQ(selected(), Nodes{parent});
    EXPECT_EQ(editor->getSelectedSplinePoints(), (Points{3, 1}));
    EXPECT_TRUE(editor->getSplinePointsAreEditPoints());
    points.undo();
    EXPECT_EQ(selected(), Nodes{parent});
    EXPECT_TRUE(editor->getSelectedSplinePoints().empty());
}
} // namespace editor_core_test
