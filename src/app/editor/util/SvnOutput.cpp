#include "app/editor/util/SvnOutput.h"

#include <cstring>

#include "base/io/DomXMLFile.h"
#include "base/misc/StringUtil.h"

namespace svn_output_detail
{
// The line that starts at begin, without its CR LF or LF; next receives the start of the following
// line (the text's size at its end).
std::string lineAt(const std::string& text, size_t begin, size_t& next)
{
    size_t end = text.find('\n', begin);
    next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos)
        end = text.size();
    if (end > begin && text[end - 1] == '\r')
        --end;
    return text.substr(begin, end - begin);
}
}

namespace svn_output
{
bool readCredentialUserName(const std::string& text, std::string& userName)
{
    namespace detail = svn_output_detail;
    // Whole lines only: the realm text of the same file may hold the word as well.
    size_t at = 0;
    while (at < text.size())
    {
        size_t next = 0;
        const std::string line = detail::lineAt(text, at, next);
        if (line == "username")
        {
            size_t valueStart = 0;
            detail::lineAt(text, next, valueStart);
            if (next >= text.size() || valueStart >= text.size())
                return false;
            size_t ignored = 0;
            userName = detail::lineAt(text, valueStart, ignored);
            return true;
        }
        at = next;
    }
    return false;
}

bool isWorkingCopyInfo(const std::string& output)
{
    return !output.empty() && output.find("E155007") == std::string::npos &&
           output.find("W155010") == std::string::npos;
}

bool confirmsLockChange(const std::string& path, const std::string& output)
{
    std::string name;
    const size_t slash = path.rfind('/');
    name = slash != std::string::npos ? path.substr(slash + 1) : path;
    return !name.empty() && output.find(name) == 1;
}

bool readRepositoryUrl(const std::string& infoOutput, std::string& url)
{
    size_t at = 0;
    while (at < infoOutput.size())
    {
        const size_t end = infoOutput.find_first_of("\r\n", at);
        if (end == std::string::npos)
            return false;
        if (infoOutput.compare(at, 5, "URL: ") == 0)
        {
            url = infoOutput.substr(at + 5, end - at - 5);
            return true;
        }
        const size_t next = infoOutput.find('\n', end);
        if (next == std::string::npos)
            return false;
        at = next + 1;
    }
    return false;
}

bool readLogRevision(const std::string& logOutput, int32_t& revision)
{
    size_t at = 0;
    while (at < logOutput.size())
    {
        size_t next = 0;
        const std::string line = svn_output_detail::lineAt(logOutput, at, next);
        if (line.size() >= 2 && line[0] == 'r' && line[1] >= '0' && line[1] <= '9')
        {
            int32_t value = 0;
            for (size_t i = 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                value = value * 10 + (line[i] - '0');
            revision = value;
            return true;
        }
        at = next;
    }
    return false;
}

int32_t readRevisionText(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;
    int32_t value = 0;
    const char* end = parseInt(text, value);
    if (end == nullptr || end == text || (*end != '\0' && *end != '.'))
        return 0;
    return value;
}

ItemStatusXml readItemStatusXml(const std::string& output)
{
    ItemStatusXml status;
    DomXMLFile document;
    if (output.empty() ||
        !document.loadFromMemory(output.c_str(), static_cast<uint32_t>(output.size()), "svn status", false))
        return status;
    status.loaded = true;
    if (const char* item = document.getValue("status.target.entry.wc-status#item", false))
        status.item = item;
    status.revision = readRevisionText(document.getValue("status.target.entry.wc-status#revision", false));
    if (document.getValue("status.target.entry.repos-status.lock", true) != nullptr)
    {
        status.lockExists = true;
        if (const char* owner = document.getValue("status.target.entry.repos-status.lock.owner", false))
        {
            status.hasLockOwner = true;
            status.lockOwner = owner;
        }
        if (const char* created = document.getValue("status.target.entry.repos-status.lock.created", false))
        {
            status.hasLockCreated = true;
            status.lockCreated = created;
        }
    }
    return status;
}
}
