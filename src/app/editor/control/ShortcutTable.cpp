#include "app/editor/control/ShortcutTable.h"

#include <cstdio>
#include <map>

#include <wx/event.h>
#include <wx/menuitem.h>

#include "base/io/DomXMLFile.h"

namespace shortcut_table_detail
{
// The display names the toolkit shows, turned back into the names its parser takes. Applied in this
// order, each to the whole text, so a later row sees what the earlier ones made of it.
const char* const DISPLAY_TO_RAW_NAMES[][2] = {
    {"Backspace", "Back"},       {"Page Up", "PageUp"},         {"Page Down", "PageDown"},
    {"Num Lock", "Num_lock"},    {"Scroll Lock", "Scroll_lock"}, {"Num Space", "KP_Space"},
    {"Num Tab", "KP_Tab"},       {"Num Enter", "KP_Enter"},     {"Num Home", "KP_Home"},
    {"Num left", "KP_Left"},     {"Num Up", "KP_Up"},           {"Num Right", "KP_Right"},
    {"Num Down", "KP_Down"},     {"Num Page Up", "KP_PageUp"},  {"Num Page Down", "KP_PageDown"},
    {"Num End", "KP_End"},       {"Num Begin", "KP_Begin"},     {"Num Insert", "KP_Insert"},
    {"Num Delete", "KP_Delete"}, {"Num =", "KP_Equal"},         {"Num *", "KP_Multiply"},
    {"Num +", "KP_Add"},         {"Num ,", "KP_Separator"},     {"Num -", "KP_Subtract"},
    {"Num .", "KP_Decimal"},     {"Num /", "KP_Divide"},
};

bool isAccelerator(const wxAcceleratorEntry& binding)
{
    return (binding.GetFlags() & ~ShortcutTable::FLAG_SHIFT) != 0;
}

bool isLive(const ShortcutTable::Entry& entry, uint32_t mask)
{
    return (entry.contextMask & mask) != 0;
}

std::string toUtf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

std::string itemPath(const char* prefix, uint32_t index, const char* attribute)
{
    char path[256];
    std::snprintf(path, sizeof(path), "%s.shortcuts.item(%u)#%s", prefix, index, attribute);
    return path;
}
}

ShortcutTable& ShortcutTable::getInstance()
{
    static ShortcutTable table;
    return table;
}

void ShortcutTable::Entry::updateAcceleratorFlags()
{
    bindingIsAccelerator = shortcut_table_detail::isAccelerator(binding);
    bindingAltIsAccelerator = shortcut_table_detail::isAccelerator(bindingAlt);
}

void ShortcutTable::add(int flags, int keyCode, int command, uint32_t contextMask, const std::string& label,
                        const std::string& id)
{
    Entry entry;
    entry.binding.Set(flags, keyCode, command);
    entry.bindingAlt.Set(0, 0, command);
    entry.defaultBinding = entry.binding;
    entry.defaultBindingAlt = entry.bindingAlt;
    entry.label = label;
    entry.id = id;
    entry.contextMask = contextMask;
    entry.bindingIsAccelerator = shortcut_table_detail::isAccelerator(entry.binding);
    entry.bindingAltIsAccelerator = false;
    entries.push_back(entry);
}

void ShortcutTable::addWithAlternative(int flags, int keyCode, int altFlags, int altKeyCode, int command,
                                       const std::string& label, const std::string& id)
{
    Entry entry;
    entry.binding.Set(flags, keyCode, command);
    entry.bindingAlt.Set(altFlags, altKeyCode, command);
    entry.defaultBinding = entry.binding;
    entry.defaultBindingAlt = entry.bindingAlt;
    entry.label = label;
    entry.id = id;
    entry.contextMask = 9;
    entry.updateAcceleratorFlags();
    entries.push_back(entry);
}

std::vector<wxAcceleratorEntry> ShortcutTable::getAcceleratorEntries(uint32_t mask) const
{
    std::vector<wxAcceleratorEntry> result;
    for (const Entry& entry : entries)
    {
        if (!shortcut_table_detail::isLive(entry, mask))
            continue;
        if (entry.binding.GetKeyCode() != 0 && entry.bindingIsAccelerator)
            result.push_back(entry.binding);
        if (entry.bindingAlt.GetKeyCode() != 0 && entry.bindingAltIsAccelerator)
            result.push_back(entry.bindingAlt);
    }
    return result;
}

wxAcceleratorTable ShortcutTable::buildAcceleratorTable(uint32_t mask) const
{
    const std::vector<wxAcceleratorEntry> accelerators = getAcceleratorEntries(mask);
    return wxAcceleratorTable(static_cast<int>(accelerators.size()), accelerators.data());
}

void ShortcutTable::updateMenuItemLabel(wxMenuItem* item, uint32_t mask) const
{
    if (item == nullptr)
        return;
    wxString label = item->GetItemLabel().BeforeFirst('\t');
    const std::string shortcut = getShortcutText(item->GetId(), mask);
    if (!shortcut.empty())
        label += "\t" + wxString::FromUTF8(shortcut.c_str());
    item->SetItemLabel(label);
}

