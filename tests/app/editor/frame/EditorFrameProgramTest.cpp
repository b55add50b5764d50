// The real editor's main frame as a person sees it on the virtual display: where the window is, what
// its screenshots show at named points (pane captions, the log window's lines and colours), what the
// popup menu of the log window does, and the window layout it writes when it is closed and shows
// again at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/aui/dockart.h>
#include <wx/settings.h>

#include "InProcessEditorFrame.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorLog.h"
#include "app/editor/control/PaneLayoutUtil.h"
#include "base/io/DomXMLFile.h"
#include "support/EditorHarness.h"
#include "support/TestUtil.h"

namespace editor_frame_program_test
{
using editor_harness::NamedPoint;
using editor_harness::ProgramRun;
using editor_harness::Rgb;
using editor_harness::Screenshot;
using editor_harness::settingsText;

// The pane captions' colour: light grey (192, 192, 192) made 15 % lighter.
const Rgb CAPTION{201, 201, 201};

bool isRed(const Rgb& c)
{
    return c.r >= 200 && c.g <= 70 && c.b <= 70;
}
bool isOrange(const Rgb& c)
{
    return c.r >= 200 && c.g >= 90 && c.g <= 165 && c.b <= 60;
}
// The dark strokes of text in the default colour.
bool isDark(const Rgb& c)
{
    return c.r >= 0 && c.r <= 90 && c.g <= 90 && c.b <= 90;
}

// Where things are in the program's 800 x 600 frame: the same frame built here, with the same code,
// settings and theme. Without a window manager the frame's client area starts at its corner.
struct FrameLayout
{
    std::map<std::string, wxRect> panes;
    wxRect log;
    int captionHeight = 0;
    Rgb logBackground;
};

const FrameLayout& defaultLayout()
{
    static const FrameLayout layout = [] {
        FrameLayout result;
        InProcessEditorFrame built;
        EditorFrame* frame = built.buildAndShow(settingsText());
        for (const char* name : {"Scenegraph", "Viewport", "Attributes", "Console"})
        {
            wxWindow* window = frame->getAuiManager().GetPane(name).window;
            result.panes[name] = wxRect(frame->ScreenToClient(window->GetScreenPosition()), window->GetSize());
        }
        wxWindow* log = frame->getLog();
        result.log = wxRect(frame->ScreenToClient(log->GetScreenPosition()), log->GetSize());
        result.captionHeight = frame->getAuiManager().GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
        const wxColour background = log->GetBackgroundColour();
        result.logBackground = Rgb{background.Red(), background.Green(), background.Blue()};
        return result;
    }();
    return layout;
}

// A point on a pane's caption bar, right of its text and left of its buttons.
wxPoint captionPoint(const FrameLayout& layout, const char* pane)
{
    const wxRect& rect = layout.panes.at(pane);
    return wxPoint(rect.x + rect.width * 3 / 5, rect.y - layout.captionHeight / 2);
}

class EditorFrameProgram : public editor_harness::EditorProgramTest
{
protected:
    void SetUp() override
    {
        EditorProgramTest::SetUp();
        ASSERT_TRUE(wx_test::environment->ready);
    }

    // The log window's area in the frame's screenshots, inside its edges.
    static wxRect logArea()
    {
        wxRect area = defaultLayout().log;
        area.Deflate(2);
        // Leaves out the vertical scroll bar.
        area.SetWidth(area.GetWidth() - 20);
        return area;
    }

    // Takes screenshots of the frame until the log window's area passes the check (the log window
    // fills itself at the program's next idle time; moving the mouse over the frame makes one).
    bool waitForLog(const std::string& id, const std::string& name, Screenshot& shot,
                    const std::function<bool(const Screenshot&)>& check)
    {
        int step = 0;
        return editor_harness::waitUntil(
            [&] {
                moveMouse(id, 400 + (step++ % 2), 200);
                return takeScreenshot(id, name, shot) && check(shot);
            },
            30, 100);
    }

