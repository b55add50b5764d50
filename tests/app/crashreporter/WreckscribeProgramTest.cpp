// The real program against the recording stand-in service.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <unzip.h>

#include "app/crashreporter/ReporterHarness.h"

namespace wreckscribe_program_test
{
using reporter_harness::Answer;
using reporter_harness::IngressServer;
using reporter_harness::RecordedRequest;

const std::vector<std::string> APPLICATION_HEADERS = {"X-QS-CrashVersion", "X-QS-Token", "X-QS-AppID",
                                                      "X-QS-AppVersion", "X-QS-AppRevision"};

// The names of the request's headers that start with X-QS-, in wire order.
std::vector<std::string> serviceHeaderNames(const RecordedRequest& request)
{
    std::vector<std::string> names;
    for (const std::string& name : request.headerNames())
    {
        if (name.rfind("X-QS-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

struct ZipEntry
{
    std::string name;
    std::string data;
    uint32_t year;
    uint32_t month;
    uint32_t day;
    unsigned long method;
};

std::vector<ZipEntry> readZip(const std::string& path)
{
    std::vector<ZipEntry> entries;
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr)
        return entries;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip))
    {
        unz_file_info64 info;
        char name[512];
        unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
        ZipEntry entry{name, std::string(), info.tmu_date.tm_year, info.tmu_date.tm_mon + 1, info.tmu_date.tm_mday,
                       info.compression_method};
        entry.data.resize(info.uncompressed_size);
        unzOpenCurrentFile(zip);
        if (!entry.data.empty())
            unzReadCurrentFile(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()));
        unzCloseCurrentFile(zip);
        entries.push_back(entry);
    }
    unzClose(zip);
    return entries;
}

class WreckscribeProgram : public ::testing::Test
{
protected:
    std::string dataHome() const { return mDir.file("data"); }
    std::string address(const IngressServer& server) const
    {
        return "http://127.0.0.1:" + std::to_string(server.port());
    }
    // A dump file and a log to attach.
    void writeCrashFiles()
    {
        testutil::writeFileBytes(mDir.file("d.dmp"), std::string("VNTRDUMP") + std::string(56, '\1'));
        testutil::writeFileBytes(mDir.file("log.txt"), "last log line\n");
    }
    std::vector<std::string> crashArguments() const
    {
        return {"-app", "1", "-version", "1.2.3", "-revision", "4711", "-exe", mDir.file("bin/Editor"),
                "-dump", mDir.file("d.dmp"), "-send", "--", mDir.file("log.txt")};
    }

    testutil::TempDir mDir;
};

TEST_F(WreckscribeProgram, NoArgumentsExitsWithOneAndCreatesTheDefaultSettings)
{
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), {}), 1);
    EXPECT_EQ(testutil::readFileBytes(reporter_harness::settingsPathIn(dataHome())),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n"
              "<crashReporter>\n"
              "    <autoSubmit>false</autoSubmit>\n"
              "</crashReporter>\n");
}

