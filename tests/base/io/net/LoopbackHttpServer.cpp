#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace testutil
{
namespace loopback_server_detail
{
// The first range of a "Range: bytes=a-b" header (any case).
bool parseRange(const std::string& head, size_t& first, size_t& last)
{
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\nrange: bytes=");
    if (at == std::string::npos)
        return false;
    const char* text = head.c_str() + at + 15;
    char* end = nullptr;
    first = std::strtoul(text, &end, 10);
    if (end == text || *end != '-')
        return false;
    last = std::strtoul(end + 1, nullptr, 10);
    return last >= first;
}

bool sendAll(int socket, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

int bindLoopback(uint16_t& outPort)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        ::close(s);
        return -1;
    }
    socklen_t length = sizeof(address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    outPort = ntohs(address.sin_port);
    return s;
}
}

LoopbackHttpServer::LoopbackHttpServer() : mListenSocket(-1), mPort(0), mStop(false), mActiveSlow(0)
{
    int s = loopback_server_detail::bindLoopback(mPort);
    if (s < 0 || ::listen(s, 16) != 0)
    {
        if (s >= 0)
            ::close(s);
        return;
    }
    mListenSocket = s;
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    mStop.store(true);
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        connections.swap(mConnections);
    }
    for (std::thread& t : connections)
        t.join();
    if (mListenSocket >= 0)
        ::close(mListenSocket);
}

std::string LoopbackHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<std::string> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

void LoopbackHttpServer::acceptLoop()
{
    while (!mStop.load())
    {
        pollfd fd{mListenSocket, POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        int client = ::accept(mListenSocket, nullptr, nullptr);
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> lock(mMutex);
        mConnections.emplace_back([this, client] { serve(client); });
    }
}

void LoopbackHttpServer::setBody(const std::string& path, const std::string& body)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBodies[path] = body;
}

void LoopbackHttpServer::setStallFrom(const std::string& path, size_t firstByte)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mStallFrom[path] = firstByte;
}

void LoopbackHttpServer::serve(int socket)
{
    using loopback_server_detail::sendAll;
    std::string head;
    char buffer[4096];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           !mStop.load())
    {
        pollfd fd{socket, POLLIN, 0};
        if (::poll(&fd, 1, 50) <= 0)
            continue;
        ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back(head);
    }
    std::string path;
    size_t firstBlank = head.find(' ');
    if (firstBlank != std::string::npos)
        path = head.substr(firstBlank + 1, head.find(' ', firstBlank + 1) - firstBlank - 1);

    std::string body;
    bool custom = false;
    size_t stallFrom = std::string::npos;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto found = mBodies.find(path);
        // A body set without a query also answers the path with one.
        if (found == mBodies.end() && path.find('?') != std::string::npos)
            found = mBodies.find(path.substr(0, path.find('?')));
        if (found != mBodies.end())
        {
            body = found->second;
            custom = true;
            auto stall = mStallFrom.find(found->first);
            if (stall != mStallFrom.end())
                stallFrom = stall->second;
        }
    }
    size_t rangeFirst = 0;
    size_t rangeLast = 0;
    const bool ranged = custom && loopback_server_detail::parseRange(head, rangeFirst, rangeLast) &&
                        rangeFirst < body.size();
    if (ranged && rangeFirst >= stallFrom)
    {
        // Announces the range, sends one byte and then nothing until the client goes.
        sendAll(socket, "HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                            std::to_string(std::min(rangeLast, body.size() - 1) - rangeFirst + 1) +
                            "\r\nConnection: close\r\n\r\n" + body.substr(rangeFirst, 1));
        mActiveSlow.fetch_add(1);
        while (!mStop.load())
        {
            pollfd fd{socket, POLLIN, 0};
            if (::poll(&fd, 1, 20) > 0)
            {
                char scratch[64];
                if (::recv(socket, scratch, sizeof(scratch), 0) <= 0)
                    break;
            }
        }
        mActiveSlow.fetch_sub(1);
    }
    else if (ranged)
    {
        const std::string slice = body.substr(rangeFirst, std::min(rangeLast, body.size() - 1) - rangeFirst + 1);
        sendAll(socket, "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(slice.size()) +
                            "\r\nConnection: close\r\n\r\n" + slice);
    }
    else if (custom)
        sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body);
    else if (path == "/hello.txt")
        sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nhello web\n");
    else if (path.rfind("/sized/", 0) == 0)
    {
        size_t n = std::strtoul(path.c_str() + 7, nullptr, 10);
        sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\nConnection: close\r\n\r\n" +
                            std::string(n, 'x'));
    }
    else if (path.rfind("/stream/", 0) == 0)
    {
        size_t n = std::strtoul(path.c_str() + 8, nullptr, 10);
        sendAll(socket, "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\n" + std::string(n, 'y'));
    }
    else if (path == "/slow" || path.rfind("/slow/", 0) == 0)
    {
        ++mActiveSlow;
        if (sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n"))
        {
            for (int i = 0; i < 500 && !mStop.load(); ++i)
            {
                if (!sendAll(socket, "z"))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        --mActiveSlow;
    }
    else if (path == "/continue")
        sendAll(socket, "HTTP/1.1 100 Continue\r\n\r\n"
                        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    else if (path == "/redirect")
        sendAll(socket, "HTTP/1.1 302 Found\r\nLocation: /hello.txt\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else if (path == "/chunked")
        sendAll(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                        "3\r\nchu\r\n4\r\nnked\r\n0\r\n\r\n");
    else if (path == "/cut-head")
        sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Ty");
    else if (path == "/cut-status")
        sendAll(socket, "HTTP/1.1 200 OK\r\n");
    else if (path == "/short-body")
        sendAll(socket, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok");
    else if (path == "/cut-chunk")
        sendAll(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab");
    else if (path == "/hang-up")
    {
    }
    else
        sendAll(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\nConnection: close\r\n\r\nnot here");
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

uint16_t findClosedLoopbackPort()
{
    uint16_t port = 0;
    int s = loopback_server_detail::bindLoopback(port);
    if (s >= 0)
        ::close(s);
    return port;
}
}
