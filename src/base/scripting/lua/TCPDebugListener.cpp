#include "base/scripting/lua/TCPDebugListener.h"

#include <cstring>

#include "base/io/FileManager.h"
#include "base/misc/BitStream.h"
#include "base/platform/INetSocket.h"
#include "base/platform/PerformanceCounter.h"
#include "base/platform/Sleep.h"
#include "base/scripting/lua/DebugRecordWire.h"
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
    for (ScriptBreakpointRequest& request : mPendingBreakpoints)
        freeBreakpointRequest(request);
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
    onDebuggeeKind(1);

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
            // The breakpoints are given to the first debuggee attached.
            std::string profilePath = profilePathForSending();
            uint32_t count = DebugWire::readU32(*options);
            for (uint32_t i = 0; i < count && options->getReadOffset() < options->getWriteOffset(); ++i)
            {
                ScriptBreakpointRequest request;
                readBreakpointRequest(*options, request, profilePath);
                mPendingBreakpoints.push_back(std::move(request));
            }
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
    ScopedLock lock(mDebuggeeLock);
    detachAll(false);
}

void TCPDebugListener::detachAll(bool stop)
{
    std::vector<ScriptDebugInterface*> debuggees = mPushedDebuggees;
    debuggees.push_back(mRootDebuggee);
    for (ScriptDebugInterface* debuggee : debuggees)
    {
        if (debuggee == nullptr)
            continue;
        if (stop)
            debuggee->stopDebugging();
        else
            debuggee->detach();
    }
}

void TCPDebugListener::selectDebuggee()
{
    ScriptDebugInterface* selected = mRootDebuggee;
    ScriptDebugInterface* outer = nullptr;
    if (!mPushedDebuggees.empty())
    {
        selected = mPushedDebuggees.back();
        outer = mPushedDebuggees.size() > 1 ? mPushedDebuggees[mPushedDebuggees.size() - 2] : mRootDebuggee;
    }
    if (selected == mCurrentDebuggee)
        return;
    if (mCurrentDebuggee != nullptr)
        mCurrentDebuggee->setListener(nullptr, nullptr);
    mCurrentDebuggee = selected;
    if (selected == nullptr)
        return;
    selected->setHooks(mDebuggerHook, mMemoryTracker, mFileServer);
    if (!isConnected())
        return;
    selected->setListener(this, outer);
    for (ScriptBreakpointRequest& request : mPendingBreakpoints)
    {
        selected->addBreakpoint(request);
        freeBreakpointRequest(request);
    }
    mPendingBreakpoints.clear();
}