    // Opens the log window's popup menu with the right button and presses the keys in it; true
    // when the menu has closed after them. A key that comes before the menu takes the keyboard is
    // lost, so the menu is closed and opened again until the keys take effect.
    bool chooseInLogMenu(const std::string& id, const std::string& keys)
    {
        const wxRect area = logArea();
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (!focus(id) || !click(id, area.x + area.width / 2, area.y + area.height / 2, 3))
                continue;
            if (!editor_harness::waitUntil([] { return windowExists("^editor$"); }, 10))
                continue;
            pressKeys(keys);
            if (editor_harness::waitUntil([] { return !windowExists("^editor$"); }, 3))
                return true;
            pressKeys("Escape Escape");
            editor_harness::waitUntil([] { return !windowExists("^editor$"); }, 3);
        }
        return false;
    }
};

TEST_F(EditorFrameProgram, TheFrameShowsItsFourPanesWhereTheyBelongAndAStatusBar)
{
    const FrameLayout& layout = defaultLayout();
    ProgramRun& run = startWithSettings(settingsText());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    Screenshot shot;
    ASSERT_TRUE(takeScreenshot(id, "frame", shot));
    EXPECT_EQ(shot.width(), 800);
    EXPECT_EQ(shot.height(), 600);
    std::vector<NamedPoint> points;
    for (const char* pane : {"Scenegraph", "Viewport", "Attributes", "Console"})
    {
        const wxPoint caption = captionPoint(layout, pane);
        points.push_back(NamedPoint{std::string(pane) + " caption", caption.x, caption.y, CAPTION, 2});
    }
    points.push_back(NamedPoint{"log window background", logArea().GetRight() - 20, logArea().GetBottom(),
                                layout.logBackground, 2});
    EXPECT_TRUE(checkPoints(shot, points));
    // Left, centre and right in that order over the console, which spans the frame.
    EXPECT_LT(layout.panes.at("Scenegraph").GetRight(), layout.panes.at("Viewport").GetLeft());
    EXPECT_LT(layout.panes.at("Viewport").GetRight(), layout.panes.at("Attributes").GetLeft());
    EXPECT_LT(layout.panes.at("Attributes").GetBottom(), layout.panes.at("Console").GetTop());
    EXPECT_GE(layout.panes.at("Console").GetWidth(), 790);
    // The pane bodies are no captions, and nothing of the hidden panes floats anywhere.
    for (const char* pane : {"Scenegraph", "Viewport", "Attributes"})
    {
        const wxRect& rect = layout.panes.at(pane);
        const Rgb body = shot.pixel(rect.x + rect.width / 2, rect.y + rect.height / 2);
        EXPECT_FALSE(body.r == CAPTION.r && body.g == CAPTION.g && body.b == CAPTION.b) << pane;
    }
    for (const char* hidden : {"^Mesh Viewer$", "^Animation$", "^Material Editing$", "^Environment Settings$"})
        EXPECT_FALSE(windowExists(hidden)) << hidden;
    // The status bar below the console: a strip of the frame's own colour, not the console's.
    const wxRect& console = layout.panes.at("Console");
    EXPECT_GT(shot.height() - 1 - console.GetBottom(), 10);
    EXPECT_EQ(closeWindow(run, id), 0) << output(run.err);
}

TEST_F(EditorFrameProgram, TheWindowKeysPlaceTheFrame)
{
    struct Case
    {
        std::string elements;
        int x;
        int y;
        int width;
        int height;
    };
    const Case cases[] = {
        {"", 0, 0, 800, 600},
        {"<window_layout x=\"100\" y=\"50\" width=\"1000\" height=\"700\"/>\n", 100, 50, 1000, 700},
    };
    for (const Case& c : cases)
    {
        ProgramRun& run = startWithSettings(settingsText(c.elements));
        const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
        ASSERT_FALSE(id.empty()) << output(run.err);
        const editor_harness::WindowGeometry geometry = editor_harness::windowGeometry(id);
        ASSERT_TRUE(geometry.valid);
        EXPECT_EQ(geometry.x, c.x) << c.elements;
        EXPECT_EQ(geometry.y, c.y) << c.elements;
        EXPECT_EQ(geometry.width, c.width) << c.elements;
        EXPECT_EQ(geometry.height, c.height) << c.elements;
        stop(run);
    }
}

