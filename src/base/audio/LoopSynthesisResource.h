#pragma once
// A loop-synthesis sound file (QLS) as a resource (type id 4), used by loop-synthesis samples.
// The QLS importer belongs to the audio system, which is not part of this build yet: until it is,
// a load fails and the resource manager reports it.
#include "base/misc/Resource.h"

class LoopSynthesisResource : public Resource
{
public:
    LoopSynthesisResource(const char* name, int32_t typeId);

    bool beginLoad(bool synchronous) override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;
};
