#include "app/editor/EditorShortcuts.h"

#include <wx/defs.h>

#include "app/editor/control/ShortcutTable.h"
#include "base/misc/TextTranslator.h"

namespace editor_shortcuts_detail
{
constexpr int ALT = ShortcutTable::FLAG_ALT;
constexpr int CTRL = ShortcutTable::FLAG_CTRL;
constexpr int SHIFT = ShortcutTable::FLAG_SHIFT;

const DefaultShortcutRow ROWS[] = {
    {"openFile", "Open File", CTRL, 'O', 0, 0, 6000, 9},
    {"saveFile", "Save File", CTRL, 'S', 0, 0, 6001, 9},
    {"saveAs", "Save As", CTRL | SHIFT, 'S', 0, 0, 6002, 9},
    {"exit", "Exit", ALT, WXK_F4, 0, 0, 6003, 9},
    {"undo", "Undo", CTRL, 'Z', 0, 0, 6004, 9},
    {"redo", "Redo", CTRL, 'Y', 0, 0, 6005, 9},
    {"cut", "Cut", CTRL, 'X', 0, 0, 6006, 9},
    {"copy", "Copy", CTRL, 'C', 0, 0, 6007, 9},
    {"paste", "Paste", CTRL, 'V', 0, 0, 6008, 9},
    {"pastePreserveWorldTransformation", "Paste (Preserve World Transformation)", CTRL | ALT, 'V', 0, 0, 6071, 9},
    {"duplicate", "Duplicate", CTRL, 'D', 0, 0, 6009, 9},
    {"moveToCamera", "Move to Camera", CTRL, 'F', 0, 0, 6010, 9},
    {"interactivePlacement", "Interactive Placement", CTRL, 'B', 0, 0, 6011, 9},
    {"createLightSource", "Create Light Source", CTRL, 'L', 0, 0, 6012, 9},
    {"replaceDialog", "Replace Dialog", CTRL, 'W', 0, 0, 6060, 9},
    {"nodeShow", "Make Node Visible", SHIFT, 'H', 0, 0, 6013, 9},
    {"nodeHide", "Make Node Invisible", CTRL, 'H', 0, 0, 6014, 9},
    {"groupSelect", "Group Selection", CTRL, 'G', 0, 0, 6015, 9},
    {"lockGroupSelect", "Lock Group Selection", CTRL | SHIFT, 'G', 0, 0, 6016, 9},
    {"terrainPickEditValue", "Terrain Pick Edit Value", CTRL, 'R', 0, 0, 6017, 8},
    {"componentReverse", "Component Reverse", CTRL, 'R', 0, 0, 6041, 1},
    {"terrainWireframe", "Terrain Wireframe", CTRL, 'T', 0, 0, 6042, 9},
    {"terrainPickEditValueDetail", "Terrain Pick Edit Value Detail", CTRL | SHIFT, 'R', 0, 0, 6018, 8},
    {"exitFPM", "Exit First Person Camera", 0, WXK_ESCAPE, 0, 0, 6019, 2},
    {"exitPMM", "Exit Pixel Magnifier Mode", 0, WXK_ESCAPE, 0, 0, 6020, 4},
    {"freezePMM", "Freeze Pixel Magnifier Mode", 0, WXK_RETURN, 0, 0, 6021, 4},
    {"exitEditMode", "Exit Current Edit Mode", 0, WXK_ESCAPE, 0, 0, 6022, 8},
    {"switchEditMode", "Switch To Previous Mode", 0, WXK_TAB, 0, 0, 6023, 9},
    {"selectFrame", "Select Frame", 0, 'F', 0, 0, 6024, 9},
    {"showWireframe", "Show Wireframe", 0, '4', 0, 0, 6025, 9},
    {"hideWireframe", "Hide Wireframe", 0, '5', 0, '6', 6026, 9},
    {"stitchSplineEndpoints", "Stitch Spline Endpoints", 0, 'S', 0, 0, 6027, 9},
    {"openCloseSpline", "Open/Close Spline", 0, 'O', 0, 0, 6028, 9},
    {"increaseTerrainRaidus", "Increase Terrain Radius", 0, 'B', 0, 0, 6029, 9},
    {"decreaseTerrainRaidus", "Decrease Terrain Radius", 0, 'V', 0, 0, 6030, 9},
    {"increaseTerrainOpacity", "Increase Terrain Opacity", 0, 'M', 0, 0, 6031, 9},
    {"decreaseTerrainOpacity", "Decrease Terrain Opacity", 0, 'N', 0, 0, 6032, 9},
    {"bakedRotSelectPos", "Baked Rotation Selection +", 0, WXK_HOME, 0, 0, 6033, 9},
    {"bakedRotSelectNeg", "Baked Rotation Selection -", 0, WXK_END, 0, 0, 6034, 9},
    {"componentSwitchUp", "Component Switch Up", 0, WXK_RIGHT, 0, 0, 6035, 9},
    {"componentSwitchDown", "Component Switch Down", 0, WXK_LEFT, 0, 0, 6036, 9},
    {"componentStart", "Component Start", 0, WXK_UP, 0, 0, 6037, 9},
    {"componentEnd", "Component End", 0, WXK_DOWN, 0, 0, 6038, 9},
    {"componentInsert", "Component Insert", 0, WXK_INSERT, 0, WXK_NUMPAD_INSERT, 6039, 9},
    {"componentInsertShift", "Component Insert", SHIFT, WXK_INSERT, SHIFT, WXK_NUMPAD_INSERT, 6040, 9},
    {"toggleStats", "Toggle Stats", 0, WXK_F8, 0, 0, 6043, 9},
    {"cameraTransScalePos", "Camera Translation Scale +", 0, '+', 0, WXK_NUMPAD_ADD, 6045, 9},
    {"cameraTransScaleNeg", "Camera Translation Scale -", 0, '-', 0, WXK_NUMPAD_SUBTRACT, 6046, 9},
    {"toggleViewportLocalMode", "Toggle Local/World Mode", 0, '`', 0, 0, 6047, 9},
    {"deleteObject", "Delete Object", 0, WXK_DELETE, 0, WXK_NUMPAD_DELETE, 6048, 9},
    {"deleteObjectShift", "Delete Object", SHIFT, WXK_DELETE, SHIFT, WXK_NUMPAD_DELETE, 6049, 9},
    {"interactivePlacementToggleAlign", "Interactive Placement Toggle Alignment", 0, 'B', 0, 0, 6055, 9},
    {"interactivePlacementToggleScale", "Interactive Placement Toggle Scale", 0, 'S', 0, 0, 6056, 9},
    {"interactivePlacementToggleSelfAvoid", "Interactive Placement Toggle Self Avoidance", 0, 'C', 0, 0, 6057, 9},
    {"interactivePlacementToggleTerrainHeight", "Interactive Placement Toggle Terrain Height", 0, 'T', 0, 0, 6058, 9},
    {"interactivePlacementToggleSplineSnapping", "Interactive Placement Toggle Spline Snapping", 0, 'V', 0, 0, 6059,
     9},
    {"gizmoTranslate", "Gizmo Translate", 0, 'W', 0, 0, 6050, 9},
    {"gizmoRotate", "Gizmo Rotate", 0, 'E', 0, 0, 6051, 9},
    {"gizmoScale", "Gizmo Scale", 0, 'R', 0, 0, 6052, 9},
    {"gizmoIncreaseSize", "Increase Gizmo Size", SHIFT, 'O', 0, 0, 6053, 9},
    {"gizmoDecreaseSize", "Decrease Gizmo Size", SHIFT, 'P', 0, 0, 6054, 9},
    {"toggleStatsPrev", "Toggle Stats Prev", SHIFT, WXK_F8, 0, 0, 6044, 9},
    {"resetTranslation", "Reset Translation", ALT, 'G', 0, 0, 6061, 9},
    {"resetRotation", "Reset Rotation", ALT, 'R', 0, 0, 6062, 9},
    {"resetScale", "Reset Scale", ALT, 'S', 0, 0, 6063, 9},
    {"setOriginToComponent", "Set Object Origin to selected Component", ALT, 'P', 0, 0, 6064, 9},
    {"cycleViewportColors", "Cycle Viewport Colors", ALT, 'B', 0, 0, 6065, 9},
    {"toggleSoftShadows", "Toggle Soft Shadows", ALT, 'T', 0, 0, 6204, 9},
};
}

const DefaultShortcutRow* getDefaultShortcutRows()
{
    return editor_shortcuts_detail::ROWS;
}

size_t getDefaultShortcutRowCount()
{
    return sizeof(editor_shortcuts_detail::ROWS) / sizeof(editor_shortcuts_detail::ROWS[0]);
}

void registerDefaultShortcutRows(ShortcutTable& table)
{
    const TextTranslator& translator = TextTranslator::getInstance();
    for (const DefaultShortcutRow& row : editor_shortcuts_detail::ROWS)
    {
        const std::string label = translator.translate(row.label);
        if (row.altKeyCode != 0)
            table.addWithAlternative(row.flags, row.keyCode, row.altFlags, row.altKeyCode, row.command, label,
                                     row.name);
        else
            table.add(row.flags, row.keyCode, row.command, row.contextMask, label, row.name);
    }
}
