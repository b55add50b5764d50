#include "base/audio/AudioUtil.h"

#include <string>

#include <gtest/gtest.h>

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

TEST(AudioUtil, PreferWavFileSwitchesToAnExistingWaveFile)
{
    testutil::TempDir dir;
    for (const char* name : {"music.wav", "x.wav", "loud.WAV", "song.wav"})
        ASSERT_TRUE(testutil::writeFileBytes(dir.path() / name, "RIFF"));
    auto* loader = new NativeFileLoader(4, dir.file("").c_str());
    FileManager::getInstance().addFileLoader(loader);

    const std::pair<const char*, const char*> cases[] = {
        {"music.ogg", "music.wav"},
        {"x.ogg", "x.wav"},        // the shortest name considered
        {".ogg", ".ogg"},          // four characters: too short
        {"other.ogg", "other.ogg"}, // no wave file beside it
        {"music.WAV", "music.WAV"}, // already a wave file, whatever the case
        {"song.flac", "song.flac"}, // four-letter extensions are left alone
        {"music", "music"},
    };
    for (const auto& [input, expected] : cases)
    {
        std::string path = input;
        AudioUtil::preferWavFile(path);
        EXPECT_EQ(path, expected) << input;
    }
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
}
