#include "base/audio/NullAudioDevice.h"

#include <algorithm>
#include <cmath>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFileFormatEntry.h"
#include "base/audio/IAudioSource.h"
#include "base/audio/IStreamedAudioData.h"
#include "base/audio/NullAudioBuffer.h"
#include "base/misc/Log.h"
#include "base/platform/PerformanceCounter.h"

NullAudioDevice::NullAudioDevice()
{
    Log::getInstance().print("Sound System\n");
    Log::getInstance().print("  Driver: NULL\n");
}

NullAudioDevice::~NullAudioDevice() = default;

bool NullAudioDevice::init(AudioDeviceInitParams)
{
    mLastUpdate = queryPerformanceCounter();
    return true;
}

const AudioFileFormatEntry* NullAudioDevice::getSupportedFileFormats()
{
    static const AudioFileFormatEntry formats[] = {
        {".ogg", AUDIO_LOADER_OGG_COMPRESSED, AudioFileFormatEntry::FLAG_PREFERRED},
        {".oga", AUDIO_LOADER_OGG_COMPRESSED, AudioFileFormatEntry::FLAG_PREFERRED},
        {".wav", AUDIO_LOADER_WAV, 0},
        {nullptr, AUDIO_LOADER_NONE, 0},
    };
    return formats;
}

IAudioBuffer* NullAudioDevice::createBuffer(const AudioBufferDesc& desc)
{
    if (desc.streamedData != nullptr)
        return new NullAudioStreamedBuffer(desc);
    return new NullAudioBuffer(desc);
}

IAudioSource* NullAudioDevice::createSource(const AudioSourceDesc& desc)
{
    auto* buffer = dynamic_cast<NullAudioBuffer*>(desc.buffer);
    if (buffer == nullptr)
        return nullptr;
    NullAudioSource* source;
    if (auto* streamed = dynamic_cast<NullAudioStreamedBuffer*>(buffer))
        source = new NullAudioStreamedSource(*this, *buffer, streamed->getStreamedData());
    else
        source = new NullAudioSource(*this, *buffer);
    mSources.push_back(source);
    return source;
}

void NullAudioDevice::removeSource(NullAudioSource* source)
{
    mSources.erase(std::remove(mSources.begin(), mSources.end(), source), mSources.end());
}

void NullAudioDevice::advanceSources(double milliseconds)
{
    for (NullAudioSource* source : mSources)
        source->advance(milliseconds);
}

void NullAudioDevice::update()
{
    uint64_t now = queryPerformanceCounter();
    double elapsed = samplesToMilliseconds(now - mLastUpdate);
    advanceSources(elapsed);
    mLastUpdate = now;
}

double NullAudioDevice::samplesToMilliseconds(uint64_t samples)
{
    return static_cast<double>(samples) * 1000.0 / static_cast<double>(PERFORMANCE_COUNTER_FREQUENCY);
}

uint64_t NullAudioDevice::millisecondsToSamples(double milliseconds)
{
    double ticks = milliseconds * (static_cast<double>(PERFORMANCE_COUNTER_FREQUENCY) / 1000.0) + 0.5;
    if (!(ticks > 0.0))
        return 0;
    if (ticks >= 18446744073709551615.0)
        return ~0ull;
    return static_cast<uint64_t>(ticks);
}

NullAudioSource::NullAudioSource(NullAudioDevice& device, NullAudioBuffer& buffer)
    : mDevice(device), mLength(buffer.getFrameCount()), mSampleRate(buffer.getSampleRate()),
      mBytesPerFrame(buffer.getBytesPerFrame()), mDataSize(buffer.getDataSize())
{
}

NullAudioSource::~NullAudioSource()
{
    mDevice.removeSource(this);
}

void NullAudioSource::play(float, float pitch, uint32_t, float, float delayMs, IAudioSource*)
{
    mPlaying = true;
    mPitch = std::max(pitch, 0.01f);
    double delay = static_cast<double>(mSampleRate) * delayMs / 1000.0;
    mPendingDelay = delay > 0.0 ? static_cast<uint64_t>(delay) : 0;
}

void NullAudioSource::setPitch(float pitch)
{
    mPitch = std::max(pitch, 0.1f);
}

uint64_t NullAudioSource::takeStep(double milliseconds)
{
    double frames = static_cast<double>(mSampleRate) / mPitch * milliseconds / 1000.0;
    uint64_t step = frames > 0.0 ? static_cast<uint64_t>(frames) : 0;
    uint64_t absorbed = std::min(step, mPendingDelay);
    mPendingDelay -= absorbed;
    return step - absorbed;
}

bool NullAudioSource::advance(double milliseconds)
{
    if (!mPlaying)
        return false;
    mPosition += takeStep(milliseconds);
    if (mPosition >= mLength)
    {
        mPosition = 0;
        return true;
    }
    return false;
}

NullAudioStreamedSource::NullAudioStreamedSource(NullAudioDevice& device, NullAudioBuffer& buffer,
                                                 IStreamedAudioData* stream)
    : NullAudioSource(device, buffer), mStream(stream), mBlock(std::max<uint32_t>(1, buffer.getDataSize()))
{
    // One block is read ahead.
    readBlock();
}

void NullAudioStreamedSource::play(float volume, float pitch, uint32_t loops, float startOffsetMs, float delayMs,
                                   IAudioSource* after)
{
    NullAudioSource::play(volume, pitch, loops, startOffsetMs, delayMs, after);
    mRemainingPlays = loops;
    mEndless = loops == 0;
}

void NullAudioStreamedSource::stop(float, float)
{
    mPlaying = false;
    mStream->rewind();
    mDelivered = 0;
}

void NullAudioStreamedSource::readBlock()
{
    bool end = false;
    uint32_t bytes = mStream->readData(mDataSize, mBlock.data(), &end);
    bytes = std::min(bytes, mDataSize);
    uint32_t frames = mBytesPerFrame > 0 ? bytes / mBytesPerFrame : 0;
    if (bytes < mDataSize)
    {
        if (mRemainingPlays > 0)
            --mRemainingPlays;
        mStream->rewind();
    }
    mDelivered += frames;
}

bool NullAudioStreamedSource::advance(double milliseconds)
{
    if (!mPlaying || (mRemainingPlays == 0 && !mEndless))
        return false;
    mPosition += takeStep(milliseconds);
    bool wrapped = false;
    // A long step may pass several blocks; each one is read from the stream.
    while (mLength > 0 && mPosition >= mLength)
    {
        mPosition -= mLength;
        readBlock();
        wrapped = true;
        if (mRemainingPlays == 0 && !mEndless)
        {
            mPlaying = false;
            mPosition = 0;
            break;
        }
    }
    return wrapped;
}
