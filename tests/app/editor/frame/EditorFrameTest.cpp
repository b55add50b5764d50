// The main frame built in this process, the way the program builds it: its panes, status bar,
// console, placement from the settings, the window layout it writes when it goes and reads back, and
// its caption colours. Each frame starts and stops the engine through its editor core.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/aui/dockart.h>
#include <wx/filehistory.h>
#include <wx/settings.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>

#include "InProcessEditorFrame.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorLog.h"
#include "app/editor/control/EditorScriptCtrl.h"
#include "app/editor/core/QsEditor.h"
#include "base/io/DomXMLFile.h"
#include "base/misc/Log.h"
#include "support/EditorHarness.h"

namespace editor_frame_test
{
using editor_harness::settingsText;

const char* const HIDDEN_PANES[] = {"Mesh Viewer",    "Animation",    "Particle Editing",  "Material Editing",
                                    "PostFx Editing", "Mod Metadata", "Texture Streaming", "Environment Settings"};

class EditorFrameInProcess : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(wx_test::environment->ready); }

    EditorFrame* build(const std::string& settings) { return frame = built.build(settings); }
    EditorFrame* buildAndShow(const std::string& settings) { return frame = built.buildAndShow(settings); }
    void destroy()
    {
        built.destroy();
        frame = nullptr;
    }
    void close(DomXMLFile& written)
    {
        frame = nullptr;
        ASSERT_TRUE(built.close(written));
    }
    std::filesystem::path settingsFile() const { return built.settingsFile(); }

    wxRect paneRect(const char* name)
    {
        const wxAuiPaneInfo& pane = frame->getAuiManager().GetPane(name);
        EXPECT_TRUE(pane.IsOk()) << name;
        return pane.IsOk() && pane.window != nullptr ? pane.window->GetRect() : wxRect();
    }

    InProcessEditorFrame built;
    EditorFrame* frame = nullptr;
};

TEST_F(EditorFrameInProcess, ShowsScenegraphViewportAttributesAndConsoleAndAReadyStatusBar)
{
    buildAndShow(settingsText());
    EXPECT_EQ(frame->GetTitle(), "Starting...");
    EXPECT_EQ(frame->GetName(), "frame");
    wxAuiManager& manager = frame->getAuiManager();
    struct Visible
    {
        const char* name;
        int direction;
    };
    for (const Visible& pane : {Visible{"Scenegraph", wxAUI_DOCK_LEFT}, Visible{"Viewport", wxAUI_DOCK_CENTER},
                                Visible{"Attributes", wxAUI_DOCK_RIGHT}, Visible{"Console", wxAUI_DOCK_BOTTOM}})
    {
        const wxAuiPaneInfo& info = manager.GetPane(pane.name);
        ASSERT_TRUE(info.IsOk()) << pane.name;
        EXPECT_TRUE(info.IsShown()) << pane.name;
        EXPECT_FALSE(info.IsFloating()) << pane.name;
        EXPECT_EQ(info.dock_direction, pane.direction) << pane.name;
        EXPECT_EQ(info.caption, pane.name);
        EXPECT_TRUE(info.window->IsShownOnScreen()) << pane.name;
    }
    const wxRect scenegraph = paneRect("Scenegraph");
    const wxRect viewport = paneRect("Viewport");
    const wxRect attributes = paneRect("Attributes");
    const wxRect console = paneRect("Console");
    EXPECT_LT(scenegraph.GetRight(), viewport.GetLeft());
    EXPECT_LT(viewport.GetRight(), attributes.GetLeft());
    EXPECT_LT(viewport.GetBottom(), console.GetTop());
    // The console spans the frame, inside the pane's one-pixel border.
    EXPECT_LE(console.GetLeft(), 1);
    EXPECT_GE(console.GetRight(), frame->GetClientSize().x - 2);
    for (const char* name : HIDDEN_PANES)
    {
        const wxAuiPaneInfo& info = manager.GetPane(name);
        ASSERT_TRUE(info.IsOk()) << name;
        EXPECT_FALSE(info.IsShown()) << name;
        EXPECT_EQ(info.caption, name);
    }
    const char* const toolbarCaptions[] = {"File Toolbar", "Playback Toolbar", "Mode Toolbar", "Terrain Toolbar",
                                           "Misc Toolbar"};
    for (int i = 0; i < 5; ++i)
    {
        const wxAuiPaneInfo& info = manager.GetPane("tb" + std::to_string(i + 1));
        ASSERT_TRUE(info.IsOk()) << i;
        EXPECT_TRUE(info.IsToolbar() && info.IsShown() && !info.IsLeftDockable() && !info.IsRightDockable());
        EXPECT_EQ(info.dock_direction, wxAUI_DOCK_TOP);
        EXPECT_EQ(info.dock_layer, 10);
        EXPECT_EQ(info.caption, toolbarCaptions[i]);
    }
    EXPECT_FALSE(manager.GetPane("tb6").IsOk());
    EXPECT_TRUE(frame->isViewportDocked());

    wxStatusBar* status = frame->GetStatusBar();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetName(), "status_line");
    EXPECT_EQ(status->GetFieldsCount(), 3);
    EXPECT_EQ(status->GetStatusText(0), "Ready");
    EXPECT_EQ(status->GetStatusWidth(1), -1);
    EXPECT_EQ(status->GetStatusStyle(1), wxSB_FLAT);

    // The console: the log window above the script line, the sash 90 pixels down.
    wxSplitterWindow* splitter = frame->getConsoleSplitter();
    EXPECT_EQ(splitter->GetSplitMode(), wxSPLIT_HORIZONTAL);
    EXPECT_EQ(splitter->GetWindow1(), frame->getLog());
    EXPECT_EQ(splitter->GetWindow2(), frame->getScriptLine());
    EXPECT_EQ(splitter->GetSashPosition(), frame->FromDIP(90));
    EXPECT_TRUE(frame->getScriptLine()->isConsoleMode());
    EXPECT_EQ(frame->getScriptLine()->getEditor(), frame->getEditor());
    EXPECT_TRUE(frame->getEditor()->isEngineStarted());
}

