#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/audio/AudioBufferDesc.h"
#include "base/audio/AudioUtil.h"
#include "base/audio/NullAudioDevice.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"
#include "base/audio/AudioTestFiles.h"

namespace audio_file_loaders_test
{
// The rows a full mixer device publishes: raw formats warn, MP3 and FLAC have their own kinds.
const AudioFileFormatEntry kMixerFormats[] = {
    {".ogg", AUDIO_LOADER_OGG_COMPRESSED, AudioFileFormatEntry::FLAG_PREFERRED},
    {".oga", AUDIO_LOADER_OGG_COMPRESSED, AudioFileFormatEntry::FLAG_PREFERRED},
    {".wav", AUDIO_LOADER_WAV, AudioFileFormatEntry::FLAG_RAW},
    {".xma", AUDIO_LOADER_WAV, AudioFileFormatEntry::FLAG_RAW},
    {".mp3", AUDIO_LOADER_MP3, 0},
    {".flac", AUDIO_LOADER_FLAC, 0},
    {nullptr, AUDIO_LOADER_NONE, 0},
};

class AudioFiles : public ::testing::Test
{
protected:
    AudioFiles() : mLoader(new NativeFileLoader(0, mDir.file("").c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~AudioFiles() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    void write(const std::string& name, const std::string& bytes)
    {
        std::filesystem::path path = mDir.path() / name;
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(testutil::writeFileBytes(path, bytes)) << name;
    }

    std::string errors() const
    {
        std::string out;
        for (const auto& entry : mLog.entries())
            if (entry.channel == testutil::CaptureLogSink::Channel::Error)
                out += entry.text;
        return out;
    }
    std::string warnings() const
    {
        std::string out;
        for (const auto& entry : mLog.entries())
            if (entry.channel == testutil::CaptureLogSink::Channel::Warning)
                out += entry.text;
        return out;
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
    testutil::CaptureLogSink mLog;
};

std::vector<int16_t> ramp(uint32_t count)
{
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < count; ++i)
        samples.push_back(static_cast<int16_t>(i * 97 - 30000));
    return samples;
}
} // namespace audio_file_loaders_test

using audio_file_loaders_test::AudioFiles;
using audio_file_loaders_test::kMixerFormats;
namespace atf = audio_test_files;

TEST_F(AudioFiles, LookupPrefersCompressedFilesBesideTheRequestAndMatchesExtensionsWithoutCase)
{
    write("sounds/a.wav", "x");
    write("sounds/a.ogg", "x");
    write("sounds/b.oga", "x");
    write("sounds/c.ogg", "x");
    NullAudioDevice device;
    const AudioFileFormatEntry* nullFormats = device.getSupportedFileFormats();

    struct Case
    {
        const char* path;
        const AudioFileFormatEntry* table;
        bool substituted;
        const char* substitute;
        const char* rowExtension; // null: no row
    };
    const Case cases[] = {
        {"sounds/a.wav", kMixerFormats, true, "sounds/a.ogg", ".ogg"},
        {"sounds/a.mp3", kMixerFormats, true, "sounds/a.ogg", ".ogg"},
        {"sounds/b.flac", kMixerFormats, true, "sounds/b.oga", ".oga"},
        // An existing requested .ogg file is its own substitute.
        {"sounds/c.ogg", kMixerFormats, true, "sounds/c.ogg", ".ogg"},
        {"sounds/d.WAV", kMixerFormats, false, "", ".wav"},
        {"sounds/d.Flac", kMixerFormats, false, "", ".flac"},
        {"sounds/d.mp3", nullFormats, false, "", nullptr},
        {"sounds/d.aiff", kMixerFormats, false, "", nullptr},
        {"sounds/noextension", kMixerFormats, false, "", nullptr},
        // The only dot is in a folder name: the "extension" runs to the end of the path.
        {"sounds.v2/clip", kMixerFormats, false, "", nullptr},
        {"sounds/a.wav", nullptr, false, "", nullptr},
    };
    for (const Case& c : cases)
    {
        const AudioFileFormatEntry* entry = &kMixerFormats[0];
        std::string substitute;
        EXPECT_EQ(AudioUtil::findAudioFileLoader(c.path, c.table, entry, substitute), c.substituted) << c.path;
        EXPECT_EQ(substitute, c.substitute) << c.path;
        if (c.rowExtension == nullptr)
            EXPECT_EQ(entry, nullptr) << c.path;
        else
        {
            ASSERT_NE(entry, nullptr) << c.path;
            EXPECT_STREQ(entry->extension, c.rowExtension) << c.path;
        }
    }
}

TEST_F(AudioFiles, LoadDispatchLogsMissingLoadersAndRawFormats)
{
    write("sounds/tone.ogg", atf::oggTone(1, 22050, 2000));
    write("sounds/tone.wav", atf::wav16(1, 22050, audio_file_loaders_test::ramp(10)));
    write("sounds/click.WAV", atf::wav16(1, 22050, audio_file_loaders_test::ramp(10)));
    write("sounds/beat.mp3", "ID3");
    NullAudioDevice device;
    const AudioFileFormatEntry* nullFormats = device.getSupportedFileFormats();

    struct Case
    {
        const char* path;
        const AudioFileFormatEntry* table;
        bool loaded;
        const char* name;     // the descriptor's name afterwards
        uint32_t format;
        const char* error;    // exact, or "" for none
        const char* warning;  // exact, or "" for none
    };
    const Case cases[] = {
        // The compressed file beside the wave file wins; no raw-format warning for it.
        {"sounds/tone.wav", kMixerFormats, true, "sounds/tone.ogg", AudioBufferDesc::FORMAT_OGG_VORBIS, "", ""},
        {"sounds/click.WAV", kMixerFormats, true, "sounds/click.WAV", AudioBufferDesc::FORMAT_MONO16, "",
         "Warning (performance): Raw audio format sounds/click.WAV.\n"},
        {"sounds/click.WAV", nullFormats, true, "sounds/click.WAV", AudioBufferDesc::FORMAT_MONO16, "", ""},
        {"sounds/click", kMixerFormats, false, "<unnamed>", AudioBufferDesc::FORMAT_MONO16,
         "Error: Audio file 'sounds/click' has no file extension\n", ""},
        {"sounds/click.aiff", kMixerFormats, false, "<unnamed>", AudioBufferDesc::FORMAT_MONO16,
         "Error: Audio file 'sounds/click.aiff' has no loader configured.\n", ""},
        {"sounds/beat.mp3", nullFormats, false, "<unnamed>", AudioBufferDesc::FORMAT_MONO16,
         "Error: Audio file 'sounds/beat.mp3' has no loader configured.\n", ""},
        {"sounds/beat.mp3", kMixerFormats, false, "sounds/beat.mp3", AudioBufferDesc::FORMAT_MONO16,
         "Error: Could not load sounds/beat.mp3, it holds no MPEG audio frames.\n", ""},
        {"sounds/song.flac", kMixerFormats, false, "sounds/song.flac", AudioBufferDesc::FORMAT_MONO16,
         "Error: Could not open audio file 'sounds/song.flac'.\n", ""},
    };
    for (const Case& c : cases)
    {
        mLog.clear();
        AudioBufferDesc desc;
        EXPECT_EQ(AudioUtil::loadAudioFile(c.path, c.table, desc), c.loaded) << c.path;
        EXPECT_EQ(desc.name, c.name) << c.path;
        EXPECT_EQ(desc.format, c.format) << c.path;
        EXPECT_EQ(desc.data != nullptr, c.loaded) << c.path;
        EXPECT_EQ(errors(), c.error) << c.path;
        EXPECT_EQ(warnings(), c.warning) << c.path;
    }
}

TEST_F(AudioFiles, WaveFilesGiveTheirFormatFromTheFormatRecord)
{
    using atf::chunk;
    using atf::formatBody;
    using atf::riff;
    std::vector<int16_t> stereo = audio_file_loaders_test::ramp(8);
    std::string data16 = atf::pcm16(stereo);
    // A LIST chunk of odd size before the data: its pad byte must be skipped.
    std::string listFirst = riff(chunk("fmt ", formatBody(1, 2, 44100, 16)) + chunk("LIST", "INFOabc") +
                                 chunk("data", data16));
    // The chunks may come in any order, and a later data chunk replaces an earlier one.
    std::string dataFirst = riff(chunk("data", "zz") + chunk("fmt ", formatBody(1, 1, 8000, 16)) +
                                 chunk("data", data16));
    // Extensible format naming integer PCM, 24 bits.
    std::string extensible = formatBody(0xFFFE, 1, 48000, 24);
    atf::appendLe16(extensible, 22);
    atf::appendLe16(extensible, 24);
    atf::appendLe32(extensible, 4);
    atf::appendLe16(extensible, 1);
    extensible += std::string(14, '\x01');
    std::string pcm24;
    for (int32_t v : {0x400000, -0x800000, 0x000001})
    {
        pcm24.push_back(static_cast<char>(v & 0xFF));
        pcm24.push_back(static_cast<char>((v >> 8) & 0xFF));
        pcm24.push_back(static_cast<char>((v >> 16) & 0xFF));
    }
    std::string floats;
    for (float f : {0.25f, -0.5f, 1.0f, 0.0f})
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        atf::appendLe32(floats, bits);
    }
    std::string xmaRecord = formatBody(0x166, 2, 48000, 16) + std::string(36, '\0');
    xmaRecord[36] = '\x40';
    xmaRecord[37] = '\x1F'; // 8000 frames at byte 36

