#pragma once
// Translates the built-in user-interface texts. The English text is the key: code asks for "Apply"
// and gets the current language's text, or the key itself when there is none. The editor's
// catalogue and the engine's table are loaded into the one translator at start-up on the main
// thread; afterwards it is only read, without locks. Texts are static strings that outlive it.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

// Language ids (also the values of the "editor.language#language" setting).
enum TextLanguage : int32_t
{
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_GERMAN = 1,
    LANGUAGE_JAPANESE = 2,
    LANGUAGE_POLISH = 3,
    LANGUAGE_CZECH = 4,
    LANGUAGE_FRENCH = 5,
    LANGUAGE_SPANISH = 6,
    LANGUAGE_RUSSIAN = 7,
    LANGUAGE_ITALIAN = 8,
    LANGUAGE_PORTUGUESE = 9,
    LANGUAGE_HUNGARIAN = 10,
    LANGUAGE_DUTCH = 11,
    LANGUAGE_CHINESE_SIMPLIFIED = 12,
    LANGUAGE_CHINESE_TRADITIONAL = 13,
    LANGUAGE_PORTUGUESE_BRAZIL = 14,
    LANGUAGE_TURKISH = 15,
    LANGUAGE_ROMANIAN = 16,
    LANGUAGE_KOREAN = 17,
    LANGUAGE_SPANISH_LATIN_AMERICA = 18,
    LANGUAGE_DANISH = 19,
    LANGUAGE_FINNISH = 20,
    LANGUAGE_NORWEGIAN = 21,
    LANGUAGE_SWEDISH = 22,
    LANGUAGE_FRENCH_CANADA = 23,
    LANGUAGE_UKRAINIAN = 24,
    LANGUAGE_VIETNAMESE = 25,
    LANGUAGE_INDONESIAN = 26,
    NUM_TEXT_LANGUAGES = 27
};

class TextTranslator
{
public:
    static TextTranslator& getInstance();

    TextTranslator();
    TextTranslator(const TextTranslator&) = delete;
    TextTranslator& operator=(const TextTranslator&) = delete;

    // Never null: the current language's text for the key, or the key pointer itself when the
    // key is unknown, has no text in that language, or the text is the placeholder "TODO".
    const char* translate(const char* key) const;

    // Makes an available language current; an unknown id changes nothing.
    void setLanguage(int32_t languageId);
    int32_t getLanguage() const { return mCurrentLanguage; }
    bool hasLanguage(int32_t languageId) const;

    // Stores one text (not copied; it must outlive the translator), replacing an earlier text of
    // the same key and language.
    void addText(const char* key, int32_t languageId, const char* text);
    void addLanguage(int32_t languageId);

private:
    struct KeyHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };
    using TextsByLanguage = std::unordered_map<int32_t, const char*>;

    int32_t mCurrentLanguage = 0;
    std::unordered_set<int32_t> mLanguages;
    std::unordered_map<std::string, TextsByLanguage, KeyHash, std::equal_to<>> mTexts;
};

// Fills the translator with the engine's built-in table (key names, colour names, system
// messages) in all 27 languages and makes those languages available. Called by the engine start;
// for a key and language that the editor's catalogue also holds, this later text wins.
void registerBuiltInTranslations();
