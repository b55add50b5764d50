#include "app/crashreporter/CrashReportTexts.h"

#include <cstring>

#include "base/misc/TextTranslator.h"

namespace crash_report_texts_detail
{
constexpr int32_t TABLE_LANGUAGES = 24;

struct TranslatedText
{
    const char* key;
    const char* english;
    const char* hungarian;
    const char* romanian;
};

const TranslatedText TEXTS[] = {
    {"app_title", "Vantor Crash Reporter", "Vantor Hibajelentő", "Raportor de erori Vantor"},
    {"msg_line_1_fmt", "Something went wrong with %s.", "%s hibába ütközött.", "Ceva nu a mers bine cu %s."},
    {"msg_line_2", "We compiled an error report. Please send it to us so we can fix this problem!",
     "Összeállítottunk egy hibajelentést. Kérünk, küldd el nekünk, hogy kijavíthassuk ezt a hibát!",
     "Am întocmit un raport despre eroare. Te rugăm, trimite-ni-l, ca să putem remedia această problemă!"},
    {"msg_line_3",
     "The report contains an automated analysis of what happened. It also contains technical information about "
     "your computer, to guide our investigation.",
     "A jelentés egy automatikus hibaelemzésből és a számítógéped technikai leírásából áll. Ez utóbbi "
     "segítségünkre lesz a hiba kivizsgálásában.",
     "Raportul conține o analiză automată despre ce s-a întâmplat. Conține, de asemenea, date tehnice despre "
     "calculatorul tău, pentru a ne ghida investigația."},
    {"checkbox_autosend", "Send automatically next time", "Automatikus küldés következő alkalommal",
     "Trimite automat data viitoare"},
    {"button_send", "Send", "Küldés", "Trimite"},
    {"button_cancel", "Cancel", "Mégse", "Anulează"},
};

// The Cancel button is translated for every language of the table.
const char* const CANCEL_TEXTS[TABLE_LANGUAGES] = {
    "Cancel",   "Abbrechen", "キャンセル", "Anuluj",   "Zrušit",  "Annuler", "Cancelar", "Отмена",
    "Annulla",  "Cancelar",  "Mégse",      "Annuleren", "取消",    "取消",    "Cancelar", "İptal",
    "Anulează", "취소",      "Cancelar",   "Annuller", "Peruuta", "Avbryt",  "Avbryt",   "Annuler"};

const char* englishText(const char* key)
{
    for (const TranslatedText& text : TEXTS)
    {
        if (std::strcmp(text.key, key) == 0)
            return text.english;
    }
    return key;
}
}

void registerCrashReportTexts(int32_t languageIndex)
{
    using namespace crash_report_texts_detail;
    TextTranslator& translator = TextTranslator::getInstance();
    for (int32_t language = 0; language < TABLE_LANGUAGES; ++language)
        translator.addLanguage(language);
    for (const TranslatedText& text : TEXTS)
    {
        for (int32_t language = 0; language < TABLE_LANGUAGES; ++language)
        {
            const char* value = "TODO";
            if (language == LANGUAGE_ENGLISH)
                value = text.english;
            else if (language == LANGUAGE_HUNGARIAN)
                value = text.hungarian;
            else if (language == LANGUAGE_ROMANIAN)
                value = text.romanian;
            else if (std::strcmp(text.key, "button_cancel") == 0)
                value = CANCEL_TEXTS[language];
            translator.addText(text.key, language, value);
        }
    }
    translator.setLanguage(languageIndex >= 0 && languageIndex < TABLE_LANGUAGES ? languageIndex : LANGUAGE_ENGLISH);
}

const char* getCrashReportText(const char* key)
{
    const char* text = TextTranslator::getInstance().translate(key);
    if (text == key || std::strcmp(text, key) == 0)
        return crash_report_texts_detail::englishText(key);
    return text;
}

std::string buildPublicDialogMessage(const std::string& exeName)
{
    std::string format = getCrashReportText("msg_line_1_fmt");
    const size_t percent = format.find('%');
    const bool usable = percent != std::string::npos && format.find('%', percent + 1) == std::string::npos &&
                        percent + 1 < format.size() && format[percent + 1] == 's';
    if (!usable)
        format = "(%s)";
    const size_t at = format.find("%s");
    std::string message = format.substr(0, at) + exeName + format.substr(at + 2);
    message += "\n\n";
    message += getCrashReportText("msg_line_2");
    message += "\n\n";
    message += getCrashReportText("msg_line_3");
    return message;
}
