#pragma once
// The editor's single top-level window. Its constructor is the spine of the start-up: it creates the
// editor core, the console (the log window above the script line), the docked panels, starts the
// engine through the editor core, places itself as editor.xml says, docks every pane and restores the
// stored dock layout. Its destructor is the spine of the shut-down: it stops the services that work
// for the editor, writes editor.xml with the window layout, takes the log window out of the log hub
// and deletes the editor core, which shuts the engine down.
//
// Panels whose contents come later are placeholders with their final pane names, so stored layouts
// already hold them; the same goes for the toolbar panes "tb1" to "tb5".
//
// The frame's menu bar, keyboard shortcuts, detachable menus and the services it offers the rest of
// the editor (dialogs, status text, menu marks) are in EditorFrameMenus.cpp.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/frame.h>

#include "app/editor/control/PaneLayoutUtil.h"

class DomXMLFile;
class EditorApplication;
class EditorLog;
class EditorScriptCtrl;
class IEditorFrame;
class QsEditor;
struct ScriptLibraryEntry;
class wxFileHistory;
class wxMenu;
class wxMenuItem;
class wxToolBar;
class wxCloseEvent;
class wxSplitterEvent;
class wxSplitterWindow;
class wxSysColourChangedEvent;

class EditorSceneHolder;
class ChangelogDialog;
class IProgress;

class EditorFrame : public wxFrame
{
public:
    // The settings keys of the window layout.
    static constexpr const char* KEY_X = "editor.window_layout#x";
    static constexpr const char* KEY_Y = "editor.window_layout#y";
    static constexpr const char* KEY_WIDTH = "editor.window_layout#width";
    static constexpr const char* KEY_HEIGHT = "editor.window_layout#height";
    static constexpr const char* KEY_MAXIMIZED = "editor.window_layout#maximized";
    static constexpr const char* KEY_PERSPECTIVE = "editor.window_layout#perspective";
    static constexpr const char* KEY_RECENT_FILES = "editor.file_recent#files";
    // The smallest and largest frame size taken from the settings.
    static constexpr int MIN_WIDTH = 800;
    static constexpr int MIN_HEIGHT = 600;
    static constexpr int MAX_SIZE = 4096;
    // First command id of the recent-files entries, and how many there are at most.
    static constexpr int RECENT_FILE_FIRST_ID = 5051;
    static constexpr int RECENT_FILE_COUNT = 9;

    // Not shown by the constructor; the application shows it. parent and id are ignored: the frame
    // never has a parent and lets the toolkit choose its id. The profile folder, scene, script code
    // and shader folder go to the editor core unchanged.
    EditorFrame(EditorApplication* application, wxWindow* parent, wxWindowID id, const std::string& programFolder,
                const std::string& profileFolder, const std::string& sceneFile, const std::string& scriptCode,
                const std::string& shaderFolder, bool suppressChangelog);
    ~EditorFrame() override;

    // The settings file named on the command line, empty when the profile's editor.xml is used.
    const std::string& getConfigXmlPath() const;

    // Writes the window's position, size, maximised state, dock layout and recent files into the
    // settings; nothing without settings. The editor core calls it while it writes editor.xml.
    void saveWindowLayout(DomXMLFile* settings);
    // Colours the pane captions: the system's window colours in a high-contrast theme, black on light
    // grey otherwise. Called at construction and whenever the system colours change.
    void applyCaptionColours();
    // A double click on the console's sash collapses the script line or brings it back to its height.
    void onSplitterDoubleClicked(wxSplitterEvent& event);

    // Whether the user-interface theme is a high-contrast one.
    static bool isHighContrastActive();

    // --- Keyboard shortcuts ---
    // Puts the built-in shortcut rows into the shortcut table, which starts empty again, so the
    // settings loaded afterwards override them row by row.
    static void registerDefaultShortcuts();
    // Switches to a shortcut context: the shortcut texts of the File, Edit and Create items are those
    // of the context, and the accelerators are those of its rows. Mask 0 (a text field takes the
    // keys) leaves no accelerator live, the menu's own ones included, and keeps the item texts.
    void enableShortcuts(uint32_t mask);
    uint32_t getShortcutMask() const { return shortcutMask; }
    // The context of the active view mode, which text fields give back when they lose the keys.
    uint32_t getViewModeShortcutMask() const;
    bool areShortcutsEnabled() const { return shortcutsEnabled; }
    // Whether the toolkit's own accelerators of the menu labels are live.
    bool areMenuAcceleratorsLive() const { return removedAccelGroups.empty(); }

