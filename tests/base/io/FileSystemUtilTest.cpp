#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "base/io/FileSystemUtil.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace file_system_util_test
{
std::vector<std::string> names(const std::vector<FileEntry>& entries)
{
    std::vector<std::string> out;
    for (const FileEntry& e : entries)
        out.push_back(e.name);
    return out;
}

size_t countEntries(const std::filesystem::path& folder)
{
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}
}

TEST(FileSystemUtil, CreateDirectories)
{
    testutil::TempDir dir;
    EXPECT_TRUE(createDirectory(dir.path().c_str()));
    EXPECT_FALSE(createDirectory(dir.file("missing/child").c_str()));
    EXPECT_TRUE(createDirectories(dir.file("a/b/c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a/b/c"));
    EXPECT_TRUE(createDirectories((dir.file("a\\b\\d") + "/").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a/b/d"));
    // Folders are found in any letter case, as on Windows.
    EXPECT_TRUE(createDirectories(dir.file("A/B/e").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a/b/e"));
    EXPECT_FALSE(createDirectories("C:/Users/x"));
}

TEST(FileSystemUtil, PathTypes)
{
    testutil::TempDir dir;
    testutil::writeFileBytes(dir.path() / "file.txt", "x");
    std::filesystem::create_directories(dir.path() / "Folder");
    struct Case
    {
        std::string path;
        uint32_t type;
    };
    const Case cases[] = {
        {dir.file("file.txt"), 1}, {dir.file("FILE.TXT"), 1}, {dir.file("Folder") + "/", 2},
        {dir.file("folder"), 2},   {dir.file("missing"), 0},  {"/dev/null", 0},
        {"", 0},                   {"/", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getPathType(c.path.c_str()), c.type) << c.path;
    EXPECT_TRUE(fileExists(dir.file("file.txt").c_str()));
    EXPECT_FALSE(fileExists(dir.file("Folder").c_str()));
    EXPECT_TRUE(directoryExists(dir.file("Folder").c_str()));
}

TEST(FileSystemUtil, ResolvedPathsFollowLinksAndParentSteps)
{
    testutil::TempDir dir;
    const std::string root = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directories(root + "/Data/inner");
    testutil::writeFileBytes(root + "/Data/inner/File.txt", "x");
    std::filesystem::create_symlink(root + "/Data/inner", root + "/link");
    struct Case
    {
        std::string path;
        bool found;
        std::string resolved;
    };
    const std::vector<Case> cases = {
        {root + "/Data/inner/File.txt", true, root + "/Data/inner/File.txt"},
        {root + "/link/File.txt", true, root + "/Data/inner/File.txt"},
        {root + "/Data/inner/../inner/./File.txt", true, root + "/Data/inner/File.txt"},
        {root + "\\Data\\inner\\File.txt", true, root + "/Data/inner/File.txt"},
        // Found in another letter case, as Windows finds it.
        {root + "/data/INNER/file.txt", true, root + "/Data/inner/File.txt"},
        {root + "/Data/inner/", true, root + "/Data/inner"},
        {root + "/Data/missing.txt", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string resolved;
        EXPECT_EQ(getResolvedPath(c.path.c_str(), resolved), c.found) << c.path;
        if (c.found)
        {
            EXPECT_EQ(resolved, c.resolved) << c.path;
        }
    }
}

TEST(FileSystemUtil, ListingIsSortedAndSkipsDotNames)
{
    testutil::TempDir dir;
    for (const char* name : {"b.txt", "A.txt", "a.txt", ".git", "sub", "C"})
        testutil::writeFileBytes(dir.path() / name, "12345");
    std::filesystem::remove(dir.path() / "sub");
    std::filesystem::create_directories(dir.path() / "sub");
    std::vector<FileEntry> entries;
    listDirectory(dir.path().c_str(), entries);
    EXPECT_EQ(file_system_util_test::names(entries), (std::vector<std::string>{"A.txt", "a.txt", "b.txt", "C", "sub"}));
    EXPECT_EQ(entries[0].kind, FileEntry::KIND_FILE);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[4].kind, FileEntry::KIND_FOLDER);

    // FILETIME of the listing and seconds of getFileModificationTime describe the same moment.
    const int64_t seconds = getFileModificationTime(dir.file("b.txt").c_str());
    EXPECT_EQ(static_cast<int64_t>(entries[2].modificationTime / 10000000ULL) - 11644473600LL, seconds);
    EXPECT_GT(getFileModificationTime(dir.file("sub").c_str()), 0);
    EXPECT_EQ(getFileModificationTime(dir.file("missing").c_str()), 0);
    EXPECT_EQ(getFileSize(dir.file("b.txt").c_str()), 5);
    EXPECT_EQ(getFileSize(dir.file("missing").c_str()), -1);

    std::vector<std::string> walked;
    for (DirectoryIterator it(dir.path().c_str()); !it.isFinished(); it.next())
        walked.push_back(it.getName());
    EXPECT_EQ(walked, (std::vector<std::string>{".git", "A.txt", "a.txt", "b.txt", "C", "sub"}));
}

// Names and kinds only: a linked folder still counts as a folder, and what follows a listing
// already in the vector stays behind it.
TEST(FileSystemUtil, ListingWithoutDetailsKeepsKindsAndOrder)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "real");
    std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "Link");
    testutil::writeFileBytes(dir.path() / "b.txt", "12345");
    testutil::writeFileBytes(dir.path() / "_a.txt", "1");
    std::vector<FileEntry> entries(1);
    entries[0].name = "kept";
    listDirectory(dir.path().c_str(), entries, false);
    EXPECT_EQ(file_system_util_test::names(entries), (std::vector<std::string>{"kept", "_a.txt", "b.txt", "Link", "real"}));
    EXPECT_EQ(entries[2].kind, FileEntry::KIND_FILE);
    EXPECT_EQ(entries[2].size, 0u);
    EXPECT_EQ(entries[3].kind, FileEntry::KIND_FOLDER);
    EXPECT_EQ(entries[4].kind, FileEntry::KIND_FOLDER);
}

TEST(FileSystemUtil, RecursiveListings)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "x/y");
    testutil::writeFileBytes(dir.path() / "top.lua", "");
    testutil::writeFileBytes(dir.path() / "x/y/deep.lua", "");
    // A link back up must not make the walk endless.
    std::filesystem::create_directory_symlink(dir.path(), dir.path() / "x/loop");
    std::vector<std::string> paths;
    listFilesRecursive(dir.path().c_str(), paths);
    EXPECT_EQ(paths, (std::vector<std::string>{dir.file("top.lua"), dir.file("x/y/deep.lua")}));
    paths.clear();
    listFilesRecursiveRelative(dir.path().c_str(), paths, "mods/a");
    EXPECT_EQ(paths, (std::vector<std::string>{"mods/a/top.lua", "mods/a/x/y/deep.lua"}));
}

TEST(FileSystemUtil, CopyDirectoryKeepsExistingFilesAndReportsFailedCopies)
{
    testutil::TempDir source;
    testutil::TempDir target;
    std::filesystem::create_directories(source.path() / "sub");
    std::filesystem::create_directories(source.path() / ".svn");
    testutil::writeFileBytes(source.path() / "a.txt", "new a");
    testutil::writeFileBytes(source.path() / "sub/b.txt", "b");
    testutil::writeFileBytes(source.path() / ".svn/entries", "x");
    testutil::writeFileBytes(target.path() / "a.txt", "old a");

    EXPECT_TRUE(copyDirectory((source.file("") ).c_str(), (target.file("copy/") ).c_str()));
    EXPECT_TRUE(copyDirectory(source.file("").c_str(), target.file("").c_str()));
    EXPECT_EQ(testutil::readFileBytes(target.path() / "a.txt"), "old a");
    EXPECT_EQ(testutil::readFileBytes(target.path() / "sub/b.txt"), "b");
    EXPECT_EQ(testutil::readFileBytes(target.path() / "copy/sub/b.txt"), "b");
    EXPECT_FALSE(std::filesystem::exists(target.path() / ".svn"));

    // A file that cannot be read is a failed copy; the others are still copied.
    std::filesystem::create_symlink(source.path() / "gone", source.path() / "broken");
    testutil::writeFileBytes(source.path() / "z.txt", "z");
    testutil::TempDir third;
    EXPECT_FALSE(copyDirectory(source.file("").c_str(), third.file("").c_str()));
    EXPECT_EQ(testutil::readFileBytes(third.path() / "z.txt"), "z");
}

TEST(FileSystemUtil, CopyFileKeepsContentsModeAndTime)
{
    testutil::TempDir dir;
    const std::string source = dir.file("tool.sh");
    testutil::writeFileBytes(source, "#!/bin/sh\n");
    chmod(source.c_str(), 0755);
    std::filesystem::last_write_time(source, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    ASSERT_TRUE(copyFile(source.c_str(), dir.file("copy.sh").c_str(), false));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "copy.sh"), "#!/bin/sh\n");
    EXPECT_EQ(getFileModificationTime(dir.file("copy.sh").c_str()), getFileModificationTime(source.c_str()));
    struct stat info;
    ASSERT_EQ(stat(dir.file("copy.sh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    testutil::writeFileBytes(dir.path() / "other", "other");
    EXPECT_FALSE(copyFile(dir.file("other").c_str(), dir.file("copy.sh").c_str(), false));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "copy.sh"), "#!/bin/sh\n");
    EXPECT_TRUE(copyFile(dir.file("other").c_str(), dir.file("copy.sh").c_str(), true));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "copy.sh"), "other");
    EXPECT_FALSE(copyFile(dir.file("missing").c_str(), dir.file("x").c_str(), true));
    EXPECT_FALSE(copyFile(dir.path().c_str(), dir.file("x").c_str(), true));
    EXPECT_EQ(file_system_util_test::countEntries(dir.path()), 3u);
}

