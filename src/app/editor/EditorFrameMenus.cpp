// The main frame's menu bar, keyboard shortcuts, detachable menus and the services the frame offers
// the rest of the editor: dialogs, status text and the marks of the View menu.
#include "app/editor/EditorFrame.h"

#include <algorithm>

#include <gtk/gtk.h>

#include <wx/aui/framemanager.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/editor/EditorCommandIds.h"
#include "app/editor/EditorMenuTables.h"
#include "app/editor/EditorMessageBox.h"
#include "app/editor/EditorShortcuts.h"
#include "app/editor/EditorUtil.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/control/EditorScriptCtrl.h"
#include "app/editor/control/FloatingMenuWindow.h"
#include "app/editor/control/ShortcutTable.h"
#include "base/3d/renderer/TextureStreamingManager.h"
#include "base/io/DomXMLFile.h"
#include "base/misc/TextTranslator.h"

namespace editor_frame_menus_detail
{
wxString translated(const char* key)
{
    return wxString::FromUTF8(TextTranslator::getInstance().translate(key));
}

std::string toUtf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The user data of a "Detach Menu" item: the floating pane it shows.
class DetachMenuData : public wxObject
{
public:
    explicit DetachMenuData(const wxString& paneName) : paneName(paneName) {}
    wxString paneName;
};

// The items whose texts show the shortcut of the current context.
const int32_t SHORTCUT_LABEL_ITEMS[] = {5999, 6000, 6001, 6002, 6003, 6004, 6005, 6060,
                                        6006, 6007, 6008, 6071, 6009, 6010, 6011, 6012};

// The View menu items whose marks follow the editor's switches.
bool isSwitchItem(int32_t id)
{
    return id == 6103 || id == 6205 || id == 6206 || (id >= 6114 && id <= 6129) || (id >= 6132 && id <= 6147) ||
           (id >= 6148 && id <= 6159) || id == 6199;
}

const int32_t MODE_TOOLS_RELEASE_ORDER[] = {6092, 6090, 6093, 6089, 6091, 6094};

// A Window menu panel entry, collected before it is appended in sorted order.
struct PanelEntry
{
    int32_t id;
    std::string label;
    wxMenu* submenu;
};

// Builds menus from table rows. Submenus are remembered by the English label path of the rows
// ("&View/Show"), so the frame can keep the ones it changes later.
class MenuBuilder
{
public:
    explicit MenuBuilder(DomXMLFile* settings) : settings(settings) {}

    // Appends rows [index, end of the table or the matching EndSubmenu) to the menu.
    void build(wxMenu* menu, const MenuTable& table, size_t& index, const std::string& path)
    {
        std::vector<PanelEntry> panels;
        bool panelsAppended = false;
        auto appendPanels = [&]() {
            if (panelsAppended || panels.empty())
                return;
            panelsAppended = true;
            std::stable_sort(panels.begin(), panels.end(), [](const PanelEntry& a, const PanelEntry& b) {
                return EditorUtil::lessByFoldedLabel(a.label, b.label);
            });
            for (const PanelEntry& entry : panels)
            {
                if (entry.submenu != nullptr)
                    menu->AppendSubMenu(entry.submenu, wxString::FromUTF8(entry.label.c_str()));
                else
                    menu->Append(entry.id, wxString::FromUTF8(entry.label.c_str()));
            }
        };
        while (index < table.count)
        {
            const MenuRow& row = table.rows[index++];
            if (row.kind == MenuRowKind::EndSubmenu)
                break;
            if (!row.sortedPanel)
                appendPanels();
            switch (row.kind)
            {
            case MenuRowKind::Separator:
                menu->AppendSeparator();
                break;
            case MenuRowKind::Submenu:
            {
                wxMenu* submenu = new wxMenu();
                const std::string subPath = path + "/" + row.label;
                submenus[subPath] = submenu;
                build(submenu, table, index, subPath);
                if (row.sortedPanel)
                {
                    panels.push_back({-1, toUtf8(translated(row.label)), submenu});
                    break;
                }
                wxMenuItem* item = menu->AppendSubMenu(submenu, translated(row.label),
                                                       row.help[0] != '\0' ? translated(row.help) : wxString());
                submenuItems[subPath] = item;
                break;
            }
            case MenuRowKind::Item:
            case MenuRowKind::Check:
            case MenuRowKind::Radio:
            {
                if (row.sortedPanel)
                {
                    panels.push_back({row.id, toUtf8(translated(row.label)), nullptr});
                    break;
                }
                const wxItemKind kind = row.kind == MenuRowKind::Check   ? wxITEM_CHECK
                                        : row.kind == MenuRowKind::Radio ? wxITEM_RADIO
                                                                         : wxITEM_NORMAL;
                const wxString help = row.help[0] != '\0' ? translated(row.help) : wxString();
                wxMenuItem* item = menu->Append(row.id, translated(row.label), help, kind);
                if (row.stateKey != nullptr)
                {
                    const bool on = settings != nullptr ? settings->getBool(row.stateKey, row.stateDefault)
                                                        : row.stateDefault;
                    item->Check(on);
                }
                else if (kind == wxITEM_CHECK)
                {
                    item->Check(false);
                }
                if (row.disabled)
                    item->Enable(false);
                break;
            }
            case MenuRowKind::EndSubmenu:
                break;
            }
        }
        appendPanels();
    }

