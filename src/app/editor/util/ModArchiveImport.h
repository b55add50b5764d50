#pragma once
// Unpacking a mod archive (a zip file) into a folder, with the editor's progress display.
#include <cstdint>
#include <string>

class IProgress;

namespace EditorUtil
{
// The largest entry that is unpacked, and the most an entry may claim to grow per byte of the
// archive: entries beyond either are skipped as damaged, so a crafted archive cannot fill the disk.
constexpr uint64_t MOD_IMPORT_MAX_ENTRY_SIZE = 2ull << 30;
constexpr uint64_t MOD_IMPORT_MAX_EXPANSION = 1000;

// Writes every file of the archive below destinationFolder (which ends in "/"), creating folders.
// Empty files are not created; names that are absolute or climb out with ".." (either separator)
// are skipped. progress (may be none) shows each entry. False when the archive cannot be opened
// (nothing is started then), a file cannot be written or the user aborts; what was written stays.
bool importModArchive(const std::string& archivePath, const std::string& destinationFolder, IProgress* progress);
}
