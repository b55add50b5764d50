#include "base/io/CrashHandlerSetup.h"

#include <string>

#include "base/misc/PathUtil.h"

void installCrashHandler(const char* version, const char* revision)
{
    std::string dataFolder;
    if (!getUserDocumentsDirectory(dataFolder, true, true))
        return;
    std::string programFolder;
    if (!getApplicationDirectory(programFolder))
        return;
    installCrashHandlerAt(version, revision, (dataFolder + "Vantor Crash Reporter/").c_str(),
                          (programFolder + "Wreckscribe").c_str());
}
