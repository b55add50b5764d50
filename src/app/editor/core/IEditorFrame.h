#pragma once
// What the editor core asks of the main frame: the settings file named on the command line, the
// window layout keys, the state of menu items and toolbar tools by id, the status bar, the camera
// menu, the grid snapping tool, keyboard shortcuts and message boxes. The main frame implements it;
// tests drive the core through their own implementation, without a window.
#include <cstdint>
#include <string>
#include <vector>

class DomXMLFile;
struct EditorKeyEvent;

class IEditorFrame
{
public:
    // Buttons of showMessageDialog's styles and its answers (the toolkit's values).
    static constexpr uint32_t STYLE_OK = 0x4;
    static constexpr uint32_t STYLE_YES_NO = 0xA;
    static constexpr uint32_t STYLE_CANCEL = 0x10;
    static constexpr uint32_t STYLE_ICON_WARNING = 0x100;
    static constexpr uint32_t STYLE_ICON_ERROR = 0x200;
    static constexpr uint32_t STYLE_ICON_INFORMATION = 0x800;
    static constexpr int32_t ANSWER_OK = 5100;
    static constexpr int32_t ANSWER_CANCEL = 5101;
    static constexpr int32_t ANSWER_YES = 5103;
    static constexpr int32_t ANSWER_NO = 5104;

    virtual ~IEditorFrame() = default;

    // The settings file named after "-configXML", empty when the profile's editor.xml is used.
    virtual const std::string& getConfigXmlOverride() const = 0;
    // Writes the frame's own keys (window placement, dock layout, recent files) into the settings.
    virtual void saveWindowLayout(DomXMLFile* settings) = 0;

    // Menu items and toolbar tools by command id; ids the frame does not have are passed over.
    virtual void setMenuItemHelp(int32_t id, const char* text) = 0;
    virtual void enableMenuItem(int32_t id, bool enabled) = 0;
    virtual void setToolShortHelp(int32_t id, const char* text) = 0;
    virtual void enableTool(int32_t id, bool enabled) = 0;
    virtual void toggleTool(int32_t id, bool toggled) = 0;

    // One radio item per camera of the scene, ids from 6266, the active camera checked.
    virtual void rebuildCameraMenu() = 0;
    virtual void setStatusText(const char* text, int32_t field) = 0;
    // Presses or releases the grid snapping tool (6087) and gives it the matching icon.
    virtual void setGridSnapping(bool on) = 0;
    // Sends the command of every keyboard shortcut of the frame's current shortcut context that the
    // key event matches.
    virtual void dispatchShortcuts(const EditorKeyEvent& event) = 0;
    // A modal message box over the frame; caption and message are UTF-8. Returns the answer.
    virtual int32_t showMessageDialog(const char* caption, const char* message, uint32_t style) = 0;

    // Sorts the core's snapping steps and rebuilds the snapping popup menu from them.
    virtual void rebuildSnappingMenu() {}
    // Recreates the script toolbars from the core's toolbar definitions.
    virtual void rebuildScriptToolbars() {}
    // Rebuilds the Scripts menu from the core's script library.
    virtual void rebuildScriptsMenu() {}
    // Checks or unchecks one of the View menu's switch items.
    virtual void setMenuCheck(int32_t id, bool checked)
    {
        (void)id;
        (void)checked;
    }
    // View > Wireframe or Shaded; left alone while the frame runs one of those two items itself.
    virtual void setShadedMode(bool wireframe) { (void)wireframe; }

    // --- Scene files ---
    // The window title.
    virtual void setTitle(const std::string& title) { (void)title; }
    // Puts the path at the top of File > Recent Files.
    virtual void addRecentFile(const std::string& path) { (void)path; }
    // Whether the scene came from or was saved under a file name.
    virtual void setHasFile(bool hasFile) { (void)hasFile; }
    // An open dialog; the chosen paths with "/" separators, none when cancelled. Without multiple
    // at most one path.
    virtual std::vector<std::string> showOpenFileDialog(const char* title, const char* filter, bool multiple)
    {
        (void)title;
        (void)filter;
        (void)multiple;
        return {};
    }
    // A save dialog that asks before a file is replaced; the path with "/" separators, empty when
    // cancelled. filterIndex is the initial filter and receives the chosen one.
    virtual std::string showSaveFileDialog(const char* title, const char* filter, int32_t& filterIndex)
    {
        (void)title;
        (void)filter;
        (void)filterIndex;
        return {};
    }
};
