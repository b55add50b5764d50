#include "base/3d/renderer/NativeTextureFilename.h"

#include <cstring>

#include "base/io/FileManager.h"

namespace native_texture_filename_detail
{
const char* const nativeExtensions[] = {".dds"};
} // namespace native_texture_filename_detail

bool findNativeTextureFilename(const char* name, std::string& out)
{
    if (name == nullptr)
        return false;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
        return false;
    std::string stem(name, dot - name);
    FileManager& files = FileManager::getInstance();
    for (const char* extension : native_texture_filename_detail::nativeExtensions)
    {
        std::string candidate = stem + extension;
        if (files.fileExists(candidate.c_str()))
        {
            out = candidate;
            return true;
        }
    }
    return false;
}

std::string getNativeTextureFilename(const char* name)
{
    std::string native;
    if (findNativeTextureFilename(name, native))
        return native;
    return name != nullptr ? std::string(name) : std::string();
}
