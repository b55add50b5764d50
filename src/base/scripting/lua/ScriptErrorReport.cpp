#include "base/scripting/lua/ScriptErrorReport.h"

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "base/io/ExternalProcess.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/JsonValue.h"
#include "base/io/SystemQueries.h"
#include "base/platform/CrashHandler.h"
#include "base/scripting/lua/ScriptDebugRecord.h"

namespace script_error_report_detail
{
constexpr size_t MAX_MESSAGE_BYTES = 10000;

// Case-insensitive comparison in which "/" and "\\" are the same separator.
bool matchesAt(const std::string& text, size_t at, const std::string& pattern, bool ignoreCase)
{
    if (at + pattern.size() > text.size())
        return false;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        char a = text[at + i];
        char b = pattern[i];
        if (a == '\\')
            a = '/';
        if (b == '\\')
            b = '/';
        if (ignoreCase)
        {
            if (a >= 'A' && a <= 'Z')
                a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z')
                b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != b)
            return false;
    }
    return true;
}

size_t findFrom(const std::string& text, size_t from, const std::string& pattern, bool ignoreCase)
{
    for (size_t i = from; i + pattern.size() <= text.size(); ++i)
    {
        if (matchesAt(text, i, pattern, ignoreCase))
            return i;
    }
    return std::string::npos;
}

// Cuts the text behind the first occurrence of the marker.
void cutBehindMarker(std::string& text, const std::string& marker)
{
    const size_t at = findFrom(text, 0, marker, true);
    if (at != std::string::npos)
        text.erase(0, at + marker.size());
}

// Drive paths ("C:/...") that run into the marker lose everything up to and including it; a path
// that meets a line end first stays as it was.
std::string dropDrivePathPrefixes(const std::string& message, const std::string& marker)
{
    std::string out;
    size_t i = 0;
    while (i < message.size())
    {
        const char c = message[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter && i + 2 < message.size() && message[i + 1] == ':' &&
            (message[i + 2] == '/' || message[i + 2] == '\\'))
        {
            size_t j = i;
            bool dropped = false;
            while (j < message.size() && message[j] != '\n')
            {
                if (matchesAt(message, j, marker, true))
                {
                    i = j + marker.size();
                    dropped = true;
                    break;
                }
                ++j;
            }
            if (dropped)
                continue;
            out.append(message, i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

void eraseAll(std::string& text, const std::string& pattern)
{
    for (size_t at = findFrom(text, 0, pattern, false); at != std::string::npos; at = findFrom(text, at, pattern, false))
        text.erase(at, pattern.size());
}

void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement)
{
    for (size_t at = findFrom(text, 0, pattern, false); at != std::string::npos;
         at = findFrom(text, at + replacement.size(), pattern, false))
        text.replace(at, pattern.size(), replacement);
}

// The user's name leaves Windows profile paths and Linux home folders, with either separator.
void scrubUserName(std::string& text, const char* userName)
{
    if (userName == nullptr || userName[0] == '\0')
        return;
    const std::string name = userName;
    eraseAll(text, "C:/Users/" + name + "/");
    replaceAll(text, ":/Users/" + name + "/", ":/Users/user/");
    replaceAll(text, "/home/" + name + "/", "/home/user/");
}

std::string buildReportPath(const std::string& dumpsFolder)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long counter =
        static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec);
    return dumpsFolder + "luaerror_" + std::to_string(counter) + ".json";
}
}

std::string buildScriptErrorReport(const ScriptDebugRecord& record, const char* message, const char* userName)
{
    namespace detail = script_error_report_detail;
    const char* text = message != nullptr ? message : "";
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    std::string cleaned = text;
    std::string source = record.shortSource != nullptr ? record.shortSource : "";
    std::string function = record.name != nullptr ? record.name : "";
    const std::string prefix = source + ":" + std::to_string(record.currentLine) + ": ";
    if (cleaned.compare(0, prefix.size(), prefix) == 0)
        cleaned.erase(0, prefix.size());
    for (const char* marker : {"/My Games/", "/AppData/Local/"})
    {
        detail::cutBehindMarker(source, marker);
        cleaned = detail::dropDrivePathPrefixes(cleaned, marker);
    }
    detail::scrubUserName(cleaned, userName);
    detail::scrubUserName(source, userName);
    detail::scrubUserName(function, userName);
    if (cleaned.size() > detail::MAX_MESSAGE_BYTES)
    {
        // Cut before a character that would be split, so the report stays valid UTF-8.
        size_t cut = detail::MAX_MESSAGE_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(cleaned[cut]) & 0xC0) == 0x80)
            --cut;
        cleaned.resize(cut);
    }

    JsonValue* root = JsonValue::makeObject();
    JsonValue::Object& members = *root->getObject();
    JsonValue::addStringMember(members, "message", cleaned.c_str());
    JsonValue::addStringMember(members, "source", source.c_str());
    JsonValue::addStringMember(members, "line", std::to_string(record.currentLine).c_str());
    JsonValue::addStringMember(members, "function", function.c_str());
    JsonValue::addStringMember(members, "function_line", std::to_string(record.lineDefined).c_str());
    JsonValue::addStringMember(members, "function_kind", record.what != nullptr ? record.what : "");
    std::ostringstream out;
    JsonValue::writeObject(members, out, JsonValue::WRITE_COMPACT, 0);
    delete root;
    return out.str();
}

void reportScriptError(const ScriptDebugRecord& record, const char* message)
{
    namespace detail = script_error_report_detail;
    CrashReporterLaunch launch;
    // Only the first script error of a process is reported, and only with a crash handler installed.
    if (!getCrashReporterLaunch(launch) || !claimScriptErrorReport())
        return;
    std::string userName;
    const bool knowsUser = getUserName(userName);
    const std::string report = buildScriptErrorReport(record, message, knowsUser ? userName.c_str() : nullptr);
    const std::string path = detail::buildReportPath(launch.dumpsFolder);
    if (!writeFile(path.c_str(), report.data(), static_cast<uint32_t>(report.size())))
        return;
    ExternalProcess reporter;
    const std::vector<std::string> arguments = {"-app",      std::to_string(launch.applicationId),
                                                "-version",  launch.version,
                                                "-revision", launch.revision,
                                                "-lua",      path};
    if (!reporter.start(launch.reporterPath.c_str(), arguments, nullptr, 0))
        deleteFile(path.c_str());
}
