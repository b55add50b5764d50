#pragma once
// The multiplayer datagram transport: one UDP socket, a fixed table of peer slots, numbered channels
// that carry reliable, unreliable and unsequenced payloads with in-order delivery, retransmission,
// fragmentation and a packet throttle. It has no locks and no threads: the network manager runs
// every operation on one host under its own lock. Everything on the wire is big-endian except the
// connect id, which is copied byte for byte as its creator stored it.
#include <cstddef>
#include <cstdint>

#include "base/platform/INetSocket.h"

struct UdpHost;
struct UdpPeer;

namespace udp
{
constexpr uint16_t MAXIMUM_PEER_ID = 8189;
constexpr uint16_t NO_PEER_ID = 8190;
constexpr uint16_t CONNECTIONLESS_PEER_ID = 8191;
constexpr uint32_t MAXIMUM_PEERS = 8190;
constexpr uint32_t MINIMUM_MTU = 576;
constexpr uint32_t MAXIMUM_MTU = 4096;
constexpr uint32_t DEFAULT_MTU = 1400;
constexpr uint32_t MINIMUM_WINDOW_SIZE = 4096;
constexpr uint32_t MAXIMUM_WINDOW_SIZE = 65536;
constexpr uint32_t MINIMUM_CHANNEL_COUNT = 1;
constexpr uint32_t MAXIMUM_CHANNEL_COUNT = 255;
constexpr uint32_t CONNECT_CHANNEL_COUNT = 32;
constexpr uint32_t RELIABLE_WINDOWS = 16;
constexpr uint32_t RELIABLE_WINDOW_SIZE = 4096;
constexpr uint32_t FREE_RELIABLE_WINDOWS = 8;
constexpr uint32_t UNSEQUENCED_WINDOW_SIZE = 1024;
constexpr uint32_t FREE_UNSEQUENCED_WINDOWS = 32;
constexpr uint32_t MAXIMUM_FRAGMENT_COUNT = 1024 * 1024;
constexpr uint32_t PACKET_THROTTLE_SCALE = 32;
constexpr uint32_t RECEIVE_BUFFER_SIZE = 4096;
constexpr uint32_t MAXIMUM_COMMANDS_PER_DATAGRAM = 32;
constexpr uint32_t MAXIMUM_BUFFERS = 66;
constexpr uint32_t MAXIMUM_DATAGRAMS_PER_PASS = 256;
constexpr uint32_t ROUTE_TAG_SIZE = 48;
constexpr uint32_t ROUTE_PREFIX_SIZE = 2 + ROUTE_TAG_SIZE;
constexpr uint32_t COMMAND_BLOCK_SIZE = 48;
constexpr uint32_t SOCKET_BUFFER_SIZE = 256 * 1024;
constexpr uint32_t DEFAULT_MAXIMUM_PACKET_SIZE = 32 * 1024 * 1024;
constexpr uint32_t DEFAULT_MAXIMUM_WAITING_DATA = 32 * 1024 * 1024;
constexpr uint32_t BANDWIDTH_THROTTLE_INTERVAL = 1000;
constexpr uint32_t TIME_OVERFLOW = 86400000;
constexpr uint8_t CONNECTION_CHANNEL = 0xFF;

// Command numbers (bits 0-3 of the command byte) and its flag bits.
enum Command : uint8_t
{
    COMMAND_NONE = 0,
    COMMAND_ACK = 1,
    COMMAND_CONNECT = 2,
    COMMAND_CONNECT_REPLY = 3,
    COMMAND_DISCONNECT = 4,
    COMMAND_PING = 5,
    COMMAND_SEND_RELIABLE = 6,
    COMMAND_SEND_UNRELIABLE = 7,
    COMMAND_SEND_FRAGMENT = 8,
    COMMAND_SEND_UNSEQUENCED = 9,
    COMMAND_BANDWIDTH_LIMIT = 10,
    COMMAND_THROTTLE_CONFIG = 11,
    COMMAND_SEND_UNRELIABLE_FRAGMENT = 12,
    COMMAND_COUNT = 13,
};
constexpr uint8_t COMMAND_MASK = 0x0F;
constexpr uint8_t FLAG_UNSEQUENCED = 0x40;
constexpr uint8_t FLAG_ACKNOWLEDGE = 0x80;
constexpr uint16_t HEADER_FLAG_SENT_TIME = 0x8000;
constexpr uint16_t HEADER_SESSION_MASK = 0x6000;
constexpr uint16_t HEADER_SESSION_SHIFT = 13;
constexpr uint16_t HEADER_PEER_ID_MASK = 0x1FFF;

// Size of the command block of each command number, header included; 0 for invalid numbers.
uint32_t commandSize(uint8_t commandNumber);

// Transport times are wrapping u32 milliseconds.
inline bool timeLess(uint32_t a, uint32_t b) { return a - b >= TIME_OVERFLOW; }
inline bool timeGreaterEqual(uint32_t a, uint32_t b) { return !timeLess(a, b); }
inline uint32_t timeDifference(uint32_t a, uint32_t b) { return a - b >= TIME_OVERFLOW ? b - a : a - b; }

// Big-endian field access of command blocks and headers.
inline uint16_t read16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t read32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
inline void write16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void write32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The Mulberry32 output function; the connect id is the output for the advanced seed.
uint32_t mulberry32(uint32_t state);

// Startup and cleanup of the process's transport: nothing to start on Linux; kept so the network
// manager pairs them as on every platform.
int transportStartup();
void transportCleanup();
}