TEST_F(EditorFrameProgram, AWorkerThreadsWarningAppearsInTheLogWindowInOrderAndInOrange)
{
    ProgramRun& run = startWithSettings(settingsText(), "fixture.xml", "editor_worker_log_helper");
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    // The log file has every message of the run at once, in order, with CR LF line ends.
    ASSERT_TRUE(editor_harness::waitUntil(
        [this] { return output(logFile()).find("Error: worker error\r\n") != std::string::npos; }, 30));
    const std::string logText = output(logFile());
    const size_t message = logText.find("Worker message\r\n");
    const size_t warning = logText.find("Warning: worker warning\r\n");
    const size_t error = logText.find("Error: worker error\r\n");
    EXPECT_LT(logText.find("Vantor Engine Runtime"), message);
    EXPECT_LT(message, warning);
    EXPECT_LT(warning, error);

    // The window shows the last lines: the plain message in the default colour, the warning in
    // orange below it and the error in red below that.
    Screenshot shot;
    const wxRect area = logArea();
    const bool shown = waitForLog(id, "log", shot, [&area](const Screenshot& s) {
        return !s.rowsWith(area, isOrange).empty() && !s.rowsWith(area, isRed).empty();
    });
    ASSERT_TRUE(shown) << shot.path();
    const std::vector<int> orange = shot.rowsWith(area, isOrange);
    const std::vector<int> red = shot.rowsWith(area, isRed);
    const std::vector<int> dark = shot.rowsWith(area, isDark);
    EXPECT_GT(red.back(), orange.back()) << shot.path();
    bool darkAboveOrange = false;
    for (int row : dark)
        darkAboveOrange = darkAboveOrange || (row < orange.front() && row > orange.front() - 40);
    EXPECT_TRUE(darkAboveOrange) << shot.path();
    // Nothing after the error: it is the last line.
    for (int row : orange)
        EXPECT_LT(row, red.back());
    EXPECT_EQ(closeWindow(run, id), 0) << output(run.err);
}

