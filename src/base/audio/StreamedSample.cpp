#include "base/audio/StreamedSample.h"

#include <cstring>
#include <strings.h>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioLoaderFlac.h"
#include "base/audio/AudioLoaderMP3.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/IAudioBuffer.h"
#include "base/audio/IAudioDevice.h"
#include "base/audio/IAudioSource.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"

namespace streamed_sample_detail
{
bool endsWith(const char* text, const char* ending)
{
    size_t length = std::strlen(text);
    size_t endingLength = std::strlen(ending);
    return length >= endingLength && strcasecmp(text + length - endingLength, ending) == 0;
}

// Opens the file with the streamed loader its ending names; null when none does or opening fails.
template <typename Loader>
std::unique_ptr<IStreamedAudioData> openWith(const char* fileName, AudioBufferDesc& desc, IMediaMetaData*& metaData)
{
    auto loader = std::make_unique<Loader>();
    if (!loader->open(fileName, desc))
        return nullptr;
    metaData = loader.get();
    return loader;
}
} // namespace streamed_sample_detail
using namespace streamed_sample_detail;

StreamedSample::StreamedSample(const char* name, bool sourceFlag, IAudioDevice* device)
    : Entity(name, true), mSourceFlag(sourceFlag), mDevice(device)
{
    addTypeBits(EntityType::StreamedSample);
}

StreamedSample::~StreamedSample()
{
    unload();
}

bool StreamedSample::load(const char* fileName)
{
    Log& log = Log::getInstance();
    if (mLoaded)
    {
        log.printError("Error: Stream sample already loaded, please unload before loading another file.\n");
        return false;
    }
    AudioBufferDesc desc;
    desc.streamBufferSeconds = 1.0f;
    desc.name = fileName;
    IMediaMetaData* metaData = nullptr;
    std::unique_ptr<IStreamedAudioData> loader;
    if (endsWith(fileName, ".ogg") || endsWith(fileName, ".oga"))
        loader = openWith<AudioLoaderOGG>(fileName, desc, metaData);
    else if (endsWith(fileName, ".mp3"))
        loader = openWith<AudioLoaderMP3>(fileName, desc, metaData);
    else if (endsWith(fileName, ".flac"))
        loader = openWith<AudioLoaderFlac>(fileName, desc, metaData);
    if (loader == nullptr)
    {
        log.printError("Error: Can't load streamed sample '%s'.\n", fileName);
        return false;
    }
    // An earlier load whose buffer or voice failed kept its loader until now.
    unload();
    mLoader = std::move(loader);
    mLoaderMetaData = metaData;
    IAudioDevice* device = mDevice != nullptr ? mDevice : EngineServices::getInstance().audioDevice;
    mBuffer = device != nullptr ? device->createBuffer(desc) : nullptr;
    desc.freeData();
    if (mBuffer != nullptr)
    {
        AudioSourceDesc sourceDesc;
        sourceDesc.buffer = mBuffer;
        sourceDesc.is3D = false;
        sourceDesc.reserved = mSourceFlag;
        mVoice = device->createSource(sourceDesc);
        mLoaded = mVoice != nullptr;
    }
    return mLoaded;
}

bool StreamedSample::unload()
{
    delete mVoice;
    mVoice = nullptr;
    delete mBuffer;
    mBuffer = nullptr;
    mLoader.reset();
    mLoaderMetaData = nullptr;
    mLoaded = false;
    return true;
}

bool StreamedSample::play(uint32_t loopCount)
{
    if (!mLoaded)
    {
        Log::getInstance().printError("Error: Can't play stream sample, no file loaded.\n");
        return false;
    }
    if (mVoice == nullptr)
    {
        Log::getInstance().printError("Error: streamed sampled play.\n");
        return false;
    }
    mVoice->play(mVolume, 1.0f, loopCount, 0.0f, 0.0f, nullptr);
    return true;
}

bool StreamedSample::pause()
{
    if (!mLoaded)
    {
        Log::getInstance().printError("Error: Can't pause, no streamed sampled file loaded.\n");
        return false;
    }
    if (mVoice == nullptr)
    {
        Log::getInstance().printError("Error: Streamed sampled pause\n");
        return false;
    }
    mVoice->pause();
    return true;
}

bool StreamedSample::resume()
{
    if (!mLoaded)
    {
        Log::getInstance().printError("Error: Can't play, no streamed sample music file loaded.\n");
        return false;
    }
    if (mVoice == nullptr)
    {
        Log::getInstance().printError("Error: Streamed sampled resume.\n");
        return false;
    }
    mVoice->resume();
    return true;
}

void StreamedSample::stop()
{
    if (!mLoaded)
    {
        Log::getInstance().printError("Error: Can't stop streamed sample, no file loaded.\n");
        return;
    }
    mVoice->stop(0.0f, 0.0f);
}

void StreamedSample::setVolume(float volume)
{
    mVolume = volume;
    if (mVoice != nullptr)
        mVoice->setVolume(volume);
}

void StreamedSample::setGroup(uint32_t group)
{
    if (mVoice != nullptr)
        mVoice->setGroup(group);
}

const char* StreamedSample::getArtist()
{
    return mLoaderMetaData != nullptr ? mLoaderMetaData->getArtist() : "";
}

const char* StreamedSample::getAlbum()
{
    return mLoaderMetaData != nullptr ? mLoaderMetaData->getAlbum() : "";
}

const char* StreamedSample::getTitle()
{
    return mLoaderMetaData != nullptr ? mLoaderMetaData->getTitle() : "";
}
