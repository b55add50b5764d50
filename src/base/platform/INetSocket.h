#pragma once
// A thin IPv4 socket of the script debugger connection (stream) and of the debugger discovery
// (datagram). Addresses are IPv4 numbers in network order. Deleting the object closes the socket.
#include <atomic>
#include <cstddef>
#include <cstdint>

// One piece of a datagram sent by scatter-gather.
struct NetBuffer
{
    const void* data = nullptr;
    size_t length = 0;
};

class INetSocket
{
public:
    static constexpr int32_t KIND_STREAM = 0;
    static constexpr int32_t KIND_DATAGRAM = 1;

    INetSocket() = default;
    virtual ~INetSocket();
    INetSocket(const INetSocket&) = delete;
    INetSocket& operator=(const INetSocket&) = delete;

    // Opens a new socket of the kind; false when the system refuses.
    bool create(int32_t kind);
    void close();
    bool isOpen() const { return mSocket != -1; }
    int getHandle() const { return mSocket; }
    int32_t getKind() const { return mKind; }

    // Sends every byte of a stream socket, waiting while the socket cannot take more.
    bool sendAll(const void* data, uint32_t size);
    // Binds to the port on all local addresses (0 lets the system choose).
    bool bind(uint16_t port);
    // Binds to one local IPv4 address (network order) and port.
    bool bindAddress(uint32_t address, uint16_t port);
    // The locally bound address (network order) and port; false when the system cannot say.
    bool getLocalAddress(uint32_t& address, uint16_t& port) const;
    // Kernel receive and send buffer sizes in bytes.
    bool setBufferSizes(int32_t receiveBytes, int32_t sendBytes);
    // The locally bound port, 0 when unknown.
    uint16_t getLocalPort() const;
    // Blocking connect of a stream socket.
    bool connect(uint32_t address, uint16_t port);
    bool setNonBlocking();
    bool setBroadcast();
    // Ends the receive direction (a blocked or polling receiver sees the end of the stream).
    void shutdownReceive();
    // Ends both directions: a sender waiting for room fails at once.
    void shutdownBoth();

    static constexpr int32_t WOULD_BLOCK = -2;
    // A receive that the system answers with a reset of the connection (an earlier send was
    // refused); the socket stays usable.
    static constexpr int32_t CONNECTION_RESET = -3;
    // Datagram send and receive. Results: bytes (the datagram's full length when receiving, even
    // if the buffer took less), WOULD_BLOCK, CONNECTION_RESET (receive only), or -1 on failure.
    int32_t sendTo(const void* data, uint32_t size, uint32_t address, uint16_t port);
    // Sends the buffers, in order, as one datagram (at most MAX_GATHER_BUFFERS of them).
    static constexpr uint32_t MAX_GATHER_BUFFERS = 66;
    int32_t sendGather(const NetBuffer* buffers, uint32_t count, uint32_t address, uint16_t port);
    int32_t receiveFrom(void* buffer, uint32_t size, uint32_t& fromAddress, uint16_t& fromPort);

    void addBytesReceived(uint32_t count) { mBytesReceived += count; }
    uint32_t getBytesReceived() const { return mBytesReceived; }
    uint32_t getBytesSent() const { return mBytesSent; }

private:
    int mSocket = -1;
    int32_t mKind = KIND_STREAM;
    std::atomic<uint32_t> mBytesReceived{0};
    std::atomic<uint32_t> mBytesSent{0};
};