TEST_F(EditorFrameInProcess, TheWindowKeysPlaceTheFrameWithinTheirLimits)
{
    // The display is 1280 x 1024 without a window manager: its work area is the whole screen.
    struct Case
    {
        const char* keys;
        wxRect expected;
    };
    const Case cases[] = {
        {"", wxRect(0, 0, 800, 600)},
        {"x=\"100\" y=\"50\" width=\"1000\" height=\"700\"", wxRect(100, 50, 1000, 700)},
        {"width=\"500\" height=\"5000\"", wxRect(0, 0, 800, 4096)},
        {"width=\"-1\" height=\"600\"", wxRect(0, 0, 4096, 600)},
        {"width=\"800\" height=\"600\" x=\"5000\" y=\"5000\"", wxRect(1240, 984, 800, 600)},
        {"x=\"-30\" y=\"-1\" width=\"wide\"", wxRect(0, 0, 800, 600)},
    };
    for (const Case& c : cases)
    {
        const std::string element = c.keys[0] != '\0' ? std::string("<window_layout ") + c.keys + "/>\n" : "";
        build(settingsText(element));
        EXPECT_EQ(frame->GetRect(), c.expected) << c.keys;
        EXPECT_FALSE(frame->IsMaximized()) << c.keys;
        destroy();
    }
}

TEST_F(EditorFrameInProcess, ClosingWritesTheLayoutKeysAndAFloatedPaneFloatsAgain)
{
    buildAndShow(settingsText("<window_layout x=\"20\" y=\"30\" width=\"900\" height=\"650\"/>\n"));
    wxAuiManager& manager = frame->getAuiManager();
    manager.GetPane("Attributes").Float().FloatingPosition(400, 300);
    manager.Update();
    wx_test::processEvents();
    DomXMLFile written;
    close(written);
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_X, false), "20");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_Y, false), "30");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_WIDTH, false), "900");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_HEIGHT, false), "650");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_MAXIMIZED, false), "false");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_RECENT_FILES, false), "");
    const char* perspective = written.getValue(EditorFrame::KEY_PERSPECTIVE, false);
    ASSERT_NE(perspective, nullptr);
    std::vector<PaneLayoutRecord> records;
    PaneLayoutUtil::parse(perspective, 1.0f, records);
    bool attributesFound = false;
    for (const PaneLayoutRecord& record : records)
    {
        if (!record.isPane)
            continue;
        // Every pane carries its default size, for the check at the next start.
        EXPECT_NE(record.comparew, -1) << record.key;
        if (record.key == "Attributes")
        {
            attributesFound = true;
            EXPECT_NE(record.state & 1u, 0u) << "floating";
            EXPECT_EQ(record.floatx, 400);
            EXPECT_EQ(record.floaty, 300);
            EXPECT_EQ(record.comparew, 325);
            EXPECT_EQ(record.compareh, 768);
        }
    }
    EXPECT_TRUE(attributesFound);

    // The next start restores the floating pane where it was and the frame where it was.
    buildAndShow(testutil::readFileBytes(settingsFile()));
    const wxAuiPaneInfo& attributes = frame->getAuiManager().GetPane("Attributes");
    EXPECT_TRUE(attributes.IsFloating());
    EXPECT_TRUE(attributes.IsShown());
    EXPECT_EQ(attributes.floating_pos, wxPoint(400, 300));
    EXPECT_TRUE(frame->getAuiManager().GetPane("Scenegraph").IsDocked());
    EXPECT_EQ(frame->GetRect(), wxRect(20, 30, 900, 650));
}

