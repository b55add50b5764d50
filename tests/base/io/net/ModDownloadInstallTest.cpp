// Downloads of queued mods in ranged chunks from a server on loopback, resuming after a stop, the
// scans of installed mods and the update thread.
#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ZIPFileWriter.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/ModDownloadManager.h"
#include "base/io/net/ModHashCache.h"
#include "base/io/net/WebSiteAddresses.h"
#include "support/TestUtil.h"

namespace mod_download_install_test
{
const char* const LIST_PATH = "/api/mods.xml.gz.aes";

std::string encryptList(const std::string& xml)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string zipped(deflateBound(&stream, xml.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
    stream.avail_in = static_cast<uInt>(xml.size());
    stream.next_out = reinterpret_cast<Bytef*>(zipped.data());
    stream.avail_out = static_cast<uInt>(zipped.size());
    deflate(&stream, Z_FINISH);
    zipped.resize(stream.total_out);
    deflateEnd(&stream);
    const std::string& key = WebSiteAddresses::getInstance().modListKey;
    const uint8_t iv[16] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption(reinterpret_cast<const uint8_t*>(key.data()), 16, iv);
    std::string out;
    CryptoPP::StringSource source(zipped, true,
                                  new CryptoPP::StreamTransformationFilter(encryption, new CryptoPP::StringSink(out)));
    return out;
}

std::string modElement(int id, const std::string& file, size_t size, const std::string& hash)
{
    return "<mod id=\"" + std::to_string(id) + "\" version=\"1.0\" descVersion=\"3\" titleName=\"t" +
           std::to_string(id) + "\"><title><en>Mod</en><de>Mod</de><fr>Mod</fr></title><author>A</author>" +
           "<date>2024-03-05</date><file name=\"mods/" + file + "\" hash=\"" + hash + "\" size=\"" +
           std::to_string(size) + "\"/><icon image=\"i.png\"/></mod>";
}

// The content hash the list carries for bytes saved under a name.
std::string contentHash(const std::string& folder, const std::string& name, const std::string& bytes)
{
    const std::string path = folder + name;
    testutil::writeFileBytes(path, bytes);
    char hash[33] = {};
    const std::string modName = name.substr(0, name.rfind('.'));
    ModHashCache::getInstance().computeHash(path.c_str(), modName.c_str(), hash, false);
    std::filesystem::remove(path);
    return std::string(hash, 32);
}

class ModDownloadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "*", 1);
        FileManager::getInstance().addFileLoader(&mLoader);
        ASSERT_TRUE(CurlHTTPSRequest::initGlobal());
        ASSERT_TRUE(mServer.isRunning());
        mMods = mDir.file("mods") + "/";
        mDownloads = mDir.file("download") + "/";
        mScratch = mDir.file("scratch") + "/";
        for (const std::string& folder : {mMods, mDownloads, mScratch})
            std::filesystem::create_directories(folder);
        mManager.setAttemptSleepMicroseconds(1000);
        mManager.setRetryStepMicroseconds(1000);
    }
    void TearDown() override
    {
        mManager.stop();
        FileManager::getInstance().removeFileLoader(&mLoader);
    }

    void startWithList(const std::string& mods)
    {
        const std::string xml = "<hub><servers><server url=\"" + mServer.url("/dl") + "\" load=\"1\" location=\"eu\"/></servers><mods>" +
                                mods + "</mods></hub>";
        mServer.setBody(LIST_PATH, encryptList(xml));
        mManager.setConfiguration(mMods, mDownloads, 0, 10, false);
        mManager.start(mServer.url(LIST_PATH), false);
        ASSERT_TRUE(waitFor([&] { return mManager.isListLoaded(); }));
        ASSERT_TRUE(mManager.isListValid());
    }
    static bool waitFor(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    std::vector<std::string> rangesRequested() const
    {
        std::vector<std::string> ranges;
        for (const std::string& head : mServer.requests())
        {
            const size_t at = head.find("Range: bytes=");
            if (at != std::string::npos)
                ranges.push_back(head.substr(at + 13, head.find("\r\n", at) - at - 13));
        }
        return ranges;
    }

    NativeFileLoader mLoader{0, ""};
    testutil::TempDir mDir;
    std::string mMods;
    std::string mDownloads;
    std::string mScratch;
    testutil::LoopbackHttpServer mServer;
    ModDownloadManager mManager;
};

