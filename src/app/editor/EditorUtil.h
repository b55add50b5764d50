#pragma once
// Small helpers of the editor's user interface.
#include <string>

namespace EditorUtil
{
// Removes every "&" and replaces the accented letters ä ö ü Ä Ö Ü è é à á È É À Á (UTF-8) by their
// plain letters, so labels sort by the letters a reader sees.
void foldLabel(std::string& text);
// Whether the first label's folded form compares byte by byte below the second's.
bool lessByFoldedLabel(const std::string& first, const std::string& second);
}
