#pragma once
// What one report flow of Wreckscribe keeps while it runs: the command line, the settings, and what
// the collection and the crash service add on the way.
#include <cstdint>
#include <string>
#include <vector>

struct CrashReportState
{
    int32_t appId = 0;
    // Arguments as given; null when the switch is absent.
    const char* version = nullptr;
    const char* revision = nullptr;
    const char* exePath = nullptr;
    const char* dumpPath = nullptr;
    const char* gpuCrashList = nullptr;
    const char* luaReport = nullptr;
    // Files to attach: the arguments after "--", then the paths of a graphics-device crash list.
    std::vector<std::string> extraFiles;
    bool autoSubmit = false;
    bool gpuCrash = false;
    // Cleared by every failure on the way: the report may no longer be sent.
    bool valid = true;
    bool inHouse = false;
    std::string ticketTemplate;
    std::string userName;
    // Ends in "/"; empty when the folder cannot be determined.
    std::string settingsFolder;
    std::string settingsPath;
    std::string exeFolder;
    std::string exeName;
    // 64 lower-case hexadecimal characters.
    std::string stackHash;
    // The report's address in the in-house system; empty when there is none.
    std::string crashUrl;
};

// Where reports go. None of it is built into the program: an installation configures it in the
// settings file, and a reporter without addresses sends nothing.
struct CrashServiceSettings
{
    // Base address of the public crash ingress ("https://host"), without a trailing "/".
    std::string publicAddress;
    // Base address of the in-house crash host ("http://host").
    std::string inHouseAddress;
    // The access token of script-error posts and report requests.
    std::string accessToken;
    // In-house mode (full reports with the user name, no consent dialog) is allowed only when the
    // installation says so; an answer of some host alone never turns it on.
    bool inHouseEnabled = false;
};
