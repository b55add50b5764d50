#include "base/audio/SampleChunk.h"

#include "base/audio/AudioUtil.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/misc/EngineServices.h"

SampleChunk::SampleChunk(const char* name, int32_t typeId) : Resource(name, typeId) {}

SampleChunk::~SampleChunk()
{
    delete mAudioBuffer;
}

bool SampleChunk::beginLoad(bool)
{
    if (mPrepared)
        return true;
    IAudioDevice* device = EngineServices::getInstance().audioDevice;
    if (device == nullptr)
        return false;
    // A reload starts from a fresh description: nothing of the previous file's format may remain.
    mBufferDesc = AudioBufferDesc();
    mPrepared = AudioUtil::loadAudioFile(mName.c_str(), device->getSupportedFileFormats(), mBufferDesc);
    return mPrepared;
}

void SampleChunk::unload()
{
    mBufferDesc.freeData();
    mBufferDesc.freeFormatData();
    mPrepared = false;
}

bool SampleChunk::stream(IRenderDevice*, IAudioDevice* audioDevice, LuauScriptSystem*)
{
    if (mPrepared && getStreamingState() == STATE_IDLE)
    {
        setStreamingState(STATE_FAILED);
        if (audioDevice == nullptr)
            audioDevice = EngineServices::getInstance().audioDevice;
        if (audioDevice != nullptr)
        {
            delete mAudioBuffer;
            mAudioBuffer = audioDevice->createBuffer(mBufferDesc);
            if (mAudioBuffer != nullptr)
                setStreamingState(STATE_LOADED);
        }
        unload();
    }
    return getStreamingState() == STATE_LOADED;
}

void SampleChunk::resetStreamingState()
{
    delete mAudioBuffer;
    mAudioBuffer = nullptr;
    Resource::resetStreamingState();
}
