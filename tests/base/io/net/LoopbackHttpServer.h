#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests of the download code.
// Each connection is answered on its own thread. Routes:
//   /hello.txt     200, "hello web\n"
//   /missing       404, "not here"
//   /sized/<n>     200, n bytes 'x' with a Content-Length header
//   /stream/<n>    200, n bytes 'y' without a length, ended by closing the connection
//   /slow, /slow/<any>  200, announces 1,000,000 bytes and sends one byte every 20 ms until the client
//                  goes or the server stops
//   /continue      an interim 100 answer, then 200, "ok"
//   /redirect      302 to /hello.txt
//   /chunked       200, "chunked" in two chunks
// Answers that end early, each followed by closing the connection:
//   /cut-head      "HTTP/1.1 200 OK\r\nContent-Ty"
//   /cut-status    the status line of a 200 and nothing more
//   /short-body    200 announcing 10 bytes, sending 2
//   /cut-chunk     200, chunked, closed inside a chunk
//   /hang-up       nothing at all
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil
{
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    bool isRunning() const { return mListenSocket >= 0; }
    uint16_t getPort() const { return mPort; }
    std::string url(const std::string& path) const;
    // Answers GETs of path (with or without a query) with 200 and body, before the built-in routes;
    // a "Range: bytes=a-b" request gets 206 and that slice.
    void setBody(const std::string& path, const std::string& body);
    // Ranged requests of path from this byte on send one byte and then stall until the client goes.
    void setStallFrom(const std::string& path, size_t firstByte);
    // Request heads received so far, in arrival order.
    std::vector<std::string> requests() const;
    // Connections of /slow that are still sending.
    int getActiveSlowConnections() const { return mActiveSlow.load(); }

private:
    void acceptLoop();
    void serve(int socket);

    int mListenSocket;
    uint16_t mPort;
    std::atomic<bool> mStop;
    std::atomic<int> mActiveSlow;
    std::thread mAcceptThread;
    mutable std::mutex mMutex;
    std::vector<std::thread> mConnections;
    std::vector<std::string> mRequests;
    std::map<std::string, std::string> mBodies;
    std::map<std::string, size_t> mStallFrom;
};

// A port on 127.0.0.1 on which nothing listens (bound, then closed).
uint16_t findClosedLoopbackPort();
}
