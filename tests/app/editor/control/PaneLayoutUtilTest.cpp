// The pane layout text: read from and written back to the docking manager's own text, sizes scaled
// to and from 96 DPI, and stored panes merged into the defaults by their compare sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/toolbar.h>

#include "app/editor/control/PaneLayoutUtil.h"
#include "support/WxTestEnvironment.h"

namespace pane_layout_test
{
const char* const PANE =
    "name=Tool;caption=My Tool;state=2099196;dir=4;layer=1;row=2;pos=3;prop=100000;bestw=301;besth=-1;minw=10;"
    "minh=11;maxw=-1;maxh=-1;floatx=301;floaty=-5;floatw=401;floath=201";

std::vector<PaneLayoutRecord> parse(const std::string& text, float scale = 1.0f)
{
    std::vector<PaneLayoutRecord> records;
    PaneLayoutUtil::parse(text, scale, records);
    return records;
}

// A frame whose docking manager holds a few panes of each kind.
class ManagedFrame
{
public:
    ManagedFrame()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "layout", wxPoint(0, 0), wxSize(800, 600));
        manager.SetManagedWindow(frame);
        manager.AddPane(new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(301, 200)),
                        wxAuiPaneInfo().Name("Left").Caption("Left pane").Left());
        manager.AddPane(new wxPanel(frame), wxAuiPaneInfo().Name("Centre").Center());
        manager.AddPane(new wxPanel(frame, wxID_ANY, wxDefaultPosition, wxSize(150, 90)),
                        wxAuiPaneInfo().Name("Floating").Float().FloatingPosition(40, 50).FloatingSize(300, 200));
        manager.AddPane(new wxPanel(frame), wxAuiPaneInfo().Name("Hidden").Right().Hide());
        wxToolBar* toolbar = new wxToolBar(frame, wxID_ANY);
        toolbar->Realize();
        manager.AddPane(toolbar, wxAuiPaneInfo().Name("tb1").ToolbarPane().Top());
        manager.Update();
    }
    ~ManagedFrame()
    {
        manager.UnInit();
        delete frame;
    }
    wxFrame* frame;
    wxAuiManager manager;
};

TEST(PaneLayoutUtil, TheManagersTextComesBackAsItWasWithOneMoreSeparator)
{
    ASSERT_TRUE(wx_test::environment->ready);
    ManagedFrame managed;
    const std::string text(managed.manager.SavePerspective().utf8_str());
    ASSERT_EQ(text.rfind("layout2|", 0), 0u) << text;
    const std::vector<PaneLayoutRecord> records = parse(text);
    // The version tag, five panes, the dock sizes and the empty item after the last "|".
    ASSERT_GE(records.size(), 8u);
    EXPECT_FALSE(records.front().isPane);
    EXPECT_EQ(records.front().rawText, "layout2");
    EXPECT_EQ(records.back().rawText, "");
    EXPECT_EQ(PaneLayoutUtil::write(records, 1.0f, false), text + "|");
    // The docking manager takes the written text back.
    EXPECT_TRUE(managed.manager.LoadPerspective(wxString::FromUTF8(PaneLayoutUtil::write(records, 1.0f, false).c_str())));
    EXPECT_EQ(std::string(managed.manager.SavePerspective().utf8_str()), text);
}

TEST(PaneLayoutUtil, ReadsEveryFieldOfAPane)
{
    const std::vector<PaneLayoutRecord> records = parse(PANE);
    ASSERT_EQ(records.size(), 1u);
    const PaneLayoutRecord& pane = records[0];
    EXPECT_TRUE(pane.isPane);
    EXPECT_FALSE(pane.isDockSize);
    EXPECT_EQ(pane.key, "Tool");
    EXPECT_EQ(pane.caption, "My Tool");
    EXPECT_EQ(pane.state, 2099196u);
    const int32_t expected[] = {4, 1, 2, 3, 100000, 301, -1, 10, 11, -1, -1, 301, -5, 401, 201, -1, -1};
    const int32_t seen[] = {pane.dir,   pane.layer,  pane.row,    pane.pos,    pane.prop,   pane.bestw,
                            pane.besth, pane.minw,   pane.minh,   pane.maxw,   pane.maxh,   pane.floatx,
                            pane.floaty, pane.floatw, pane.floath, pane.comparew, pane.compareh};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(seen[i], expected[i]) << i;
    EXPECT_EQ(PaneLayoutUtil::write(records, 1.0f, false), std::string(PANE) + "|");
    EXPECT_EQ(PaneLayoutUtil::write(records, 1.0f, true), std::string(PANE) + ";comparew=-1;compareh=-1|");
}