TEST_F(EditorFrameInProcess, AStoredLayoutIsTakenOverPaneByPaneWhereTheDefaultSizeStillFits)
{
    // The default layout, as a frame without stored layout builds it.
    build(settingsText());
    std::vector<PaneLayoutRecord> stored = frame->getDefaultPaneLayout();
    destroy();
    for (PaneLayoutRecord& record : stored)
    {
        // Scenegraph moves to the bottom; its stored default size still fits.
        if (record.key == "Scenegraph")
            record.dir = wxAUI_DOCK_BOTTOM;
        // Attributes moves to the left, but its default size has changed since.
        if (record.key == "Attributes")
        {
            record.dir = wxAUI_DOCK_LEFT;
            record.comparew += 50;
        }
        // Written by a version without compare sizes: always taken.
        if (record.key == "Console")
        {
            record.dir = wxAUI_DOCK_TOP;
            record.comparew = -1;
            record.compareh = -1;
        }
    }
    PaneLayoutRecord gone = stored[1];
    gone.key = "Gone";
    stored.push_back(gone);
    const std::string text = PaneLayoutUtil::write(stored, 1.0f, true);
    build(settingsText("<window_layout perspective=\"" + text + "\"/>\n"));
    wxAuiManager& manager = frame->getAuiManager();
    EXPECT_EQ(manager.GetPane("Scenegraph").dock_direction, wxAUI_DOCK_BOTTOM);
    EXPECT_EQ(manager.GetPane("Attributes").dock_direction, wxAUI_DOCK_RIGHT);
    EXPECT_EQ(manager.GetPane("Console").dock_direction, wxAUI_DOCK_TOP);
    EXPECT_FALSE(manager.GetPane("Gone").IsOk());
    // The default layout kept for "Reset Window Layout" is the one built in code.
    for (const PaneLayoutRecord& record : frame->getDefaultPaneLayout())
    {
        if (record.key == "Scenegraph")
        {
            EXPECT_EQ(record.dir, wxAUI_DOCK_LEFT);
        }
    }
    destroy();

    // An empty stored layout leaves the one built in code.
    build(settingsText("<window_layout perspective=\"\"/>\n"));
    EXPECT_EQ(frame->getAuiManager().GetPane("Scenegraph").dock_direction, wxAUI_DOCK_LEFT);
    EXPECT_EQ(frame->getAuiManager().GetPane("Console").dock_direction, wxAUI_DOCK_BOTTOM);
}

TEST_F(EditorFrameInProcess, RecentFilesKeepTheirStoredOrderAndAtMostNine)
{
    struct Case
    {
        std::string stored;
        std::vector<std::string> listed;
        std::string written;
    };
    const Case cases[] = {
        {"/s/a.i3d;/s/b.i3d;/s/c.i3d", {"/s/a.i3d", "/s/b.i3d", "/s/c.i3d"}, "/s/a.i3d;/s/b.i3d;/s/c.i3d"},
        {"1;2;3;4;5;6;7;8;9;10;11",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
         "1;2;3;4;5;6;7;8;9"},
    };
    for (const Case& c : cases)
    {
        build(settingsText("<file_recent files=\"" + c.stored + "\"/>\n"));
        wxFileHistory* history = frame->getFileHistory();
        ASSERT_EQ(history->GetCount(), c.listed.size()) << c.stored;
        for (size_t i = 0; i < c.listed.size(); ++i)
            EXPECT_EQ(history->GetHistoryFile(i), c.listed[i]) << c.stored;
        EXPECT_EQ(history->GetBaseId(), EditorFrame::RECENT_FILE_FIRST_ID);
        DomXMLFile written;
        close(written);
        EXPECT_EQ(std::string(written.getValue(EditorFrame::KEY_RECENT_FILES, false)), c.written);
    }
}

