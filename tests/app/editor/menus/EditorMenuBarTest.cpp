// The main frame's menu bar as the frame builds it in this process: its menus and items against the
// menu tables and the orders and states a person sees first, the shortcut texts and accelerators of
// each shortcut context, the bindings stored in editor.xml, the detachable menus and the frame's
// services that keep the View menu's marks in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/stockitem.h>

#include "../frame/InProcessEditorFrame.h"
#include "app/editor/EditorCommandIds.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorMenuTables.h"
#include "app/editor/EditorUtil.h"
#include "app/editor/control/FloatingMenuWindow.h"
#include "app/editor/core/IEditorPanels.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/control/ShortcutTable.h"
#include "base/io/DomXMLFile.h"
#include "support/EditorHarness.h"

namespace editor_menu_bar_test
{
using editor_harness::settingsText;

// The detachable menus and the paths that name their floating panes.
const char* const FLOATING_PATHS[] = {
    "Edit",
    "Create",
    "Window > Toolbars",
    "Window",
    "View > Show",
    "View > Show > Physics Selection",
    "View > Selectable",
    "View > Profile",
    "View > Debug",
    "View > Texture Streaming > Behavior",
    "View > Texture Streaming",
    "View",
};

bool endsWithDetachItem(wxMenu* menu)
{
    const size_t count = menu->GetMenuItemCount();
    return count >= 2 && menu->FindItemByPosition(count - 1)->GetItemLabel() == "Detach Menu" &&
           menu->FindItemByPosition(count - 2)->IsSeparator();
}

// Compares a built menu with its table rows from index to the end of the submenu, item by item.
// Window panel rows are only counted here (their order has a test of its own); the closing
// "Detach Menu" of a detachable menu and the file history's entries are left out.
void expectMenuMatchesRows(wxMenu* menu, const MenuTable& table, size_t& index, const std::string& path)
{
    size_t position = 0;
    size_t panels = 0;
    std::vector<wxMenuItem*> items;
    for (wxMenuItem* item : menu->GetMenuItems())
        items.push_back(item);
    if (endsWithDetachItem(menu))
        items.resize(items.size() - 2);
    // Panel entries come first, sorted.
    while (index < table.count && table.rows[index].sortedPanel)
    {
        const MenuRow& row = table.rows[index++];
        ++panels;
        if (row.kind == MenuRowKind::Submenu)
        {
            // The Terrain Editing pages.
            wxMenu* submenu = nullptr;
            for (wxMenuItem* item : items)
            {
                if (item->GetItemLabel() == row.label)
                    submenu = item->GetSubMenu();
            }
            ASSERT_NE(submenu, nullptr) << row.label;
            expectMenuMatchesRows(submenu, table, index, path + " > " + row.label);
        }
    }
    position = panels;
    while (index < table.count)
    {
        const MenuRow& row = table.rows[index++];
        if (row.kind == MenuRowKind::EndSubmenu)
            break;
        ASSERT_LT(position, items.size()) << path << ": no item for " << row.label;
        wxMenuItem* item = items[position++];
        SCOPED_TRACE(path + " > " + row.label);
        if (row.kind == MenuRowKind::Separator)
        {
            EXPECT_TRUE(item->IsSeparator());
            continue;
        }
        EXPECT_EQ(item->GetItemLabel().BeforeFirst('\t'), wxString(row.label).BeforeFirst('\t'));
        // The toolkit gives its stock items (About) a help text of its own.
        if (!wxIsStockID(item->GetId()))
            EXPECT_EQ(item->GetHelp(), row.help);
        if (row.kind == MenuRowKind::Submenu)
        {
            ASSERT_NE(item->GetSubMenu(), nullptr);
            expectMenuMatchesRows(item->GetSubMenu(), table, index, path + " > " + row.label);
            continue;
        }
        EXPECT_EQ(item->GetId(), row.id);
        const wxItemKind kind = row.kind == MenuRowKind::Check   ? wxITEM_CHECK
                                : row.kind == MenuRowKind::Radio ? wxITEM_RADIO
                                                                 : wxITEM_NORMAL;
        EXPECT_EQ(item->GetKind(), kind);
        EXPECT_EQ(item->IsEnabled(), !row.disabled);
        if (row.stateKey != nullptr)
            EXPECT_EQ(item->IsChecked(), row.stateDefault);
    }
    // Nothing more than the table holds (the file history fills its own submenu, the script library
    // the Scripts menu, the shown shapes and the custom primitives the Primitives submenu).
    if (path != "&File > Recent &Files" && path != "Scripts" && path != "&Create > Primitives")
        EXPECT_EQ(position, items.size()) << path;
}

class EditorMenuBar : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(wx_test::environment->ready); }

    static wxMenuItem* item(EditorFrame* frame, int32_t id) { return frame->GetMenuBar()->FindItem(id); }
    static wxString label(EditorFrame* frame, int32_t id) { return item(frame, id)->GetItemLabel(); }
    static bool checked(EditorFrame* frame, int32_t id) { return item(frame, id)->IsChecked(); }

    InProcessEditorFrame built;
};

