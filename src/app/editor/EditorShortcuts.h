#pragma once
// The editor's built-in keyboard shortcuts: one row per shortcut in registration order, which is
// also the order of the shortcut editor's rows and of the items in editor.xml.
#include <cstddef>
#include <cstdint>

class ShortcutTable;

struct DefaultShortcutRow
{
    // Internal name: the row's identity in editor.xml and the shortcut editor.
    const char* name;
    // English display text, translated when the row is registered.
    const char* label;
    int flags;
    int keyCode;
    // Key code 0: no alternative binding.
    int altFlags;
    int altKeyCode;
    int32_t command;
    uint32_t contextMask;
};

// The rows, in registration order, and how many there are.
const DefaultShortcutRow* getDefaultShortcutRows();
size_t getDefaultShortcutRowCount();

// Appends every row to the table: rows with an alternative binding through addWithAlternative, the
// others through add.
void registerDefaultShortcutRows(ShortcutTable& table);
