#pragma once
// The engine's single door to sound output. Declared so far: the device's identity, the sound file
// formats it plays and the buffers it makes of loaded sounds, its per-frame update and its clock;
// the audio system completes the interface (sources, listener, groups, effects, recording).
#include <cstdint>

struct AudioBufferDesc;
struct AudioFileFormatEntry;
class IAudioBuffer;

class IAudioDevice
{
public:
    virtual ~IAudioDevice() = default;

    // Always succeeds for the devices that exist.
    virtual bool init() = 0;
    // The sound file formats this device plays, preferred formats first; the table ends with a row
    // whose extension is null. The table lives as long as the device.
    virtual const AudioFileFormatEntry* getSupportedFileFormats() = 0;
    virtual const char* getVendorName() = 0;
    virtual const char* getName() = 0;
    virtual uint32_t getSampleRate() = 0;
    // A buffer of the described sound, owned by the caller, or null when the device cannot make one.
    // A description with streamedData gives a streamed buffer. The description keeps its data: the
    // caller frees it once the buffer exists.
    virtual IAudioBuffer* createBuffer(const AudioBufferDesc& desc) = 0;
    // Once per engine frame.
    virtual void update() = 0;
    // The device's current time, in the device's own units (mixed sample frames); audio sources
    // record it while their sample plays.
    virtual uint64_t getMixPosition() = 0;
    virtual double samplesToMilliseconds(uint64_t samples) = 0;
    virtual uint64_t millisecondsToSamples(double milliseconds) = 0;
};
