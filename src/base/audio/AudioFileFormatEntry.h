#pragma once
// One row of the table of sound file formats an audio device can play: the file extension, the
// loader that reads such files whole, and how the format is treated. A device's table ends with a
// row whose extension is null.
#include <cstdint>

// Which whole-file loader reads a format (AudioUtil).
enum AudioLoaderKind : int32_t
{
    AUDIO_LOADER_NONE = 0,
    // Ogg Vorbis decoded to 16-bit PCM (loadOggFile); no device table names it.
    AUDIO_LOADER_OGG = 1,
    // RIFF/WAVE (loadWavFile).
    AUDIO_LOADER_WAV = 2,
    // MP3 decoded to interleaved float (loadMp3File).
    AUDIO_LOADER_MP3 = 3,
    // FLAC decoded to planar float (loadFlacFile).
    AUDIO_LOADER_FLAC = 4,
    // Ogg Vorbis kept compressed, decoded by the device while it plays (loadOggCompressedFile).
    AUDIO_LOADER_OGG_COMPRESSED = 5,
};

struct AudioFileFormatEntry
{
    // Raw format: every whole-file load of it logs a performance warning.
    static constexpr uint8_t FLAG_RAW = 0x2;
    // Preferred format: a file of this extension beside the requested one is loaded in its place.
    static constexpr uint8_t FLAG_PREFERRED = 0x4;

    // With the leading dot (".ogg"); null ends the table.
    const char* extension;
    AudioLoaderKind kind;
    uint8_t flags;
};