TEST_F(EditorMenuBar, TheBarHoldsTheTablesMenusItemsAndInitialStates)
{
    EditorFrame* frame = built.build(settingsText());
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const MenuTable* tables = getEditorMenuTables();
    ASSERT_EQ(bar->GetMenuCount(), getEditorMenuTableCount());
    for (size_t t = 0; t < getEditorMenuTableCount(); ++t)
    {
        EXPECT_EQ(bar->GetMenuLabel(t), tables[t].title);
        EXPECT_TRUE(bar->GetMenu(t)->GetTitle().empty() || bar->GetMenu(t)->GetTitle() == tables[t].title);
        size_t index = 0;
        expectMenuMatchesRows(bar->GetMenu(t), tables[t], index, tables[t].title);
        EXPECT_EQ(index, tables[t].count);
    }
    EXPECT_EQ(bar->GetMenuLabel(4), "Scripts");
    EXPECT_FALSE(endsWithDetachItem(frame->getFileMenu()));
    EXPECT_FALSE(endsWithDetachItem(frame->getHelpMenu()));

    // What a person sees first: nothing to undo, no scene to reload, no mod to publish, shaded.
    for (int32_t id : {6004, 6005, 6070, 6074, 6081})
        EXPECT_FALSE(item(frame, id)->IsEnabled()) << id;
    EXPECT_TRUE(checked(frame, EditorCommandId::SHADED));
    EXPECT_FALSE(checked(frame, EditorCommandId::WIREFRAME));
    EXPECT_TRUE(checked(frame, EditorCommandId::DEBUG_DEFAULT));
    EXPECT_TRUE(checked(frame, EditorCommandId::TEXTURE_STREAMING_ENABLE));
    EXPECT_TRUE(checked(frame, EditorCommandId::TEXTURE_STREAMING_BEHAVIOR_FIRST));
    EXPECT_TRUE(frame->getTextureStreamingItem()->IsEnabled());
    EXPECT_EQ(item(frame, 6204)->GetHelp(), "Toggle soft shadow filtering for the first directional light");
    EXPECT_EQ(frame->getCameraMenu()->GetMenuItemCount(), 0u);
}

TEST_F(EditorMenuBar, TheWindowMenuListsItsPanelsSortedByTheirPlainLetters)
{
    EditorFrame* frame = built.build(settingsText());
    const std::vector<std::string> expected = {
        "&Animation",        "&Attributes",      "&Console",           "Environment Settings",
        "&Material Editing", "Mesh Viewer",      "M&od Metadata",      "&Particle Editing",
        "PostFx Editing",    "&Prefabs...",      "&Procedural Placement...", "&Scenegraph",
        "&Script Editor...", "&Terrain Editing", "Texture Streaming",  "&Viewport",
    };
    wxMenu* window = frame->getWindowMenu();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(window->FindItemByPosition(i)->GetItemLabel(), expected[i]) << i;
    EXPECT_TRUE(window->FindItemByPosition(expected.size())->IsSeparator());
    EXPECT_NE(window->FindItemByPosition(13)->GetSubMenu(), nullptr);
    // The entries keep their ids whatever the order.
    EXPECT_EQ(window->FindItemByPosition(0)->GetId(), 6216);
    EXPECT_EQ(window->FindItemByPosition(15)->GetId(), 6238);

    // Translated labels with accents sort with their plain letters.
    EXPECT_TRUE(EditorUtil::lessByFoldedLabel("\xC3\x84nderungen", "B"));
    EXPECT_TRUE(EditorUtil::lessByFoldedLabel("&\xC3\xA9tat", "f"));
    EXPECT_FALSE(EditorUtil::lessByFoldedLabel("Z", "\xC3\x80 propos"));
    std::string folded = "&\xC3\x9C" "ber \xC3\xA0 M&\xC3\xB6gen";
    EditorUtil::foldLabel(folded);
    EXPECT_EQ(folded, "Uber a Mogen");
}