// A circular intrusive list link; records start with one so the lists hold them without copies.
struct UdpListNode
{
    UdpListNode* next = nullptr;
    UdpListNode* previous = nullptr;
};

struct UdpList
{
    UdpListNode sentinel;

    UdpList() { clear(); }
    UdpList(const UdpList&) = delete;
    UdpList& operator=(const UdpList&) = delete;

    void clear() { sentinel.next = sentinel.previous = &sentinel; }
    UdpListNode* begin() { return sentinel.next; }
    UdpListNode* end() { return &sentinel; }
    UdpListNode* back() { return sentinel.previous; }
    bool empty() const { return sentinel.next == &sentinel; }
    size_t size() const;
    // Inserts node before position.
    static void insert(UdpListNode* position, UdpListNode* node);
    static UdpListNode* remove(UdpListNode* node);
    // Moves first..last (inclusive) before position.
    static void move(UdpListNode* position, UdpListNode* first, UdpListNode* last);
};

// Allocation of every transport record. The out-of-memory hook ends the process; payload buffers
// whose size a peer chooses never reach it (a refused buffer refuses the payload instead).
struct UdpMemoryHooks
{
    void* (*allocate)(size_t size) = nullptr;
    void (*release)(void* memory) = nullptr;
    void (*outOfMemory)() = nullptr;
};
// Null restores the defaults (malloc, free, log and abort).
void setUdpMemoryHooks(const UdpMemoryHooks* hooks);
void* udpAllocate(size_t size);
void* udpTryAllocate(size_t size);
void udpRelease(void* memory);

// The source of the service clock: milliseconds that wrap at 2^32. The default reads the
// process's network time; tests step their own.
class IUdpClock
{
public:
    virtual ~IUdpClock() = default;
    virtual uint32_t now() = 0;
};

// IPv4 address in network order and port in host order.
struct UdpAddress
{
    uint32_t host = 0;
    uint16_t port = 0;
    static constexpr uint32_t BROADCAST = 0xFFFFFFFFu;
    bool operator==(const UdpAddress& other) const { return host == other.host && port == other.port; }
};

struct RouteTag
{
    uint8_t bytes[udp::ROUTE_TAG_SIZE] = {};
};

struct UdpPacket
{
    static constexpr uint32_t FLAG_RELIABLE = 1u << 0;
    static constexpr uint32_t FLAG_UNSEQUENCED = 1u << 1;
    static constexpr uint32_t FLAG_NO_ALLOCATE = 1u << 2;
    static constexpr uint32_t FLAG_UNRELIABLE_FRAGMENT = 1u << 3;
    static constexpr uint32_t FLAG_SENT = 1u << 8;

