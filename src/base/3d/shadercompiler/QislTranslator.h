#pragma once
// The shader manager's way into the QiSL front end: holds the parsed standard library of the
// target and parses programs against it, one front end per compile, on the calling thread.
#include <string>

#include "base/3d/shader/ShaderManager.h"
#include "base/3d/shadercompiler/QislFrontEnd.h"

class QislTranslator final : public IShaderTranslator
{
public:
    bool loadStandardLibrary(const std::string& text, const char* otherFolderPrefix,
                             const char* sharedFolderPrefix) override;
    void releaseStandardLibrary() override;
    // Parses the program against the library. Writing target-language text from the tree is not
    // part of this front end yet, so a program that parses is still refused with a message.
    bool translate(const std::string& text, uint32_t target, const ShaderLayoutMap& predefinedLayouts,
                   ShaderTranslation& out) override;

    QislCompilerState& getState() { return mState; }

private:
    QislCompilerState mState;
};
