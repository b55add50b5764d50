// Hand-off of texture conversions to the Texmonger tool: it runs as a child process and its output
// reaches the log while it works.
#include <string>

#include "base/2d/ImageUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/platform/PlatformProcess.h"

namespace texmonger_convert_detail
{
// Logs one poll's worth of output line by line; a trailing piece without a line end is logged as
// it is, so a long line may reach the log in two parts.
void logToolOutput(const char* text, size_t length)
{
    size_t start = 0;
    while (start < length)
    {
        size_t end = start;
        while (end < length && text[end] != '\n')
            ++end;
        if (end < length)
            ++end;
        std::string piece(text + start, end - start);
        Log::getInstance().print("%s", piece.c_str());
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
    return platform::runProcessWithOutput(folder + "tools/Texmonger", arguments, 10,
                                          texmonger_convert_detail::logToolOutput, exitCode);
}
}