    size_t referenceCount = 0;
    uint32_t flags = 0;
    uint8_t* data = nullptr;
    size_t dataLength = 0;
    void (*freeCallback)(UdpPacket* packet) = nullptr;
    void* userData = nullptr;

    // With FLAG_NO_ALLOCATE the packet points at the caller's bytes; else it gets its own length
    // bytes, filled from data when given. None only when the out-of-memory hook returns.
    static UdpPacket* create(const void* data, size_t length, uint32_t flags);
    // As create, but a refused allocation gives none without the out-of-memory hook; the bytes are
    // left unwritten when data is null.
    static UdpPacket* tryCreate(const void* data, size_t length, uint32_t flags);
    static void destroy(UdpPacket* packet);
};

struct UdpChannel
{
    uint16_t outgoingReliableSequenceNumber = 0;
    uint16_t outgoingUnreliableSequenceNumber = 0;
    uint16_t usedReliableWindows = 0;
    uint16_t reliableWindows[udp::RELIABLE_WINDOWS] = {};
    uint16_t incomingReliableSequenceNumber = 0;
    uint16_t incomingUnreliableSequenceNumber = 0;
    UdpList incomingReliableCommands;
    UdpList incomingUnreliableCommands;
};

struct UdpOutgoingCommand
{
    UdpListNode link;
    uint16_t reliableSequenceNumber = 0;
    uint16_t unreliableSequenceNumber = 0;
    uint32_t sentTime = 0;
    uint32_t roundTripTimeout = 0;
    uint32_t roundTripTimeoutLimit = 0;
    uint32_t fragmentOffset = 0;
    uint16_t fragmentLength = 0;
    uint16_t sendAttempts = 0;
    uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
    UdpPacket* packet = nullptr;
};

struct UdpIncomingCommand
{
    UdpListNode link;
    uint16_t reliableSequenceNumber = 0;
    uint16_t unreliableSequenceNumber = 0;
    uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
    uint32_t fragmentCount = 0;
    uint32_t fragmentsRemaining = 0;
    uint32_t* fragments = nullptr;
    UdpPacket* packet = nullptr;
};

struct UdpAcknowledgement
{
    UdpListNode link;
    uint32_t sentTime = 0;
    uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
};

enum class UdpPeerState : uint32_t
{
    Free = 0,
    Connecting = 1,
    AcceptingConnect = 2,
    ConnectPending = 3,
    ConnectSucceeded = 4,
    Connected = 5,
    DisconnectWhenIdle = 6,
    Disconnecting = 7,
    AcknowledgingDisconnect = 8,
    Closed = 9,
};

struct UdpPeer
{
    static constexpr uint16_t FLAG_DISPATCH = 1;

    UdpListNode dispatchLink;
    UdpHost* host = nullptr;
    uint16_t outgoingPeerID = udp::NO_PEER_ID;
    uint16_t incomingPeerID = 0;
    uint32_t connectID = 0;
    uint8_t outgoingSessionID = 0xFF;
    uint8_t incomingSessionID = 0xFF;
    UdpAddress address;
    UdpPeerState state = UdpPeerState::Free;
    UdpChannel* channels = nullptr;
    size_t channelCount = 0;
    uint32_t incomingBandwidth = 0;
    uint32_t outgoingBandwidth = 0;
    uint32_t incomingBandwidthThrottleEpoch = 0;
    uint32_t outgoingBandwidthThrottleEpoch = 0;
    uint32_t incomingDataTotal = 0;
    uint32_t outgoingDataTotal = 0;
    uint32_t lastSendTime = 0;
    uint32_t lastReceiveTime = 0;
    uint32_t nextTimeout = 0;
    uint32_t earliestTimeout = 0;
    uint32_t packetLossEpoch = 0;
    uint32_t packetsSent = 0;
    uint32_t packetsLost = 0;
    uint32_t packetLoss = 0;
    uint32_t packetLossVariance = 0;
    uint32_t packetThrottle = 32;
    uint32_t packetThrottleLimit = 32;
    uint32_t packetThrottleCounter = 0;
    uint32_t packetThrottleEpoch = 0;
    uint32_t packetThrottleAcceleration = 2;
    uint32_t packetThrottleDeceleration = 2;
    uint32_t packetThrottleInterval = 5000;
    uint32_t pingInterval = 500;
    uint32_t timeoutLimit = 32;
    uint32_t timeoutMinimum = 8000;
    uint32_t timeoutMaximum = 35000;
    uint32_t lastRoundTripTime = 500;
    uint32_t lowestRoundTripTime = 500;
    uint32_t lastRoundTripTimeVariance = 0;
    uint32_t highestRoundTripTimeVariance = 0;
    uint32_t roundTripTime = 500;
    uint32_t roundTripTimeVariance = 0;
    uint32_t mtu = udp::DEFAULT_MTU;
    uint32_t windowSize = udp::MAXIMUM_WINDOW_SIZE;
    uint32_t reliableDataInTransit = 0;
    uint16_t outgoingReliableSequenceNumber = 0;
    UdpList acknowledgements;
    UdpList sentReliableCommands;
    UdpList sentUnreliableCommands;
    UdpList outgoingCommands;
    UdpList dispatchedCommands;
    uint16_t flags = 0;
    uint16_t incomingUnsequencedGroup = 0;
    uint16_t outgoingUnsequencedGroup = 0;
    uint32_t unsequencedWindow[udp::UNSEQUENCED_WINDOW_SIZE / 32] = {};
    uint32_t eventData = 0;
    size_t totalWaitingData = 0;
    RouteTag* routeTag = nullptr;

