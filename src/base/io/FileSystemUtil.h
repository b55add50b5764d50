#pragma once
// Helpers for the disk itself, outside FileManager's loader list: folders are created, listed,
// copied and deleted, paths asked what they are, whole files read and written. Paths are UTF-8
// with "/" or backslash separators and are normalised ("/../" folded) on a copy. A path written
// with other letter case finds the entry Windows would find. Failures are reported through the
// result only; readFile and writeFile also print through the file layer's messages.
#include <cstdint>
#include <string>
#include <vector>

#include "base/io/FileEntry.h"

// True when the folder was created or already exists; false when a parent is missing or the
// folder cannot be made.
bool createDirectory(const char* path);
// Creates the folder and every missing parent.
bool createDirectories(const char* path);
// Deletes the folder (or file) with everything in it; toRecycleBin moves it into the user's trash.
bool deleteDirectory(const char* path, bool toRecycleBin);
// Copies the tree of source into target (both ending in "/"). Files that already exist in the
// target are kept; folders whose names start with "." are skipped. False when anything that should
// have been copied was not.
bool copyDirectory(const char* source, const char* target);
// Copies contents, permissions and modification time. Without overwrite an existing target is
// kept and the result is false.
bool copyFile(const char* source, const char* target, bool overwrite);
// Moves a file or folder; an existing target file is replaced in one step.
bool moveFile(const char* source, const char* target);
// Puts the folder source in the place of the folder target and deletes what target held. Where the
// file system allows it the two are exchanged in one step; otherwise target is moved aside first and
// moved back when the second move fails. The change is made durable in the parent folder before the
// old content is deleted. False, with target as it was, when source could not take its place.
bool replaceDirectory(const char* source, const char* target);
bool deleteFile(const char* path);
// 1 a file, 2 a folder, 0 missing or neither (devices, sockets, pipes).
uint32_t getPathType(const char* path);
// As getPathType for the entry that a write to the path replaces: its folders are found in any
// letter case, its own name only as written (a write never lands on a name that differs in case).
// Whoever decides whether to write a file asks this, not getPathType.
uint32_t getWriteTargetType(const char* path);
bool fileExists(const char* path);
bool directoryExists(const char* path);
// The path of an existing entry with every symbolic link, "." and ".." resolved (names found in any
// letter case as getPathType finds them), "/" separators, no trailing "/". Tells where a path given
// from outside really leads, for checks that it stays inside a folder. False when it does not exist.
bool getResolvedPath(const char* path, std::string& out);
// Seconds since 1970 of the last write (files and folders); 0 when unknown.
int64_t getFileModificationTime(const char* path);
// -1 when the path cannot be asked. The path is not normalised.
int64_t getFileSize(const char* path);
// Appends the folder's entries sorted by name; names starting with "." are left out. Without
// details only names and kinds are filled (sizes and times 0), which spares a query per entry on
// file systems that tell the kind in the listing.
void listDirectory(const char* folder, std::vector<FileEntry>& entries, bool withDetails = true);
// Appends the full path of every file below the folder.
void listFilesRecursive(const char* folder, std::vector<std::string>& paths);
// As listFilesRecursive, each path being prefix joined with the path relative to the folder.
void listFilesRecursiveRelative(const char* folder, std::vector<std::string>& paths, const char* prefix);
// Reads the whole file into a new[] buffer of size + extraBytes bytes (the extra bytes are not
// initialised). The caller frees data with delete[].
bool readFile(const char* path, uint8_t*& data, uint32_t& size, uint32_t extraBytes);
// Replaces the file with the data as one transaction: a temporary file beside it is written and
// flushed, then renamed over the target. A failed write leaves the old file as it was.
bool writeFile(const char* path, const void* data, uint32_t size);

// A walk of one folder's entries in name order ("." and ".." left out, other dot-names kept).
class DirectoryIterator
{
public:
    DirectoryIterator() = default;
    explicit DirectoryIterator(const char* folder) { open(folder); }

    // False when the folder cannot be listed; the iterator is then finished.
    bool open(const char* folder);
    bool isFinished() const { return mIndex >= mNames.size(); }
    const std::string& getName() const { return mNames[mIndex]; }
    // The folder joined with the current name.
    std::string currentPath() const;
    void next();

private:
    std::string mFolder;
    std::vector<std::string> mNames;
    size_t mIndex = 0;
};