TEST_F(EditorFrameProgram, TheLogWindowsMenuFiltersByLevelAndClears)
{
    // The engine's start logs the missing DirectStorage runtime as an error, among plain messages.
    ProgramRun& run = startWithSettings(settingsText());
    const std::string id = waitForWindow(run, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(run.err);
    const wxRect area = logArea();
    Screenshot shot;
    ASSERT_TRUE(waitForLog(id, "start", shot, [&area](const Screenshot& s) { return !s.rowsWith(area, isDark).empty(); }))
        << shot.path();

    // "Log Level" (the last entry, reached upwards) > "Error" (the first of its submenu): only the
    // red lines stay.
    ASSERT_TRUE(chooseInLogMenu(id, "Up Right Return"));
    EXPECT_TRUE(waitForLog(id, "errors", shot, [&area](const Screenshot& s) {
        return !s.rowsWith(area, isRed).empty() && s.rowsWith(area, isDark).empty();
    })) << shot.path();

    // "&Clear" (its letter): the window is empty.
    ASSERT_TRUE(chooseInLogMenu(id, "c"));
    EXPECT_TRUE(waitForLog(id, "cleared", shot, [&area](const Screenshot& s) {
        return s.rowsWith(area, isRed).empty() && s.rowsWith(area, isDark).empty();
    })) << shot.path();
    EXPECT_EQ(closeWindow(run, id), 0) << output(run.err);
}

TEST_F(EditorFrameProgram, ClosingWritesTheWindowLayoutAndAFloatedPaneFloatsAfterARestart)
{
    writeProfile(settingsText());
    ProgramRun& first = start(editor_harness::quietStart());
    const std::string id = waitForWindow(first, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(first.err);
    // The person drags the scene graph out by its caption.
    const wxPoint caption = captionPoint(defaultLayout(), "Scenegraph");
    ASSERT_TRUE(drag(id, caption.x, caption.y, 450, 250));
    const std::string floating = waitForWindow(first, "^Scenegraph$", 20);
    ASSERT_FALSE(floating.empty()) << output(first.err);
    const editor_harness::WindowGeometry floatingGeometry = editor_harness::settledGeometry(floating);
    EXPECT_EQ(closeWindow(first, id), 0) << output(first.err);

    DomXMLFile written;
    const std::string writtenText = output(profileFile());
    ASSERT_TRUE(written.loadFromMemory(writtenText.data(), static_cast<uint32_t>(writtenText.size()), "editor.xml", true));
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_X, false), "0");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_Y, false), "0");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_WIDTH, false), "800");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_HEIGHT, false), "600");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_MAXIMIZED, false), "false");
    EXPECT_STREQ(written.getValue(EditorFrame::KEY_RECENT_FILES, false), "");
    const char* perspective = written.getValue(EditorFrame::KEY_PERSPECTIVE, false);
    ASSERT_NE(perspective, nullptr);
    std::vector<PaneLayoutRecord> records;
    PaneLayoutUtil::parse(perspective, 1.0f, records);
    const PaneLayoutRecord* scenegraph = nullptr;
    for (const PaneLayoutRecord& record : records)
    {
        if (record.isPane && record.key == "Scenegraph")
            scenegraph = &record;
    }
    ASSERT_NE(scenegraph, nullptr) << perspective;
    EXPECT_NE(scenegraph->state & 1u, 0u) << "floating: " << perspective;
    EXPECT_EQ(scenegraph->floatx, floatingGeometry.x);
    EXPECT_EQ(scenegraph->floaty, floatingGeometry.y);

    ProgramRun& second = start(editor_harness::quietStart());
    const std::string again = waitForWindow(second, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(again.empty()) << output(second.err);
    const std::string floatingAgain = waitForWindow(second, "^Scenegraph$", 20);
    ASSERT_FALSE(floatingAgain.empty());
    const editor_harness::WindowGeometry geometry = editor_harness::settledGeometry(floatingAgain);
    EXPECT_EQ(geometry.x, floatingGeometry.x);
    EXPECT_EQ(geometry.y, floatingGeometry.y);
    // The docked panes are where they were.
    Screenshot shot;
    ASSERT_TRUE(takeScreenshot(again, "restarted", shot));
    const wxPoint attributes = captionPoint(defaultLayout(), "Attributes");
    EXPECT_TRUE(checkPoints(shot, {NamedPoint{"Attributes caption", attributes.x, attributes.y, CAPTION, 2}}));
    EXPECT_EQ(closeWindow(second, again), 0) << output(second.err);
}

TEST_F(EditorFrameProgram, AnUnreadableSettingsFileIsReplacedByTheTemplateOrEndsTheEditor)
{
    const std::string broken = "<?xml version=\"1.0\"?>\n<editor><window_layout";
    writeProfile(broken);
    ProgramRun& refused = start(editor_harness::quietStart());
    const std::string question = waitForWindow(refused, "^Error$");
    ASSERT_FALSE(question.empty()) << output(refused.err);
    EXPECT_TRUE(answerWindow(question, "^Error$", "n"));
    EXPECT_EQ(waitForExit(refused), 1) << output(refused.err);
    EXPECT_EQ(output(profileFile()), broken);
    EXPECT_NE(output(refused.err).find("Error: " + profileFile().string() + ". "), std::string::npos)
        << output(refused.err);

    ProgramRun& accepted = start(editor_harness::quietStart());
    const std::string again = waitForWindow(accepted, "^Error$");
    ASSERT_FALSE(again.empty()) << output(accepted.err);
    EXPECT_TRUE(answerWindow(again, "^Error$", "y"));
    const std::string id = waitForWindow(accepted, editor_harness::FRAME_TITLE);
    ASSERT_FALSE(id.empty()) << output(accepted.err);
    EXPECT_EQ(output(profileFile()), output(templateFile()));
    stop(accepted);
}
}