TEST(PaneLayoutUtil, SizesAreScaledAndPositionsStateAndDockSizesAreNot)
{
    const std::string text = std::string("layout2|") + PANE + ";comparew=200;compareh=301|dock_size(4,1,2)=301|";
    const std::vector<PaneLayoutRecord> records = parse(text, 0.5f);
    ASSERT_EQ(records.size(), 4u);
    const PaneLayoutRecord& pane = records[1];
    EXPECT_EQ(pane.bestw, 150);
    EXPECT_EQ(pane.besth, -1);
    EXPECT_EQ(pane.minw, 5);
    EXPECT_EQ(pane.floatx, 301);
    EXPECT_EQ(pane.floaty, -5);
    EXPECT_EQ(pane.floatw, 200);
    EXPECT_EQ(pane.comparew, 100);
    EXPECT_EQ(pane.compareh, 150);
    EXPECT_EQ(pane.dir, 4);
    EXPECT_EQ(pane.prop, 100000);
    const PaneLayoutRecord& dock = records[2];
    EXPECT_TRUE(dock.isDockSize);
    EXPECT_EQ(dock.key, "4");
    EXPECT_EQ(dock.rawText, "dock_size(4,1,2)=301");
    // Written at scale 2 the halved sizes double again (odd ones lose their half); the dock size stays.
    const std::string back = PaneLayoutUtil::write(records, 2.0f, true);
    EXPECT_NE(back.find(";bestw=300;besth=-1;minw=10;minh=10;"), std::string::npos) << back;
    EXPECT_NE(back.find(";floatx=301;floaty=-5;floatw=400;floath=200;comparew=200;compareh=300|"),
              std::string::npos)
        << back;
    EXPECT_NE(back.find("|dock_size(4,1,2)=301|"), std::string::npos) << back;
}

