// Folders, copies, deletions and existence questions from scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/audio/NullAudioDevice.h"
#include "base/io/ArchiveFileLoader.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/ZIPFileWriter.h"
#include "base/misc/EngineServices.h"
#include "support/EngineScriptFixture.h"
#include "engine/app/ReflectionAndScriptBinding/global/LuaText.h"
#include "support/TestUtil.h"

namespace folder_script_functions_test
{
using FolderScriptTest = testutil::EngineScriptTest;
}

using namespace folder_script_functions_test;

TEST_F(FolderScriptTest, CreateFolderMakesOneLevel)
{
    const std::string folder = mUserFolder + "made";
    run("createFolder(" + testutil::luaText(folder) + ")");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // An existing folder counts as made; a missing parent is not created.
    EXPECT_EQ(eval("select('#', createFolder(" + testutil::luaText(folder) + "))"), "0");
    EXPECT_EQ(eval("folderExists(" + testutil::luaText(folder) + ")"), "true");
    run("createFolder(" + testutil::luaText(mUserFolder + "no/such/parent") + ")");
    EXPECT_FALSE(std::filesystem::exists(mUserFolder + "no"));
}

TEST_F(FolderScriptTest, CopyKeepsAnExistingTargetUnlessOverwriting)
{
    testutil::writeFileBytes(mUserFolder + "a.txt", "new");
    testutil::writeFileBytes(mUserFolder + "b.txt", "old");
    const std::string a = testutil::luaText(mUserFolder + "a.txt");
    const std::string b = testutil::luaText(mUserFolder + "b.txt");
    run("copyFile(" + a + ", " + b + ", false)");
    EXPECT_EQ(testutil::readFileBytes(mUserFolder + "b.txt"), "old");
    run("copyFile(" + a + ", " + b + ", true)");
    EXPECT_EQ(testutil::readFileBytes(mUserFolder + "b.txt"), "new");
    // Relative names are the loaders'.
    run("copyFile('a.txt', 'c.txt', false)");
    EXPECT_EQ(testutil::readFileBytes(mUserFolder + "c.txt"), "new");
}

TEST_F(FolderScriptTest, DeletingAnOpenArchiveReleasesIt)
{
    {
        ZIPFileWriter writer((mUserFolder + "pack.zip").c_str());
        ASSERT_TRUE(writer.isOpen());
        testutil::writeFileBytes(mUserFolder + "inner.txt", "inside");
        ASSERT_TRUE(writer.addFile((mUserFolder + "inner.txt").c_str(), "inner.txt", 9));
        ASSERT_TRUE(writer.close());
    }
    auto* archives = new ArchiveFileLoader(20, mUserFolder.c_str(), "");
    FileManager::getInstance().addFileLoader(archives);
    {
        std::unique_ptr<File> inner(FileManager::getInstance().openFile("pack/inner.txt", 0, false));
        ASSERT_NE(inner, nullptr);
    }
    ASSERT_EQ(archives->getCachedKeyCount(), 1u);
    EXPECT_EQ(eval("fileExists('pack/inner.txt')"), "true");

    run("deleteFile(" + testutil::luaText(mUserFolder + "pack.zip") + ")");
    EXPECT_EQ(archives->getCachedKeyCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(mUserFolder + "pack.zip"));
    // Not served from a cache of the deleted archive.
    EXPECT_EQ(eval("fileExists('pack/inner.txt')"), "false");
    FileManager::getInstance().removeFileLoader(archives);
    delete archives;
}

TEST_F(FolderScriptTest, ExistenceOfFilesAndFolders)
{
    std::filesystem::create_directories(mUserFolder + "dir");
    testutil::writeFileBytes(mUserFolder + "file.txt", "x");
    struct Case
    {
        std::string expression;
        const char* expected;
    };
    const Case cases[] = {
        {"fileExists(" + testutil::luaText(mUserFolder + "file.txt") + ")", "true"},
        {"fileExists('file.txt')", "true"},
        {"fileExists(" + testutil::luaText(mUserFolder + "dir") + ")", "true"},
        {"fileExists(" + testutil::luaText(mUserFolder + "missing.txt") + ")", "false"},
        {"folderExists(" + testutil::luaText(mUserFolder + "dir") + ")", "true"},
        {"folderExists(" + testutil::luaText(mUserFolder + "file.txt") + ")", "false"},
        {"folderExists(" + testutil::luaText(mUserFolder + "missing") + ")", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(FolderScriptTest, TexturesCountUnderTheirNativeFile)
{
    testutil::writeFileBytes(mUserFolder + "t.dds", "DDS ");
    testutil::writeFileBytes(mUserFolder + "only.png", "png");
    EXPECT_EQ(eval("textureFileExists('t.png')"), "true");
    EXPECT_EQ(eval("textureFileExists('only.png')"), "true");
    EXPECT_EQ(eval("textureFileExists('none.png')"), "false");
}

TEST_F(FolderScriptTest, SoundsCountUnderAConvertibleExtension)
{
    testutil::writeFileBytes(mUserFolder + "s.ogg", "OggS");
    testutil::writeFileBytes(mUserFolder + "w.wav", "RIFF");
    // Without an audio device only the file itself counts.
    EXPECT_EQ(eval("audioFileExists('s.wav')"), "false");
    NullAudioDevice device;
    EngineServices& services = EngineServices::getInstance();
    IAudioDevice* saved = services.audioDevice;
    services.audioDevice = &device;
    EXPECT_EQ(eval("audioFileExists('s.wav')"), "true");
    EXPECT_EQ(eval("audioFileExists('w.wav')"), "true");
    EXPECT_EQ(eval("audioFileExists('x.wav')"), "false");
    services.audioDevice = saved;
}
