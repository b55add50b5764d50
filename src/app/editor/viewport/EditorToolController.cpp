#include "app/editor/viewport/EditorToolController.h"

#include "app/editor/core/CommandSet.h"
#include "app/editor/core/QsEditor.h"

namespace editor_tool_controller_detail
{
// The brush kind whose radius a channel holds, or -1.
int32_t radiusKind(uint32_t channel)
{
    switch (channel)
    {
    case EditorToolController::CHANNEL_SCULPTING_RADIUS:
        return EditorToolController::BRUSH_SCULPTING;
    case EditorToolController::CHANNEL_TEXTURE_RADIUS:
        return EditorToolController::BRUSH_TEXTURE;
    case EditorToolController::CHANNEL_MESH_RADIUS:
        return EditorToolController::BRUSH_MESH;
    case EditorToolController::CHANNEL_FOLIAGE_RADIUS:
        return EditorToolController::BRUSH_FOLIAGE;
    case EditorToolController::CHANNEL_INFO_RADIUS:
        return EditorToolController::BRUSH_INFO;
    case EditorToolController::CHANNEL_PROCEDURAL_PLACEMENT_RADIUS:
        return EditorToolController::BRUSH_PROCEDURAL_PLACEMENT;
    default:
        return -1;
    }
}

// The opacity slot a channel holds, or -1.
int32_t opacitySlot(uint32_t channel)
{
    switch (channel)
    {
    case EditorToolController::CHANNEL_SCULPTING_OPACITY_LEFT:
        return 0;
    case EditorToolController::CHANNEL_SCULPTING_OPACITY_MIDDLE:
        return 1;
    case EditorToolController::CHANNEL_SCULPTING_OPACITY_RIGHT:
        return 2;
    case EditorToolController::CHANNEL_TEXTURE_OPACITY:
        return 3;
    case EditorToolController::CHANNEL_MESH_OPACITY:
        return 4;
    case EditorToolController::CHANNEL_FOLIAGE_OPACITY:
        return 5;
    case EditorToolController::CHANNEL_INFO_OPACITY:
        return 6;
    case EditorToolController::CHANNEL_PROCEDURAL_PLACEMENT_OPACITY:
        return 7;
    default:
        return -1;
    }
}
}

EditorToolController::EditorToolController(QsEditor* editor) : editor(editor)
{
    for (float& radius : brushRadius)
        radius = 5.0f;
    for (float& opacity : brushOpacity)
        opacity = 1.0f;
}

EditorToolController::~EditorToolController() = default;

void EditorToolController::setSelectable(uint32_t bit, bool enabled)
{
    if (enabled)
        selectabilityMask |= bit;
    else
        selectabilityMask &= ~bit;
}

float EditorToolController::getBrushFloatValue(uint32_t channel) const
{
    namespace detail = editor_tool_controller_detail;
    const int32_t kind = detail::radiusKind(channel);
    if (kind >= 0)
        return brushRadius[kind];
    const int32_t slot = detail::opacitySlot(channel);
    if (slot >= 0)
        return brushOpacity[slot];
    return 0.0f;
}

void EditorToolController::setBrushFloatValue(uint32_t channel, float value)
{
    namespace detail = editor_tool_controller_detail;
    const int32_t kind = detail::radiusKind(channel);
    if (kind >= 0)
    {
        brushRadius[kind] = value;
        return;
    }
    const int32_t slot = detail::opacitySlot(channel);
    if (slot >= 0)
        brushOpacity[slot] = value;
}

int32_t EditorToolController::getBrushIntValue(uint32_t channel) const
{
    if (channel == CHANNEL_INFO_LAYER)
        return infoLayer;
    if (channel == CHANNEL_INFO_CHANNEL_MASK)
        return infoChannelMask;
    return 0;
}

void EditorToolController::setBrushIntValue(uint32_t channel, int32_t value)
{
    if (channel == CHANNEL_INFO_LAYER)
        infoLayer = value;
    else if (channel == CHANNEL_INFO_CHANNEL_MASK)
        infoChannelMask = value;
}

bool EditorToolController::getBrushChannelValue(uint32_t channel) const
{
    return channel == CHANNEL_INFO_SHOW_UNMASKED && infoShowUnmasked;
}

void EditorToolController::setBrushChannelValue(uint32_t channel, bool value)
{
    if (channel == CHANNEL_INFO_SHOW_UNMASKED)
        infoShowUnmasked = value;
}

void EditorToolController::finishInteraction()
{
    switch (toolMode)
    {
    case MODE_INTERACTIVE_PLACEMENT:
        placementCopyArmed = false;
        toolMode = MODE_SELECTION;
        break;
    case MODE_TERRAIN_SCULPT:
    case MODE_INFO_LAYER:
    case MODE_PROCEDURAL_PLACEMENT:
    case MODE_FOLIAGE:
        completeStrokeStep();
        break;
    case MODE_TERRAIN_TEXTURE:
        completeTextureStroke();
        break;
    default:
        break;
    }
    if (mouseTravel > 0 && editor != nullptr)
        editor->refreshAttributes();
    navigationButtons = 0;
    mouseTravel = 0;
    interactionState = 0;
    activeButton = BUTTON_NONE;
    lastStrokePointValid = false;
}

void EditorToolController::completeStrokeStep()
{
    if (strokeCommands.empty())
        return;
    // The steps changed the terrain as they went; the set is recorded without being run again.
    auto set = std::make_unique<CommandSet>(strokeCommands.front()->name);
    for (std::unique_ptr<IEditorCommand>& command : strokeCommands)
        set->addCommand(std::move(command));
    strokeCommands.clear();
    if (editor != nullptr)
        editor->pushCommand(std::move(set), false);
}

void EditorToolController::completeTextureStroke()
{
    if (paintCommand && editor != nullptr)
        editor->pushCommand(std::move(paintCommand), false);
    paintCommand.reset();
}

void EditorToolController::addStrokeCommand(std::unique_ptr<IEditorCommand> command)
{
    if (command)
        strokeCommands.push_back(std::move(command));
}

void EditorToolController::setPaintCommand(std::unique_ptr<IEditorCommand> command)
{
    paintCommand = std::move(command);
}
