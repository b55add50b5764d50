#pragma once
// The editor's one ordered list of keyboard shortcuts. Each entry ties a command id of the main frame
// to a binding and an alternative binding, keeps both built-in defaults and says in which input
// contexts it is live. Bindings with Ctrl, Alt or Meta become the frame's accelerator table; plain and
// Shift-only bindings are matched against key-down events, so they never take keys away from text
// fields; menu labels show the shortcut of their command. The frame registers the defaults, the
// editor core loads the user's bindings from editor.xml and the frame writes them back with its
// window layout. User-interface thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <wx/accel.h>

class DomXMLFile;
class wxEvtHandler;
class wxKeyEvent;
class wxMenuItem;

class ShortcutTable
{
public:
    // Modifier flags of a binding (the toolkit's accelerator flags; Meta is a bit of its own).
    static constexpr int FLAG_ALT = 1;
    static constexpr int FLAG_CTRL = 2;
    static constexpr int FLAG_SHIFT = 4;
    static constexpr int FLAG_META = 8;

    struct Entry
    {
        wxAcceleratorEntry binding;
        wxAcceleratorEntry bindingAlt;
        wxAcceleratorEntry defaultBinding;
        wxAcceleratorEntry defaultBindingAlt;
        // Already translated when the entry is added.
        std::string label;
        // The entry's name in editor.xml and the shortcut editor; never translated.
        std::string id;
        uint32_t contextMask = 0;
        bool bindingIsAccelerator = false;
        bool bindingAltIsAccelerator = false;

        // Recomputes both accelerator flags from the bindings' modifiers.
        void updateAcceleratorFlags();
    };

    static ShortcutTable& getInstance();

    // An entry without alternative binding.
    void add(int flags, int keyCode, int command, uint32_t contextMask, const std::string& label,
             const std::string& id);
    // An entry with both bindings; such entries are live in scene editing and terrain edit mode (9).
    void addWithAlternative(int flags, int keyCode, int altFlags, int altKeyCode, int command, const std::string& label,
                            const std::string& id);
    // Forgets every entry (a second frame of one process registers the defaults again).
    void clear() { entries.clear(); }

    // The bindings of the entries live in the mask that are accelerators, in table order.
    std::vector<wxAcceleratorEntry> getAcceleratorEntries(uint32_t mask) const;
    wxAcceleratorTable buildAcceleratorTable(uint32_t mask) const;
    // The menu item's label up to its first tab, then a tab and the shortcut text of its command
    // when there is one.
    void updateMenuItemLabel(wxMenuItem* item, uint32_t mask) const;
    // The display text of the binding of the first entry of the command live in the mask; empty when
    // that entry has no key or there is none. The alternative is never shown.
    std::string getShortcutText(int command, uint32_t mask) const;
    // Sends a menu command to the handler for every live non-accelerator binding that the key event
    // matches exactly; skips the event when none did, so the focused control still gets the key.
    // Returns how many commands were sent.
    int handleKeyDown(wxKeyEvent& event, wxEvtHandler* handler, uint32_t mask) const;

    // Reads the stored bindings below "<prefix>.shortcuts" by entry id; missing values keep what the
    // entry had, ids of no entry are passed over.
    void load(DomXMLFile& file, const char* prefix);
    // Writes every entry as "<prefix>.shortcuts.item(i)"; items beyond the table stay in the file.
    void save(DomXMLFile& file, const char* prefix) const;
    // Sets one binding from its stored text; null keeps it, empty removes it, text the toolkit cannot
    // parse keeps it. The command is never changed.
    static void parseBinding(wxAcceleratorEntry& binding, const char* text);
    // The stored text of a binding: the toolkit's untranslated accelerator text, empty without a key.
    static std::string toBindingText(const wxAcceleratorEntry& binding);

    const std::vector<Entry>& getEntries() const { return entries; }
    std::vector<Entry>& getEntries() { return entries; }

private:
    ShortcutTable() = default;

    std::vector<Entry> entries;
};
