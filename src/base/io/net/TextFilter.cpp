#include "base/io/net/TextFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"

namespace text_filter_detail
{
// The byte length of the character a byte starts, as far as the lead byte tells; a stray
// continuation byte counts as a character of its own.
uint32_t characterLength(uint8_t lead)
{
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0 && lead < 0xF0)
        return 3;
    if (lead >= 0xC0 && lead < 0xE0)
        return 2;
    return 1;
}

// The text's length in bytes; true when every byte is plain ASCII.
bool measureText(const char* text, size_t& length)
{
    bool ascii = true;
    for (length = 0; text[length] != 0; ++length)
        ascii = ascii && static_cast<uint8_t>(text[length]) < 0x80;
    return ascii;
}

// One UTF-8 character at text (not at its end): its code point and byte length; false for an
// invalid sequence (a stray continuation byte, a missing continuation, an overlong form).
bool decode(const char* text, uint32_t& codePoint, uint32_t& length)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const uint8_t lead = bytes[0];
    if (lead < 0x80)
    {
        codePoint = lead;
        length = 1;
        return true;
    }
    if (lead < 0xC2 || lead >= 0xF5)
        return false;
    length = characterLength(lead);
    codePoint = lead & (0x7F >> length);
    for (uint32_t i = 1; i < length; ++i)
    {
        if ((bytes[i] & 0xC0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    }
    if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)))
        return false;
    return true;
}

std::string trim(const std::string& line)
{
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

void lowerAscii(std::string& text)
{
    for (char& c : text)
    {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
}
}

TextFilter::TextFilter()
{
    addBuiltInSeparators();
}

void TextFilter::addBuiltInSeparators()
{
    static const uint32_t SEPARATORS[] = {32,  33,  34,  35,  36,  37,  38,  39,  40,   41,   42,  43,  44,  45,  46,
                                          47,  58,  59,  60,  61,  62,  63,  64,  91,   92,   93,  94,  95,  123, 124,
                                          125, 126, 163, 166, 169, 176, 181, 182, 186, 188, 189, 8226, 8364, 8729};
    static_assert(sizeof(SEPARATORS) / sizeof(SEPARATORS[0]) == 44);
    mSeparators.insert(std::begin(SEPARATORS), std::end(SEPARATORS));
}

TextFilter& TextFilter::getInstance()
{
    static TextFilter* instance = [] {
        auto* filter = new TextFilter();
        std::string folder;
        getApplicationDirectory(folder);
        filter->load((folder + FILE_NAME).c_str());
        return filter;
    }();
    return *instance;
}

bool TextFilter::load(const char* path)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (path == nullptr || getPathType(path) != 1 || !readFile(path, data, size, 0))
    {
        parse(std::string());
        Log::getInstance().printError("Error: Failed to load the text filter '%s'.\n", path != nullptr ? path : "");
        return false;
    }
    std::unique_ptr<uint8_t[]> owner(data);
    parse(std::string(reinterpret_cast<const char*>(data), size));
    return true;
}

void TextFilter::parse(const std::string& text)
{
    using namespace text_filter_detail;
    mSeparators.clear();
    addBuiltInSeparators();
    mFirstList.clear();
    mSecondList.clear();
    enum class Section
    {
        None,
        Separators,
        Words,
        MoreWords,
    } section = Section::None;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        const std::string item = trim(line);
        if (item.empty() || item[0] == '#')
            continue;
        if (item == "[separators]")
            section = Section::Separators;
        else if (item == "[words]")
            section = Section::Words;
        else if (item == "[more words]")
            section = Section::MoreWords;
        else if (section == Section::Separators)
        {
            if (item == "space")
                mSeparators.insert(uint32_t(' '));
            else if (item == "tab")
                mSeparators.insert(uint32_t('\t'));
            else
            {
                uint32_t codePoint = 0;
                uint32_t length = 0;
                if (decode(item.c_str(), codePoint, length) && length == item.size())
                    mSeparators.insert(codePoint);
            }
        }
        else if (section == Section::Words || section == Section::MoreWords)
        {
            std::string word = item;
            lowerAscii(word);
            (section == Section::Words ? mFirstList : mSecondList).push_back(std::move(word));
        }
    }
}

bool TextFilter::containsWord(const std::string& text) const
{
    for (const std::vector<std::string>* list : {&mFirstList, &mSecondList})
    {
        for (const std::string& word : *list)
        {
            if (text.find(word) != std::string::npos)
                return true;
        }
    }
    return false;
}

void TextFilter::markMatches(const std::string& text, bool useSecondList, bool skipSeparators,
                             std::vector<uint8_t>& marks) const
{
    marks.resize(text.size(), 0);
    if (text.empty())
        return;
    markWords(text.c_str(), mFirstList.data(), static_cast<uint32_t>(mFirstList.size()), marks.data(), skipSeparators);
    if (useSecondList)
        markWords(text.c_str(), mSecondList.data(), static_cast<uint32_t>(mSecondList.size()), marks.data(),
                  skipSeparators);
}

