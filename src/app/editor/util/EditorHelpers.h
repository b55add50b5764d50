#pragma once
// Small helpers that many editor windows share: fonts in four sizes and three styles, shortened
// texts, the game installation check, the sound-file dialog filter and new script files.
#include <cstdint>
#include <string>

#include <wx/font.h>

namespace EditorUtil
{
// Style bits of makeFontInfo.
constexpr uint32_t FONT_FIXED_PITCH = 1;
constexpr uint32_t FONT_BOLD = 2;
constexpr uint32_t FONT_ITALIC = 4;
// The normal GUI font's point size times the factor of sizeStep (0: 1.0, 1: 1.16, 2: 1.2, 3: 1.5),
// rounded; fixed pitch or Swiss family, bold and italic as the style bits say.
wxFontInfo makeFontInfo(uint32_t style, uint32_t sizeStep);
// The text when it is at most 3 bytes longer than maximum; otherwise maximum bytes: the start and
// "..." (or "..." and the end with keepEnd). The cut never splits a UTF-8 character, so the
// result may be a few bytes shorter.
std::string shortenText(const std::string& text, int maximum, bool keepEnd);
// True when gameInstallationPath is not empty; otherwise a warning box says the game is missing.
bool checkGameInstalled(const std::string& gameInstallationPath);
// "Sound Files (*.wav;*.qls;*.ogg;*.mp3)|..." in the current language, for file dialogs.
std::string getSoundFileFilter();
// Creates folder + name (".lua" appended to name when it does not end in it) holding the seven
// header lines the script browser reads, each ended by lineEnd. An existing file is never touched:
// "Naming conflict" is shown instead. False, with a message box, when the file cannot be created
// or written; a partly written file is removed.
bool createScriptFile(const std::string& folder, std::string& name, const std::string& lineEnd);
}
