#pragma once
// The Linux side of the file layer's Windows notions: path forms the kernel does not know, the
// case-insensitive lookup that Windows performs on every open, error-code classes and file times.
// Only the file layer (src/base/io, src/base/misc/PathUtil) calls these.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform
{
// Drive ("C:...") and network ("\\server", "//server") paths: absolute on Windows, meaningless here.
bool isForeignAbsolutePath(const char* path);

// The path as the kernel takes it: backslashes become "/". False for drive and network paths, which
// callers treat as missing files.
bool toNativePath(const char* path, std::string& out);

// Resolves every component of a path that does not exist as written against the names in its
// folder, ignoring letter case, as Windows does. A component matches when exactly one entry equals
// it without regard to case. With allowMissingLast, a last component that matches nothing is kept
// as written (a file about to be created). False when a component cannot be resolved.
bool findPathIgnoringCase(const std::string& path, bool allowMissingLast, std::string& out);

// The path of a file about to be written: its folders resolved as findPathIgnoringCase does, its
// last component kept as written. A write must land on the name it was given, never on an entry
// that differs from it in letter case only ("treeh.dds" beside "treeH.dds"). False when a folder
// cannot be resolved.
bool findFoldersIgnoringCase(const std::string& path, std::string& out);

// The name of the single entry of the folder that equals name without regard to case.
bool findEntryIgnoringCase(const std::string& folder, const char* name, std::string& out);

// Byte-wise name comparison without regard to ASCII letter case (NTFS listing order), ties broken
// by the exact bytes so the order is total.
bool fileNameLess(const std::string& a, const std::string& b);
bool fileNamesEqualIgnoringCase(const char* a, const char* b);

// errno classes standing for the Windows errors the file layer reacts to. Sharing violations do
// not exist here: the check is kept so the retry path of the callers stays the same.
bool isSharingViolation(int error);
bool isCorruptDataError(int error);
bool isDiskFullError(int error);
// The errno of a path that does not exist (as written).
bool isMissingPathError(int error);

// 100-nanosecond units since 1601-01-01 UTC.
uint64_t toFileTime(const timespec& time);

// Makes a rename or a new entry in the folder that holds path durable.
bool syncParentFolder(const std::string& path);

// A path for a temporary file next to path, unique within the process and not existing yet.
std::string makeSiblingTempPath(const std::string& path);

// Swaps two existing entries of one file system in a single step (kernel paths), so that no moment
// exists at which either name is missing. False when the file system cannot do that (errno says
// why; EINVAL and ENOSYS for a file system or kernel without the operation).
bool exchangePaths(const std::string& a, const std::string& b);
}
