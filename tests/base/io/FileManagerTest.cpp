#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/platform/PlatformThread.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace file_manager_test
{
std::string readAll(File* file)
{
    std::string out;
    char buffer[64];
    for (;;)
    {
        uint32_t n = file->read(buffer, sizeof(buffer));
        if (n == 0 || n == File::IO_ERROR)
            return out;
        out.append(buffer, n);
    }
}

// Two program folders, the first asked before the second.
class TwoFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(mFirst.path() / "sub");
        std::filesystem::create_directories(mSecond.path() / "sub");
        testutil::writeFileBytes(mFirst.path() / "both.txt", "first");
        testutil::writeFileBytes(mSecond.path() / "both.txt", "second, longer");
        testutil::writeFileBytes(mSecond.path() / "only2.txt", "only second");
        mManager.addFileLoader(new NativeFileLoader(10, (mSecond.path().string() + "/").c_str()));
        mManager.addFileLoader(new NativeFileLoader(0, (mFirst.path().string() + "/").c_str()));
    }

    testutil::TempDir mFirst;
    testutil::TempDir mSecond;
    FileManager mManager;
};

class RecordingListener : public FileManager::FileErrorListener
{
public:
    std::vector<std::pair<std::string, uint32_t>> errors;
    void onFileError(const char* path, uint32_t kind) override { errors.emplace_back(path, kind); }
};
}

using FileManagerTwoFolders = file_manager_test::TwoFolders;

TEST_F(FileManagerTwoFolders, LowerPriorityFolderServesFirst)
{
    std::unique_ptr<File> both(mManager.openFile("both.txt", 0, false));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(file_manager_test::readAll(both.get()), "first");

    std::unique_ptr<File> only(mManager.openFile("only2.txt", 0, false));
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(file_manager_test::readAll(only.get()), "only second");

    EXPECT_EQ(mManager.openFile("missing.txt", 0, false), nullptr);
    // DirectStorage does not exist here: asynchronous opens fail and callers read normally.
    EXPECT_EQ(mManager.openFile("both.txt", 0, true), nullptr);
}

TEST_F(FileManagerTwoFolders, SceneFilesWrittenWithOtherCaseOpenWithTheWarning)
{
    testutil::CaptureLogSink log;
    std::unique_ptr<File> file(mManager.openFile("Only2.TXT", 0, false));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file_manager_test::readAll(file.get()), "only second");
    EXPECT_EQ(log.all(), "Warning: Loading file with invalid case '" + mSecond.file("Only2.TXT") + "'.\n");
    EXPECT_TRUE(mManager.fileExists("SUB/../Both.txt"));
}

TEST_F(FileManagerTwoFolders, FileExistsOnlyForFiles)
{
    EXPECT_TRUE(mManager.fileExists("both.txt"));
    EXPECT_TRUE(mManager.fileExists("only2.txt"));
    EXPECT_FALSE(mManager.fileExists("sub"));
    EXPECT_FALSE(mManager.fileExists("sub/"));
    EXPECT_FALSE(mManager.fileExists("missing.txt"));
    EXPECT_FALSE(mManager.fileExists(nullptr));
}

TEST_F(FileManagerTwoFolders, ListingJoinsTheLoadersWithoutRepeats)
{
    std::vector<FileEntry> entries;
    mManager.listDirectory("", entries);
    std::vector<std::string> names;
    for (const FileEntry& entry : entries)
        names.push_back(entry.name + (entry.kind == FileEntry::KIND_FOLDER ? "/" : ""));
    // The first folder's entries in name order, then what only the second one has.
    EXPECT_EQ(names, (std::vector<std::string>{"both.txt", "sub/", "only2.txt"}));
    // An absolute folder is the same for both loaders: listed once.
    entries.clear();
    mManager.listDirectory(mSecond.file("").c_str(), entries);
    EXPECT_EQ(entries.size(), 3u);
    entries.clear();
    mManager.listDirectory(nullptr, entries);
    EXPECT_TRUE(entries.empty());
}

TEST_F(FileManagerTwoFolders, AbsolutePathsAreServedOutsideTheRoot)
{
    testutil::TempDir elsewhere;
    testutil::writeFileBytes(elsewhere.path() / "x.txt", "outside");
    std::unique_ptr<File> file(mManager.openFile(elsewhere.file("x.txt").c_str(), 0, false));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file_manager_test::readAll(file.get()), "outside");
}

