// Unpacking mod archives: files land below the destination with their folders, empty files and
// names that would climb out are left out, the progress display follows every entry, and a file
// that is no archive starts nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/editor/util/IProgress.h"
#include "app/editor/util/ModArchiveImport.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/ZIPFileWriter.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace mod_archive_import_test
{
// Writes a zip archive with the given entries in order; a name ending in "/" is a folder.
void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    ZIPFileWriter zip(path.c_str());
    ASSERT_TRUE(zip.isOpen());
    for (const auto& [name, bytes] : entries)
    {
        std::string copy = bytes;
        MemoryBufferedFile file(reinterpret_cast<uint8_t*>(copy.data()), static_cast<uint32_t>(copy.size()),
                                static_cast<uint32_t>(copy.size()), false);
        ASSERT_TRUE(zip.addFileData(file, name.c_str(), 6)) << name;
    }
    ASSERT_TRUE(zip.close());
}

class RecordingProgress : public IProgress
{
public:
    void begin(uint32_t maximum, const char* title, const char* message, int, bool canAbort) override
    {
        calls.push_back("begin " + std::to_string(maximum) + " " + title + " " + message +
                        (canAbort ? " abortable" : ""));
    }
    bool update(const char* message, uint32_t index) override
    {
        calls.push_back("update " + std::to_string(index) + " " + message);
        return index != abortAt;
    }
    void end() override { calls.push_back("end"); }

    std::vector<std::string> calls;
    uint32_t abortAt = ~0u;
};

TEST(ModArchiveImport, OnlySafeNonEmptyFilesAreWritten)
{
    testutil::TempDir folder;
    const std::string archive = folder.file("mod.zip");
    writeZip(archive, {{"a/b/c.txt", "abc"},
                       {"e.txt", ""},
                       {"../evil.txt", "evil"},
                       {"/abs.txt", "abs"},
                       {"x\\..\\..\\win.txt", "win"},
                       {"folder/", ""},
                       {"d.txt", "d"}});
    const std::string destination = folder.file("out/dest") + "/";
    std::filesystem::create_directories(destination);
    RecordingProgress progress;
    ASSERT_TRUE(EditorUtil::importModArchive(archive, destination, &progress));

    EXPECT_EQ(testutil::readFileBytes(destination + "a/b/c.txt"), "abc");
    EXPECT_EQ(testutil::readFileBytes(destination + "d.txt"), "d");
    EXPECT_TRUE(std::filesystem::is_directory(destination + "folder"));
    EXPECT_FALSE(std::filesystem::exists(destination + "e.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("out/evil.txt")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("out/win.txt")));
    EXPECT_FALSE(std::filesystem::exists("/abs.txt") && testutil::readFileBytes("/abs.txt") == "abs");
    // Nothing but the safe entries anywhere below the archive's folder.
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 3u);

    ASSERT_EQ(progress.calls.size(), 8u);
    EXPECT_EQ(progress.calls[0], "begin 7 Importing Mod... Please Wait...");
    EXPECT_EQ(progress.calls[1], "update 0 Unpacking\nc.txt");
    EXPECT_EQ(progress.calls[2], "update 1 Unpacking\ne.txt");
    const std::string folderPath = destination + "folder/";
    EXPECT_EQ(progress.calls[6], "update 5 Creating Folder\n..." + folderPath.substr(folderPath.size() - 20));
    EXPECT_EQ(progress.calls[7], "update 6 Unpacking\nd.txt");
}

TEST(ModArchiveImport, AFileThatIsNoArchiveStartsNothing)
{
    testutil::TempDir folder;
    const std::string path = folder.file("broken.zip");
    ASSERT_TRUE(testutil::writeFileBytes(path, "not a zip file at all"));
    testutil::CaptureLogSink log;
    RecordingProgress progress;
    EXPECT_FALSE(EditorUtil::importModArchive(path, folder.file("out") + "/", &progress));
    EXPECT_TRUE(log.contains("Error: Corrupted zip file '" + path + "'\n"));
    EXPECT_TRUE(progress.calls.empty());
}

TEST(ModArchiveImport, AnAbortEndsTheImportAndClosesTheDisplay)
{
    testutil::TempDir folder;
    const std::string archive = folder.file("mod.zip");
    writeZip(archive, {{"first/", ""}, {"a.txt", "a"}, {"b.txt", "b"}});
    const std::string destination = folder.file("out") + "/";
    std::filesystem::create_directories(destination);
    testutil::CaptureLogSink log;
    RecordingProgress progress;
    progress.abortAt = 1;
    EXPECT_FALSE(EditorUtil::importModArchive(archive, destination, &progress));
    EXPECT_TRUE(log.contains("Error: Mod Import was aborted by user\n"));
    EXPECT_EQ(progress.calls.back(), "update 3 ");
    EXPECT_TRUE(std::filesystem::is_directory(destination + "first"));
    EXPECT_FALSE(std::filesystem::exists(destination + "a.txt"));
    // Without a display the same archive unpacks completely.
    EXPECT_TRUE(EditorUtil::importModArchive(archive, destination, nullptr));
    EXPECT_EQ(testutil::readFileBytes(destination + "b.txt"), "b");
}
}