    wxMenu* submenu(const std::string& path) const
    {
        const auto found = submenus.find(path);
        return found != submenus.end() ? found->second : nullptr;
    }
    wxMenuItem* submenuItem(const std::string& path) const
    {
        const auto found = submenuItems.find(path);
        return found != submenuItems.end() ? found->second : nullptr;
    }

private:
    DomXMLFile* settings;
    std::map<std::string, wxMenu*> submenus;
    std::map<std::string, wxMenuItem*> submenuItems;
};
}

void EditorFrame::registerDefaultShortcuts()
{
    ShortcutTable& table = ShortcutTable::getInstance();
    table.clear();
    registerDefaultShortcutRows(table);
}

uint32_t EditorFrame::getViewModeShortcutMask() const
{
    // The first-person camera mode gives its own context once the editor has that mode.
    if (editor != nullptr && editor->isMagnifierActive())
        return ShortcutContext::PIXEL_MAGNIFIER;
    return ShortcutContext::SCENE;
}

void EditorFrame::enableShortcuts(uint32_t mask)
{
    shortcutMask = mask;
    if (!shortcutsEnabled || mask == 0)
    {
        // The menu labels keep their shortcut texts, but none of the keys may reach a command: the
        // toolkit turns label shortcuts into accelerators of its own, which go off the window too.
        SetAcceleratorTable(wxAcceleratorTable());
        setMenuAcceleratorsLive(false);
        return;
    }
    const ShortcutTable& table = ShortcutTable::getInstance();
    if (wxMenuBar* bar = GetMenuBar())
    {
        for (int32_t id : editor_frame_menus_detail::SHORTCUT_LABEL_ITEMS)
        {
            if (wxMenuItem* item = bar->FindItem(id))
                table.updateMenuItemLabel(item, mask);
        }
    }
    SetAcceleratorTable(table.buildAcceleratorTable(mask));
    setMenuAcceleratorsLive(true);
}

void EditorFrame::setMenuAcceleratorsLive(bool live)
{
    GtkWidget* widget = GetHandle();
    if (widget == nullptr || !GTK_IS_WINDOW(widget))
        return;
    GtkWindow* window = GTK_WINDOW(widget);
    if (live)
    {
        for (void* group : removedAccelGroups)
        {
            gtk_window_add_accel_group(window, static_cast<GtkAccelGroup*>(group));
            g_object_unref(group);
        }
        removedAccelGroups.clear();
        return;
    }
    // The list belongs to the window and changes as groups are removed, so it is copied first.
    std::vector<GtkAccelGroup*> groups;
    for (GSList* node = gtk_accel_groups_from_object(G_OBJECT(widget)); node != nullptr; node = node->next)
        groups.push_back(static_cast<GtkAccelGroup*>(node->data));
    for (GtkAccelGroup* group : groups)
    {
        g_object_ref(group);
        gtk_window_remove_accel_group(window, group);
        removedAccelGroups.push_back(group);
    }
}