TEST_F(WreckscribeProgram, ScriptErrorIsOnePostWithTheServiceHeadersAndOnlyA2xxCounts)
{
    struct Case
    {
        int status;
        int exitCode;
    };
    for (const Case& c : {Case{200, 0}, Case{500, 1}, Case{302, 1}})
    {
        SCOPED_TRACE(c.status);
        testutil::TempDir dir;
        IngressServer server(dir, {{"/ingress/public/luaError.php", {c.status, "x"}}});
        ASSERT_TRUE(server.isRunning());
        const std::string home = dir.file("data");
        reporter_harness::writeSettings(home, "http://127.0.0.1:" + std::to_string(server.port()), false);
        const std::string report = dir.file("e.json");
        testutil::writeFileBytes(report, "{\"message\":\"attempt to index nil\"}");
        EXPECT_EQ(reporter_harness::runReporter(home, {"-app", "1", "-version", "1.2.3", "-revision", "4711", "-lua",
                                                      report}),
                  c.exitCode);
        const std::vector<RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/ingress/public/luaError.php");
        EXPECT_EQ(serviceHeaderNames(requests[0]), APPLICATION_HEADERS);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(requests[0].header("X-QS-CrashVersion"), "1");
        EXPECT_EQ(requests[0].header("X-QS-Token"), "TestToken0123456789abcdefghijklmnopqrstuvw");
        EXPECT_EQ(requests[0].header("X-QS-AppID"), "1");
        EXPECT_EQ(requests[0].header("X-QS-AppVersion"), "1.2.3");
        EXPECT_EQ(requests[0].header("X-QS-AppRevision"), "4711");
        EXPECT_EQ(requests[0].header("User-Agent"), "Vantor Engine");
        EXPECT_EQ(requests[0].body, "{\"message\":\"attempt to index nil\"}");
        // The report file goes whether or not it was delivered.
        EXPECT_FALSE(std::filesystem::exists(report));
    }
}

TEST_F(WreckscribeProgram, ScriptErrorReportOfTwentyThousandBytesIsNotPosted)
{
    IngressServer server(mDir, {{"/ingress/public/luaError.php", {200, ""}}});
    ASSERT_TRUE(server.isRunning());
    reporter_harness::writeSettings(dataHome(), address(server), false);
    const std::string report = mDir.file("big.json");
    testutil::writeFileBytes(report, std::string(20000, 'x'));
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), {"-app", "1", "-version", "1", "-revision", "2", "-lua", report}),
              1);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(report));
}

TEST_F(WreckscribeProgram, CrashReportAsksForATokenThenUploadsTheArchive)
{
    IngressServer server(mDir, {{"/ingress/public/reportCrash.php", {200, "upload-token-17"}},
                                {"/ingress/public/uploadCrash.php", {200, "thanks"}}});
    ASSERT_TRUE(server.isRunning());
    reporter_harness::writeSettings(dataHome(), address(server), false);
    writeCrashFiles();
    const std::string dump = testutil::readFileBytes(mDir.file("d.dmp"));

    EXPECT_EQ(reporter_harness::runReporter(dataHome(), crashArguments()), 0);

    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/ingress/public/reportCrash.php");
    std::vector<std::string> expected = APPLICATION_HEADERS;
    expected.push_back("X-QS-StackHash");
    EXPECT_EQ(serviceHeaderNames(requests[0]), expected);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("X-QS-StackHash").size(), 64u);
    EXPECT_TRUE(requests[0].body.empty());

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/ingress/public/uploadCrash.php");
    EXPECT_EQ(serviceHeaderNames(requests[1]), (std::vector<std::string>{"X-QS-CrashVersion", "X-QS-Token"}));
    EXPECT_EQ(requests[1].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[1].header("X-QS-Token"), "upload-token-17");

    const std::string zipPath = mDir.file("upload.zip");
    testutil::writeFileBytes(zipPath, requests[1].body);
    const std::vector<ZipEntry> entries = readZip(zipPath);
    std::vector<std::string> names;
    for (const ZipEntry& entry : entries)
    {
        names.push_back(entry.name);
        EXPECT_EQ(entry.year, 2016u) << entry.name;
        EXPECT_EQ(entry.month, 1u) << entry.name;
        EXPECT_EQ(entry.day, 1u) << entry.name;
        EXPECT_EQ(entry.method, static_cast<unsigned long>(Z_DEFLATED)) << entry.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dump.dmp", "dxdiag.xml", "sysinfo.txt", "log.txt"}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.front().data, dump);
    EXPECT_NE(entries[1].data.find("<Source name=\"meminfo\">"), std::string::npos);
    EXPECT_EQ(entries.back().data, "last log line\n");
    const std::string& sysinfo = entries[entries.size() - 2].data;
    EXPECT_NE(sysinfo.find("\nauto=true\nos="), std::string::npos) << sysinfo;
    EXPECT_EQ(sysinfo.find("username="), std::string::npos);
    EXPECT_NE(sysinfo.find("\ngpu_crash=false\n"), std::string::npos);

    // Delivered: the dump is gone, the attachment stays.
    EXPECT_FALSE(std::filesystem::exists(mDir.file("d.dmp")));
    EXPECT_TRUE(std::filesystem::exists(mDir.file("log.txt")));
}

