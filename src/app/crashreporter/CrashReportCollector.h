#pragma once
// Gathers what Wreckscribe sends: the report archive of a crash (an in-memory ZIP of the dump, the
// machine description, sysinfo.txt and the attachments, large ones shortened) and the report file
// of a script error.
#include <cstdint>
#include <string>
#include <vector>

struct CrashReportState;

namespace crash_report
{
constexpr int64_t MAX_DUMP_SIZE = 50000000;
constexpr int64_t MAX_ATTACHMENT_SIZE = 5000000;
constexpr int64_t SHORTENED_PART_SIZE = 2499900;
constexpr int64_t MAX_DIAGNOSTICS_SIZE = 5000000;
constexpr int64_t MAX_SCRIPT_REPORT_SIZE = 20000;
// A graphics-device crash list names files the editor wrote: at most this many are attached, of at
// most this many bytes together (each counted as it goes into the archive), and the list itself is
// read only up to its size limit.
constexpr size_t MAX_GPU_CRASH_FILES = 16;
constexpr int64_t MAX_GPU_CRASH_BYTES = 20000000;
constexpr int64_t MAX_GPU_CRASH_LIST_SIZE = 1000000;
// The start of the editor's profile folder name, followed by its version.
extern const char* const EDITOR_PROFILE_PREFIX;
constexpr uint32_t DIAGNOSTICS_TIMEOUT_MS = 15000;
extern const char* const SHORTENED_NOTE;
}

// The folders whose files a graphics-device crash list may name: the crash reporter's folder and the
// profile folder of the crashed editor's version (both below the local application-data folder).
// Empty when the settings folder is unknown.
std::vector<std::string> getGpuCrashFolders(const CrashReportState& state);
// Reads the list file (split at LF only) and appends to extraFiles, as resolved paths, the lines that
// name regular files below one of the folders, within the count and size limits above; other lines
// are left out. jsonPath becomes the last appended file whose extension is exactly ".json". A
// missing, unreadable or oversized list adds nothing.
void readGpuCrashFileList(const char* listPath, const std::vector<std::string>& folders,
                          std::vector<std::string>& extraFiles, std::string& jsonPath);
// The text of sysinfo.txt.
std::string buildSystemInfoText(const CrashReportState& state);
// The first and the last SHORTENED_PART_SIZE bytes of a large file around the note. False when the
// file cannot be opened or its start cannot be read.
bool buildShortenedAttachment(const char* path, int64_t size, std::vector<uint8_t>& out);
// The entry name of an attachment: the part after its last "/" or backslash.
std::string getAttachmentEntryName(const std::string& path);
// Builds the report archive into archive and sets state.stackHash (the crash signature of the
// dump, or of the graphics-device crash description). Clears state.valid when the dump is missing,
// empty or too large (then nothing of it is read), cannot be added, or the archive cannot be
// completed. diagnosticsTimeoutMs limits the machine description.
void collectCrashReport(CrashReportState& state, std::vector<uint8_t>& archive, uint32_t diagnosticsTimeoutMs);
// The script-error report file, 1 to 19,999 bytes. False when it is missing, empty, too large or unreadable.
bool readScriptErrorReport(const char* path, std::string& out);
