#pragma once
// Ogg Vorbis files for the audio device. So far this holds the data source through which
// vorbisfile reads a file of the file manager (the whole-file loader decodes through it); the
// streamed loader that decodes while playing completes the class.
#include <cstddef>
#include <cstdint>

class File;

class AudioLoaderOGG
{
public:
    // vorbisfile's view of a File: a position of its own, moved by read and seek. The functions
    // follow vorbisfile's callback contract (read, seek, tell); closing is the wrap's destruction.
    struct VorbisFileWrap
    {
        VorbisFileWrap() = default;
        // Takes ownership of the file.
        explicit VorbisFileWrap(File* openedFile) : file(openedFile) {}
        ~VorbisFileWrap();
        VorbisFileWrap(const VorbisFileWrap&) = delete;
        VorbisFileWrap& operator=(const VorbisFileWrap&) = delete;

        // Items of size bytes read, at most count; 0 without a file or on a read error.
        static size_t read(void* buffer, size_t size, size_t count, void* wrap);
        // whence 0 from the start, 1 from the position, 2 from the end; 0 on success, -1 on failure
        // (no file, a position before the start, or a failed seek of the file).
        static int seek(void* wrap, int64_t offset, int whence);
        static long tell(void* wrap);

        uint64_t position = 0;
        File* file = nullptr;
    };
};
