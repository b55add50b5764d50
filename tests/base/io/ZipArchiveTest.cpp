#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <malloc.h>
#include <sys/resource.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include "base/io/ArchiveFileLoader.h"
#include "base/io/DomXMLFile.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ZIPFileArchive.h"
#include "base/io/ZIPFileWriter.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace zip_archive_test
{
struct Entry
{
    std::string name;
    std::string data;
    int level = 6;
    // Host system in the upper byte of version-made-by, and external attributes.
    int host = 3;
    uLong externalAttributes = 0;
};

// Writes an archive with minizip directly, so entries can carry any host and attributes.
void writeZip(const std::string& path, const std::vector<Entry>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const Entry& e : entries)
    {
        zip_fileinfo info = {};
        info.external_fa = e.externalAttributes;
        ASSERT_EQ(zipOpenNewFileInZip4(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       e.level != 0 ? Z_DEFLATED : 0, e.level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                       Z_DEFAULT_STRATEGY, nullptr, 0, (e.host << 8) | 20, 0),
                  ZIP_OK);
        if (!e.data.empty())
        {
            ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string readAll(File* file)
{
    std::string out;
    if (file == nullptr)
        return "<null>";
    char buffer[4096];
    for (;;)
    {
        const uint32_t n = file->read(buffer, sizeof(buffer));
        if (n == 0 || n == File::IO_ERROR)
            return out;
        out.append(buffer, n);
    }
}

// Bytes that deflate well and quickly but differ from megabyte to megabyte.
std::string patterned(size_t size)
{
    std::string block(1000, '\0');
    uint32_t state = 7;
    for (char& c : block)
    {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(block[i % 1000] ^ static_cast<char>(i >> 20));
    return data;
}

// Heap bytes in use (glibc's count; sanitizers keep their own and report nothing here).
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Writes an archive holding count x chunk zero bytes as zeros.bin. The chunk is deflated once,
// ending in a full flush, so the same bytes stand for every repetition and a gigabyte entry is
// written in a moment.
void writeZeroArchive(const std::string& path, uint32_t chunk, uint32_t count)
{
    const std::string zeros(chunk, '\0');
    z_stream z = {};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string block(deflateBound(&z, chunk) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = chunk;
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    ASSERT_EQ(z.avail_in, 0u);
    block.resize(block.size() - z.avail_out);
    deflateEnd(&z);
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), chunk);
    uLong crc = chunkCrc;
    for (uint32_t i = 1; i < count; ++i)
        crc = crc32_combine(crc, chunkCrc, chunk);

    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info = {};
    ASSERT_EQ(zipOpenNewFileInZip2(zip, "zeros.bin", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1), ZIP_OK);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(zipWriteInFileInZip(zip, block.data(), static_cast<unsigned>(block.size())), ZIP_OK);
    // An empty final block ends the stream.
    ASSERT_EQ(zipWriteInFileInZip(zip, "\x03\x00", 2), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZipRaw64(zip, uint64_t(chunk) * count, crc), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string openAndRead(ZIPFileArchive& archive, const char* name)
{
    std::unique_ptr<File> file(archive.openFile(name));
    return readAll(file.get());
}

// The program folder R with R/mods/pack.zip holding xml/shop.xml.
class ModFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mRoot = mDir.path().string() + "/";
        std::filesystem::create_directories(mDir.path() / "mods");
        writeZip(mRoot + "mods/pack.zip", {{"xml/shop.xml", "<shop/>"}, {"xml/", ""}});
        mLoader = std::make_unique<ArchiveFileLoader>(20, mRoot.c_str(), "");
    }

    testutil::TempDir mDir;
    std::string mRoot;
    std::unique_ptr<ArchiveFileLoader> mLoader;
};
}

using ZipModFolder = zip_archive_test::ModFolder;

TEST_F(ZipModFolder, AFileInsideAnArchiveOpensAsIfTheArchiveWereAFolder)
{
    std::unique_ptr<File> file(mLoader->openFile("mods/pack/xml/shop.xml", 0, false, false));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getType(), File::TYPE_ZIP_ENTRY);
    EXPECT_EQ(file->getModificationTime(), getFileModificationTime((mRoot + "mods/pack.zip").c_str()));
    EXPECT_GT(file->getModificationTime(), 0);
    EXPECT_EQ(zip_archive_test::readAll(file.get()), "<shop/>");

    EXPECT_TRUE(mLoader->fileExists("mods/pack/xml/shop.xml", false));
    EXPECT_TRUE(mLoader->fileExists((mRoot + "mods/pack/xml/shop.xml").c_str(), true));
    EXPECT_FALSE(mLoader->fileExists("mods/pack/XML/shop.xml", false));
    EXPECT_EQ(mLoader->openFile("mods/pack/xml/shop.xml", 1, false, false), nullptr);
    EXPECT_EQ(mLoader->openFile("mods/pack/xml/missing.xml", 0, false, false), nullptr);
    EXPECT_EQ(mLoader->openFile("pack.zip", 0, false, false), nullptr);

    // Through the file manager: the folder loader misses, the archive loader serves.
    FileManager manager;
    manager.addFileLoader(new NativeFileLoader(0, mRoot.c_str()));
    manager.addFileLoader(new ArchiveFileLoader(20, mRoot.c_str(), ""));
    std::unique_ptr<File> viaManager(manager.openFile("mods/pack/xml/shop.xml", 0, false));
    EXPECT_EQ(zip_archive_test::readAll(viaManager.get()), "<shop/>");
}

TEST_F(ZipModFolder, XmlDocumentsLoadFromInsideAnArchive)
{
    zip_archive_test::writeZip(mRoot + "mods/desc.zip", {{"modDesc.xml", "<modDesc><title><en>Shop</en></title></modDesc>"}});
    auto* loader = new ArchiveFileLoader(20, mRoot.c_str(), "");
    FileManager::getInstance().addFileLoader(loader);
    DomXMLFile file;
    EXPECT_TRUE(file.loadFile("mods/desc/modDesc.xml", true));
    EXPECT_STREQ(file.getValue("modDesc.title.en", false), "Shop");
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
}

TEST_F(ZipModFolder, ArchivesAndMissesAreOpenedOncePerKeyUntilReleased)
{
    EXPECT_FALSE(mLoader->fileExists("other/pack/a.txt", false));
    const size_t keys = mLoader->getCachedKeyCount();
    EXPECT_EQ(keys, 2u);
    // An archive that appears after the miss is not seen until the key is released.
    zip_archive_test::writeZip(mRoot + "other.zip", {{"pack/a.txt", "late"}});
    EXPECT_FALSE(mLoader->fileExists("other/pack/a.txt", false));
    EXPECT_EQ(mLoader->getCachedKeyCount(), keys);
    mLoader->releaseArchive("other", false);
    EXPECT_FALSE(mLoader->fileExists("other/pack/a.txt", false));
    mLoader->releaseArchive("other.zip", false);
    EXPECT_TRUE(mLoader->fileExists("other/pack/a.txt", false));

    // A replaced archive is read again after its release.
    EXPECT_TRUE(mLoader->fileExists("mods/pack/xml/shop.xml", false));
    zip_archive_test::writeZip(mRoot + "mods/pack.zip", {{"xml/new.xml", "<new/>"}});
    mLoader->releaseArchive("mods\\pack.zip", false);
    std::unique_ptr<File> file(mLoader->openFile("mods/pack/xml/new.xml", 0, false, false));
    EXPECT_EQ(zip_archive_test::readAll(file.get()), "<new/>");
    EXPECT_FALSE(mLoader->fileExists("mods/pack/xml/shop.xml", false));
}

TEST_F(ZipModFolder, ADeeperArchiveIsFoundWhenTheTopOneLacksThePath)
{
    std::filesystem::create_directories(mDir.path() / "mods/pack/deep");
    zip_archive_test::writeZip(mRoot + "mods/pack/deep.zip", {{"x.txt", "deeper"}});
    std::unique_ptr<File> file(mLoader->openFile("mods/pack/deep/x.txt", 0, false, false));
    EXPECT_EQ(zip_archive_test::readAll(file.get()), "deeper");
    mLoader->replaceRootPath(mRoot.c_str(), "/nowhere/");
    EXPECT_EQ(mLoader->getCachedKeyCount(), 0u);
    EXPECT_FALSE(mLoader->fileExists("mods/pack/deep/x.txt", false));
}

TEST(ZipArchive, EntriesAreRefusedWhenHiddenByAWindowsToolOrDamaged)
{
    testutil::TempDir dir;
    const std::string path = dir.file("a.zip");
    zip_archive_test::writeZip(path, {
                                         {"ntfs.txt", "n", 6, 11, 2},
                                         {"fat.txt", "f", 6, 0, 0x22},
                                         {"unix.txt", "u", 6, 3, 2},
                                         {"same.txt", "first"},
                                         {"same.txt", "second"},
                                         {"empty.txt", ""},
                                     });
    testutil::CaptureLogSink log;
    for (bool indexed : {true, false})
    {
        ZIPFileArchive archive(path.c_str(), indexed);
        ASSERT_TRUE(archive.isOpen());
        EXPECT_EQ(zip_archive_test::openAndRead(archive, "ntfs.txt"), "<null>");
        EXPECT_EQ(zip_archive_test::openAndRead(archive, "fat.txt"), "<null>");
        EXPECT_EQ(zip_archive_test::openAndRead(archive, "unix.txt"), "u");
        EXPECT_EQ(zip_archive_test::openAndRead(archive, "same.txt"), "first");
        std::unique_ptr<File> empty(archive.openFile("empty.txt"));
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isOpen());
        EXPECT_EQ(empty->getSize(), 0);
        std::vector<FileEntry> entries;
        archive.listEntries(entries);
        EXPECT_EQ(entries.size(), 6u);
    }
    EXPECT_TRUE(log.contains("Error: Hidden files are not allowed 'ntfs.txt'\n.")) << log.all();
    EXPECT_TRUE(log.contains("Error: Hidden files are not allowed 'fat.txt'\n."));

    ZIPFileArchive notZip(dir.file("missing.zip").c_str(), true);
    EXPECT_FALSE(notZip.isOpen());
    EXPECT_EQ(notZip.openFile("x"), nullptr);
    testutil::writeFileBytes(dir.file("text.zip"), "not an archive at all");
    ZIPFileArchive text(dir.file("text.zip").c_str(), true);
    EXPECT_FALSE(text.isOpen());
}