TEST_F(WreckscribeProgram, OnlyACompleteSuccessfulDeliveryDeletesTheDump)
{
    const std::string report = "/ingress/public/reportCrash.php";
    const std::string upload = "/ingress/public/uploadCrash.php";
    const Answer taken(200, "");
    struct Case
    {
        const char* name;
        Answer reportAnswer;
        Answer uploadAnswer;
        std::vector<std::string> paths;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"delivered", {200, "t"}, taken, {report, upload}, 0},
        {"archive not wanted", {200, ""}, taken, {report}, 0},
        {"report request refused", {500, "t"}, taken, {report}, 1},
        {"upload refused", {200, "t"}, {500, ""}, {report, upload}, 1},
        // The upload token is the service's word; a line break in it would add lines to the upload.
        {"token with a header", {200, "t\r\nX-Injected: 1"}, taken, {report}, 1},
        {"token with a second request", {200, "t\r\n\r\nPOST /elsewhere HTTP/1.1\r\nX-Injected: 1"}, taken,
         {report}, 1},
        {"token with a control character", {200, "t\x01"}, taken, {report}, 1},
        {"report answer cut in its headers", Answer::raw("HTTP/1.1 200 OK\r\nContent-Ty"), taken, {report}, 1},
        {"report answer of a status line alone", Answer::raw("HTTP/1.1 200 OK\r\n"), taken, {report}, 1},
        {"report request hung up", Answer::close(), taken, {report}, 1},
        {"upload answer cut in its headers", {200, "t"}, Answer::raw("HTTP/1.1 200 OK\r\nContent-Ty"),
         {report, upload}, 1},
        {"upload answer shorter than announced", {200, "t"},
         Answer::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok"), {report, upload}, 1},
        // libcurl tries once more on a fresh connection when a reused one closes without a word.
        {"upload hung up", {200, "t"}, Answer::close(), {report, upload, upload}, 1},
        // Past the time limit of a post (a minute).
        {"upload hangs", {200, "t"}, Answer::hang(), {report, upload}, 1},
    };

    // The runs go side by side, so the one that waits out the time limit sets the pace.
    struct Run
    {
        testutil::TempDir dir;
        std::unique_ptr<IngressServer> server;
        ExternalProcess process;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto run = std::make_unique<Run>();
        run->server = std::make_unique<IngressServer>(
            run->dir, std::map<std::string, Answer>{{report, c.reportAnswer}, {upload, c.uploadAnswer}});
        ASSERT_TRUE(run->server->isRunning());
        const std::string home = run->dir.file("data");
        reporter_harness::writeSettings(home, "http://127.0.0.1:" + std::to_string(run->server->port()), true);
        testutil::writeFileBytes(run->dir.file("d.dmp"), "VNTRDUMP");
        ASSERT_TRUE(reporter_harness::startReporter(run->process, home,
                                                    {"-app", "1", "-version", "1", "-revision", "2", "-exe",
                                                     run->dir.file("Editor"), "-dump", run->dir.file("d.dmp")}));
        runs.push_back(std::move(run));
    }
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        Run& run = *runs[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reporter_harness::waitForReporter(run.process, 240000), c.exitCode);
        std::vector<std::string> paths;
        for (const RecordedRequest& request : run.server->requests())
        {
            paths.push_back(request.path);
            EXPECT_EQ(request.header("X-Injected"), "");
        }
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(std::filesystem::exists(run.dir.file("d.dmp")), c.exitCode != 0);
    }
}

