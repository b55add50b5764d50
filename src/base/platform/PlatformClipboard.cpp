#include "base/platform/PlatformClipboard.h"

namespace platform_clipboard_detail
{
platform::ClipboardTextProvider provider = nullptr;
}

void platform::setClipboardTextProvider(ClipboardTextProvider provider)
{
    platform_clipboard_detail::provider = provider;
}

platform::ClipboardTextProvider platform::getClipboardTextProvider()
{
    return platform_clipboard_detail::provider;
}

bool platform::getClipboardText(std::u16string& text)
{
    text.clear();
    ClipboardTextProvider provider = platform_clipboard_detail::provider;
    if (provider == nullptr)
        return false;
    if (provider(text))
        return true;
    text.clear();
    return false;
}