TEST(ZipArchive, CorruptedBytesAndImpossibleSizesFailWithAnError)
{
    testutil::TempDir dir;
    const std::string payload(5000, 'q');
    struct Case
    {
        const char* what;
        int level;
        // Changes the archive's bytes.
        void (*damage)(std::string& bytes, const std::string& payload);
    };
    const Case cases[] = {
        {"a flipped data byte in a stored entry", 0,
         [](std::string& bytes, const std::string& data) { bytes[bytes.find(data) + 100] ^= 0x20; }},
        {"a claimed size of 3.5 GB", 9,
         [](std::string& bytes, const std::string&) {
             const size_t central = bytes.find(std::string("PK\x01\x02", 4));
             const uint32_t huge = 0xE0000000u;
             std::memcpy(&bytes[central + 24], &huge, 4);
         }},
        {"a stored entry longer than its data", 0,
         [](std::string& bytes, const std::string&) {
             const size_t central = bytes.find(std::string("PK\x01\x02", 4));
             const uint32_t longer = 6000;
             std::memcpy(&bytes[central + 24], &longer, 4);
         }},
    };
    for (const Case& c : cases)
    {
        const std::string path = dir.file("damaged.zip");
        zip_archive_test::writeZip(path, {{"data.bin", payload, c.level}});
        std::string bytes = testutil::readFileBytes(path);
        c.damage(bytes, payload);
        testutil::writeFileBytes(path, bytes);
        testutil::CaptureLogSink log;
        ZIPFileArchive archive(path.c_str(), true);
        ASSERT_TRUE(archive.isOpen()) << c.what;
        EXPECT_EQ(archive.openFile("data.bin"), nullptr) << c.what;
        EXPECT_TRUE(log.contains("'data.bin'")) << c.what << ": " << log.all();
    }
}

