#pragma once
// The editor's interactive tool state: the tool mode, the gizmo mode, the selectability mask, the
// brush settings of the terrain tools addressed by channel number, the state of the interaction in
// progress (navigation keys, brush stroke points, placement copies) and the undo commands a stroke
// collects until it ends. One exists per editor core, which creates and owns it.
//
// The tools themselves (placement, sculpting, painting, spline points) and the mouse routing come
// with the viewport; what is here is the state they share and that the editor core's key handling,
// brush steps and tool-mode synchronisation work on.
#include <cstdint>
#include <memory>
#include <vector>

class IEditorCommand;
class QsEditor;
class ScenegraphNode;

class EditorToolController
{
public:
    // Tool modes.
    static constexpr int32_t MODE_SELECTION = 0;
    static constexpr int32_t MODE_INTERACTIVE_PLACEMENT = 1;
    static constexpr int32_t MODE_TERRAIN_SCULPT = 2;
    static constexpr int32_t MODE_TERRAIN_TEXTURE = 3;
    static constexpr int32_t MODE_MESH_PAINT = 4;
    static constexpr int32_t MODE_INFO_LAYER = 5;
    static constexpr int32_t MODE_PROCEDURAL_PLACEMENT = 6;
    static constexpr int32_t MODE_FOLIAGE = 7;
    // Gizmo modes.
    static constexpr int32_t GIZMO_NONE = 0;
    static constexpr int32_t GIZMO_TRANSLATE = 1;
    static constexpr int32_t GIZMO_SCALE = 2;
    static constexpr int32_t GIZMO_ROTATE = 3;
    // Mouse buttons; BUTTON_NONE also marks "no stroke in progress".
    static constexpr int32_t BUTTON_LEFT = 0;
    static constexpr int32_t BUTTON_MIDDLE = 1;
    static constexpr int32_t BUTTON_RIGHT = 2;
    static constexpr int32_t BUTTON_NONE = 3;
    // Brush kinds, the index of the per-kind arrays.
    static constexpr uint32_t BRUSH_SCULPTING = 0;
    static constexpr uint32_t BRUSH_TEXTURE = 1;
    static constexpr uint32_t BRUSH_MESH = 2;
    static constexpr uint32_t BRUSH_FOLIAGE = 3;
    static constexpr uint32_t BRUSH_INFO = 4;
    static constexpr uint32_t BRUSH_PROCEDURAL_PLACEMENT = 5;
    static constexpr uint32_t BRUSH_KIND_COUNT = 6;
    // Brush channels of the values held here.
    static constexpr uint32_t CHANNEL_SCULPTING_RADIUS = 1;
    static constexpr uint32_t CHANNEL_SCULPTING_OPACITY_LEFT = 2;
    static constexpr uint32_t CHANNEL_SCULPTING_OPACITY_MIDDLE = 3;
    static constexpr uint32_t CHANNEL_SCULPTING_OPACITY_RIGHT = 4;
    static constexpr uint32_t CHANNEL_TEXTURE_RADIUS = 10;
    static constexpr uint32_t CHANNEL_TEXTURE_OPACITY = 11;
    static constexpr uint32_t CHANNEL_MESH_RADIUS = 17;
    static constexpr uint32_t CHANNEL_MESH_OPACITY = 18;
    static constexpr uint32_t CHANNEL_FOLIAGE_RADIUS = 24;
    static constexpr uint32_t CHANNEL_FOLIAGE_OPACITY = 25;
    static constexpr uint32_t CHANNEL_INFO_RADIUS = 31;
    static constexpr uint32_t CHANNEL_INFO_OPACITY = 32;
    static constexpr uint32_t CHANNEL_PROCEDURAL_PLACEMENT_RADIUS = 38;
    static constexpr uint32_t CHANNEL_PROCEDURAL_PLACEMENT_OPACITY = 39;
    static constexpr uint32_t CHANNEL_INFO_LAYER = 71;
    static constexpr uint32_t CHANNEL_INFO_CHANNEL_MASK = 72;
    static constexpr uint32_t CHANNEL_INFO_SHOW_UNMASKED = 74;

