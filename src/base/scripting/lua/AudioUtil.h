#pragma once
// Helpers for the audio file names the editor hands to the engine.
#include <string>

class AudioUtil
{
public:
    // When a file with the same name and the extension "wav" exists, the path is changed to it. Only
    // three-letter extensions are considered; a path already ending in wav (any case) stays.
    static void preferWavFile(std::string& path);
};