TEST(ZipWriter, EntriesCarryTheFixedDateAndMissingSourcesAddNothing)
{
    testutil::TempDir dir;
    const std::string exact(8192, 'e');
    testutil::writeFileBytes(dir.file("exact.bin"), exact);
    testutil::writeFileBytes(dir.file("small.txt"), "small");
    testutil::CaptureLogSink log;
    {
        ZIPFileWriter writer(dir.file("out.zip").c_str());
        ASSERT_TRUE(writer.isOpen());
        EXPECT_EQ(writer.getPath(), dir.file("out.zip"));
        EXPECT_TRUE(writer.addFile(dir.file("exact.bin").c_str(), "exact.bin", 9));
        EXPECT_TRUE(writer.addFile(dir.file("small.txt").c_str(), "sub/small.txt", 0));
        EXPECT_FALSE(writer.addFile(dir.file("missing.txt").c_str(), "missing.txt", 9));
        EXPECT_TRUE(writer.close());
    }
    EXPECT_TRUE(log.contains("missing.txt"));
    ZIPFileArchive archive(dir.file("out.zip").c_str(), true);
    EXPECT_EQ(zip_archive_test::openAndRead(archive, "exact.bin"), exact);
    EXPECT_EQ(zip_archive_test::openAndRead(archive, "sub/small.txt"), "small");
    EXPECT_FALSE(archive.fileExists("missing.txt"));

    unzFile zip = unzOpen(dir.file("out.zip").c_str());
    ASSERT_NE(zip, nullptr);
    int count = 0;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip), ++count)
    {
        unz_file_info64 info;
        ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
        EXPECT_EQ(info.tmu_date.tm_year, 2016u);
        EXPECT_EQ(info.tmu_date.tm_mon, 0u);
        EXPECT_EQ(info.tmu_date.tm_mday, 1u);
        EXPECT_EQ(info.tmu_date.tm_hour + info.tmu_date.tm_min + info.tmu_date.tm_sec, 0u);
        EXPECT_EQ(info.external_fa, 0u);
        EXPECT_EQ(info.compression_method, count == 0 ? 8u : 0u);
    }
    EXPECT_EQ(count, 2);
    unzClose(zip);
}

