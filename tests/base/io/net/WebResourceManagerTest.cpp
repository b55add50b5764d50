// Downloads through the web resource workers and the HTTPS request, against a server on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "LoopbackHttpServer.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/WebResourceManager.h"
#include "base/io/net/WebSiteAddresses.h"
#include "base/misc/Thread.h"
#include "support/CaptureLogSink.h"

namespace
{
class WebDownloadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Never through a proxy: every request of these tests goes to 127.0.0.1.
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(CurlHTTPSRequest::initGlobal());
        ASSERT_TRUE(mServer.isRunning());
    }
    void TearDown() override { CurlHTTPSRequest::setVerbose(false); }

    // Polls until the condition holds, for at most 10 seconds.
    static bool waitFor(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    static bool waitDone(WebResourceManager& manager, const std::string& url)
    {
        return waitFor([&] { return manager.getState(url) == WebResourceManager::STATE_DONE; });
    }

    testutil::LoopbackHttpServer mServer;
};

TEST_F(WebDownloadTest, WorkerDownloadsFileAndSendsEngineHeaders)
{
    WebSiteAddresses::getInstance().siteBaseAddress = "http://site.test/";
    WebResourceManager manager(1);
    std::string url = mServer.url("/hello.txt");
    manager.requestResource(url);
    ASSERT_TRUE(waitDone(manager, url));

    uint32_t size = 0;
    const uint8_t* data = manager.getResourceData(url, size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "hello web\n");
    EXPECT_EQ(manager.getCachedBytes(), 10u);
    EXPECT_EQ(manager.getBusyWorkers(), 0);

    std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("GET /hello.txt HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("User-Agent: Vantor Engine\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Referer: http://site.test/\r\n"),
              std::string::npos);
    WebSiteAddresses::getInstance().siteBaseAddress.clear();
}

TEST_F(WebDownloadTest, SecondRequestOfUrlSharesTheDownload)
{
    WebResourceManager manager(1);
    std::string url = mServer.url("/hello.txt");
    manager.requestResource(url);
    manager.requestResource(url);
    EXPECT_EQ(manager.getRefCount(url), 2);
    ASSERT_TRUE(waitDone(manager, url));
    EXPECT_EQ(mServer.requests().size(), 1u);

    // Released entries stay cached until a flush.
    manager.releaseResource(url);
    manager.releaseResource(url);
    EXPECT_EQ(manager.getState(url), WebResourceManager::STATE_DONE);
    manager.flush();
    EXPECT_EQ(manager.getState(url), -1);
    EXPECT_EQ(manager.getCachedBytes(), 0u);
    manager.releaseResource("http://127.0.0.1:1/never-requested");
}

