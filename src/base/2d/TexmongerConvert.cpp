// Hand-off of texture conversions to the Texmonger tool: it runs as a child process and its output
// reaches the log while it works.
#include <string>

#include "base/2d/ImageUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/io/ExternalProcess.h"

namespace texmonger_convert_detail
{
// Logs one poll's worth of output line by line; a trailing piece without a line end is logged as
// it is, so a long line may reach the log in two parts.
void logToolOutput(const std::string& text)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        Log::getInstance().print("%s", text.substr(start, end - start).c_str());
        start = end;
    }
}
}

namespace ImageUtil
{
bool convertWithTexmonger(const std::vector<std::string>& arguments, int32_t& exitCode)
{
    std::string folder;
    if (!getApplicationDirectory(folder))
        return false;
    const std::string program = folder + "tools/Texmonger";
    return convertWithTexmonger(program.c_str(), arguments, exitCode);
}

bool convertWithTexmonger(const char* program, const std::vector<std::string>& arguments, int32_t& exitCode)
{
    ExternalProcess process;
    if (!process.start(program, arguments, nullptr,
                       ExternalProcess::FLAG_KILL_WITH_OWNER | ExternalProcess::FLAG_NO_WINDOW |
                           ExternalProcess::FLAG_CAPTURE_OUTPUT))
        return false;
    for (;;)
    {
        std::string text;
        bool exited = false;
        int32_t code = 0;
        bool waited = process.waitForExit(10, exited, code, &text);
        texmonger_convert_detail::logToolOutput(text);
        if (!waited)
            return false;
        if (exited)
        {
            exitCode = code;
            return true;
        }
    }
}
}
