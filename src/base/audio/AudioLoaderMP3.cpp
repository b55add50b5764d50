#include "base/audio/AudioLoaderMP3.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "base/audio/AudioBufferDesc.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Utf8Util.h"

namespace audio_loader_mp3_detail
{
uint32_t readFile(void* buffer, uint32_t bytes, void* data)
{
    uint32_t got = static_cast<File*>(data)->read(buffer, bytes);
    return got == File::IO_ERROR ? 0 : got;
}

int seekFile(uint64_t position, void* data)
{
    return static_cast<File*>(data)->seek(position) ? 0 : Mp3StreamDecoder::RESULT_IO_ERROR;
}

uint32_t syncsafe(const uint8_t* b)
{
    return (static_cast<uint32_t>(b[0]) << 21) | (static_cast<uint32_t>(b[1]) << 14) |
           (static_cast<uint32_t>(b[2]) << 7) | b[3];
}

bool below0x80(const uint8_t* b)
{
    return ((b[0] | b[1] | b[2] | b[3]) & 0x80) == 0;
}

// UTF-16 units of the given byte order, up to a zero unit.
void utf16BytesToUtf8(const uint8_t* bytes, uint32_t size, bool bigEndian, std::string& out)
{
    std::u16string units;
    for (uint32_t i = 0; i + 1 < size; i += 2)
    {
        char16_t unit = bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                                  : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    utf16ToUtf8(units.c_str(), out);
}

void readTextFrame(const uint8_t* text, uint32_t size, uint8_t encoding, int version, std::string& out)
{
    if (encoding == 0)
    {
        std::string latin1(reinterpret_cast<const char*>(text), size);
        latin1ToUtf8(latin1.c_str(), out);
    }
    else if (encoding == 1)
    {
        // A big-endian mark means the units are swapped; after swapping the mark reads little-endian.
        if (size >= 2 && text[0] == 0xFF && text[1] == 0xFE)
            utf16BytesToUtf8(text + 2, size - 2, false, out);
        else if (size >= 2 && text[0] == 0xFE && text[1] == 0xFF)
            utf16BytesToUtf8(text + 2, size - 2, true, out);
    }
    else if (encoding == 2 && version == 4)
    {
        utf16BytesToUtf8(text, size, true, out);
    }
    else if (encoding == 3 && version == 4)
    {
        std::string utf8(reinterpret_cast<const char*>(text), size);
        utf8 = utf8.c_str();
        for (size_t i = 0; i < utf8.size();)
        {
            uint32_t length = getUtf8CharLength(utf8.c_str() + i);
            if (length == 0)
                return;
            i += length;
        }
        out = utf8;
    }
}
} // namespace audio_loader_mp3_detail
using namespace audio_loader_mp3_detail;

void AudioLoaderMP3::readId3Tags(const uint8_t* data, uint32_t size, std::string& title, std::string& album,
                                 std::string& artist)
{
    title.clear();
    album.clear();
    artist.clear();
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0 || (data[3] != 3 && data[3] != 4) || (data[5] & 0xAF) != 0 ||
        !below0x80(data + 6))
        return;
    int version = data[3];
    uint32_t tagEnd = std::min(syncsafe(data + 6), size - 10) + 10;
    uint32_t position = 10;
    if ((data[5] & 0x40) != 0)
    {
        if (position + 4 > tagEnd)
            return;
        uint32_t extended;
        if (version == 4)
        {
            if (!below0x80(data + position))
                return;
            extended = syncsafe(data + position);
        }
        else
        {
            uint32_t raw = (static_cast<uint32_t>(data[position]) << 24) | (data[position + 1] << 16) |
                           (data[position + 2] << 8) | data[position + 3];
            extended = raw > tagEnd ? tagEnd : raw + 4;
        }
        position = extended > tagEnd - position ? tagEnd : position + extended;
    }
    while (position + 10 <= tagEnd)
    {
        const uint8_t* frame = data + position;
        uint32_t frameSize;
        if (version == 4)
        {
            if (!below0x80(frame + 4))
                return;
            frameSize = syncsafe(frame + 4);
        }
        else
        {
            frameSize = (static_cast<uint32_t>(frame[4]) << 24) | (frame[5] << 16) | (frame[6] << 8) | frame[7];
        }
        if (frameSize == 0)
            return;
        position += 10;
        std::string* target = nullptr;
        if (std::memcmp(frame, "TIT2", 4) == 0)
            target = &title;
        else if (std::memcmp(frame, "TALB", 4) == 0)
            target = &album;
        else if (std::memcmp(frame, "TPE1", 4) == 0)
            target = &artist;
        if (target == nullptr || frame[9] != 0 || frameSize >= 255)
        {
            position = frameSize > tagEnd - position ? tagEnd : position + frameSize;
            continue;
        }
        if (frameSize > tagEnd - position)
            return;
        readTextFrame(data + position + 1, frameSize - 1, data[position], version, *target);
        position += frameSize;
    }
}

AudioLoaderMP3::~AudioLoaderMP3()
{
    if (mFile != nullptr)
    {
        mDecoder.close();
        delete mFile;
    }
}

bool AudioLoaderMP3::open(const char* path, AudioBufferDesc& desc)
{
    File* file = FileManager::getInstance().openFile(path, 0, false);
    if (file == nullptr || !file->isOpen())
    {
        delete file;
        return false;
    }
    {
        std::unique_ptr<uint8_t[]> head(new uint8_t[65536]);
        uint32_t got = file->read(head.get(), 65536);
        if (got == File::IO_ERROR)
            got = 0;
        file->seek(0);
        readId3Tags(head.get(), got, mTitle, mAlbum, mArtist);
    }
    Mp3StreamDecoder::Callbacks callbacks;
    callbacks.read = &readFile;
    callbacks.seek = &seekFile;
    callbacks.data = file;
    const Mp3FrameInfo& info = mDecoder.getInfo();
    if (mDecoder.openCallbacks(callbacks) != Mp3StreamDecoder::RESULT_OK || (info.channels != 1 && info.channels != 2))
    {
        mDecoder.close();
        delete file;
        return false;
    }
    // The descriptor counts frames in 32 bits.
    uint64_t frames = mDecoder.getSamples() / static_cast<uint64_t>(info.channels);
    desc.interleaved = true;
    desc.sampleRate = static_cast<uint32_t>(info.sampleRate);
    desc.channels = static_cast<uint32_t>(info.channels);
    desc.format = info.channels == 1 ? AudioBufferDesc::FORMAT_MONO_FLOAT : AudioBufferDesc::FORMAT_STEREO_FLOAT;
    desc.frameCount = frames > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(frames);
    mFile = file;
    mOpened = true;
    desc.streamedData = this;
    mFileName = path;
    uint32_t frameBytes = desc.channels * 4;
    uint32_t chunk = static_cast<uint32_t>(static_cast<float>(desc.sampleRate) * desc.streamBufferSeconds);
    mChunkBytes = (chunk + frameBytes - 1) / frameBytes * frameBytes;
    return true;
}

uint32_t AudioLoaderMP3::readData(uint32_t bytes, void* buffer, bool* endOfStream)
{
    if (!mOpened)
    {
        *endOfStream = true;
        return 0;
    }
    uint64_t wanted = bytes / 4;
    uint64_t got = mDecoder.read(static_cast<float*>(buffer), wanted);
    if (got < wanted)
        *endOfStream = true;
    return static_cast<uint32_t>(got * 4);
}

void AudioLoaderMP3::rewind()
{
    if (mOpened)
        mDecoder.rewind();
}
