#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "base/io/FileError.h"
#include "base/io/NativeFile.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace native_file_test
{
// Records every write call, so the shape of writeTextCRLF's output shows.
class RecordingFile : public File
{
public:
    std::vector<std::string> writes;
    bool isOpen() override { return true; }
    uint32_t getType() override { return TYPE_STREAM; }
    uint32_t read(void*, uint32_t) override { return IO_ERROR; }
    uint32_t write(const void* buffer, uint32_t size) override
    {
        writes.emplace_back(static_cast<const char*>(buffer), size);
        return size;
    }
    bool seek(uint64_t) override { return false; }
    int64_t tell() override { return 0; }
    int64_t getSize() override { return 0; }
    bool isEof() override { return false; }
    int64_t getModificationTime() override { return 0; }
};
}

TEST(NativeFile, CreateNewRefusesAnExistingFileAndLeavesItUntouched)
{
    testutil::TempDir dir;
    const std::string path = dir.file("scene.i3d");
    ASSERT_TRUE(testutil::writeFileBytes(path, "original"));

    NativeFile existing;
    EXPECT_FALSE(existing.open(path.c_str(), NativeFile::MODE_CREATE_NEW, true));
    EXPECT_FALSE(existing.isOpen());
    EXPECT_EQ(testutil::readFileBytes(path), "original");

    const std::string fresh = dir.file("new.i3d");
    NativeFile created;
    ASSERT_TRUE(created.open(fresh.c_str(), NativeFile::MODE_CREATE_NEW, true));
    EXPECT_EQ(created.write("x", 1), 1u);
}

TEST(NativeFile, WriteAndAppendModes)
{
    testutil::TempDir dir;
    const std::string path = dir.file("log.txt");
    {
        NativeFile file;
        ASSERT_TRUE(file.open(path.c_str(), NativeFile::MODE_APPEND, true));
        EXPECT_EQ(file.write("one", 3), 3u);
    }
    {
        NativeFile file;
        ASSERT_TRUE(file.open(path.c_str(), NativeFile::MODE_APPEND, true));
        EXPECT_EQ(file.tell(), 3);
        EXPECT_EQ(file.write("two", 3), 3u);
    }
    EXPECT_EQ(testutil::readFileBytes(path), "onetwo");
    {
        NativeFile file;
        ASSERT_TRUE(file.open(path.c_str(), NativeFile::MODE_WRITE, true));
        EXPECT_EQ(file.write("3", 1), 1u);
    }
    EXPECT_EQ(testutil::readFileBytes(path), "3");

    NativeFile invalid;
    EXPECT_FALSE(invalid.open(path.c_str(), 4, true));
    EXPECT_EQ(testutil::readFileBytes(path), "3");
}

TEST(NativeFile, ReadSetsEofOnShortReadAndClearsItOnTheNext)
{
    testutil::TempDir dir;
    const std::string path = dir.file("data.bin");
    ASSERT_TRUE(testutil::writeFileBytes(path, "0123456789"));
    NativeFile file;
    ASSERT_TRUE(file.open(path.c_str(), NativeFile::MODE_READ, true));
    EXPECT_EQ(file.getSize(), 10);
    char buffer[16];
    EXPECT_EQ(file.read(buffer, 4), 4u);
    EXPECT_FALSE(file.isEof());
    EXPECT_EQ(file.read(buffer, 16), 6u);
    EXPECT_TRUE(file.isEof());
    ASSERT_TRUE(file.seek(2));
    EXPECT_EQ(file.read(buffer, 3), 3u);
    EXPECT_FALSE(file.isEof());
    EXPECT_EQ(std::string(buffer, 3), "234");
    EXPECT_TRUE(file.seek(100));
    EXPECT_EQ(file.tell(), 100);
    EXPECT_EQ(file.write("x", 1), NativeFile::IO_ERROR);
}

TEST(NativeFile, ClosedFileAnswersWithErrors)
{
    NativeFile file;
    char byte;
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.read(&byte, 1), File::IO_ERROR);
    EXPECT_EQ(file.write(&byte, 1), File::IO_ERROR);
    EXPECT_FALSE(file.seek(0));
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.getSize(), -1);
    EXPECT_FALSE(file.isEof());
    EXPECT_EQ(file.getModificationTime(), 0);
    EXPECT_EQ(file.getType(), 1u);
}

TEST(NativeFile, RefusesFoldersAndWindowsOnlyPaths)
{
    testutil::TempDir dir;
    NativeFile folder;
    EXPECT_FALSE(folder.open(dir.path().c_str(), NativeFile::MODE_READ, true));
    NativeFile drive;
    EXPECT_FALSE(drive.open("C:/Data/x.dds", NativeFile::MODE_WRITE, true));
    EXPECT_FALSE(std::filesystem::exists("C:"));
    NativeFile network;
    EXPECT_FALSE(network.open("\\\\server\\share\\x.dds", NativeFile::MODE_READ, true));
    EXPECT_EQ(network.getPath(), "\\\\server/share/x.dds");
}