TEST(ZipWriter, DirectoriesAddTheirTopFilesUnderBareNamesAndMemoryArchivesRead)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "pack/sub");
    testutil::writeFileBytes(dir.file("pack/a.txt"), "A");
    testutil::writeFileBytes(dir.file("pack/b.txt"), "B");
    testutil::writeFileBytes(dir.file("pack/sub/c.txt"), "C");
    std::string bytes;
    {
        ZIPFileWriter writer(nullptr);
        ASSERT_TRUE(writer.isOpen());
        EXPECT_TRUE(writer.addDirectory(dir.file("pack").c_str()));
        ASSERT_TRUE(writer.close());
        MemoryBufferedFile* memory = writer.getMemoryFile();
        ASSERT_NE(memory, nullptr);
        bytes.assign(reinterpret_cast<const char*>(memory->getData()), static_cast<size_t>(memory->getSize()));
    }
    testutil::writeFileBytes(dir.file("memory.zip"), bytes);
    ZIPFileArchive archive(dir.file("memory.zip").c_str(), false);
    std::vector<FileEntry> entries;
    archive.listEntries(entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_EQ(entries[1].name, "b.txt");
    EXPECT_EQ(zip_archive_test::openAndRead(archive, "b.txt"), "B");

    ZIPFileWriter emptyFolder(nullptr);
    std::filesystem::create_directories(dir.path() / "none");
    EXPECT_TRUE(emptyFolder.addDirectory(dir.file("none").c_str()));
}

