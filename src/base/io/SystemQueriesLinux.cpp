// The operating-system side of the system queries: the password database, uname, os-release and
// /proc/cpuinfo stand in for GetUserNameW, RtlGetVersion and the registry's processor entry.
#include "base/io/SystemQueries.h"

#include <cstring>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace system_queries_linux_detail
{
// The value of a KEY=value line of an os-release file, without quotes.
bool readOsReleaseValue(const char* file, const char* key, std::string& out)
{
    std::ifstream in(file);
    std::string line;
    const std::string prefix = std::string(key) + "=";
    while (std::getline(in, line))
    {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        out = value;
        return !out.empty();
    }
    return false;
}
}

bool getUserName(std::string& out)
{
    std::vector<char> buffer(16384);
    passwd record;
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_name == nullptr || result->pw_name[0] == '\0')
        return false;
    out = result->pw_name;
    return true;
}

void getOsVersionString(std::string& out)
{
    utsname names{};
    if (uname(&names) != 0)
    {
        out = "Linux";
        return;
    }
    std::string prettyName;
    if (!system_queries_linux_detail::readOsReleaseValue("/etc/os-release", "PRETTY_NAME", prettyName))
        system_queries_linux_detail::readOsReleaseValue("/usr/lib/os-release", "PRETTY_NAME", prettyName);
    out = buildOsVersionString(names.sysname, names.release, names.machine, prettyName);
}

void getCpuName(std::string& out)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
    {
        if (line.compare(0, 10, "model name") != 0)
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        if (start == std::string::npos)
            return;
        out = line.substr(start);
        return;
    }
}

bool getCpuClockMHz(uint32_t& out)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
    {
        if (line.compare(0, 7, "cpu MHz") != 0)
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const double mhz = std::strtod(line.c_str() + colon + 1, nullptr);
        if (!(mhz > 0.0) || mhz > 1.0e6)
            return false;
        out = static_cast<uint32_t>(mhz + 0.5);
        return true;
    }
    return false;
}

uint32_t getProcessorCount()
{
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<uint32_t>(online) : 1u;
}

uint64_t getTotalPhysicalMemory()
{
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

uint64_t getCurrentProcessId()
{
    return static_cast<uint64_t>(getpid());
}

bool is64BitWindows()
{
    utsname names{};
    return uname(&names) == 0 && std::strcmp(names.machine, "x86_64") == 0;
}

bool getDiskFreeSpace(const char* path, uint64_t& bytes)
{
    struct statvfs info;
    if (path == nullptr || statvfs(path, &info) != 0)
        return false;
    bytes = static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    return true;
}

bool isSSDVolume(const char* path)
{
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0 || major(info.st_dev) == 0)
        return false;
    // A partition has no queue of its own; its disk's queue is one folder up.
    const std::string device = "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" +
                               std::to_string(minor(info.st_dev));
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"})
    {
        std::ifstream in(device + queue);
        int rotational = -1;
        if (in >> rotational)
            return rotational == 0;
    }
    return false;
}
