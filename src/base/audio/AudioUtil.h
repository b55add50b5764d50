#pragma once
// Sound files turned into data the audio device can play, and the sound file names the editor hands
// to the engine. A device publishes the file formats it plays (IAudioDevice::getSupportedFileFormats);
// the lookup finds a file's row in that table, or a file of a preferred format beside it, and the
// whole-file loaders fill an AudioBufferDesc. The functions keep no state and run on any thread;
// files are read through the file manager.
#include <cstdint>
#include <string>

#include "base/audio/AudioFileFormatEntry.h"

struct AudioBufferDesc;

class AudioUtil
{
public:
    // A whole-file loader: (path, description) -> whether the description now holds the sound.
    using WholeFileLoader = bool (*)(const char* path, AudioBufferDesc& desc);

    // Sets entry to the table row that loads path, or to null. Rows are walked in order: a preferred
    // row (FLAG_PREFERRED) whose extension on path's stem names an existing file wins, and that path
    // is moved into substitutePath; otherwise the first row whose extension equals path's (from its
    // last ".", compared without regard to case) is taken. Returns true only when a substitute was
    // chosen, which for an existing preferred file may be path itself. A path without "." or a null
    // table matches nothing.
    static bool findAudioFileLoader(const char* path, const AudioFileFormatEntry* table,
                                    const AudioFileFormatEntry*& entry, std::string& substitutePath);

    // Loads the whole file (or its substitute) with its row's loader into desc, whose name becomes
    // the path actually loaded. Logs an error when no row or no loader serves the file, and a
    // performance warning after loading a raw format.
    static bool loadAudioFile(const char* path, const AudioFileFormatEntry* table, AudioBufferDesc& desc);

    // The loader of a kind, or null when this build has none for it.
    static WholeFileLoader getWholeFileLoader(AudioLoaderKind kind);

    // Ogg Vorbis decoded through vorbisfile into interleaved 16-bit PCM (mono or stereo).
    static bool loadOggFile(const char* path, AudioBufferDesc& desc);
    // RIFF/WAVE: 16-bit PCM as it is, 24- and 32-bit integer PCM and 32-bit float PCM as interleaved
    // float, XMA2 with its format record. 8-bit and other sample sizes are refused.
    static bool loadWavFile(const char* path, AudioBufferDesc& desc);
    // MP3 decoded to interleaved float (mono or stereo), encoder delay and padding removed.
    static bool loadMp3File(const char* path, AudioBufferDesc& desc);
    // FLAC decoded to float, one channel after the other, as long as STREAMINFO declares (a file
    // that decodes less ends in silence).
    static bool loadFlacFile(const char* path, AudioBufferDesc& desc);
    // The largest decoded sound a description holds: its byte count is 32 bits.
    static constexpr uint64_t MAX_DECODED_BYTES = 1ull << 31;
    // The Ogg Vorbis file image itself (format 7), checked and measured by opening a decoder on it.
    static bool loadOggCompressedFile(const char* path, AudioBufferDesc& desc);

    // When a file with the same name and the extension "wav" exists, the path is changed to it. Only
    // three-letter extensions are considered; a path already ending in wav (any case) stays.
    static void preferWavFile(std::string& path);
    // Whether vorbisfile accepts all three headers of an Ogg Vorbis file image. stb_vorbis frees
    // memory it does not own on some damaged setup headers, so only images that pass here reach it.
    static bool isOggVorbisImageValid(const uint8_t* data, uint32_t size);
};