TEST(FileSystemUtil, MoveFileReplacesTheTargetInOneStep)
{
    testutil::TempDir dir;
    testutil::writeFileBytes(dir.path() / "new.xml", "new");
    testutil::writeFileBytes(dir.path() / "old.xml", "old");
    ASSERT_TRUE(moveFile(dir.file("new.xml").c_str(), dir.file("old.xml").c_str()));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "old.xml"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.xml"));

    // Moving a file onto itself must not lose it (deleting the target first would).
    EXPECT_TRUE(moveFile(dir.file("old.xml").c_str(), dir.file("old.xml").c_str()));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "old.xml"), "new");

    // A move that only changes letter case renames the file.
    EXPECT_TRUE(moveFile(dir.file("old.xml").c_str(), dir.file("Old.XML").c_str()));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "Old.XML"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "old.xml"));
    EXPECT_TRUE(moveFile(dir.file("Old.XML").c_str(), dir.file("old.xml").c_str()));

    std::filesystem::create_directories(dir.path() / "folder");
    EXPECT_FALSE(moveFile(dir.file("old.xml").c_str(), dir.file("folder").c_str()));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "old.xml"));
    EXPECT_FALSE(moveFile(dir.file("missing").c_str(), dir.file("x").c_str()));
    EXPECT_TRUE(moveFile(dir.file("folder").c_str(), dir.file("renamed").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "renamed"));
}

