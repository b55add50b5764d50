#include "base/misc/TextTranslator.h"

#include <cstring>

TextTranslator& TextTranslator::getInstance()
{
    static TextTranslator instance;
    return instance;
}

TextTranslator::TextTranslator() = default;

const char* TextTranslator::translate(const char* key) const
{
    auto entry = mTexts.find(std::string_view(key));
    if (entry == mTexts.end())
        return key;
    auto text = entry->second.find(mCurrentLanguage);
    if (text == entry->second.end())
        return key;
    // Exactly the placeholder: "TODO" followed by more text is a real translation.
    if (std::strcmp(text->second, "TODO") == 0)
        return key;
    return text->second;
}

void TextTranslator::setLanguage(int32_t languageId)
{
    if (hasLanguage(languageId))
        mCurrentLanguage = languageId;
}

bool TextTranslator::hasLanguage(int32_t languageId) const
{
    return mLanguages.count(languageId) != 0;
}

void TextTranslator::addText(const char* key, int32_t languageId, const char* text)
{
    auto entry = mTexts.find(std::string_view(key));
    if (entry == mTexts.end())
        entry = mTexts.emplace(key, TextsByLanguage()).first;
    entry->second[languageId] = text;
}

void TextTranslator::addLanguage(int32_t languageId)
{
    mLanguages.insert(languageId);
}
