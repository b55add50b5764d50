#include "app/editor/EditorFrame.h"

#include <cctype>
#include <cstdlib>

#include <gtk/gtk.h>

#include <wx/aui/dockart.h>
#include <wx/display.h>
#include <wx/filehistory.h>
#include <wx/icon.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "app/editor/EditorApplication.h"
#include "app/editor/EditorCommandIds.h"
#include "app/editor/EditorFrameBridge.h"
#include "app/editor/core/EditorSceneHolder.h"
#include "app/editor/EditorLog.h"
#include "app/editor/EditorPlaceholderPanel.h"
#include "app/editor/control/ChangelogDialog.h"
#include "app/editor/control/EditorScriptCtrl.h"
#include "app/editor/control/ShortcutTable.h"
#include "app/editor/core/IEditorFrame.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/io/DomXMLFile.h"
#include "base/misc/Log.h"
#include "base/misc/TextTranslator.h"
#include "base/scripting/lua/DebuggerManager.h"

namespace editor_frame_detail
{
// The frame's icon: a white V on the editor's blue.
const char* const FRAME_ICON[] = {
    "16 16 2 1",
    ". c #1F4E79",
    "+ c #FFFFFF",
    "................",
    "................",
    "..++........++..",
    "..++........++..",
    "...++......++...",
    "...++......++...",
    "....++....++....",
    "....++....++....",
    ".....++..++.....",
    ".....++..++.....",
    "......++++......",
    "......++++......",
    ".......++.......",
    ".......++.......",
    "................",
    "................",
};

wxString translated(const char* key)
{
    return wxString::FromUTF8(TextTranslator::getInstance().translate(key));
}

// Splits at ";" and keeps empty pieces out.
std::vector<std::string> splitList(const char* text)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c == ';')
        {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        }
        else
        {
            piece += *c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

// A stored integer, or the default when the key is missing or holds no number.
int32_t readInt(DomXMLFile* settings, const char* path, int32_t defaultValue)
{
    if (settings == nullptr)
        return defaultValue;
    bool ok = false;
    const int32_t value = settings->tryGetInt(path, ok);
    return ok ? value : defaultValue;
}

// Sizes compare unsigned, so a negative stored size is taken as a huge one.
int clampSize(int32_t value, int smallest)
{
    uint32_t size = static_cast<uint32_t>(value);
    if (size < static_cast<uint32_t>(smallest))
        size = static_cast<uint32_t>(smallest);
    if (size > static_cast<uint32_t>(EditorFrame::MAX_SIZE))
        size = static_cast<uint32_t>(EditorFrame::MAX_SIZE);
    return static_cast<int>(size);
}

int clampPosition(int32_t value, int extent)
{
    if (value > extent - 40)
        value = extent - 40;
    if (value < 0)
        value = 0;
    return value;
}

// The captions, set by pane name in this order; names without a pane are passed over.
const char* const PANE_CAPTIONS[][2] = {
    {"Scenegraph", "Scenegraph"},
    {"Viewport", "Viewport"},
    {"Attributes", "Attributes"},
    {"User Attributes", "User Attributes"},
    {"Animation", "Animation"},
    {"Particle Editing", "Particle Editing"},
    {"Material Editing", "Material Editing"},
    {"Physical Material Calibration", "Physical Material Calibration"},
    {"PostFx Editing", "PostFx Editing"},
    {"Mod Metadata", "Mod Metadata"},
    {"Environment Settings", "Environment Settings"},
    {"tb1", "File Toolbar"},
    {"tb2", "Playback Toolbar"},
    {"tb3", "Mode Toolbar"},
    {"tb4", "Terrain Toolbar"},
    {"tb5", "Misc Toolbar"},
    {"tb6", "SVN Toolbar"},
    {"Texture Streaming", "Texture Streaming"},
    {"Console", "Console"},
    {"Mesh Viewer", "Mesh Viewer"},
};
}

