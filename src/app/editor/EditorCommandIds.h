#pragma once
// The command ids of the main frame: plain integers shared by the menu bar, the toolbar tools, the
// shortcut rows and the frame's command handlers. The menu tables (EditorMenuTables.cpp) and the
// default shortcut rows (EditorShortcuts.cpp) hold the full set with their labels; the names here
// are the ids that code refers to directly, and the ranges that are filled at run time.
#include <cstdint>

namespace EditorCommandId
{
// The toolkit's stock ids.
constexpr int32_t ABOUT = 5014;
constexpr int32_t RECENT_FILE_FIRST = 5051;
constexpr int32_t RECENT_FILE_LAST = 5059;
constexpr int32_t IMPORT = 5118;

// File and Edit commands with default shortcuts.
constexpr int32_t NEW = 5999;
constexpr int32_t OPEN = 6000;
constexpr int32_t SAVE = 6001;
constexpr int32_t SAVE_AS = 6002;
constexpr int32_t EXIT = 6003;
constexpr int32_t UNDO = 6004;
constexpr int32_t REDO = 6005;
constexpr int32_t CUT = 6006;
constexpr int32_t COPY = 6007;
constexpr int32_t PASTE = 6008;
constexpr int32_t DUPLICATE = 6009;
constexpr int32_t MOVE_TO_CAMERA = 6010;
constexpr int32_t INTERACTIVE_PLACEMENT = 6011;
constexpr int32_t CREATE_LIGHT = 6012;
constexpr int32_t REPLACE_DIALOG = 6060;
constexpr int32_t CLEAR_HISTORY = 6070;
constexpr int32_t PASTE_PRESERVE_WORLD_TRANSFORMATION = 6071;
constexpr int32_t RELOAD = 6074;
constexpr int32_t PUBLISH_MOD = 6081;

// Toolbar tools the frame's services act on.
constexpr int32_t GRID_SNAPPING = 6087;
constexpr int32_t TOOL_MODE_SCULPT = 6089;
constexpr int32_t TOOL_MODE_TEXTURE_PAINT = 6090;
constexpr int32_t TOOL_MODE_MESH_PAINT = 6091;
constexpr int32_t TOOL_MODE_INFO_LAYER = 6092;
constexpr int32_t TOOL_MODE_PROCEDURAL_PLACEMENT = 6093;
constexpr int32_t TOOL_MODE_FOLIAGE = 6094;

// View menu.
constexpr int32_t FRAMED_ROTATE = 6102;
constexpr int32_t GRID = 6103;
constexpr int32_t PROFILE_AUTO = 6104;
constexpr int32_t SHOW_FIRST = 6114;
constexpr int32_t SHOW_LAST = 6129;
constexpr int32_t PHYSICS_ENABLE_ALL = 6130;
constexpr int32_t PHYSICS_DISABLE_ALL = 6131;
constexpr int32_t PHYSICS_FIRST = 6132;
constexpr int32_t PHYSICS_TERRAIN_BASE = 6144;
constexpr int32_t PHYSICS_TERRAIN_DETAIL = 6145;
constexpr int32_t PHYSICS_TERRAIN_DISPLACEMENT = 6146;
constexpr int32_t PHYSICS_DISABLE_DEPTH_TEST = 6147;
constexpr int32_t SELECTABLE_FIRST = 6148;
constexpr int32_t SELECTABLE_LAST = 6159;
constexpr int32_t DEBUG_DEFAULT = 6160;
constexpr int32_t DEBUG_LAST = 6198;
constexpr int32_t TEXTURE_STREAMING_ENABLE = 6199;
constexpr int32_t TEXTURE_STREAMING_BEHAVIOR_FIRST = 6200;
constexpr int32_t TOGGLE_SOFT_SHADOWS = 6204;
constexpr int32_t POLY_COUNT = 6205;
constexpr int32_t ENABLE_TAA = 6206;
constexpr int32_t WIREFRAME = 6207;
constexpr int32_t SHADED = 6208;

// Scripts menu fixed items and the script toolbar popup.
constexpr int32_t CREATE_NEW_SCRIPT = 6253;
constexpr int32_t SCRIPT_TOOL_REMOVE_ITEM = 6264;
constexpr int32_t SCRIPT_TOOL_EDIT_TOOLBAR = 6265;

// Ranges filled at run time: camera n of the scene is CAMERA_FIRST + n; the Scripts menu entries;
// the script toolbars with their tools.
constexpr int32_t CAMERA_FIRST = 6266;
constexpr int32_t CAMERA_LAST = 7290;
constexpr int32_t SCRIPT_MENU_FIRST = 7291;
constexpr int32_t SCRIPT_MENU_LAST = 12290;
constexpr int32_t SCRIPT_TOOLBAR_FIRST = 12793;
}

// Shortcut context bits: a shortcut row is live when its mask shares a bit with the frame's mask.
namespace ShortcutContext
{
constexpr uint32_t SCENE = 1;
constexpr uint32_t FIRST_PERSON = 2;
constexpr uint32_t PIXEL_MAGNIFIER = 4;
constexpr uint32_t TERRAIN_EDIT = 8;
}
