#pragma once
// The editor core: the scene, the selection, files, play mode and the driving of frames. What
// exists of it so far is the editor's version, which names the profile folder, the installation
// and the crash reports.
#include <string>

class QsEditor
{
public:
    // "%d.%d.%d" of the editor's version, built once.
    static const std::string& getVersionString();
};
