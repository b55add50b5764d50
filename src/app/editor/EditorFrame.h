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
class QsEditor;
class wxFileHistory;
class wxSplitterEvent;
class wxSplitterWindow;
class wxSysColourChangedEvent;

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
    // Pixels per device-independent pixel of this window.
    float getLayoutScale() const;

private:
    void createConsole();
    void placeWindow(DomXMLFile* settings);
    void loadRecentFiles(DomXMLFile* settings);
    void dockPanes();
    void restoreDockLayout(DomXMLFile* settings);
    void onSysColourChanged(wxSysColourChangedEvent& event);

    EditorApplication* application;
    std::string programFolder;
    wxAuiManager auiManager;
    std::vector<PaneLayoutRecord> defaultPaneLayout;
    std::unique_ptr<QsEditor> editor;
    int consoleSashPosition = -1;
    wxSplitterWindow* consoleSplitter = nullptr;
    EditorLog* log = nullptr;
    EditorScriptCtrl* scriptLine = nullptr;
    std::unique_ptr<wxFileHistory> fileHistory;
    bool suppressChangelog;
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
};
