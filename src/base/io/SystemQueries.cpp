#include "base/io/SystemQueries.h"

#include <cstdio>
#include <cstring>
#include <ctime>

int64_t makeLocalTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    time_t now = time(nullptr);
    tm fields{};
    localtime_r(&now, &fields);
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // The daylight-saving state of the given date, not of today: a summer date asked in winter
    // would otherwise be an hour off.
    fields.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&fields));
}

std::string formatByteSize(uint64_t bytes)
{
    char buffer[256];
    uint64_t value = bytes;
    const char* unit = "bytes";
    if (value > 999)
    {
        value /= 1000;
        unit = "kB";
        if (value > 999)
        {
            value /= 1000;
            unit = "MB";
            if (value > 999)
            {
                value /= 1000;
                unit = "GB";
                if (value > 999)
                {
                    value = bytes / 1000000000000ULL;
                    unit = "TB";
                }
            }
        }
    }
    std::snprintf(buffer, sizeof(buffer), "%4.3f %s", static_cast<double>(value), unit);
    return buffer;
}

std::string buildOsVersionString(const char* systemName, const char* release, const char* machine,
                                 const std::string& prettyName)
{
    std::string text = systemName != nullptr && systemName[0] != '\0' ? systemName : "Linux";
    if (release != nullptr && release[0] != '\0')
        text += std::string(" ") + release;
    if (!prettyName.empty())
        text += " (" + prettyName + ")";
    if (machine != nullptr)
    {
        if (std::strcmp(machine, "x86_64") == 0)
            text += " 64-bit";
        else if (machine[0] == 'i' && std::strcmp(machine + 2, "86") == 0)
            text += " 32-bit";
    }
    return text;
}
