// The editor program with one addition: as soon as its main loop runs, the script exit hook asks
// for exit code 7. The tests check that the process ends with that code.
#include <wx/app.h>

#include "app/editor/EditorApplication.h"
#include "app/editor/EditorProgram.h"
#include "app/editor/scripting/EditorExit.h"
#include "base/misc/Thread.h"

class ExitingEditorApplication : public EditorApplication
{
public:
    bool OnInit() override
    {
        if (!EditorApplication::OnInit())
            return false;
        CallAfter([] { editorExit(7); });
        return true;
    }
};

wxIMPLEMENT_APP_NO_MAIN(ExitingEditorApplication);

int main(int argc, char** argv)
{
    initializeMainThread();
    return runEditorProgram(argc, argv);
}
