#include "app/editor/util/DroppedFileRules.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "base/misc/PathUtil.h"

namespace DroppedFileRules
{
Kind classify(const std::string& path)
{
    if (path.size() <= 3)
        return Kind::Unsupported;
    const char* suffix = path.c_str() + (path.size() >= 4 ? path.size() - 4 : 0);
    for (const char* scene : {".i3d", ".fbx"})
    {
        if (strcasecmp(suffix, scene) == 0)
            return Kind::Scene;
    }
    for (const char* sound : {".wav", ".ogg", ".qls", ".mp3"})
    {
        if (strcasecmp(suffix, sound) == 0)
            return Kind::Sound;
    }
    return Kind::Unsupported;
}

std::string normalizeScenePath(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/')
    {
        path[0] = '\\';
        path[1] = '\\';
    }
    else if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] != '/')
    {
        path.insert(2, 1, '/');
    }
    return path;
}

std::string preferWaveFile(const std::string& path, bool (*exists)(const char* path))
{
    std::string converted = convertToSlashes(path.c_str());
    const size_t length = converted.size();
    if (length > 4 && converted[length - 4] == '.' && strcasecmp(converted.c_str() + length - 3, "wav") != 0)
    {
        std::string wave = converted.substr(0, length - 3) + "wav";
        if (exists != nullptr && exists(wave.c_str()))
            return wave;
    }
    return converted;
}
}
