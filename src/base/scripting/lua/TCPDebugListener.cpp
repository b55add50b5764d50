#include "base/scripting/lua/TCPDebugListener.h"

#include <cstring>

#include "base/io/FileManager.h"
#include "base/misc/BitStream.h"
#include "base/platform/INetSocket.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/Sleep.h"
#include "base/scripting/lua/DebugWireProtocol.h"
#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/RemoteFileChannel.h"
#include "base/scripting/lua/RemoteFileLoader.h"

namespace tcp_debug_listener_detail
{
uint64_t millisecondsSince(uint64_t ticks)
{
    return (queryPerformanceCounter() - ticks) / (PERFORMANCE_COUNTER_FREQUENCY / 1000);
}
} // namespace tcp_debug_listener_detail

TCPDebugListener::TCPDebugListener() : mBatchThreshold(DebugWire::MEMORY_BATCH_BYTES)
{
    startMemoryBatch();
}

TCPDebugListener::~TCPDebugListener()
{
    Log::getInstance().removeSink(this);
    closeConnection(false);
    removeFileLoader();
    delete mMemoryBatch;
    for (BitStream* batch : mFullBatches)
        delete batch;
}

void TCPDebugListener::setProfilePath(const char* path)
{
    ScopedLock lock(mProfileLock);
    mProfilePath = path != nullptr ? path : "";
}

bool TCPDebugListener::isConnected()
{
    ScopedLock lock(mConnectionLock);
    return mNetworkThread != nullptr;
}

bool TCPDebugListener::connect(uint32_t address, uint16_t port)
{
    {
        ScopedLock lock(mConnectionLock);
        if (mNetworkThread != nullptr)
            return false;
    }
    INetSocket* socket = new INetSocket();
    if (!socket->create(INetSocket::KIND_STREAM) || !socket->connect(address, port) || !socket->setNonBlocking())
    {
        delete socket;
        return false;
    }
    uint8_t opening[8];
    for (int i = 0; i < 4; ++i)
    {
        opening[i] = static_cast<uint8_t>(DebugWire::STREAM_MAGIC >> (8 * i));
        opening[4 + i] = static_cast<uint8_t>(DebugWire::PROTOCOL_VERSION >> (8 * i));
    }
    socket->sendAll(opening, sizeof(opening));

    OurNetworkServiceThread* networkThread = new OurNetworkServiceThread(socket);
    for (uint8_t id : {DebugWire::MSG_FILE_OPEN_REPLY, DebugWire::MSG_FILE_READ_REPLY,
                       DebugWire::MSG_DIRECTORY_LIST_REPLY, DebugWire::MSG_FILE_EXISTS_REPLY})
        networkThread->setRoute(id, FILE_REPLY_QUEUE);
    {
        ScopedLock lock(mConnectionLock);
        mNetworkThread = networkThread;
        mFileChannel = std::make_shared<RemoteFileChannel>(networkThread, FILE_REPLY_QUEUE);
    }
    BitStream* kind = createDebugMessage(DebugWire::MSG_DEBUGGEE_KIND);
    DebugWire::writeU8(*kind, 1);
    send(kind);

    // The debugger's first command must be its connect options, within the time limit.
    uint64_t start = queryPerformanceCounter();
    BitStream* options = nullptr;
    for (;;)
    {
        // Read before the queue: once the receive side has ended nothing more arrives, so an
        // empty queue then means the options will never come (waiting for the send side as well
        // could hold the caller for the whole limit when the debugger hangs up at once).
        bool receiveEnded = networkThread->isReceiveFinished();
        options = networkThread->popReceived(COMMAND_QUEUE);
        if (options != nullptr || receiveEnded)
            break;
        if (tcp_debug_listener_detail::millisecondsSince(start) > OPTIONS_TIMEOUT_MS)
            break;
        sleepMicroseconds(100);
    }
    bool accepted = false;
    if (options != nullptr)
    {
        DebugWire::readU32(*options);
        if (DebugWire::readU8(*options) == DebugWire::MSG_CONNECT_OPTIONS)
        {
            accepted = true;
            mDebuggerHook = DebugWire::readBool(*options);
            mMemoryTracker = DebugWire::readBool(*options);
            mFileServer = DebugWire::readBool(*options);
            // The breakpoint requests that follow are given to the first debuggee attached.
        }
        delete options;
    }
    if (!accepted)
    {
        ScopedLock lock(mConnectionLock);
        closeConnection(true);
        return false;
    }
    applyConnectOptions();
    mKeepAliveArmed = true;
    mLastKeepAlive = queryPerformanceCounter();
    Log::getInstance().addSink(this);
    return true;
}