TEST_F(WreckscribeProgram, InvalidCommandLineSendsNothing)
{
    IngressServer server(mDir, {{"/ingress/public/reportCrash.php", {200, "t"}}});
    ASSERT_TRUE(server.isRunning());
    reporter_harness::writeSettings(dataHome(), address(server), true);
    writeCrashFiles();
    const std::vector<std::vector<std::string>> commandLines = {
        {"-app", "0", "-version", "1", "-revision", "2", "-exe", "E", "-dump", mDir.file("d.dmp")},
        {"-app", "abc", "-version", "1", "-revision", "2", "-exe", "E", "-dump", mDir.file("d.dmp")},
        {"-app", "1", "-revision", "2", "-exe", "E", "-dump", mDir.file("d.dmp"), "-version"},
        {"-app", "1", "-version", "1", "-revision", "2", "-dump", mDir.file("d.dmp")},
    };
    for (const auto& arguments : commandLines)
        EXPECT_EQ(reporter_harness::runReporter(dataHome(), arguments), 1);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(std::filesystem::exists(mDir.file("d.dmp")));
}

TEST_F(WreckscribeProgram, InHouseHostIsAskedOnlyWhenTheSettingEnablesIt)
{
    IngressServer server(mDir, {{"/api/mantisUrl.php", {200, "http://tickets/new?crash=$$CRASH_URL$$"}},
                                {"/proxy/crash.php", {200, "http://crashes.local/report/5"}},
                                {"/ingress/public/reportCrash.php", {200, ""}}});
    ASSERT_TRUE(server.isRunning());
    writeCrashFiles();

    // A host that answers the probe does not make an installation in-house.
    reporter_harness::writeSettings(dataHome(), address(server), false, address(server), false);
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), crashArguments()), 0);
    std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/ingress/public/reportCrash.php");

    // Enabled: the probe, then the in-house proxy; the public service and its token are not used.
    writeCrashFiles();
    reporter_harness::writeSettings(dataHome(), address(server), false, address(server), true);
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), crashArguments()), 0);
    requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/api/mantisUrl.php?appId=1");
    EXPECT_EQ(requests[2].path, "/proxy/crash.php");
    EXPECT_EQ(serviceHeaderNames(requests[2]),
              (std::vector<std::string>{"X-QS-CrashVersion", "X-QS-AppID", "X-QS-AppVersion", "X-QS-AppRevision",
                                        "X-QS-StackHash"}));
    const std::string zipPath = mDir.file("inhouse.zip");
    testutil::writeFileBytes(zipPath, requests[2].body);
    const std::vector<ZipEntry> entries = readZip(zipPath);
    ASSERT_GE(entries.size(), 3u);
    EXPECT_NE(entries[entries.size() - 2].data.find("\nusername="), std::string::npos);
}

TEST_F(WreckscribeProgram, HttpsServiceIsTrustedOnlyThroughTheSystemTrustStore)
{
    const std::string cert = mDir.file("cert.pem");
    const std::string key = mDir.file("key.pem");
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                                "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    IngressServer server(mDir, {{"/ingress/public/luaError.php", {200, ""}}}, cert, key);
    ASSERT_TRUE(server.isRunning());
    reporter_harness::writeSettings(dataHome(), "https://127.0.0.1:" + std::to_string(server.port()), false);
    const std::vector<std::string> arguments = {"-app", "1", "-version", "1", "-revision", "2", "-lua",
                                                mDir.file("e.json")};

    // An unknown authority fails the handshake: nothing reaches the service.
    unsetenv("SSL_CERT_FILE");
    testutil::writeFileBytes(mDir.file("e.json"), "{}");
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), arguments), 1);
    EXPECT_TRUE(server.requests().empty());

    setenv("SSL_CERT_FILE", cert.c_str(), 1);
    testutil::writeFileBytes(mDir.file("e.json"), "{}");
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), arguments), 0);
    unsetenv("SSL_CERT_FILE");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, "{}");
}

