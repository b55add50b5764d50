#pragma once
// The console's upper pane: a read-only rich text control that shows every message of the log hub,
// errors in red and warnings in orange, with a popup menu to clear it and to filter it by level.
// Messages arrive from any thread; they are queued under a lock and moved into the control when the
// window gets its next idle event on the user-interface thread, so a logging thread never waits for
// the interface. The frame registers the window with the log hub and removes it before the window
// goes.
#include <cstdint>
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "base/misc/CriticalSection.h"
#include "base/misc/Log.h"

class wxContextMenuEvent;
class wxIdleEvent;

class EditorLog : public wxTextCtrl, public ILogSink
{
public:
    // Message kinds, also the bits of the level mask.
    static constexpr int32_t KIND_MESSAGE = 1;
    static constexpr int32_t KIND_WARNING = 2;
    static constexpr int32_t KIND_ERROR = 4;
    // The popup menu's commands; the window handles them itself, so they never reach the frame's
    // commands that share these ids.
    static constexpr int CLEAR_LOG_ID = 6067;
    static constexpr int LEVEL_ERROR_ID = 6068;
    static constexpr int LEVEL_WARNING_ID = 6069;
    static constexpr int LEVEL_ALL_ID = 6070;

    explicit EditorLog(wxWindow* parent);
    ~EditorLog() override;

    // ILogSink: each queues exactly length bytes of text with its kind; safe on any thread.
    void print(const char* text, uint32_t length) override;
    void printWarning(const char* text, uint32_t length) override;
    void printError(const char* text, uint32_t length) override;
    bool open() override { return true; }
    void flush() override {}

    // Moves the queued messages into the control, those the level filter lets through in their
    // colours, and keeps all of them in the history.
    void onIdle(wxIdleEvent& event);
    // The popup menu "Scripting" with "&Clear" and the "Log Level" choice.
    void onContextMenu(wxContextMenuEvent& event);
    // Empties the control and the history; queued messages still come at the next idle event.
    void onClearLog(wxCommandEvent& event);
    // A new level filter: the control is emptied and the whole history is shown again through it at
    // the next idle event.
    void onLogLevel(wxCommandEvent& event);

    uint32_t getLevelMask() const { return levelMask; }

private:
    void queue(int32_t kind, const char* text, uint32_t length);

    CriticalSection queueLock;
    uint32_t levelMask = KIND_MESSAGE | KIND_WARNING | KIND_ERROR;
    // Guarded by queueLock; always of one length.
    std::vector<int32_t> pendingKinds;
    std::vector<std::string> pendingTexts;
    // Every message taken from the queue since the start or the last clear, shown or not; only the
    // user-interface thread touches them.
    std::vector<int32_t> historyKinds;
    std::vector<std::string> historyTexts;
};
