#pragma once
// The system clipboard as the engine reads it. The engine cannot talk to the desktop's clipboard
// itself (that belongs to the GUI toolkit of the program), so the program installs a provider at
// its start; without one the clipboard reads as holding no text.
#include <string>

namespace platform
{
// Fills text with the clipboard's text as UTF-16 units (supplementary characters as surrogate
// pairs) and returns true; false when the clipboard holds no text or cannot be opened.
using ClipboardTextProvider = bool (*)(std::u16string& text);

// Replaces the provider; null removes it. Set on the main thread before scripts run.
void setClipboardTextProvider(ClipboardTextProvider provider);
ClipboardTextProvider getClipboardTextProvider();
// The provider's answer; false (text cleared) without a provider.
bool getClipboardText(std::u16string& text);
}