EditorFrame::EditorFrame(EditorApplication* application, wxWindow* /*parent*/, wxWindowID /*id*/,
                         const std::string& programFolder, const std::string& profileFolder,
                         const std::string& sceneFile, const std::string& scriptCode, const std::string& shaderFolder,
                         bool suppressChangelog)
    : wxFrame(nullptr, wxID_ANY, editor_frame_detail::translated("Starting..."), wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE | wxBORDER_SUNKEN, "frame"),
      application(application), programFolder(programFolder), suppressChangelog(suppressChangelog)
{
    namespace detail = editor_frame_detail;
    registerDefaultShortcuts();
    applyCaptionColours();
    Bind(wxEVT_SYS_COLOUR_CHANGED, &EditorFrame::onSysColourChanged, this);

    wxStatusBar* statusBar = CreateStatusBar(3, wxSTB_DEFAULT_STYLE, 0, "status_line");
    const int widths[3] = {FromDIP(150), -1, FromDIP(150)};
    const int styles[3] = {wxSB_NORMAL, wxSB_FLAT, wxSB_NORMAL};
    statusBar->SetStatusWidths(3, widths);
    statusBar->SetStatusStyles(3, styles);
    SetStatusText(detail::translated("Ready"), 0);

    coreFrame = createEditorFrameBridge(this);
    editor = std::make_unique<QsEditor>(coreFrame.get(), programFolder, profileFolder, sceneFile, scriptCode, shaderFolder);
    loadLinkedScriptFolders(editor->getSettings());
    consoleSashPosition = -1;
    createConsole();

    viewportPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(640, 480)), "ViewportPanel");
    attributesNotebook = new EditorPlaceholderPanel(this, FromDIP(wxSize(325, 768)), "AttributesNotebook");
    animationPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(640, 250)), "AnimationPanel");
    particleSystemPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(325, 600)), "ParticleSystemEditPanel");
    materialPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(325, 600)), "MaterialPanel");
    postFxPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(325, 600)), "PostFxEditPanel");
    wxScrolledWindow* modHost = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                     wxHSCROLL | wxVSCROLL, "panel");
    modHost->SetScrollRate(1, FromDIP(20));
    modPanel = new EditorPlaceholderPanel(modHost, FromDIP(wxSize(325, 600)), "ModEditPanel");
    wxBoxSizer* modSizer = new wxBoxSizer(wxVERTICAL);
    modSizer->Add(modPanel, 1, wxALL | wxEXPAND, FromDIP(6));
    modHost->SetSizer(modSizer);
    modPanelHost = modHost;
    textureStreamingPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(325, 600)), "TextureStreamingPanel");
    environmentPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(325, 600)), "EnvironmentPanel");
    scenegraphPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(250, 600)), "ScenegraphPanel");
    meshViewerPanel = new EditorPlaceholderPanel(this, FromDIP(wxSize(325, 600)), "MeshViewerPanel");

    // From here on the engine runs.
    // The placeholders show nothing the core could refresh yet.
    editor->onStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The empty scene comes with the first rendered frame; until then the title says "Starting...".
    sceneHolder = std::make_unique<EditorSceneHolder>();
    editor->setSceneRenderer(sceneHolder.get());

    DomXMLFile* settings = editor->getSettings();
    placeWindow(settings);

    auiManager.SetManagedWindow(this);
    auiManager.SetFlags(auiManager.GetFlags() | wxAUI_MGR_LIVE_RESIZE);
    SetIcon(wxIcon(detail::FRAME_ICON));

    buildMenuBar(settings);
    SetMinSize(wxSize(MIN_WIDTH, MIN_HEIGHT));

    for (int i = 0; i < 5; ++i)
    {
        wxToolBar* toolbar = new wxToolBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                           wxTB_FLAT | wxTB_NODIVIDER, "toolbar");
        toolbar->Realize();
        toolbars.push_back(toolbar);
    }

    dockPanes();
    rebuildScriptToolbars();
    auiManager.Update();
    restoreDockLayout(settings);

    bindCommands();
    bindFileCommands();
    enableShortcuts(ShortcutContext::SCENE);

    EditorSettings& remembered = editor->getEditorSettings();
    const wxString changelogTitle = detail::translated("Vantor Editor Changelog");
    std::string changelogPath = programFolder;
    if (!changelogPath.empty() && changelogPath.back() != '/')
        changelogPath += '/';
    changelogPath += "editorChangelog.txt";
    changelogDialog = ChangelogDialog::createFromFile(changelogPath, this,
                                                      changelogTitle, remembered.changelogHash,
                                                      remembered.changelogLineCount, changelogChanged);
    // Suppressed at start-up, a new changelog still counts as seen.
    if (suppressChangelog)
        changelogChanged = false;
    if (changelogDialog == nullptr)
        changelogDialog = new ChangelogDialog(
            this, changelogTitle, TextTranslator::getInstance().translate("There is no changelog currently available."), 0);
}

