// Downloads of queued mods in ranged chunks from a server on loopback, resuming after a stop, the
// scans of installed mods and the update thread.
#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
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

namespace mod_rating_test
{
using mod_download_install_test::ModDownloadTest;

// Points the user's documents folder into the test's folder for the ratings files.
class ScopedHome
{
public:
    explicit ScopedHome(const std::string& home)
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
        {
            const char* value = std::getenv(name);
            mSaved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
    ~ScopedHome()
    {
        for (const auto& [name, value] : mSaved)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

class ModRatingTest : public ModDownloadTest
{
protected:
    void SetUp() override
    {
        ModDownloadTest::SetUp();
        mHome = std::make_unique<ScopedHome>(mDir.file("home"));
        std::filesystem::create_directories(mDir.file("home"));
        WebSiteAddresses& addresses = WebSiteAddresses::getInstance();
        addresses.ratingServiceAddress = mServer.url("");
        addresses.ratingSigningSuffix = "S";
        addresses.recommenderServiceAddress = mServer.url("");
        addresses.recommenderSigningSuffix = "R";
        mManager.setRecommenderStepMicroseconds(1000);
    }
    void TearDown() override
    {
        ModDownloadTest::TearDown();
        WebSiteAddresses& addresses = WebSiteAddresses::getInstance();
        addresses.ratingServiceAddress.clear();
        addresses.ratingSigningSuffix.clear();
        addresses.recommenderServiceAddress.clear();
        addresses.recommenderSigningSuffix.clear();
        mHome.reset();
    }
    bool waitForStatus(uint32_t modId, uint32_t stars)
    {
        return waitFor([&] {
            uint32_t s = 0, status = 0;
            return mManager.getRating(modId, s, status) && s == stars;
        });
    }
    size_t countRequests(const std::string& fragment) const
    {
        size_t count = 0;
        for (const std::string& head : mServer.requests())
            if (head.find(fragment) != std::string::npos)
                ++count;
        return count;
    }
    std::unique_ptr<ScopedHome> mHome;
};

TEST_F(ModRatingTest, RatingsAreSignedSentOnceAndKeptInOrder)
{
    mServer.setBody("/api/modRating_v1.php", "ok");
    startWithList("");
    mManager.setUserId("u");
    mManager.rateMod(5, 3);
    ASSERT_TRUE(waitForStatus(5, 3));
    const std::string seal = ModDownloadManager::md5Hex("modId=5&uuid=u&stars=3S");
    EXPECT_EQ(countRequests("GET /api/modRating_v1.php?modId=5&uuid=u&stars=3&seal=" + seal + " HTTP/1.1"), 1u);

    // The same accepted rating again sends nothing; another mod is appended.
    mManager.rateMod(5, 3);
    mManager.rateMod(9, 1);
    ASSERT_TRUE(waitForStatus(9, 1));
    EXPECT_EQ(countRequests("modId=5&"), 1u);
    // Changed stars: sent again, and the whole file is rewritten in ascending mod order.
    mManager.rateMod(9, 2);
    mManager.rateMod(5, 4);
    ASSERT_TRUE(waitForStatus(5, 4));
    const std::string path = ModDownloadManager::ratingsFilePath("u");
    EXPECT_EQ(path, mDir.file("home") + "/Documents/My Games/Tillwright2025/u");
    auto record = [](uint32_t id, uint32_t stars, uint32_t status) {
        std::string bytes;
        for (uint32_t v : {id, stars, status})
            for (int b = 0; b < 4; ++b)
                bytes.push_back(static_cast<char>(v >> (8 * b)));
        return bytes;
    };
    EXPECT_EQ(testutil::readFileBytes(path), record(5, 4, 200) + record(9, 2, 200));

    // A service that never answers: three attempts, stored with status 0 and sent again later.
    WebSiteAddresses::getInstance().ratingServiceAddress =
        "http://127.0.0.1:" + std::to_string(testutil::findClosedLoopbackPort());
    mManager.rateMod(11, 5);
    ASSERT_TRUE(waitForStatus(11, 5));
    uint32_t stars = 0, status = 1;
    ASSERT_TRUE(mManager.getRating(11, stars, status));
    EXPECT_EQ(status, 0u);

    // Another user reads its own file; the id is made safe for a file name.
    mManager.setUserId("ab+c/d==");
    EXPECT_EQ(mManager.getUserId(), "ab-c_d");
    EXPECT_FALSE(mManager.getRating(5, stars, status));
}

TEST_F(ModRatingTest, RecommendationsWaitForTheParametersAndMarkTheAnsweredMods)
{
    mServer.setBody("/", "17;4");
    mServer.setBody("/dl/mods/four.zip", "4444");
    std::string mods;
    for (int id : {4, 17, 117})
        mods += mod_download_install_test::modElement(id, "m" + std::to_string(id) + ".zip", 4,
                                                      "00000000000000000000000000000000");
    // Mod 4 is installed (its archive is in the mods folder).
    ASSERT_TRUE(testutil::writeFileBytes(mMods + "m4.zip", "4444"));
    startWithList(mods);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(countRequests("GET /?query="), 0u);

    ModDownloadManager::RecommenderParams params;
    params.valueB = 9;
    mManager.setRecommenderParams(params);
    const uint32_t recommended = mManager.getCategoryIndex("recommended");
    ASSERT_TRUE(waitFor([&] { return mManager.getNumModsInCategory(recommended) == 2; }));
    std::vector<int32_t> ids = {mManager.getModId(recommended, 0), mManager.getModId(recommended, 1)};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int32_t>{4, 17}));

    std::string head;
    for (const std::string& h : mServer.requests())
        if (h.rfind("GET /?query=", 0) == 0)
            head = h.substr(4, h.find(" HTTP/1.1") - 4);
    const std::string prefix = "/?query=812;1;0;0;0;0;1;1;2;9;6;";
    ASSERT_EQ(head.rfind(prefix, 0), 0u) << head;
    const std::string query = head.substr(8, head.find("&check=") - 8);
    // Seven numbers after the language: 7, C, D, E, F, the count 1, then the installed id 4.
    const std::string tail = ";7;0;0;0;0;1;4";
    EXPECT_EQ(query.substr(query.size() - tail.size()), tail) << query;
    EXPECT_EQ(head.substr(head.find("&check=") + 7), ModDownloadManager::md5Hex(query + "R"));

    // A new user must set the parameters again.
    const size_t before = countRequests("GET /?query=");
    mManager.setUserId("other");
    mManager.requestRecommendations();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(countRequests("GET /?query="), before);
}
} // namespace mod_rating_test