TEST_F(EditorMenuBar, SwitchItemsStartWithTheirOwnStoredSwitches)
{
    EditorFrame* frame = built.build(settingsText(
        "<viewport framed_rotate=\"true\"/><grid enable=\"true\"/><taa enable=\"true\"/>"
        "<show><poly_count>true</poly_count><lights>true</lights><selected>false</selected><notes>false</notes>"
        "<terrainDecals>true</terrainDecals><physicssettings><aabbs>true</aabbs><nodepthmode>true</nodepthmode>"
        "<collisiongeometriesterraindetail>true</collisiongeometriesterraindetail></physicssettings></show>"
        "<select><nonrenderable>true</nonrenderable><singleWeightBones>false</singleWeightBones>"
        "<terrainDecals>false</terrainDecals><lights>false</lights></select>"));
    struct Case
    {
        int32_t id;
        bool on;
    };
    const Case cases[] = {
        {6102, true},  {6103, true},  {6206, true},  {6205, true},  {6114, true},  {6115, false},
        {6122, false}, {6127, false}, {6129, true},  {6124, true},  {6133, true},  {6132, false},
        {6147, true},  {6145, true},  {6144, false}, {6149, true},  {6158, false}, {6159, false},
        {6148, false}, {6150, true},  {6155, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checked(frame, c.id), c.on) << c.id;
}

TEST_F(EditorMenuBar, EachShortcutContextShowsAndArmsItsOwnShortcuts)
{
    EditorFrame* frame = built.build(settingsText());
    // The constructor's last step: scene editing.
    EXPECT_EQ(frame->getShortcutMask(), ShortcutContext::SCENE);
    EXPECT_EQ(label(frame, 6000), "&Open...\tCtrl+O");
    EXPECT_EQ(label(frame, 6002), "&Save &As...\tCtrl+Shift+S");
    EXPECT_EQ(label(frame, 6003), "&Exit\tAlt+F4");
    EXPECT_EQ(label(frame, 6071), "&Paste (Preserve World Transformation)\tAlt+Ctrl+V");
    EXPECT_EQ(label(frame, 6060), "Replace...\tCtrl+W");
    EXPECT_EQ(label(frame, 6012), "&Light\tCtrl+L");
    EXPECT_EQ(label(frame, 5999), "&New");
    EXPECT_EQ(label(frame, 6255), "&Online Documentation...\tF1");
    EXPECT_TRUE(frame->areMenuAcceleratorsLive());

    // A text field takes the keys: no accelerator, the toolkit's own ones of the labels included,
    // while the labels keep their texts.
    frame->enableShortcuts(0);
    EXPECT_EQ(frame->getShortcutMask(), 0u);
    EXPECT_FALSE(frame->areMenuAcceleratorsLive());
    EXPECT_EQ(label(frame, 6001), "&Save\tCtrl+S");
    frame->enableShortcuts(ShortcutContext::SCENE);
    EXPECT_TRUE(frame->areMenuAcceleratorsLive());

    // First-person mode has no File or Edit shortcuts.
    frame->enableShortcuts(ShortcutContext::FIRST_PERSON);
    EXPECT_EQ(label(frame, 6001), "&Save");
    EXPECT_EQ(label(frame, 6003), "&Exit");
    frame->enableShortcuts(ShortcutContext::TERRAIN_EDIT);
    EXPECT_EQ(label(frame, 6001), "&Save\tCtrl+S");
}

TEST_F(EditorMenuBar, StoredShortcutsShowInTheMenuAndAreWrittenBack)
{
    EditorFrame* frame = built.build(settingsText(
        "<shortcuts><item id=\"saveFile\" binding=\"Ctrl+Alt+K\"/><item id=\"undo\" binding=\"\"/></shortcuts>"));
    EXPECT_EQ(label(frame, 6001), "&Save\tAlt+Ctrl+K");
    EXPECT_EQ(label(frame, 6004), "&Undo");
    DomXMLFile written;
    ASSERT_TRUE(built.close(written));
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(1)#id", false), "saveFile");
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(1)#binding", false), "Alt+Ctrl+K");
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(4)#binding", false), "");
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(67)#id", false), "toggleSoftShadows");
    EXPECT_STREQ(written.getValue("editor.shortcuts.item(67)#binding", false), "Alt+T");

    // The next start takes them up again.
    const std::string text = testutil::readFileBytes(built.settingsFile());
    frame = built.build(text);
    EXPECT_EQ(label(frame, 6001), "&Save\tAlt+Ctrl+K");
    EXPECT_EQ(label(frame, 6004), "&Undo");
    EXPECT_EQ(label(frame, 6005), "&Redo\tCtrl+Y");
}

TEST_F(EditorMenuBar, RecentFilesComeInTheStoredOrder)
{
    EditorFrame* frame = built.build(settingsText("<file_recent files=\"/a/one.i3d;/b/two.i3d;/c/three.i3d\"/>"));
    wxMenu* recent = frame->getRecentFilesMenu();
    ASSERT_EQ(recent->GetMenuItemCount(), 3u);
    EXPECT_EQ(recent->FindItemByPosition(0)->GetId(), 5051);
    EXPECT_TRUE(recent->FindItemByPosition(0)->GetItemLabel().Contains("/a/one.i3d"));
    EXPECT_TRUE(recent->FindItemByPosition(2)->GetItemLabel().Contains("/c/three.i3d"));
}

TEST_F(EditorMenuBar, DetachableMenusHaveOneHiddenPaneAndOneDetachItemEach)
{
    EditorFrame* frame = built.build(settingsText());
    wxAuiManager& manager = frame->getAuiManager();
    for (const char* path : FLOATING_PATHS)
    {
        const wxAuiPaneInfo& pane = manager.GetPane(wxString("FloatingMenu - ") + path);
        ASSERT_TRUE(pane.IsOk()) << path;
        EXPECT_FALSE(pane.IsShown()) << path;
        EXPECT_EQ(pane.caption, path);
        EXPECT_NE(dynamic_cast<FloatingMenuWindow*>(pane.window), nullptr) << path;
    }
    EXPECT_EQ(frame->getMenuPath(frame->getBehaviorMenu()), "View > Texture Streaming > Behavior");
    EXPECT_EQ(frame->getMenuPath(frame->getRecentFilesMenu()), "File > Recent Files");
    wxMenu loose;
    EXPECT_EQ(frame->getMenuPath(&loose), "");
    EXPECT_FALSE(frame->addFloatingMenu(&loose));

    // A second call finds the pane and the item in place.
    wxMenu* show = frame->getShowMenu();
    const size_t count = show->GetMenuItemCount();
    EXPECT_TRUE(endsWithDetachItem(show));
    EXPECT_FALSE(frame->addFloatingMenu(show));
    EXPECT_EQ(show->GetMenuItemCount(), count);

    // The panel shows the menu's items without its closing detach item, with their marks.
    const wxAuiPaneInfo& pane = manager.GetPane("FloatingMenu - View > Show");
    FloatingMenuWindow* window = dynamic_cast<FloatingMenuWindow*>(pane.window);
    ASSERT_EQ(window->getShownItems().size(), count - 2);
    EXPECT_EQ(window->getShownItems().front()->GetId(), 6114);
    EXPECT_EQ(window->getShownItems().back()->GetId(), 6129);
}

TEST_F(EditorMenuBar, DetachingShowsTheMenuAtTheMouseAndKeepsItOnTheScreen)
{
    EditorFrame* frame = built.buildAndShow(settingsText());
    wxAuiManager& manager = frame->getAuiManager();
    const wxRect area = wxDisplay(0u).GetClientArea();
    // The person picks "Detach Menu" with the mouse in the lowest row of the screen: the menu would
    // open below the screen's edge, so it opens with its bottom on that edge.
    ASSERT_TRUE(editor_harness::runCommand("xdotool mousemove --sync 300 " + std::to_string(area.height - 1)));
    wxMenu* show = frame->getShowMenu();
    wxMenuItem* detach = show->FindItemByPosition(show->GetMenuItemCount() - 1);
    ASSERT_TRUE(frame->ProcessCommand(detach));
    wx_test::processEvents();
    wxAuiPaneInfo& pane = manager.GetPane("FloatingMenu - View > Show");
    EXPECT_TRUE(pane.IsShown());
    EXPECT_TRUE(pane.IsFloating());
    EXPECT_EQ(pane.floating_pos.x, 300);
    EXPECT_EQ(pane.floating_pos.y, area.height - pane.best_size.y);

    // Picked again while it is out, it stays where it is.
    ASSERT_TRUE(editor_harness::runCommand("xdotool mousemove --sync 10 10"));
    ASSERT_TRUE(frame->ProcessCommand(detach));
    wx_test::processEvents();
    EXPECT_EQ(manager.GetPane("FloatingMenu - View > Show").floating_pos.x, 300);

    // Clicking a row of the panel works the menu item.
    std::vector<int> commands;
    frame->Bind(wxEVT_MENU, [&commands](wxCommandEvent& event) {
        commands.push_back(event.GetId());
        event.Skip();
    });
    FloatingMenuWindow* window = dynamic_cast<FloatingMenuWindow*>(pane.window);
    wxMenuItem* lights = show->FindItem(6114);
    ASSERT_FALSE(lights->IsChecked());
    window->runItem(lights);
    EXPECT_TRUE(lights->IsChecked());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], 6114);
    // A disabled item sends nothing.
    wxMenuItem* undo = frame->getEditMenu()->FindItem(6004);
    window->runItem(undo);
    EXPECT_EQ(commands.size(), 1u);
}

