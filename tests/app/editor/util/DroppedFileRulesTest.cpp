// How the frame sorts files dropped on it: scenes, sounds and refused files; the forms scene paths
// take before they are opened; and a wave file used in place of a compressed sound beside it.
#include <gtest/gtest.h>

#include <set>

#include "app/editor/util/DroppedFileRules.h"

namespace dropped_file_rules_test
{
using DroppedFileRules::Kind;

TEST(DroppedFileRules, FilesAreSortedByTheirLastFourCharactersInAnyCase)
{
    const struct
    {
        const char* path;
        Kind kind;
    } cases[] = {
        {"C:\\maps\\a.I3D", Kind::Scene}, {"/m/tractor.fbx", Kind::Scene}, {"/m/x.FbX", Kind::Scene},
        {"/s/engine.wav", Kind::Sound},   {"/s/a.OGG", Kind::Sound},       {"/s/b.qls", Kind::Sound},
        {"/s/c.mp3", Kind::Sound},        {"/t/notes.txt", Kind::Unsupported}, {"/t/i3d", Kind::Unsupported},
        {"i3d", Kind::Unsupported},       {".wa", Kind::Unsupported},      {"", Kind::Unsupported},
        {".i3d", Kind::Scene},            {"/t/a.i3d.bak", Kind::Unsupported},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DroppedFileRules::classify(c.path), c.kind) << c.path;
}

TEST(DroppedFileRules, ScenePathsGetSlashesButNetworkPathsKeepTheirStart)
{
    const struct
    {
        const char* dropped;
        const char* opened;
    } cases[] = {
        {"C:\\maps\\a.I3D", "C:/maps/a.I3D"},
        {"C:maps\\a.i3d", "C:/maps/a.i3d"},
        {"\\\\server\\share\\a.i3d", "\\\\server/share/a.i3d"},
        {"/home/u/maps/a.i3d", "/home/u/maps/a.i3d"},
        {"//server/share/a.i3d", "\\\\server/share/a.i3d"},
        {"C:", "C:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DroppedFileRules::normalizeScenePath(c.dropped), c.opened) << c.dropped;
}

std::set<std::string> gExisting;
bool exists(const char* path)
{
    return gExisting.count(path) != 0;
}

TEST(DroppedFileRules, AWaveFileBesideACompressedSoundIsUsedInItsPlace)
{
    gExisting = {"/s/song.wav", "/s/Other.wav"};
    EXPECT_EQ(DroppedFileRules::preferWaveFile("/s/song.ogg", exists), "/s/song.wav");
    EXPECT_EQ(DroppedFileRules::preferWaveFile("\\s\\song.mp3", exists), "/s/song.wav");
    EXPECT_EQ(DroppedFileRules::preferWaveFile("/s/solo.ogg", exists), "/s/solo.ogg");
    EXPECT_EQ(DroppedFileRules::preferWaveFile("/s/song.WAV", exists), "/s/song.WAV");
    // The name itself is kept as it is: only the extension is swapped.
    EXPECT_EQ(DroppedFileRules::preferWaveFile("/s/other.qls", exists), "/s/other.qls");
    EXPECT_EQ(DroppedFileRules::preferWaveFile("/s/Other.qls", exists), "/s/Other.wav");
    EXPECT_EQ(DroppedFileRules::preferWaveFile(".ogg", exists), ".ogg");
}
}