// A folder that takes another's place (a savegame written beside its slot): at no moment is the
// target missing, and the old content goes only after the new one is in place.
TEST(FileSystemUtil, ReplaceDirectoryPutsTheNewFolderInPlace)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "old/sub");
    testutil::writeFileBytes(dir.path() / "old/a.txt", "old");
    testutil::writeFileBytes(dir.path() / "old/sub/b.txt", "old");
    std::filesystem::create_directories(dir.path() / "new");
    testutil::writeFileBytes(dir.path() / "new/c.txt", "new");

    EXPECT_TRUE(replaceDirectory(dir.file("new").c_str(), dir.file("old").c_str()));
    EXPECT_EQ(testutil::listFolder(dir.path()), std::vector<std::string>{"old"});
    EXPECT_EQ(testutil::listFolder(dir.path() / "old"), std::vector<std::string>{"c.txt"});

    // Into a place that is still free.
    std::filesystem::create_directories(dir.path() / "more");
    EXPECT_TRUE(replaceDirectory(dir.file("more").c_str(), dir.file("fresh").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "fresh"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "more"));

    // A missing source or a file in either place changes nothing.
    testutil::writeFileBytes(dir.path() / "file.txt", "f");
    EXPECT_FALSE(replaceDirectory(dir.file("missing").c_str(), dir.file("old").c_str()));
    EXPECT_FALSE(replaceDirectory(dir.file("file.txt").c_str(), dir.file("old").c_str()));
    EXPECT_FALSE(replaceDirectory(dir.file("fresh").c_str(), dir.file("file.txt").c_str()));
    EXPECT_EQ(testutil::listFolder(dir.path()), (std::vector<std::string>{"file.txt", "fresh", "old"}));
    EXPECT_EQ(testutil::listFolder(dir.path() / "old"), std::vector<std::string>{"c.txt"});
}