void EditorFrame::onScriptLineFocus(wxFocusEvent& event)
{
    // Typing into the script line must not run commands, and Ctrl+C there copies text.
    enableShortcuts(0);
    event.Skip();
}

void EditorFrame::onScriptLineFocusLost(wxFocusEvent& event)
{
    enableShortcuts(getViewModeShortcutMask());
    event.Skip();
}

void EditorFrame::bindCommands()
{
    Bind(wxEVT_ERASE_BACKGROUND, &EditorFrame::onSkipEvent, this);
    Bind(wxEVT_SIZE, &EditorFrame::onSkipEvent, this);
    Bind(wxEVT_KEY_DOWN, &EditorFrame::onSkipEvent, this);
    Bind(wxEVT_MENU, &EditorFrame::onExit, this, EditorCommandId::EXIT);

    // The Edit menu's structural edits and the Create menu's nodes, also reached through their
    // keyboard shortcuts.
    struct EditorAction
    {
        int32_t id;
        void (*run)(QsEditor& editor);
    };
    static const EditorAction EDITOR_ACTIONS[] = {
        {6006, [](QsEditor& e) { e.cutSelection(); }},
        {6007, [](QsEditor& e) { e.copySelection(); }},
        {6008, [](QsEditor& e) { e.paste(false); }},
        {6071, [](QsEditor& e) { e.paste(true); }},
        {6009, [](QsEditor& e) { e.duplicateSelection(); }},
        {6072, [](QsEditor& e) { e.deleteSelection(); }},
        // The Delete key removes the selected spline points instead while there are any.
        {6048, [](QsEditor& e) {
             if (e.getSplinePointSelectionNode() == nullptr)
                 e.deleteSelection();
             else
                 e.deleteSelectedSplinePoints(false);
         }},
        {6049, [](QsEditor& e) {
             if (e.getSplinePointSelectionNode() != nullptr)
                 e.deleteSelectedSplinePoints(true);
         }},
        {6039, [](QsEditor& e) { e.insertSplinePoint(false); }},
        {6040, [](QsEditor& e) { e.insertSplinePoint(true); }},
        {6041, [](QsEditor& e) { e.reverseSpline(); }},
        {6027, [](QsEditor& e) { e.mergeSplineEndpoints(); }},
        {6028, [](QsEditor& e) { e.toggleSplineClosed(); }},
        // Home and End: 22.5 degrees.
        {6033, [](QsEditor& e) { e.rotateSelectedSplines(0.3926991f); }},
        {6034, [](QsEditor& e) { e.rotateSelectedSplines(-0.3926991f); }},
        {6064, [](QsEditor& e) { e.setOriginToSplinePoint(); }},
        {6015, [](QsEditor& e) { e.groupSelection(false); }},
        {6016, [](QsEditor& e) { e.groupSelection(true); }},
        {6013, [](QsEditor& e) { e.setSelectionVisibility(true); }},
        {6014, [](QsEditor& e) { e.setSelectionVisibility(false); }},
        {6061, [](QsEditor& e) { e.resetSelectionTransform(4, 0.0f); }},
        {6062, [](QsEditor& e) { e.resetSelectionTransform(8, 0.0f); }},
        {6063, [](QsEditor& e) { e.resetSelectionTransform(12, 1.0f); }},
        {6240, [](QsEditor& e) { e.createNode(0); }},
        {6012, [](QsEditor& e) { e.createNode(1); }},
        {6241, [](QsEditor& e) { e.createNode(2); }},
        {6243, [](QsEditor& e) { e.createNode(4); }},
        {6244, [](QsEditor& e) { e.createNode(5); }},
        {6254, [](QsEditor& e) { e.createNode(12); }},
    };
    for (const EditorAction& action : EDITOR_ACTIONS)
    {
        auto run = action.run;
        Bind(
            wxEVT_MENU,
            [this, run](wxCommandEvent&) {
                if (QsEditor* core = getEditor())
                    run(*core);
            },
            action.id);
    }
}

