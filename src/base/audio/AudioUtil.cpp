#include "base/audio/AudioUtil.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <strings.h>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioLoaderFlac.h"
#include "base/audio/AudioLoaderOGG.h"
#include "base/audio/Mp3StreamDecoder.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/misc/Log.h"

// vorbisfile's header defines unused static callback sets unless told not to.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>
#undef OV_EXCLUDE_STATIC_CALLBACKS
// The library holds the decoder; only its declarations are wanted here.
#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>
#undef STB_VORBIS_HEADER_ONLY

namespace audio_util_detail
{
uint16_t readLe16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t readLe32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

File* openForReading(const char* path)
{
    File* file = FileManager::getInstance().openFile(path, 0, false);
    if (file != nullptr && !file->isOpen())
    {
        delete file;
        file = nullptr;
    }
    if (file == nullptr)
        Log::getInstance().printError("Error: Could not open audio file '%s'.\n", path);
    return file;
}

int closeVorbisWrapNothing(void*)
{
    // The wrap owns the file and closes it when it goes.
    return 0;
}

const ov_callbacks& getVorbisFileCallbacks()
{
    static const ov_callbacks callbacks = {&AudioLoaderOGG::VorbisFileWrap::read, &AudioLoaderOGG::VorbisFileWrap::seek,
                                           &closeVorbisWrapNothing, &AudioLoaderOGG::VorbisFileWrap::tell};
    return callbacks;
}

// Integer PCM of 3 or 4 bytes per sample as interleaved floats in [-1, 1).
std::unique_ptr<uint8_t[]> convertWideIntegerPcm(const uint8_t* samples, uint32_t sampleCount, uint32_t bytesPerSample)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(sampleCount) * 4]);
    float* target = reinterpret_cast<float*>(out.get());
    for (uint32_t i = 0; i < sampleCount; ++i)
    {
        const uint8_t* s = samples + static_cast<size_t>(i) * bytesPerSample;
        float value;
        if (bytesPerSample == 3)
        {
            // The top byte carries the sign; shifting it into place keeps it.
            int32_t v = static_cast<int32_t>((static_cast<uint32_t>(s[0]) << 8) | (static_cast<uint32_t>(s[1]) << 16) |
                                             (static_cast<uint32_t>(s[2]) << 24));
            value = static_cast<float>(v / 2147483648.0);
        }
        else
        {
            value = static_cast<float>(static_cast<int32_t>(readLe32(s)) / 2147483648.0);
        }
        std::memcpy(target + i, &value, sizeof(value));
    }
    return out;
}
} // namespace audio_util_detail

bool AudioUtil::findAudioFileLoader(const char* path, const AudioFileFormatEntry* table,
                                    const AudioFileFormatEntry*& entry, std::string& substitutePath)
{
    entry = nullptr;
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr || table == nullptr)
        return false;
    std::string stem(path, dot - path);
    FileManager& files = FileManager::getInstance();
    for (const AudioFileFormatEntry* row = table; row->extension != nullptr; ++row)
    {
        if ((row->flags & AudioFileFormatEntry::FLAG_PREFERRED) != 0)
        {
            std::string candidate = stem + row->extension;
            if (files.fileExists(candidate.c_str()))
            {
                entry = row;
                substitutePath = std::move(candidate);
                return true;
            }
        }
        if (strcasecmp(row->extension, dot) == 0)
        {
            entry = row;
            return false;
        }
    }
    return false;
}

AudioUtil::WholeFileLoader AudioUtil::getWholeFileLoader(AudioLoaderKind kind)
{
    switch (kind)
    {
    case AUDIO_LOADER_OGG: return &loadOggFile;
    case AUDIO_LOADER_WAV: return &loadWavFile;
    case AUDIO_LOADER_OGG_COMPRESSED: return &loadOggCompressedFile;
    case AUDIO_LOADER_MP3: return &loadMp3File;
    case AUDIO_LOADER_FLAC: return &loadFlacFile;
    default: return nullptr;
    }
}

