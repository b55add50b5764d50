#include "app/editor/EditorLog.h"

#include <memory>

#include <wx/menu.h>
#include <wx/settings.h>

#include "base/misc/TextTranslator.h"

EditorLog::EditorLog(wxWindow* parent)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxPoint(0, 0), wxSize(150, 48),
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH | wxBORDER_NONE, wxDefaultValidator, "text")
{
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    Bind(wxEVT_IDLE, &EditorLog::onIdle, this);
    Bind(wxEVT_CONTEXT_MENU, &EditorLog::onContextMenu, this);
    Bind(wxEVT_MENU, &EditorLog::onClearLog, this, CLEAR_LOG_ID);
}

EditorLog::~EditorLog() = default;

void EditorLog::print(const char* text, uint32_t length)
{
    queue(KIND_MESSAGE, text, length);
}

void EditorLog::printWarning(const char* text, uint32_t length)
{
    queue(KIND_WARNING, text, length);
}

void EditorLog::printError(const char* text, uint32_t length)
{
    queue(KIND_ERROR, text, length);
}

void EditorLog::queue(int32_t kind, const char* text, uint32_t length)
{
    std::string copy(text != nullptr ? text : "", text != nullptr ? length : 0);
    ScopedLock lock(queueLock);
    pendingKinds.push_back(kind);
    pendingTexts.push_back(std::move(copy));
}

void EditorLog::onIdle(wxIdleEvent& event)
{
    event.Skip();
    std::vector<int32_t> kinds;
    std::vector<std::string> texts;
    {
        ScopedLock lock(queueLock);
        kinds.swap(pendingKinds);
        texts.swap(pendingTexts);
    }
    if (kinds.empty())
        return;

    const wxTextAttr defaultStyle = GetDefaultStyle();
    const wxTextAttr errorStyle(wxColour(255, 0, 0));
    const wxTextAttr warningStyle(wxColour(255, 127, 0));
    for (size_t i = 0; i < kinds.size(); ++i)
    {
        const int32_t kind = kinds[i];
        if ((static_cast<uint32_t>(kind) & levelMask) == 0)
            continue;
        if ((kind & KIND_ERROR) != 0)
            SetDefaultStyle(errorStyle);
        else if ((kind & KIND_WARNING) != 0)
            SetDefaultStyle(warningStyle);
        else
        {
            // An empty style resets the control's style; anything else would be merged into the
            // colour of the previous message.
            SetDefaultStyle(wxTextAttr());
            SetDefaultStyle(defaultStyle);
        }
        if (!texts[i].empty())
            AppendText(wxString::FromUTF8(texts[i].data(), texts[i].size()));
    }
    SetDefaultStyle(wxTextAttr());
    SetDefaultStyle(defaultStyle);

    historyKinds.insert(historyKinds.end(), kinds.begin(), kinds.end());
    historyTexts.insert(historyTexts.end(), std::make_move_iterator(texts.begin()),
                        std::make_move_iterator(texts.end()));
}

void EditorLog::onContextMenu(wxContextMenuEvent& event)
{
    const TextTranslator& translator = TextTranslator::getInstance();
    auto text = [&translator](const char* key) { return wxString::FromUTF8(translator.translate(key)); };
    std::unique_ptr<wxMenu> menu = std::make_unique<wxMenu>(text("Scripting"));
    menu->Append(CLEAR_LOG_ID, text("&Clear"));
    wxMenu* levels = new wxMenu();
    levels->AppendRadioItem(LEVEL_ERROR_ID, text("Error"));
    levels->AppendRadioItem(LEVEL_WARNING_ID, text("Warning"));
    levels->AppendRadioItem(LEVEL_ALL_ID, text("All"));
    menu->AppendSubMenu(levels, text("Log Level"));
    if ((levelMask & KIND_MESSAGE) != 0)
        levels->Check(LEVEL_ALL_ID, true);
    else if ((levelMask & KIND_WARNING) != 0)
        levels->Check(LEVEL_WARNING_ID, true);
    else
        levels->Check(LEVEL_ERROR_ID, true);

    Bind(wxEVT_MENU, &EditorLog::onLogLevel, this, LEVEL_ERROR_ID, LEVEL_ALL_ID);
    wxPoint position = event.GetPosition();
    position = position == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(position);
    PopupMenu(menu.get(), position);
    Unbind(wxEVT_MENU, &EditorLog::onLogLevel, this, LEVEL_ERROR_ID, LEVEL_ALL_ID);
}

void EditorLog::onClearLog(wxCommandEvent&)
{
    Clear();
    historyKinds.clear();
    historyTexts.clear();
}

void EditorLog::onLogLevel(wxCommandEvent& event)
{
    switch (event.GetId())
    {
    case LEVEL_ERROR_ID: levelMask = KIND_ERROR; break;
    case LEVEL_WARNING_ID: levelMask = KIND_WARNING | KIND_ERROR; break;
    default: levelMask = KIND_MESSAGE | KIND_WARNING | KIND_ERROR; break;
    }
    Clear();
    ScopedLock lock(queueLock);
    // The history goes back in front of the queue. Messages that arrived since the last idle event
    // stay behind it instead of being dropped: they have not been shown anywhere yet.
    historyKinds.insert(historyKinds.end(), pendingKinds.begin(), pendingKinds.end());
    historyTexts.insert(historyTexts.end(), std::make_move_iterator(pendingTexts.begin()),
                        std::make_move_iterator(pendingTexts.end()));
    pendingKinds.swap(historyKinds);
    pendingTexts.swap(historyTexts);
    historyKinds.clear();
    historyTexts.clear();
}