TEST(FileSystemUtil, CopyAndMoveTargetsNeverLandOnAFileThatDiffersInCaseOnly)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Out");
    testutil::writeFileBytes(dir.path() / "Out/treeH.dds", "other");
    testutil::writeFileBytes(dir.path() / "copied", "copy");
    testutil::writeFileBytes(dir.path() / "moved", "move");
    ASSERT_TRUE(copyFile(dir.file("copied").c_str(), dir.file("out/treeh.dds").c_str(), true));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "Out/treeh.dds"), "copy");
    ASSERT_TRUE(moveFile(dir.file("moved").c_str(), dir.file("out/TREEH.dds").c_str()));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "Out/TREEH.dds"), "move");
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "Out/treeH.dds"), "other");
    EXPECT_EQ(file_system_util_test::countEntries(dir.path() / "Out"), 3u);
}

TEST(FileSystemUtil, DeleteFilesAndFolders)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "tree/a/b");
    testutil::writeFileBytes(dir.path() / "tree/a/b/f", "x");
    testutil::writeFileBytes(dir.path() / "single", "x");
    EXPECT_FALSE(deleteFile(dir.file("tree").c_str()));
    EXPECT_TRUE(deleteFile(dir.file("SINGLE").c_str()));
    EXPECT_FALSE(deleteFile(dir.file("single").c_str()));
    EXPECT_TRUE(deleteDirectory((dir.file("tree") + "/").c_str(), false));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tree"));
    EXPECT_FALSE(deleteDirectory(dir.file("tree").c_str(), false));
}

TEST(FileSystemUtil, DeleteToRecycleBinMovesIntoTheUsersTrash)
{
    testutil::TempDir dir;
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData != nullptr ? oldData : "";
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    std::filesystem::create_directories(dir.path() / "mod/scripts");
    testutil::writeFileBytes(dir.path() / "mod/scripts/main.lua", "print(1)");

    EXPECT_TRUE(deleteDirectory(dir.file("mod").c_str(), true));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "mod"));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "data/Trash/files/mod/scripts/main.lua"), "print(1)");
    const std::string info = testutil::readFileBytes(dir.path() / "data/Trash/info/mod.trashinfo");
    EXPECT_NE(info.find("Path=" + dir.file("mod") + "\n"), std::string::npos) << info;

    // A second entry of the same name gets its own name in the trash.
    std::filesystem::create_directories(dir.path() / "mod");
    EXPECT_TRUE(deleteDirectory(dir.file("mod").c_str(), true));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data/Trash/files/mod.2"));

    if (oldData != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(FileSystemUtil, ReadWholeFiles)
{
    testutil::TempDir dir;
    testutil::writeFileBytes(dir.path() / "empty", "");
    testutil::writeFileBytes(dir.path() / "Config.xml", "<a/>");
    uint8_t* data = nullptr;
    uint32_t size = 99;
    ASSERT_TRUE(readFile(dir.file("empty").c_str(), data, size, 1));
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    delete[] data;

    testutil::CaptureLogSink log;
    ASSERT_TRUE(readFile(dir.file("config.xml").c_str(), data, size, 1));
    data[size] = 0;
    EXPECT_STREQ(reinterpret_cast<char*>(data), "<a/>");
    delete[] data;
    EXPECT_TRUE(log.contains("Warning: Loading file with invalid case"));

    EXPECT_FALSE(readFile(dir.file("missing").c_str(), data, size, 0));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(FileSystemUtil, WriteFileReplacesTheFileOrLeavesItAsItWas)
{
    testutil::TempDir dir;
    const std::string path = dir.file("settings.xml");
    ASSERT_TRUE(writeFile(path.c_str(), "first version", 13));
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(writeFile(path.c_str(), "second", 6));
    EXPECT_EQ(testutil::readFileBytes(path), "second");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // A write that fails half-way (here: the process's file-size limit) leaves the old file and
    // no temporary file behind.
    rlimit oldLimit;
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = oldLimit;
    small.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = writeFile(path.c_str(), "a much longer third version", 27);
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(testutil::readFileBytes(path), "second");
    EXPECT_EQ(file_system_util_test::countEntries(dir.path()), 1u);

    EXPECT_FALSE(writeFile(dir.file("missing/x.xml").c_str(), "x", 1));
    EXPECT_FALSE(writeFile(dir.path().c_str(), "x", 1));
}