void TCPDebugListener::disconnect()
{
    Log::getInstance().removeSink(this);
    closeConnection(false);
}

void TCPDebugListener::closeConnection(bool lockHeld)
{
    if (!lockHeld)
        mConnectionLock.enter();
    if (mNetworkThread == nullptr)
    {
        if (!lockHeld)
            mConnectionLock.leave();
        return;
    }
    removeFileLoader();
    if (mFileChannel)
        mFileChannel->close();
    mFileChannel.reset();
    OurNetworkServiceThread* networkThread = mNetworkThread;
    mNetworkThread = nullptr;
    // The threads are joined without the lock: a log line on one of them sends under it.
    mConnectionLock.leave();
    delete networkThread;
    if (lockHeld)
        mConnectionLock.enter();
}

void TCPDebugListener::removeFileLoader()
{
    ScopedLock lock(mConnectionLock);
    if (mFileLoader != nullptr)
    {
        FileManager::getInstance().removeFileLoader(mFileLoader);
        delete mFileLoader;
        mFileLoader = nullptr;
    }
}

void TCPDebugListener::applyConnectOptions()
{
    Log& log = Log::getInstance();
    log.print("Debugger connected:\n");
    log.print("  Debugger hook: %s\n", mDebuggerHook ? "true" : "false");
    log.print("  Memory tracker hook: %s\n", mMemoryTracker ? "true" : "false");
    log.print("  File server attach: %s\n", mFileServer ? "true" : "false");
    ScopedLock lock(mConnectionLock);
    if (mFileServer && mFileLoader == nullptr && mFileChannel)
    {
        mFileLoader = new OurFileLoader(0, mFileChannel);
        FileManager::getInstance().addFileLoader(mFileLoader);
    }
    else if (!mFileServer)
    {
        removeFileLoader();
    }
}

void TCPDebugListener::send(BitStream* message)
{
    ScopedLock lock(mConnectionLock);
    if (mNetworkThread != nullptr)
        mNetworkThread->sendPacket(message);
    else
        delete message;
}

void TCPDebugListener::sendLogText(uint8_t id, const char* text, uint32_t length)
{
    BitStream* message = createDebugMessage(id, DebugWire::DEFAULT_MESSAGE_BYTES);
    DebugWire::writeString(*message, text, length);
    send(message);
}

void TCPDebugListener::print(const char* text, uint32_t length)
{
    sendLogText(DebugWire::MSG_LOG_TEXT, text, length);
}

void TCPDebugListener::printWarning(const char* text, uint32_t length)
{
    sendLogText(DebugWire::MSG_LOG_WARNING, text, length);
}

void TCPDebugListener::printError(const char* text, uint32_t length)
{
    sendLogText(DebugWire::MSG_LOG_ERROR, text, length);
}

void TCPDebugListener::startMemoryBatch()
{
    mMemoryBatch = createDebugMessage(DebugWire::MSG_MEMORY_BATCH, mBatchThreshold);
}

void TCPDebugListener::finishRecord()
{
    if (mMemoryBatch->getNumBytesWritten() > mBatchThreshold)
    {
        mFullBatches.push_back(mMemoryBatch);
        startMemoryBatch();
    }
}

