#pragma once
// A script file as a resource: streaming it loads the file (source text, or a precompiled chunk
// where allowed) and runs it once in the current script system, in its environment table when the
// description names one. A reload runs it again in the same environment.
#include <string>

#include "base/misc/Resource.h"

class Script : public Resource
{
public:
    // The description a script is requested with.
    class ScriptDesc : public ResourceDesc
    {
    public:
        explicit ScriptDesc(std::string environmentName = std::string()) : mEnvironmentName(std::move(environmentName))
        {
        }
        ResourceDesc* clone() const override { return new ScriptDesc(mEnvironmentName); }
        bool lessThan(const ResourceDesc& other) const override
        {
            return mEnvironmentName < static_cast<const ScriptDesc&>(other).mEnvironmentName;
        }

        std::string mEnvironmentName;
    };

    Script(const char* name, int32_t typeId, const ScriptDesc* desc);

    bool beginLoad(bool synchronous) override;
    // One step does the whole load; true once loaded. A missing file leaves the script failed; a
    // script that loads but fails to run still counts as loaded.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    // Empty for none.
    const std::string& getEnvironmentName() const { return mEnvironmentName; }

private:
    std::string mEnvironmentName;
};
