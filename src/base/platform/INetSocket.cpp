#include "base/platform/INetSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

INetSocket::~INetSocket()
{
    close();
}

bool INetSocket::create(int32_t kind)
{
    close();
    int s = ::socket(AF_INET, kind == KIND_DATAGRAM ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (s < 0)
        return false;
    mSocket = s;
    mKind = kind;
    return true;
}

void INetSocket::close()
{
    if (mSocket != -1)
    {
        ::close(mSocket);
        mSocket = -1;
    }
}

bool INetSocket::sendAll(const void* data, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0)
    {
        if (mSocket == -1 || mKind != KIND_STREAM)
            return false;
        pollfd entry = {mSocket, POLLOUT, 0};
        int ready = ::poll(&entry, 1, -1);
        if (ready < 1)
        {
            if (ready < 0 && errno == EINTR)
                continue;
            return false;
        }
        // MSG_NOSIGNAL: a peer that went away must fail the send, not kill the process.
        ssize_t sent = ::send(mSocket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                sent = 0;
            else
                return false;
        }
        mBytesSent += static_cast<uint32_t>(sent);
        bytes += sent;
        size -= static_cast<uint32_t>(sent);
    }
    return mSocket != -1 && mKind == KIND_STREAM;
}

bool INetSocket::bind(uint16_t port)
{
    if (mSocket == -1)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return ::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

bool INetSocket::bindAddress(uint32_t address, uint16_t port)
{
    if (mSocket == -1)
        return false;
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = address;
    return ::bind(mSocket, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
}

bool INetSocket::getLocalAddress(uint32_t& address, uint16_t& port) const
{
    sockaddr_in local = {};
    socklen_t length = sizeof(local);
    if (mSocket == -1 || ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    address = local.sin_addr.s_addr;
    port = ntohs(local.sin_port);
    return true;
}

bool INetSocket::setBufferSizes(int32_t receiveBytes, int32_t sendBytes)
{
    if (mSocket == -1)
        return false;
    int receive = receiveBytes;
    int send = sendBytes;
    bool ok = ::setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &receive, sizeof(receive)) == 0;
    ok = ::setsockopt(mSocket, SOL_SOCKET, SO_SNDBUF, &send, sizeof(send)) == 0 && ok;
    return ok;
}

uint16_t INetSocket::getLocalPort() const
{
    sockaddr_in address = {};
    socklen_t length = sizeof(address);
    if (mSocket == -1 || ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool INetSocket::connect(uint32_t address, uint16_t port)
{
    if (mSocket == -1)
        return false;
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    int result;
    do
        result = ::connect(mSocket, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool INetSocket::setNonBlocking()
{
    if (mSocket == -1)
        return false;
    int flags = ::fcntl(mSocket, F_GETFL, 0);
    return flags >= 0 && ::fcntl(mSocket, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool INetSocket::setBroadcast()
{
    int on = 1;
    return mSocket != -1 && ::setsockopt(mSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}

void INetSocket::shutdownReceive()
{
    if (mSocket != -1)
        ::shutdown(mSocket, SHUT_RD);
}

void INetSocket::shutdownBoth()
{
    if (mSocket != -1)
        ::shutdown(mSocket, SHUT_RDWR);
}

int32_t INetSocket::sendTo(const void* data, uint32_t size, uint32_t address, uint16_t port)
{
    if (mSocket == -1)
        return -1;
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    ssize_t sent = ::sendto(mSocket, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    if (sent < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? WOULD_BLOCK : -1;
    mBytesSent += static_cast<uint32_t>(sent);
    return static_cast<int32_t>(sent);
}

int32_t INetSocket::sendGather(const NetBuffer* buffers, uint32_t count, uint32_t address, uint16_t port)
{
    if (mSocket == -1 || count > MAX_GATHER_BUFFERS)
        return -1;
    iovec pieces[MAX_GATHER_BUFFERS];
    for (uint32_t i = 0; i < count; ++i)
    {
        pieces[i].iov_base = const_cast<void*>(buffers[i].data);
        pieces[i].iov_len = buffers[i].length;
    }
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    msghdr message = {};
    message.msg_name = &target;
    message.msg_namelen = sizeof(target);
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    ssize_t sent = ::sendmsg(mSocket, &message, MSG_NOSIGNAL);
    if (sent < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? WOULD_BLOCK : -1;
    mBytesSent += static_cast<uint32_t>(sent);
    return static_cast<int32_t>(sent);
}

int32_t INetSocket::receiveFrom(void* buffer, uint32_t size, uint32_t& fromAddress, uint16_t& fromPort)
{
    if (mSocket == -1)
        return -1;
    sockaddr_in source = {};
    socklen_t length = sizeof(source);
    ssize_t received = ::recvfrom(mSocket, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&source), &length);
    if (received < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return WOULD_BLOCK;
        if (errno == ECONNRESET || errno == ECONNREFUSED)
            return CONNECTION_RESET;
        return -1;
    }
    mBytesReceived += static_cast<uint32_t>(received < static_cast<ssize_t>(size) ? received : size);
    fromAddress = source.sin_addr.s_addr;
    fromPort = ntohs(source.sin_port);
    return static_cast<int32_t>(received);
}