    // --- Menus ---
    // The path of a menu as its floating pane names it ("View > Show"); empty when nothing names it.
    std::string getMenuPath(wxMenu* menu) const;
    // Makes the menu detachable: a hidden floating pane that shows its items, and a closing
    // "Detach Menu" item. True when the pane was created now.
    bool addFloatingMenu(wxMenu* menu);
    // Brings the menu's floating pane in line with the menu's items and marks.
    void refreshFloatingMenu(wxMenu* menu);
    // "Detach Menu": shows the menu's hidden pane floating at the mouse.
    void onDetachMenu(wxCommandEvent& event);

    wxMenu* getFileMenu() const { return fileMenu; }
    wxMenu* getRecentFilesMenu() const { return recentFilesMenu; }
    wxMenu* getEditMenu() const { return editMenu; }
    wxMenu* getCreateMenu() const { return createMenu; }
    wxMenu* getPrimitivesMenu() const { return primitivesMenu; }
    wxMenu* getViewMenu() const { return viewMenu; }
    wxMenu* getCameraMenu() const { return cameraMenu; }
    wxMenu* getShowMenu() const { return showMenu; }
    wxMenu* getPhysicsSelectionMenu() const { return physicsSelectionMenu; }
    wxMenu* getSelectableMenu() const { return selectableMenu; }
    wxMenu* getProfileMenu() const { return profileMenu; }
    wxMenu* getDebugMenu() const { return debugMenu; }
    wxMenu* getTextureStreamingMenu() const { return textureStreamingMenu; }
    wxMenuItem* getTextureStreamingItem() const { return textureStreamingItem; }
    wxMenu* getBehaviorMenu() const { return behaviorMenu; }
    wxMenu* getScriptsMenu() const { return scriptsMenu; }
    wxMenu* getWindowMenu() const { return windowMenu; }
    wxMenu* getToolbarsMenu() const { return toolbarsMenu; }
    wxMenu* getHelpMenu() const { return helpMenu; }

    // --- Menu state kept in step with the editor ---
    // Set by command handlers while they change the editor's state themselves, so that the calls
    // back into the menus do not act.
    bool isUpdatingMenus() const { return updatingMenus; }
    void setUpdatingMenus(bool updating) { updatingMenus = updating; }
    // Checks or unchecks one of the View menu's switch items (Grid, Poly Count, Enable TAA, the Show,
    // Physics Selection and Selectable items, Texture Streaming > Enable) and refreshes the floating
    // copy of its menu. Other ids are passed over.
    void setMenuCheck(int32_t id, bool checked);
    // The three terrain collision items of Physics Selection, which change together.
    void setPhysicsTerrainChecks(bool base, bool detail, bool displacement);
    // Wireframe or Shaded; the marks stay while updatingMenus is set.
    void setShadedMode(bool wireframe);
    // Behaviour 0 to 3 of Texture Streaming > Behavior.
    void setTextureStreamingBehaviorCheck(uint32_t behavior);
    // Default exactly for mode 0, and in each visualisation submenu only the mode's item.
    void setDebugVisualizationCheck(uint32_t mode);
    // The Debug menu item of a debug visualisation mode.
    static int32_t getDebugVisualizationId(uint32_t mode);

