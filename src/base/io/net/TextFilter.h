#pragma once
// The word filter for texts that users write for other users (names, chat): two word lists, the
// second holding milder words that only some texts filter, and a set of separator characters that
// people put between the letters of a word to slip it past a filter. The lists come from the data
// file "textFilter.txt" beside the program, read on first use. Words are lower-case UTF-8; texts are
// compared after lower-casing ASCII letters, code point by code point.
//
// The separators are the blank, the ASCII punctuation except the grave accent, and a few symbols
// (pound, broken bar, copyright, degree, micro, pilcrow, masculine ordinal, one quarter, one half,
// bullet, euro, bullet operator); the file may add more.
//
// File format: lines, "#" starts a comment line; a line "[separators]", "[words]" or "[more words]"
// starts a section. A separator line holds one character, or the word "space" or "tab". A word line
// holds one word; leading and trailing blanks are ignored.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class TextFilter
{
public:
    static constexpr const char* FILE_NAME = "textFilter.txt";

    // The filter of the program folder's file, read on first use. A missing or unreadable file is
    // reported once and leaves the lists empty.
    static TextFilter& getInstance();

    // The built-in separators, no words.
    TextFilter();
    TextFilter(const TextFilter&) = delete;
    TextFilter& operator=(const TextFilter&) = delete;

    // Replaces separators and lists with the file's; false (lists empty, error logged) when it
    // cannot be read.
    bool load(const char* path);
    // The same from text, for filters built in memory.
    void parse(const std::string& text);

    // Whether any word of the first list, then of the second, occurs in text as it is.
    bool containsWord(const std::string& text) const;
    // Sets marks[i] for every byte i of text that a filtered word covers: all matches of the first
    // list's words, and of the second's when useSecondList, are found (as plain substrings, or with
    // skipSeparators letting separator characters in the text stand between the word's
    // characters); in each match the bytes of every character but the first and the last that is
    // no separator are marked. marks is resized to the text's length; earlier marks stay.
    void markMatches(const std::string& text, bool useSecondList, bool skipSeparators,
                     std::vector<uint8_t>& marks) const;

    // The first occurrence of word in text, as byte positions [start, end). Exact: a plain
    // substring. Tolerant: separators in the text may stand between the word's characters (not
    // before its first). False for an empty text or word, and when an invalid UTF-8 sequence is met.
    bool findWord(const char* text, const char* word, bool tolerant, uint32_t& start, uint32_t& end) const;
    // For every word, every occurrence in text (searching on after each match's end) gets the bytes
    // of its inner characters marked in mask (one byte per text byte, zeroed by the caller): all
    // characters but the first and the last, separators excepted.
    void markWords(const char* text, const std::string* words, uint32_t wordCount, uint8_t* mask,
                   bool tolerant) const;

    bool isSeparator(uint32_t codePoint) const { return mSeparators.count(codePoint) != 0; }
    const std::vector<std::string>& getWords(uint32_t list) const { return list == 0 ? mFirstList : mSecondList; }

private:
    bool findWordInAsciiText(const char* text, size_t textLength, const char* word, uint32_t& start,
                             uint32_t& end) const;
    void addBuiltInSeparators();

    std::set<uint32_t> mSeparators;
    std::vector<std::string> mFirstList;
    std::vector<std::string> mSecondList;
};