TEST_F(EditorMenuBar, TheFramesMenuServicesSetTheMarksAndTheirFloatingCopies)
{
    EditorFrame* frame = built.build(settingsText());
    FloatingMenuWindow* showWindow =
        dynamic_cast<FloatingMenuWindow*>(frame->getAuiManager().GetPane("FloatingMenu - View > Show").window);
    ASSERT_NE(showWindow, nullptr);

    frame->setMenuCheck(6114, true);
    EXPECT_TRUE(checked(frame, 6114));
    // The floating copy of Show follows: its first row is Lights.
    ASSERT_EQ(showWindow->getShownItems().front()->GetId(), 6114);
    wxCheckBox* lights = dynamic_cast<wxCheckBox*>(showWindow->getControls().front());
    ASSERT_NE(lights, nullptr);
    EXPECT_TRUE(lights->GetValue());
    frame->setMenuCheck(6114, false);
    EXPECT_FALSE(lights->GetValue());
    frame->setMenuCheck(6103, true);
    EXPECT_TRUE(checked(frame, 6103));
    // Not a switch item: passed over.
    frame->setMenuCheck(6207, true);
    EXPECT_FALSE(checked(frame, 6207));
    frame->setPhysicsTerrainChecks(true, false, true);
    EXPECT_TRUE(checked(frame, 6144));
    EXPECT_FALSE(checked(frame, 6145));
    EXPECT_TRUE(checked(frame, 6146));

    frame->setShadedMode(true);
    EXPECT_TRUE(checked(frame, EditorCommandId::WIREFRAME));
    frame->setUpdatingMenus(true);
    frame->setShadedMode(false);
    EXPECT_TRUE(checked(frame, EditorCommandId::WIREFRAME));
    frame->setUpdatingMenus(false);
    frame->setShadedMode(false);
    EXPECT_TRUE(checked(frame, EditorCommandId::SHADED));

    frame->setTextureStreamingBehaviorCheck(2);
    for (int32_t id = 6200; id <= 6203; ++id)
        EXPECT_EQ(checked(frame, id), id == 6202) << id;

    // Debug views: mode 21 is the depth view; mode 0 only Default.
    frame->setDebugVisualizationCheck(21);
    EXPECT_FALSE(checked(frame, 6160));
    for (int32_t id = 6161; id <= 6198; ++id)
        EXPECT_EQ(checked(frame, id), id == 6178) << id;
    frame->setDebugVisualizationCheck(5);
    EXPECT_TRUE(checked(frame, 6165));
    EXPECT_FALSE(checked(frame, 6178));
    frame->setDebugVisualizationCheck(0);
    EXPECT_TRUE(checked(frame, 6160));
    for (int32_t id = 6161; id <= 6198; ++id)
        EXPECT_FALSE(checked(frame, id)) << id;
    EXPECT_EQ(EditorFrame::getDebugVisualizationId(18), 6179);
    EXPECT_EQ(EditorFrame::getDebugVisualizationId(19), 6180);
    EXPECT_EQ(EditorFrame::getDebugVisualizationId(20), 6181);
    EXPECT_EQ(EditorFrame::getDebugVisualizationId(38), 6198);
    EXPECT_EQ(EditorFrame::getDebugVisualizationId(39), -1);

    frame->setStatusText("Gel\xC3\xA4nde", 2);
    frame->setStatusText("ignored", 3);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(2), wxString::FromUTF8("Gel\xC3\xA4nde"));
}

