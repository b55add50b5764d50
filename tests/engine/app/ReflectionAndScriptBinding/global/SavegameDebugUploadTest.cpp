// The savegame debug upload against a recording HTTPS service on 127.0.0.1 (the crash reporter's
// stand-in service with a certificate made for the test).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/crashreporter/ReporterHarness.h"
#include "base/io/File.h"
#include "base/io/FileEntry.h"
#include "base/io/ZIPFileArchive.h"
#include "base/io/net/WebSiteAddresses.h"
#include "support/EngineScriptFixture.h"
#include "support/TestUtil.h"

namespace savegame_debug_upload_test
{
using reporter_harness::Answer;
using reporter_harness::IngressServer;
using reporter_harness::RecordedRequest;

// Sets an environment variable for the scope and restores it afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const std::string& value) : mName(name)
    {
        const char* previous = std::getenv(name);
        mHadValue = previous != nullptr;
        if (mHadValue)
            mPrevious = previous;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        if (mHadValue)
            setenv(mName.c_str(), mPrevious.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::string mPrevious;
    bool mHadValue = false;
};

struct FormPart
{
    std::string headers;
    std::string content;
};

// The parts of a multipart/form-data body.
std::vector<FormPart> splitForm(const RecordedRequest& request)
{
    std::vector<FormPart> parts;
    const std::string type = request.header("Content-Type");
    const size_t at = type.find("boundary=");
    if (at == std::string::npos)
        return parts;
    const std::string delimiter = "--" + type.substr(at + 9);
    const std::string& body = request.body;
    size_t start = body.find(delimiter);
    while (start != std::string::npos)
    {
        start += delimiter.size();
        if (body.compare(start, 2, "--") == 0)
            break;
        start += 2;
        const size_t next = body.find("\r\n" + delimiter, start);
        if (next == std::string::npos)
            break;
        const size_t headerEnd = body.find("\r\n\r\n", start);
        if (headerEnd == std::string::npos || headerEnd > next)
            break;
        parts.push_back({body.substr(start, headerEnd - start), body.substr(headerEnd + 4, next - headerEnd - 4)});
        start = next + 2;
    }
    return parts;
}

class SavegameUploadTest : public testutil::EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        // The documents folder lies below a home of the test's own.
        mHome = std::make_unique<ScopedEnvironment>("HOME", mDir.path().string());
        mConfig = std::make_unique<ScopedEnvironment>("XDG_CONFIG_HOME", mDir.file("config"));
        mGameFolder = mDir.file("Documents/My Games/Tillwright2025/");
        std::filesystem::create_directories(mGameFolder);
        ASSERT_TRUE(run("calls = {}\n"
                        "Upload = {}\n"
                        "function Upload:report(code, progress)\n"
                        "  calls[#calls + 1] = string.format('%d %.3f', code, progress) end\n"
                        "function note(code) end\n")
                        .empty());
    }

    void TearDown() override
    {
        WebSiteAddresses::getInstance() = WebSiteAddresses();
        mConfig.reset();
        mHome.reset();
        EngineScriptTest::TearDown();
    }

    // A server with its certificate, trusted through SSL_CERT_FILE while the test runs.
    std::unique_ptr<IngressServer> startServer(const Answer& answer)
    {
        const std::string cert = mDir.file("cert.pem");
        const std::string key = mDir.file("key.pem");
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    key + "' -out '" + cert + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return nullptr;
        mTrust = std::make_unique<ScopedEnvironment>("SSL_CERT_FILE", cert);
        auto server = std::make_unique<IngressServer>(mDir, std::map<std::string, Answer>{{"/debug/upload.php", answer}},
                                                      cert, key);
        WebSiteAddresses::getInstance().savegameUploadAddressPrefix =
            "https://127.0.0.1:" + std::to_string(server->port()) + "/debug/upload.php?report=";
        return server;
    }

    // Slot 3 listed with its summary; then its folder changes.
    void makeSlot()
    {
        const std::string slot = mUserFolder + "savegame3/";
        std::filesystem::create_directories(slot);
        testutil::writeFileBytes(slot + "careerSavegame.xml", "<listed/>");
        run("saveUpdateList('note')");
        testutil::writeFileBytes(slot + "careerSavegame.xml", "<changed/>");
        testutil::writeFileBytes(slot + "vehicles.xml", "<vehicles/>");
    }

    std::string calls()
    {
        std::string text = eval("table.concat(calls, '|')");
        run("calls = {}");
        return text;
    }

    testutil::TempDir mDir;
    std::string mGameFolder;
    std::unique_ptr<ScopedEnvironment> mHome;
    std::unique_ptr<ScopedEnvironment> mConfig;
    std::unique_ptr<ScopedEnvironment> mTrust;
};
}

using namespace savegame_debug_upload_test;

