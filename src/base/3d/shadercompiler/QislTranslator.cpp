#include "base/3d/shadercompiler/QislTranslator.h"

#include "base/3d/shadercompiler/QislTranslationDriver.h"

bool QislTranslator::loadStandardLibrary(const std::string& text, const char* otherFolderPrefix,
                                         const char* sharedFolderPrefix)
{
    return mState.initGlobalSymbolTable(text, otherFolderPrefix, sharedFolderPrefix);
}

void QislTranslator::releaseStandardLibrary()
{
    mState.release();
}

bool QislTranslator::translate(const std::string& text, uint32_t target, const ShaderLayoutMap& predefinedLayouts,
                              ShaderTranslation& out)
{
    translationCount.fetch_add(1);
    QislTranslationResult result;
    bool translated = translateQislProgram(mState, text, target, predefinedLayouts, result);
    out.parseTicks = result.parseTicks;
    if (!translated)
        return false;
    out.vertexText = std::move(result.vertexSource);
    out.fragmentText = std::move(result.fragmentSource);
    out.computeText = std::move(result.computeSource);
    out.layouts = std::move(result.layouts);
    out.vertexInputMask = result.attributeMask;
    return true;
}
