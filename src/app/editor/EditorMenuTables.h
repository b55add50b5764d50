#pragma once
// The main frame's menu bar as data: each menu a list of rows in display order, a submenu's rows
// between its Submenu row and the matching EndSubmenu row. The frame builds the bar from these
// tables and the tests read the built bar back against them.
#include <cstddef>
#include <cstdint>

enum class MenuRowKind
{
    Item,
    Check,
    Radio,
    Separator,
    Submenu,
    EndSubmenu,
};

struct MenuRow
{
    MenuRowKind kind;
    // -1 for separators and submenus.
    int32_t id;
    // English texts, translated when the bar is built; "&" marks the mnemonic.
    const char* label;
    const char* help;
    // The settings switch whose value is the item's initial check mark (null: none), and its value
    // when the settings do not hold it.
    const char* stateKey;
    bool stateDefault;
    // Disabled when the bar is built.
    bool disabled;
    // A Window menu panel entry: these are collected and appended sorted by their folded labels.
    bool sortedPanel;
};

struct MenuTable
{
    // The title on the menu bar (English).
    const char* title;
    const MenuRow* rows;
    size_t count;
};

// The menus of the bar in their order: File, Edit, Create, View, Scripts, Window, Help.
const MenuTable* getEditorMenuTables();
size_t getEditorMenuTableCount();

// The labels of submenus the frame keeps and fills later.
namespace EditorMenuLabel
{
constexpr const char* RECENT_FILES = "Recent &Files";
constexpr const char* PRIMITIVES = "Primitives";
constexpr const char* CAMERA = "Camera";
constexpr const char* SHOW = "Show";
constexpr const char* PHYSICS_SELECTION = "Physics Selection";
constexpr const char* SELECTABLE = "Selectable";
constexpr const char* PROFILE = "Profile";
constexpr const char* DEBUG = "Debug";
constexpr const char* TEXTURE_STREAMING = "Texture Streaming";
constexpr const char* BEHAVIOR = "Behavior";
constexpr const char* TOOLBARS = "Toolbars";
}
