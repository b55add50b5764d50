#include "base/audio/AudioLoaderFlac.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include <FLAC/stream_decoder.h>

#include "base/audio/AudioBufferDesc.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Utf8Util.h"

namespace audio_loader_flac_detail
{
File* fileOf(void* client)
{
    return static_cast<AudioLoaderFlac*>(client)->getFile();
}

FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    uint32_t wanted = static_cast<uint32_t>(std::min<size_t>(*bytes, 0x7FFFFFFF));
    uint32_t got = fileOf(client)->read(buffer, wanted);
    if (got == File::IO_ERROR)
    {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    return fileOf(client)->seek(offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    int64_t position = fileOf(client)->tell();
    if (position < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    int64_t size = fileOf(client)->getSize();
    if (size < 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = static_cast<FLAC__uint64>(size);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* client)
{
    return fileOf(client)->isEof();
}

FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                             const FLAC__int32* const buffer[], void* client)
{
    static_cast<AudioLoaderFlac*>(client)->onWrite(frame, buffer);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    static_cast<AudioLoaderFlac*>(client)->onMetadata(metadata);
}

void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

FLAC__StreamDecoder* decoderOf(void* decoder)
{
    return static_cast<FLAC__StreamDecoder*>(decoder);
}
} // namespace audio_loader_flac_detail
using namespace audio_loader_flac_detail;

AudioLoaderFlac::~AudioLoaderFlac()
{
    if (mDecoder != nullptr)
    {
        FLAC__stream_decoder_finish(decoderOf(mDecoder));
        FLAC__stream_decoder_delete(decoderOf(mDecoder));
    }
    delete mFile;
}

bool AudioLoaderFlac::open(const char* path, AudioBufferDesc& desc)
{
    File* file = FileManager::getInstance().openFile(path, 0, false);
    if (file == nullptr || !file->isOpen())
    {
        delete file;
        return false;
    }
    delete mFile;
    mFile = file;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return false;
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_STREAMINFO);
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_stream(decoder, &readCallback, &seekCallback, &tellCallback, &lengthCallback,
                                         &eofCallback, &writeCallback, &metadataCallback, &errorCallback,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        FLAC__stream_decoder_delete(decoder);
        return false;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder) || mChannels == 0)
    {
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
        return false;
    }
    mDecoder = decoder;
    desc.streamedData = this;
    desc.sampleRate = mSampleRate;
    desc.channels = mChannels;
    desc.interleaved = false;
    desc.format = mChannels == 1 ? AudioBufferDesc::FORMAT_MONO_FLOAT : AudioBufferDesc::FORMAT_STEREO_FLOAT;
    return true;
}

void AudioLoaderFlac::onMetadata(const void* data)
{
    auto* metadata = static_cast<const FLAC__StreamMetadata*>(data);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
    {
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        mSampleRate = info.sample_rate;
        mChannels = info.channels == 1 ? 1 : 2;
        mBitsPerSample = info.bits_per_sample;
        mTotalSamples = static_cast<uint32_t>(info.total_samples);
    }
    else if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
    {
        const FLAC__StreamMetadata_VorbisComment& comments = metadata->data.vorbis_comment;
        for (uint32_t i = 0; i < comments.num_comments; ++i)
        {
            std::string entry(reinterpret_cast<const char*>(comments.comments[i].entry), comments.comments[i].length);
            const char* text = entry.c_str();
            if (strncasecmp(text, "ARTIST=", 7) == 0)
                ensureUtf8(text + 7, mArtist);
            else if (strncasecmp(text, "ALBUM=", 6) == 0)
                ensureUtf8(text + 6, mAlbum);
            else if (strncasecmp(text, "TITLE=", 6) == 0)
                ensureUtf8(text + 6, mTitle);
        }
    }
}

void AudioLoaderFlac::onWrite(const void* data, const int32_t* const* planes)
{
    auto* frame = static_cast<const FLAC__Frame*>(data);
    uint32_t n = frame->header.blocksize;
    const int32_t* sources[2] = {planes[0], planes[0]};
    if (mChannels == 2 && frame->header.channels > 1)
        sources[1] = planes[1];
    uint32_t bits = frame->header.bits_per_sample != 0 ? frame->header.bits_per_sample : mBitsPerSample;
    float scale = bits > 0 ? 1.0f / static_cast<float>(1ull << (bits - 1)) : 1.0f;
    uint32_t k = 0;
    if (mTarget != nullptr)
    {
        k = std::min(mTargetFrames - mTargetFilled, n);
        for (uint32_t c = 0; c < mChannels; ++c)
        {
            float* out = mTarget + static_cast<size_t>(c) * mTargetFrames + mTargetFilled;
            for (uint32_t i = 0; i < k; ++i)
                out[i] = static_cast<float>(sources[c][i]) * scale;
        }
        mTargetFilled += k;
    }
    uint32_t rest = n - k;
    if (rest > 0)
    {
        if (mOverflow.size() < static_cast<size_t>(rest) * mChannels)
            mOverflow.resize(static_cast<size_t>(rest) * mChannels);
        mOverflowFrames = rest;
        mOverflowPos = 0;
        for (uint32_t c = 0; c < mChannels; ++c)
        {
            float* out = mOverflow.data() + static_cast<size_t>(c) * rest;
            for (uint32_t i = 0; i < rest; ++i)
                out[i] = static_cast<float>(sources[c][k + i]) * scale;
        }
    }
}

uint32_t AudioLoaderFlac::readData(uint32_t bytes, void* buffer, bool* endOfStream)
{
    if (mDecoder == nullptr || mChannels == 0)
    {
        *endOfStream = true;
        return 0;
    }
    uint32_t frames = bytes / mChannels / 4;
    auto* out = static_cast<float*>(buffer);
    uint32_t got = std::min(mOverflowFrames - mOverflowPos, frames);
    for (uint32_t c = 0; c < mChannels && got > 0; ++c)
        std::memcpy(out + static_cast<size_t>(c) * frames,
                    mOverflow.data() + static_cast<size_t>(c) * mOverflowFrames + mOverflowPos, got * sizeof(float));
    mOverflowPos += got;
    if (got < frames)
    {
        mTarget = out;
        mTargetFilled = got;
        mTargetFrames = frames;
        FLAC__stream_decoder_process_single(decoderOf(mDecoder));
        got = mTargetFilled;
        mTarget = nullptr;
    }
    if (got == 0)
        *endOfStream = true;
    return got * mChannels * 4;
}

void AudioLoaderFlac::rewind()
{
    mOverflowFrames = 0;
    mOverflowPos = 0;
    if (mDecoder == nullptr)
        return;
    FLAC__StreamDecoder* decoder = decoderOf(mDecoder);
    FLAC__stream_decoder_seek_absolute(decoder, 0);
    if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEEK_ERROR)
        FLAC__stream_decoder_flush(decoder);
}