TEST_F(EditorFrameInProcess, DoubleClickingTheConsoleSashCollapsesTheScriptLineAndBringsItBack)
{
    buildAndShow(settingsText());
    wxSplitterWindow* splitter = frame->getConsoleSplitter();
    wxWindow* scriptLine = frame->getScriptLine();
    const int height = scriptLine->GetClientSize().y;
    ASSERT_GT(height, 1);
    auto doubleClick = [splitter] {
        wxSplitterEvent event(wxEVT_SPLITTER_DOUBLECLICKED, splitter);
        splitter->ProcessWindowEvent(event);
        return event.IsAllowed();
    };
    EXPECT_FALSE(doubleClick()) << "the splitter must not unsplit";
    wx_test::processEvents();
    EXPECT_TRUE(splitter->IsSplit());
    EXPECT_LE(scriptLine->GetClientSize().y, 1);
    doubleClick();
    wx_test::processEvents();
    EXPECT_TRUE(splitter->IsSplit());
    EXPECT_EQ(scriptLine->GetClientSize().y, height);
}

TEST_F(EditorFrameInProcess, CaptionsAreBlackOnLightGreyOrInTheHighContrastThemesColours)
{
    build(settingsText());
    wxAuiDockArt* art = frame->getAuiManager().GetArtProvider();
    const wxColour grey(201, 201, 201);
    auto expectColours = [art](const wxColour& text, const wxColour& caption) {
        for (int id : {wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR})
            EXPECT_EQ(art->GetColour(id), text) << id;
        for (int id : {wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR})
            EXPECT_EQ(art->GetColour(id), caption) << id;
    };
    expectColours(*wxBLACK, grey);
    EXPECT_EQ(art->GetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR), grey);
    EXPECT_EQ(art->GetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR), grey);

    struct Case
    {
        const char* theme;
        bool highContrast;
    };
    for (const Case& c : {Case{"HighContrast", true}, Case{"HighContrastInverse:dark", true}, Case{"Adwaita", false}})
    {
        setenv("GTK_THEME", c.theme, 1);
        EXPECT_EQ(EditorFrame::isHighContrastActive(), c.highContrast) << c.theme;
        frame->applyCaptionColours();
        if (c.highContrast)
            expectColours(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT),
                          wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
        else
            expectColours(*wxBLACK, grey);
    }
    unsetenv("GTK_THEME");
    // A change of the system colours colours the captions again.
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, *wxRED);
    wxSysColourChangedEvent changed;
    frame->ProcessWindowEvent(changed);
    EXPECT_EQ(art->GetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR), grey);
}

TEST_F(EditorFrameInProcess, ShutDownTakesTheLogWindowOutOfTheHubAndTheLogFileHoldsTheRun)
{
    const uint32_t sinksBefore = Log::getInstance().getNumSinks();
    build(settingsText());
    // The log file and the log window.
    EXPECT_EQ(Log::getInstance().getNumSinks(), sinksBefore + 2);
    Log::getInstance().printWarning("Warning: during the run\n");
    destroy();
    EXPECT_EQ(Log::getInstance().getNumSinks(), sinksBefore);
    Log::getInstance().print("After the run\n");
    const std::string logText = testutil::readFileBytes(built.logFile());
    EXPECT_NE(logText.find("Vantor Engine Runtime"), std::string::npos) << logText;
    EXPECT_NE(logText.find("Warning: during the run\r\n"), std::string::npos) << logText;
    EXPECT_EQ(logText.find("After the run"), std::string::npos);
}

TEST_F(EditorFrameInProcess, TheEditorCoreStartsTheEngineWithDirectStorageAsTheSettingsSay)
{
    struct Case
    {
        const char* element;
        bool disabled;
    };
    const Case cases[] = {
        {"<directstorage enable=\"FALSE\"/>\n", true},
        {"<directstorage enable=\"false\"/>\n", true},
        {"<directstorage enable=\"no\"/>\n", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        build(settingsText(c.element));
        EXPECT_TRUE(frame->getEditor()->isEngineStarted()) << c.element;
        destroy();
        const std::string logText = testutil::readFileBytes(built.logFile());
        EXPECT_EQ(logText.find("Direct Storage disabled by config.\r\n") != std::string::npos, c.disabled)
            << c.element;
    }
}
}
