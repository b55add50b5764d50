// The shortcut table: which bindings become accelerators in which context, the shortcut texts of menu
// labels, the plain keys matched against key events, and the bindings read from and written to
// editor.xml, with the editor's built-in rows as the fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/menu.h>

#include "app/editor/EditorShortcuts.h"
#include "app/editor/control/ShortcutTable.h"
#include "base/io/DomXMLFile.h"
#include "support/WxTestEnvironment.h"

namespace shortcut_table_test
{
constexpr int ALT = ShortcutTable::FLAG_ALT;
constexpr int CTRL = ShortcutTable::FLAG_CTRL;
constexpr int SHIFT = ShortcutTable::FLAG_SHIFT;

// Records the commands sent to it.
class CommandRecorder : public wxEvtHandler
{
public:
    bool ProcessEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_MENU)
            commands.push_back(event.GetId());
        return true;
    }
    std::vector<int> commands;
};

wxKeyEvent keyDown(int keyCode, int flags)
{
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = keyCode;
    event.SetControlDown((flags & CTRL) != 0);
    event.SetShiftDown((flags & SHIFT) != 0);
    event.SetAltDown((flags & ALT) != 0);
    event.SetMetaDown((flags & ShortcutTable::FLAG_META) != 0);
    return event;
}

bool hasAccelerator(const std::vector<wxAcceleratorEntry>& accelerators, int flags, int key, int command)
{
    return std::any_of(accelerators.begin(), accelerators.end(), [&](const wxAcceleratorEntry& entry) {
        return entry.GetFlags() == flags && entry.GetKeyCode() == key && entry.GetCommand() == command;
    });
}

const ShortcutTable::Entry* findEntry(const std::string& id)
{
    for (const ShortcutTable::Entry& entry : ShortcutTable::getInstance().getEntries())
    {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

class ShortcutTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wx_test::environment->ready);
        table().clear();
        registerDefaultShortcutRows(table());
    }
    void TearDown() override { table().clear(); }
    static ShortcutTable& table() { return ShortcutTable::getInstance(); }

    // A settings document with the given elements below "editor".
    static bool loadSettings(DomXMLFile& file, const std::string& elements)
    {
        const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<editor>" + elements + "</editor>\n";
        return file.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "editor.xml", true);
    }
};

TEST_F(ShortcutTableTest, EveryBuiltInRowIsRegisteredInOrderWithItsDefaultsAndAcceleratorFlags)
{
    const DefaultShortcutRow* rows = getDefaultShortcutRows();
    const size_t count = getDefaultShortcutRowCount();
    ASSERT_EQ(count, 68u);
    const std::vector<ShortcutTable::Entry>& entries = table().getEntries();
    ASSERT_EQ(entries.size(), count);
    for (size_t i = 0; i < count; ++i)
    {
        const ShortcutTable::Entry& entry = entries[i];
        const DefaultShortcutRow& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(entry.id, row.name);
        EXPECT_EQ(entry.label, row.label);
        EXPECT_EQ(entry.binding.GetFlags(), row.flags);
        EXPECT_EQ(entry.binding.GetKeyCode(), row.keyCode);
        EXPECT_EQ(entry.bindingAlt.GetKeyCode(), row.altKeyCode);
        // Every binding carries the row's command, the empty alternative too.
        for (const wxAcceleratorEntry* binding :
             {&entry.binding, &entry.bindingAlt, &entry.defaultBinding, &entry.defaultBindingAlt})
            EXPECT_EQ(binding->GetCommand(), row.command);
        EXPECT_EQ(entry.defaultBinding.GetKeyCode(), entry.binding.GetKeyCode());
        EXPECT_EQ(entry.defaultBindingAlt.GetKeyCode(), entry.bindingAlt.GetKeyCode());
        // Rows with an alternative are live in scene editing and terrain edit mode.
        EXPECT_EQ(entry.contextMask, row.altKeyCode != 0 ? 9u : row.contextMask);
        EXPECT_EQ(entry.bindingIsAccelerator, (row.flags & ~SHIFT) != 0);
        EXPECT_EQ(entry.bindingAltIsAccelerator, row.altKeyCode != 0 && (row.altFlags & ~SHIFT) != 0);
    }
    // The toolkit's key codes the rows use.
    EXPECT_EQ(findEntry("bakedRotSelectNeg")->binding.GetKeyCode(), 312);
    EXPECT_EQ(findEntry("componentInsert")->bindingAlt.GetKeyCode(), 384);
    EXPECT_EQ(findEntry("cameraTransScaleNeg")->bindingAlt.GetKeyCode(), 390);
    EXPECT_EQ(findEntry("exit")->binding.GetKeyCode(), 343);
}

