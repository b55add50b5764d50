#include "base/platform/DebuggerPresence.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool statusTextShowsTracer(const char* statusText)
{
    if (!statusText)
        return false;
    static const char key[] = "TracerPid:";
    for (const char* line = statusText; line && *line;)
    {
        if (std::strncmp(line, key, sizeof(key) - 1) == 0)
            return std::strtol(line + sizeof(key) - 1, nullptr, 10) != 0;
        line = std::strchr(line, '\n');
        if (line)
            ++line;
    }
    return false;
}

bool isDebuggerPresent()
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return false;
    // The TracerPid line comes early; the whole file is a few KiB at most.
    char text[8192];
    size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[length] = '\0';
    return statusTextShowsTracer(text);
}

void debugBreakIfDebuggerPresent()
{
    if (isDebuggerPresent())
        std::raise(SIGTRAP);
}
