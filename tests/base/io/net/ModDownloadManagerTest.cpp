// The mod list: download from a server on loopback, decryption, inflation, records and categories.
#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/ModDownloadManager.h"
#include "base/io/net/WebSiteAddresses.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace
{
const char* const LIST_PATH = "/api/tw2025_prefab_mods_v1.xml.gz.aes";

std::string gzip(const std::string& text)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The list as the portal delivers it: gzip, PKCS#7 padding, AES-128-CBC under the key setting.
std::string encryptList(const std::string& xml)
{
    const std::string& key = WebSiteAddresses::getInstance().modListKey;
    const uint8_t iv[16] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption encryption(reinterpret_cast<const uint8_t*>(key.data()), 16, iv);
    std::string out;
    CryptoPP::StringSource source(gzip(xml), true,
                                  new CryptoPP::StreamTransformationFilter(encryption, new CryptoPP::StringSink(out)));
    return out;
}

std::string modElement(int id, const std::string& extraAttributes, const std::string& title, const std::string& file,
                       const std::string& prefab, const std::string& extra = "")
{
    return "<mod id=\"" + std::to_string(id) + "\" version=\"1.2\" descVersion=\"3\" " + extraAttributes +
           "><title><en>" + title + "</en><de>" + title + "</de><fr>" + title + "</fr></title><author>A</author>" +
           "<date>2024-03-05</date><file name=\"mods/" + file + "\" hash=\"00112233445566778899aabbccddeeff\" " +
           "size=\"6\"/><icon image=\"icons/" + std::to_string(id) + ".png\"/><rating score=\"4.5\" num=\"7\"/>" +
           "<category><prefab " + prefab + "/></category><screenshots><screenshot>s/1.png</screenshot>" +
           "<screenshot>s/2.png</screenshot></screenshots>" + extra + "</mod>";
}

class ModListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(CurlHTTPSRequest::initGlobal());
        ASSERT_TRUE(mServer.isRunning());
        WebSiteAddresses::getInstance().siteBaseAddress = "http://site.test/";
    }
    void TearDown() override
    {
        mManager.stop();
        WebSiteAddresses::getInstance().siteBaseAddress.clear();
    }

    bool waitLoaded()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!mManager.isListLoaded())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    testutil::LoopbackHttpServer mServer;
    ModDownloadManager mManager;
};

