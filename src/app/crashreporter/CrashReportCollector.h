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
constexpr uint32_t DIAGNOSTICS_TIMEOUT_MS = 15000;
extern const char* const SHORTENED_NOTE;
}

// Appends the non-empty lines of the list file (split at LF only) to extraFiles; jsonPath becomes the
// last line whose extension is exactly ".json". A missing list adds nothing.
void readGpuCrashFileList(const char* listPath, std::vector<std::string>& extraFiles, std::string& jsonPath);
// The text of sysinfo.txt.
std::string buildSystemInfoText(const CrashReportState& state);
// The first and the last SHORTENED_PART_SIZE bytes of a large file around the note. False when the
// file cannot be opened or its start cannot be read.
bool buildShortenedAttachment(const char* path, int64_t size, std::vector<uint8_t>& out);
// The entry name of an attachment: the part after its last "/" or backslash.
std::string getAttachmentEntryName(const std::string& path);
// Builds the report archive into archive. Clears state.valid when the dump is missing, empty or too
// large, cannot be added, or the archive cannot be completed. diagnosticsTimeoutMs limits the
// machine description.
void collectCrashReport(CrashReportState& state, std::vector<uint8_t>& archive, uint32_t diagnosticsTimeoutMs);
// The script-error report file, 1 to 19,999 bytes. False when it is missing, empty, too large or unreadable.
bool readScriptErrorReport(const char* path, std::string& out);
