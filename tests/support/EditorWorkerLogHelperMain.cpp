// The editor program with one addition: once its main loop runs, a worker thread logs a message, a
// warning and an error, one after the other. The tests look for them in the log window and in the
// log file.
#include <thread>

#include <wx/app.h>

#include "app/editor/EditorApplication.h"
#include "app/editor/EditorProgram.h"
#include "base/misc/Log.h"
#include "base/misc/Thread.h"

class WorkerLoggingEditorApplication : public EditorApplication
{
public:
    bool OnInit() override
    {
        if (!EditorApplication::OnInit())
            return false;
        CallAfter([] {
            std::thread worker([] {
                Log& log = Log::getInstance();
                log.print("Worker message\n");
                log.printWarning("Warning: worker warning\n");
                log.printError("Error: worker error\n");
            });
            worker.join();
        });
        return true;
    }
};

wxIMPLEMENT_APP_NO_MAIN(WorkerLoggingEditorApplication);

int main(int argc, char** argv)
{
    initializeMainThread();
    return runEditorProgram(argc, argv);
}