TEST_F(ModListTest, PrefabListFillsThePrefabCategories)
{
    const std::string xml =
        "<hub><servers><server url=\"http://dl.test\" load=\"1\" location=\"eu\"/></servers><imageServers/>"
        "<mods>" +
        modElement(5, "titleName=\"a\"", "Barn", "Barn.zip", "category1=\"1\" category2=\"0\"") +
        modElement(6, "titleName=\"b\" beta=\"true\"", "Fence", "fence.zip", "category1=\"5\"") +
        modElement(7, "", "Untitled", "untitled.zip", "category1=\"1\"") +
        modElement(8, "titleName=\"d\" dlc=\"true\"", "Pack", "pack.zip", "category1=\"11\"",
                   "<dlc link=\"http://shop.test\"><price><euro>5</euro></price></dlc>") +
        "</mods></hub>";
    mServer.setBody(LIST_PATH, encryptList(xml));
    testutil::CaptureLogSink log;
    mManager.start(mServer.url(LIST_PATH), true);
    ASSERT_TRUE(waitLoaded());
    EXPECT_TRUE(mManager.isListValid());

    const std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind(std::string("GET ") + LIST_PATH + " HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("User-Agent: Vantor Engine\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Referer: http://site.test/\r\n"), std::string::npos);

    EXPECT_EQ(mManager.getNumCategories(), 12u);
    EXPECT_EQ(mManager.getCategoryIndex("All"), 0u);
    EXPECT_EQ(mManager.getCategoryIndex("all"), ModDownloadManager::NO_CATEGORY);
    // Prefab categories do not hide beta records; the record without titleName is nowhere. "All" is
    // number 0, so it holds every record with a 0 among its three prefab numbers.
    struct Case
    {
        const char* category;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {{"All", {5, 6, 8}}, {"Building", {5}}, {"Fence", {6}}, {"Other", {8}}, {"Tool", {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.category);
        const uint32_t index = mManager.getCategoryIndex(c.category);
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < mManager.getNumModsInCategory(index); ++i)
            ids.push_back(mManager.getModId(index, i));
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_EQ(mManager.getNumMods(), 3u);
    EXPECT_EQ(mManager.getModMetaAttributeString(7, "title_en"), "");

    // The DLC whose price is partly given stays a mod, with a warning.
    EXPECT_FALSE(mManager.getModMetaAttributeBool(8, "isDLC"));
    EXPECT_TRUE(log.contains("Dlc \"Pack\" with id 8 forced as non-dlc because links or price are partially "
                             "defined.\n"))
        << log.all();

    // Record values: packed version, date text, rating, image addresses from the download server.
    EXPECT_EQ(mManager.getModMetaAttributeInt(5, "version"), 0x01020000);
    EXPECT_EQ(mManager.getModMetaAttributeString(5, "date"), "2024. 3. 5");
    EXPECT_EQ(mManager.getModMetaAttributeInt(5, "ratingScore"), 450);
    EXPECT_EQ(mManager.getModMetaAttributeInt(5, "prefabCategory1"), 1);
    EXPECT_EQ(mManager.getModMetaAttributeString(5, "iconImage"), "http://dl.test/icons/5.png");
    EXPECT_EQ(mManager.getModMetaAttributeString(5, "screenshot1"), "http://dl.test/s/2.png");
    EXPECT_EQ(mManager.getModMetaAttributeString(5, "screenshot3"), "");
    EXPECT_EQ(mManager.getModMetaAttributeString(5, "filename"), "Barn.zip");
    EXPECT_EQ(mManager.getModMetaAttributeString(5, "nope"), "");
    EXPECT_EQ(mManager.getModIdByFilename("BARN"), 5);
    EXPECT_EQ(mManager.getModIdByFilename("Barn.zip"), 0);
}

TEST_F(ModListTest, UnreadableBodyGivesAnEmptyInvalidListWithoutAMessage)
{
    mServer.setBody(LIST_PATH, std::string(17, 'z'));
    testutil::CaptureLogSink log;
    mManager.start(mServer.url(LIST_PATH), true);
    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(mManager.isListValid());
    EXPECT_EQ(mManager.getNumMods(), 0u);
    EXPECT_EQ(log.all(), "");
}

TEST_F(ModListTest, WithoutAnAddressTheLoadEndsAtOnceAndNothingIsSent)
{
    mManager.start("", true);
    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(mManager.isListValid());
    EXPECT_TRUE(mServer.requests().empty());
    EXPECT_EQ(mManager.getCategoryNames(),
              (std::vector<std::string>{"All", "Building", "Furniture", "Industrial", "Tool", "Fence", "Nature",
                                        "Transportation", "Sign", "Static", "Dynamic", "Other"}));
    mManager.stop();
    EXPECT_FALSE(mManager.isStarted());
    EXPECT_TRUE(mManager.getCategoryNames().empty());
}

TEST_F(ModListTest, ModListHidesBetaUntilEnabledAndWaitsForItsConfiguration)
{
    const std::string xml =
        "<hub><servers><server url=\"http://dl.test\" load=\"1\" location=\"eu\"/></servers><mods>" +
        modElement(1, "titleName=\"a\"", "One", "one.zip", "") +
        modElement(2, "titleName=\"b\" beta=\"true\"", "Two", "two.zip", "") +
        modElement(3, "titleName=\"c\" testing=\"true\"", "Three", "three.zip", "") + "</mods></hub>";
    mServer.setBody(LIST_PATH, encryptList(xml));
    mManager.start(mServer.url(LIST_PATH), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(mManager.isListLoaded());
    mManager.setConfiguration("", "", 0, 10, false);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(mManager.getNumCategories(), 158u);
    EXPECT_EQ(mManager.getCategoryIndex("placeableMisc"), 157u);
    const uint32_t latest = mManager.getCategoryIndex("latest");
    EXPECT_EQ(mManager.getNumModsInCategory(latest), 1u);
    mManager.setEnableBetaMods(true);
    EXPECT_EQ(mManager.getNumModsInCategory(latest), 2u);
    EXPECT_EQ(mManager.getModMetaAttributeString(3, "title_en"), "");
}

TEST(ModDownloadManagerMath, RetryWaitsAndServerPick)
{
    EXPECT_EQ(ModDownloadManager::getRetryWait(0, 0), 2000000u);
    EXPECT_EQ(ModDownloadManager::getRetryWait(5, 32767), 12032767u);
    ModDownloadManager manager;
    std::vector<ModServer> servers(3);
    servers[0].load = 0.0f;
    servers[1].load = 0.5f;
    servers[2].load = 0.5f;
    manager.seedRandom(1);
    uint32_t counts[3] = {};
    for (int i = 0; i < 2000; ++i)
        ++counts[manager.pickServer(servers)];
    EXPECT_EQ(counts[0], 0u);
    EXPECT_GT(counts[1], 800u);
    EXPECT_GT(counts[2], 800u);
}

TEST_F(ModListTest, QueueFileIsReadBackAndUninstallCancelsAQueuedJob)
{
    testutil::TempDir dir;
    const std::string mods = dir.file("mods") + "/";
    const std::string downloads = dir.file("download") + "/";
    std::filesystem::create_directories(mods);
    std::filesystem::create_directories(downloads);
    // Ids 1 and 2, then two bytes of an incomplete third.
    ASSERT_TRUE(testutil::writeFileBytes(downloads + "pendingDownloadQueue.dat",
                                         std::string("\x01\0\0\0\x02\0\0\0\x03\0", 10)));
    ASSERT_TRUE(testutil::writeFileBytes(downloads + "pendingDownload.dat", "abc"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.file("outside.zip"), "keep"));
    // The queued jobs start downloading at once; their server is a loopback port nobody serves.
    const std::string server = "http://127.0.0.1:" + std::to_string(testutil::findClosedLoopbackPort());
    const std::string xml =
        "<hub><servers><server url=\"" + server + "\" load=\"1\" location=\"eu\"/></servers><mods>" +
        modElement(1, "titleName=\"a\"", "One", "one.zip", "") + modElement(2, "titleName=\"b\"", "Two", "two.zip", "") +
        modElement(3, "titleName=\"c\"", "Dots", "..", "") + modElement(4, "titleName=\"d\"", "Up", "..\\outside.zip", "") +
        "</mods></hub>";
    mServer.setBody(LIST_PATH, encryptList(xml));
    mManager.setConfiguration(mods, downloads, 0, 10, false);
    mManager.start(mServer.url(LIST_PATH), false);
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(mManager.getQueuedIds(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(mManager.getModMetaAttributeInt(1, "downloaded"), 3);
    EXPECT_TRUE(mManager.getModMetaAttributeBool(2, "isDownload"));

    // Uninstalling the queued mod 1 cancels its job; the next save leaves it out.
    EXPECT_TRUE(mManager.uninstallMod(1));
    EXPECT_EQ(mManager.getQueuedIds(), (std::vector<int32_t>{2}));
    EXPECT_TRUE(mManager.installMod(4, false));
    EXPECT_EQ(testutil::readFileBytes(downloads + "pendingDownloadQueue.dat"), std::string("\x02\0\0\0\x04\0\0\0", 8));

    // Listed names that are not plain names are refused and nothing outside the mods folder goes.
    EXPECT_TRUE(mManager.installMod(3, false));
    testutil::CaptureLogSink log;
    EXPECT_FALSE(mManager.uninstallMod(3));
    EXPECT_FALSE(mManager.uninstallMod(4));
    EXPECT_TRUE(log.contains("is not uninstalled: its file name is not a plain name")) << log.all();
    EXPECT_TRUE(std::filesystem::exists(dir.file("outside.zip")));
    EXPECT_TRUE(std::filesystem::exists(mods));

    // An installed file with the listed hash is no update; another content is.
    ASSERT_TRUE(testutil::writeFileBytes(mods + "two.zip", "two"));
    mManager.setModInstalled(mods + "two.zip", false);
    EXPECT_TRUE(mManager.getModMetaAttributeBool(2, "isInstalled"));
    EXPECT_TRUE(mManager.getModMetaAttributeBool(2, "isUpdate"));
    EXPECT_FALSE(mManager.getModMetaAttributeBool(2, "isDownload"));
}

TEST(ModDownloadManagerNames, PlainFileNames)
{
    for (const char* name : {"mod.zip", "My Mod.zip", "a..b"})
        EXPECT_TRUE(ModDownloadManager::isPlainFileName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b", "..\\x.zip", "a\nb", "a\x7f"})
        EXPECT_FALSE(ModDownloadManager::isPlainFileName(name)) << name;
}
}
