#include "base/platform/PlatformFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef VANTOR_GAME_STORE_APP_ID
// The store's application id of the game; a setting of the build (0: the game is not looked up there).
#define VANTOR_GAME_STORE_APP_ID 0
#endif

namespace platform_folders_detail
{
bool getHomeFolder(std::string& out)
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
    {
        out = home;
        return true;
    }
    std::vector<char> buffer(16384);
    passwd record;
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &result) != 0 || result == nullptr ||
        result->pw_dir == nullptr || result->pw_dir[0] != '/')
        return false;
    out = result->pw_dir;
    return true;
}

void trimTrailingSlashes(std::string& path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

bool makeFolders(const std::string& path)
{
    std::string prefix;
    size_t pos = 0;
    while (pos <= path.size())
    {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        prefix = path.substr(0, end);
        pos = end + 1;
        if (prefix.empty())
            continue;
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// An XDG base folder: the variable when it holds an absolute path, else the home-relative default.
bool getXdgFolder(const char* variable, const char* homeRelative, std::string& out, bool create)
{
    std::string folder;
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
    {
        folder = value;
    }
    else
    {
        if (!getHomeFolder(folder))
            return false;
        folder += homeRelative;
    }
    trimTrailingSlashes(folder);
    if (create && !makeFolders(folder))
        return false;
    out = std::move(folder);
    return true;
}

// One line of the user-dirs file: XDG_DOCUMENTS_DIR="$HOME/Documents".
bool readUserDirsEntry(const std::string& file, const std::string& key, const std::string& home, std::string& out)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
    {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#' || line.compare(start, key.size(), key) != 0)
            continue;
        size_t eq = line.find('=', start + key.size());
        if (eq == std::string::npos || line.find_first_not_of(" \t", start + key.size()) != eq)
            continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        std::string expanded;
        for (size_t i = 0; i < value.size(); ++i)
        {
            if (value[i] == '\\' && i + 1 < value.size())
                expanded += value[++i];
            else if (value.compare(i, 5, "$HOME") == 0)
            {
                expanded += home;
                i += 4;
            }
            else
                expanded += value[i];
        }
        if (expanded.empty() || expanded[0] != '/')
            return false;
        trimTrailingSlashes(expanded);
        // A documents entry equal to the home folder means "not set" (the XDG convention).
        if (expanded == home)
            return false;
        out = std::move(expanded);
        return true;
    }
    return false;
}

// The value of a "key" "value" line in the store's manifest text.
bool readManifestValue(const std::string& file, const char* key, std::string& out)
{
    std::ifstream in(file);
    std::string line;
    const std::string quotedKey = std::string("\"") + key + "\"";
    while (std::getline(in, line))
    {
        size_t k = line.find(quotedKey);
        if (k == std::string::npos)
            continue;
        size_t open = line.find('"', k + quotedKey.size());
        size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos)
            continue;
        out = line.substr(open + 1, close - open - 1);
        return !out.empty();
    }
    return false;
}
}

namespace platform
{
bool getExecutablePath(std::string& out)
{
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0)
        return false;
    out.assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

bool getWorkingFolder(std::string& out)
{
    std::vector<char> buffer(PATH_MAX + 1);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return false;
    out = buffer.data();
    return true;
}

bool getLocalApplicationDataFolder(std::string& out, bool create)
{
    return platform_folders_detail::getXdgFolder("XDG_DATA_HOME", "/.local/share", out, create);
}

bool getRoamingSettingsFolder(std::string& out, bool create)
{
    return platform_folders_detail::getXdgFolder("XDG_CONFIG_HOME", "/.config", out, create);
}

bool getTempFolder(std::string& out)
{
    const char* value = std::getenv("TMPDIR");
    std::string folder = value != nullptr && value[0] == '/' ? value : "/tmp";
    platform_folders_detail::trimTrailingSlashes(folder);
    out = std::move(folder);
    return true;
}

bool getDocumentsFolder(std::string& out, bool create)
{
    std::string home;
    if (!platform_folders_detail::getHomeFolder(home))
        return false;
    platform_folders_detail::trimTrailingSlashes(home);
    std::string config;
    std::string folder;
    if (!getRoamingSettingsFolder(config, false) ||
        !platform_folders_detail::readUserDirsEntry(config + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR", home, folder))
        folder = home + "/Documents";
    if (create && !platform_folders_detail::makeFolders(folder))
        return false;
    out = std::move(folder);
    return true;
}

bool getGameInstallLocation(std::string& out)
{
    const char* value = std::getenv("TILLWRIGHT2025_INSTALL_LOCATION");
    if (value != nullptr && value[0] != '\0')
    {
        out = value;
        return true;
    }
    const unsigned appId = VANTOR_GAME_STORE_APP_ID;
    if (appId == 0)
        return false;
    std::string data;
    std::string home;
    std::vector<std::string> libraries;
    if (getLocalApplicationDataFolder(data, false))
        libraries.push_back(data + "/Steam/steamapps");
    if (platform_folders_detail::getHomeFolder(home))
        libraries.push_back(home + "/.steam/steam/steamapps");
    for (const std::string& library : libraries)
    {
        std::string installFolder;
        if (platform_folders_detail::readManifestValue(library + "/appmanifest_" + std::to_string(appId) + ".acf",
                                                       "installdir", installFolder))
        {
            out = library + "/common/" + installFolder;
            return true;
        }
    }
    return false;
}
}

bool platform::createFolders(const std::string& path)
{
    return platform_folders_detail::makeFolders(path);
}

#undef VANTOR_GAME_STORE_APP_ID