    struct Case
    {
        const char* label;
        std::string file;
        uint32_t format;
        uint32_t channels;
        uint32_t rate;
        int32_t frames;
        bool interleaved;
        uint32_t dataSize;
    };
    const Case cases[] = {
        {"stereo 16-bit", atf::wav16(2, 44100, stereo), AudioBufferDesc::FORMAT_STEREO16, 2, 44100, 4, false, 16},
        {"list chunk first", listFirst, AudioBufferDesc::FORMAT_STEREO16, 2, 44100, 4, false, 16},
        {"data chunk first", dataFirst, AudioBufferDesc::FORMAT_MONO16, 1, 8000, 8, false, 16},
        {"24-bit extensible", riff(chunk("fmt ", extensible) + chunk("data", pcm24)), AudioBufferDesc::FORMAT_MONO_FLOAT,
         1, 48000, 3, true, 12},
        {"32-bit float", riff(chunk("fmt ", formatBody(3, 2, 22050, 32)) + chunk("data", floats)),
         AudioBufferDesc::FORMAT_STEREO_FLOAT, 2, 22050, 2, true, 16},
        {"xma2", riff(chunk("fmt ", xmaRecord) + chunk("data", "abcd")), AudioBufferDesc::FORMAT_XMA2, 2, 48000, 8000,
         false, 4},
    };
    for (const Case& c : cases)
    {
        write("clip.wav", c.file);
        AudioBufferDesc desc;
        ASSERT_TRUE(AudioUtil::loadWavFile("clip.wav", desc)) << c.label << mLog.all();
        EXPECT_EQ(desc.format, c.format) << c.label;
        EXPECT_EQ(desc.channels, c.channels) << c.label;
        EXPECT_EQ(desc.sampleRate, c.rate) << c.label;
        EXPECT_EQ(desc.frameCount, c.frames) << c.label;
        EXPECT_EQ(desc.interleaved, c.interleaved) << c.label;
        EXPECT_EQ(desc.dataSize, c.dataSize) << c.label;
        EXPECT_EQ(desc.formatData != nullptr, c.format == AudioBufferDesc::FORMAT_XMA2) << c.label;
    }
    EXPECT_EQ(errors(), "");

