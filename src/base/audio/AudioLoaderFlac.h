#pragma once
// FLAC files streamed while they play, over libFLAC's stream decoder: float samples one channel
// after the other (a mono stream gives one channel, every other stream two), at most one FLAC frame
// decoded per read, and the artist, album and title of the Vorbis comments. The whole-file loader
// runs one of these to the end.
#include <cstdint>
#include <string>
#include <vector>

#include "base/audio/IMediaMetaData.h"
#include "base/audio/IStreamedAudioData.h"

class File;
struct AudioBufferDesc;

class AudioLoaderFlac : public IStreamedAudioData, public IMediaMetaData
{
public:
    // Frames per channel in one chunk.
    static constexpr uint32_t CHUNK_FRAMES = 4608;

    AudioLoaderFlac() = default;
    ~AudioLoaderFlac() override;
    AudioLoaderFlac(const AudioLoaderFlac&) = delete;
    AudioLoaderFlac& operator=(const AudioLoaderFlac&) = delete;

    // Reads the metadata and fills format (4 or 5, not interleaved), rate, channels and streamedData.
    bool open(const char* path, AudioBufferDesc& desc);

    uint32_t getChunkSize() override { return mChannels * CHUNK_FRAMES * 4; }
    void startStreaming() override {}
    void stopStreaming() override {}
    uint32_t readData(uint32_t bytes, void* buffer, bool* endOfStream) override;
    void rewind() override;

    const char* getArtist() override { return mArtist.c_str(); }
    const char* getAlbum() override { return mAlbum.c_str(); }
    const char* getTitle() override { return mTitle.c_str(); }

    uint32_t getChannels() const { return mChannels; }
    // The low 32 bits of STREAMINFO's sample count (0: unknown).
    uint32_t getTotalSamples() const { return mTotalSamples; }

    // libFLAC's callbacks; public for the C side only.
    void onWrite(const void* frame, const int32_t* const* planes);
    void onMetadata(const void* metadata);
    File* getFile() const { return mFile; }

private:
    File* mFile = nullptr;
    void* mDecoder = nullptr;
    uint32_t mSampleRate = 0;
    uint32_t mChannels = 0;
    uint32_t mBitsPerSample = 0;
    uint32_t mTotalSamples = 0;
    float* mTarget = nullptr;
    uint32_t mTargetFrames = 0;
    uint32_t mTargetFilled = 0;
    std::vector<float> mOverflow;
    uint32_t mOverflowFrames = 0;
    uint32_t mOverflowPos = 0;
    std::string mArtist;
    std::string mAlbum;
    std::string mTitle;
};
