#include "base/audio/NullAudioDevice.h"

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioFileFormatEntry.h"
#include "base/audio/NullAudioBuffer.h"
#include "base/misc/Log.h"
#include "base/platform/PerformanceCounter.h"

NullAudioDevice::NullAudioDevice()
{
    Log::getInstance().print("Sound System\n");
    Log::getInstance().print("  Driver: NULL\n");
}

bool NullAudioDevice::init()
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

void NullAudioDevice::update()
{
    mLastUpdate = queryPerformanceCounter();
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