    // The samples themselves: 16-bit data is kept byte for byte, 24-bit data becomes floats.
    write("clip.wav", listFirst);
    AudioBufferDesc desc16;
    ASSERT_TRUE(AudioUtil::loadWavFile("clip.wav", desc16));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(desc16.data.get()), desc16.dataSize), data16);
    write("clip.wav", riff(chunk("fmt ", extensible) + chunk("data", pcm24)));
    AudioBufferDesc desc24;
    ASSERT_TRUE(AudioUtil::loadWavFile("clip.wav", desc24));
    float converted[3];
    std::memcpy(converted, desc24.data.get(), sizeof(converted));
    EXPECT_FLOAT_EQ(converted[0], 0.5f);
    EXPECT_FLOAT_EQ(converted[1], -1.0f);
    EXPECT_FLOAT_EQ(converted[2], 1.0f / 8388608.0f);
    write("clip.wav", riff(chunk("fmt ", xmaRecord) + chunk("data", "abcd")));
    AudioBufferDesc descXma;
    ASSERT_TRUE(AudioUtil::loadWavFile("clip.wav", descXma));
    ASSERT_EQ(descXma.formatDataSize, 52u);
    EXPECT_EQ(std::memcmp(descXma.formatData.get(), xmaRecord.data(), 52), 0);
}

