#pragma once
// A sound file as a resource (type id 3): the file decoded into a sound data record, from which
// the audio device makes its buffer for the sound sources. Decoding and the buffer belong to the
// audio device and its sound loaders, which are not part of this build yet: until they are, a load
// fails and the resource manager reports it.
#include <string>

#include "base/misc/Resource.h"

class SampleChunk : public Resource
{
public:
    SampleChunk(const char* name, int32_t typeId);

    bool beginLoad(bool synchronous) override;
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    const std::string& getSourceName() const { return mSourceName; }
    float getFactor() const { return mFactor; }

private:
    // Of the sound data record, as a new chunk holds it.
    std::string mSourceName = "<unnamed>";
    float mFactor = 1.0f;
};