TEST_F(WreckscribeProgram, DumpSizeLimitIsFiftyMillionBytes)
{
    for (const auto& [size, exitCode] : {std::pair<uintmax_t, int>{50000000, 0}, {50000001, 1}})
    {
        SCOPED_TRACE(size);
        testutil::TempDir dir;
        IngressServer server(dir, {{"/ingress/public/reportCrash.php", {200, ""}}});
        ASSERT_TRUE(server.isRunning());
        const std::string home = dir.file("data");
        reporter_harness::writeSettings(home, "http://127.0.0.1:" + std::to_string(server.port()), true);
        testutil::writeFileBytes(dir.file("d.dmp"), "VNTRDUMP");
        std::filesystem::resize_file(dir.file("d.dmp"), size);
        EXPECT_EQ(reporter_harness::runReporter(home, {"-app", "1", "-version", "1", "-revision", "2", "-exe",
                                                      dir.file("Editor"), "-dump", dir.file("d.dmp")}),
                  exitCode);
        EXPECT_EQ(server.requests().size(), exitCode == 0 ? 1u : 0u);
    }

    // In-house, the probe comes before anything is collected; nothing follows it.
    IngressServer server(mDir, {{"/api/mantisUrl.php", {200, "http://tickets/$$CRASH_URL$$"}},
                                {"/proxy/crash.php", {200, "http://crashes.local/report/5"}}});
    ASSERT_TRUE(server.isRunning());
    reporter_harness::writeSettings(dataHome(), address(server), true, address(server), true);
    testutil::writeFileBytes(mDir.file("d.dmp"), "VNTRDUMP");
    std::filesystem::resize_file(mDir.file("d.dmp"), 50000001);
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), {"-app", "1", "-version", "1", "-revision", "2", "-exe",
                                                        mDir.file("Editor"), "-dump", mDir.file("d.dmp")}),
              1);
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/mantisUrl.php?appId=1");
}

TEST_F(WreckscribeProgram, GpuCrashIsSignedByItsDescriptionAndAttachesOnlyTheEditorsFiles)
{
    IngressServer server(mDir, {{"/ingress/public/reportCrash.php", {200, "t"}},
                                {"/ingress/public/uploadCrash.php", {200, ""}}});
    ASSERT_TRUE(server.isRunning());
    reporter_harness::writeSettings(dataHome(), address(server), false);
    writeCrashFiles();
    // The description in the crash reporter's folder, a capture in the profile of the crashed
    // version, and a file elsewhere that the list also names.
    const std::string reporterFolder = dataHome() + "/Vantor Crash Reporter";
    const std::string profileFolder = dataHome() + "/Vantor Editor 64bit 1.2.3";
    std::filesystem::create_directories(profileFolder);
    testutil::writeFileBytes(reporterFolder + "/gpu.json",
                             "{\"detector\":\"aftermath\",\"gpuStatus\":\"DEVICE_HUNG\",\"marker\":\"frame 12\"}");
    testutil::writeFileBytes(profileFolder + "/capture.bin", "capture");
    testutil::writeFileBytes(mDir.file("private.txt"), "not for the service");
    testutil::writeFileBytes(mDir.file("gpu.txt"), reporterFolder + "/gpu.json\n" + mDir.file("private.txt") + "\n" +
                                                       profileFolder + "/capture.bin\n" + mDir.file("missing.bin") + "\n");
    std::vector<std::string> arguments = crashArguments();
    arguments.insert(arguments.begin(), {"-gpuCrash", mDir.file("gpu.txt")});
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), arguments), 0);
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("X-QS-GpuCrash"), "1");
    EXPECT_EQ(serviceHeaderNames(requests[0]).back(), "X-QS-GpuCrash");
    // detector, gpuStatus, shaderId ("unknown") and marker, each with its NUL, marked 4.
    EXPECT_EQ(requests[0].header("X-QS-StackHash"), "450854bbf35355d9aea999675978f7d822e1a6aa3f9430b577fd48ce1a4560cd");
    EXPECT_EQ(serviceHeaderNames(requests[1]), (std::vector<std::string>{"X-QS-CrashVersion", "X-QS-Token"}));
    const std::string zipPath = mDir.file("gpu.zip");
    testutil::writeFileBytes(zipPath, requests[1].body);
    const std::vector<ZipEntry> entries = readZip(zipPath);
    std::vector<std::string> names;
    for (const ZipEntry& entry : entries)
    {
        names.push_back(entry.name);
        if (entry.name == "sysinfo.txt")
        {
            EXPECT_NE(entry.data.find("\ngpu_crash=true\n"), std::string::npos);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dump.dmp", "dxdiag.xml", "sysinfo.txt", "log.txt", "gpu.json",
                                               "capture.bin"}));
    // The list and the files it names are the editor's; they stay.
    EXPECT_TRUE(std::filesystem::exists(mDir.file("gpu.txt")));
    EXPECT_TRUE(std::filesystem::exists(reporterFolder + "/gpu.json"));
}