TEST(ZipWriter, WritesThatDoNotReachTheDiskAreReported)
{
    testutil::CaptureLogSink log;
    testutil::TempDir dir;
    testutil::writeFileBytes(dir.file("data.bin"), std::string(100000, 'd'));
    {
        ZIPFileWriter full("/dev/full");
        ASSERT_TRUE(full.isOpen());
        full.addFile(dir.file("data.bin").c_str(), "data.bin", 0);
        EXPECT_FALSE(full.close());
    }
    // A build that fails keeps the archive already there and leaves no temporary file.
    testutil::writeFileBytes(dir.file("old.zip"), "previous archive");
    {
        // The file-size limit stops the archive half-way, as a full disk would.
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = 50000;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        ZIPFileWriter writer(dir.file("old.zip").c_str());
        ASSERT_TRUE(writer.isOpen());
        writer.addFile(dir.file("data.bin").c_str(), "data.bin", 0);
        EXPECT_FALSE(writer.close());
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(testutil::readFileBytes(dir.file("old.zip")), "previous archive");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 2u);

    ZIPFileWriter nowhere(dir.file("no/such/folder/x.zip").c_str());
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_FALSE(nowhere.addFile(dir.file("data.bin").c_str(), "data.bin", 0));
    EXPECT_FALSE(nowhere.addDirectory(dir.path().string().c_str()));
}

// Whatever single byte of an archive is damaged, an entry is either served exactly or refused.
TEST(ZipArchive, NoDamagedByteYieldsWrongContent)
{
    testutil::TempDir dir;
    const std::string path = dir.file("small.zip");
    const std::string text = "The quick brown fox jumps over the lazy dog, twice: the quick brown fox.";
    zip_archive_test::writeZip(path, {{"a.txt", text, 9}, {"b.txt", text, 0}});
    const std::string original = testutil::readFileBytes(path);
    testutil::CaptureLogSink log;
    for (size_t i = 0; i < original.size(); ++i)
    {
        std::string damaged = original;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x41);
        testutil::writeFileBytes(path, damaged);
        ZIPFileArchive archive(path.c_str(), i % 2 == 0);
        for (const char* name : {"a.txt", "b.txt"})
        {
            const std::string got = zip_archive_test::openAndRead(archive, name);
            EXPECT_TRUE(got == "<null>" || got == text) << "byte " << i << " of " << name;
        }
    }
}

// A small archive of a gigabyte of zeros: opening the entry costs buffers, not its size, and it
// reads as it inflates.
TEST(ZipArchive, OpeningAHugeEntryDoesNotInflateItWhole)
{
    testutil::TempDir dir;
    const std::string path = dir.file("zeros.zip");
    zip_archive_test::writeZeroArchive(path, 16u << 20, 64);
    ASSERT_LT(testutil::readFileBytes(path).size(), 2u << 20);
    testutil::CaptureLogSink log;
    ZIPFileArchive archive(path.c_str(), true);
    const size_t before = zip_archive_test::heapInUse();
    std::unique_ptr<File> file(archive.openFile("zeros.bin"));
    ASSERT_NE(file, nullptr) << log.all();
    EXPECT_LT(zip_archive_test::heapInUse() - before, 1u << 20);
    EXPECT_EQ(file->getSize(), int64_t(1) << 30);
    EXPECT_EQ(file->getType(), File::TYPE_ZIP_ENTRY);
    std::string head(3u << 20, 'x');
    ASSERT_EQ(file->read(head.data(), static_cast<uint32_t>(head.size())), head.size());
    EXPECT_EQ(head, std::string(head.size(), '\0'));
    EXPECT_LT(zip_archive_test::heapInUse() - before, (3u << 20) + (1u << 20));
    EXPECT_EQ(log.all(), "");
}

