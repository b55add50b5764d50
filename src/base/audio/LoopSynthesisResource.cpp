#include "base/audio/LoopSynthesisResource.h"

LoopSynthesisResource::LoopSynthesisResource(const char* name, int32_t typeId) : Resource(name, typeId) {}

bool LoopSynthesisResource::beginLoad(bool)
{
    return mPrepared;
}

bool LoopSynthesisResource::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    return streamPrepared();
}
