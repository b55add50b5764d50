#include "app/crashreporter/CrashReportCommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

const char* getArgValue(int argc, char** argv, const char* name)
{
    for (int i = 0; i + 1 < argc; ++i)
    {
        if (argv[i] != nullptr && std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

int32_t getAppId(int argc, char** argv)
{
    const char* text = getArgValue(argc, argv, "-app");
    if (text == nullptr)
        return 0;
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<int32_t>(value);
}

bool hasSendSwitch(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i)
    {
        if (argv[i] != nullptr && std::strcmp(argv[i], "-send") == 0)
            return true;
    }
    return false;
}

void getExtraFiles(int argc, char** argv, int& first, int& count)
{
    first = argc;
    count = 0;
    for (int i = 0; i < argc; ++i)
    {
        if (argv[i] != nullptr && std::strcmp(argv[i], "--") == 0)
        {
            first = i + 1;
            count = argc - first;
            return;
        }
    }
}
