#pragma once
// The two threads that serve one debugger connection: a receive thread that cuts the incoming
// byte stream into frames and files them in queues by message id, and a send thread that writes
// queued messages out, so that no script or manager thread ever blocks on the socket.
#include <atomic>
#include <cstdint>
#include <deque>
#include <semaphore>

#include "base/misc/CriticalSection.h"
#include "base/misc/Thread.h"

class BitStream;
class INetSocket;

namespace TCPDebugUtil
{
class NetworkServiceThread
{
public:
    static constexpr uint32_t NUM_RECEIVE_QUEUES = 4;
    static constexpr uint8_t ROUTE_IMMEDIATE = 255;
    static constexpr uint32_t MAX_QUEUED_SENDS = 1024;

    // Takes ownership of the connected socket and starts both threads.
    explicit NetworkServiceThread(INetSocket* socket);
    virtual ~NetworkServiceThread();
    NetworkServiceThread(const NetworkServiceThread&) = delete;
    NetworkServiceThread& operator=(const NetworkServiceThread&) = delete;

    // Called on the receive thread for ids routed to ROUTE_IMMEDIATE; the message is only lent.
    virtual void onImmediateMessage(BitStream& message);

    // Receive queue (0-3, or ROUTE_IMMEDIATE) of a message id below 46; set before traffic flows.
    void setRoute(uint8_t id, uint8_t queue);
    // Queues a whole message for sending and takes ownership of it.
    void sendPacket(BitStream* message);
    // The oldest message of a queue, or null. The caller owns it.
    BitStream* popReceived(uint32_t queue);

    bool isReceiveFinished() const { return mReceiveFinished.load(); }
    bool isSendFinished() const { return mSendFinished.load(); }
    // The peer sent a frame that cannot be a message; the connection has been shut.
    bool isMalformed() const { return mMalformed.load(); }
    INetSocket* getSocket() const { return mSocket; }

private:
    static int receiveEntry(void* self, const std::atomic<bool>* stopRequested);
    static int sendEntry(void* self, const std::atomic<bool>* stopRequested);
    void receiveLoop(const std::atomic<bool>* stopRequested);
    void sendLoop(const std::atomic<bool>* stopRequested);
    // A frame the route table cannot take: ends the connection in both directions.
    void rejectStream(const char* reason, uint32_t value);

    INetSocket* mSocket;
    bool mOwnsSocket = true;
    Thread mReceiveThread;
    std::atomic<bool> mReceiveFinished{false};
    CriticalSection mQueueLock;
    uint8_t mRouteTable[46] = {};
    std::deque<BitStream*> mReceiveQueues[NUM_RECEIVE_QUEUES];
    Thread mSendThread;
    std::atomic<bool> mSendFinished{false};
    std::atomic<bool> mMalformed{false};
    CriticalSection mSendLock;
    std::counting_semaphore<0x7FFFFFFF> mSendSemaphore{0};
    std::deque<BitStream*> mSendQueue;
};
} // namespace TCPDebugUtil
