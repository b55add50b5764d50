// The HTTP client against answers that end early and headers that would smuggle lines into a request.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackHttpServer.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "support/CaptureLogSink.h"

namespace
{
class CurlHTTPSRequestTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(CurlHTTPSRequest::initGlobal());
        ASSERT_TRUE(mServer.isRunning());
        ASSERT_TRUE(mRequest.init());
    }

    testutil::LoopbackHttpServer mServer;
    CurlHTTPSRequest mRequest;
};

TEST_F(CurlHTTPSRequestTest, OnlyAnAnswerReceivedWholeCompletesATransfer)
{
    struct Case
    {
        const char* path;
        bool completes;
        const char* body;
    };
    const Case cases[] = {
        {"/hello.txt", true, "hello web\n"},
        {"/stream/5", true, "yyyyy"},
        {"/chunked", true, "chunked"},
        {"/continue", true, "ok"},
        {"/redirect", true, "hello web\n"},
        {"/cut-head", false, ""},
        {"/cut-status", false, ""},
        {"/short-body", false, ""},
        {"/cut-chunk", false, ""},
        {"/hang-up", false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::string url = mServer.url(c.path);
        std::string response = "stale";
        int32_t status = 0;
        EXPECT_EQ(mRequest.get(url.c_str(), response, nullptr, &status), c.completes);
        if (c.completes)
        {
            EXPECT_EQ(status, 200);
            EXPECT_EQ(response, c.body);
        }
        else
        {
            EXPECT_NE(mRequest.getLastResult(), 0u);
        }

        response = "stale";
        status = 0;
        EXPECT_EQ(mRequest.postData(url.c_str(), "abc", 3, response, &status), c.completes);
        if (c.completes)
        {
            EXPECT_EQ(response, c.body);
        }
        EXPECT_EQ(mRequest.post(url.c_str(), "", nullptr, 0, response, &status), c.completes);
    }
}

TEST_F(CurlHTTPSRequestTest, AnswerCutInsideItsHeadersIsReported)
{
    testutil::CaptureLogSink log;
    std::string response;
    const std::string url = mServer.url("/cut-head");
    EXPECT_FALSE(mRequest.postData(url.c_str(), "abc", 3, response, nullptr));
    EXPECT_TRUE(log.contains("Error: HTTPS request '" + url + "' ended inside the headers of its answer.\n"))
        << log.all();
}

TEST_F(CurlHTTPSRequestTest, HeaderWithAControlCharacterOrABadNameIsRefusedAndNeverSent)
{
    struct Case
    {
        const char* name;
        const char* value;
        const char* logged;
    };
    const Case cases[] = {
        {"X-QS-Token", "t\r\nX-Injected: 1", "Error: HTTPS request header 'X-QS-Token' refused"},
        {"X-QS-Token", "t\r\n\r\nPOST /elsewhere HTTP/1.1\r\nX-Injected: 1",
         "Error: HTTPS request header 'X-QS-Token' refused"},
        {"X-Line", "a\nX-Injected: 1", "Error: HTTPS request header 'X-Line' refused"},
        {"X-Return", "a\rX-Injected: 1", "Error: HTTPS request header 'X-Return' refused"},
        {"X-Tab", "a\tb", "Error: HTTPS request header 'X-Tab' refused"},
        {"X-Bell", "\x07", "Error: HTTPS request header 'X-Bell' refused"},
        {"X-Delete", "a\x7f", "Error: HTTPS request header 'X-Delete' refused"},
        {"X-Injected: 1\r\nX-Name", "v", "Error: HTTPS request header name refused"},
        {"X Blank", "v", "Error: HTTPS request header name refused"},
        {"X:Colon", "v", "Error: HTTPS request header name refused"},
        {"", "v", "Error: HTTPS request header name refused"},
    };
    mRequest.addHeader("X-First", "1");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testutil::CaptureLogSink log;
        EXPECT_FALSE(mRequest.addHeader(c.name, c.value));
        EXPECT_TRUE(log.contains(c.logged)) << log.all();
        // The refused text is not repeated into the log, where it could forge lines of its own.
        EXPECT_FALSE(log.contains("X-Injected")) << log.all();
    }
    // Bytes above ASCII (a UTF-8 version text) are fine; a refusal leaves the headers added before.
    EXPECT_TRUE(mRequest.addHeader("X-Version", "1.0-\xc3\xbc"));
    EXPECT_TRUE(mRequest.addHeader("Content-Type", "text/plain"));

    std::string response;
    ASSERT_TRUE(mRequest.postData(mServer.url("/hello.txt").c_str(), "abc", 3, response, nullptr));
    ASSERT_TRUE(mRequest.post(mServer.url("/hello.txt").c_str(), "", nullptr, 0, response, nullptr));
    const std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& head : requests)
    {
        EXPECT_NE(head.find("\r\nX-First: 1\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nX-Version: 1.0-\xc3\xbc\r\n"), std::string::npos) << head;
        EXPECT_NE(head.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << head;
        EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
        EXPECT_EQ(head.find("/elsewhere"), std::string::npos) << head;
        EXPECT_EQ(head.find("X-QS-Token"), std::string::npos) << head;
        EXPECT_EQ(head.find("X-Tab"), std::string::npos) << head;
    }
}