bool TextFilter::findWord(const char* text, const char* word, bool tolerant, uint32_t& start, uint32_t& end) const
{
    using namespace text_filter_detail;
    if (text == nullptr || word == nullptr || *text == 0 || *word == 0)
        return false;
    if (!tolerant)
    {
        const char* found = std::strstr(text, word);
        if (found == nullptr)
            return false;
        start = static_cast<uint32_t>(found - text);
        end = start + static_cast<uint32_t>(std::strlen(word));
        return true;
    }

    // Pure ASCII text (the common case) never meets an invalid sequence and counts characters in
    // bytes, so it takes the quick search.
    size_t textLength = 0;
    const bool asciiText = measureText(text, textLength);
    if (asciiText)
        return findWordInAsciiText(text, textLength, word, start, end);

    // The look-ahead stays as many characters ahead of the candidate as the word has after its first:
    // once it reaches the text's end no candidate can hold the word any more. Counted in characters
    // (not bytes), so that a word with multi-byte letters is still found at the text's end.
    uint32_t codePoint = 0;
    const char* lookAhead = text;
    bool firstCharacter = true;
    uint32_t wordLength = 0;
    for (const char* w = word; *w != 0; w += wordLength)
    {
        if (!decode(w, codePoint, wordLength))
            return false;
        if (firstCharacter)
        {
            firstCharacter = false;
            continue;
        }
        uint32_t textLength = 0;
        if (*lookAhead == 0 || !decode(lookAhead, codePoint, textLength))
            return false;
        lookAhead += textLength;
    }
    if (*lookAhead == 0)
        return false;

    const char* candidate = text;
    for (;;)
    {
        const char* t = candidate;
        const char* w = word;
        bool firstMatched = false;
        // A plain byte other than the word's first is no start (multi-byte characters are decoded,
        // so that an invalid one still ends the search).
        const bool plainMismatch = static_cast<uint8_t>(*t) < 0x80 && *t != word[0];
        for (; !plainMismatch;)
        {
            if (*w == 0)
            {
                start = static_cast<uint32_t>(candidate - text);
                end = static_cast<uint32_t>(t - text);
                return true;
            }
            uint32_t textCode = 0;
            uint32_t textLength = 0;
            uint32_t wordCode = 0;
            uint32_t wordLength = 0;
            if (*t == 0 || !decode(t, textCode, textLength) || !decode(w, wordCode, wordLength))
                return false;
            if (textCode == wordCode)
            {
                t += textLength;
                w += wordLength;
                firstMatched = true;
            }
            else if (firstMatched && isSeparator(textCode))
            {
                t += textLength;
            }
            else
            {
                break;
            }
        }
        uint32_t candidateLength = 0;
        uint32_t lookAheadLength = 0;
        if (!decode(candidate, codePoint, candidateLength) || !decode(lookAhead, codePoint, lookAheadLength))
            return false;
        candidate += candidateLength;
        lookAhead += lookAheadLength;
        if (*lookAhead == 0)
            return false;
    }
}

// The candidates are the places of the word's first byte that leave room for the word, which is
// what the character walk of findWord finds, only without stepping through every byte.
bool TextFilter::findWordInAsciiText(const char* text, size_t textLength, const char* word, uint32_t& start,
                                     uint32_t& end) const
{
    using namespace text_filter_detail;
    size_t wordCharacters = 0;
    uint32_t code = 0;
    uint32_t length = 0;
    for (const char* w = word; *w != 0; w += length, ++wordCharacters)
    {
        if (!decode(w, code, length))
            return false;
    }
    if (wordCharacters > textLength)
        return false;
    const size_t lastStart = textLength - wordCharacters;
    for (const char* candidate = static_cast<const char*>(std::memchr(text, word[0], lastStart + 1));
         candidate != nullptr;)
    {
        const char* t = candidate;
        const char* w = word;
        bool firstMatched = false;
        for (;;)
        {
            if (*w == 0)
            {
                start = static_cast<uint32_t>(candidate - text);
                end = static_cast<uint32_t>(t - text);
                return true;
            }
            if (*t == 0 || !decode(w, code, length))
                return false;
            if (static_cast<uint8_t>(*t) == code)
            {
                ++t;
                w += length;
                firstMatched = true;
            }
            else if (firstMatched && isSeparator(static_cast<uint8_t>(*t)))
            {
                ++t;
            }
            else
            {
                break;
            }
        }
        const size_t next = static_cast<size_t>(candidate - text) + 1;
        candidate = next <= lastStart
                        ? static_cast<const char*>(std::memchr(text + next, word[0], lastStart + 1 - next))
                        : nullptr;
    }
    return false;
}

void TextFilter::markWords(const char* text, const std::string* words, uint32_t wordCount, uint8_t* mask,
                           bool tolerant) const
{
    using namespace text_filter_detail;
    if (text == nullptr || mask == nullptr)
        return;
    // The text's length and whether it is plain ASCII are found once, not once per word: the list
    // has hundreds of words and most of them end at the first look.
    size_t textLength = 0;
    const bool asciiText = measureText(text, textLength);
    const auto find = [&](uint32_t offset, const std::string& word, uint32_t& start, uint32_t& end) {
        if (tolerant && asciiText)
            return offset < textLength && !word.empty() &&
                   findWordInAsciiText(text + offset, textLength - offset, word.c_str(), start, end);
        return findWord(text + offset, word.c_str(), tolerant, start, end);
    };
    for (uint32_t i = 0; i < wordCount; ++i)
    {
        uint32_t offset = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        while (find(offset, words[i], start, end))
        {
            start += offset;
            end += offset;
            // Whole characters: the first and the last keep all their bytes, so a multi-byte
            // letter is never cut into an invalid sequence by the replacement.
            std::vector<uint32_t> starts;
            uint32_t codePoint = 0;
            uint32_t length = 0;
            for (uint32_t p = start; p < end; p += length)
            {
                if (!decode(text + p, codePoint, length))
                    break;
                starts.push_back(p);
            }
            for (size_t c = 1; c + 1 < starts.size(); ++c)
            {
                decode(text + starts[c], codePoint, length);
                if (isSeparator(codePoint))
                    continue;
                for (uint32_t p = starts[c]; p < starts[c + 1]; ++p)
                    mask[p] = 1;
            }
            offset = end;
        }
    }
}