TEST_F(AudioFiles, BrokenWaveFilesFailWithAnErrorAndKeepNoData)
{
    using atf::chunk;
    using atf::formatBody;
    using atf::riff;
    std::string samples = atf::pcm16(audio_file_loaders_test::ramp(4));
    struct Case
    {
        const char* label;
        std::string file;
        const char* error;
    };
    const Case cases[] = {
        {"8-bit", riff(chunk("fmt ", formatBody(1, 1, 8000, 8)) + chunk("data", "abcd")),
         "Error: Could not load bad.wav, 8 bit PCM is not supported.\n"},
        {"three channels", riff(chunk("fmt ", formatBody(1, 3, 8000, 16)) + chunk("data", samples)),
         "Error: Could not load bad.wav, 3 channels are not supported.\n"},
        {"no format chunk", riff(chunk("data", samples)),
         "Error: Could not load bad.wav, 8 bit PCM is not supported.\n"},
        {"no chunk at all", riff(""), "Error: Could not load bad.wav, 8 bit PCM is not supported.\n"},
        {"short format record", riff(chunk("fmt ", formatBody(1, 1, 8000, 16).substr(0, 12)) + chunk("data", samples)),
         "Error: Could not load bad.wav, 0 bit PCM samples at 8000 Hz are not supported.\n"},
        {"4-bit", riff(chunk("fmt ", formatBody(2, 1, 8000, 4)) + chunk("data", samples)),
         "Error: Could not load bad.wav, 4 bit PCM samples at 8000 Hz are not supported.\n"},
        {"64-bit float", riff(chunk("fmt ", formatBody(3, 1, 8000, 64)) + chunk("data", samples)),
         "Error: Could not load bad.wav, 64 bit float samples at 8000 Hz are not supported.\n"},
        {"no sample rate", riff(chunk("fmt ", formatBody(1, 1, 0, 16)) + chunk("data", samples)),
         "Error: Could not load bad.wav, 16 bit PCM samples at 0 Hz are not supported.\n"},
        {"no data chunk", riff(chunk("fmt ", formatBody(1, 1, 8000, 16))),
         "Error: Could not load bad.wav, it has no data chunk.\n"},
        // A data size beyond the end of the file: nothing may be allocated or read for it.
        {"data size beyond the file",
         riff(chunk("fmt ", formatBody(1, 1, 8000, 16)) + chunk("data", samples, 0xFFFFFFF0)),
         "Error: Could not load bad.wav, its data chunk is truncated.\n"},
        {"not a wave file", "RIFX\x10\0\0\0WAVEfmt ", "Error: Could not load bad.wav, it is not a RIFF/WAVE file.\n"},
        {"shorter than the header", "RIFF", "Error: Could not load bad.wav, it is not a RIFF/WAVE file.\n"},
    };
    for (const Case& c : cases)
    {
        write("bad.wav", c.file);
        mLog.clear();
        AudioBufferDesc desc;
        EXPECT_FALSE(AudioUtil::loadWavFile("bad.wav", desc)) << c.label;
        EXPECT_EQ(desc.data, nullptr) << c.label;
        EXPECT_EQ(desc.dataSize, 0u) << c.label;
        EXPECT_EQ(errors(), c.error) << c.label;
    }

    mLog.clear();
    AudioBufferDesc missing;
    EXPECT_FALSE(AudioUtil::loadWavFile("missing.wav", missing));
    EXPECT_EQ(errors(), "Error: Could not open audio file 'missing.wav'.\n");
}

TEST_F(AudioFiles, EveryTruncationOfAWaveFileFailsWithoutData)
{
    using atf::chunk;
    using atf::formatBody;
    std::string full = atf::riff(chunk("fmt ", formatBody(1, 2, 44100, 16)) + chunk("LIST", "INFOabc") +
                                 chunk("data", atf::pcm16(audio_file_loaders_test::ramp(16))));
    for (size_t length = 0; length < full.size(); ++length)
    {
        write("cut.wav", full.substr(0, length));
        mLog.clear();
        AudioBufferDesc desc;
        EXPECT_FALSE(AudioUtil::loadWavFile("cut.wav", desc)) << length;
        EXPECT_EQ(desc.data, nullptr) << length;
        EXPECT_FALSE(errors().empty()) << length;
    }
    write("cut.wav", full);
    AudioBufferDesc desc;
    EXPECT_TRUE(AudioUtil::loadWavFile("cut.wav", desc));
}

