#include "base/misc/SystemUtil.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <netdb.h>
#include <string>
#include <sys/socket.h>

#include "base/misc/Utf8Util.h"

uint32_t systemLanguageIndex = 0;
uint32_t systemDateOrder = 1;
bool languageDetected = false;
int32_t configuredLanguage = 0;
bool configuredLanguageSet = false;

namespace system_util_detail
{
ErrorMessageBoxHandler gMessageBoxHandler = nullptr;

struct LanguageCode
{
    const char* code;
    uint32_t index;
};

// Languages whose index does not depend on the territory.
const LanguageCode LANGUAGES[] = {
    {"cs", 4},  {"da", 19}, {"de", 1},  {"fi", 20}, {"hu", 10}, {"it", 8},  {"ja", 2},  {"ko", 17},
    {"nl", 11}, {"nb", 21}, {"nn", 21}, {"no", 21}, {"pl", 3},  {"ro", 16}, {"ru", 7},  {"sv", 22},
    {"tr", 15}, {"id", 26}, {"uk", 24}, {"vi", 25},
};

// The first locale setting that names a locale, as the C library picks it for messages.
const char* localeFromEnvironment()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return value;
    }
    return nullptr;
}
}

uint32_t getLanguageIndexOfLocale(const char* localeName, uint32_t& dateOrder)
{
    dateOrder = 1;
    if (localeName == nullptr)
        return 0;
    // language[_TERRITORY][.codeset][@modifier]
    std::string language;
    std::string territory;
    const char* p = localeName;
    for (; *p != '\0' && *p != '_' && *p != '.' && *p != '@'; ++p)
        language += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p);
    if (*p == '_')
    {
        for (++p; *p != '\0' && *p != '.' && *p != '@'; ++p)
            territory += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    }
    uint32_t index = 0;
    bool known = true;
    if (language == "en")
    {
        dateOrder = territory == "US" || territory.empty() ? 1 : 0;
        return 0;
    }
    if (language == "zh")
        index = territory == "TW" || territory == "HK" || territory == "MO" ? 13 : 12;
    else if (language == "es")
        index = territory.empty() || territory == "ES" ? 6 : 18;
    else if (language == "fr")
        index = territory == "CA" ? 23 : 5;
    else if (language == "pt")
        index = territory == "BR" ? 14 : 9;
    else
    {
        known = false;
        for (const auto& entry : system_util_detail::LANGUAGES)
        {
            if (language == entry.code)
            {
                index = entry.index;
                known = true;
                break;
            }
        }
    }
    if (known && index != 0)
        dateOrder = 0;
    return index;
}

uint32_t getDateOrderOfFormat(const char* format, uint32_t defaultOrder)
{
    if (format == nullptr)
        return defaultOrder;
    for (const char* p = format; *p != '\0'; ++p)
    {
        if (*p != '%')
            continue;
        const char field = p[1] == 'E' || p[1] == 'O' ? p[2] : p[1];
        switch (field)
        {
        case 'd':
        case 'e':
            return 0;
        case 'm':
        case 'b':
        case 'B':
            return 1;
        case 'y':
        case 'Y':
        case 'F':
            return 2;
        case 'D':
            return 1;
        default:
            return defaultOrder;
        }
    }
    return defaultOrder;
}

void detectSystemLanguage()
{
    systemDateOrder = 1;
    systemLanguageIndex = 0;
    uint32_t order = 1;
    systemLanguageIndex = getLanguageIndexOfLocale(system_util_detail::localeFromEnvironment(), order);
    systemDateOrder = order;
    // The short date format of the user's locale has the last word, as on Windows. The "C" locale
    // names no user preference.
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (locale != static_cast<locale_t>(0))
    {
        const char* timeLocale = std::getenv("LC_ALL");
        if (timeLocale == nullptr || timeLocale[0] == '\0')
            timeLocale = std::getenv("LC_TIME");
        if (timeLocale == nullptr || timeLocale[0] == '\0')
            timeLocale = std::getenv("LANG");
        if (timeLocale != nullptr && std::strcmp(timeLocale, "C") != 0 && std::strcmp(timeLocale, "POSIX") != 0 &&
            std::strncmp(timeLocale, "C.", 2) != 0)
            systemDateOrder = getDateOrderOfFormat(nl_langinfo_l(D_FMT, locale), systemDateOrder);
        freelocale(locale);
    }
    languageDetected = true;
}

char16_t* utf8ToWideString(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const uint32_t capacity = static_cast<uint32_t>(2 * length + 1);
    char16_t* out = new char16_t[capacity];
    out[0] = 0;
    if (text != nullptr)
        utf8ToUtf16(text, out, capacity);
    return out;
}

void setErrorMessageBoxHandler(ErrorMessageBoxHandler handler)
{
    system_util_detail::gMessageBoxHandler = handler;
}

void showErrorMessageBox(const char* caption, const char* text)
{
    if (system_util_detail::gMessageBoxHandler != nullptr)
    {
        system_util_detail::gMessageBoxHandler(caption != nullptr ? caption : "", text != nullptr ? text : "");
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
    std::fflush(stderr);
}

bool resolveHostIPv4(const char* host, uint32_t* address)
{
    if (host == nullptr || address == nullptr)
        return false;
    addrinfo* results = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &results) != 0)
        return false;
    bool found = false;
    for (addrinfo* r = results; r != nullptr; r = r->ai_next)
    {
        if (r->ai_family == AF_INET && r->ai_addr != nullptr)
        {
            *address = reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr.s_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(results);
    return found;
}

void OwnedBuffer::release()
{
    if (owned)
        delete[] data;
    data = nullptr;
    owned = false;
}