    // --- Services for the editor ---
    // Text in UTF-8 into one field of the status bar.
    void setStatusText(const char* text, int32_t field);
    // Presses or releases one of the six terrain mode tools (6089 to 6094), where it exists.
    void setModeToolState(int32_t id, bool pressed);
    // Releases all six terrain mode tools and enables or disables them.
    void enableModeTools(bool enable);
    // Presses or releases the grid snapping tool (6087), where it exists.
    void setSnappingToolState(bool on);
    // An open-file dialog for one existing file; the path in UTF-8, empty when cancelled.
    std::string showFileDialog(wxWindow* parent, const char* message, const char* wildcard);
    // The same for several files, each path appended to the list.
    void showOpenFilesDialog(wxWindow* parent, const char* message, const char* wildcard,
                             std::vector<std::string>& paths);
    // A save dialog; the file name is cleaned of letters the engine's files cannot carry (see
    // cleanSaveFilePath) and a replacement of an existing file under the cleaned name is asked for.
    // Empty when cancelled or refused; the chosen filter goes back into filterIndex.
    std::string showSaveFileDialog(wxWindow* parent, const char* message, const char* wildcard, int& filterIndex);
    // Puts the path at the top of File > Recent Files.
    void addRecentFile(const std::string& path);
    // The chosen path with "/" separators and a file stem with German and French accents written
    // out plainly and every other byte of 128 or more removed; "untitled" for a stem left empty.
    static std::string cleanSaveFilePath(const std::string& chosen);

    // File > Exit: closes the frame by force.
    void onExit(wxCommandEvent& event);

    // The Scripts menu from the editor core's script library: the shared and user roots and the
    // linked folders as submenus, one item per script that is not hidden.
    void rebuildScriptsMenu();
    // What a Scripts menu item stands for.
    struct ScriptMenuEntry
    {
        std::string name;
        std::string description;
        std::string path;
    };
    const std::map<int32_t, ScriptMenuEntry>& getScriptMenuEntries() const { return scriptMenuEntries; }
    // The folders the user linked into the script library, "editor.script_dirs#paths" (";"-joined).
    static constexpr const char* KEY_LINKED_SCRIPT_FOLDERS = "editor.script_dirs#paths";
    void loadLinkedScriptFolders(DomXMLFile* settings);
    void saveLinkedScriptFolders(DomXMLFile* settings);
    // A Scripts menu item: runs its script; with Ctrl and Shift held, puts it on the first script
    // toolbar instead.
    void onScriptMenuItem(wxCommandEvent& event);

    // Runs a script file of the library after emptying the undo history; a file that cannot be read
    // is reported in a message box and changes nothing.
    void runScript(const std::string& name, const std::string& path);

    // --- File, edit, create and window commands (EditorFrameCommands.cpp) ---
    // Files dropped on the frame or handed over as a list: scenes are merged into the scene (or, with
    // "editor.info#dnd_as_reference", i3d files become references), sounds become audio sources in
    // one undo step, anything else is refused with a message box each.
    void importFiles(const std::vector<std::string>& paths);
    // One undoable "Add Audio" step with an audio source under the scene root per sound file.
    void addAudioSources(const std::vector<std::string>& paths);
    // Create > Primitives: the built-in shapes whose show flags are set, then the i3d files of the
    // custom-primitives folder.
    void rebuildPrimitivesMenu();
    // The documentation site's base address; the Help menu's pages are opened below it.
    static constexpr const char* KEY_DOCUMENTATION_URL = "editor.webservices#documentation_url";
    // Opens the page of the documentation site in the desktop's browser; nothing without a site.
    void openDocumentationPage(const char* page);
    // Window > Reset Window Layout: the layout the frame built in code, at this window's scale.
    void resetWindowLayout();
    // Window > Viewport: floats the docked viewport at 400 x 400 or docks it back in the centre.
    void toggleViewportFloating();
    // B, S, C, T, V (6055 to 6059): flips one interactive placement switch and shows them all in
    // the status bar; nothing outside interactive placement.
    void toggleInteractivePlacementSwitch(int32_t id);
    // Up (6037): with one node and some of its points selected, only its first point, as one
    // undoable selection step.
    void selectFirstComponent();
    // The procedural placement rule window, which the frame closes and destroys on File > Reload;
    // the window passes to the frame.
    void setRuleDialog(wxWindow* window);
    wxWindow* getRuleDialog() const { return ruleDialog; }
    // What long operations (saving a mod) report their progress to.
    IProgress* getProgress() const { return progress.get(); }
    // Create > Primitives' custom entries: command id -> the primitive's i3d file.
    const std::map<int32_t, std::string>& getCustomPrimitives() const { return customPrimitives; }

