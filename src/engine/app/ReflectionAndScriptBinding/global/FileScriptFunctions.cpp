// Small services for scripts: MD5 digests, folder listings through the file loaders, path
// arithmetic, the 27 languages of the user interface, resource reloading, the switches that stop
// 3D rendering and 3D audio, the word filter for texts users write for other users, and pages of
// the maker's web site opened in the browser.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/3d/post/TextureFont.h"
#include "base/io/ExternalProcess.h"
#include "base/io/FileManager.h"
#include "base/io/net/TextFilter.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/ModHashCache.h"
#include "base/io/net/WebSiteAddresses.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/Md5Hash.h"
#include "base/misc/PathUtil.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/SystemUtil.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/EngineManager.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace file_script_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t U = Value::UIntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t S = Value::StringType;
constexpr int32_t V = Value::VoidType;

const MethodDeclaration TEXT_TO_TEXT({S}, {S});
const MethodDeclaration TWO_TEXTS_TO_TEXT({S, S}, {S});
const MethodDeclaration GET_FILES({S, S, V}, {I});
const MethodDeclaration TEXT_TO_BOOL({S}, {B});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration INT_TO_TEXT({I}, {S});
const MethodDeclaration INT_TO_BOOL({I}, {B});
const MethodDeclaration TEXT_TO_UINT({S}, {U});
const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration ONE_BOOL({B}, {});
const MethodDeclaration FILTER_TEXT({S, B, B}, {S});
const MethodDeclaration TWO_TEXTS({S, S}, {});

struct Language
{
    const char* name;
    const char* nativeName;
    const char* code;
};

const Language LANGUAGES[] = {
    {"English", "English", "en"},
    {"Deutsch", "Deutsch", "de"},
    {"Japanese", "日本語", "jp"},
    {"Polski", "Polski", "pl"},
    {"Czech", "Čeština", "cz"},
    {"French", "Français", "fr"},
    {"Spanish", "Español", "es"},
    {"Russian", "Русский", "ru"},
    {"Italiano", "Italiano", "it"},
    {"Portuguese", "Português", "pt"},
    {"Hungarian", "Magyar", "hu"},
    {"Dutch", "Nederlands", "nl"},
    {"Chinese Simplified", "简体中文", "cs"},
    {"Chinese Traditional", "繁體中文", "ct"},
    {"Brazilian Portuguese", "Português brasileiro", "br"},
    {"Turkish", "Türkçe", "tr"},
    {"Romanian", "Română", "ro"},
    {"Korean", "한국어", "kr"},
    {"Spanish LA", "Español de América", "ea"},
    {"Danish", "Dansk", "da"},
    {"Finnish", "Suomalainen", "fi"},
    {"Norwegian", "Norsk", "no"},
    {"Swedish", "Svenska", "sv"},
    {"Canadian French", "Français canadien", "fc"},
    {"Ukrainian", "Український", "uk"},
    {"Vietnamese", "Tiếng Việt", "vi"},
    {"Indonesian", "Bahasa Indonesia", "id"},
};
constexpr int32_t NUM_LANGUAGES = int32_t(sizeof(LANGUAGES) / sizeof(LANGUAGES[0]));
static_assert(NUM_LANGUAGES == 27, "the interface languages");

// What the filter replaces a filtered byte with, by the byte's position.
constexpr const char* FILTER_SYMBOLS = "@#!*$&";

const char* textArgument(const MethodInvocation* pArgs, uint32_t index)
{
    const char* text = pArgs->arguments[index].data.text;
    return text != nullptr ? text : "";
}

char* copyText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size() + 1);
    return copy;
}

const Language& clampedLanguage(int32_t index)
{
    return LANGUAGES[std::clamp(index, 0, NUM_LANGUAGES - 1)];
}

// The text with what the default font cannot draw replaced by blanks, so that no invisible
// character can split a filtered word. Without a font the text stays as it is.
std::string replaceUndrawable(const char* text)
{
    TextureFont* font = EngineServices::getInstance().defaultFont;
    if (font == nullptr)
        return text;
    std::string out;
    font->replaceUnrenderableCharacters(text, ' ', out);
    return out;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}
}