void EditorFrame::showChangelogAtStartup()
{
    if (changelogChanged)
        showChangelog();
}

void EditorFrame::showChangelog()
{
    if (changelogDialog == nullptr)
        return;
    changelogDialog->CentreOnParent(wxBOTH);
    changelogDialog->ShowModal();
}

EditorFrame::~EditorFrame()
{
    // The menu bar takes its accelerator groups off the window when it goes; they must be on it.
    setMenuAcceleratorsLive(true);
    scriptLine->Unbind(wxEVT_SET_FOCUS, &EditorFrame::onScriptLineFocus, this);
    scriptLine->Unbind(wxEVT_KILL_FOCUS, &EditorFrame::onScriptLineFocusLost, this);
    DebuggerManager::getInstance().stop();
    DebuggerManager::getInstance().setConnectPrompt(nullptr);
    editor->saveConfig(true);
    // Occluder tasks of the current terrain must not outlive the engine they work for.
    TerrainPatchOccluderManager::getInstance().detachTerrain();
    TerrainPatchOccluderManager::getInstance().waitUntilIdle();
    Log::getInstance().removeSink(log);
    auiManager.UnInit();
    // The script line refers to the editor core, so it goes first; the splitter must forget it.
    if (scriptLine != nullptr)
    {
        if (consoleSplitter->IsSplit())
            consoleSplitter->Unsplit(scriptLine);
        delete scriptLine;
        scriptLine = nullptr;
    }
    fileHistory.reset();
    editor->setSceneRenderer(nullptr);
    sceneHolder.reset();
    editor.reset();
}

void EditorFrame::addRecentFile(const std::string& path)
{
    if (fileHistory)
        fileHistory->AddFileToHistory(wxString::FromUTF8(path.c_str()));
}

const std::string& EditorFrame::getConfigXmlPath() const
{
    static const std::string none;
    return application != nullptr ? application->getConfigPath() : none;
}

float EditorFrame::getLayoutScale() const
{
    // What FromDIP multiplies by; 1 where the toolkit already works in device-independent pixels.
    return static_cast<float>(FromDIP(10000)) / 10000.0f;
}

void EditorFrame::createConsole()
{
    consoleSplitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(150)), wxSP_3D,
                                           "splitter");
    consoleSplitter->SetSashGravity(1.0);
    scriptLine = new EditorScriptCtrl(consoleSplitter, wxID_ANY, wxDefaultSize, true, true, editor.get());
    // While the script line takes the keys, no shortcut may take them away from it.
    scriptLine->Bind(wxEVT_SET_FOCUS, &EditorFrame::onScriptLineFocus, this);
    scriptLine->Bind(wxEVT_KILL_FOCUS, &EditorFrame::onScriptLineFocusLost, this);
    log = new EditorLog(consoleSplitter);
    Log::getInstance().addSink(log);
    consoleSplitter->SplitHorizontally(log, scriptLine, FromDIP(90));
    consoleSplitter->SetMinimumPaneSize(1);
    consoleSplitter->Bind(wxEVT_SPLITTER_DOUBLECLICKED, &EditorFrame::onSplitterDoubleClicked, this);
}

void EditorFrame::onSplitterDoubleClicked(wxSplitterEvent& event)
{
    // The double click only toggles the script line; it never unsplits the console.
    event.Veto();
    if (scriptLine->GetClientSize().y <= 1)
    {
        consoleSplitter->SetSashPosition(consoleSashPosition);
    }
    else
    {
        consoleSashPosition = consoleSplitter->GetSashPosition();
        // Measured from the bottom: the script line keeps the minimum of one pixel.
        consoleSplitter->SetSashPosition(-1);
    }
    Refresh();
    auiManager.Update();
}