TEST_F(FileManagerTwoFolders, ListingThroughBothLoadersKeepsTheFirstEntry)
{
    std::vector<FileEntry> entries;
    NativeFileLoader first(0, (mFirst.path().string() + "/").c_str());
    NativeFileLoader second(10, (mSecond.path().string() + "/").c_str());
    first.listDirectory("", entries);
    second.listDirectory("", entries);
    std::vector<std::string> names;
    for (const FileEntry& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"both.txt", "sub", "only2.txt"}));
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[1].kind, FileEntry::KIND_FOLDER);
}

TEST_F(FileManagerTwoFolders, CopyFileRespectsOverwrite)
{
    EXPECT_FALSE(mManager.copyFile("only2.txt", "both.txt", false));
    EXPECT_EQ(testutil::readFileBytes(mFirst.path() / "both.txt"), "first");

    EXPECT_TRUE(mManager.copyFile("only2.txt", "both.txt", true));
    // The target opens in the first folder, so the copy lands there.
    EXPECT_EQ(testutil::readFileBytes(mFirst.path() / "both.txt"), "only second");
    EXPECT_EQ(testutil::readFileBytes(mSecond.path() / "both.txt"), "second, longer");
    EXPECT_FALSE(mManager.copyFile("missing.txt", "new.txt", true));
}

TEST(NativeFileLoader, MappingRedirectsAndRefuses)
{
    NativeFileLoader loader(10, "C:/prog/");
    loader.setMapping("D:/cache/", "shared/");
    struct Case
    {
        const char* path;
        bool absolute;
        bool served;
        const char* resolved;
    };
    const Case cases[] = {
        {"shared/x.txt", false, true, "D:/cache/x.txt"},
        {"data/x.txt", false, false, ""},
        {"C:/prog/a.txt", true, true, "D:/cache/a.txt"},
        {"C:/other/a.txt", true, false, ""},
    };
    for (const Case& c : cases)
    {
        std::string out;
        EXPECT_EQ(loader.resolvePath(c.path, c.absolute, out), c.served) << c.path;
        if (c.served)
        {
            EXPECT_EQ(out, c.resolved) << c.path;
        }
    }

    NativeFileLoader plain(10, "/prog/");
    std::string out;
    EXPECT_TRUE(plain.resolvePath("data/x.txt", false, out));
    EXPECT_EQ(out, "/prog/data/x.txt");
    EXPECT_TRUE(plain.resolvePath("/elsewhere/x.txt", true, out));
    EXPECT_EQ(out, "/elsewhere/x.txt");
    plain.replaceRootPath("/other/", "/new/");
    EXPECT_EQ(plain.getRootPath(), "/prog/");
    plain.replaceRootPath("/prog/", "/new/");
    EXPECT_EQ(plain.getRootPath(), "/new/");
}

TEST(FileManager, EmptyLoaderListServesNothing)
{
    FileManager manager;
    EXPECT_EQ(manager.openFile("/etc/hostname", 0, false), nullptr);
    EXPECT_FALSE(manager.fileExists("/etc/hostname"));
    manager.releaseArchive("x.zip");
}

TEST(FileManager, HistoryKeepsTheLast100OpensOfEachThread)
{
    FileManager manager;
    for (int i = 0; i < 150; ++i)
        delete manager.openFile(("file" + std::to_string(i)).c_str(), static_cast<uint32_t>(i % 3), false);
    std::thread other([&manager] { manager.trackFileAccess("other thread", 0); });
    other.join();

    std::vector<FileAccessRecord> records;
    EXPECT_EQ(manager.getFileAccessHistory(platformCurrentThreadId(), records), 150u);
    ASSERT_EQ(records.size(), 100u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(records[i].path, "file" + std::to_string(i + 50));
        EXPECT_EQ(records[i].mode, static_cast<uint32_t>((i + 50) % 3));
    }
    EXPECT_EQ(manager.getFileAccessThreads().size(), 2u);
}

TEST(FileManager, DiskFullWriteIsReportedToListeners)
{
    file_manager_test::RecordingListener listener;
    FileManager::getInstance().addFileErrorListener(&listener);
    NativeFile full;
    ASSERT_TRUE(full.open("/dev/full", NativeFile::MODE_WRITE, false));
    EXPECT_EQ(full.write("x", 1), File::IO_ERROR);
    FileManager::getInstance().removeFileErrorListener(&listener);
    ASSERT_EQ(listener.errors.size(), 1u);
    EXPECT_EQ(listener.errors[0].first, "/dev/full");
    EXPECT_EQ(listener.errors[0].second, FileManager::FILE_ERROR_DISK_FULL);
}
