#pragma once
// The shader manager's way into the QiSL front end: holds the parsed standard library of the
// target and translates programs against it, one front end per compile, on the calling thread.
#include <atomic>
#include <string>

#include "base/3d/shader/ShaderManager.h"
#include "base/3d/shadercompiler/QislFrontEnd.h"

class QislTranslator final : public IShaderTranslator
{
public:
    bool loadStandardLibrary(const std::string& text, const char* otherFolderPrefix,
                             const char* sharedFolderPrefix) override;
    void releaseStandardLibrary() override;
    // The stage texts, layouts and vertex attributes of the program; false after logging why.
    bool translate(const std::string& text, uint32_t target, const ShaderLayoutMap& predefinedLayouts,
                   ShaderTranslation& out) override;

    QislCompilerState& getState() { return mState; }

    // Programs handed to translate, failed ones included.
    std::atomic<uint32_t> translationCount{0};

private:
    QislCompilerState mState;
};