TEST_F(AudioFiles, OggFilesAreDecodedOrKeptCompressed)
{
    const uint32_t frames = 11025;
    for (uint32_t channels : {1u, 2u})
    {
        std::string ogg = atf::oggTone(channels, 22050, frames);
        ASSERT_FALSE(ogg.empty());
        write("tone.ogg", ogg);

        AudioBufferDesc compressed;
        ASSERT_TRUE(AudioUtil::loadOggCompressedFile("tone.ogg", compressed)) << mLog.all();
        EXPECT_EQ(compressed.format, AudioBufferDesc::FORMAT_OGG_VORBIS);
        EXPECT_EQ(compressed.channels, channels);
        EXPECT_EQ(compressed.sampleRate, 22050u);
        EXPECT_EQ(compressed.frameCount, static_cast<int32_t>(frames));
        ASSERT_EQ(compressed.dataSize, ogg.size());
        EXPECT_EQ(std::memcmp(compressed.data.get(), ogg.data(), ogg.size()), 0);

        AudioBufferDesc decoded;
        ASSERT_TRUE(AudioUtil::loadOggFile("tone.ogg", decoded)) << mLog.all();
        EXPECT_EQ(decoded.format, channels == 1 ? AudioBufferDesc::FORMAT_MONO16 : AudioBufferDesc::FORMAT_STEREO16);
        EXPECT_EQ(decoded.channels, channels);
        EXPECT_EQ(decoded.sampleRate, 22050u);
        EXPECT_EQ(decoded.dataSize, frames * channels * 2);
        EXPECT_EQ(decoded.frameCount, static_cast<int32_t>(frames));
        // The tone is there: its loudest sample is near half of full scale.
        int peak = 0;
        for (uint32_t i = 0; i < decoded.dataSize / 2; ++i)
        {
            int16_t sample;
            std::memcpy(&sample, decoded.data.get() + i * 2, 2);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
        EXPECT_NEAR(peak, 16384, 2500);
    }
    EXPECT_EQ(errors(), "");
}

TEST_F(AudioFiles, BrokenOggFilesFailWithAnErrorAndKeepNoData)
{
    std::string ogg = atf::oggTone(2, 22050, 4000);
    std::string corrupt = ogg;
    for (size_t i = 0; i < 200 && i < corrupt.size(); ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    const std::pair<const char*, std::string> files[] = {
        {"garbage", "this is not an ogg stream at all"},
        {"empty", ""},
        {"scrambled headers", corrupt},
        {"headers cut", ogg.substr(0, 40)},
    };
    for (const auto& [label, bytes] : files)
    {
        write("bad.ogg", bytes);
        for (auto loader : {&AudioUtil::loadOggCompressedFile, &AudioUtil::loadOggFile})
        {
            mLog.clear();
            AudioBufferDesc desc;
            EXPECT_FALSE(loader("bad.ogg", desc)) << label;
            EXPECT_EQ(desc.data, nullptr) << label;
            EXPECT_NE(errors().find("Error: Could not load bad.ogg, "), std::string::npos) << label << errors();
        }
    }
    // A stream cut in the middle of its audio still decodes what is there, never more.
    write("cut.ogg", ogg.substr(0, ogg.size() * 2 / 3));
    AudioBufferDesc desc;
    if (AudioUtil::loadOggFile("cut.ogg", desc))
    {
        EXPECT_LE(desc.dataSize, 4000u * 2 * 2);
    }
}

TEST_F(AudioFiles, DamagedFilesLoadConsistentlyOrFailWithAnError)
{
    using atf::chunk;
    using atf::formatBody;
    const std::string wav = atf::riff(chunk("fmt ", formatBody(1, 2, 44100, 16)) + chunk("LIST", "INFOabc") +
                                      chunk("data", atf::pcm16(audio_file_loaders_test::ramp(64))));
    const std::string ogg = atf::oggTone(2, 22050, 3000);
    std::mt19937 random(20261217);
    for (int round = 0; round < 400; ++round)
    {
        const bool isWav = round % 2 == 0;
        std::string bytes = isWav ? wav : ogg;
        // Overwrite a few bytes with anything, header fields included, or cut the file short.
        switch (random() % 3)
        {
        case 0:
            for (uint32_t n = 1 + random() % 6; n > 0; --n)
                bytes[random() % bytes.size()] = static_cast<char>(random());
            break;
        case 1:
        {
            size_t at = random() % (bytes.size() - 4);
            uint32_t value = random();
            std::memcpy(&bytes[at], &value, 4);
            break;
        }
        default: bytes.resize(random() % bytes.size()); break;
        }
        write("damaged.snd", bytes);
        const std::vector<AudioUtil::WholeFileLoader> loaders =
            isWav ? std::vector<AudioUtil::WholeFileLoader>{&AudioUtil::loadWavFile}
                  : std::vector<AudioUtil::WholeFileLoader>{&AudioUtil::loadOggFile, &AudioUtil::loadOggCompressedFile};
        for (AudioUtil::WholeFileLoader loader : loaders)
        {
            mLog.clear();
            AudioBufferDesc desc;
            if (loader("damaged.snd", desc))
            {
                EXPECT_TRUE(desc.data != nullptr || desc.dataSize == 0) << round;
                if (isWav && desc.format <= AudioBufferDesc::FORMAT_STEREO16)
                {
                    EXPECT_LE(desc.dataSize, bytes.size()) << round;
                }
            }
            else
            {
                EXPECT_EQ(desc.data, nullptr) << round;
                EXPECT_FALSE(errors().empty()) << round;
            }
        }
    }
}