void EditorFrame::onSkipEvent(wxEvent& event)
{
    event.Skip();
}

void EditorFrame::onExit(wxCommandEvent& /*event*/)
{
    Close(true);
}

void EditorFrame::buildMenuBar(DomXMLFile* settings)
{
    namespace detail = editor_frame_menus_detail;
    wxMenuBar* bar = new wxMenuBar();
    detail::MenuBuilder builder(settings);
    const MenuTable* tables = getEditorMenuTables();
    std::vector<wxMenu*> menus;
    for (size_t t = 0; t < getEditorMenuTableCount(); ++t)
    {
        wxMenu* menu = new wxMenu();
        size_t index = 0;
        builder.build(menu, tables[t], index, tables[t].title);
        menus.push_back(menu);
    }
    fileMenu = menus[0];
    editMenu = menus[1];
    createMenu = menus[2];
    viewMenu = menus[3];
    scriptsMenu = menus[4];
    windowMenu = menus[5];
    helpMenu = menus[6];
    recentFilesMenu = builder.submenu("&File/Recent &Files");
    primitivesMenu = builder.submenu("&Create/Primitives");
    cameraMenu = builder.submenu("&View/Camera");
    showMenu = builder.submenu("&View/Show");
    physicsSelectionMenu = builder.submenu("&View/Show/Physics Selection");
    selectableMenu = builder.submenu("&View/Selectable");
    profileMenu = builder.submenu("&View/Profile");
    debugMenu = builder.submenu("&View/Debug");
    textureStreamingMenu = builder.submenu("&View/Texture Streaming");
    textureStreamingItem = builder.submenuItem("&View/Texture Streaming");
    behaviorMenu = builder.submenu("&View/Texture Streaming/Behavior");
    toolbarsMenu = builder.submenu("&Window/Toolbars");

    loadRecentFiles(settings);
    fileHistory->UseMenu(recentFilesMenu);
    fileHistory->AddFilesToMenu(recentFilesMenu);

    // The Profile group has no item of its own choosing; the toolkit marks its first radio item.
    viewMenu->Check(EditorCommandId::SHADED, true);
    const TextureStreamingManager& streaming = TextureStreamingManager::getInstance();
    textureStreamingMenu->Check(EditorCommandId::TEXTURE_STREAMING_ENABLE, !streaming.paused);
    textureStreamingItem->Enable(!streaming.unavailable);
    for (uint32_t behavior = 0; behavior < 4; ++behavior)
        behaviorMenu->Check(EditorCommandId::TEXTURE_STREAMING_BEHAVIOR_FIRST + static_cast<int32_t>(behavior),
                            behavior == streaming.behavior);
    // The editor starts without a debug view.
    setDebugVisualizationCheck(0);

    for (size_t t = 0; t < menus.size(); ++t)
        bar->Append(menus[t], detail::translated(tables[t].title));
    SetMenuBar(bar);

    for (wxMenu* menu : {editMenu, createMenu, toolbarsMenu, windowMenu, showMenu, physicsSelectionMenu,
                         selectableMenu, profileMenu, debugMenu, behaviorMenu, textureStreamingMenu, viewMenu})
        addFloatingMenu(menu);
    rebuildPrimitivesMenu();
    rebuildScriptsMenu();
}

std::string EditorFrame::getMenuPath(wxMenu* menu) const
{
    namespace detail = editor_frame_menus_detail;
    if (menu == nullptr)
        return std::string();
    // A menu of the bar is named by its title there.
    auto ownTitle = [this](wxMenu* candidate) {
        wxString title = wxStripMenuCodes(candidate->GetTitle());
        if (title.empty() && candidate->GetParent() == nullptr)
        {
            if (wxMenuBar* bar = GetMenuBar())
            {
                for (size_t i = 0; i < bar->GetMenuCount(); ++i)
                {
                    if (bar->GetMenu(i) == candidate)
                        title = bar->GetMenuLabelText(i);
                }
            }
        }
        return title;
    };
    wxString path = ownTitle(menu);
    if (!path.empty())
        return detail::toUtf8(path);
    wxMenu* current = menu;
    while (wxMenu* parent = current->GetParent())
    {
        wxString label;
        for (wxMenuItem* item : parent->GetMenuItems())
        {
            if (item->GetSubMenu() == current)
            {
                label = item->GetItemLabelText();
                break;
            }
        }
        path = path.empty() ? label : label + " > " + path;
        const wxString parentTitle = ownTitle(parent);
        if (!parentTitle.empty())
        {
            path = parentTitle + " > " + path;
            break;
        }
        current = parent;
    }
    return detail::toUtf8(path);
}