TEST_F(ShortcutTableTest, TheContextDecidesWhichRowsAreAccelerators)
{
    const std::vector<wxAcceleratorEntry> scene = table().getAcceleratorEntries(1);
    const std::vector<wxAcceleratorEntry> terrain = table().getAcceleratorEntries(8);
    const std::vector<wxAcceleratorEntry> both = table().getAcceleratorEntries(9);
    // Ctrl+R reverses the spline's points in the scene and picks the terrain value in terrain mode.
    EXPECT_TRUE(hasAccelerator(scene, CTRL, 'R', 6041));
    EXPECT_FALSE(hasAccelerator(scene, CTRL, 'R', 6017));
    EXPECT_TRUE(hasAccelerator(terrain, CTRL, 'R', 6017));
    EXPECT_FALSE(hasAccelerator(terrain, CTRL, 'R', 6041));
    EXPECT_TRUE(hasAccelerator(both, CTRL, 'R', 6017));
    EXPECT_TRUE(hasAccelerator(both, CTRL, 'R', 6041));
    EXPECT_TRUE(hasAccelerator(scene, ALT, WXK_F4, 6003));
    EXPECT_TRUE(hasAccelerator(scene, CTRL | ALT, 'V', 6071));
    // Plain and Shift-only keys are never accelerators.
    for (const std::vector<wxAcceleratorEntry>* accelerators : {&scene, &terrain, &both})
    {
        EXPECT_FALSE(hasAccelerator(*accelerators, SHIFT, 'H', 6013));
        for (const wxAcceleratorEntry& entry : *accelerators)
            EXPECT_NE(entry.GetFlags() & ~SHIFT, 0) << entry.GetCommand();
    }
    EXPECT_TRUE(table().getAcceleratorEntries(0).empty());
    EXPECT_TRUE(table().getAcceleratorEntries(2).empty());
}

TEST_F(ShortcutTableTest, MenuLabelsShowTheBindingOfTheFirstLiveRowOfTheirCommand)
{
    EXPECT_EQ(table().getShortcutText(6002, 1), "Ctrl+Shift+S");
    EXPECT_EQ(table().getShortcutText(6003, 1), "Alt+F4");
    EXPECT_EQ(table().getShortcutText(6003, 0), "");
    // No row for New; the terrain row of Ctrl+Shift+R is not live in the scene.
    EXPECT_EQ(table().getShortcutText(5999, 1), "");
    EXPECT_EQ(table().getShortcutText(6018, 1), "");
    EXPECT_EQ(table().getShortcutText(6018, 8), "Ctrl+Shift+R");

    wxMenu menu;
    wxMenuItem* save = menu.Append(6001, "&Save\tCtrl+Q");
    wxMenuItem* create = menu.Append(5999, "&New\tCtrl+N");
    table().updateMenuItemLabel(save, 1);
    table().updateMenuItemLabel(create, 1);
    EXPECT_EQ(save->GetItemLabel(), "&Save\tCtrl+S");
    EXPECT_EQ(create->GetItemLabel(), "&New");

    // A row whose binding was removed leaves its command without a shortcut text.
    table().getEntries()[1].binding.Set(0, 0, 6001);
    table().updateMenuItemLabel(save, 1);
    EXPECT_EQ(save->GetItemLabel(), "&Save");
}

