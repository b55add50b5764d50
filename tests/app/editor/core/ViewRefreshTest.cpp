// View refresh by update mask, the tool-mode and gizmo tools, brush steps, the background colour,
// the local/world switch and the keys shared by the viewport and the panels.
#include <gtest/gtest.h>

#include "EditorCoreFixture.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "app/editor/viewport/EditorToolController.h"
#include "base/3d/scene/TransformGroup.h"

namespace editor_core_test
{
class ViewRefreshTest : public EditorCoreTest
{
protected:
    void SetUp() override
    {
        EditorCoreTest::SetUp();
        attachPanels();
        root = new TransformGroup("root");
        panels.root = root;
        a = new TransformGroup("a");
        root->insertChild(a, Node::APPEND);
        editor->addToSelection(a, false);
        panels.particles.node = root;
        panels.material.node = root;
    }
    void TearDown() override
    {
        delete root;
        EditorCoreTest::TearDown();
    }
    EditorToolController& tools() { return *editor->getToolController(); }

    TransformGroup* root = nullptr;
    TransformGroup* a = nullptr;
};

TEST_F(ViewRefreshTest, ClearSelectionRefreshesTheSelectionPanelsButNotTreeOrViewport)
{
    editor->updateViews(EditorUpdateFlags::UPDATE_CLEAR_SELECTION);
    EXPECT_TRUE(editor->getSelectedNodes().empty());
    EXPECT_EQ(panels.count("attributes"), 1);
    EXPECT_EQ(panels.particles.node, nullptr);
    EXPECT_EQ(panels.material.node, nullptr);
    EXPECT_EQ(panels.textureStreaming.updates, 1);
    EXPECT_EQ(panels.count("tree"), 0);
    EXPECT_EQ(panels.count("viewport"), 0);
    EXPECT_EQ(panels.meshViewer.updates, 0);
    EXPECT_EQ(panels.count("postfx"), 0);
}

TEST_F(ViewRefreshTest, EachBitRefreshesItsView)
{
    editor->updateViews(EditorUpdateFlags::UPDATE_SCENE_TREE);
    EXPECT_EQ(panels.treeRoot, root);
    EXPECT_EQ(panels.treeAnchor, a);
    EXPECT_EQ(panels.treeSelection, std::vector<ScenegraphNode*>{a});

    editor->updateViews(EditorUpdateFlags::UPDATE_PARTICLE_PANEL | EditorUpdateFlags::UPDATE_MATERIAL_PANEL);
    EXPECT_EQ(panels.particles.node, a);
    EXPECT_EQ(panels.material.node, a);
    // A panel already showing the node is left alone.
    editor->updateViews(EditorUpdateFlags::UPDATE_PARTICLE_PANEL);
    EXPECT_EQ(panels.particles.sets, 1);

    editor->updateViews(EditorUpdateFlags::UPDATE_CAMERA_MENU | EditorUpdateFlags::UPDATE_TERRAIN_PANELS |
                        EditorUpdateFlags::UPDATE_POSTFX_PANEL | EditorUpdateFlags::UPDATE_MESH_VIEWER |
                        EditorUpdateFlags::UPDATE_VIEW_CHANGED | 0x1 | 0x1000);
    EXPECT_EQ(frame.cameraMenuBuilds, 1);
    EXPECT_EQ(panels.count("terrainLists"), 1);
    EXPECT_EQ(panels.count("postfx"), 1);
    EXPECT_EQ(panels.meshViewer.shown, std::vector<ScenegraphNode*>{a});
    EXPECT_EQ(panels.count("viewChanged"), 1);
    EXPECT_EQ(panels.count("viewport"), 0);
    EXPECT_EQ(panels.count("attributes"), 0);

    // Two selected nodes: the tree gets no anchor.
    editor->addToSelection(root, false);
    editor->updateViews(EditorUpdateFlags::UPDATE_SCENE_TREE);
    EXPECT_EQ(panels.treeAnchor, nullptr);
}

TEST_F(ViewRefreshTest, ViewportIsNotRepaintedDuringPlay)
{
    editor->setPlaying(true);
    editor->updateViews(EditorUpdateFlags::UPDATE_VIEWPORT);
    editor->toggleWorldSpace();
    EXPECT_EQ(panels.count("viewport"), 0);
    editor->setPlaying(false);
    editor->updateViews(EditorUpdateFlags::UPDATE_VIEWPORT);
    EXPECT_EQ(panels.count("viewport"), 1);
}

TEST_F(ViewRefreshTest, BrushRadiusHasALowerBoundOnlyWhenShrinking)
{
    struct Case
    {
        int32_t mode;
        uint32_t channel;
        float start;
        float delta;
        float expected;
    };
    const Case cases[] = {
        {EditorToolController::MODE_TERRAIN_SCULPT, EditorToolController::CHANNEL_SCULPTING_RADIUS, 0.5f, -1.0f, 0.2f},
        {EditorToolController::MODE_MESH_PAINT, EditorToolController::CHANNEL_MESH_RADIUS, 0.25f, -0.1f, 0.2f},
        {EditorToolController::MODE_INFO_LAYER, EditorToolController::CHANNEL_INFO_RADIUS, 3.0f, 100.0f, 103.0f},
        {EditorToolController::MODE_PROCEDURAL_PLACEMENT, EditorToolController::CHANNEL_PROCEDURAL_PLACEMENT_RADIUS,
         0.1f, 0.05f, 0.15f},
        {EditorToolController::MODE_FOLIAGE, EditorToolController::CHANNEL_FOLIAGE_RADIUS, 2.0f, -1.0f, 1.0f},
        {EditorToolController::MODE_SELECTION, EditorToolController::CHANNEL_TEXTURE_RADIUS, 2.0f, 0.5f, 2.5f},
        {EditorToolController::MODE_TERRAIN_TEXTURE, EditorToolController::CHANNEL_TEXTURE_RADIUS, 2.0f, -2.0f, 0.2f},
    };
    for (const Case& c : cases)
    {
        tools().setToolMode(c.mode);
        tools().setBrushFloatValue(c.channel, c.start);
        editor->changeBrushRadius(c.delta);
        EXPECT_FLOAT_EQ(tools().getBrushFloatValue(c.channel), c.expected) << c.mode;
    }
    EXPECT_EQ(panels.count("terrainPanels"), 7);
    EXPECT_EQ(panels.count("viewport"), 7);
}

TEST_F(ViewRefreshTest, BrushOpacityStaysWithinZeroAndOne)
{
    struct Case
    {
        int32_t mode;
        int32_t button;
        uint32_t channel;
        float start;
        float delta;
        float expected;
    };
    const Case cases[] = {
        {EditorToolController::MODE_TERRAIN_SCULPT, EditorToolController::BUTTON_LEFT,
         EditorToolController::CHANNEL_SCULPTING_OPACITY_LEFT, 0.95f, 0.1f, 1.0f},
        {EditorToolController::MODE_TERRAIN_SCULPT, EditorToolController::BUTTON_MIDDLE,
         EditorToolController::CHANNEL_SCULPTING_OPACITY_MIDDLE, 0.05f, -0.1f, 0.0f},
        {EditorToolController::MODE_TERRAIN_SCULPT, EditorToolController::BUTTON_RIGHT,
         EditorToolController::CHANNEL_SCULPTING_OPACITY_RIGHT, 0.5f, 0.1f, 0.6f},
        {EditorToolController::MODE_MESH_PAINT, EditorToolController::BUTTON_RIGHT,
         EditorToolController::CHANNEL_MESH_OPACITY, 0.5f, -0.2f, 0.3f},
        {EditorToolController::MODE_INFO_LAYER, EditorToolController::BUTTON_LEFT,
         EditorToolController::CHANNEL_INFO_OPACITY, 0.5f, 0.7f, 1.0f},
        {EditorToolController::MODE_PROCEDURAL_PLACEMENT, EditorToolController::BUTTON_LEFT,
         EditorToolController::CHANNEL_PROCEDURAL_PLACEMENT_OPACITY, 0.5f, -0.7f, 0.0f},
        {EditorToolController::MODE_FOLIAGE, EditorToolController::BUTTON_LEFT,
         EditorToolController::CHANNEL_FOLIAGE_OPACITY, 0.5f, 0.25f, 0.75f},
        {EditorToolController::MODE_TERRAIN_TEXTURE, EditorToolController::BUTTON_LEFT,
         EditorToolController::CHANNEL_TEXTURE_OPACITY, 0.5f, 0.25f, 0.75f},
    };
    for (const Case& c : cases)
    {
        tools().setToolMode(c.mode);
        tools().lastPressedButton = c.button;
        tools().setBrushFloatValue(c.channel, c.start);
        editor->changeBrushOpacity(c.delta);
        EXPECT_FLOAT_EQ(tools().getBrushFloatValue(c.channel), c.expected) << c.mode << " " << c.channel;
    }
}

TEST_F(ViewRefreshTest, ToolModeTogglesTheTerrainToolsAndEndsTheMagnifier)
{
    editor->setMagnifierActive(true);
    tools().setToolMode(EditorToolController::MODE_SELECTION);
    editor->onToolModeChanged();
    EXPECT_TRUE(editor->isMagnifierActive());
    for (int32_t id = 6089; id <= 6094; ++id)
        EXPECT_FALSE(frame.tools[id].toggled) << id;

    tools().setToolMode(EditorToolController::MODE_MESH_PAINT);
    editor->onToolModeChanged();
    EXPECT_FALSE(editor->isMagnifierActive());
    for (int32_t id = 6089; id <= 6094; ++id)
        EXPECT_EQ(frame.tools[id].toggled, id == 6091) << id;

    editor->toggleInfoLayerPaintMode();
    EXPECT_EQ(tools().getToolMode(), EditorToolController::MODE_INFO_LAYER);
    EXPECT_TRUE(frame.tools[6092].toggled);
    editor->toggleInfoLayerPaintMode();
    EXPECT_EQ(tools().getToolMode(), EditorToolController::MODE_SELECTION);
    EXPECT_FALSE(frame.tools[6092].toggled);
}

TEST_F(ViewRefreshTest, GizmoToolsFollowTheGizmoMode)
{
    const struct
    {
        int32_t mode;
        int32_t toggled;
    } cases[] = {{EditorToolController::GIZMO_TRANSLATE, QsEditor::ID_GIZMO_TRANSLATE},
                 {EditorToolController::GIZMO_SCALE, QsEditor::ID_GIZMO_SCALE},
                 {EditorToolController::GIZMO_ROTATE, QsEditor::ID_GIZMO_ROTATE},
                 {EditorToolController::GIZMO_NONE, 0}};
    for (const auto& c : cases)
    {
        tools().setGizmoMode(c.mode);
        editor->syncGizmoModeTools();
        for (int32_t id : {QsEditor::ID_GIZMO_TRANSLATE, QsEditor::ID_GIZMO_ROTATE, QsEditor::ID_GIZMO_SCALE})
            EXPECT_EQ(frame.tools[id].toggled, id == c.toggled) << c.mode << " " << id;
    }
    editor->setGridSnappingToolTip("Grid snapping 0.5");
    EXPECT_EQ(frame.tools[QsEditor::ID_GRID_SNAPPING].help, "Grid snapping 0.5");
}

TEST_F(ViewRefreshTest, BackgroundColourCyclesThroughThePresetsOnly)
{
    editor->setBackgroundColorIndex(6);
    editor->cycleViewportBackgroundColor();
    EXPECT_EQ(editor->getBackgroundColorIndex(), 1u);
    EXPECT_EQ(panels.clearColor, (std::vector<float>{0.362f, 0.362f, 0.362f, 1.0f}));
    editor->cycleViewportBackgroundColor();
    EXPECT_EQ(panels.clearColor, (std::vector<float>{0.169f, 0.169f, 0.169f, 1.0f}));

    // A light that lights the background keeps the renderer's colour.
    editor->setEnvironmentLit(true);
    editor->cycleViewportBackgroundColor();
    EXPECT_EQ(editor->getBackgroundColorIndex(), 3u);
    EXPECT_EQ(panels.clearColor, (std::vector<float>{0.169f, 0.169f, 0.169f, 1.0f}));
}

TEST_F(ViewRefreshTest, WorldSpaceToolShowsLocalMode)
{
    editor->toggleWorldSpace();
    EXPECT_TRUE(editor->isWorldSpace());
    EXPECT_FALSE(frame.tools[QsEditor::ID_LOCAL_WORLD_MODE].toggled);
    editor->toggleWorldSpace();
    EXPECT_FALSE(editor->isWorldSpace());
    EXPECT_TRUE(frame.tools[QsEditor::ID_LOCAL_WORLD_MODE].toggled);
}

TEST_F(ViewRefreshTest, HoldingXSnapsToTheWorldGridUntilReleased)
{
    EditorKeyEvent x;
    x.keyCode = EditorKeyEvent::KEY_X;
    EditorKeyEvent ctrlX = x;
    ctrlX.ctrl = true;

    editor->onKeyDown(ctrlX);
    EXPECT_FALSE(editor->isTemporaryGridSnapping());

    editor->onKeyDown(x);
    EXPECT_TRUE(editor->isTemporaryGridSnapping());
    EXPECT_TRUE(editor->isWorldSpace());
    EXPECT_TRUE(editor->isGridSnapping());
    EXPECT_TRUE(frame.gridSnapping);
    EXPECT_EQ(frame.status[QsEditor::STATUS_FIELD_MODE], "Enable temporarily absolute grid snapping");
    // A repeated key-down keeps the saved states.
    editor->onKeyDown(x);

    editor->onKeyUp(ctrlX);
    EXPECT_TRUE(editor->isTemporaryGridSnapping());
    editor->onKeyUp(x);
    EXPECT_FALSE(editor->isTemporaryGridSnapping());
    EXPECT_FALSE(editor->isWorldSpace());
    EXPECT_FALSE(editor->isGridSnapping());
    EXPECT_FALSE(frame.gridSnapping);
    EXPECT_TRUE(frame.tools[QsEditor::ID_LOCAL_WORLD_MODE].toggled);
    EXPECT_EQ(frame.status[QsEditor::STATUS_FIELD_MODE], "");
    EXPECT_EQ(frame.shortcutDispatches, 3);
    EXPECT_EQ(panels.count("keyUp"), 2);
}

TEST_F(ViewRefreshTest, NavigationKeysSetAndClearTheirFlags)
{
    auto key = [](int32_t code, bool ctrl = false, bool shift = false) {
        EditorKeyEvent event;
        event.keyCode = code;
        event.ctrl = ctrl;
        event.shift = shift;
        return event;
    };
    editor->onKeyDown(key('W'));
    editor->onKeyDown(key('A'));
    editor->onKeyDown(key(EditorKeyEvent::KEY_SHIFT, false, true));
    EXPECT_TRUE(tools().moveForward);
    EXPECT_TRUE(tools().moveLeft);
    EXPECT_FLOAT_EQ(tools().moveSpeedFactor, 8.0f);
    EXPECT_TRUE(tools().lineMode);
    editor->onKeyDown(key(EditorKeyEvent::KEY_SPACE));
    EXPECT_FLOAT_EQ(tools().verticalMove, 1.0f);
    editor->onKeyDown(key(EditorKeyEvent::KEY_CONTROL, true));
    EXPECT_FLOAT_EQ(tools().verticalMove, -1.0f);
    EXPECT_TRUE(tools().ctrlHeld);

    editor->onKeyUp(key('W'));
    editor->onKeyUp(key(EditorKeyEvent::KEY_SHIFT));
    editor->onKeyUp(key(EditorKeyEvent::KEY_CONTROL));
    EXPECT_FALSE(tools().moveForward);
    EXPECT_TRUE(tools().moveLeft);
    EXPECT_FLOAT_EQ(tools().moveSpeedFactor, 1.0f);
    EXPECT_FALSE(tools().lineMode);
    EXPECT_FALSE(tools().ctrlHeld);
    EXPECT_FLOAT_EQ(tools().verticalMove, 0.0f);
}
} // namespace editor_core_test