bool EditorFrame::addFloatingMenu(wxMenu* menu)
{
    namespace detail = editor_frame_menus_detail;
    const std::string path = getMenuPath(menu);
    if (path.empty())
        return false;
    const wxString caption = wxString::FromUTF8(path.c_str());
    const wxString paneName = "FloatingMenu - " + caption;
    bool created = false;
    if (!auiManager.GetPane(paneName).IsOk())
    {
        FloatingMenuWindow* window = new FloatingMenuWindow(this, menu);
        window->rebuild();
        window->Fit();
        window->SetScrollbars(0, FromDIP(20), 0, 100);
        window->Show();
        // Wide enough for the longest label beside a scroll bar; a scrolled window alone would
        // give no more than its current size.
        wxSize best = window->GetSizer()->GetMinSize();
        best.x += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, window);
        auiManager.AddPane(window, wxAuiPaneInfo().Name(paneName).Caption(caption).BestSize(best).Hide());
        created = true;
    }
    const wxString detach = detail::translated("Detach Menu");
    const size_t count = menu->GetMenuItemCount();
    if (count == 0 || menu->FindItemByPosition(count - 1)->GetItemLabelText() != detach)
    {
        menu->AppendSeparator();
        wxMenuItem* item = menu->Append(wxID_ANY, detach, wxString());
        Bind(wxEVT_MENU, &EditorFrame::onDetachMenu, this, item->GetId(), wxID_ANY,
             new detail::DetachMenuData(paneName));
    }
    return created;
}

void EditorFrame::refreshFloatingMenu(wxMenu* menu)
{
    const std::string path = getMenuPath(menu);
    if (path.empty())
        return;
    wxAuiPaneInfo& pane = auiManager.GetPane("FloatingMenu - " + wxString::FromUTF8(path.c_str()));
    if (!pane.IsOk() || pane.window == nullptr)
        return;
    FloatingMenuWindow* window = dynamic_cast<FloatingMenuWindow*>(pane.window);
    if (window == nullptr)
        return;
    window->setMenu(menu);
    window->Freeze();
    window->rebuild();
    window->Layout();
    window->Thaw();
}

void EditorFrame::onDetachMenu(wxCommandEvent& event)
{
    const auto* data = dynamic_cast<const editor_frame_menus_detail::DetachMenuData*>(event.GetEventUserData());
    if (data == nullptr)
        return;
    wxAuiPaneInfo& pane = auiManager.GetPane(data->paneName);
    if (!pane.IsOk() || pane.window == nullptr || pane.IsShown())
        return;
    // At the mouse, but never reaching below the usable screen: a menu opened near the bottom would
    // otherwise float partly or wholly out of reach.
    wxPoint position = wxGetMousePosition();
    const int bottom = wxDisplay(0u).GetClientArea().GetHeight();
    if (position.y + pane.best_size.y > bottom)
        position.y = bottom - pane.best_size.y;
    pane.FloatingPosition(position).Float().Show();
    auiManager.Update();
}

wxMenuItem* EditorFrame::findViewMenuItem(int32_t id) const
{
    return viewMenu != nullptr ? viewMenu->FindItem(id) : nullptr;
}

void EditorFrame::setMenuCheck(int32_t id, bool checked)
{
    if (!editor_frame_menus_detail::isSwitchItem(id))
        return;
    wxMenuItem* item = findViewMenuItem(id);
    if (item == nullptr)
        return;
    item->Check(checked);
    refreshFloatingMenu(item->GetMenu());
}

