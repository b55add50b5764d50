#pragma once
// The views that follow a change of the scene or the selection. Whatever changes something names
// the views in one of these masks and hands it to QsEditor::updateViews; every command carries two
// such masks, one for its first execution and one for undo and redo.
#include <cstdint>

namespace EditorUpdateFlags
{
// The scene-graph tree is rebuilt from the scene root and takes over the selection.
constexpr uint32_t UPDATE_SCENE_TREE = 0x2;
// The viewport canvas is repainted (not during play mode).
constexpr uint32_t UPDATE_VIEWPORT = 0x4;
// The attributes notebook shows the selection again; spline editing handles are rebuilt.
constexpr uint32_t UPDATE_ATTRIBUTES = 0x8;
constexpr uint32_t UPDATE_CAMERA_MENU = 0x10;
// The selection is emptied first; counts as the attributes and the particle, animation, material
// and texture-streaming panel bits as well.
constexpr uint32_t UPDATE_CLEAR_SELECTION = 0x20;
constexpr uint32_t UPDATE_TERRAIN_PANELS = 0x40;
constexpr uint32_t UPDATE_PARTICLE_PANEL = 0x80;
constexpr uint32_t UPDATE_ANIMATION_PANEL = 0x100;
constexpr uint32_t UPDATE_MATERIAL_PANEL = 0x200;
constexpr uint32_t UPDATE_POSTFX_PANEL = 0x400;
constexpr uint32_t UPDATE_TEXTURE_STREAMING_PANEL = 0x800;
// Edit-point selection falls back to control points on a spline without edit points.
constexpr uint32_t UPDATE_SPLINE_POINT_KIND = 0x2000;
constexpr uint32_t UPDATE_MESH_VIEWER = 0x4000;
// The scene renderer's view-changed flag is raised.
constexpr uint32_t UPDATE_VIEW_CHANGED = 0x8000;

// Masks in common use: after a selection change, and after script code or a structural paste.
constexpr uint32_t SELECTION_CHANGED = 0x4F8E;
constexpr uint32_t ALL_PANELS = 0x5FDE;
}