    // --- Script toolbars and script commands (EditorFrameScripts.cpp) ---
    static constexpr uint32_t MAX_SCRIPT_TOOLBARS = 51;
    static constexpr const char* STUDIO_PROJECT_FILE = "EditorScripts.qsp";
    // The toolbar panes "dyntb5" onwards from the editor core's toolbar definitions, and the
    // "Scripts %u" entries of Window > Toolbars.
    void rebuildScriptToolbars();
    void updateScriptToolbarPanes();
    const std::map<int32_t, ScriptMenuEntry>& getScriptToolEntries() const { return scriptToolEntries; }
    const std::vector<wxToolBar*>& getScriptToolbars() const { return scriptToolbars; }
    // A choice of a script tool's popup menu: "Remove item" (6264) takes the script off its toolbar
    // once the current event is handled.
    void onScriptToolbarPopupItem(int32_t command, int32_t toolId);
    // The modal script toolbar editor with that toolbar chosen first (Window > Script Toolbar
    // Editor... with the first one, "Edit toolbar..." with the clicked tool's).
    void showScriptToolbarEditor(int32_t toolbar);
    // The studio's project file in the profile, created or completed, and the studio started on it.
    void openScriptsInStudio();
    // A new script in the user's scripts folder, then the Scripts menu rebuilt; false when the
    // file could not be made.
    bool createNewScript(const std::string& name);
    // Recreates the script system with the engine's functions and runs the always-loaded scripts;
    // false (and no script system) when it cannot be created.
    bool reinitScriptEnvironment();

    QsEditor* getEditor() const { return editor.get(); }
    wxAuiManager& getAuiManager() { return auiManager; }
    EditorLog* getLog() const { return log; }
    EditorScriptCtrl* getScriptLine() const { return scriptLine; }
    wxSplitterWindow* getConsoleSplitter() const { return consoleSplitter; }
    wxFileHistory* getFileHistory() const { return fileHistory.get(); }
    // The dock layout built in code, before the stored one was applied; sizes at 96 DPI.
    const std::vector<PaneLayoutRecord>& getDefaultPaneLayout() const { return defaultPaneLayout; }
    bool isViewportDocked() const { return viewportDocked; }
    const std::string& getProgramFolder() const { return programFolder; }
    bool isChangelogSuppressed() const { return suppressChangelog; }
    // The changelog window, made while the frame is built; whether the changelog is new to the user.
    ChangelogDialog* getChangelogDialog() const { return changelogDialog; }
    bool isChangelogChanged() const { return changelogChanged; }
    // After the frame was first shown: a changelog new to the user opens by itself, modally.
    void showChangelogAtStartup();
    // Help > Show Changelog...: the window centred over the frame, modally.
    void showChangelog();
    // Pixels per device-independent pixel of this window.
    float getLayoutScale() const;

private:
    void bindFileCommands();
    void onClose(wxCloseEvent& event);
    void onScriptToolbarTool(wxCommandEvent& event);
    void onScriptToolbarToolMenu(wxCommandEvent& event);
    void onToggleToolbar(wxCommandEvent& event);
    void onCreateCustomPrimitive(wxCommandEvent& event);
    void onCreateNewScript(wxCommandEvent& event);
    // The shortcut-only steps (brush, camera speed, gizmo size, colours, world space, placement mode).
    void stepEditor(int32_t id);
    void changeGizmoMode(int32_t id);
    void createConsole();
    void buildMenuBar(DomXMLFile* settings);
    void bindCommands();
    void onSkipEvent(wxEvent& event);
    // Takes the toolkit's menu-label accelerators off the window, or puts them back.
    void setMenuAcceleratorsLive(bool live);
    void onScriptLineFocus(wxFocusEvent& event);
    void onScriptLineFocusLost(wxFocusEvent& event);
    wxMenuItem* findViewMenuItem(int32_t id) const;
    wxToolBar* findToolBarWithTool(int32_t id) const;
    void placeWindow(DomXMLFile* settings);
    void loadRecentFiles(DomXMLFile* settings);
    void dockPanes();
    void restoreDockLayout(DomXMLFile* settings);
    void onSysColourChanged(wxSysColourChangedEvent& event);
    // Adds the library entry's folder as a submenu of menu, its scripts as items from nextId on;
    // false when folders below ran deeper than depth.
    bool addScriptMenuEntries(const ScriptLibraryEntry& entry, wxMenu* menu, int32_t& nextId, uint32_t depth);