TEST_F(WebDownloadTest, HttpErrorStatusIsADownloadButAFailedTransferIsNot)
{
    WebResourceManager manager(1);
    std::string missing = mServer.url("/missing");
    std::string refused = "http://127.0.0.1:" + std::to_string(testutil::findClosedLoopbackPort()) + "/x";
    manager.requestResource(missing);
    manager.requestResource(refused);
    ASSERT_TRUE(waitDone(manager, missing));
    ASSERT_TRUE(waitDone(manager, refused));

    uint32_t size = 0;
    const uint8_t* data = manager.getResourceData(missing, size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "not here");

    EXPECT_EQ(manager.getResourceData(refused, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(manager.getCachedBytes(), 8u);
}

TEST_F(WebDownloadTest, DownloadsAboveTheSizeLimitFailWithAnError)
{
    struct Case
    {
        const char* path;
        bool ok;
    };
    // "sized" announces its length (refused up front); "stream" does not (cut off while receiving).
    const Case cases[] = {
        {"/sized/1000", true},
        {"/sized/1001", false},
        {"/stream/1000", true},
        {"/stream/5000", false},
    };
    testutil::CaptureLogSink log;
    WebResourceManager manager(1, 1000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::string url = mServer.url(c.path);
        log.clear();
        manager.requestResource(url);
        ASSERT_TRUE(waitDone(manager, url));
        uint32_t size = 0;
        const uint8_t* data = manager.getResourceData(url, size);
        EXPECT_EQ(data != nullptr, c.ok);
        EXPECT_EQ(size, c.ok ? 1000u : 0u);
        EXPECT_EQ(log.contains("exceeded the response limit of 1000 bytes"), !c.ok);
    }
    EXPECT_EQ(manager.getCachedBytes(), 2000u);
}

TEST_F(WebDownloadTest, StoppingAWorkerAbortsItsDownloadAndReportsTheEntryFailed)
{
    WebResourceManager manager(1);
    std::string url = mServer.url("/slow");
    manager.requestResource(url);
    ASSERT_TRUE(waitFor([&] { return manager.getState(url) == WebResourceManager::STATE_DOWNLOADING; }));
    ASSERT_TRUE(waitFor([&] { return mServer.getActiveSlowConnections() == 1; }));

    WebResourceManager::WebResourceWorker* worker = manager.getWorker(0);
    worker->thread->requestStop();
    ASSERT_TRUE(waitFor([&] { return worker->finished.load(); }));

    EXPECT_EQ(manager.getState(url), WebResourceManager::STATE_DONE);
    uint32_t size = 1;
    EXPECT_EQ(manager.getResourceData(url, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(manager.getBusyWorkers(), 0);
    EXPECT_EQ(manager.getCachedBytes(), 0u);
    // The next purge joins and frees the finished worker.
    manager.purge();
    EXPECT_EQ(manager.getNumWorkers(), 0u);
}

TEST_F(WebDownloadTest, StoppedWorkerLeavesAfterTheNextReleaseWithoutTakingARequest)
{
    WebResourceManager manager(1);
    WebResourceManager::WebResourceWorker* worker = manager.getWorker(0);
    worker->thread->requestStop();
    std::string url = mServer.url("/hello.txt");
    manager.requestResource(url);
    ASSERT_TRUE(waitFor([&] { return worker->finished.load(); }));
    EXPECT_EQ(manager.getState(url), WebResourceManager::STATE_QUEUED);
    EXPECT_TRUE(mServer.requests().empty());
}

TEST_F(WebDownloadTest, RequestWhileEveryWorkerIsBusyStartsASingleShotWorker)
{
    WebResourceManager manager(4);
    for (int i = 0; i < 4; ++i)
        manager.requestResource(mServer.url("/slow/" + std::to_string(i)));
    ASSERT_TRUE(waitFor([&] { return manager.getBusyWorkers() == 4; }));

    std::string hello = mServer.url("/hello.txt");
    manager.requestResource(hello);
    EXPECT_EQ(manager.getNumWorkers(), 5u);
    EXPECT_TRUE(manager.getWorker(4)->singleShot);
    ASSERT_TRUE(waitDone(manager, hello));
    // Once the queue is empty the single-shot worker ends; a purge frees it.
    ASSERT_TRUE(waitFor([&] { return manager.getWorker(4)->finished.load(); }));
    manager.purge();
    EXPECT_EQ(manager.getNumWorkers(), 4u);
    // Destruction aborts the slow transfers.
}

TEST_F(WebDownloadTest, FlushFreesFinishedUnreferencedEntriesOnly)
{
    WebResourceManager manager(2);
    const std::string kept = mServer.url("/hello.txt");
    const std::string released = mServer.url("/sized/5");
    const std::string failed = "http://127.0.0.1:" + std::to_string(testutil::findClosedLoopbackPort()) + "/x";
    for (const std::string& url : {kept, released, failed})
    {
        manager.requestResource(url);
        ASSERT_TRUE(waitDone(manager, url));
    }
    manager.releaseResource(released);
    manager.releaseResource(failed);
    manager.flush();
    EXPECT_EQ(manager.getState(kept), WebResourceManager::STATE_DONE);
    EXPECT_EQ(manager.getState(released), -1);
    EXPECT_EQ(manager.getState(failed), -1);
    EXPECT_EQ(manager.getCachedBytes(), 10u);
    manager.releaseResource(kept);
}

TEST_F(WebDownloadTest, AbortedRequestReportsAbortWithoutAMessage)
{
    CurlHTTPSRequest::setVerbose(true);
    CurlHTTPSRequest request;
    ASSERT_TRUE(request.init());
    std::atomic<bool> abort{false};
    request.setAbortFlag(&abort);
    std::thread aborter([&] {
        waitFor([&] { return mServer.getActiveSlowConnections() == 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        abort.store(true);
    });
    testutil::CaptureLogSink log;
    std::string response;
    int32_t status = 0;
    EXPECT_FALSE(request.get(mServer.url("/slow").c_str(), response, nullptr, &status));
    aborter.join();
    EXPECT_EQ(request.getLastResult(), CurlHTTPSRequest::RESULT_ABORTED);
    // The status read so far is still reported; user cancellations stay silent.
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(response.empty());
    EXPECT_FALSE(log.contains("Error: HTTPS request failed"));

    // A refused connection on a verbose request is reported.
    log.clear();
    std::string refused = "http://127.0.0.1:" + std::to_string(testutil::findClosedLoopbackPort()) + "/x";
    abort.store(false);
    EXPECT_FALSE(request.get(refused.c_str(), response, nullptr, nullptr));
    EXPECT_TRUE(log.contains("Error: HTTPS request failed to get '" + refused + "' error 7.\n"));
}

TEST_F(WebDownloadTest, RangedGetSendsTheRangeOnlyWhenAsked)
{
    CurlHTTPSRequest request;
    ASSERT_TRUE(request.init());
    std::string response;
    CurlHTTPSRequest::ByteRange range{0, 1023};
    int32_t status = 0;
    EXPECT_TRUE(request.get(mServer.url("/missing").c_str(), response, &range, &status));
    EXPECT_EQ(status, 404);
    EXPECT_EQ(response, "not here");
    EXPECT_TRUE(request.get(mServer.url("/hello.txt").c_str(), response, nullptr, &status));
    EXPECT_EQ(status, 200);
    std::vector<std::string> requests = mServer.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find("Range: bytes=0-1023\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].find("Range:"), std::string::npos);
}
}
