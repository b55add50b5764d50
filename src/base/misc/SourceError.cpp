#include "base/misc/SourceError.h"

#include <cstdio>
#include <cstdlib>

#include "base/misc/Log.h"

void logSourceError(const char* category, const char* message, const char* detail, const char* file, int line)
{
    // Head and location are cut at 255 characters; the message and the detail never are.
    char head[256] = "";
    if (category != nullptr)
        std::snprintf(head, sizeof(head), "%s: ", category);
    char location[256] = "";
    if (file != nullptr)
        std::snprintf(location, sizeof(location), "%s (%d)%s", file, line, detail != nullptr ? ": " : "");
    Log::getInstance().print("%s%s\n  %s%s", head, message != nullptr ? message : "", location,
                             detail != nullptr ? detail : "");
}

void fatalAbort()
{
    std::abort();
}