// 32 lower-case hex digits of the text's bytes up to its terminating zero.
void Global_getMD5(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    const char* text = textArgument(pArgs, 0);
    uint8_t digest[Md5Hash::DIGEST_SIZE];
    Md5Hash::compute(text, std::strlen(text), digest);
    static const char* DIGITS = "0123456789abcdef";
    char* hex = new char[Md5Hash::DIGEST_SIZE * 2 + 1];
    for (uint32_t i = 0; i < Md5Hash::DIGEST_SIZE; ++i)
    {
        hex[i * 2] = DIGITS[digest[i] >> 4];
        hex[i * 2 + 1] = DIGITS[digest[i] & 15];
    }
    hex[Md5Hash::DIGEST_SIZE * 2] = '\0';
    pArgs->results[0].setString(hex, true);
}

// The salted content hash of a file (its bytes followed by the text), served from the mod content
// hash cache; nil when the file cannot be read.
void Global_getFileMD5(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    char* hex = new char[Md5Hash::DIGEST_SIZE * 2 + 1];
    if (!ModHashCache::getInstance().computeHash(textArgument(pArgs, 0), textArgument(pArgs, 1), hex, true))
    {
        delete[] hex;
        return;
    }
    hex[Md5Hash::DIGEST_SIZE * 2] = '\0';
    pArgs->results[0].setString(hex, true);
}

// Folders and files in the order the loaders list them; names starting with "." are left out.
void Global_getFiles(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    std::vector<FileEntry> entries;
    FileManager::getInstance().listDirectory(textArgument(pArgs, 0), entries, false);
    const char* callbackName = textArgument(pArgs, 1);
    const Value& targetArgument = pArgs->arguments[2];
    ScriptReference* target = targetArgument.type == Value::ObjectType ? targetArgument.data.reference : nullptr;
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    int32_t calls = 0;
    for (const FileEntry& entry : entries)
    {
        if (entry.kind != FileEntry::KIND_FILE && entry.kind != FileEntry::KIND_FOLDER)
            continue;
        if (system != nullptr)
        {
            MethodInvocation invocation;
            invocation.reset();
            invocation.arguments[0].setString(entry.name.c_str());
            invocation.arguments[1].setBool(entry.kind == FileEntry::KIND_FOLDER);
            system->callFunction(callbackName, invocation, 2, 0, target);
        }
        ++calls;
    }
    pArgs->results[0].setInt(calls);
}

// "/x" is absolute here, as are Windows' drive and network forms.
void Global_isAbsolutePath(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    pArgs->results[0].setBool(isAbsolutePath(textArgument(pArgs, 0)));
}

void Global_buildRelativePath(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    std::string relative;
    if (!makeRelativePath(textArgument(pArgs, 0), textArgument(pArgs, 1), relative))
        relative.clear();
    pArgs->results[0].setString(copyText(relative), true);
}

void Global_buildAbsolutePath(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    std::string absolute;
    resolveRelativePath(textArgument(pArgs, 0), textArgument(pArgs, 1), absolute);
    pArgs->results[0].setString(copyText(absolute), true);
}

void Global_getSystemLanguage(MethodInvocation* pArgs)
{
    if (!languageDetected)
        detectSystemLanguage();
    pArgs->results[0].setInt(int32_t(systemLanguageIndex));
}

// The editor's choice; without one the system's language becomes the choice.
void Global_getLanguage(MethodInvocation* pArgs)
{
    if (!configuredLanguageSet)
    {
        if (!languageDetected)
            detectSystemLanguage();
        configuredLanguage = int32_t(systemLanguageIndex);
        configuredLanguageSet = true;
    }
    pArgs->results[0].setInt(configuredLanguage);
}