// Entries above the memory limit stream: whole reads, seeks both ways, several readers of one
// archive side by side, and readers that outlive the archive object.
TEST(ZipArchive, StreamedEntriesReadAndSeekLikeMemoryOnes)
{
    testutil::TempDir dir;
    const std::string path = dir.file("big.zip");
    const uint32_t size = ZIPFile::MAX_MEMORY_ENTRY_SIZE + 3 * 65536 + 123;
    const std::string data = zip_archive_test::patterned(size);
    zip_archive_test::writeZip(path, {{"deflated.bin", data, 1}, {"stored.bin", data, 0}, {"small.txt", "s"}});
    testutil::CaptureLogSink log;
    for (const char* name : {"deflated.bin", "stored.bin"})
    {
        SCOPED_TRACE(name);
        std::unique_ptr<File> file;
        std::unique_ptr<File> second;
        {
            ZIPFileArchive archive(path.c_str(), true);
            const size_t before = zip_archive_test::heapInUse();
            file.reset(archive.openFile(name));
            ASSERT_NE(file, nullptr);
            EXPECT_LT(zip_archive_test::heapInUse() - before, 1u << 20);
            second.reset(archive.openFile(name));
            ASSERT_NE(second, nullptr);
            EXPECT_EQ(zip_archive_test::openAndRead(archive, "small.txt"), "s");
        }
        EXPECT_EQ(file->getSize(), int64_t(size));
        EXPECT_EQ(file->getModificationTime(), getFileModificationTime(path.c_str()));

        // Two readers in turns, after their archive object is gone.
        std::string a(70000, '\0');
        std::string b(50000, '\0');
        ASSERT_EQ(file->read(a.data(), 70000), 70000u);
        ASSERT_EQ(second->read(b.data(), 50000), 50000u);
        EXPECT_EQ(a, data.substr(0, 70000));
        EXPECT_EQ(b, data.substr(0, 50000));
        EXPECT_EQ(file->tell(), 70000);
        EXPECT_EQ(zip_archive_test::readAll(second.get()), data.substr(50000));
        EXPECT_TRUE(second->isEof());

        struct Step
        {
            uint64_t seekTo;
            uint32_t length;
            uint64_t expectedStart;
            uint32_t expectedLength;
        };
        const Step steps[] = {
            {size - 100u, 100, size - 100u, 100},  // forward, far
            {10, 50, 10, 50},                      // backward
            {10 + 50 + 1000, 7, 1060, 7},          // forward, near
            {size - 5u, 100, size - 5u, 5},        // across the end
            {uint64_t(size) + 99, 10, size, 0},    // past the end: at the end
            {0, 3, 0, 3},                          // back to the start after the end was read
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.seekTo);
            EXPECT_TRUE(file->seek(step.seekTo));
            std::string part(step.length, '\0');
            EXPECT_EQ(file->read(part.data(), step.length), step.expectedLength);
            part.resize(step.expectedLength);
            EXPECT_EQ(part, data.substr(step.expectedStart, step.expectedLength));
            EXPECT_EQ(file->tell(), int64_t(step.expectedStart + step.expectedLength));
        }
        EXPECT_EQ(file->write("x", 1), File::IO_ERROR);
    }
    EXPECT_EQ(log.all(), "");
}

// Damage in a streamed entry shows when its CRC is checked at the end: that read fails, with the
// entry's name in the log. An archive file replaced on disk is not read through positions that
// belong to the old one.
TEST(ZipArchive, StreamedEntriesReportDamageAndReplacedArchives)
{
    testutil::TempDir dir;
    const std::string path = dir.file("big.zip");
    const uint32_t size = ZIPFile::MAX_MEMORY_ENTRY_SIZE + 4096;
    const std::string data = zip_archive_test::patterned(size);
    zip_archive_test::writeZip(path, {{"stored.bin", data, 0}});
    std::string bytes = testutil::readFileBytes(path);
    bytes[bytes.find(data.substr(0, 64)) + size / 2] ^= 0x10;
    testutil::writeFileBytes(path, bytes);

    testutil::CaptureLogSink log;
    {
        ZIPFileArchive archive(path.c_str(), true);
        std::unique_ptr<File> file(archive.openFile("stored.bin"));
        ASSERT_NE(file, nullptr);
        std::string buffer(1u << 20, '\0');
        uint64_t total = 0;
        uint32_t n = 0;
        while ((n = file->read(buffer.data(), static_cast<uint32_t>(buffer.size()))) != 0 && n != File::IO_ERROR)
            total += n;
        EXPECT_EQ(n, File::IO_ERROR);
        EXPECT_EQ(total, size - size % (1u << 20));
        EXPECT_EQ(file->read(buffer.data(), 1), File::IO_ERROR);
        EXPECT_TRUE(log.contains("Error: Damaged zip entry 'stored.bin'.\n")) << log.all();
    }

    log.clear();
    zip_archive_test::writeZip(dir.file("new.zip"), {{"stored.bin", data, 0}});
    ZIPFileArchive archive(path.c_str(), true);
    std::filesystem::rename(dir.file("new.zip"), path);
    EXPECT_EQ(archive.openFile("stored.bin"), nullptr);
    EXPECT_TRUE(log.contains("was replaced")) << log.all();
}

