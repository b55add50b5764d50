#pragma once
// The texture file the renderer loads for a texture name: the same name with the platform's native
// texture extension (".dds" here), when that file exists. Scenes and materials name textures by
// their source images (".png", ".tga"); the converted native file is what is shipped and loaded.
#include <string>

// For the first native extension whose file exists (FileManager::fileExists), writes the name with
// its extension (the text from its last ".") replaced and returns true; false when the name has no
// "." or no such file exists.
bool findNativeTextureFilename(const char* name, std::string& out);
// The native file's name when it exists, else the name unchanged.
std::string getNativeTextureFilename(const char* name);