TEST_F(ShortcutTableTest, PlainKeysReachEveryLiveRowWithTheSameKeyAndModifiers)
{
    struct Case
    {
        const char* what;
        int key;
        int flags;
        uint32_t mask;
        std::vector<int> commands;
    };
    const Case cases[] = {
        {"B: terrain radius and placement alignment", 'B', 0, 1, {6029, 6055}},
        {"S: stitch and placement scale", 'S', 0, 1, {6027, 6056}},
        {"Shift+H shows the node", 'H', SHIFT, 1, {6013}},
        {"Ctrl+H is an accelerator", 'H', CTRL, 1, {}},
        {"Shift+B matches no plain B", 'B', SHIFT, 1, {}},
        {"keypad Insert is the alternative", WXK_NUMPAD_INSERT, 0, 1, {6039}},
        {"Shift with keypad Delete", WXK_NUMPAD_DELETE, SHIFT, 9, {6049}},
        {"Escape in first-person mode", WXK_ESCAPE, 0, 2, {6019}},
        {"Escape in the scene", WXK_ESCAPE, 0, 1, {}},
        {"Escape in terrain mode", WXK_ESCAPE, 0, 8, {6022}},
        {"Enter freezes the magnifier", WXK_RETURN, 0, 4, {6021}},
        {"no context", 'B', 0, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CommandRecorder recorder;
        wxKeyEvent event = keyDown(c.key, c.flags);
        const int fired = table().handleKeyDown(event, &recorder, c.mask);
        EXPECT_EQ(recorder.commands, c.commands);
        EXPECT_EQ(fired, static_cast<int>(c.commands.size()));
        // A key no row took goes on to the focused control.
        EXPECT_EQ(event.GetSkipped(), c.commands.empty());
    }
}

TEST_F(ShortcutTableTest, StoredBindingTextsParseAsTheToolkitWritesThem)
{
    struct Case
    {
        const char* text;
        int flags;
        int key;
    };
    // Each case starts from Ctrl+Q.
    const Case cases[] = {
        {"", 0, 0},
        {"s", 0, 'S'},
        {"S", 0, 'S'},
        {"1", 0, '1'},
        {"+", 0, '+'},
        {"Ctrl+Shift+S", CTRL | SHIFT, 'S'},
        {"Ctrl+Backspace", CTRL, WXK_BACK},
        {"Ctrl+Back", CTRL, WXK_BACK},
        {"Num +", 0, WXK_NUMPAD_ADD},
        {"Shift+Num Delete", SHIFT, WXK_NUMPAD_DELETE},
        {"Alt+F4", ALT, WXK_F4},
        // "Page Up" is replaced first, which leaves a name the toolkit does not know.
        {"Num Page Up", CTRL, 'Q'},
        {"Ctrl+NoSuchKey", CTRL, 'Q'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        wxAcceleratorEntry binding(CTRL, 'Q', 6001);
        ShortcutTable::parseBinding(binding, c.text);
        EXPECT_EQ(binding.GetFlags(), c.flags);
        EXPECT_EQ(binding.GetKeyCode(), c.key);
        EXPECT_EQ(binding.GetCommand(), 6001);
    }
    wxAcceleratorEntry binding(CTRL, 'Q', 6001);
    ShortcutTable::parseBinding(binding, nullptr);
    EXPECT_EQ(binding.GetKeyCode(), 'Q');
}

TEST_F(ShortcutTableTest, EveryBuiltInBindingSurvivesASaveAndALoad)
{
    DomXMLFile file;
    ASSERT_TRUE(loadSettings(file, ""));
    table().save(file, "editor");
    EXPECT_STREQ(file.getValue("editor.shortcuts.item(2)#id", false), "saveAs");
    EXPECT_STREQ(file.getValue("editor.shortcuts.item(2)#binding", false), "Ctrl+Shift+S");
    EXPECT_STREQ(file.getValue("editor.shortcuts.item(2)#bindingAlt", false), "");
    // The toolkit writes keypad keys by their display names, which loading turns back.
    EXPECT_STREQ(file.getValue("editor.shortcuts.item(43)#bindingAlt", false), "Num Insert");

    // Every binding changed in the table comes back from the file.
    const std::vector<ShortcutTable::Entry> saved = table().getEntries();
    for (ShortcutTable::Entry& entry : table().getEntries())
    {
        entry.binding.Set(CTRL | ALT | SHIFT, 'K', entry.binding.GetCommand());
        entry.bindingAlt.Set(0, 0, entry.bindingAlt.GetCommand());
    }
    table().load(file, "editor");
    const std::vector<ShortcutTable::Entry>& loaded = table().getEntries();
    for (size_t i = 0; i < saved.size(); ++i)
    {
        SCOPED_TRACE(saved[i].id);
        EXPECT_EQ(loaded[i].binding.GetFlags(), saved[i].binding.GetFlags());
        EXPECT_EQ(loaded[i].binding.GetKeyCode(), saved[i].binding.GetKeyCode());
        EXPECT_EQ(loaded[i].bindingAlt.GetFlags(), saved[i].bindingAlt.GetFlags());
        EXPECT_EQ(loaded[i].bindingAlt.GetKeyCode(), saved[i].bindingAlt.GetKeyCode());
        EXPECT_EQ(loaded[i].bindingIsAccelerator, saved[i].bindingIsAccelerator);
        EXPECT_EQ(loaded[i].bindingAltIsAccelerator, saved[i].bindingAltIsAccelerator);
    }
}

TEST_F(ShortcutTableTest, LoadingTakesStoredBindingsByRowNameAndKeepsWhatIsNotStored)
{
    // A duplicate of row 34's name after the built-in rows: only the first row of a name is loaded.
    table().add(0, 'J', 7000, 9, "duplicate", "increaseTerrainRaidus");
    DomXMLFile file;
    ASSERT_TRUE(loadSettings(file, "<shortcuts>"
                                   "<item id=\"increaseTerrainRaidus\" binding=\"Ctrl+B\" bindingAlt=\"\"/>"
                                   "<item id=\"saveFile\" binding=\"\"/>"
                                   "<item id=\"componentInsert\" binding=\"J\"/>"
                                   "<item binding=\"Ctrl+U\"/>"
                                   "<item id=\"noSuchRow\" binding=\"Ctrl+U\"/>"
                                   "<other/>"
                                   "<item id=\"copy\" binding=\"Num Page Up\" bindingAlt=\"Shift+F2\"/>"
                                   "</shortcuts>"));
    table().load(file, "editor");

    const ShortcutTable::Entry* radius = findEntry("increaseTerrainRaidus");
    EXPECT_EQ(radius->binding.GetFlags(), CTRL);
    EXPECT_EQ(radius->binding.GetKeyCode(), 'B');
    EXPECT_TRUE(radius->bindingIsAccelerator);
    EXPECT_EQ(radius->defaultBinding.GetKeyCode(), 'B');
    EXPECT_EQ(radius->defaultBinding.GetFlags(), 0);
    EXPECT_EQ(table().getEntries().back().binding.GetKeyCode(), 'J');
    EXPECT_TRUE(hasAccelerator(table().getAcceleratorEntries(1), CTRL, 'B', 6029));

    // An empty text removes the binding; a missing alternative keeps the default one.
    EXPECT_EQ(findEntry("saveFile")->binding.GetKeyCode(), 0);
    EXPECT_EQ(table().getShortcutText(6001, 1), "");
    EXPECT_EQ(findEntry("componentInsert")->binding.GetKeyCode(), 'J');
    EXPECT_EQ(findEntry("componentInsert")->bindingAlt.GetKeyCode(), WXK_NUMPAD_INSERT);
    // Text the parser rejects keeps the binding; the element count reaches the item after "other".
    EXPECT_EQ(findEntry("copy")->binding.GetKeyCode(), 'C');
    EXPECT_EQ(findEntry("copy")->bindingAlt.GetKeyCode(), WXK_F2);
    EXPECT_EQ(findEntry("copy")->bindingAlt.GetFlags(), SHIFT);
    EXPECT_FALSE(findEntry("copy")->bindingAltIsAccelerator);

    // Nothing stored, or no document: nothing changes.
    DomXMLFile empty;
    ASSERT_TRUE(loadSettings(empty, "<grid enable=\"true\"/>"));
    table().load(empty, "editor");
    DomXMLFile none;
    table().load(none, "editor");
    EXPECT_EQ(findEntry("increaseTerrainRaidus")->binding.GetFlags(), CTRL);
}

TEST_F(ShortcutTableTest, SavingLeavesStoredItemsBeyondTheTableInTheFile)
{
    std::string items;
    for (int i = 0; i < 70; ++i)
        items += "<item id=\"extra" + std::to_string(i) + "\" binding=\"F3\"/>";
    DomXMLFile file;
    ASSERT_TRUE(loadSettings(file, "<shortcuts>" + items + "</shortcuts>"));
    table().load(file, "editor");
    table().save(file, "editor");
    EXPECT_EQ(file.getNumChildElements("editor.shortcuts"), 70u);
    EXPECT_STREQ(file.getValue("editor.shortcuts.item(67)#id", false), "toggleSoftShadows");
    EXPECT_STREQ(file.getValue("editor.shortcuts.item(68)#id", false), "extra68");
    EXPECT_STREQ(file.getValue("editor.shortcuts.item(69)#binding", false), "F3");
}
}