std::string TCPDebugListener::profilePathForSending()
{
    ScopedLock lock(mProfileLock);
    return mProfilePath;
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
    lock.unlock();
    if (mCurrentDebuggee != nullptr)
        mCurrentDebuggee->setHooks(mDebuggerHook, mMemoryTracker, mFileServer);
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

void TCPDebugListener::onAllocation(uint32_t size, const void* address, uint32_t fileNameId, int32_t line,
                                    uint32_t functionNameId)
{
    ScopedLock lock(mBatchLock);
    DebugWire::writeU8(*mMemoryBatch, DebugWire::RECORD_ALLOCATION);
    DebugWire::writeU32(*mMemoryBatch, size);
    DebugWire::writeU64(*mMemoryBatch, reinterpret_cast<uintptr_t>(address));
    DebugWire::writeU32(*mMemoryBatch, fileNameId);
    DebugWire::writeU32(*mMemoryBatch, static_cast<uint32_t>(line));
    DebugWire::writeU32(*mMemoryBatch, functionNameId);
    finishRecord();
}

void TCPDebugListener::onReallocation(const void* oldAddress, uint32_t newSize, const void* newAddress)
{
    ScopedLock lock(mBatchLock);
    DebugWire::writeU8(*mMemoryBatch, DebugWire::RECORD_REALLOCATION);
    DebugWire::writeU64(*mMemoryBatch, reinterpret_cast<uintptr_t>(oldAddress));
    DebugWire::writeU32(*mMemoryBatch, newSize);
    if (newSize != 0)
        DebugWire::writeU64(*mMemoryBatch, reinterpret_cast<uintptr_t>(newAddress));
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
    {
        closeConnection(true);
        detachAll(false);
    }
}

void TCPDebugListener::receiveBreakpoint(BitStream& message)
{
    ScriptBreakpointRequest request;
    readBreakpointRequest(message, request, mReceivedProfilePath);
    if (mCurrentDebuggee != nullptr)
        mCurrentDebuggee->addBreakpoint(request);
    freeBreakpointRequest(request);
}

void TCPDebugListener::dispatchCommand(BitStream& message)
{
    DebuggerManager& manager = DebuggerManager::getInstance();
    ScriptDebugInterface* debuggee = mCurrentDebuggee;
    uint8_t id = DebugWire::readU8(message);
    switch (id)
    {
    case 20:
        receiveBreakpoint(message);
        break;
    case 21:
    {
        uint32_t breakpointId = DebugWire::readU32(message);
        if (debuggee != nullptr)
            debuggee->removeBreakpoint(breakpointId);
        break;
    }
    case 22:
        if (debuggee != nullptr)
            debuggee->resume();
        break;
    case 23:
        if (debuggee != nullptr)
            debuggee->requestBreak();
        break;
    case DebugWire::MSG_DETACH:
    case DebugWire::MSG_STOP_DEBUGGING:
        closeConnection(false);
        detachAll(id == DebugWire::MSG_STOP_DEBUGGING);
        break;
    case 26:
        if (debuggee != nullptr)
            debuggee->stepInto();
        break;
    case 27:
        if (debuggee != nullptr)
            debuggee->stepOver();
        break;
    case 28:
        if (debuggee != nullptr)
            debuggee->stepOut();
        break;
    case 29:
    {
        int32_t step = static_cast<int32_t>(DebugWire::readU32(message));
        if (debuggee != nullptr)
            debuggee->selectLane(step);
        break;
    }
    case 30:
    {
        uint8_t mode = DebugWire::readU8(message);
        if (debuggee != nullptr)
            debuggee->setDisplayMode(mode);
        break;
    }
    case 31:
        if (debuggee != nullptr)
            debuggee->requestCallStack();
        break;
    case 32:
    {
        uint32_t level = DebugWire::readU32(message);
        ScriptDebugKey path;
        readDebugKey(message, path);
        if (debuggee != nullptr)
            debuggee->requestVariables(level, path);
        ScriptDebugKey::free(path);
        break;
    }
    case 33:
    {
        ScriptDebugKey path;
        readDebugKey(message, path);
        if (debuggee != nullptr)
            debuggee->requestGlobal(path);
        ScriptDebugKey::free(path);
        break;
    }
    case 34:
    {
        manager.setDebuggerChangedState();
        uint32_t level = DebugWire::readU16(message);
        ScriptDebugVariable variable;
        readDebugVariable(message, variable, mReceivedProfilePath);
        if (debuggee != nullptr)
            debuggee->setLocal(level, variable);
        ScriptDebugVariable::free(variable, true);
        break;
    }
    case 35:
    {
        manager.setDebuggerChangedState();
        ScriptDebugVariable variable;
        readDebugVariable(message, variable, mReceivedProfilePath);
        if (debuggee != nullptr)
            debuggee->setGlobal(variable);
        ScriptDebugVariable::free(variable, true);
        break;
    }
    case 36:
    {
        manager.setDebuggerChangedState();
        std::string file = fromProfilePath(DebugWire::readString(message), mReceivedProfilePath);
        if (debuggee != nullptr)
            debuggee->reloadScript(file.c_str());
        break;
    }
    case 37:
    {
        uint32_t requestId = DebugWire::readU32(message);
        uint32_t count = DebugWire::readU32(message);
        uint32_t level = DebugWire::readU32(message);
        uint32_t maxDepth = DebugWire::readU32(message);
        // Every key takes at least its type byte: a count beyond the frame is cut to what it holds.
        uint32_t fits = (message.getWriteOffset() - message.getReadOffset()) / 8;
        if (count > fits)
            count = fits;
        std::vector<ScriptDebugKey> keys(count);
        for (ScriptDebugKey& key : keys)
            readDebugKey(message, key);
        if (debuggee != nullptr)
            debuggee->evaluatePaths(requestId, count, keys.data(), level, maxDepth);
        for (ScriptDebugKey& key : keys)
            ScriptDebugKey::free(key);
        break;
    }
    case 38:
    {
        manager.setDebuggerChangedState();
        uint32_t requestId = DebugWire::readU32(message);
        std::string code = DebugWire::readString(message);
        if (debuggee != nullptr)
            debuggee->execute(requestId, code.c_str());
        break;
    }
    case DebugWire::MSG_CONNECT_OPTIONS:
    {
        mDebuggerHook = DebugWire::readBool(message);
        mMemoryTracker = DebugWire::readBool(message);
        // The file server keeps the choice made at connection time.
        DebugWire::readBool(message);
        uint32_t count = DebugWire::readU32(message);
        for (uint32_t i = 0; i < count && message.getReadOffset() < message.getWriteOffset(); ++i)
            receiveBreakpoint(message);
        applyConnectOptions();
        break;
    }
    case 40:
        if (debuggee != nullptr)
            debuggee->requestScriptList();
        break;
    case 41:
    {
        std::string fileName = DebugWire::readString(message);
        if (debuggee != nullptr)
            debuggee->requestSourceText(fileName.c_str());
        break;
    }
    case DebugWire::MSG_FULL_LOG_REQUEST:
        print("TODO: getFullLog\n", 17);
        break;
    default:
        break;
    }
}

void TCPDebugListener::onDebuggeeKind(uint8_t kind)
{
    BitStream* message = createDebugMessage(DebugWire::MSG_DEBUGGEE_KIND);
    DebugWire::writeU8(*message, kind);
    send(message);
}

void TCPDebugListener::onBreak(const char* file, uint32_t line, double runMilliseconds, const char* message,
                               bool hasSource)
{
    BitStream* out = createDebugMessage(2);
    DebugWire::writeString(*out, file != nullptr ? file : "");
    DebugWire::writeU32(*out, line);
    DebugWire::writeF64(*out, runMilliseconds);
    DebugWire::writeString(*out, message != nullptr ? message : "");
    DebugWire::writeBool(*out, hasSource);
    send(out);
}

void TCPDebugListener::onResumed()
{
    send(createDebugMessage(3));
}

void TCPDebugListener::onVariables(uint32_t level, const ScriptDebugVariable& result)
{
    BitStream* out = createDebugMessage(4);
    DebugWire::writeU32(*out, level);
    writeDebugVariable(*out, result, profilePathForSending());
    send(out);
}

void TCPDebugListener::onCallStack(uint32_t count, const ScriptStackFrame* frames)
{
    std::string profilePath = profilePathForSending();
    BitStream* out = createDebugMessage(5);
    DebugWire::writeU32(*out, count);
    for (uint32_t i = 0; i < count; ++i)
        writeStackFrame(*out, frames[i], profilePath);
    send(out);
}

void TCPDebugListener::onGlobal(const ScriptDebugVariable& result)
{
    BitStream* out = createDebugMessage(6);
    writeDebugVariable(*out, result, profilePathForSending());
    send(out);
}

void TCPDebugListener::onEvaluated(uint32_t requestId, uint32_t count, const ScriptDebugVariable* results)
{
    std::string profilePath = profilePathForSending();
    BitStream* out = createDebugMessage(7);
    DebugWire::writeU32(*out, requestId);
    DebugWire::writeU32(*out, count);
    for (uint32_t i = 0; i < count; ++i)
        writeDebugVariable(*out, results[i], profilePath);
    send(out);
}

void TCPDebugListener::onLocalChanged(uint32_t level, const ScriptDebugVariable& variable)
{
    BitStream* out = createDebugMessage(34);
    DebugWire::writeU32(*out, level);
    writeDebugVariable(*out, variable, profilePathForSending());
    send(out);
}

void TCPDebugListener::onGlobalChanged(const ScriptDebugVariable& variable)
{
    BitStream* out = createDebugMessage(35);
    writeDebugVariable(*out, variable, profilePathForSending());
    send(out);
}

void TCPDebugListener::onSourceText(const char* fileName, const char* text)
{
    BitStream* out = createDebugMessage(8);
    DebugWire::writeString(*out, fileName != nullptr ? fileName : "");
    DebugWire::writeString(*out, text != nullptr ? text : "");
    send(out);
}

void TCPDebugListener::onBreakpointMoved(uint32_t id, uint32_t line)
{
    BitStream* out = createDebugMessage(9);
    DebugWire::writeU32(*out, id);
    DebugWire::writeU32(*out, line);
    send(out);
}

void TCPDebugListener::onScriptList(const std::vector<ScriptListEntry>& scripts)
{
    BitStream* out = createDebugMessage(40);
    DebugWire::writeU32(*out, static_cast<uint32_t>(scripts.size()));
    for (const ScriptListEntry& entry : scripts)
    {
        DebugWire::writeU32(*out, entry.checksum);
        DebugWire::writeString(*out, entry.file);
    }
    send(out);
}
