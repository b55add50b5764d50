#include "app/editor/scripting/EditorExit.h"

#include <wx/app.h>

#include "app/editor/EditorApplication.h"

void editorExit(int32_t exitCode)
{
    EditorApplication* application = dynamic_cast<EditorApplication*>(wxTheApp);
    if (application != nullptr)
        application->requestExit(exitCode);
}
