#include "base/audio/SampleChunk.h"

SampleChunk::SampleChunk(const char* name, int32_t typeId) : Resource(name, typeId) {}

bool SampleChunk::beginLoad(bool)
{
    // No sound decoder exists yet, so nothing can be prepared beyond what already is.
    return mPrepared;
}

bool SampleChunk::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    return streamPrepared();
}
