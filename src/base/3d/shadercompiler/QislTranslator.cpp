#include "base/3d/shadercompiler/QislTranslator.h"

#include "base/misc/Log.h"
#include "base/platform/PerformanceCounter.h"

bool QislTranslator::loadStandardLibrary(const std::string& text, const char* otherFolderPrefix,
                                         const char* sharedFolderPrefix)
{
    return mState.initGlobalSymbolTable(text, otherFolderPrefix, sharedFolderPrefix);
}

void QislTranslator::releaseStandardLibrary()
{
    mState.release();
}

bool QislTranslator::translate(const std::string& text, uint32_t, const ShaderLayoutMap&, ShaderTranslation& out)
{
    uint64_t start = queryPerformanceCounter();
    QislFrontEnd frontEnd(mState);
    bool parsed = frontEnd.parseProgram(text);
    out.parseTicks = queryPerformanceCounter() - start;
    if (!parsed)
    {
        Log::getInstance().dispatchError(frontEnd.getErrorText().c_str(), uint32_t(frontEnd.getErrorText().size()));
        return false;
    }
    Log::getInstance().printError("Error: QiSL programs parse, but no target-language writer is installed yet.\n");
    return false;
}
