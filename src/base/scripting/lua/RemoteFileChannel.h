#pragma once
// Request bookkeeping of the debugger's file server: numbers file handles and requests, sends
// the requests over the debugger connection and files the replies by request id so that several
// threads can wait at once. Shared by the listener and every remote file opened through it: when
// the connection closes the channel is closed, waits end with no reply and later sends are dropped.
#include <cstdint>
#include <map>
#include <string>

#include "base/misc/CriticalSection.h"

class BitStream;

namespace TCPDebugUtil
{
class NetworkServiceThread;
}

class RemoteFileChannel
{
public:
    static constexpr uint32_t MAX_READ_CHUNK = 65536;

    RemoteFileChannel(TCPDebugUtil::NetworkServiceThread* networkThread, uint32_t replyQueue);
    ~RemoteFileChannel();
    RemoteFileChannel(const RemoteFileChannel&) = delete;
    RemoteFileChannel& operator=(const RemoteFileChannel&) = delete;

    uint32_t allocateHandle();
    // Each returns the request id; 0 when the channel is closed and nothing was sent.
    uint32_t sendOpenRequest(uint32_t handle, const std::string& path);
    uint32_t sendReadRequest(uint32_t handle, uint64_t offset, uint32_t size);
    uint32_t sendListRequest(const std::string& path);
    uint32_t sendExistsRequest(const std::string& path);
    void sendClose(uint32_t handle);

    // The reply to the request, positioned after its request id; the caller owns it. Null when
    // the connection ended before the reply came (or the id is 0).
    BitStream* waitForReply(uint32_t requestId);

    // Detaches the channel from its connection; called before the connection is deleted.
    void close();
    bool isClosed();

private:
    uint32_t send(BitStream* message);
    void storeReply(BitStream* reply);

    CriticalSection mLock;
    TCPDebugUtil::NetworkServiceThread* mNetworkThread;
    uint32_t mReplyQueue;
    uint32_t mNextHandle = 1;
    uint32_t mNextRequestId = 1;
    std::map<uint32_t, BitStream*> mReplies;
};