TEST(NativeFile, WrongCaseOpensWithOneWarningWhenVerbose)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Data/textures");
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "Data/textures/Wood.png", "png"));
    const std::string asWritten = dir.file("Data/Textures/wood.png");

    testutil::CaptureLogSink log;
    NativeFile verbose;
    ASSERT_TRUE(verbose.open(asWritten.c_str(), NativeFile::MODE_READ, true));
    char buffer[3];
    EXPECT_EQ(verbose.read(buffer, 3), 3u);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].channel, testutil::CaptureLogSink::Channel::Warning);
    EXPECT_EQ(log.entries()[0].text, "Warning: Loading file with invalid case '" + asWritten + "'.\n");

    log.clear();
    NativeFile quiet;
    EXPECT_TRUE(quiet.open(asWritten.c_str(), NativeFile::MODE_READ, false));
    EXPECT_TRUE(log.entries().empty());

    // Backslashes and parent steps written on Windows resolve too.
    NativeFile windowsStyle;
    const std::string backslashed = dir.file("data\\..\\DATA\\Textures\\WOOD.PNG");
    EXPECT_TRUE(windowsStyle.open(backslashed.c_str(), NativeFile::MODE_READ, false));
}

TEST(NativeFile, WritingIntoWrongCaseFoldersKeepsTheNewFilesName)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Maps");
    const std::string path = dir.file("maps/NewMap.i3d");
    NativeFile file;
    ASSERT_TRUE(file.open(path.c_str(), NativeFile::MODE_CREATE_NEW, false));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Maps/NewMap.i3d"));

}

// The case-insensitive lookup finds folders for a write but never its file: writing "treeh.dds"
// beside "treeH.dds" makes a file of its own and leaves the other as it was, in every write mode.
TEST(NativeFile, WriteNeverLandsOnAFileThatDiffersInCaseOnly)
{
    struct Case
    {
        const char* name;
        int32_t mode;
    };
    const Case cases[] = {
        {"replace", NativeFile::MODE_WRITE},
        {"append", NativeFile::MODE_APPEND},
        {"create new", NativeFile::MODE_CREATE_NEW},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        std::filesystem::create_directories(dir.path() / "Textures");
        ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "Textures/treeH.dds", "other"));
        {
            NativeFile file;
            ASSERT_TRUE(file.open(dir.file("textures/treeh.dds").c_str(), c.mode, false));
            EXPECT_EQ(file.write("mine", 4), 4u);
            EXPECT_TRUE(file.close());
        }
        EXPECT_EQ(testutil::readFileBytes(dir.path() / "Textures/treeh.dds"), "mine");
        EXPECT_EQ(testutil::readFileBytes(dir.path() / "Textures/treeH.dds"), "other");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "textures"));
    }
}

// A failed open for writing leaves the system's reason for the saver that reports it; a failed
// read leaves none.
TEST(NativeFile, FailedWriteOpensRecordTheirReason)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "folder");
    struct Case
    {
        const char* name;
        std::string path;
        int32_t mode;
        int expected;
    };
    const Case cases[] = {
        {"read of a missing file", dir.file("missing.txt"), NativeFile::MODE_READ, 0},
        {"replace in a missing folder", dir.file("nowhere/a.txt"), NativeFile::MODE_WRITE, ENOENT},
        {"append in a missing folder", dir.file("nowhere/a.txt"), NativeFile::MODE_APPEND, ENOENT},
        {"replace of a folder", dir.file("folder"), NativeFile::MODE_WRITE, EISDIR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FileError::clear();
        NativeFile file;
        EXPECT_FALSE(file.open(c.path.c_str(), c.mode, false));
        EXPECT_EQ(FileError::get(), c.expected);
        EXPECT_EQ(FileError::suffix(": "), c.expected != 0 ? std::string(": ") + std::strerror(c.expected) : "");
    }
}

TEST(NativeFile, ReadsStillFindAFileWrittenInOtherCase)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Textures");
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "Textures/treeH.dds", "other"));
    NativeFile file;
    ASSERT_TRUE(file.open(dir.file("textures/TREEH.DDS").c_str(), NativeFile::MODE_READ, false));
    char buffer[5];
    ASSERT_EQ(file.read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer, 5), "other");
}