    EditorApplication* application;
    std::string programFolder;
    wxAuiManager auiManager;
    std::vector<PaneLayoutRecord> defaultPaneLayout;
    // The frame as the editor core sees it; outlives the core.
    std::unique_ptr<IEditorFrame> coreFrame;
    std::unique_ptr<QsEditor> editor;
    // The scene the core edits until a renderer takes it over; goes before the core.
    std::unique_ptr<EditorSceneHolder> sceneHolder;
    int consoleSashPosition = -1;
    wxSplitterWindow* consoleSplitter = nullptr;
    EditorLog* log = nullptr;
    EditorScriptCtrl* scriptLine = nullptr;
    std::unique_ptr<wxFileHistory> fileHistory;
    bool suppressChangelog;
    ChangelogDialog* changelogDialog = nullptr;
    bool changelogChanged = false;
    bool viewportDocked = false;

    // The panels, in the order the frame creates them.
    wxWindow* viewportPanel = nullptr;
    wxWindow* attributesNotebook = nullptr;
    wxWindow* animationPanel = nullptr;
    wxWindow* particleSystemPanel = nullptr;
    wxWindow* materialPanel = nullptr;
    wxWindow* postFxPanel = nullptr;
    wxWindow* modPanelHost = nullptr;
    wxWindow* modPanel = nullptr;
    wxWindow* textureStreamingPanel = nullptr;
    wxWindow* environmentPanel = nullptr;
    wxWindow* scenegraphPanel = nullptr;
    wxWindow* meshViewerPanel = nullptr;
    // The File, Playback, Mode, Terrain and Misc toolbars.
    std::vector<wxWindow*> toolbars;

    // The menus the frame changes after building them.
    wxMenu* fileMenu = nullptr;
    wxMenu* recentFilesMenu = nullptr;
    wxMenu* editMenu = nullptr;
    wxMenu* createMenu = nullptr;
    wxMenu* primitivesMenu = nullptr;
    wxMenu* viewMenu = nullptr;
    wxMenu* cameraMenu = nullptr;
    wxMenu* showMenu = nullptr;
    wxMenu* physicsSelectionMenu = nullptr;
    wxMenu* selectableMenu = nullptr;
    wxMenu* profileMenu = nullptr;
    wxMenu* debugMenu = nullptr;
    wxMenu* textureStreamingMenu = nullptr;
    wxMenuItem* textureStreamingItem = nullptr;
    wxMenu* behaviorMenu = nullptr;
    wxMenu* scriptsMenu = nullptr;
    wxMenu* windowMenu = nullptr;
    wxMenu* toolbarsMenu = nullptr;
    wxMenu* helpMenu = nullptr;
    bool updatingMenus = false;
    bool shortcutsEnabled = true;
    uint32_t shortcutMask = 0;
    // The toolkit's accelerator groups of the menu labels while they are taken off the window.
    std::vector<void*> removedAccelGroups;
    // Scripts menu: command id -> the script it runs.
    std::map<int32_t, ScriptMenuEntry> scriptMenuEntries;
    bool scriptMenuBound = false;
    // Script toolbars: tool id -> the script it runs; the toolbars and whether each got a tool.
    std::map<int32_t, ScriptMenuEntry> scriptToolEntries;
    std::vector<wxToolBar*> scriptToolbars;
    std::vector<bool> scriptToolbarHasTools;
    // Create > Primitives' custom entries.
    std::map<int32_t, std::string> customPrimitives;
    wxWindow* ruleDialog = nullptr;
    std::unique_ptr<IProgress> progress;
};