    // Queues the packet as one command or as fragments; 0, or -1 with nothing queued (the caller
    // still owns the packet then).
    int send(uint8_t channelID, UdpPacket* packet);
    void disconnect(uint32_t data);
    void disconnectLater(uint32_t data);
    void disconnectNow(uint32_t data);
    void reset();
    // Queues a Ping on a connected peer.
    void ping();

    // The following serve the host's machinery.
    void resetQueues();
    UdpPacket* receive(uint8_t& channelID);
    void onConnect();
    void onDisconnect();
    UdpOutgoingCommand* queueOutgoingCommand(const uint8_t* block, UdpPacket* packet, uint32_t offset, uint16_t length);
    void setupOutgoingCommand(UdpOutgoingCommand* command);
    UdpAcknowledgement* queueAcknowledgement(const uint8_t* block, uint16_t sentTime);
    void dispatchIncomingReliableCommands(UdpChannel* channel);
    void dispatchIncomingUnreliableCommands(UdpChannel* channel, UdpIncomingCommand* keep);
    void updateRoundTripTime(uint32_t roundTripTime);
    bool isConnectedState() const { return state == UdpPeerState::Connected || state == UdpPeerState::DisconnectWhenIdle; }
    bool sameRouteTag(const uint8_t* tag) const;
};

enum class UdpEventKind : uint32_t
{
    None = 0,
    Connect = 1,
    Disconnect = 2,
    Receive = 3,
};

struct UdpEvent
{
    UdpEventKind kind = UdpEventKind::None;
    UdpPeer* peer = nullptr;
    uint8_t channelID = 0;
    uint32_t data = 0;
    UdpPacket* packet = nullptr;
};

// Sees every received datagram before parsing: 1 consumed, -1 failure of the pass, 0 parse it.
using UdpInterceptHook = int (*)(UdpHost* host, void* context);