void TCPDebugListener::onMemoryName(uint32_t id, const char* text)
{
    ScopedLock lock(mBatchLock);
    DebugWire::writeU8(*mMemoryBatch, DebugWire::RECORD_MEMORY_NAME);
    DebugWire::writeU32(*mMemoryBatch, id);
    DebugWire::writeString(*mMemoryBatch, text, text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0);
    finishRecord();
}

void TCPDebugListener::onAllocation(uint32_t size, uint64_t address, uint32_t fileNameId, int32_t line,
                                    uint32_t functionNameId)
{
    ScopedLock lock(mBatchLock);
    DebugWire::writeU8(*mMemoryBatch, DebugWire::RECORD_ALLOCATION);
    DebugWire::writeU32(*mMemoryBatch, size);
    DebugWire::writeU64(*mMemoryBatch, address);
    DebugWire::writeU32(*mMemoryBatch, fileNameId);
    DebugWire::writeU32(*mMemoryBatch, static_cast<uint32_t>(line));
    DebugWire::writeU32(*mMemoryBatch, functionNameId);
    finishRecord();
}

void TCPDebugListener::onReallocation(uint64_t oldAddress, uint32_t newSize, uint64_t newAddress)
{
    ScopedLock lock(mBatchLock);
    DebugWire::writeU8(*mMemoryBatch, DebugWire::RECORD_REALLOCATION);
    DebugWire::writeU64(*mMemoryBatch, oldAddress);
    DebugWire::writeU32(*mMemoryBatch, newSize);
    if (newSize != 0)
        DebugWire::writeU64(*mMemoryBatch, newAddress);
    finishRecord();
}

void TCPDebugListener::onMemoryFrameEnd()
{
    ScopedLock lock(mBatchLock);
    DebugWire::writeU8(*mMemoryBatch, DebugWire::RECORD_FRAME_END);
    finishRecord();
}

void TCPDebugListener::update()
{
    BitStream* batch;
    {
        ScopedLock lock(mBatchLock);
        if (!mFullBatches.empty())
        {
            batch = mFullBatches.front();
            mFullBatches.pop_front();
        }
        else
        {
            DebugWire::writeU8(*mMemoryBatch, DebugWire::RECORD_FRAME_END);
            batch = mMemoryBatch;
            startMemoryBatch();
        }
    }
    send(batch);

    ScopedLock connection(mConnectionLock);
    ScopedLock debuggees(mDebuggeeLock);
    {
        ScopedLock profile(mProfileLock);
        mReceivedProfilePath = mProfilePath;
    }
    if (mNetworkThread != nullptr && mKeepAliveArmed &&
        tcp_debug_listener_detail::millisecondsSince(mLastKeepAlive) > mKeepAliveMs)
    {
        mNetworkThread->sendPacket(createDebugMessage(DebugWire::MSG_KEEP_ALIVE));
        mLastKeepAlive = queryPerformanceCounter();
    }
    while (mNetworkThread != nullptr)
    {
        BitStream* command = mNetworkThread->popReceived(COMMAND_QUEUE);
        if (command == nullptr)
            break;
        connection.unlock();
        DebugWire::readU32(*command);
        dispatchCommand(*command);
        delete command;
        connection.lock();
    }
    if (mNetworkThread != nullptr && mNetworkThread->isReceiveFinished() && mNetworkThread->isSendFinished())
        closeConnection(true);
}

void TCPDebugListener::dispatchCommand(BitStream& message)
{
    uint8_t id = DebugWire::readU8(message);
    switch (id)
    {
    case DebugWire::MSG_DETACH:
    case DebugWire::MSG_STOP_DEBUGGING:
        closeConnection(false);
        break;
    case DebugWire::MSG_CONNECT_OPTIONS:
        mDebuggerHook = DebugWire::readBool(message);
        mMemoryTracker = DebugWire::readBool(message);
        // The file server keeps the choice made at connection time.
        DebugWire::readBool(message);
        applyConnectOptions();
        break;
    case DebugWire::MSG_FULL_LOG_REQUEST:
        print("TODO: getFullLog\n", 17);
        break;
    default:
        break;
    }
}