TEST_F(SavegameUploadTest, PostsTheSavegameWithSettingsLogsAndDiskReport)
{
    std::unique_ptr<IngressServer> server = startServer(Answer(200, "stored"));
    ASSERT_TRUE(server && server->isRunning());
    makeSlot();
    testutil::writeFileBytes(mGameFolder + "game.xml",
                             "<?xml version=\"1.0\"?>\n<game><logging><file filename=\"log.txt\"/></logging></game>\n");
    for (const char* name : {"log.txt", "log_old.txt", "LOG2.TXT", "log.xml", "other.txt"})
        testutil::writeFileBytes(mGameFolder + name, name);

    run("saveUploadSavegameDebugInfo(3, 'a b', 'report', Upload)");
    const std::vector<RecordedRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/debug/upload.php?report=a%20b&platform=Win");
    EXPECT_EQ(requests[0].header("User-Agent"), "Vantor Engine");
    EXPECT_EQ(requests[0].header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);

    const std::vector<FormPart> parts = splitForm(requests[0]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NE(parts[0].headers.find("name=\"file\"; filename=\"a%20b\""), std::string::npos) << parts[0].headers;
    const std::string zipPath = mDir.file("sent.zip");
    testutil::writeFileBytes(zipPath, parts[0].content);
    ZIPFileArchive archive(zipPath.c_str(), true);
    ASSERT_TRUE(archive.isOpen());
    std::vector<FileEntry> entries;
    archive.listEntries(entries);
    std::multiset<std::string> names;
    for (const FileEntry& entry : entries)
        names.insert(entry.name);
    const std::multiset<std::string> expected = {
        "careerSavegame.xml", "vehicles.xml", "AdditionalInfo/game.xml", "AdditionalInfo/gameSettings.xml",
        "AdditionalInfo/log.txt", "AdditionalInfo/log_old.txt", "AdditionalInfo/LOG2.TXT", "careerSavegame.xml",
        "AdditionalInfo/metadataConflictedFile.xml", "AdditionalInfo/metadataDispNameFile.txt",
        "AdditionalInfo/metadataIsNOTSoftConflicted.info", "AdditionalInfo/info.txt"};
    EXPECT_EQ(names, expected);
    auto read = [&archive](const char* name) {
        std::unique_ptr<File> file(archive.openFile(name));
        std::string text;
        if (!file)
            return std::string("<missing>");
        text.resize(size_t(file->getSize()));
        file->read(text.data(), uint32_t(text.size()));
        return text;
    };
    EXPECT_EQ(read("AdditionalInfo/metadataDispNameFile.txt"), "Unused");
    EXPECT_EQ(read("AdditionalInfo/log_old.txt"), "log_old.txt");
    EXPECT_EQ(read("AdditionalInfo/gameSettings.xml"), "");
    EXPECT_EQ(read("AdditionalInfo/info.txt").rfind("Free space game (", 0), 0u);
    EXPECT_NE(read("AdditionalInfo/info.txt").find("\nFree space profile (" + mUserFolder + "savegame3): "),
              std::string::npos);

    // Progress while sending, then success; the read has ended.
    const std::string reported = calls();
    EXPECT_EQ(reported.substr(0, 3), "11 ") << reported;
    EXPECT_EQ(reported.substr(reported.size() - 8), "|0 1.000") << reported;
    EXPECT_EQ(reported.find("|9 "), std::string::npos);
}

TEST_F(SavegameUploadTest, ServerErrorIsLoggedAndReported)
{
    std::unique_ptr<IngressServer> server = startServer(Answer(500, "oops"));
    ASSERT_TRUE(server && server->isRunning());
    makeSlot();
    run("saveUploadSavegameDebugInfo(3, 'x', 'report', Upload)");
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_TRUE(logged("Server returned an error\noops"));
    const std::string reported = calls();
    EXPECT_EQ(reported.substr(reported.size() - 8), "|9 0.000") << reported;
    // Without game.xml no log goes along, and its absence is logged.
    EXPECT_TRUE(logged("Error: Failed to open xml file '" + mGameFolder + "game.xml'.\n"));
    // The read has ended: a new one starts.
    run("calls = {} function Upload:started(code) calls[#calls + 1] = 'read ' .. code end");
    run("saveReadSavegameStart(3, 'started', Upload)");
    EXPECT_EQ(calls(), "read 0");
}

TEST_F(SavegameUploadTest, NothingIsSentForAnUnlistedSlotOrABusyStore)
{
    std::unique_ptr<IngressServer> server = startServer(Answer(200, ""));
    ASSERT_TRUE(server && server->isRunning());
    makeSlot();
    run("saveUploadSavegameDebugInfo(8, 'x', 'report', Upload)");
    EXPECT_EQ(calls(), "4 0.000");
    // A read the script runs stays its own.
    run("saveReadSavegameStart(3, 'note')");
    run("saveUploadSavegameDebugInfo(3, 'x', 'report', Upload)");
    EXPECT_EQ(calls(), "11 0.000");
    run("function Upload:finished(code) calls[#calls + 1] = 'finished ' .. code end");
    run("saveReadSavegameFinish('finished', Upload)");
    EXPECT_EQ(calls(), "finished 0");
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(SavegameUploadTest, NothingIsSentWithoutAnAddress)
{
    makeSlot();
    run("saveUploadSavegameDebugInfo(3, 'x', 'report', Upload)");
    EXPECT_EQ(calls(), "9 0.000");
    EXPECT_TRUE(logged("Warning: No savegame upload address is set; the savegame is not sent.\n"));
}
