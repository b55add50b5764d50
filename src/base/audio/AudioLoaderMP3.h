#pragma once
// MP3 files streamed while they play: the stream decoder over the file through read and seek
// callbacks, the title, album and artist of a leading ID3v2 tag, and reads of whole interleaved
// float frames.
#include <cstdint>
#include <string>

#include "base/audio/IMediaMetaData.h"
#include "base/audio/IStreamedAudioData.h"
#include "base/audio/Mp3StreamDecoder.h"

class File;
struct AudioBufferDesc;

class AudioLoaderMP3 : public IStreamedAudioData, public IMediaMetaData
{
public:
    AudioLoaderMP3() = default;
    ~AudioLoaderMP3() override;
    AudioLoaderMP3(const AudioLoaderMP3&) = delete;
    AudioLoaderMP3& operator=(const AudioLoaderMP3&) = delete;

    // Fills format (4 or 5, interleaved), rate, channels, frameCount and streamedData.
    bool open(const char* path, AudioBufferDesc& desc);

    uint32_t getChunkSize() override { return mChunkBytes; }
    void startStreaming() override {}
    void stopStreaming() override {}
    uint32_t readData(uint32_t bytes, void* buffer, bool* endOfStream) override;
    void rewind() override;

    const char* getArtist() override { return mArtist.c_str(); }
    const char* getAlbum() override { return mAlbum.c_str(); }
    const char* getTitle() override { return mTitle.c_str(); }

    // Title, album and artist of an ID3v2.3 or 2.4 tag at the start of the data (empty otherwise).
    static void readId3Tags(const uint8_t* data, uint32_t size, std::string& title, std::string& album,
                            std::string& artist);

private:
    File* mFile = nullptr;
    std::string mFileName;
    Mp3StreamDecoder mDecoder;
    uint32_t mChunkBytes = 0;
    bool mOpened = false;
    std::string mTitle;
    std::string mAlbum;
    std::string mArtist;
};
