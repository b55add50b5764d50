#include "app/editor/EditorProgram.h"

#include <cstdio>
#include <cstring>

#include <wx/init.h>
#include <wx/log.h>

#include "app/editor/EditorApplication.h"
#include "app/editor/core/QsEditor.h"

const char* getEditorHelpText()
{
    return "Usage: editor [scene.i3d] [options]\n"
           "Starts the Vantor level editor; a first argument naming an .i3d file opens that scene.\n"
           "\n"
           "Options:\n"
           "  -configXML <file>           use this settings file instead of the profile's editor.xml\n"
           "  -onlyLoadRuntimeReferences  load only the references a scene needs at run time\n"
           "  -disableTextureStreaming    keep texture streaming off whatever the settings say\n"
           "  -noVersionSelection         never ask which installed version opens the scene\n"
           "  -runScriptCode <code>       run the script code once after the first frame\n"
           "  -baseShaderPath <folder>    root folder of the shader sources\n"
           "  -supressChangelog           do not open the changelog at start\n"
           "  --help                      print this text and exit\n"
           "  --version                   print the version and exit\n";
}

int runEditorProgram(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--help") == 0)
        {
            std::fputs(getEditorHelpText(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0)
        {
            std::printf("Vantor Editor %s (revision %s)\n", QsEditor::getVersionString().c_str(),
                        EditorApplication::getBuildRevision());
            return 0;
        }
    }
    EditorApplication::setArguments(argc, argv);
    // Release builds keep going past the toolkit's internal checks, and its debug messages stay quiet.
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