TEST(ZipArchive, EncryptedEntriesAreRefusedWithAnError)
{
    testutil::TempDir dir;
    const std::string path = dir.file("secret.zip");
    zip_archive_test::writeZip(path, {{"plain.txt", "plain"}, {"secret.txt", "secret"}});
    std::string bytes = testutil::readFileBytes(path);
    // The general-purpose flags of the second central directory record: bit 0 marks encryption.
    const std::string central("PK\x01\x02", 4);
    const size_t second = bytes.find(central, bytes.find(central) + 4);
    ASSERT_NE(second, std::string::npos);
    bytes[second + 8] |= 1;
    testutil::writeFileBytes(path, bytes);
    for (bool indexed : {true, false})
    {
        testutil::CaptureLogSink log;
        ZIPFileArchive archive(path.c_str(), indexed);
        EXPECT_EQ(zip_archive_test::openAndRead(archive, "plain.txt"), "plain");
        EXPECT_EQ(archive.openFile("secret.txt"), nullptr);
        EXPECT_EQ(log.all(), "Error: Zip entry 'secret.txt' is encrypted; encrypted entries are not supported.\n");
    }
}

// The index comes from one pass over the central directory, and opening the entries in order
// then reads the archive about once: the directory and the entries each keep a read window.
TEST(ZipArchive, IndexingAndOpeningReadTheArchiveAboutOnce)
{
    testutil::TempDir dir;
    const std::string path = dir.file("many.zip");
    std::vector<zip_archive_test::Entry> entries;
    for (int i = 0; i < 2000; ++i)
        entries.push_back({"folder/entry" + std::to_string(i) + ".xml", zip_archive_test::patterned(300 + i % 50), 6});
    zip_archive_test::writeZip(path, entries);
    const std::string bytes = testutil::readFileBytes(path);
    const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    uint32_t directoryBytes = 0;
    std::memcpy(&directoryBytes, &bytes[end + 12], 4);
    const uint64_t window = ZipReadStream::WINDOW_SIZE;

    ZIPFileArchive archive(path.c_str(), true);
    // A few reads find the end records from the end of the file; then the directory is read once.
    EXPECT_LE(archive.getDiskReadCount(), directoryBytes / window + 8);
    for (const zip_archive_test::Entry& entry : entries)
        ASSERT_EQ(zip_archive_test::openAndRead(archive, entry.name.c_str()), entry.data);
    EXPECT_LE(archive.getDiskReadCount(), (bytes.size() + directoryBytes) / window + 16);
}

// A central directory record whose extra field runs far past the end of the archive: minizip walks
// such a field four bytes at a time, and every read past the end used to cost a disk read (a
// 125-byte archive took over a million of them to open).
TEST(ZipArchive, HeadersRunningPastTheEndCostNoDiskReads)
{
    testutil::TempDir dir;
    const std::string path = dir.file("longextra.zip");
    zip_archive_test::writeZip(path, {{"pack/a.txt", "data"}});
    std::string bytes = testutil::readFileBytes(path);
    const size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // The extra field length of the record.
    bytes[central + 30] = 0x00;
    bytes[central + 31] = char(0xE5);
    testutil::writeFileBytes(path, bytes);
    for (bool indexed : {true, false})
    {
        testutil::CaptureLogSink log;
        ZIPFileArchive archive(path.c_str(), indexed);
        std::vector<FileEntry> entries;
        archive.listEntries(entries);
        for (const FileEntry& entry : entries)
            delete archive.openFile(entry.name.c_str());
        EXPECT_LE(archive.getDiskReadCount(), 8u) << (indexed ? "indexed" : "not indexed");
    }
}
