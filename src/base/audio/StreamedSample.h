#pragma once
// One music file decoded while it plays (Ogg Vorbis, MP3 or FLAC) instead of being loaded whole:
// the matching streamed loader feeds a streamed buffer of the audio device, and one voice plays it.
// Scripts create and drive it; the sound player's local-folder channels play through it. Loading is
// synchronous (it is no Streamable). The file's tags are readable through IMediaMetaData.
#include <cstdint>
#include <memory>

#include "base/audio/IMediaMetaData.h"
#include "base/misc/Entity.h"

class IAudioBuffer;
class IAudioDevice;
class IAudioSource;
class IStreamedAudioData;

class StreamedSample : public Entity, public IMediaMetaData
{
public:
    // sourceFlag goes to the device as the source description's second flag. Without a device
    // given, load uses the engine's current one.
    StreamedSample(const char* name, bool sourceFlag, IAudioDevice* device = nullptr);
    ~StreamedSample() override;

    // Opens the file with the loader its ending names (".ogg", ".oga", ".mp3", ".flac", any case)
    // and makes the buffer and voice. True when the voice exists.
    bool load(const char* fileName);
    // Destroys voice, buffer and loader; load may be called again.
    bool unload();
    bool play(uint32_t loopCount);
    bool pause();
    bool resume();
    // The file stays open; play starts it again from the beginning.
    void stop();
    void setVolume(float volume);
    float getVolume() const { return mVolume; }
    // Not stored: the voice keeps it.
    void setGroup(uint32_t group);
    bool isLoaded() const { return mLoaded; }
    IAudioSource* getVoice() const { return mVoice; }

    const char* getArtist() override;
    const char* getAlbum() override;
    const char* getTitle() override;

private:
    bool mLoaded = false;
    bool mSourceFlag = false;
    float mVolume = 1.0f;
    IAudioBuffer* mBuffer = nullptr;
    IAudioSource* mVoice = nullptr;
    std::unique_ptr<IStreamedAudioData> mLoader;
    IMediaMetaData* mLoaderMetaData = nullptr;
    IAudioDevice* mDevice = nullptr;
};
