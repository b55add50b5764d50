#include "app/editor/EditorUtil.h"

namespace editor_util_detail
{
const char* const FOLDED_LETTERS[][2] = {
    {"\xC3\xA4", "a"}, {"\xC3\xB6", "o"}, {"\xC3\xBC", "u"}, {"\xC3\x84", "A"}, {"\xC3\x96", "O"},
    {"\xC3\x9C", "U"}, {"\xC3\xA8", "e"}, {"\xC3\xA9", "e"}, {"\xC3\xA0", "a"}, {"\xC3\xA1", "a"},
    {"\xC3\x88", "E"}, {"\xC3\x89", "E"}, {"\xC3\x80", "A"}, {"\xC3\x81", "A"},
};

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}
}

void EditorUtil::foldLabel(std::string& text)
{
    for (const auto& letter : editor_util_detail::FOLDED_LETTERS)
        editor_util_detail::replaceAll(text, letter[0], letter[1]);
    editor_util_detail::replaceAll(text, "&", "");
}

bool EditorUtil::lessByFoldedLabel(const std::string& first, const std::string& second)
{
    std::string a = first;
    std::string b = second;
    foldLabel(a);
    foldLabel(b);
    // std::string compares as unsigned bytes.
    return a < b;
}