struct UdpHost
{
    INetSocket socket;
    UdpAddress address;
    uint32_t incomingBandwidth = 0;
    uint32_t outgoingBandwidth = 0;
    uint32_t bandwidthThrottleEpoch = 0;
    uint32_t mtu = udp::DEFAULT_MTU;
    uint32_t randomSeed = 0;
    bool recalculateBandwidthLimits = false;
    UdpPeer* peers = nullptr;
    size_t peerCount = 0;
    size_t channelLimit = udp::MAXIMUM_CHANNEL_COUNT;
    uint32_t serviceTime = 0;
    UdpList dispatchQueue;
    bool continueSending = false;
    uint16_t headerFlags = 0;
    size_t packetSize = 0;
    uint8_t commands[udp::MAXIMUM_COMMANDS_PER_DATAGRAM][udp::COMMAND_BLOCK_SIZE] = {};
    size_t commandCount = 0;
    // Entry 0 is kept for the route prefix, so a prefixed datagram is sent from entry 0 and any
    // other from entry 1.
    NetBuffer buffers[udp::MAXIMUM_BUFFERS];
    size_t bufferCount = 0;
    uint8_t headerData[4] = {};
    uint8_t routePrefix[udp::ROUTE_PREFIX_SIZE] = {};
    uint8_t receiveBuffer[udp::RECEIVE_BUFFER_SIZE] = {};
    UdpAddress receivedAddress;
    uint8_t* receivedData = nullptr;
    size_t receivedDataLength = 0;
    uint32_t totalSentData = 0;
    uint32_t totalSentPackets = 0;
    uint32_t totalReceivedData = 0;
    uint32_t totalReceivedPackets = 0;
    UdpInterceptHook intercept = nullptr;
    void* interceptContext = nullptr;
    size_t connectedPeers = 0;
    size_t bandwidthLimitedPeers = 0;
    size_t duplicatePeers = udp::MAXIMUM_PEERS;
    size_t maximumPacketSize = udp::DEFAULT_MAXIMUM_PACKET_SIZE;
    size_t maximumWaitingData = udp::DEFAULT_MAXIMUM_WAITING_DATA;
    IUdpClock* clock = nullptr;

    // Opens the socket (bound to address when given) and the peer table; none for more than
    // 8,190 peers or when the socket cannot be opened or bound. clock may be null (network time).
    static UdpHost* create(const UdpAddress* address, size_t peerCount, IUdpClock* clock = nullptr);
    static void destroy(UdpHost* host);

    // Starts a connection; none when no slot is free.
    UdpPeer* connect(const UdpAddress& address, uint32_t data, const RouteTag* routeTag);
    // One pass: send, receive up to 256 datagrams, send. 0, or -1 on a socket failure.
    int service();
    // 1 with the event filled, 0 when none is pending.
    int nextEvent(UdpEvent& event);
    // Sends what is queued now, without timeout checks.
    void flush();
    void setRandomSeed(uint32_t seed) { randomSeed = seed; }
    void setIntercept(UdpInterceptHook hook, void* context)
    {
        intercept = hook;
        interceptContext = context;
    }

    // The following serve the peers' machinery.
    uint32_t now();
    int sendOutgoingCommands(bool checkForTimeouts);
    int receiveIncomingCommands();
    void bandwidthThrottle();
    void handleIncomingDatagram();
    void dispatchState(UdpPeer* peer, UdpPeerState state);
    void changeState(UdpPeer* peer, UdpPeerState state);
    void notifyDisconnect(UdpPeer* peer);

private:
    void sendAcknowledgements(UdpPeer* peer);
    bool checkTimeouts(UdpPeer* peer);
    bool checkOutgoingCommands(UdpPeer* peer);
    void removeSentUnreliableCommands(UdpPeer* peer);
    uint8_t removeSentReliableCommand(UdpPeer* peer, uint16_t reliableSequenceNumber, uint8_t channelID);
    UdpPeer* handleConnect(const uint8_t* block, const uint8_t* routeTag);
    int handleConnectReply(UdpPeer* peer, const uint8_t* block);
    int handleAcknowledge(UdpPeer* peer, const uint8_t* block);
    int handleDisconnect(UdpPeer* peer, const uint8_t* block);
    int handlePing(UdpPeer* peer);
    int handleSend(UdpPeer* peer, const uint8_t* block, const uint8_t*& current, const uint8_t* end);
    int handleSendUnsequenced(UdpPeer* peer, const uint8_t* block, const uint8_t*& current, const uint8_t* end);
    int handleSendFragment(UdpPeer* peer, const uint8_t* block, const uint8_t*& current, const uint8_t* end);
    int handleSendUnreliableFragment(UdpPeer* peer, const uint8_t* block, const uint8_t*& current, const uint8_t* end);
    int handleBandwidthLimit(UdpPeer* peer, const uint8_t* block);
    int handleThrottleConfig(UdpPeer* peer, const uint8_t* block);
};
