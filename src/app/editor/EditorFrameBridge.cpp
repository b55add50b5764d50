#include "app/editor/EditorFrameBridge.h"

#include <algorithm>

#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/toolbar.h>

#include "app/editor/EditorFrame.h"
#include "app/editor/EditorMessageBox.h"
#include "app/editor/control/ShortcutTable.h"
#include "app/editor/core/IEditorPanels.h"
#include "app/editor/core/IEditorFrame.h"

namespace editor_frame_bridge_detail
{
class Bridge : public IEditorFrame
{
public:
    explicit Bridge(EditorFrame* frame) : frame(frame) {}

    const std::string& getConfigXmlOverride() const override { return frame->getConfigXmlPath(); }
    void saveWindowLayout(DomXMLFile* settings) override { frame->saveWindowLayout(settings); }
    void rebuildScriptsMenu() override { frame->rebuildScriptsMenu(); }
    void rebuildScriptToolbars() override { frame->rebuildScriptToolbars(); }
    void setMenuCheck(int32_t id, bool checked) override { frame->setMenuCheck(id, checked); }
    void setShadedMode(bool wireframe) override { frame->setShadedMode(wireframe); }

    void setMenuItemHelp(int32_t id, const char* text) override
    {
        if (wxMenuItem* item = findMenuItem(id))
            item->SetHelp(wxString::FromUTF8(text));
    }

    void enableMenuItem(int32_t id, bool enabled) override
    {
        if (wxMenuItem* item = findMenuItem(id))
            item->Enable(enabled);
    }

    // The tool may sit on any of the frame's toolbars (plain or dockable ones); every copy of it
    // follows.
    void setToolShortHelp(int32_t id, const char* text) override
    {
        const wxString help = wxString::FromUTF8(text);
        forEachToolBar(
            [&](wxToolBar* bar) {
                if (bar->FindById(id) != nullptr)
                    bar->SetToolShortHelp(id, help);
            },
            [&](wxAuiToolBar* bar) {
                if (bar->FindTool(id) != nullptr)
                {
                    bar->SetToolShortHelp(id, help);
                    bar->Refresh(false);
                }
            });
    }

    void enableTool(int32_t id, bool enabled) override
    {
        forEachToolBar(
            [&](wxToolBar* bar) {
                if (bar->FindById(id) != nullptr)
                    bar->EnableTool(id, enabled);
            },
            [&](wxAuiToolBar* bar) {
                if (bar->FindTool(id) != nullptr)
                {
                    bar->EnableTool(id, enabled);
                    bar->Refresh(false);
                }
            });
    }

    void toggleTool(int32_t id, bool toggled) override
    {
        forEachToolBar(
            [&](wxToolBar* bar) {
                if (bar->FindById(id) != nullptr)
                    bar->ToggleTool(id, toggled);
            },
            [&](wxAuiToolBar* bar) {
                if (bar->FindTool(id) != nullptr)
                {
                    bar->ToggleTool(id, toggled);
                    bar->Refresh(false);
                }
            });
    }

    // The Camera submenu lists the scene's cameras once the frame collects them from the scene.
    void rebuildCameraMenu() override {}

    void setStatusText(const char* text, int32_t field) override { frame->setStatusText(text, field); }

    void setGridSnapping(bool on) override { toggleTool(GRID_SNAPPING_TOOL, on); }

    // Plain and Shift-only shortcuts of the frame's current context; the ones with Ctrl, Alt or Meta
    // are the frame's accelerators and never reach here.
    void dispatchShortcuts(const EditorKeyEvent& event) override
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = event.keyCode;
        key.SetControlDown(event.ctrl);
        key.SetShiftDown(event.shift);
        key.SetAltDown(event.alt);
        key.SetMetaDown(event.meta);
        ShortcutTable::getInstance().handleKeyDown(key, frame, frame->getShortcutMask());
    }

    int32_t showMessageDialog(const char* caption, const char* message, uint32_t style) override
    {
        return ::showMessageDialog(frame, caption, message, static_cast<long>(style));
    }

    void setTitle(const std::string& title) override { frame->SetTitle(wxString::FromUTF8(title.c_str())); }
    void addRecentFile(const std::string& path) override { frame->addRecentFile(path); }
    std::vector<std::string> showOpenFileDialog(const char* title, const char* filter, bool multiple) override
    {
        std::vector<std::string> paths;
        if (multiple)
            frame->showOpenFilesDialog(frame, title, filter, paths);
        else if (std::string path = frame->showFileDialog(frame, title, filter); !path.empty())
            paths.push_back(path);
        for (std::string& path : paths)
            std::replace(path.begin(), path.end(), '\\', '/');
        return paths;
    }
    std::string showSaveFileDialog(const char* title, const char* filter, int32_t& filterIndex) override
    {
        int index = filterIndex;
        std::string path = frame->showSaveFileDialog(frame, title, filter, index);
        filterIndex = index;
        return path;
    }

private:
    static constexpr int32_t GRID_SNAPPING_TOOL = 6087;

    wxMenuItem* findMenuItem(int32_t id) const
    {
        wxMenuBar* menuBar = frame->GetMenuBar();
        return menuBar != nullptr ? menuBar->FindItem(id) : nullptr;
    }

    template <typename PlainVisitor, typename AuiVisitor>
    void forEachToolBar(PlainVisitor plain, AuiVisitor aui) const
    {
        for (wxWindow* child : frame->GetChildren())
        {
            if (wxToolBar* bar = dynamic_cast<wxToolBar*>(child))
                plain(bar);
            else if (wxAuiToolBar* auiBar = dynamic_cast<wxAuiToolBar*>(child))
                aui(auiBar);
        }
    }

    EditorFrame* frame;
};
}

std::unique_ptr<IEditorFrame> createEditorFrameBridge(EditorFrame* frame)
{
    return std::make_unique<editor_frame_bridge_detail::Bridge>(frame);
}
