#pragma once
// A sound file as a resource (type id 3): loading decodes the file into a sound description with
// the loader the audio device's format table names; streaming hands that description to the device,
// which makes the buffer the sound sources play, and then drops the decoded data.
#include "base/audio/AudioBufferDesc.h"
#include "base/misc/Resource.h"

class IAudioBuffer;

class SampleChunk : public Resource
{
public:
    SampleChunk(const char* name, int32_t typeId);
    // Deletes the device buffer.
    ~SampleChunk() override;

    // Decodes the file with the format table of the current audio device (none: nothing loads).
    bool beginLoad(bool synchronous) override;
    // Frees the decoded data.
    void unload() override;
    // A prepared, idle chunk asks the audio device (the given one, else the current one) for its
    // buffer: loaded when it made one, failed otherwise; the decoded data is dropped either way.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;
    // Deletes the device buffer, so the next stream makes a new one.
    void resetStreamingState() override;

    // Null until streamed.
    IAudioBuffer* getAudioBuffer() const { return mAudioBuffer; }
    // The sound description: the file's format and name; its data only between load and stream.
    const AudioBufferDesc& getBufferDesc() const { return mBufferDesc; }

private:
    AudioBufferDesc mBufferDesc;
    IAudioBuffer* mAudioBuffer = nullptr;
};
