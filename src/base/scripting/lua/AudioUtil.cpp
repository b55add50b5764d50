#include "base/scripting/lua/AudioUtil.h"

#include <strings.h>

#include "base/io/FileManager.h"

void AudioUtil::preferWavFile(std::string& path)
{
    size_t length = path.size();
    if (length <= 4 || path[length - 4] != '.')
        return;
    if (strncasecmp(path.c_str() + length - 3, "wav", 3) == 0)
        return;
    std::string previous = path.substr(length - 3);
    path.replace(length - 3, 3, "wav");
    if (!FileManager::getInstance().fileExists(path.c_str()))
        path.replace(length - 3, 3, previous);
}