// Indices outside the table are clamped into it.
void Global_getLanguageName(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    pArgs->results[0].setString(clampedLanguage(pArgs->arguments[0].data.i32).name);
}

void Global_getLanguageNativeName(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    pArgs->results[0].setString(clampedLanguage(pArgs->arguments[0].data.i32).nativeName);
}

// nil for an index outside the table.
void Global_getLanguageCode(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    const uint32_t index = pArgs->arguments[0].data.u32;
    if (index < uint32_t(NUM_LANGUAGES))
        pArgs->results[0].setString(LANGUAGES[index].code);
}

void Global_getNumOfLanguages(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(file_script_functions_detail::NUM_LANGUAGES);
}

void Global_getIsLanguageEnabled(MethodInvocation* pArgs)
{
    const uint32_t mask = EngineManager::getInstance().getProductInfo().enabledLanguagesMask;
    pArgs->results[0].setBool(mask == 0 || (mask >> (pArgs->arguments[0].data.u32 & 31u) & 1u) != 0);
}

void Global_reloadResource(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    pArgs->results[0].setUInt(gResourceManager.reloadResources(textArgument(pArgs, 0)));
}

void Global_cleanUpRenderingResources(MethodInvocation*) {}

void Global_setIs3DGraphicsRenderingEnabled(MethodInvocation* pArgs)
{
    EngineServices::getInstance().render3DGraphicsEnabled = pArgs->arguments[0].data.boolean != 0;
}

void Global_setIs3DAudioRenderingEnabled(MethodInvocation* pArgs)
{
    EngineServices::getInstance().render3DAudioEnabled = pArgs->arguments[0].data.boolean != 0;
}

void Global_searchText(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    const std::string working = lowerAscii(replaceUndrawable(textArgument(pArgs, 0)));
    pArgs->results[0].setBool(TextFilter::getInstance().containsWord(working));
}

// Inside every filtered word all characters but the first and the last become symbols.
void Global_filterText(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    std::string text = replaceUndrawable(textArgument(pArgs, 0));
    std::vector<uint8_t> marks;
    TextFilter::getInstance().markMatches(lowerAscii(text), pArgs->arguments[1].data.boolean != 0,
                                          pArgs->arguments[2].data.boolean != 0, marks);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (marks[i] != 0)
            text[i] = FILTER_SYMBOLS[i % 6];
    }
    pArgs->results[0].setString(copyText(text), true);
}

// A page of the maker's web site in the browser. Page names with a colon or a line break could
// name another site or scheme, so they open nothing.
void Global_openWebFile(MethodInvocation* pArgs)
{
    using namespace file_script_functions_detail;
    const std::string page = textArgument(pArgs, 0);
    const std::string parameters = textArgument(pArgs, 1);
    openWebPage(page.c_str(), parameters.c_str());
}

namespace file_script_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(getMD5, TEXT_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(getFileMD5, TWO_TEXTS_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(getFiles, GET_FILES),
    SCRIPT_PLAIN_FUNCTION(isAbsolutePath, TEXT_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(buildRelativePath, TWO_TEXTS_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(buildAbsolutePath, TWO_TEXTS_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(getSystemLanguage, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(getLanguage, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(getLanguageName, INT_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(getLanguageNativeName, INT_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(getLanguageCode, INT_TO_TEXT),
    SCRIPT_PLAIN_FUNCTION(getNumOfLanguages, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(getIsLanguageEnabled, INT_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(reloadResource, TEXT_TO_UINT),
    SCRIPT_PLAIN_FUNCTION(cleanUpRenderingResources, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(setIs3DGraphicsRenderingEnabled, ONE_BOOL),
    SCRIPT_PLAIN_FUNCTION(setIs3DAudioRenderingEnabled, ONE_BOOL),
    SCRIPT_PLAIN_FUNCTION(searchText, TEXT_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(filterText, FILTER_TEXT),
    SCRIPT_PLAIN_FUNCTION(openWebFile, TWO_TEXTS),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getFileAndLanguageFunctions()
{
    using namespace file_script_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