TEST(EditorSaveFileName, TheStemLosesLettersTheEngineCannotCarry)
{
    struct Case
    {
        const char* chosen;
        const char* cleaned;
    };
    const Case cases[] = {
        {"C:\\maps\\M\xC3\xBCller Hof.i3d", "C:/maps/Mueller Hof.i3d"},
        {"/maps/\xC3\x84pfel-\xC3\x96l-\xC3\x9C" "ber.i3d", "/maps/Aepfel-Oel-Ueber.i3d"},
        {"/maps/caf\xC3\xA9 \xC3\xA0 la gr\xC3\xA8ve.i3d", "/maps/cafe a la greve.i3d"},
        {"/maps/\xE5\x9C\xB0\xE5\x9B\xBE.i3d", "/maps/untitled.i3d"},
        {"/maps/stra\xC3\x9F" "e.i3d", "/maps/strae.i3d"},
        {"/m\xC3\xA4ps/plain", "/m\xC3\xA4ps/plain"},
        {"/maps.v2/scene", "/maps.v2/scene"},
        {"/maps/scene.tar.i3d", "/maps/scene.tar.i3d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorFrame::cleanSaveFilePath(c.chosen), c.cleaned) << c.chosen;
}
}

namespace editor_menu_bar_test
{
TEST_F(EditorMenuBar, PlainKeysTheEditorCoreGetsReachEveryLiveRowOfTheFrame)
{
    EditorFrame* frame = built.build(settingsText());
    std::vector<int> commands;
    frame->Bind(wxEVT_MENU, [&commands](wxCommandEvent& event) { commands.push_back(event.GetId()); });
    EditorKeyEvent key;
    key.keyCode = 'B';
    frame->getEditor()->onKeyDown(key);
    EXPECT_EQ(commands, (std::vector<int>{6029, 6055}));
    commands.clear();
    key.keyCode = 'H';
    key.shift = true;
    frame->getEditor()->onKeyDown(key);
    EXPECT_EQ(commands, std::vector<int>{6013});
    // In first-person mode Escape leaves it; while a text field has the keys nothing is sent.
    commands.clear();
    frame->enableShortcuts(ShortcutContext::FIRST_PERSON);
    key.keyCode = WXK_ESCAPE;
    key.shift = false;
    frame->getEditor()->onKeyDown(key);
    EXPECT_EQ(commands, std::vector<int>{6019});
    commands.clear();
    frame->enableShortcuts(0);
    frame->getEditor()->onKeyDown(key);
    EXPECT_TRUE(commands.empty());
}
}