std::string ShortcutTable::getShortcutText(int command, uint32_t mask) const
{
    for (const Entry& entry : entries)
    {
        if (!shortcut_table_detail::isLive(entry, mask) || entry.binding.GetCommand() != command)
            continue;
        if (entry.binding.GetKeyCode() == 0)
            return std::string();
        return shortcut_table_detail::toUtf8(entry.binding.ToString());
    }
    return std::string();
}

int ShortcutTable::handleKeyDown(wxKeyEvent& event, wxEvtHandler* handler, uint32_t mask) const
{
    const int flags = (event.RawControlDown() ? FLAG_CTRL : 0) | (event.ShiftDown() ? FLAG_SHIFT : 0) |
                      (event.AltDown() ? FLAG_ALT : 0) | (event.MetaDown() ? FLAG_META : 0);
    const int keyCode = event.GetKeyCode();
    int fired = 0;
    auto fire = [&](const wxAcceleratorEntry& binding) {
        wxCommandEvent command(wxEVT_MENU, binding.GetCommand());
        if (handler != nullptr)
            handler->ProcessEvent(command);
        ++fired;
    };
    // A command's handler may change the table (the preferences apply new bindings), so each entry is
    // read by index and its bindings copied before its commands go out.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& entry = entries[i];
        if (!shortcut_table_detail::isLive(entry, mask))
            continue;
        const wxAcceleratorEntry binding = entry.binding;
        const wxAcceleratorEntry bindingAlt = entry.bindingAlt;
        const bool bindingIsAccelerator = entry.bindingIsAccelerator;
        const bool bindingAltIsAccelerator = entry.bindingAltIsAccelerator;
        if (!bindingIsAccelerator && binding.GetKeyCode() != 0 && binding.GetKeyCode() == keyCode &&
            binding.GetFlags() == flags)
            fire(binding);
        if (!bindingAltIsAccelerator && bindingAlt.GetKeyCode() != 0 && bindingAlt.GetKeyCode() == keyCode &&
            bindingAlt.GetFlags() == flags)
            fire(bindingAlt);
    }
    if (fired == 0)
        event.Skip();
    return fired;
}

void ShortcutTable::parseBinding(wxAcceleratorEntry& binding, const char* text)
{
    if (text == nullptr)
        return;
    const int command = binding.GetCommand();
    if (text[0] == '\0')
    {
        binding.Set(0, 0, command);
        return;
    }
    if (text[1] == '\0')
    {
        int key = static_cast<unsigned char>(text[0]);
        if (key >= 'a' && key <= 'z')
            key = key - 'a' + 'A';
        binding.Set(0, key, command);
        return;
    }
    wxString raw = wxString::FromUTF8(text);
    for (const auto& names : shortcut_table_detail::DISPLAY_TO_RAW_NAMES)
        raw.Replace(names[0], names[1], true);
    wxAcceleratorEntry parsed;
    if (!parsed.FromString(raw))
        return;
    binding.Set(parsed.GetFlags(), parsed.GetKeyCode(), command);
}

std::string ShortcutTable::toBindingText(const wxAcceleratorEntry& binding)
{
    if (binding.GetKeyCode() == 0)
        return std::string();
    return shortcut_table_detail::toUtf8(binding.ToRawString());
}

void ShortcutTable::load(DomXMLFile& file, const char* prefix)
{
    std::map<std::string, Entry*> byId;
    for (Entry& entry : entries)
        byId.emplace(entry.id, &entry);
    if (!file.isLoaded())
        return;
    const std::string listPath = std::string(prefix) + ".shortcuts";
    if (file.findNode(listPath.c_str(), false, nullptr, nullptr) == nullptr)
        return;
    const uint32_t count = file.getNumChildElements(listPath.c_str());
    for (uint32_t j = 0; j < count; ++j)
    {
        const char* id = file.getValue(shortcut_table_detail::itemPath(prefix, j, "id").c_str(), false);
        if (id == nullptr)
            continue;
        const auto found = byId.find(id);
        if (found == byId.end())
            continue;
        Entry& entry = *found->second;
        // Read both before either is parsed: the file's step cache may not outlive another lookup.
        const char* bindingValue = file.getValue(shortcut_table_detail::itemPath(prefix, j, "binding").c_str(), false);
        const std::string bindingText = bindingValue != nullptr ? bindingValue : "";
        const bool hasBinding = bindingValue != nullptr;
        const char* altValue = file.getValue(shortcut_table_detail::itemPath(prefix, j, "bindingAlt").c_str(), false);
        const std::string altText = altValue != nullptr ? altValue : "";
        const bool hasAlt = altValue != nullptr;
        parseBinding(entry.binding, hasBinding ? bindingText.c_str() : nullptr);
        parseBinding(entry.bindingAlt, hasAlt ? altText.c_str() : nullptr);
        entry.updateAcceleratorFlags();
    }
}

void ShortcutTable::save(DomXMLFile& file, const char* prefix) const
{
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& entry = entries[i];
        const uint32_t index = static_cast<uint32_t>(i);
        file.setValue(shortcut_table_detail::itemPath(prefix, index, "id").c_str(), entry.id.c_str());
        file.setValue(shortcut_table_detail::itemPath(prefix, index, "binding").c_str(),
                      toBindingText(entry.binding).c_str());
        file.setValue(shortcut_table_detail::itemPath(prefix, index, "bindingAlt").c_str(),
                      toBindingText(entry.bindingAlt).c_str());
    }
}
