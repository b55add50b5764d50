#pragma once
// Reading what Subversion's command-line client prints (run with LC_ALL=C, so its texts are
// English): the credential cache, info, lock and unlock notices, status XML and the quiet log.
// Only the parts the version-control worker needs are read; everything else is passed over.
#include <cstdint>
#include <string>

namespace svn_output
{
// The user name of one credential file of auth/svn.simple: the value after the key line
// "username" (a length line, then the value line). False when the text has none.
bool readCredentialUserName(const std::string& text, std::string& userName);

// Whether svn info answered for a working-copy path: some output, and neither "E155007" (not a
// working copy) nor "W155010" (node not found).
bool isWorkingCopyInfo(const std::string& output);

// Whether a lock or unlock notice confirms the path: svn begins it with the file name in single
// quotes, so the name must first occur at index 1.
bool confirmsLockChange(const std::string& path, const std::string& output);

// The repository URL of svn info's "URL: " line (which must end with a line end).
bool readRepositoryUrl(const std::string& infoOutput, std::string& url);

// The newest revision of a quiet one-entry log: the number after the "r" that begins its entry
// line. False when there is none.
bool readLogRevision(const std::string& logOutput, int32_t& revision);

// A revision attribute's value when the whole text is the number (a "." may end it); 0 otherwise.
int32_t readRevisionText(const char* text);

// What the XML of "status -u --xml" says about its first entry.
struct ItemStatusXml
{
    bool loaded = false;
    // "status.target.entry.wc-status#item", empty without one.
    std::string item;
    int32_t revision = 0;
    bool lockExists = false;
    bool hasLockOwner = false;
    std::string lockOwner;
    bool hasLockCreated = false;
    std::string lockCreated;
};
ItemStatusXml readItemStatusXml(const std::string& output);
}