// A form's content type must name the boundary between its parts, or no server can read it.
TEST_F(CurlHTTPSRequestTest, FormPostsCarryTheirBoundary)
{
    const char data[] = "PK\x03\x04";
    const CurlHTTPSRequest::FormPart part = {"file", "a%20b", data, 4};
    std::string response;
    int32_t status = 0;
    ASSERT_TRUE(mRequest.post(mServer.url("/hello.txt").c_str(), "", &part, 1, response, &status));
    EXPECT_EQ(status, 200);
    // An own type of a form gets the boundary too; plain fields keep the url-encoded type.
    ASSERT_TRUE(mRequest.addHeader("Content-Type", "multipart/form-data"));
    ASSERT_TRUE(mRequest.post(mServer.url("/hello.txt").c_str(), "", &part, 1, response, &status));
    mRequest.clearHeaders();
    ASSERT_TRUE(mRequest.post(mServer.url("/hello.txt").c_str(), "a=1", nullptr, 0, response, &status));
    const std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_NE(requests[i].find("\r\nContent-Type: multipart/form-data; boundary="), std::string::npos)
            << requests[i];
        EXPECT_EQ(requests[i].find("x-www-form-urlencoded"), std::string::npos) << requests[i];
    }
    EXPECT_NE(requests[2].find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos)
        << requests[2];
}

TEST_F(CurlHTTPSRequestTest, FileAndOtherSchemesAreRefusedWithoutReadingAnything)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("curl-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "secret.txt").string();
    std::ofstream(file) << "secret";
    for (const std::string& url : {"file://" + file, std::string("gopher://127.0.0.1/"), std::string("dict://127.0.0.1/")})
    {
        SCOPED_TRACE(url);
        std::string response;
        EXPECT_FALSE(mRequest.get(url.c_str(), response, nullptr, nullptr));
        EXPECT_EQ(response.find("secret"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(CurlHTTPSRequestTest, AsyncGetDeliversTheWholeBody)
{
    std::string body;
    const std::string url = mServer.url("/sized/2097152");
    ASSERT_TRUE(mRequest.beginAsyncGet(url.c_str(), &body));
    // A second begin before the end is refused.
    EXPECT_FALSE(mRequest.beginAsyncGet(url.c_str(), &body));
    int32_t status = 0;
    mRequest.setAsyncStatusTarget(&status);
    while (mRequest.updateAsyncGet())
    {
    }
    EXPECT_TRUE(mRequest.endAsyncGet());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body.size(), 2097152u);
    EXPECT_EQ(body.find_first_not_of('x'), std::string::npos);
    // The request is ready for blocking transfers again.
    std::string response;
    ASSERT_TRUE(mRequest.get(mServer.url("/hello.txt").c_str(), response, nullptr, nullptr));
    EXPECT_EQ(response, "hello web\n");
}

TEST_F(CurlHTTPSRequestTest, AsyncStreamHandsHeadersAndBodyToTheCallback)
{
    std::string seen;
    auto callback = [](const void* data, size_t count, void* user) {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), count);
        return true;
    };
    ASSERT_TRUE(mRequest.beginAsyncStream(mServer.url("/hello.txt").c_str(), callback, &seen));
    while (mRequest.updateAsyncGet())
    {
    }
    EXPECT_TRUE(mRequest.endAsyncGet());
    EXPECT_EQ(seen.rfind("HTTP/1.1 200", 0), 0u) << seen;
    EXPECT_NE(seen.find("\r\n\r\nhello web\n"), std::string::npos) << seen;
    EXPECT_EQ(mRequest.getReceivedBytes(), seen.size());
}

TEST_F(CurlHTTPSRequestTest, StopAsyncFromAnotherThreadEndsTheTransferAsFailed)
{
    std::string body;
    ASSERT_TRUE(mRequest.beginAsyncGet(mServer.url("/slow").c_str(), &body));
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mRequest.stopAsync();
    });
    const auto start = std::chrono::steady_clock::now();
    while (mRequest.updateAsyncGet())
    {
    }
    stopper.join();
    EXPECT_FALSE(mRequest.endAsyncGet());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_LT(body.size(), 1000000u);
}