void EditorFrame::placeWindow(DomXMLFile* settings)
{
    namespace detail = editor_frame_detail;
    // The usable screen area. Maximising the hidden frame would report it only under a window
    // manager; the display's work area is the same area with or without one.
    const int displayIndex = wxDisplay::GetFromWindow(this);
    const wxDisplay display(displayIndex != wxNOT_FOUND ? static_cast<unsigned>(displayIndex) : 0u);
    const wxRect area = display.GetClientArea();

    const int x = detail::clampPosition(detail::readInt(settings, KEY_X, 0), area.width);
    const int y = detail::clampPosition(detail::readInt(settings, KEY_Y, 0), area.height);
    const int width = detail::clampSize(detail::readInt(settings, KEY_WIDTH, MIN_WIDTH), MIN_WIDTH);
    const int height = detail::clampSize(detail::readInt(settings, KEY_HEIGHT, MIN_HEIGHT), MIN_HEIGHT);
    SetSize(x, y, width, height, wxSIZE_AUTO);
    // No start-up show command exists here to override the stored state.
    const bool maximized = settings != nullptr && settings->getBool(KEY_MAXIMIZED, false);
    Maximize(maximized);
}

void EditorFrame::loadRecentFiles(DomXMLFile* settings)
{
    fileHistory = std::make_unique<wxFileHistory>(RECENT_FILE_COUNT, RECENT_FILE_FIRST_ID);
    fileHistory->SetMenuPathStyle(wxFH_PATH_SHOW_ALWAYS);
    const char* stored = settings != nullptr ? settings->getValue(KEY_RECENT_FILES, false) : nullptr;
    if (stored == nullptr)
        return;
    // Added from the last to the first, so the first stored path ends up at the top and a list
    // longer than the history keeps its first entries.
    const std::vector<std::string> paths = editor_frame_detail::splitList(stored);
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        fileHistory->AddFileToHistory(wxString::FromUTF8(it->c_str()));
}

void EditorFrame::dockPanes()
{
    namespace detail = editor_frame_detail;
    auiManager.AddPane(scenegraphPanel, wxAuiPaneInfo().Name("Scenegraph").Left().Layer(0).Position(1));
    auiManager.AddPane(meshViewerPanel, wxAuiPaneInfo().Name("Mesh Viewer").Hide().Right());
    auiManager.AddPane(viewportPanel, wxAuiPaneInfo().Name("Viewport").Center().Layer(0).Position(1));
    auiManager.AddPane(attributesNotebook, wxAuiPaneInfo().Name("Attributes").Right().Layer(0).Position(1));
    auiManager.AddPane(animationPanel, wxAuiPaneInfo().Name("Animation").Hide().Bottom());
    auiManager.AddPane(particleSystemPanel, wxAuiPaneInfo().Name("Particle Editing").Hide().Left());
    auiManager.AddPane(materialPanel, wxAuiPaneInfo().Name("Material Editing").Hide().Right());
    auiManager.AddPane(postFxPanel, wxAuiPaneInfo().Name("PostFx Editing").Hide().Right());
    auiManager.AddPane(modPanelHost, wxAuiPaneInfo().Name("Mod Metadata").Hide().Right());
    auiManager.AddPane(textureStreamingPanel, wxAuiPaneInfo().Name("Texture Streaming").Hide().Right());
    auiManager.AddPane(environmentPanel, wxAuiPaneInfo().Name("Environment Settings").Hide().Right());
    for (size_t i = 0; i < toolbars.size(); ++i)
    {
        const std::string name = "tb" + std::to_string(i + 1);
        auiManager.AddPane(toolbars[i], wxAuiPaneInfo()
                                            .Name(name)
                                            .ToolbarPane()
                                            .Top()
                                            .Row(0)
                                            .Position(static_cast<int>(i))
                                            .LeftDockable(false)
                                            .RightDockable(false));
    }
    auiManager.AddPane(consoleSplitter, wxAuiPaneInfo().Name("Console").Bottom().Layer(0).Position(1));
    viewportDocked = !auiManager.GetPane("Viewport").IsFloating();

    for (const auto& caption : detail::PANE_CAPTIONS)
    {
        wxAuiPaneInfo& pane = auiManager.GetPane(caption[0]);
        if (pane.IsOk())
            pane.Caption(detail::translated(caption[1]));
    }
}

