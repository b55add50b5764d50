#pragma once
// How the main frame treats files dropped on it or handed to it as a list: scenes are opened into
// the scene, sounds become audio sources, anything else is refused with a message.
#include <string>

namespace DroppedFileRules
{
enum class Kind
{
    Scene,
    Sound,
    Unsupported
};

// By the last four characters, in any letter case: ".i3d" and ".fbx" are scenes; ".wav", ".ogg",
// ".qls" and ".mp3" sounds. A path of three characters or fewer is unsupported.
Kind classify(const std::string& path);
// What the engine's loaders take: "/" separators, except that a network path keeps its leading
// "\\", and a drive-relative "C:name" becomes "C:/name".
std::string normalizeScenePath(std::string path);
// A ".wav" file beside a compressed sound of the same name is used in its place; exists tells
// whether a file is there. The path comes back with "/" separators.
std::string preferWaveFile(const std::string& path, bool (*exists)(const char* path));
}
