// The HTTP client against answers that end early and headers that would smuggle lines into a request.
#include <gtest/gtest.h>

#include <cstdlib>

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
}
