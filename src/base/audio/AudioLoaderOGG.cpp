#include "base/audio/AudioLoaderOGG.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <thread>

#include "base/audio/AudioBufferDesc.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/ThreadedFileReader.h"
#include "base/misc/Utf8Util.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#undef OV_EXCLUDE_STATIC_CALLBACKS
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>
#undef STB_VORBIS_HEADER_ONLY

AudioLoaderOGG::VorbisFileWrap::~VorbisFileWrap()
{
    delete file;
}

size_t AudioLoaderOGG::VorbisFileWrap::read(void* buffer, size_t size, size_t count, void* wrap)
{
    auto* self = static_cast<VorbisFileWrap*>(wrap);
    if (size == 0 || count == 0 || self->file == nullptr)
        return 0;
    // File reads take a 32-bit count, and IO_ERROR is the largest one; ask for whole items only.
    constexpr size_t maxBytes = 0x7FFFFFFF;
    size_t items = count <= maxBytes / size ? count : maxBytes / size;
    if (items == 0)
        return 0;
    uint32_t got = self->file->read(buffer, static_cast<uint32_t>(items * size));
    if (got == File::IO_ERROR)
        return 0;
    self->position += got;
    return got / size;
}

int AudioLoaderOGG::VorbisFileWrap::seek(void* wrap, int64_t offset, int whence)
{
    auto* self = static_cast<VorbisFileWrap*>(wrap);
    if (self->file == nullptr)
        return -1;
    int64_t base = 0;
    if (whence == 1)
        base = static_cast<int64_t>(self->position);
    else if (whence == 2)
        base = self->file->getSize();
    else if (whence != 0)
        return -1;
    // A corrupt stream can ask for a place before the start; the position must not wrap around.
    if ((offset < 0 && base < -offset) || base < 0)
        return -1;
    uint64_t target = static_cast<uint64_t>(base) + static_cast<uint64_t>(offset);
    if (!self->file->seek(target))
        return -1;
    self->position = target;
    return 0;
}

long AudioLoaderOGG::VorbisFileWrap::tell(void* wrap)
{
    return static_cast<long>(static_cast<VorbisFileWrap*>(wrap)->position);
}

namespace audio_loader_ogg_detail
{
int closeNothing(void*)
{
    // The wrap owns the file and closes it when it goes.
    return 0;
}

const ov_callbacks& streamCallbacks()
{
    static const ov_callbacks callbacks = {&AudioLoaderOGG::VorbisFileWrap::read, &AudioLoaderOGG::VorbisFileWrap::seek,
                                           &closeNothing, &AudioLoaderOGG::VorbisFileWrap::tell};
    return callbacks;
}

// Largest input block: a stream that claims a tiny length for a large file must not ask for more.
constexpr double MAX_INPUT_BYTES = 64.0 * 1024 * 1024;
} // namespace audio_loader_ogg_detail
using namespace audio_loader_ogg_detail;

AudioLoaderOGG::AudioLoaderOGG() = default;

AudioLoaderOGG::~AudioLoaderOGG()
{
    if (mDecoder != nullptr)
        stb_vorbis_close(mDecoder);
}

