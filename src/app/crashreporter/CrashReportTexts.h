#pragma once
// The texts of the public report dialog in the 24 interface languages, and the choice of language.
// A text that is not translated is shown in English.
#include <cstdint>
#include <string>

// Puts the table into the text translator; then makes the language current when the table has it,
// English otherwise.
void registerCrashReportTexts(int32_t languageIndex);
// The current language's text of the key (app_title, msg_line_1_fmt, msg_line_2, msg_line_3,
// checkbox_autosend, button_send, button_cancel), or the English one.
const char* getCrashReportText(const char* key);
// The dialog's message: the three paragraphs separated by an empty line. The first is the format
// with the program's name when it holds exactly one "%" followed by "s", else "(%s)".
std::string buildPublicDialogMessage(const std::string& exeName);
