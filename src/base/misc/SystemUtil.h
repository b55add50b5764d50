#pragma once
// Small stand-alone helpers of the base library: the user's interface language and date order, a
// UTF-8 to UTF-16 copy, the error message box, an IPv4 host lookup and the owned-buffer holder.
#include <cstdint>

// Index into the 27 interface languages: en, de, jp, pl, cz, fr, es, ru, it, pt, hu, nl, cs, ct, br,
// tr, ro, kr, ea, da, fi, no, sv, fc, uk, vi, id.
extern uint32_t systemLanguageIndex;
// 0 day first, 1 month first, 2 year first.
extern uint32_t systemDateOrder;
extern bool languageDetected;
// The interface language the user chose in the editor's settings (an index as above) and whether
// one was chosen. Set once at the editor's start; later language questions of scripts and web
// services answer with it.
extern int32_t configuredLanguage;
extern bool configuredLanguageSet;

// Sets the three globals from the user's locale (LC_ALL, LC_MESSAGES, LANG; the date format of
// LC_TIME decides the order when the locale gives one).
void detectSystemLanguage();
// The language index of a locale name such as "de_DE.UTF-8"; dateOrder receives the order the
// language implies (1 for unknown languages and English (United States), 0 for the others).
uint32_t getLanguageIndexOfLocale(const char* localeName, uint32_t& dateOrder);
// The order a date format such as "%d.%m.%Y" starts with; defaultOrder for any other first field.
uint32_t getDateOrderOfFormat(const char* format, uint32_t defaultOrder);

// A new[] array of 2 * strlen(text) + 1 UTF-16 units holding the text; the caller frees it with delete[].
char16_t* utf8ToWideString(const char* text);

// Shows an error to the user. Until a handler is set (the editor sets one once its windows exist)
// the caption and text go to standard error.
void showErrorMessageBox(const char* caption, const char* text);
using ErrorMessageBoxHandler = void (*)(const char* caption, const char* text);
void setErrorMessageBoxHandler(ErrorMessageBoxHandler handler);

// The first IPv4 address of host, in network byte order. False when the lookup fails or gives none.
bool resolveHostIPv4(const char* host, uint32_t* address);

// A pointer that may or may not own what it points to.
struct OwnedBuffer
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool owned = false;

    // Deletes the data when it is owned.
    void release();
};