void EditorFrame::setPhysicsTerrainChecks(bool base, bool detail, bool displacement)
{
    if (physicsSelectionMenu == nullptr)
        return;
    physicsSelectionMenu->Check(EditorCommandId::PHYSICS_TERRAIN_BASE, base);
    physicsSelectionMenu->Check(EditorCommandId::PHYSICS_TERRAIN_DETAIL, detail);
    physicsSelectionMenu->Check(EditorCommandId::PHYSICS_TERRAIN_DISPLACEMENT, displacement);
    refreshFloatingMenu(physicsSelectionMenu);
}

void EditorFrame::setShadedMode(bool wireframe)
{
    if (viewMenu == nullptr)
        return;
    if (!updatingMenus)
    {
        viewMenu->Check(wireframe ? EditorCommandId::WIREFRAME : EditorCommandId::SHADED, true);
        Refresh();
    }
    refreshFloatingMenu(viewMenu);
}

void EditorFrame::setTextureStreamingBehaviorCheck(uint32_t behavior)
{
    if (behaviorMenu == nullptr)
        return;
    for (uint32_t i = 0; i < 4; ++i)
        behaviorMenu->Check(EditorCommandId::TEXTURE_STREAMING_BEHAVIOR_FIRST + static_cast<int32_t>(i), i == behavior);
    refreshFloatingMenu(behaviorMenu);
}

int32_t EditorFrame::getDebugVisualizationId(uint32_t mode)
{
    switch (mode)
    {
    case 18:
        return 6179;
    case 19:
        return 6180;
    case 20:
        return 6181;
    case 21:
        return 6178;
    default:
        break;
    }
    if (mode > 38)
        return -1;
    return EditorCommandId::DEBUG_DEFAULT + static_cast<int32_t>(mode);
}

void EditorFrame::setDebugVisualizationCheck(uint32_t mode)
{
    if (debugMenu == nullptr)
        return;
    debugMenu->Check(EditorCommandId::DEBUG_DEFAULT, mode == 0);
    const int32_t id = getDebugVisualizationId(mode);
    for (wxMenuItem* entry : debugMenu->GetMenuItems())
    {
        wxMenu* submenu = entry->GetSubMenu();
        if (submenu == nullptr)
            continue;
        for (wxMenuItem* item : submenu->GetMenuItems())
        {
            if (item->IsCheckable())
                item->Check(item->GetId() == id);
        }
    }
    refreshFloatingMenu(debugMenu);
}

void EditorFrame::setStatusText(const char* text, int32_t field)
{
    wxStatusBar* bar = GetStatusBar();
    if (bar == nullptr || field < 0 || field >= bar->GetFieldsCount())
        return;
    bar->SetStatusText(wxString::FromUTF8(text != nullptr ? text : ""), field);
}

wxToolBar* EditorFrame::findToolBarWithTool(int32_t id) const
{
    for (wxWindow* window : toolbars)
    {
        wxToolBar* toolbar = dynamic_cast<wxToolBar*>(window);
        if (toolbar != nullptr && toolbar->FindById(id) != nullptr)
            return toolbar;
    }
    return nullptr;
}

void EditorFrame::setModeToolState(int32_t id, bool pressed)
{
    if (id < EditorCommandId::TOOL_MODE_SCULPT || id > EditorCommandId::TOOL_MODE_FOLIAGE)
        return;
    if (wxToolBar* toolbar = findToolBarWithTool(id))
        toolbar->ToggleTool(id, pressed);
}

void EditorFrame::enableModeTools(bool enable)
{
    for (int32_t id : editor_frame_menus_detail::MODE_TOOLS_RELEASE_ORDER)
        setModeToolState(id, false);
    for (int32_t id = EditorCommandId::TOOL_MODE_SCULPT; id <= EditorCommandId::TOOL_MODE_FOLIAGE; ++id)
    {
        if (wxToolBar* toolbar = findToolBarWithTool(id))
            toolbar->EnableTool(id, enable);
    }
}