void EditorFrame::restoreDockLayout(DomXMLFile* settings)
{
    const float scale = getLayoutScale();
    defaultPaneLayout.clear();
    PaneLayoutUtil::capture(auiManager, 1.0f / scale, defaultPaneLayout);
    const char* stored = settings != nullptr ? settings->getValue(KEY_PERSPECTIVE, false) : nullptr;
    if (stored == nullptr || stored[0] == '\0')
        return;
    std::vector<PaneLayoutRecord> saved;
    PaneLayoutUtil::parse(stored, 1.0f, saved);
    std::vector<PaneLayoutRecord> merged = defaultPaneLayout;
    PaneLayoutUtil::merge(saved, merged);
    auiManager.LoadPerspective(wxString::FromUTF8(PaneLayoutUtil::write(merged, scale, false).c_str()), true);
}

void EditorFrame::saveWindowLayout(DomXMLFile* settings)
{
    if (settings == nullptr)
        return;
    const wxPoint position = GetPosition();
    const wxSize size = GetSize();
    settings->setInt(KEY_X, position.x);
    settings->setInt(KEY_Y, position.y);
    settings->setInt(KEY_WIDTH, size.x);
    settings->setInt(KEY_HEIGHT, size.y);
    settings->setBool(KEY_MAXIMIZED, IsMaximized());
    saveLinkedScriptFolders(settings);

    // Stored at 96 DPI, each pane with the default size it had when the frame was built.
    std::vector<PaneLayoutRecord> records;
    PaneLayoutUtil::parse(std::string(auiManager.SavePerspective().utf8_str()), 1.0f / getLayoutScale(), records);
    for (PaneLayoutRecord& record : records)
    {
        if (!record.isPane)
            continue;
        for (const PaneLayoutRecord& initial : defaultPaneLayout)
        {
            if (initial.isPane && initial.key == record.key)
            {
                record.comparew = initial.comparew;
                record.compareh = initial.compareh;
                break;
            }
        }
    }
    settings->setValue(KEY_PERSPECTIVE, PaneLayoutUtil::write(records, 1.0f, true).c_str());

    std::string recent;
    if (fileHistory)
    {
        for (size_t i = 0; i < fileHistory->GetCount(); ++i)
        {
            if (i > 0)
                recent += ';';
            recent += fileHistory->GetHistoryFile(i).utf8_str();
        }
    }
    settings->setValue(KEY_RECENT_FILES, recent.c_str());
    ShortcutTable::getInstance().save(*settings, "editor");
}

bool EditorFrame::isHighContrastActive()
{
    // A theme named on the environment wins over the desktop's setting, as in the toolkit itself;
    // the high-contrast themes carry "HighContrast" in their names ("HighContrast",
    // "HighContrastInverse").
    std::string theme;
    const char* forced = std::getenv("GTK_THEME");
    if (forced != nullptr && forced[0] != '\0')
    {
        theme = forced;
        theme = theme.substr(0, theme.find(':'));
    }
    else if (GtkSettings* gtkSettings = gtk_settings_get_default())
    {
        gchar* name = nullptr;
        g_object_get(gtkSettings, "gtk-theme-name", &name, nullptr);
        if (name != nullptr)
        {
            theme = name;
            g_free(name);
        }
    }
    for (char& c : theme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return theme.find("highcontrast") != std::string::npos;
}

void EditorFrame::applyCaptionColours()
{
    wxAuiDockArt* art = auiManager.GetArtProvider();
    if (art == nullptr)
        return;
    if (isHighContrastActive())
    {
        const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
        const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, text);
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, text);
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, window);
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, window);
    }
    else
    {
        const wxColour caption = wxColour(192, 192, 192).ChangeLightness(115);
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, *wxBLACK);
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, *wxBLACK);
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, caption);
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, caption);
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, caption);
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, caption);
    }
    if (auiManager.GetManagedWindow() != nullptr)
        auiManager.Update();
}

void EditorFrame::onSysColourChanged(wxSysColourChangedEvent& event)
{
    applyCaptionColours();
    event.Skip();
}
