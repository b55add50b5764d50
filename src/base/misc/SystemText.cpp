#include "base/misc/SystemText.h"

#include "base/misc/TextTranslator.h"

namespace system_text_detail
{
// Indexed by text number; null marks numbers without a row.
const char* const kSystemTexts[] = {
    /* 0 */ "Error: Could not init 3D system.\nShader Model 6.0 is required.\n\nPlease install the latest video drivers.\nDownload latest GPU driver now?",
    /* 1 */ "Error: Your system does not have any GPU driver installed.\nDownload latest GPU driver now?",
    /* 2 */ "For an optimal gameplay experience please update to the latest driver version.    \nDownload latest GPU driver now?",
    /* 3 */ "Error",
    /* 4 */ nullptr,
    /* 5 */ nullptr,
    /* 6 */ "Savegames",
    /* 7 */ "Delete all savegames?",
    /* 8 */ "Application Restart",
    /* 9 */ "Automatic restart is not possible. Please start the application again manually.",
    /* 10 */ "Error: CRC64 files check failed. Data files are changed.\nPlease reinstall application. Continue anyway?\n",
    /* 11 */ "Tillwright 25",
    /* 12 */ nullptr,
    /* 13 */ nullptr,
    /* 14 */ "Backspace",
    /* 15 */ "Tab",
    /* 16 */ "Clear",
    /* 17 */ "Enter",
    /* 18 */ "Pause",
    /* 19 */ "Escape",
    /* 20 */ "Space",
    /* 21 */ "Delete",
    /* 22 */ "Numpad",
    /* 23 */ "Numpad Enter",
    /* 24 */ "Up",
    /* 25 */ "Down",
    /* 26 */ "Right",
    /* 27 */ "Left",
    /* 28 */ "Insert",
    /* 29 */ "Home",
    /* 30 */ "End",
    /* 31 */ "Page Up",
    /* 32 */ "Page Down",
    /* 33 */ "Num Lock",
    /* 34 */ "Caps Lock",
    /* 35 */ "Scroll Lock",
    /* 36 */ "Right Shift",
    /* 37 */ "Left Shift",
    /* 38 */ "Right Ctrl",
    /* 39 */ "Left Ctrl",
    /* 40 */ "Right Alt",
    /* 41 */ "Left Alt",
    /* 42 */ "Right Meta",
    /* 43 */ "Left Meta",
    /* 44 */ "Right Win",
    /* 45 */ "Left Win",
    /* 46 */ "Alt Gr.",
    /* 47 */ "Compose",
    /* 48 */ "Help",
    /* 49 */ "Print",
    /* 50 */ "Sys Req",
    /* 51 */ "Break",
    /* 52 */ "Menu",
    /* 53 */ "Power",
    /* 54 */ "Undo",
    /* 55 */ "Left", // mouse button
    /* 56 */ "Middle",
    /* 57 */ "Right", // mouse button
    /* 58 */ "Wheel Up",
    /* 59 */ "Wheel Down",
    /* 60 */ "4", // fourth mouse button
    /* 61 */ "5", // fifth mouse button
    /* 62 */ "Installing %s",
    /* 63 */ "Installing %s (trophy)",
    /* 64 */ "Loading...",
    /* 65 */ "Adjust Graphics Options",
    /* 66 */ "Your computer supports better screen resolutions.\n\nClick here to change graphics settings now.",
    /* 67 */ "Healthy Gaming Advice",
};
}

const char* getSystemText(unsigned int number)
{
    constexpr unsigned int count = sizeof(system_text_detail::kSystemTexts) / sizeof(system_text_detail::kSystemTexts[0]);
    if (number >= count || !system_text_detail::kSystemTexts[number])
        return nullptr;
    return TextTranslator::getInstance().translate(system_text_detail::kSystemTexts[number]);
}