TEST_F(ModDownloadTest, AModArrivesInRangedChunksAndIsInstalled)
{
    std::string archive(6000000, '\0');
    for (size_t i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<char>(i * 7 + i / 4096);
    mServer.setBody("/dl/mods/big.zip", archive);
    startWithList(modElement(9, "big.zip", archive.size(), contentHash(mScratch, "big.zip", archive)));
    ASSERT_TRUE(mManager.installMod(9, false));
    ASSERT_TRUE(waitFor([&] { return mManager.getQueuedIds().empty(); }));

    EXPECT_EQ(rangesRequested(), (std::vector<std::string>{"0-5242880", "5242881-5999999"}));
    EXPECT_TRUE(testutil::readFileBytes(mMods + "big.zip") == archive);
    EXPECT_FALSE(std::filesystem::exists(mDownloads + "pendingDownload.dat"));
    EXPECT_TRUE(mManager.takeModsChanged());
    EXPECT_FALSE(mManager.takeModsChanged());
    EXPECT_FALSE(mManager.getModMetaAttributeBool(9, "isFailed"));
    const uint32_t installed = mManager.getCategoryIndex("installed");
    ASSERT_EQ(mManager.getNumModsInCategory(installed), 1u);
    EXPECT_EQ(mManager.getModId(installed, 0), 9);
    for (const std::string& head : mServer.requests())
        if (head.find("Range:") != std::string::npos)
            EXPECT_EQ(head.rfind("GET /dl/mods/big.zip?update=false HTTP/1.1", 0), 0u) << head;
}

TEST_F(ModDownloadTest, AStopDuringTheSecondChunkKeepsThePartialDownloadForTheNextStart)
{
    std::string archive(6000000, 'm');
    const std::string hash = contentHash(mScratch, "big.zip", archive);
    mServer.setBody("/dl/mods/big.zip", archive);
    mServer.setStallFrom("/dl/mods/big.zip", 5242881);
    startWithList(modElement(9, "big.zip", archive.size(), hash));
    ASSERT_TRUE(mManager.installMod(9, false));
    ASSERT_TRUE(waitFor([&] { return mServer.getActiveSlowConnections() == 1; }));
    mManager.stop();
    EXPECT_EQ(std::filesystem::file_size(mDownloads + "pendingDownload.dat"), 5242881u);
    EXPECT_EQ(testutil::readFileBytes(mDownloads + "pendingDownloadQueue.dat"), std::string("\x09\0\0\0", 4));

    // The next start reads the queue back and continues where the transfer stopped.
    mServer.setStallFrom("/dl/mods/big.zip", 99999999);
    startWithList(modElement(9, "big.zip", archive.size(), hash));
    ASSERT_TRUE(waitFor([&] { return mManager.getQueuedIds().empty(); }));
    EXPECT_EQ(rangesRequested().back(), "5242881-5999999");
    EXPECT_TRUE(testutil::readFileBytes(mMods + "big.zip") == archive);
}

TEST_F(ModDownloadTest, ARunThatCannotFinishIsDroppedAfterFourRunsAndWritesNothingOutside)
{
    // A listed name that is no plain name never becomes a path, whatever the hash says.
    const std::string bytes = "payload";
    mServer.setBody("/dl/mods/..", bytes);
    mServer.setBody("/dl/mods/wrong.zip", bytes);
    startWithList(modElement(3, "..", bytes.size(), contentHash(mScratch, "x.zip", bytes)) +
                  modElement(4, "wrong.zip", bytes.size(), "00000000000000000000000000000000"));
    ASSERT_TRUE(mManager.installMod(3, false));
    ASSERT_TRUE(mManager.installMod(4, false));
    ASSERT_TRUE(waitFor([&] { return mManager.getQueuedIds().empty(); }));
    for (int id : {3, 4})
    {
        EXPECT_TRUE(mManager.getModMetaAttributeBool(id, "isFailed")) << id;
        EXPECT_FALSE(mManager.getModMetaAttributeBool(id, "isDownload")) << id;
    }
    // Four runs of one chunk for the mod whose hash is wrong; the ".." address is not served.
    EXPECT_GE(rangesRequested().size(), 8u);
    EXPECT_TRUE(std::filesystem::is_empty(mMods));
    EXPECT_FALSE(std::filesystem::exists(mDownloads + "pendingDownload.dat"));
    EXPECT_FALSE(std::filesystem::exists(mDir.file("..")) && std::filesystem::is_regular_file(mDir.file("..")));
}

void writeZip(const std::string& path, const std::string& scratch, const std::string& modDesc)
{
    const std::string desc = scratch + "modDesc.xml";
    testutil::writeFileBytes(desc, modDesc);
    ZIPFileWriter writer(path.c_str());
    ASSERT_TRUE(writer.isOpen());
    ASSERT_TRUE(writer.addFile(desc.c_str(), "modDesc.xml", 9));
}

TEST_F(ModDownloadTest, TheScanFindsInstalledCopiesAndMakesLocalRecords)
{
    // Listed mod 1 installed as an archive of other content (an update), listed mod 2 as a folder
    // (always an update), an unknown archive with a description (a local record) and one without
    // an English title (nothing).
    writeZip(mMods + "one.zip", mScratch, "<modDesc descVersion=\"3\"><title><en>One</en></title></modDesc>");
    std::filesystem::create_directories(mMods + "two");
    writeZip(mMods + "local.zip", mScratch,
             "<modDesc descVersion=\"3\"><version>1.2.3.4</version><author>Me</author><title><en>Local</en>"
             "<de>Lokal</de></title><iconFilename>icon.dds</iconFilename></modDesc>");
    writeZip(mMods + "untitled.zip", mScratch, "<modDesc descVersion=\"3\"><title><de>Nur</de></title></modDesc>");
    writeZip(mMods + "old.zip", mScratch, "<modDesc descVersion=\"1\"><title><en>Old</en></title></modDesc>");
    startWithList(modElement(1, "one.zip", 10, "00000000000000000000000000000000") +
                  modElement(2, "two.zip", 10, "00000000000000000000000000000000"));
    // The listed range of description versions is 0 to 10: "old" (1) qualifies too.
    for (int id : {1, 2})
    {
        EXPECT_TRUE(mManager.getModMetaAttributeBool(id, "isInstalled")) << id;
        EXPECT_TRUE(mManager.getModMetaAttributeBool(id, "isUpdate")) << id;
    }
    EXPECT_EQ(mManager.getModMetaAttributeString(2, "filename"), "two");
    std::vector<int32_t> local;
    for (const char* name : {"local", "old", "untitled"})
        local.push_back(mManager.getModIdByFilename(name));
    EXPECT_LT(local[0], -1);
    EXPECT_LT(local[1], -1);
    EXPECT_NE(local[0], local[1]);
    EXPECT_EQ(local[2], 0);
    const int32_t id = local[0];
    EXPECT_TRUE(mManager.getModMetaAttributeBool(id, "isInstalled"));
    EXPECT_EQ(mManager.getModMetaAttributeString(id, "title_de"), "Lokal");
    EXPECT_EQ(mManager.getModMetaAttributeString(id, "title_fr"), "Local");
    EXPECT_EQ(mManager.getModMetaAttributeString(id, "versionString"), "1.2.3.4");
    EXPECT_EQ(mManager.getModMetaAttributeString(id, "iconImage"), mMods + "local/icon.dds");
}

TEST_F(ModDownloadTest, TheUpdateThreadMovesDownloadedUpdatesIntoTheModsFolder)
{
    startWithList(modElement(5, "upd.zip", 10, "00000000000000000000000000000000"));
    ASSERT_TRUE(testutil::writeFileBytes(mDownloads + "upd.zip", "new content"));
    ASSERT_TRUE(testutil::writeFileBytes(mMods + "upd.zip", "old"));
    ASSERT_TRUE(testutil::writeFileBytes(mDownloads + "notes.txt", "x"));
    mManager.startUpdatePendingMods();
    ASSERT_TRUE(waitFor([&] { return !mManager.isUpdateRunning(); }));
    mManager.joinUpdateThread();
    EXPECT_EQ(testutil::readFileBytes(mMods + "upd.zip"), "new content");
    EXPECT_FALSE(std::filesystem::exists(mDownloads + "upd.zip"));
    EXPECT_TRUE(std::filesystem::exists(mDownloads + "notes.txt"));
    EXPECT_TRUE(mManager.takeModsChanged());
    EXPECT_EQ(mManager.getModMetaAttributeString(5, "hash"), contentHash(mScratch, "upd.zip", "new content"));
}
} // namespace mod_download_install_test