TEST(PaneLayoutUtil, FieldsAreFoundByTheKeysTheyContainAndReadLikeAtoi)
{
    struct Case
    {
        const char* text;
        const char* key;
        int32_t dir;
        int32_t floatw;
        uint32_t state;
        const char* caption;
    };
    const Case cases[] = {
        // A later part with the same key wins; a value without digits is 0.
        {"name=A;dir=3;dir=x", "A", 0, 0, 0, ""},
        // Leading blanks and a sign, trailing rubbish.
        {"name=B;dir= -7abc;floatw=+12;caption=Here", "B", -7, 12, 0, "Here"},
        // The state is written unsigned; its bits come back through the 32-bit cut.
        {"name=C;state=4294967295", "C", 0, 0, 4294967295u, ""},
        // A caption that holds other keys is still only the caption.
        {"name=D;caption=dir and floatw", "D", 0, 0, 0, "dir and floatw"},
        // A part counts for the first key it merely contains; the value starts after as many
        // characters as the key and its "=" have, so "xdir=5" reads "=5" into dir: 0.
        {"name=E;dir=3;xdir=5", "E", 0, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        const std::vector<PaneLayoutRecord> records = parse(c.text);
        ASSERT_EQ(records.size(), 1u) << c.text;
        EXPECT_TRUE(records[0].isPane) << c.text;
        EXPECT_EQ(records[0].key, c.key) << c.text;
        EXPECT_EQ(records[0].dir, c.dir) << c.text;
        EXPECT_EQ(records[0].floatw, c.floatw) << c.text;
        EXPECT_EQ(records[0].state, c.state) << c.text;
        EXPECT_EQ(records[0].caption, c.caption) << c.text;
    }
    // Items without a name or dock size stay as they are, empty ones included.
    const std::vector<PaneLayoutRecord> plain = parse("layout2||something=1");
    ASSERT_EQ(plain.size(), 3u);
    for (const PaneLayoutRecord& record : plain)
        EXPECT_FALSE(record.isPane || record.isDockSize);
    EXPECT_EQ(PaneLayoutUtil::write(plain, 1.0f, true), "layout2||something=1|");
}

TEST(PaneLayoutUtil, StoredPanesReplaceDefaultsOnlyWhereTheDefaultSizeStillFits)
{
    const std::vector<PaneLayoutRecord> defaults = parse(
        "layout2|name=Same;caption=Same now;dir=4;comparew=200;compareh=300|name=Changed;caption=Changed;dir=4;"
        "comparew=250;compareh=300|name=Old;caption=Old;dir=4;comparew=80;compareh=90|name=Forced;dir=4;"
        "comparew=10;compareh=10|name=Unstored;dir=4;comparew=5;compareh=5|dock_size(4,0,0)=100|dock_size(3,0,0)=50|");
    const std::vector<PaneLayoutRecord> saved = parse(
        "layout2|name=Same;caption=Same before;dir=2;floatx=7;comparew=200;compareh=300|name=Changed;dir=2;"
        "comparew=200;compareh=300|name=Old;dir=2|name=Forced;dir=2;comparew=-1;compareh=99|name=Gone;dir=2|"
        "dock_size(4,1,0)=222|");
    std::vector<PaneLayoutRecord> merged = defaults;
    PaneLayoutUtil::merge(saved, merged);
    ASSERT_EQ(merged.size(), defaults.size());
    struct Expected
    {
        const char* key;
        int32_t dir;
    };
    const Expected expected[] = {{"Same", 2}, {"Changed", 4}, {"Old", 2}, {"Forced", 2}, {"Unstored", 4}};
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        EXPECT_EQ(merged[i + 1].key, expected[i].key);
        EXPECT_EQ(merged[i + 1].dir, expected[i].dir) << expected[i].key;
        // The defaults keep their compare sizes whatever was taken over.
        EXPECT_EQ(merged[i + 1].comparew, defaults[i + 1].comparew) << expected[i].key;
        EXPECT_EQ(merged[i + 1].compareh, defaults[i + 1].compareh) << expected[i].key;
    }
    EXPECT_EQ(merged[1].floatx, 7);
    // The caption stays the one of the current interface language.
    EXPECT_EQ(merged[1].caption, "Same now");
    // A dock size is matched by its direction alone; the other side keeps its default.
    EXPECT_EQ(merged[6].rawText, "dock_size(4,1,0)=222");
    EXPECT_EQ(merged[7].rawText, "dock_size(3,0,0)=50");
    // The pane without a default is dropped.
    EXPECT_EQ(PaneLayoutUtil::write(merged, 1.0f, false).find("Gone"), std::string::npos);
}

TEST(PaneLayoutUtil, CaptureGivesEachPaneItsBestSizeAsCompareSize)
{
    ASSERT_TRUE(wx_test::environment->ready);
    ManagedFrame managed;
    std::vector<PaneLayoutRecord> records;
    PaneLayoutUtil::capture(managed.manager, 0.5f, records);
    bool left = false;
    for (const PaneLayoutRecord& record : records)
    {
        if (!record.isPane)
            continue;
        const wxAuiPaneInfo& pane = managed.manager.GetPane(wxString::FromUTF8(record.key.c_str()));
        ASSERT_TRUE(pane.IsOk()) << record.key;
        EXPECT_EQ(record.comparew, static_cast<int32_t>(pane.best_size.x * 0.5f)) << record.key;
        EXPECT_EQ(record.compareh, static_cast<int32_t>(pane.best_size.y * 0.5f)) << record.key;
        if (record.key == "Left")
        {
            left = true;
            EXPECT_EQ(record.comparew, 150);
            EXPECT_EQ(record.compareh, 100);
            EXPECT_EQ(record.bestw, 150);
            EXPECT_EQ(record.caption, "Left pane");
        }
    }
    EXPECT_TRUE(left);
}
}
