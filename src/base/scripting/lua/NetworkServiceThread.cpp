#include "base/scripting/lua/NetworkServiceThread.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <vector>

#include "base/misc/BitStream.h"
#include "base/misc/Log.h"
#include "base/platform/INetSocket.h"
#include "base/platform/Sleep.h"
#include "base/scripting/lua/DebugWireProtocol.h"

namespace TCPDebugUtil
{
NetworkServiceThread::NetworkServiceThread(INetSocket* socket) : mSocket(socket)
{
    mReceiveThread.start(&NetworkServiceThread::receiveEntry, this, Thread::NO_AFFINITY, "LuaDebuggerNetworkRecv", 1,
                         0x8000);
    mSendThread.start(&NetworkServiceThread::sendEntry, this, Thread::NO_AFFINITY, "LuaDebuggerNetworkSend", 1, 0x8000);
}

NetworkServiceThread::~NetworkServiceThread()
{
    // Both directions are shut, not only the receive one: a send thread waiting for room in a
    // peer that no longer reads would otherwise keep the join waiting for ever.
    if (mSocket != nullptr)
        mSocket->shutdownBoth();
    mReceiveThread.join();
    mSendThread.requestStop();
    mSendSemaphore.release();
    mSendThread.join();
    for (std::deque<BitStream*>& queue : mReceiveQueues)
    {
        for (BitStream* message : queue)
            delete message;
        queue.clear();
    }
    for (BitStream* message : mSendQueue)
        delete message;
    mSendQueue.clear();
    if (mOwnsSocket)
        delete mSocket;
}

void NetworkServiceThread::onImmediateMessage(BitStream& message)
{
    (void)message;
}

void NetworkServiceThread::setRoute(uint8_t id, uint8_t queue)
{
    if (id < DebugWire::NUM_MESSAGE_IDS && (queue < NUM_RECEIVE_QUEUES || queue == ROUTE_IMMEDIATE))
        mRouteTable[id] = queue;
}

void NetworkServiceThread::sendPacket(BitStream* message)
{
    if (message == nullptr)
        return;
    ScopedLock lock(mSendLock);
    uint32_t stalledMicroseconds = 0;
    while (mSendQueue.size() > MAX_QUEUED_SENDS && !mSendFinished.load())
    {
        lock.unlock();
        sleepMicroseconds(100);
        lock.lock();
        stalledMicroseconds += 100;
    }
    if (stalledMicroseconds > 0)
        Log::getInstance().print("sendPacket stalled for %f ms\n", stalledMicroseconds * 0.001);
    mSendQueue.push_back(message);
    lock.unlock();
    mSendSemaphore.release();
}

BitStream* NetworkServiceThread::popReceived(uint32_t queue)
{
    if (queue >= NUM_RECEIVE_QUEUES)
        return nullptr;
    ScopedLock lock(mQueueLock);
    if (mReceiveQueues[queue].empty())
        return nullptr;
    BitStream* message = mReceiveQueues[queue].front();
    mReceiveQueues[queue].pop_front();
    return message;
}

int NetworkServiceThread::receiveEntry(void* self, const std::atomic<bool>* stopRequested)
{
    static_cast<NetworkServiceThread*>(self)->receiveLoop(stopRequested);
    return 0;
}

int NetworkServiceThread::sendEntry(void* self, const std::atomic<bool>* stopRequested)
{
    static_cast<NetworkServiceThread*>(self)->sendLoop(stopRequested);
    return 0;
}

void NetworkServiceThread::rejectStream(const char* reason, uint32_t value)
{
    Log::getInstance().printError("Error: Debugger connection closed: %s (%u)\n", reason, value);
    mMalformed.store(true);
    if (mSocket != nullptr)
        mSocket->shutdownBoth();
    // Wakes the send thread so that it notices the connection is gone even with nothing to send.
    mSendSemaphore.release();
}

void NetworkServiceThread::receiveLoop(const std::atomic<bool>* stopRequested)
{
    const uint32_t step = 65536;
    std::vector<uint8_t> buffer(step);
    uint32_t count = 0;
    while (!stopRequested->load())
    {
        if (mSocket == nullptr || !mSocket->isOpen() || mSocket->getKind() != INetSocket::KIND_STREAM)
            break;
        ssize_t received = ::recv(mSocket->getHandle(), buffer.data() + count, buffer.size() - count, 0);
        if (received == 0)
            break;
        if (received < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            {
                sleepMicroseconds(1000);
                continue;
            }
            break;
        }
        mSocket->addBytesReceived(static_cast<uint32_t>(received));
        count += static_cast<uint32_t>(received);
        bool rejected = false;
        while (count >= DebugWire::FRAME_HEADER_BYTES)
        {
            const uint8_t* frame = buffer.data();
            uint32_t length = frame[0] | (frame[1] << 8) | (frame[2] << 16) | (static_cast<uint32_t>(frame[3]) << 24);
            // A length below the header would never advance the stream, one beyond the cap would
            // grow the buffer without end, and an id outside the route table has no queue.
            if (length < DebugWire::FRAME_HEADER_BYTES || length > DebugWire::MAX_FRAME_BYTES)
            {
                rejectStream("bad frame length", length);
                rejected = true;
                break;
            }
            if (frame[4] >= DebugWire::NUM_MESSAGE_IDS)
            {
                rejectStream("unknown message id", frame[4]);
                rejected = true;
                break;
            }
            if (count < length)
            {
                if (count == buffer.size())
                    buffer.resize(buffer.size() + step);
                break;
            }
            uint8_t route = mRouteTable[frame[4]];
            BitStream* message = copyDebugFrame(frame, length);
            if (route == ROUTE_IMMEDIATE)
            {
                uint32_t ignored = 0;
                message->readUInt32(&ignored);
                onImmediateMessage(*message);
                delete message;
            }
            else
            {
                ScopedLock lock(mQueueLock);
                mReceiveQueues[route].push_back(message);
            }
            std::memmove(buffer.data(), buffer.data() + length, count - length);
            count -= length;
        }
        if (rejected)
            break;
        // A frame still incomplete in a full buffer: the inner loop grew it, or it was already
        // large enough and the next receive continues.
        if (count == buffer.size())
            buffer.resize(buffer.size() + step);
    }
    mReceiveFinished.store(true);
}

void NetworkServiceThread::sendLoop(const std::atomic<bool>* stopRequested)
{
    for (;;)
    {
        mSendSemaphore.acquire();
        if (stopRequested->load())
            return;
        BitStream* message = nullptr;
        {
            ScopedLock lock(mSendLock);
            if (!mSendQueue.empty())
            {
                message = mSendQueue.front();
                mSendQueue.pop_front();
            }
        }
        if (message == nullptr)
        {
            if (mMalformed.load())
            {
                mSendFinished.store(true);
                return;
            }
            continue;
        }
        uint32_t length = finishDebugMessage(*message);
        bool sent = mSocket->sendAll(message->getData(), length);
        delete message;
        if (!sent || mMalformed.load())
        {
            mSendFinished.store(true);
            return;
        }
    }
}
} // namespace TCPDebugUtil
