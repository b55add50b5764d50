#pragma once
// One occurrence of the multiplayer layer queued for the main thread: a message received on a
// connection, a change of a connection's state or an unconnected datagram.
#include <cstdint>
#include <memory>

#include "base/misc/BitStream.h"

namespace network_event
{
// The event types, also the script constants of the "Network" table.
constexpr uint32_t TYPE_APPLICATION = 0;
constexpr uint32_t TYPE_CONNECTION_REQUEST_ACCEPTED = 1;
constexpr uint32_t TYPE_CONNECTION_ATTEMPT_FAILED = 2;
constexpr uint32_t TYPE_NEW_INCOMING_CONNECTION = 4;
constexpr uint32_t TYPE_NO_FREE_INCOMING_CONNECTIONS = 5;
constexpr uint32_t TYPE_DISCONNECTION_NOTIFICATION = 6;
constexpr uint32_t TYPE_CONNECTION_LOST = 7;
constexpr uint32_t TYPE_RSA_PUBLIC_KEY_MISMATCH = 8;
constexpr uint32_t TYPE_CONNECTION_BANNED = 9;
constexpr uint32_t TYPE_INVALID_PASSWORD = 10;
constexpr uint32_t TYPE_PONG = 13;

constexpr uint32_t STATUS_SLOT = 3;
constexpr uint32_t NO_CONNECTION = 0xFFFFFFFFu;
constexpr uint8_t FIRST_APPLICATION_ID = 91;
constexpr uint8_t LAST_APPLICATION_ID = 94;

// The 32-bit data of a transport disconnect.
constexpr uint32_t REASON_TRANSPORT = 0;
constexpr uint32_t REASON_ORDERLY = 1;
constexpr uint32_t REASON_HANDSHAKE_FAILED = 2;
constexpr uint32_t REASON_SERVER_FULL = 3;
constexpr uint32_t REASON_BANNED = 4;
constexpr uint32_t REASON_WRONG_PASSWORD = 5;
constexpr uint32_t REASON_IMMEDIATE = 6;
}

struct NetworkEvent
{
    uint32_t listenerSlot = 0;
    std::unique_ptr<BitStream> stream;
    uint32_t connectionId = network_event::NO_CONNECTION;
    uint32_t senderAddress = 0;
    uint16_t senderPort = 0;
    uint32_t type = 0;
    int32_t time = -1;
};

// Where sessions put their events: the network manager's incoming queue (under its lock).
class INetworkEventQueue
{
public:
    virtual ~INetworkEventQueue() = default;
    virtual void queueEvent(NetworkEvent event) = 0;
};
