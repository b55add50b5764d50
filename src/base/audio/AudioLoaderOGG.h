#pragma once
// Ogg Vorbis files streamed while they play. vorbisfile reads the stream's information and comments
// once; the compressed bytes are then read ahead by a ThreadedFileReader and decoded packet by packet
// with stb_vorbis's push interface into float samples, one channel after the other. The data source
// through which vorbisfile reads a file of the file manager also serves the whole-file loader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/audio/IMediaMetaData.h"
#include "base/audio/IStreamedAudioData.h"

class File;
class ThreadedFileReader;
struct AudioBufferDesc;
struct stb_vorbis;

class AudioLoaderOGG : public IStreamedAudioData, public IMediaMetaData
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

    // The smallest input buffer: a stream whose length is unknown or 0 still reads whole pages.
    static constexpr uint32_t MIN_INPUT_BYTES = 4096;

    AudioLoaderOGG();
    ~AudioLoaderOGG() override;
    AudioLoaderOGG(const AudioLoaderOGG&) = delete;
    AudioLoaderOGG& operator=(const AudioLoaderOGG&) = delete;

    // Reads the stream's information and comments, starts the read-ahead and sets the decoder up on
    // the header packets. Fills format (4 or 5, not interleaved), rate, channels and streamedData.
    // Streams of other than one or two channels are refused.
    bool open(const char* path, AudioBufferDesc& desc);

    uint32_t getChunkSize() override { return mChannels * mFramesPerBuffer * 4; }
    void startStreaming() override {}
    void stopStreaming() override {}
    // Never waits for the disk: with nothing read ahead it returns what it has, end flag false.
    uint32_t readData(uint32_t bytes, void* buffer, bool* endOfStream) override;
    void rewind() override;

    const char* getArtist() override { return mArtist.c_str(); }
    const char* getAlbum() override { return mAlbum.c_str(); }
    const char* getTitle() override { return mTitle.c_str(); }

    uint32_t getInputCapacity() const { return mInputCapacity; }
    // The first capacity, by which the buffer grows while the headers do not fit.
    uint32_t getInputGrowth() const { return mInputGrowth; }

private:
    std::unique_ptr<ThreadedFileReader> mReader;
    std::vector<float> mDecodeBuffer;
    uint32_t mFramesPerBuffer = 0;
    uint32_t mReadPos = 0;
    uint32_t mWritePos = 0;
    uint32_t mChannels = 0;
    std::vector<uint8_t> mInput;
    uint32_t mInputCapacity = 0;
    uint32_t mInputGrowth = 0;
    uint32_t mInputConsumed = 0;
    uint32_t mInputFilled = 0;
    stb_vorbis* mDecoder = nullptr;
    std::string mArtist;
    std::string mAlbum;
    std::string mTitle;
};
