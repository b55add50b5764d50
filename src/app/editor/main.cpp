// Entry of the editor program.
#include <wx/app.h>

#include "app/editor/EditorApplication.h"
#include "app/editor/EditorProgram.h"
#include "base/misc/Thread.h"

wxIMPLEMENT_APP_NO_MAIN(EditorApplication);

int main(int argc, char** argv)
{
    initializeMainThread();
    return runEditorProgram(argc, argv);
}
