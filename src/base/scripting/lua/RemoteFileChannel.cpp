#include "base/scripting/lua/RemoteFileChannel.h"

#include "base/misc/BitStream.h"
#include "base/platform/Sleep.h"
#include "base/scripting/lua/DebugWireProtocol.h"
#include "base/scripting/lua/NetworkServiceThread.h"

RemoteFileChannel::RemoteFileChannel(TCPDebugUtil::NetworkServiceThread* networkThread, uint32_t replyQueue)
    : mNetworkThread(networkThread), mReplyQueue(replyQueue)
{
}

RemoteFileChannel::~RemoteFileChannel()
{
    for (auto& entry : mReplies)
        delete entry.second;
}

uint32_t RemoteFileChannel::allocateHandle()
{
    ScopedLock lock(mLock);
    return mNextHandle++;
}

uint32_t RemoteFileChannel::sendOpenRequest(uint32_t handle, const std::string& path)
{
    ScopedLock lock(mLock);
    if (mNetworkThread == nullptr)
        return 0;
    uint32_t requestId = mNextRequestId++;
    BitStream* message = createDebugMessage(DebugWire::MSG_FILE_OPEN);
    DebugWire::writeU32(*message, requestId);
    DebugWire::writeU32(*message, handle);
    DebugWire::writeString(*message, path);
    mNetworkThread->sendPacket(message);
    return requestId;
}

uint32_t RemoteFileChannel::sendReadRequest(uint32_t handle, uint64_t offset, uint32_t size)
{
    ScopedLock lock(mLock);
    if (mNetworkThread == nullptr)
        return 0;
    uint32_t requestId = mNextRequestId++;
    BitStream* message = createDebugMessage(DebugWire::MSG_FILE_READ);
    DebugWire::writeU32(*message, requestId);
    DebugWire::writeU32(*message, handle);
    DebugWire::writeU64(*message, offset);
    DebugWire::writeU32(*message, size);
    mNetworkThread->sendPacket(message);
    return requestId;
}

uint32_t RemoteFileChannel::sendListRequest(const std::string& path)
{
    ScopedLock lock(mLock);
    if (mNetworkThread == nullptr)
        return 0;
    uint32_t requestId = mNextRequestId++;
    BitStream* message = createDebugMessage(DebugWire::MSG_DIRECTORY_LIST);
    DebugWire::writeU32(*message, requestId);
    DebugWire::writeString(*message, path);
    mNetworkThread->sendPacket(message);
    return requestId;
}

uint32_t RemoteFileChannel::sendExistsRequest(const std::string& path)
{
    ScopedLock lock(mLock);
    if (mNetworkThread == nullptr)
        return 0;
    uint32_t requestId = mNextRequestId++;
    BitStream* message = createDebugMessage(DebugWire::MSG_FILE_EXISTS);
    DebugWire::writeU32(*message, requestId);
    DebugWire::writeString(*message, path);
    mNetworkThread->sendPacket(message);
    return requestId;
}

void RemoteFileChannel::sendClose(uint32_t handle)
{
    ScopedLock lock(mLock);
    if (mNetworkThread == nullptr)
        return;
    BitStream* message = createDebugMessage(DebugWire::MSG_FILE_CLOSE);
    DebugWire::writeU32(*message, handle);
    mNetworkThread->sendPacket(message);
}

void RemoteFileChannel::storeReply(BitStream* reply)
{
    DebugWire::readU32(*reply);
    DebugWire::readU8(*reply);
    uint32_t requestId = DebugWire::readU32(*reply);
    auto found = mReplies.find(requestId);
    if (found != mReplies.end())
    {
        delete found->second;
        found->second = reply;
    }
    else
    {
        mReplies[requestId] = reply;
    }
}

BitStream* RemoteFileChannel::waitForReply(uint32_t requestId)
{
    if (requestId == 0)
        return nullptr;
    for (;;)
    {
        {
            ScopedLock lock(mLock);
            if (mNetworkThread == nullptr)
                return nullptr;
            // Read before draining: a receive thread that has finished files nothing more, so
            // a reply missing after this drain will never come.
            bool receiveEnded = mNetworkThread->isReceiveFinished();
            while (BitStream* reply = mNetworkThread->popReceived(mReplyQueue))
                storeReply(reply);
            auto found = mReplies.find(requestId);
            if (found != mReplies.end())
            {
                BitStream* reply = found->second;
                mReplies.erase(found);
                return reply;
            }
            if (receiveEnded)
                return nullptr;
        }
        sleepMicroseconds(100);
    }
}

void RemoteFileChannel::close()
{
    ScopedLock lock(mLock);
    mNetworkThread = nullptr;
}

bool RemoteFileChannel::isClosed()
{
    ScopedLock lock(mLock);
    return mNetworkThread == nullptr;
}