void EditorFrame::setSnappingToolState(bool on)
{
    if (wxToolBar* toolbar = findToolBarWithTool(EditorCommandId::GRID_SNAPPING))
        toolbar->ToggleTool(EditorCommandId::GRID_SNAPPING, on);
}

std::string EditorFrame::showFileDialog(wxWindow* parent, const char* message, const char* wildcard)
{
    wxFileDialog dialog(parent, wxString::FromUTF8(message), wxString(), wxString(), wxString::FromUTF8(wildcard),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return std::string();
    return editor_frame_menus_detail::toUtf8(dialog.GetPath());
}

void EditorFrame::showOpenFilesDialog(wxWindow* parent, const char* message, const char* wildcard,
                                      std::vector<std::string>& paths)
{
    wxFileDialog dialog(parent, wxString::FromUTF8(message), wxString(), wxString(), wxString::FromUTF8(wildcard),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxArrayString chosen;
    dialog.GetPaths(chosen);
    for (const wxString& path : chosen)
        paths.push_back(editor_frame_menus_detail::toUtf8(path));
}

std::string EditorFrame::cleanSaveFilePath(const std::string& chosen)
{
    std::string path = chosen;
    std::replace(path.begin(), path.end(), '\\', '/');
    const size_t slash = path.rfind('/');
    const std::string folder = slash != std::string::npos ? path.substr(0, slash + 1) : std::string();
    const std::string name = slash != std::string::npos ? path.substr(slash + 1) : path;
    const size_t dot = name.rfind('.');
    std::string stem = dot != std::string::npos ? name.substr(0, dot) : name;
    const std::string extension = dot != std::string::npos ? name.substr(dot) : std::string();

    const char* const replacements[][2] = {
        {"\xC3\xA4", "ae"}, {"\xC3\xB6", "oe"}, {"\xC3\xBC", "ue"}, {"\xC3\x84", "Ae"}, {"\xC3\x96", "Oe"},
        {"\xC3\x9C", "Ue"}, {"\xC3\xA8", "e"},  {"\xC3\xA9", "e"},  {"\xC3\xA0", "a"},  {"\xC3\xA1", "a"},
    };
    for (const auto& replacement : replacements)
    {
        const std::string from = replacement[0];
        const std::string to = replacement[1];
        for (size_t at = stem.find(from); at != std::string::npos; at = stem.find(from, at + to.size()))
            stem.replace(at, from.size(), to);
    }
    stem.erase(std::remove_if(stem.begin(), stem.end(), [](char c) { return static_cast<unsigned char>(c) >= 128; }),
               stem.end());
    if (stem.empty())
        stem = "untitled";
    return folder + stem + extension;
}

std::string EditorFrame::showSaveFileDialog(wxWindow* parent, const char* message, const char* wildcard,
                                            int& filterIndex)
{
    namespace detail = editor_frame_menus_detail;
    wxFileDialog dialog(parent, wxString::FromUTF8(message), wxString(), wxString(), wxString::FromUTF8(wildcard),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
    dialog.SetFilterIndex(filterIndex);
    if (dialog.ShowModal() != wxID_OK)
        return std::string();
    const std::string chosen = detail::toUtf8(dialog.GetPath());
    const std::string cleaned = cleanSaveFilePath(chosen);
    if (cleaned != chosen)
    {
        const wxString cleanedPath = wxString::FromUTF8(cleaned.c_str());
        if (wxDirExists(cleanedPath))
            return std::string();
        if (wxFileExists(cleanedPath))
        {
            const std::string fileName = cleaned.substr(cleaned.rfind('/') + 1);
            const std::string caption = detail::toUtf8(detail::translated("Confirm ")) + (message != nullptr ? message : "");
            const std::string text = fileName + detail::toUtf8(detail::translated(" already exists.\n")) +
                                     detail::toUtf8(detail::translated("Do you want to replace it?"));
            if (showMessageDialog(this, caption.c_str(), text.c_str(), wxYES_NO | wxICON_WARNING) != wxID_YES)
                return std::string();
        }
    }
    filterIndex = dialog.GetFilterIndex();
    return cleaned;
}