bool AudioLoaderOGG::open(const char* path, AudioBufferDesc& desc)
{
    File* file = FileManager::getInstance().openFile(path, 0, false);
    if (file == nullptr || !file->isOpen())
    {
        delete file;
        return false;
    }
    double fileSize = static_cast<double>(file->getSize());
    {
        VorbisFileWrap wrap(file);
        OggVorbis_File vorbisFile;
        if (ov_open_callbacks(&wrap, &vorbisFile, nullptr, 0, streamCallbacks()) < 0)
            return false;
        vorbis_info* info = ov_info(&vorbisFile, -1);
        // The device reads float frames by the format; other channel counts have none.
        if (info == nullptr || info->rate <= 0 || (info->channels != 1 && info->channels != 2))
        {
            ov_clear(&vorbisFile);
            return false;
        }
        uint32_t channels = static_cast<uint32_t>(info->channels);
        desc.sampleRate = static_cast<uint32_t>(info->rate);
        desc.interleaved = false;
        desc.channels = channels;
        desc.format = channels == 1 ? AudioBufferDesc::FORMAT_MONO_FLOAT : AudioBufferDesc::FORMAT_STEREO_FLOAT;
        desc.streamedData = this;

        // Four buffer lengths of compressed data at the file's average rate. A length of 0 (a tiny or
        // damaged file) would make that infinite; the buffer never goes below one small block.
        double duration = ov_time_total(&vorbisFile, -1);
        double inputBytes = duration > 0.0 ? fileSize * desc.streamBufferSeconds / duration : 0.0;
        if (!(inputBytes >= 0.0))
            inputBytes = 0.0;
        inputBytes = std::min(inputBytes, MAX_INPUT_BYTES);
        uint32_t bytes = static_cast<uint32_t>(inputBytes);
        uint32_t capacity = (bytes - bytes % (channels * 2)) * 4;
        mInputCapacity = std::max(capacity, MIN_INPUT_BYTES);
        mInputGrowth = mInputCapacity;

        mFramesPerBuffer =
            static_cast<uint32_t>(std::floor(static_cast<float>(desc.sampleRate) * desc.streamBufferSeconds));
        mChannels = channels;
        mDecodeBuffer.assign(static_cast<size_t>(mFramesPerBuffer) * channels, 0.0f);
        mReadPos = mWritePos = 0;

        vorbis_comment* comments = ov_comment(&vorbisFile, -1);
        for (int i = 0; comments != nullptr && i < comments->comments; ++i)
        {
            const char* text = comments->user_comments[i];
            if (text == nullptr)
                continue;
            if (strncasecmp(text, "ARTIST=", 7) == 0)
                ensureUtf8(text + 7, mArtist);
            else if (strncasecmp(text, "ALBUM=", 6) == 0)
                ensureUtf8(text + 6, mAlbum);
            else if (strncasecmp(text, "TITLE=", 6) == 0)
                ensureUtf8(text + 6, mTitle);
        }
        ov_clear(&vorbisFile);
    }

    mReader = std::make_unique<ThreadedFileReader>(path, mInputCapacity);
    if (!mReader->isOpen())
        return false;
    mInput.assign(mInputCapacity, 0);
    mInputConsumed = mInputFilled = 0;
    for (;;)
    {
        uint32_t got = mReader->read(mInput.data() + mInputFilled, mInputCapacity - mInputFilled);
        if (got == File::IO_ERROR)
            return false;
        if (got == 0)
        {
            if (mReader->isEof())
                return false;
            // Opening happens before the buffer exists, on the caller's thread: waiting is fine here.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        mInputFilled += got;
        if (mInputFilled < mInputCapacity && !mReader->isEof())
            continue;
        int used = 0;
        int error = 0;
        stb_vorbis* decoder = stb_vorbis_open_pushdata(mInput.data(), static_cast<int>(mInputFilled), &used, &error, nullptr);
        if (decoder != nullptr)
        {
            mDecoder = decoder;
            mInputConsumed += static_cast<uint32_t>(used);
            return true;
        }
        if (error != VORBIS_need_more_data || mReader->isEof())
            return false;
        mInputCapacity += mInputGrowth;
        mInput.resize(mInputCapacity);
    }
}

uint32_t AudioLoaderOGG::readData(uint32_t bytes, void* buffer, bool* endOfStream)
{
    if (mChannels == 0 || mDecoder == nullptr)
    {
        *endOfStream = true;
        return 0;
    }
    uint32_t frames = bytes / (mChannels * 4);
    if (frames == 0)
        return 0;
    auto* out = static_cast<float*>(buffer);
    uint32_t delivered = 0;
    while (delivered < frames)
    {
        if (mReadPos < mWritePos)
        {
            uint32_t count = std::min(mWritePos - mReadPos, frames - delivered);
            for (uint32_t c = 0; c < mChannels; ++c)
                std::memcpy(out + static_cast<size_t>(c) * frames + delivered,
                            mDecodeBuffer.data() + static_cast<size_t>(c) * mFramesPerBuffer + mReadPos,
                            count * sizeof(float));
            mReadPos += count;
            delivered += count;
            continue;
        }
        if (mInputConsumed < mInputFilled)
        {
            int channels = 0;
            int samples = 0;
            float** outputs = nullptr;
            int used = stb_vorbis_decode_frame_pushdata(mDecoder, mInput.data() + mInputConsumed,
                                                        static_cast<int>(mInputFilled - mInputConsumed), &channels,
                                                        &outputs, &samples);
            if (used < 0 || samples < 0 || (samples > 0 && channels != static_cast<int>(mChannels)))
                break;
            if (used > 0)
            {
                mInputConsumed += static_cast<uint32_t>(used);
                // A packet longer than the buffer (only with very short buffer lengths) is cut.
                uint32_t count = std::min(static_cast<uint32_t>(samples), mFramesPerBuffer);
                for (uint32_t c = 0; c < mChannels && count > 0; ++c)
                    std::memcpy(mDecodeBuffer.data() + static_cast<size_t>(c) * mFramesPerBuffer, outputs[c],
                                count * sizeof(float));
                mReadPos = 0;
                mWritePos = count;
                continue;
            }
        }
        // More input is needed.
        if (mReader->isEof())
            break;
        uint32_t left = mInputFilled - mInputConsumed;
        std::memmove(mInput.data(), mInput.data() + mInputConsumed, left);
        mInputFilled = left;
        mInputConsumed = 0;
        // A page larger than the whole buffer needs a larger buffer, or it never decodes.
        if (mInputFilled == mInputCapacity)
        {
            mInputCapacity += mInputGrowth;
            mInput.resize(mInputCapacity);
        }
        uint32_t got = mReader->read(mInput.data() + mInputFilled, mInputCapacity - mInputFilled);
        if (got == File::IO_ERROR)
            break;
        if (got == 0)
        {
            *endOfStream = false;
            return delivered * mChannels * 4;
        }
        mInputFilled += got;
    }
    if (delivered == frames)
        return frames * mChannels * 4;
    *endOfStream = true;
    return delivered * mChannels * 4;
}

void AudioLoaderOGG::rewind()
{
    if (mReader != nullptr)
        mReader->seek(0);
    if (mDecoder != nullptr)
        stb_vorbis_flush_pushdata(mDecoder);
    mInputConsumed = mInputFilled = 0;
}