TEST_F(WreckscribeProgram, RealCrashesAreSignedByTheirPlaceInTheProgram)
{
    IngressServer server(mDir, {{"/ingress/public/reportCrash.php", {200, ""}}});
    ASSERT_TRUE(server.isRunning());
    reporter_harness::writeSettings(dataHome(), address(server), false);
    for (const char* mode : {"segv", "segv", "segvcallee"})
    {
        SCOPED_TRACE(mode);
        const std::string dump = reporter_harness::crashAndKeepDump(mDir, mode);
        ASSERT_FALSE(dump.empty());
        EXPECT_EQ(reporter_harness::runReporter(dataHome(), {"-app", "1", "-version", "1.2.3", "-revision", "abc",
                                                            "-exe", VANTOR_CRASH_HELPER, "-dump", dump, "-send"}),
                  0);
        EXPECT_FALSE(std::filesystem::exists(dump));
    }
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::string> hashes;
    for (const RecordedRequest& request : requests)
    {
        hashes.push_back(request.header("X-QS-StackHash"));
        ASSERT_EQ(hashes.back().size(), 64u);
        // Every frame was found through call-frame information of the unchanged module files.
        EXPECT_EQ(hashes.back()[0], '3') << hashes.back();
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_NE(hashes[0], hashes[2]);
}

TEST_F(WreckscribeProgram, PathsWithNonAsciiLettersAreUsedAsGiven)
{
    IngressServer server(mDir, {{"/ingress/public/reportCrash.php", {200, "t"}},
                                {"/ingress/public/uploadCrash.php", {200, ""}}});
    ASSERT_TRUE(server.isRunning());
    reporter_harness::writeSettings(dataHome(), address(server), true);
    std::filesystem::create_directories(mDir.file("J\u00fcrgen"));
    const std::string dump = mDir.file("J\u00fcrgen/d.dmp");
    const std::string log = mDir.file("J\u00fcrgen/Protokoll \u00e4.txt");
    testutil::writeFileBytes(dump, "VNTRDUMP");
    testutil::writeFileBytes(log, "line\n");
    EXPECT_EQ(reporter_harness::runReporter(dataHome(), {"-app", "1", "-version", "1", "-revision", "2", "-exe",
                                                        mDir.file("J\u00fcrgen/Editor"), "-dump", dump, "--", log}),
              0);
    ASSERT_EQ(server.requests().size(), 2u);
    testutil::writeFileBytes(mDir.file("a.zip"), server.requests()[1].body);
    const std::vector<ZipEntry> entries = readZip(mDir.file("a.zip"));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().name, "Protokoll \u00e4.txt");
    EXPECT_FALSE(std::filesystem::exists(dump));
}
}