bool AudioUtil::loadAudioFile(const char* path, const AudioFileFormatEntry* table, AudioBufferDesc& desc)
{
    const AudioFileFormatEntry* entry = nullptr;
    std::string substitutePath;
    bool substituted = findAudioFileLoader(path, table, entry, substitutePath);
    Log& log = Log::getInstance();
    if (entry == nullptr)
    {
        if (std::strchr(path, '.') != nullptr)
            log.printError("Error: Audio file '%s' has no loader configured.\n", path);
        else
            log.printError("Error: Audio file '%s' has no file extension\n", path);
        return false;
    }
    const char* loadPath = substituted ? substitutePath.c_str() : path;
    desc.name = loadPath;
    if (entry->kind < AUDIO_LOADER_OGG || entry->kind > AUDIO_LOADER_OGG_COMPRESSED)
        return false;
    WholeFileLoader loader = getWholeFileLoader(entry->kind);
    bool loaded = loader(loadPath, desc);
    if (loaded && (entry->flags & AudioFileFormatEntry::FLAG_RAW) != 0)
        log.printWarning("Warning (performance): Raw audio format %s.\n", loadPath);
    return loaded;
}

bool AudioUtil::loadWavFile(const char* path, AudioBufferDesc& desc)
{
    using audio_util_detail::readLe16;
    using audio_util_detail::readLe32;
    Log& log = Log::getInstance();
    std::unique_ptr<File> file(audio_util_detail::openForReading(path));
    if (file == nullptr)
        return false;

    // The whole file is parsed in memory: one read instead of one per chunk.
    int64_t fileSize = file->getSize();
    if (fileSize < 0 || fileSize >= static_cast<int64_t>(File::IO_ERROR))
    {
        log.printError("Error: Could not load %s, its size cannot be handled.\n", path);
        return false;
    }
    uint32_t size = static_cast<uint32_t>(fileSize);
    std::unique_ptr<uint8_t[]> content(new uint8_t[size > 0 ? size : 1]);
    if (file->read(content.get(), size) != size)
    {
        log.printError("Error: Could not load %s, reading it failed.\n", path);
        return false;
    }
    file.reset();
    MemoryBufferedFile memory(content.release(), size, size, true);

    uint8_t header[12];
    desc.freeData();
    if (memory.read(header, sizeof(header)) != sizeof(header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
    {
        log.printError("Error: Could not load %s, it is not a RIFF/WAVE file.\n", path);
        return false;
    }

    uint8_t chunk[8];
    uint8_t format[AudioBufferDesc::XMA2_FORMAT_RECORD_SIZE] = {};
    uint32_t formatSize = 0;
    bool formatSeen = false;
    bool truncated = false;
    uint64_t position = 12;
    bool chunkRead = memory.read(chunk, sizeof(chunk)) == sizeof(chunk);
    while (chunkRead)
    {
        position += sizeof(chunk);
        uint32_t chunkSize = readLe32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && chunkSize <= sizeof(format))
        {
            std::memset(format, 0, sizeof(format));
            if (memory.read(format, chunkSize) != chunkSize)
                break;
            if (readLe16(format + 14) == 8)
            {
                desc.freeData();
                log.printError("Error: Could not load %s, 8 bit PCM is not supported.\n", path);
                return false;
            }
            formatSize = chunkSize;
            formatSeen = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            desc.freeData();
            // The size comes from the file: what is not there is not allocated.
            if (chunkSize > size - position)
            {
                truncated = true;
                break;
            }
            desc.data.reset(new uint8_t[chunkSize > 0 ? chunkSize : 1]);
            memory.read(desc.data.get(), chunkSize);
            desc.dataSize = chunkSize;
        }
        // Chunks are padded to an even size.
        position += static_cast<uint64_t>(chunkSize) + (chunkSize & 1);
        if (position > size)
            break;
        memory.seek(position);
        chunkRead = memory.read(chunk, sizeof(chunk)) == sizeof(chunk);
    }

    if (!formatSeen)
    {
        desc.freeData();
        log.printError("Error: Could not load %s, 8 bit PCM is not supported.\n", path);
        return false;
    }
    if (desc.data == nullptr)
    {
        if (truncated)
            log.printError("Error: Could not load %s, its data chunk is truncated.\n", path);
        else
            log.printError("Error: Could not load %s, it has no data chunk.\n", path);
        return false;
    }

    uint32_t tag = readLe16(format);
    uint32_t channels = readLe16(format + 2);
    uint32_t sampleRate = readLe32(format + 4);
    uint32_t bitsPerSample = readLe16(format + 14);
    if (tag == 0x166)
    {
        desc.channels = channels;
        desc.sampleRate = sampleRate;
        desc.frameCount = static_cast<int32_t>(readLe32(format + 36));
        desc.format = AudioBufferDesc::FORMAT_XMA2;
        desc.interleaved = false;
        desc.formatData.reset(new uint8_t[AudioBufferDesc::XMA2_FORMAT_RECORD_SIZE]);
        std::memcpy(desc.formatData.get(), format, AudioBufferDesc::XMA2_FORMAT_RECORD_SIZE);
        desc.formatDataSize = AudioBufferDesc::XMA2_FORMAT_RECORD_SIZE;
        return true;
    }

    if (channels != 1 && channels != 2)
    {
        desc.freeData();
        log.printError("Error: Could not load %s, %u channels are not supported.\n", path, channels);
        return false;
    }
    // The extensible format names its sample kind in a sub-format after the common record.
    uint32_t sampleKind = tag == 0xFFFE && formatSize >= 26 ? readLe16(format + 24) : tag;
    bool floatSamples = sampleKind == 3;
    if (sampleRate == 0 || (bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) ||
        (floatSamples && bitsPerSample != 32))
    {
        desc.freeData();
        log.printError("Error: Could not load %s, %u bit %s samples at %u Hz are not supported.\n", path,
                       bitsPerSample, floatSamples ? "float" : "PCM", sampleRate);
        return false;
    }
    desc.channels = channels;
    desc.sampleRate = sampleRate;
    desc.freeFormatData();
    uint32_t bytesPerFrame = channels * (bitsPerSample / 8);
    uint32_t frames = desc.dataSize / bytesPerFrame;
    if (bitsPerSample == 24 && frames > (File::IO_ERROR / 4) / channels)
    {
        desc.freeData();
        log.printError("Error: Could not load %s, it is too long.\n", path);
        return false;
    }
    desc.frameCount = static_cast<int32_t>(frames);
    if (bitsPerSample == 16)
    {
        desc.format = channels == 1 ? AudioBufferDesc::FORMAT_MONO16 : AudioBufferDesc::FORMAT_STEREO16;
        desc.interleaved = false;
        return true;
    }
    // Wider samples are played as float, which the devices take interleaved.
    if (!floatSamples)
    {
        desc.data = audio_util_detail::convertWideIntegerPcm(desc.data.get(), frames * channels, bitsPerSample / 8);
    }
    desc.dataSize = frames * channels * 4;
    desc.format = channels == 1 ? AudioBufferDesc::FORMAT_MONO_FLOAT : AudioBufferDesc::FORMAT_STEREO_FLOAT;
    desc.interleaved = true;
    return true;
}

bool AudioUtil::loadOggFile(const char* path, AudioBufferDesc& desc)
{
    Log& log = Log::getInstance();
    File* file = audio_util_detail::openForReading(path);
    if (file == nullptr)
        return false;
    AudioLoaderOGG::VorbisFileWrap wrap(file);
    OggVorbis_File vorbisFile;
    if (ov_open_callbacks(&wrap, &vorbisFile, nullptr, 0, audio_util_detail::getVorbisFileCallbacks()) < 0)
    {
        log.printError("Error: Could not load %s, it is not an Ogg Vorbis file.\n", path);
        return false;
    }
    vorbis_info* info = ov_info(&vorbisFile, -1);
    if (info == nullptr || info->rate <= 0 || (info->channels != 1 && info->channels != 2))
    {
        log.printError("Error: Could not load %s, %d channels at %ld Hz are not supported.\n", path,
                       info != nullptr ? info->channels : 0, info != nullptr ? info->rate : 0L);
        ov_clear(&vorbisFile);
        return false;
    }
    uint32_t channels = static_cast<uint32_t>(info->channels);
    desc.sampleRate = static_cast<uint32_t>(info->rate);
    desc.interleaved = false;
    desc.channels = channels;
    desc.format = channels == 1 ? AudioBufferDesc::FORMAT_MONO16 : AudioBufferDesc::FORMAT_STEREO16;

    // The length is the stream's own claim, one second more than its whole seconds. A claim beyond
    // what a description can hold is refused; below that, memory grows with what really decodes,
    // so a stream that claims hours but holds a second costs a second.
    double seconds = std::trunc(ov_time_total(&vorbisFile, -1));
    if (!(seconds >= 0.0))
        seconds = 0.0;
    double limitBytes = (seconds + 1.0) * desc.sampleRate * channels * 2.0;
    if (limitBytes > static_cast<double>(File::IO_ERROR - 1))
    {
        log.printError("Error: Could not load %s, its length of %.0f seconds is too long.\n", path, seconds);
        ov_clear(&vorbisFile);
        return false;
    }
    uint32_t limit = static_cast<uint32_t>(limitBytes);
    uint32_t capacity = limit < (1u << 20) ? limit : (1u << 20);
    std::unique_ptr<uint8_t[]> data(new uint8_t[capacity > 0 ? capacity : 1]());
    uint32_t filled = 0;
    while (filled < limit)
    {
        if (filled == capacity)
        {
            uint32_t grown = capacity <= limit / 2 ? capacity * 2 : limit;
            std::unique_ptr<uint8_t[]> larger(new uint8_t[grown]());
            std::memcpy(larger.get(), data.get(), filled);
            data = std::move(larger);
            capacity = grown;
        }
        int request = static_cast<int>(std::min<uint32_t>(capacity - filled, 65536));
        int bitstream = 0;
        long got = ov_read(&vorbisFile, reinterpret_cast<char*>(data.get() + filled), request, 0, 2, 1, &bitstream);
        if (got <= 0)
            break;
        filled += static_cast<uint32_t>(got);
    }
    desc.data = std::move(data);
    desc.dataSize = filled;
    desc.frameCount = static_cast<int32_t>(filled / (channels * 2));
    ov_clear(&vorbisFile);
    return true;
}

bool AudioUtil::loadOggCompressedFile(const char* path, AudioBufferDesc& desc)
{
    Log& log = Log::getInstance();
    std::unique_ptr<File> file(audio_util_detail::openForReading(path));
    if (file == nullptr)
        return false;
    desc.format = AudioBufferDesc::FORMAT_OGG_VORBIS;
    desc.sampleRate = 0;
    desc.channels = 0;
    desc.frameCount = 0;
    desc.freeFormatData();
    desc.streamedData = nullptr;
    desc.interleaved = false;
    desc.freeData();

    // The decoder takes the image's length as an int.
    int64_t fileSize = file->getSize();
    if (fileSize < 0 || fileSize > 0x7FFFFFFF)
    {
        log.printError("Error: Could not load %s, its size cannot be handled.\n", path);
        return false;
    }
    uint32_t size = static_cast<uint32_t>(fileSize);
    desc.data.reset(new uint8_t[size > 0 ? size : 1]);
    desc.dataSize = size;
    if (file->read(desc.data.get(), size) != size)
    {
        desc.freeData();
        log.printError("Error: Could not load %s, reading it failed.\n", path);
        return false;
    }
    // stb_vorbis trusts the stream's headers more than it should: damaged setup headers have made it
    // free memory it does not own. vorbisfile checks all three headers first, and only a stream it
    // accepts reaches stb_vorbis (which the device decodes with).
    bool valid = isOggVorbisImageValid(desc.data.get(), size);
    int error = 0;
    stb_vorbis* decoder =
        valid ? stb_vorbis_open_memory(desc.data.get(), static_cast<int>(size), &error, nullptr) : nullptr;
    if (decoder == nullptr)
    {
        desc.freeData();
        log.printError("Error: Could not load %s, it is not a valid Ogg Vorbis file.\n", path);
        return false;
    }
    desc.frameCount = static_cast<int32_t>(stb_vorbis_stream_length_in_samples(decoder));
    stb_vorbis_info info = stb_vorbis_get_info(decoder);
    desc.sampleRate = info.sample_rate;
    if (info.channels == 1 || info.channels == 2)
        desc.channels = static_cast<uint32_t>(info.channels);
    stb_vorbis_close(decoder);
    return true;
}

bool AudioUtil::isOggVorbisImageValid(const uint8_t* data, uint32_t size)
{
    AudioLoaderOGG::VorbisFileWrap wrap(new MemoryBufferedFile(const_cast<uint8_t*>(data), size, size, false));
    OggVorbis_File vorbisFile;
    if (ov_open_callbacks(&wrap, &vorbisFile, nullptr, 0, audio_util_detail::getVorbisFileCallbacks()) != 0)
        return false;
    ov_clear(&vorbisFile);
    return true;
}

void AudioUtil::preferWavFile(std::string& path)
{
    size_t length = path.size();
    if (length <= 4 || path[length - 4] != '.')
        return;
    if (strncasecmp(path.c_str() + length - 3, "wav", 3) == 0)
        return;
    std::string previous = path.substr(length - 3);
    path.replace(length - 3, 3, "wav");
    if (!FileManager::getInstance().fileExists(path.c_str()))
        path.replace(length - 3, 3, previous);
}

bool AudioUtil::loadMp3File(const char* path, AudioBufferDesc& desc)
{
    Log& log = Log::getInstance();
    std::unique_ptr<File> file(audio_util_detail::openForReading(path));
    if (file == nullptr)
        return false;
    int64_t fileSize = file->getSize();
    if (fileSize < 0 || fileSize >= static_cast<int64_t>(File::IO_ERROR))
    {
        log.printError("Error: Could not load %s, its size cannot be handled.\n", path);
        return false;
    }
    uint32_t size = static_cast<uint32_t>(fileSize);
    std::unique_ptr<uint8_t[]> image(new uint8_t[size > 0 ? size : 1]);
    if (file->read(image.get(), size) != size)
    {
        log.printError("Error: Could not load %s, reading it failed.\n", path);
        return false;
    }
    file.reset();
    Mp3StreamDecoder decoder;
    if (decoder.openMemory(image.get(), size) != Mp3StreamDecoder::RESULT_OK)
    {
        log.printError("Error: Could not load %s, it is not an MP3 file.\n", path);
        return false;
    }
    const Mp3FrameInfo& info = decoder.getInfo();
    if (info.channels != 1 && info.channels != 2)
    {
        log.printError("Error: Could not load %s, it holds no MPEG audio frames.\n", path);
        return false;
    }
    // The length comes from the file (a VBR frame's count or the scan): checked in 64 bits against
    // what a description can hold before anything of that size is allocated.
    uint64_t samples = decoder.getSamples();
    if (samples * 4 > MAX_DECODED_BYTES)
    {
        log.printError("Error: Could not load %s, its length of %llu samples is too long.\n", path,
                       static_cast<unsigned long long>(samples));
        return false;
    }
    desc.sampleRate = static_cast<uint32_t>(info.sampleRate);
    desc.channels = static_cast<uint32_t>(info.channels);
    desc.interleaved = true;
    desc.format = info.channels == 1 ? AudioBufferDesc::FORMAT_MONO_FLOAT : AudioBufferDesc::FORMAT_STEREO_FLOAT;
    desc.frameCount = static_cast<int32_t>(samples / static_cast<uint64_t>(info.channels));
    desc.freeData();
    desc.data.reset(new uint8_t[samples > 0 ? samples * 4 : 1]);
    uint64_t delivered = decoder.read(reinterpret_cast<float*>(desc.data.get()), samples);
    desc.dataSize = static_cast<uint32_t>(delivered * 4);
    return true;
}

bool AudioUtil::loadFlacFile(const char* path, AudioBufferDesc& desc)
{
    Log& log = Log::getInstance();
    // A missing file is named as such, not as a damaged one.
    if (std::unique_ptr<File>(audio_util_detail::openForReading(path)) == nullptr)
        return false;
    AudioLoaderFlac loader;
    if (!loader.open(path, desc))
    {
        log.printError("Error: Could not load %s, it is not a FLAC file.\n", path);
        return false;
    }
    desc.streamedData = nullptr;
    if (loader.getTotalSamples() == 0)
    {
        log.printError("Error: Could not load %s, its length is not known.\n", path);
        return false;
    }
    uint32_t channels = loader.getChannels();
    // STREAMINFO's count is checked in 64 bits against what a description can hold before it sizes
    // an allocation.
    uint64_t perChannel = static_cast<uint64_t>(loader.getTotalSamples()) * 4;
    if (perChannel * channels > MAX_DECODED_BYTES)
    {
        log.printError("Error: Could not load %s, its length of %u samples is too long.\n", path,
                       loader.getTotalSamples());
        return false;
    }
    desc.freeData();
    desc.data.reset(new uint8_t[perChannel * channels]());
    std::unique_ptr<float[]> scratch(new float[static_cast<size_t>(AudioLoaderFlac::CHUNK_FRAMES) * channels]);
    uint64_t written = 0;
    while (written < perChannel)
    {
        uint32_t request = static_cast<uint32_t>(std::min<uint64_t>(AudioLoaderFlac::CHUNK_FRAMES * 4, perChannel - written));
        bool end = false;
        uint32_t got = loader.readData(request * channels, scratch.get(), &end);
        if (got == 0)
            break;
        uint32_t perChannelGot = got / channels;
        uint32_t requestFrames = request / 4;
        for (uint32_t c = 0; c < channels; ++c)
            std::memcpy(desc.data.get() + c * perChannel + written, scratch.get() + static_cast<size_t>(c) * requestFrames,
                        perChannelGot);
        written += perChannelGot;
    }
    desc.dataSize = static_cast<uint32_t>(perChannel * channels);
    desc.frameCount = static_cast<int32_t>(loader.getTotalSamples());
    return true;
}
