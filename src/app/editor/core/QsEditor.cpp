#include "app/editor/core/QsEditor.h"

#include <cstdio>

// Written by the build: the editor's version numbers and the revision it was built from.
#include "EditorBuildInfo.h"

const std::string& QsEditor::getVersionString()
{
    static const std::string version = [] {
        char text[48];
        std::snprintf(text, sizeof(text), "%d.%d.%d", EDITOR_VERSION_MAJOR, EDITOR_VERSION_MINOR,
                      EDITOR_VERSION_PATCH);
        return std::string(text);
    }();
    return version;
}
