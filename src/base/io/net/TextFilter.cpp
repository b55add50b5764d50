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
    std::memset(mSeparators, 0, sizeof(mSeparators));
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
                mSeparators[uint8_t(' ')] = 1;
            else if (item == "tab")
                mSeparators[uint8_t('\t')] = 1;
            else if (item.size() == 1)
                mSeparators[uint8_t(item[0])] = 1;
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
    for (const std::string& word : mFirstList)
        markWord(text, word, skipSeparators, marks);
    if (useSecondList)
    {
        for (const std::string& word : mSecondList)
            markWord(text, word, skipSeparators, marks);
    }
}

void TextFilter::markWord(const std::string& text, const std::string& word, bool skipSeparators,
                          std::vector<uint8_t>& marks) const
{
    if (word.empty())
        return;
    const size_t n = text.size();
    for (size_t start = 0; start < n; ++start)
    {
        size_t end = 0;
        if (!skipSeparators)
        {
            start = text.find(word, start);
            if (start == std::string::npos)
                return;
            end = start + word.size();
        }
        else
        {
            if (text[start] != word[0])
                continue;
            size_t t = start;
            size_t w = 0;
            while (w < word.size() && t < n)
            {
                if (text[t] == word[w])
                {
                    ++w;
                    ++t;
                }
                else if (isSeparator(uint8_t(text[t])))
                    ++t;
                else
                    break;
            }
            if (w < word.size())
                continue;
            end = t;
        }
        // The characters of the match; the first and the last keep their bytes, so the word
        // stays recognisable as having been there.
        std::vector<size_t> starts;
        for (size_t p = start; p < end; p += text_filter_detail::characterLength(uint8_t(text[p])))
            starts.push_back(p);
        for (size_t c = 1; c + 1 < starts.size(); ++c)
        {
            const size_t characterEnd = std::min(starts[c + 1], end);
            for (size_t p = starts[c]; p < characterEnd; ++p)
            {
                if (!isSeparator(uint8_t(text[p])))
                    marks[p] = 1;
            }
        }
    }
}