    explicit EditorToolController(QsEditor* editor);
    ~EditorToolController();
    EditorToolController(const EditorToolController&) = delete;
    EditorToolController& operator=(const EditorToolController&) = delete;

    int32_t getToolMode() const { return toolMode; }
    // Only stores the mode; the editor core's onToolModeChanged makes the rest follow.
    void setToolMode(int32_t mode) { toolMode = mode; }
    int32_t getGizmoMode() const { return gizmoMode; }
    void setGizmoMode(int32_t mode) { gizmoMode = mode; }

    uint32_t getSelectabilityMask() const { return selectabilityMask; }
    void setSelectable(uint32_t bit, bool enabled);

    // Brush values by channel. A channel that holds no value of the kind asked for reads 0 and
    // ignores writes.
    float getBrushFloatValue(uint32_t channel) const;
    void setBrushFloatValue(uint32_t channel, float value);
    int32_t getBrushIntValue(uint32_t channel) const;
    void setBrushIntValue(uint32_t channel, int32_t value);
    bool getBrushChannelValue(uint32_t channel) const;
    void setBrushChannelValue(uint32_t channel, bool value);

    // Ends the operation in progress: a placement is committed (back to selection mode), a stroke's
    // collected commands go to the undo history, the attribute panels refresh after a camera move;
    // then no button, no navigation and no stroke point remain.
    void finishInteraction();
    // The commands the steps of a sculpt, info-layer, foliage or procedural-placement stroke made,
    // already applied, go to the undo history as one set named after the first. Nothing when the
    // stroke made none.
    void completeStrokeStep();
    // The texture stroke's command goes to the undo history.
    void completeTextureStroke();

    // A command a stroke step made, kept until the stroke ends.
    void addStrokeCommand(std::unique_ptr<IEditorCommand> command);
    size_t getStrokeCommandCount() const { return strokeCommands.size(); }
    void setPaintCommand(std::unique_ptr<IEditorCommand> command);

    // Interaction state read and written by the key handling and the viewport.
    int32_t interactionState = 0;
    int32_t activeButton = BUTTON_NONE;
    int32_t lastPressedButton = BUTTON_NONE;
    uint32_t navigationButtons = 0;
    int32_t mouseTravel = 0;
    bool lastStrokePointValid = false;
    int32_t lastStrokeX = 0;
    int32_t lastStrokeY = 0;
    // A copy was dropped by the current Ctrl or Shift press.
    bool placementCopyArmed = false;
    // Shift is held: brush strokes are drawn as straight segments.
    bool lineMode = false;
    // Interactive placement switches ('B', 'S', 'C', 'T', 'V'), all off at start.
    bool alignToNormal = false;
    bool randomScale = false;
    bool selfAvoidance = false;
    bool terrainHeight = false;
    bool splineSnapping = false;
    // First-person navigation keys.
    bool ctrlHeld = false;
    bool moveForward = false;
    bool moveLeft = false;
    bool moveBack = false;
    bool moveRight = false;
    float verticalMove = 0.0f;
    float moveSpeedFactor = 1.0f;

private:
    QsEditor* editor;
    int32_t toolMode = MODE_SELECTION;
    int32_t gizmoMode = GIZMO_TRANSLATE;
    uint32_t selectabilityMask = 0;
    float brushRadius[BRUSH_KIND_COUNT];
    // Sculpting left, middle and right button, then texture, mesh, foliage, info, procedural
    // placement.
    float brushOpacity[8];
    int32_t infoLayer = 0;
    int32_t infoChannelMask = 1;
    bool infoShowUnmasked = true;
    std::vector<std::unique_ptr<IEditorCommand>> strokeCommands;
    std::unique_ptr<IEditorCommand> paintCommand;
};
