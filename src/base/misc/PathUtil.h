#pragma once
// Paths inside the engine are UTF-8 text with "/" separators. These helpers convert operating-system
// paths into that form, take paths apart, join and resolve them, and find the folders the programs
// need. Apart from the folder queries they are pure text operations: they never lock, log or throw.
//
// Absolute paths: a drive ("C:..."), a network path (two leading backslashes or slashes) and, on
// this platform, any path that starts with "/". Drive and network forms stay recognised so that
// paths written on Windows fail cleanly instead of being joined to a root.
#include <string>

bool isAbsolutePath(const char* path);

// Backslashes become "/", a leading "//" becomes two backslashes (a network path), and "C:foo"
// becomes "C:/foo".
std::string convertToSlashes(const char* path);
void convertToSlashesInPlace(std::string& path);
// The buffer cannot grow, so "C:foo" loses its drive instead ("foo").
void convertToSlashesInBuffer(char* buffer);

// convertToSlashes, then every "name/../" preceded by a "/" is folded. A leading relative part is
// never folded ("a/../b" stays), nor a folder whose name starts with ".".
void normalizePath(const char* path, std::string& output);
void normalizePathInPlace(std::string& path);
// Folds every "../" that follows a folder name; false when one is left that cannot be folded.
bool removeParentSteps(std::string& path);
// Rebuilds the path from its parts: repeated separators, "." parts and foldable ".." go, a leading
// "/" and a network prefix stay, and no trailing "/" is kept. An empty path stays empty; a path
// whose parts all fold away gives ".".
void canonicalizePath(const std::string& path, std::string& output);

// Up to and including the last "/" when that stands after the first character; otherwise the
// output is left as it was.
void getPathDirectory(const std::string& path, std::string& output);
// Up to and including the last "/", also a leading one; empty without any.
void getPathDirectoryOrEmpty(const std::string& path, std::string& output);
// The text after the last "/"; without the extension (from its last ".") unless keepExtension.
void getPathFileName(const std::string& path, std::string& output, bool keepExtension);
// From the last "." of the file name to the end, "." included; empty when the name has none.
void getPathExtension(const std::string& path, std::string& output);
// The path up to its last "." anywhere (also in a folder name); the whole path without one.
void removePathExtension(const std::string& path, std::string& output);
// first + "/" + second with exactly one separator between non-empty parts; a leading separator of
// the second part is always dropped.
void concatPath(std::string& output, const char* first, const std::string& second);

void resolveRelativePath(const char* baseDirectory, const char* relativePath, std::string& output);
void resolveRelativePath(const char* baseDirectory, const std::string& relativePath, std::string& output);
// The path relative to the base folder (which ends in "/"); false when they share no folder.
bool makeRelativePath(const char* baseDirectory, const char* path, std::string& output);
bool rebasePath(const char* oldBaseDirectory, const char* newBaseDirectory, const char* path, std::string& output);

// Folder queries: each output ends in "/"; false with the output unchanged on failure.
bool getApplicationDirectory(std::string& output);
bool getCurrentDirectory(std::string& output);
// The local application-data folder (flag set) or the user's documents folder with its "My Games"
// sub-folder (flag clear); create makes a missing "My Games" folder.
bool getUserDocumentsDirectory(std::string& output, bool useLocalApplicationData, bool create);
bool getGameInstallDirectory(std::string& output);
bool getGameDataDirectory(const char* configuredInstallPath, std::string& output);

// The program folder for a given program file path: its folder, without a trailing platform output
// folder ("x64", "x86", any letter case), canonical, with "/". Used by getApplicationDirectory.
std::string getProgramFolderOfExecutable(const char* programFilePath);