TEST(NativeFile, WriteTextCRLFOnDisk)
{
    testutil::TempDir dir;
    const std::string path = dir.file("text.txt");
    NativeFile file;
    ASSERT_TRUE(file.open(path.c_str(), NativeFile::MODE_WRITE, true));
    EXPECT_EQ(file.writeTextCRLF("a\nb", 3), 4u);
    EXPECT_TRUE(file.close());
    EXPECT_EQ(testutil::readFileBytes(path), std::string("a\r\nb"));
}

TEST(NativeFile, WriteTextCRLFSplitsAtLineFeeds)
{
    struct Case
    {
        std::string text;
        uint32_t expectedResult;
        std::vector<std::string> expectedWrites;
    };
    const Case cases[] = {
        {"a\nb", 4, {"a", "\r\n", "b"}},
        {"\n\n", 4, {"\r\n", "\r\n"}},
        {"", 0, {}},
        {"x\r\ny", 5, {"x\r", "\r\n", "y"}},
        {"line\n", 6, {"line", "\r\n"}},
    };
    for (const Case& c : cases)
    {
        native_file_test::RecordingFile file;
        EXPECT_EQ(file.writeTextCRLF(c.text.data(), static_cast<uint32_t>(c.text.size())), c.expectedResult);
        EXPECT_EQ(file.writes, c.expectedWrites);
    }
}

TEST(NativeFile, WrongCaseOfNonAsciiNamesResolves)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Übersicht");
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "Übersicht/Straße.xml", "x"));
    NativeFile file;
    EXPECT_TRUE(file.open(dir.file("übersicht/straße.XML").c_str(), NativeFile::MODE_READ, false));
}

// A write replaces its target only when it is closed complete; anything else leaves the old file
// with its permissions, and no temporary file, behind.
TEST(NativeFile, ReplacingWriteCommitsOnlyACompleteFile)
{
    enum class End
    {
        Close,
        Destroy,
        Discard,
    };
    struct Case
    {
        const char* name;
        End end;
        bool failWrite;
        bool closeResult;
        const char* expected;
    };
    const Case cases[] = {
        {"closed", End::Close, false, true, "new content"},
        {"destroyed", End::Destroy, false, true, "new content"},
        {"discarded", End::Discard, false, true, "old"},
        {"failed then closed", End::Close, true, false, "old"},
        {"failed then destroyed", End::Destroy, true, false, "old"},
    };
    const std::string big(65536, 'n');
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        const std::string path = dir.file("scene.xml");
        ASSERT_TRUE(testutil::writeFileBytes(path, "old"));
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        testutil::CaptureLogSink log;
        {
            auto file = std::make_unique<NativeFile>();
            ASSERT_TRUE(file->open(path.c_str(), NativeFile::MODE_WRITE, true));
            if (c.failWrite)
            {
                testutil::FileSizeLimit limit(1024);
                EXPECT_EQ(file->write(big.data(), static_cast<uint32_t>(big.size())), File::IO_ERROR);
            }
            else
            {
                EXPECT_EQ(file->write("new content", 11), 11u);
            }
            // Until the file is closed the target holds what it held.
            EXPECT_EQ(testutil::readFileBytes(path), "old");
            if (c.end == End::Close)
                EXPECT_EQ(file->close(), c.closeResult);
            else if (c.end == End::Discard)
                file->discard();
        }
        EXPECT_EQ(testutil::readFileBytes(path), c.expected);
        EXPECT_EQ(testutil::listFolder(dir.path()), std::vector<std::string>{"scene.xml"});
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        // A failed write is reported with the system's reason (the size limit's).
        EXPECT_EQ(log.contains("Error: Failed to write file '" + path + "'. " + std::strerror(EFBIG) + "\n"),
                  !c.closeResult)
            << log.all();
    }
}

TEST(NativeFile, ReplacingWriteFollowsLinksAndWritesDevicesDirectly)
{
    testutil::TempDir dir;
    const std::string real = dir.file("real.png");
    const std::string link = dir.file("link.png");
    ASSERT_TRUE(testutil::writeFileBytes(real, "old"));
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    {
        NativeFile file;
        ASSERT_TRUE(file.open(link.c_str(), NativeFile::MODE_WRITE, true));
        EXPECT_EQ(file.write("new", 3), 3u);
        EXPECT_TRUE(file.close());
    }
    EXPECT_EQ(testutil::readFileBytes(real), "new");
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(testutil::listFolder(dir.path()), (std::vector<std::string>{"link.png", "real.png"}));

    // A device cannot be replaced; it takes the bytes as before.
    NativeFile device;
    ASSERT_TRUE(device.open("/dev/null", NativeFile::MODE_WRITE, true));
    EXPECT_EQ(device.write("x", 1), 1u);
    EXPECT_TRUE(device.close());

    // A folder is never a target.
    NativeFile folder;
    EXPECT_FALSE(folder.open(dir.path().string().c_str(), NativeFile::MODE_WRITE, true));
}