TEST_F(CurlHTTPSRequestTest, AbortFlagEndsAVerboseGetSilentlyWithResult42)
{
    CurlHTTPSRequest::setVerbose(true);
    CurlHTTPSRequest request;
    CurlHTTPSRequest::setVerbose(false);
    ASSERT_TRUE(request.init());
    std::atomic<bool> abort{false};
    request.setAbortFlag(&abort);
    testutil::CaptureLogSink log;
    std::thread setter([&abort] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        abort.store(true);
    });
    std::string response;
    int32_t status = 0;
    EXPECT_FALSE(request.get(mServer.url("/slow").c_str(), response, nullptr, &status));
    setter.join();
    EXPECT_EQ(request.getLastResult(), CurlHTTPSRequest::RESULT_ABORTED);
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(log.contains("Error:")) << log.all();
}

TEST(CurlHTTPSRequestGlobal, InitBeforeGlobalSetUpFailsSilently)
{
    CurlHTTPSRequest::releaseGlobal();
    testutil::CaptureLogSink log;
    CurlHTTPSRequest request;
    EXPECT_FALSE(request.init());
    EXPECT_EQ(log.all(), "");
    std::string response;
    EXPECT_FALSE(request.get("http://127.0.0.1:1/", response, nullptr, nullptr));
    ASSERT_TRUE(CurlHTTPSRequest::initGlobal());
}

// A TLS server on loopback whose certificate is its own authority (openssl s_server).
class LoopbackTlsServer
{
public:
    explicit LoopbackTlsServer(const std::filesystem::path& dir)
    {
        mCert = (dir / "cert.pem").string();
        const std::string key = (dir / "key.pem").string();
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    key + "' -out '" + mCert + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return;
        mPort = testutil::findClosedLoopbackPort();
        const std::string accept = "127.0.0.1:" + std::to_string(mPort);
        mPid = fork();
        if (mPid == 0)
        {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", mCert.c_str(), "-key",
                   key.c_str(), "-www", "-quiet", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready once it accepts connections.
        for (int i = 0; i < 200 && !mReady; ++i)
        {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(mPort);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            mReady = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            close(fd);
            if (!mReady)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~LoopbackTlsServer()
    {
        if (mPid > 0)
        {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    bool isReady() const { return mReady; }
    const std::string& certificate() const { return mCert; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(mPort) + "/"; }

private:
    std::string mCert;
    uint16_t mPort = 0;
    pid_t mPid = -1;
    bool mReady = false;
};

TEST(CurlHTTPSRequestTls, ServerOfAnUnknownAuthorityFailsUntilTheAuthorityIsTrusted)
{
    setenv("no_proxy", "*", 1);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("curl-tls-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        LoopbackTlsServer server(dir);
        ASSERT_TRUE(server.isReady());
        const std::string url = server.url();
        unsetenv("SSL_CERT_FILE");
        CurlHTTPSRequest::releaseGlobal();
        ASSERT_TRUE(CurlHTTPSRequest::initGlobal());
        {
            CurlHTTPSRequest request;
            ASSERT_TRUE(request.init());
            std::string response;
            EXPECT_FALSE(request.get(url.c_str(), response, nullptr, nullptr));
        }
        // Named as the trust store when the process-wide set-up runs, the authority is kept in the
        // root certificate list, which every TLS context trusts.
        CurlHTTPSRequest::releaseGlobal();
        setenv("SSL_CERT_FILE", server.certificate().c_str(), 1);
        ASSERT_TRUE(CurlHTTPSRequest::initGlobal());
        EXPECT_GE(CurlHTTPSRequest::getNumRootCertificates(), 1u);
        unsetenv("SSL_CERT_FILE");
        {
            CurlHTTPSRequest request;
            ASSERT_TRUE(request.init());
            std::string response;
            int32_t status = 0;
            EXPECT_TRUE(request.get(url.c_str(), response, nullptr, &status));
            EXPECT_EQ(status, 200);
        }
        CurlHTTPSRequest::releaseGlobal();
        ASSERT_TRUE(CurlHTTPSRequest::initGlobal());
    }
    std::filesystem::remove_all(dir);
}
}
