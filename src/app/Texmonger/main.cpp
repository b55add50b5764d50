// Entry of the Texmonger console program.
#include <cstdio>
#include <string>
#include <vector>

#include "app/Texmonger/TexmongerApplication.h"
#include "base/misc/Thread.h"

int main(int argc, char** argv)
{
    initializeMainThread();
    // Full buffering: the log sinks flush after every message, so lines still appear whole.
    static char outputBuffer[1000];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof(outputBuffer));

    std::vector<std::string> args(argv, argv + argc);
    TexmongerApplication application;
    application.OnInit(args);
    int exitCode = application.OnRun();
    application.OnExit();
    return exitCode;
}
