#pragma once
// The remote side of a debugger connection for tests: a TCP server on 127.0.0.1 that reads and
// writes raw frames with bounded waits. Only loopback is ever used.
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fake_debugger
{
inline uint32_t loopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

// A frame: u32 length (including itself), the id, then the payload bytes as given.
inline std::vector<uint8_t> makeFrame(uint8_t id, const std::vector<uint8_t>& payload = {})
{
    uint32_t length = static_cast<uint32_t>(5 + payload.size());
    std::vector<uint8_t> frame(length);
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<uint8_t>(length >> (8 * i));
    frame[4] = id;
    for (size_t i = 0; i < payload.size(); ++i)
        frame[5 + i] = payload[i];
    return frame;
}

inline void appendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void appendU64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t readLE32(const uint8_t* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Connect options: three option bits and a zero breakpoint count (10 bytes in all).
inline std::vector<uint8_t> connectOptionsFrame(bool hook, bool memory, bool fileServer)
{
    // 3 bits then a u32 of 0: the bits sit at the top of the first payload byte.
    uint8_t bits = static_cast<uint8_t>((hook ? 0x80 : 0) | (memory ? 0x40 : 0) | (fileServer ? 0x20 : 0));
    return makeFrame(39, {bits, 0, 0, 0, 0});
}

class FakeDebugger
{
public:
    FakeDebugger()
    {
        mListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(mListen, 4);
        socklen_t length = sizeof(address);
        ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~FakeDebugger()
    {
        closePeer();
        ::close(mListen);
    }
    FakeDebugger(const FakeDebugger&) = delete;
    FakeDebugger& operator=(const FakeDebugger&) = delete;

    uint16_t port() const { return mPort; }

    bool accept(int timeoutMs = 5000)
    {
        pollfd entry = {mListen, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) != 1)
            return false;
        mPeer = ::accept(mListen, nullptr, nullptr);
        return mPeer >= 0;
    }

    void closePeer()
    {
        if (mPeer >= 0)
            ::close(mPeer);
        mPeer = -1;
    }

    bool sendBytes(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            ssize_t sent = ::send(mPeer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += static_cast<size_t>(sent);
        }
        return true;
    }

    // Exactly n bytes, or false on timeout or close.
    bool readExact(uint8_t* out, size_t n, int timeoutMs = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < n)
        {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0)
                return false;
            pollfd entry = {mPeer, POLLIN, 0};
            if (::poll(&entry, 1, left) != 1)
                return false;
            ssize_t got = ::recv(mPeer, out + done, n - done, 0);
            if (got <= 0)
                return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    // One whole frame; empty on timeout or close.
    std::vector<uint8_t> readFrame(int timeoutMs = 5000)
    {
        uint8_t header[4];
        if (!readExact(header, 4, timeoutMs))
            return {};
        uint32_t length = readLE32(header);
        if (length < 5)
            return {};
        std::vector<uint8_t> frame(length);
        std::memcpy(frame.data(), header, 4);
        if (!readExact(frame.data() + 4, length - 4, timeoutMs))
            return {};
        return frame;
    }

    // The next frame with the id, skipping others (memory batches, keep-alives); empty when none.
    std::vector<uint8_t> readFrameWithId(uint8_t id, int timeoutMs = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::vector<uint8_t> frame = readFrame(timeoutMs);
            if (frame.empty())
                return {};
            if (frame[4] == id)
                return frame;
        }
        return {};
    }

    // True when the engine closed its end within the time.
    bool seesClose(int timeoutMs = 5000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t scratch[4096];
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd entry = {mPeer, POLLIN, 0};
            if (::poll(&entry, 1, 100) == 1)
            {
                ssize_t got = ::recv(mPeer, scratch, sizeof(scratch), 0);
                if (got <= 0)
                    return true;
            }
        }
        return false;
    }

    // Accepts, checks the opening bytes and the debuggee-kind frame, and answers with the frame.
    bool handshake(const std::vector<uint8_t>& reply)
    {
        if (!accept())
            return false;
        uint8_t opening[8];
        if (!readExact(opening, 8))
            return false;
        mOpening.assign(opening, opening + 8);
        mHello = readFrame();
        return sendBytes(reply);
    }

    std::vector<uint8_t> mOpening;
    std::vector<uint8_t> mHello;

private:
    int mListen = -1;
    int mPeer = -1;
    uint16_t mPort = 0;
};
} // namespace fake_debugger
