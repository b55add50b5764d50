#include "base/io/net/UdpHost.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/io/net/NetworkClock.h"
#include "base/misc/Log.h"

namespace udp_host_detail
{
void* defaultAllocate(size_t size)
{
    return std::malloc(size);
}

void defaultRelease(void* memory)
{
    std::free(memory);
}

void defaultOutOfMemory()
{
    Log::getInstance().printError("Error: Out of memory in the network transport\n");
    std::abort();
}

UdpMemoryHooks gHooks = {defaultAllocate, defaultRelease, defaultOutOfMemory};

const uint32_t gCommandSizes[udp::COMMAND_COUNT] = {0, 8, 48, 44, 8, 4, 6, 8, 24, 8, 12, 16, 24};

template <typename T> T* createRecord()
{
    void* memory = udpAllocate(sizeof(T));
    return memory != nullptr ? new (memory) T() : nullptr;
}

template <typename T> void destroyRecord(T* record)
{
    if (record == nullptr)
        return;
    record->~T();
    udpRelease(record);
}

class NetworkTimeClock final : public IUdpClock
{
public:
    uint32_t now() override { return NetworkClock::now(); }
};

NetworkTimeClock gNetworkTimeClock;

uint32_t clampValue(uint32_t value, uint32_t low, uint32_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// The window a peer may have in flight for the host's outgoing and the peer's incoming bandwidth.
uint32_t peerWindowSize(uint32_t hostOutgoing, uint32_t peerIncoming)
{
    uint32_t window;
    if (hostOutgoing == 0 && peerIncoming == 0)
        window = udp::MAXIMUM_WINDOW_SIZE;
    else if (hostOutgoing == 0 || peerIncoming == 0)
        window = ((hostOutgoing > peerIncoming ? hostOutgoing : peerIncoming) / udp::MAXIMUM_WINDOW_SIZE) *
                 udp::MINIMUM_WINDOW_SIZE;
    else
        window = ((hostOutgoing < peerIncoming ? hostOutgoing : peerIncoming) / udp::MAXIMUM_WINDOW_SIZE) *
                 udp::MINIMUM_WINDOW_SIZE;
    return clampValue(window, udp::MINIMUM_WINDOW_SIZE, udp::MAXIMUM_WINDOW_SIZE);
}

void releasePacketReference(UdpPacket* packet)
{
    if (packet == nullptr)
        return;
    --packet->referenceCount;
    if (packet->referenceCount == 0)
        UdpPacket::destroy(packet);
}

void resetOutgoingCommands(UdpList& list)
{
    while (!list.empty())
    {
        auto* command = reinterpret_cast<UdpOutgoingCommand*>(UdpList::remove(list.begin()));
        releasePacketReference(command->packet);
        destroyRecord(command);
    }
}

void freeIncomingCommand(UdpIncomingCommand* command)
{
    releasePacketReference(command->packet);
    if (command->fragments != nullptr)
        udpRelease(command->fragments);
    destroyRecord(command);
}

// Frees the records from first up to (not including) last, keeping keep.
void removeIncomingCommands(UdpListNode* first, UdpListNode* last, UdpIncomingCommand* keep)
{
    UdpListNode* node = first;
    while (node != last)
    {
        auto* command = reinterpret_cast<UdpIncomingCommand*>(node);
        node = node->next;
        if (command == keep)
            continue;
        UdpList::remove(&command->link);
        freeIncomingCommand(command);
    }
}

void resetIncomingCommands(UdpList& list)
{
    removeIncomingCommands(list.begin(), list.end(), nullptr);
}

enum class QueueResult
{
    Queued,
    Discarded,
    Refused,
};

// Windows of 4,096 sequence numbers, counted past a wrap of the channel's incoming number.
uint32_t sequenceWindow(uint16_t sequence, uint16_t current)
{
    uint32_t window = sequence / udp::RELIABLE_WINDOW_SIZE;
    if (sequence < current)
        window += udp::RELIABLE_WINDOWS;
    return window;
}

bool inReceiveWindow(uint16_t sequence, uint16_t current)
{
    uint32_t window = sequenceWindow(sequence, current);
    uint32_t currentWindow = current / udp::RELIABLE_WINDOW_SIZE;
    return window >= currentWindow && window < currentWindow + udp::FREE_RELIABLE_WINDOWS - 1;
}

uint8_t commandNumber(const uint8_t* block)
{
    return block[0] & udp::COMMAND_MASK;
}

// Queues a received payload on its channel. A fragment set (fragmentCount above 0) gets a
// reassembly packet of length bytes that stays unwritten until its fragments arrive.
QueueResult queueIncomingCommand(UdpPeer* peer, const uint8_t* block, const uint8_t* data, size_t length,
                                 uint32_t packetFlags, uint32_t fragmentCount, UdpIncomingCommand** queued)
{
    UdpHost* host = peer->host;
    UdpChannel* channel = &peer->channels[block[1]];
    uint16_t reliableSequenceNumber = 0;
    uint16_t unreliableSequenceNumber = 0;
    UdpListNode* position = nullptr;
    uint8_t number = commandNumber(block);
    if (queued != nullptr)
        *queued = nullptr;

    auto discard = [&]() { return fragmentCount > 0 ? QueueResult::Refused : QueueResult::Discarded; };

    if (peer->state == UdpPeerState::DisconnectWhenIdle)
        return discard();
    if (number != udp::COMMAND_SEND_UNSEQUENCED)
    {
        reliableSequenceNumber = udp::read16(block + 2);
        if (!inReceiveWindow(reliableSequenceNumber, channel->incomingReliableSequenceNumber))
            return discard();
    }

    uint16_t current = channel->incomingReliableSequenceNumber;
    switch (number)
    {
    case udp::COMMAND_SEND_FRAGMENT:
    case udp::COMMAND_SEND_RELIABLE:
        if (reliableSequenceNumber == current)
            return discard();
        for (position = channel->incomingReliableCommands.back(); position != channel->incomingReliableCommands.end();
             position = position->previous)
        {
            auto* incoming = reinterpret_cast<UdpIncomingCommand*>(position);
            if (reliableSequenceNumber >= current)
            {
                if (incoming->reliableSequenceNumber < current)
                    continue;
            }
            else if (incoming->reliableSequenceNumber >= current)
                break;
            if (incoming->reliableSequenceNumber <= reliableSequenceNumber)
            {
                if (incoming->reliableSequenceNumber < reliableSequenceNumber)
                    break;
                return discard();
            }
        }
        break;
    case udp::COMMAND_SEND_UNRELIABLE:
    case udp::COMMAND_SEND_UNRELIABLE_FRAGMENT:
        unreliableSequenceNumber = udp::read16(block + 4);
        if (reliableSequenceNumber == current && unreliableSequenceNumber <= channel->incomingUnreliableSequenceNumber)
            return discard();
        for (position = channel->incomingUnreliableCommands.back();
             position != channel->incomingUnreliableCommands.end(); position = position->previous)
        {
            auto* incoming = reinterpret_cast<UdpIncomingCommand*>(position);
            if (commandNumber(incoming->block) == udp::COMMAND_SEND_UNSEQUENCED)
                continue;
            if (reliableSequenceNumber >= current)
            {
                if (incoming->reliableSequenceNumber < current)
                    continue;
            }
            else if (incoming->reliableSequenceNumber >= current)
                break;
            if (incoming->reliableSequenceNumber < reliableSequenceNumber)
                break;
            if (incoming->reliableSequenceNumber > reliableSequenceNumber)
                continue;
            if (incoming->unreliableSequenceNumber <= unreliableSequenceNumber)
            {
                if (incoming->unreliableSequenceNumber < unreliableSequenceNumber)
                    break;
                return discard();
            }
        }
        break;
    case udp::COMMAND_SEND_UNSEQUENCED:
        position = channel->incomingUnreliableCommands.back();
        break;
    default:
        return discard();
    }

    if (peer->totalWaitingData >= host->maximumWaitingData)
        return QueueResult::Refused;

    // The packet's size and the bitmap's are the peer's choice: a refused allocation refuses the
    // payload, it must not end the process.
    UdpPacket* packet = UdpPacket::tryCreate(data, length, packetFlags);
    if (packet == nullptr)
        return QueueResult::Refused;
    uint32_t* fragments = nullptr;
    if (fragmentCount > 0)
    {
        if (fragmentCount > udp::MAXIMUM_FRAGMENT_COUNT)
        {
            UdpPacket::destroy(packet);
            return QueueResult::Refused;
        }
        size_t bitmapBytes = (fragmentCount + 31) / 32 * sizeof(uint32_t);
        fragments = static_cast<uint32_t*>(udpTryAllocate(bitmapBytes));
        if (fragments == nullptr)
        {
            UdpPacket::destroy(packet);
            return QueueResult::Refused;
        }
        std::memset(fragments, 0, bitmapBytes);
    }

    UdpIncomingCommand* incoming = createRecord<UdpIncomingCommand>();
    if (incoming == nullptr)
    {
        udpRelease(fragments);
        UdpPacket::destroy(packet);
        return QueueResult::Refused;
    }
    incoming->reliableSequenceNumber = reliableSequenceNumber;
    incoming->unreliableSequenceNumber = unreliableSequenceNumber;
    std::memcpy(incoming->block, block, udp::commandSize(number));
    incoming->fragmentCount = fragmentCount;
    incoming->fragmentsRemaining = fragmentCount;
    incoming->fragments = fragments;
    incoming->packet = packet;
    ++packet->referenceCount;
    peer->totalWaitingData += packet->dataLength;
    UdpList::insert(position->next, &incoming->link);
    if (queued != nullptr)
        *queued = incoming;

    switch (number)
    {
    case udp::COMMAND_SEND_FRAGMENT:
    case udp::COMMAND_SEND_RELIABLE:
        peer->dispatchIncomingReliableCommands(channel);
        break;
    default:
        peer->dispatchIncomingUnreliableCommands(channel, incoming);
        break;
    }
    return QueueResult::Queued;
}

void joinDispatchQueue(UdpPeer* peer)
{
    if ((peer->flags & UdpPeer::FLAG_DISPATCH) != 0)
        return;
    UdpList::insert(peer->host->dispatchQueue.end(), &peer->dispatchLink);
    peer->flags |= UdpPeer::FLAG_DISPATCH;
}

void moveToDispatched(UdpPeer* peer, UdpListNode* first, UdpListNode* stop)
{
    if (first == stop)
        return;
    UdpList::move(peer->dispatchedCommands.end(), first, stop->previous);
    joinDispatchQueue(peer);
}

UdpPeer* peerFromDispatchLink(UdpListNode* node)
{
    return reinterpret_cast<UdpPeer*>(reinterpret_cast<uint8_t*>(node) - offsetof(UdpPeer, dispatchLink));
}
}

using namespace udp_host_detail;

uint32_t udp::commandSize(uint8_t number)
{
    return number < COMMAND_COUNT ? gCommandSizes[number] : 0;
}

uint32_t udp::mulberry32(uint32_t state)
{
    uint32_t t = (state ^ (state >> 15)) * (state | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return t ^ (t >> 14);
}

int udp::transportStartup()
{
    NetworkClock::start();
    return 0;
}

void udp::transportCleanup()
{
}

size_t UdpList::size() const
{
    size_t count = 0;
    for (const UdpListNode* node = sentinel.next; node != &sentinel; node = node->next)
        ++count;
    return count;
}

void UdpList::insert(UdpListNode* position, UdpListNode* node)
{
    node->previous = position->previous;
    node->next = position;
    node->previous->next = node;
    position->previous = node;
}

UdpListNode* UdpList::remove(UdpListNode* node)
{
    node->previous->next = node->next;
    node->next->previous = node->previous;
    return node;
}

void UdpList::move(UdpListNode* position, UdpListNode* first, UdpListNode* last)
{
    first->previous->next = last->next;
    last->next->previous = first->previous;
    first->previous = position->previous;
    last->next = position;
    first->previous->next = first;
    position->previous = last;
}

void setUdpMemoryHooks(const UdpMemoryHooks* hooks)
{
    if (hooks == nullptr || hooks->allocate == nullptr || hooks->release == nullptr)
    {
        gHooks = {defaultAllocate, defaultRelease, defaultOutOfMemory};
        return;
    }
    gHooks = *hooks;
    if (gHooks.outOfMemory == nullptr)
        gHooks.outOfMemory = defaultOutOfMemory;
}

void* udpAllocate(size_t size)
{
    void* memory = gHooks.allocate(size);
    if (memory == nullptr)
        gHooks.outOfMemory();
    return memory;
}

void* udpTryAllocate(size_t size)
{
    return gHooks.allocate(size);
}

void udpRelease(void* memory)
{
    if (memory != nullptr)
        gHooks.release(memory);
}

UdpPacket* UdpPacket::create(const void* data, size_t length, uint32_t flags)
{
    UdpPacket* packet = createRecord<UdpPacket>();
    if (packet == nullptr)
        return nullptr;
    packet->flags = flags;
    packet->dataLength = length;
    if ((flags & FLAG_NO_ALLOCATE) != 0)
    {
        packet->data = static_cast<uint8_t*>(const_cast<void*>(data));
        return packet;
    }
    if (length > 0)
    {
        packet->data = static_cast<uint8_t*>(udpAllocate(length));
        if (packet->data == nullptr)
        {
            destroyRecord(packet);
            return nullptr;
        }
        if (data != nullptr)
            std::memcpy(packet->data, data, length);
    }
    return packet;
}

UdpPacket* UdpPacket::tryCreate(const void* data, size_t length, uint32_t flags)
{
    UdpPacket* packet = createRecord<UdpPacket>();
    if (packet == nullptr)
        return nullptr;
    packet->flags = flags & ~FLAG_NO_ALLOCATE;
    packet->dataLength = length;
    if (length > 0)
    {
        packet->data = static_cast<uint8_t*>(udpTryAllocate(length));
        if (packet->data == nullptr)
        {
            destroyRecord(packet);
            return nullptr;
        }
        if (data != nullptr)
            std::memcpy(packet->data, data, length);
    }
    return packet;
}

void UdpPacket::destroy(UdpPacket* packet)
{
    if (packet == nullptr)
        return;
    if (packet->freeCallback != nullptr)
        packet->freeCallback(packet);
    if ((packet->flags & FLAG_NO_ALLOCATE) == 0)
        udpRelease(packet->data);
    destroyRecord(packet);
}

UdpHost* UdpHost::create(const UdpAddress* address, size_t peerCount, IUdpClock* clock)
{
    if (peerCount > udp::MAXIMUM_PEERS)
        return nullptr;
    UdpHost* host = createRecord<UdpHost>();
    if (host == nullptr)
        return nullptr;
    host->clock = clock != nullptr ? clock : &gNetworkTimeClock;
    if (peerCount > 0)
    {
        void* memory = udpAllocate(peerCount * sizeof(UdpPeer));
        if (memory == nullptr)
        {
            destroyRecord(host);
            return nullptr;
        }
        host->peers = static_cast<UdpPeer*>(memory);
        for (size_t i = 0; i < peerCount; ++i)
            new (&host->peers[i]) UdpPeer();
    }
    host->peerCount = peerCount;

    bool opened = host->socket.create(INetSocket::KIND_DATAGRAM);
    if (opened && address != nullptr && !host->socket.bindAddress(address->host, address->port))
        opened = false;
    if (!opened)
    {
        destroy(host);
        return nullptr;
    }
    host->socket.setNonBlocking();
    host->socket.setBroadcast();
    host->socket.setBufferSizes(int32_t(udp::SOCKET_BUFFER_SIZE), int32_t(udp::SOCKET_BUFFER_SIZE));
    if (address != nullptr)
    {
        uint32_t boundHost = 0;
        uint16_t boundPort = 0;
        if (host->socket.getLocalAddress(boundHost, boundPort))
        {
            host->address.host = boundHost;
            host->address.port = boundPort;
        }
        else
            host->address = *address;
    }

    uint32_t timer = host->clock->now();
    uint32_t seed = uint32_t(reinterpret_cast<uintptr_t>(host)) + timer;
    host->randomSeed = (seed << 16) | (seed >> 16);

    for (size_t i = 0; i < peerCount; ++i)
    {
        UdpPeer* peer = &host->peers[i];
        peer->host = host;
        peer->incomingPeerID = uint16_t(i);
        peer->outgoingSessionID = 0xFF;
        peer->incomingSessionID = 0xFF;
        peer->reset();
    }
    return host;
}

void UdpHost::destroy(UdpHost* host)
{
    if (host == nullptr)
        return;
    host->socket.close();
    for (size_t i = 0; i < host->peerCount; ++i)
        host->peers[i].reset();
    if (host->peers != nullptr)
    {
        for (size_t i = 0; i < host->peerCount; ++i)
            host->peers[i].~UdpPeer();
        udpRelease(host->peers);
    }
    destroyRecord(host);
}

uint32_t UdpHost::now()
{
    return clock->now();
}

UdpPeer* UdpHost::connect(const UdpAddress& target, uint32_t data, const RouteTag* tag)
{
    UdpPeer* peer = nullptr;
    for (size_t i = 0; i < peerCount; ++i)
    {
        if (peers[i].state == UdpPeerState::Free)
        {
            peer = &peers[i];
            break;
        }
    }
    if (peer == nullptr)
        return nullptr;

    void* memory = udpAllocate(udp::CONNECT_CHANNEL_COUNT * sizeof(UdpChannel));
    if (memory == nullptr)
        return nullptr;
    peer->channels = static_cast<UdpChannel*>(memory);
    for (uint32_t i = 0; i < udp::CONNECT_CHANNEL_COUNT; ++i)
        new (&peer->channels[i]) UdpChannel();
    peer->channelCount = udp::CONNECT_CHANNEL_COUNT;
    peer->state = UdpPeerState::Connecting;
    peer->address = target;
    if (tag != nullptr)
    {
        peer->routeTag = createRecord<RouteTag>();
        if (peer->routeTag != nullptr)
            *peer->routeTag = *tag;
    }
    randomSeed += 0x6D2B79F5u;
    peer->connectID = udp::mulberry32(randomSeed);
    if (outgoingBandwidth == 0)
        peer->windowSize = udp::MAXIMUM_WINDOW_SIZE;
    else
        peer->windowSize = clampValue((outgoingBandwidth / udp::MAXIMUM_WINDOW_SIZE) * udp::MINIMUM_WINDOW_SIZE,
                                      udp::MINIMUM_WINDOW_SIZE, udp::MAXIMUM_WINDOW_SIZE);

    uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
    block[0] = udp::COMMAND_CONNECT | udp::FLAG_ACKNOWLEDGE;
    block[1] = udp::CONNECTION_CHANNEL;
    udp::write16(block + 4, peer->incomingPeerID);
    block[6] = peer->incomingSessionID;
    block[7] = peer->outgoingSessionID;
    udp::write32(block + 8, peer->mtu);
    udp::write32(block + 12, peer->windowSize);
    udp::write32(block + 16, uint32_t(peer->channelCount));
    udp::write32(block + 20, incomingBandwidth);
    udp::write32(block + 24, outgoingBandwidth);
    udp::write32(block + 28, peer->packetThrottleInterval);
    udp::write32(block + 32, peer->packetThrottleAcceleration);
    udp::write32(block + 36, peer->packetThrottleDeceleration);
    std::memcpy(block + 40, &peer->connectID, 4);
    udp::write32(block + 44, data);
    peer->queueOutgoingCommand(block, nullptr, 0, 0);
    return peer;
}

int UdpHost::service()
{
    serviceTime = now();
    if (udp::timeDifference(serviceTime, bandwidthThrottleEpoch) >= udp::BANDWIDTH_THROTTLE_INTERVAL)
        bandwidthThrottle();
    if (sendOutgoingCommands(true) < 0)
        return -1;
    if (receiveIncomingCommands() < 0)
        return -1;
    if (sendOutgoingCommands(true) < 0)
        return -1;
    return 0;
}

void UdpHost::flush()
{
    serviceTime = now();
    sendOutgoingCommands(false);
}

int UdpHost::receiveIncomingCommands()
{
    for (uint32_t count = 0; count < udp::MAXIMUM_DATAGRAMS_PER_PASS; ++count)
    {
        uint32_t fromHost = 0;
        uint16_t fromPort = 0;
        int32_t received = socket.receiveFrom(receiveBuffer, sizeof(receiveBuffer), fromHost, fromPort);
        if (received == INetSocket::WOULD_BLOCK || received == INetSocket::CONNECTION_RESET)
            return 0;
        // The receive reports a datagram's full length, so one above the buffer shows here.
        if (received < 0 || uint32_t(received) > sizeof(receiveBuffer))
            return -1;
        if (received == 0)
            return 0;
        receivedAddress.host = fromHost;
        receivedAddress.port = fromPort;
        receivedData = receiveBuffer;
        receivedDataLength = size_t(received);
        totalReceivedData += uint32_t(received);
        ++totalReceivedPackets;
        if (intercept != nullptr)
        {
            int result = intercept(this, interceptContext);
            if (result == 1)
                continue;
            if (result == -1)
                return -1;
        }
        handleIncomingDatagram();
    }
    return 0;
}

void UdpHost::dispatchState(UdpPeer* peer, UdpPeerState newState)
{
    changeState(peer, newState);
    joinDispatchQueue(peer);
}

void UdpHost::changeState(UdpPeer* peer, UdpPeerState newState)
{
    if (newState == UdpPeerState::Connected || newState == UdpPeerState::DisconnectWhenIdle)
        peer->onConnect();
    else
        peer->onDisconnect();
    peer->state = newState;
}

void UdpHost::notifyDisconnect(UdpPeer* peer)
{
    if (peer->state >= UdpPeerState::ConnectPending)
        recalculateBandwidthLimits = true;
    if (peer->state != UdpPeerState::Connecting && peer->state < UdpPeerState::ConnectSucceeded)
        peer->reset();
    else
    {
        peer->eventData = 0;
        dispatchState(peer, UdpPeerState::Closed);
    }
}

int UdpHost::nextEvent(UdpEvent& event)
{
    event = UdpEvent();
    while (!dispatchQueue.empty())
    {
        UdpPeer* peer = peerFromDispatchLink(UdpList::remove(dispatchQueue.begin()));
        peer->flags &= ~UdpPeer::FLAG_DISPATCH;
        switch (peer->state)
        {
        case UdpPeerState::ConnectPending:
        case UdpPeerState::ConnectSucceeded:
            changeState(peer, UdpPeerState::Connected);
            event.kind = UdpEventKind::Connect;
            event.peer = peer;
            event.data = peer->eventData;
            return 1;
        case UdpPeerState::Closed:
            recalculateBandwidthLimits = true;
            event.kind = UdpEventKind::Disconnect;
            event.peer = peer;
            event.data = peer->eventData;
            peer->reset();
            return 1;
        case UdpPeerState::Connected:
        {
            if (peer->dispatchedCommands.empty())
                continue;
            uint8_t channelID = 0;
            UdpPacket* packet = peer->receive(channelID);
            if (packet == nullptr)
                continue;
            event.kind = UdpEventKind::Receive;
            event.peer = peer;
            event.channelID = channelID;
            event.packet = packet;
            if (!peer->dispatchedCommands.empty())
                joinDispatchQueue(peer);
            return 1;
        }
        default:
            break;
        }
    }
    return 0;
}

// --- peers ---

bool UdpPeer::sameRouteTag(const uint8_t* tag) const
{
    if (routeTag == nullptr || tag == nullptr)
        return routeTag == nullptr && tag == nullptr;
    return std::memcmp(routeTag->bytes, tag, udp::ROUTE_TAG_SIZE) == 0;
}

void UdpPeer::onConnect()
{
    if (isConnectedState())
        return;
    if (incomingBandwidth != 0)
        ++host->bandwidthLimitedPeers;
    ++host->connectedPeers;
}

void UdpPeer::onDisconnect()
{
    if (!isConnectedState())
        return;
    if (incomingBandwidth != 0)
        --host->bandwidthLimitedPeers;
    --host->connectedPeers;
}

void UdpPeer::resetQueues()
{
    if ((flags & FLAG_DISPATCH) != 0)
    {
        UdpList::remove(&dispatchLink);
        flags &= ~FLAG_DISPATCH;
    }
    while (!acknowledgements.empty())
        destroyRecord(reinterpret_cast<UdpAcknowledgement*>(UdpList::remove(acknowledgements.begin())));
    resetOutgoingCommands(sentReliableCommands);
    resetOutgoingCommands(sentUnreliableCommands);
    resetOutgoingCommands(outgoingCommands);
    resetIncomingCommands(dispatchedCommands);
    if (channels != nullptr)
    {
        for (size_t i = 0; i < channelCount; ++i)
        {
            resetIncomingCommands(channels[i].incomingReliableCommands);
            resetIncomingCommands(channels[i].incomingUnreliableCommands);
            channels[i].~UdpChannel();
        }
        udpRelease(channels);
    }
    channels = nullptr;
    channelCount = 0;
}

void UdpPeer::reset()
{
    onDisconnect();
    outgoingPeerID = udp::NO_PEER_ID;
    connectID = 0;
    state = UdpPeerState::Free;
    incomingBandwidth = 0;
    outgoingBandwidth = 0;
    incomingBandwidthThrottleEpoch = 0;
    outgoingBandwidthThrottleEpoch = 0;
    incomingDataTotal = 0;
    outgoingDataTotal = 0;
    lastSendTime = 0;
    lastReceiveTime = 0;
    nextTimeout = 0;
    earliestTimeout = 0;
    packetLossEpoch = 0;
    packetsSent = 0;
    packetsLost = 0;
    packetLoss = 0;
    packetLossVariance = 0;
    packetThrottle = udp::PACKET_THROTTLE_SCALE;
    packetThrottleLimit = udp::PACKET_THROTTLE_SCALE;
    packetThrottleCounter = 0;
    packetThrottleEpoch = 0;
    packetThrottleAcceleration = 2;
    packetThrottleDeceleration = 2;
    packetThrottleInterval = 5000;
    pingInterval = 500;
    timeoutLimit = 32;
    timeoutMinimum = 8000;
    timeoutMaximum = 35000;
    lastRoundTripTime = 500;
    lowestRoundTripTime = 500;
    lastRoundTripTimeVariance = 0;
    highestRoundTripTimeVariance = 0;
    roundTripTime = 500;
    roundTripTimeVariance = 0;
    mtu = host->mtu;
    reliableDataInTransit = 0;
    outgoingReliableSequenceNumber = 0;
    windowSize = udp::MAXIMUM_WINDOW_SIZE;
    incomingUnsequencedGroup = 0;
    outgoingUnsequencedGroup = 0;
    eventData = 0;
    totalWaitingData = 0;
    flags &= FLAG_DISPATCH;
    destroyRecord(routeTag);
    routeTag = nullptr;
    std::memset(unsequencedWindow, 0, sizeof(unsequencedWindow));
    resetQueues();
}

UdpPacket* UdpPeer::receive(uint8_t& channelID)
{
    if (dispatchedCommands.empty())
        return nullptr;
    auto* incoming = reinterpret_cast<UdpIncomingCommand*>(UdpList::remove(dispatchedCommands.begin()));
    channelID = incoming->block[1];
    UdpPacket* packet = incoming->packet;
    --packet->referenceCount;
    if (incoming->fragments != nullptr)
        udpRelease(incoming->fragments);
    destroyRecord(incoming);
    totalWaitingData -= packet->dataLength;
    return packet;
}

void UdpPeer::ping()
{
    if (state != UdpPeerState::Connected)
        return;
    uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
    block[0] = udp::COMMAND_PING | udp::FLAG_ACKNOWLEDGE;
    block[1] = udp::CONNECTION_CHANNEL;
    queueOutgoingCommand(block, nullptr, 0, 0);
}

void UdpPeer::disconnect(uint32_t data)
{
    if (state == UdpPeerState::Free || state == UdpPeerState::Disconnecting ||
        state == UdpPeerState::AcknowledgingDisconnect || state == UdpPeerState::Closed)
        return;
    resetQueues();
    uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
    block[0] = udp::COMMAND_DISCONNECT;
    block[1] = udp::CONNECTION_CHANNEL;
    udp::write32(block + 4, data);
    block[0] |= isConnectedState() ? udp::FLAG_ACKNOWLEDGE : udp::FLAG_UNSEQUENCED;
    queueOutgoingCommand(block, nullptr, 0, 0);
    if (isConnectedState())
    {
        onDisconnect();
        state = UdpPeerState::Disconnecting;
    }
    else
    {
        host->flush();
        reset();
    }
}

void UdpPeer::disconnectLater(uint32_t data)
{
    if (isConnectedState() && !(outgoingCommands.empty() && sentReliableCommands.empty()))
    {
        state = UdpPeerState::DisconnectWhenIdle;
        eventData = data;
    }
    else
        disconnect(data);
}

void UdpPeer::disconnectNow(uint32_t data)
{
    if (state == UdpPeerState::Free)
        return;
    if (state != UdpPeerState::Closed && state != UdpPeerState::Disconnecting)
    {
        resetQueues();
        uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
        block[0] = udp::COMMAND_DISCONNECT | udp::FLAG_UNSEQUENCED;
        block[1] = udp::CONNECTION_CHANNEL;
        udp::write32(block + 4, data);
        queueOutgoingCommand(block, nullptr, 0, 0);
        host->flush();
    }
    reset();
}

UdpAcknowledgement* UdpPeer::queueAcknowledgement(const uint8_t* block, uint16_t sentTime)
{
    uint8_t channelID = block[1];
    if (channelID < channelCount)
    {
        UdpChannel* channel = &channels[channelID];
        uint16_t sequence = udp::read16(block + 2);
        uint32_t window = sequenceWindow(sequence, channel->incomingReliableSequenceNumber);
        uint32_t currentWindow = channel->incomingReliableSequenceNumber / udp::RELIABLE_WINDOW_SIZE;
        // Acknowledging this far ahead would let the sender reuse the window still being received.
        if (window >= currentWindow + udp::FREE_RELIABLE_WINDOWS - 1 && window <= currentWindow + udp::FREE_RELIABLE_WINDOWS)
            return nullptr;
    }
    UdpAcknowledgement* acknowledgement = createRecord<UdpAcknowledgement>();
    if (acknowledgement == nullptr)
        return nullptr;
    outgoingDataTotal += 8;
    acknowledgement->sentTime = sentTime;
    std::memcpy(acknowledgement->block, block, udp::commandSize(commandNumber(block)));
    UdpList::insert(acknowledgements.end(), &acknowledgement->link);
    return acknowledgement;
}

void UdpPeer::dispatchIncomingReliableCommands(UdpChannel* channel)
{
    UdpListNode* node = channel->incomingReliableCommands.begin();
    for (; node != channel->incomingReliableCommands.end(); node = node->next)
    {
        auto* incoming = reinterpret_cast<UdpIncomingCommand*>(node);
        if (incoming->fragmentsRemaining > 0 ||
            incoming->reliableSequenceNumber != uint16_t(channel->incomingReliableSequenceNumber + 1))
            break;
        channel->incomingReliableSequenceNumber = incoming->reliableSequenceNumber;
        if (incoming->fragmentCount > 0)
            channel->incomingReliableSequenceNumber += uint16_t(incoming->fragmentCount - 1);
    }
    if (node == channel->incomingReliableCommands.begin())
        return;
    channel->incomingUnreliableSequenceNumber = 0;
    moveToDispatched(this, channel->incomingReliableCommands.begin(), node);
    if (!channel->incomingUnreliableCommands.empty())
        dispatchIncomingUnreliableCommands(channel, nullptr);
}

void UdpPeer::dispatchIncomingUnreliableCommands(UdpChannel* channel, UdpIncomingCommand* keep)
{
    UdpList& list = channel->incomingUnreliableCommands;
    UdpList stale;
    UdpListNode* runStart = list.begin();
    UdpListNode* node = list.begin();
    while (node != list.end())
    {
        auto* incoming = reinterpret_cast<UdpIncomingCommand*>(node);
        UdpListNode* next = node->next;
        if (commandNumber(incoming->block) == udp::COMMAND_SEND_UNSEQUENCED)
        {
            node = next;
            continue;
        }
        uint16_t current = channel->incomingReliableSequenceNumber;
        if (incoming->reliableSequenceNumber == current)
        {
            if (incoming->fragmentsRemaining == 0)
            {
                channel->incomingUnreliableSequenceNumber = incoming->unreliableSequenceNumber;
                node = next;
                continue;
            }
            // An incomplete set waits; what came before it goes out.
            moveToDispatched(this, runStart, node);
            runStart = next;
            node = next;
            continue;
        }
        if (inReceiveWindow(incoming->reliableSequenceNumber, current))
            break;
        moveToDispatched(this, runStart, node);
        if (incoming != keep)
        {
            UdpList::remove(node);
            UdpList::insert(stale.end(), node);
        }
        runStart = next;
        node = next;
    }
    moveToDispatched(this, runStart, node);
    resetIncomingCommands(stale);
}

// --- parsing ---

void UdpHost::handleIncomingDatagram()
{
    uint8_t* data = receivedData;
    size_t length = receivedDataLength;
    if (length < 2)
        return;
    const uint8_t* tag = nullptr;
    if (length >= udp::ROUTE_PREFIX_SIZE + 2 && data[0] == 0xFF && data[1] == 0xFF)
    {
        tag = data + 2;
        data += udp::ROUTE_PREFIX_SIZE;
        length -= udp::ROUTE_PREFIX_SIZE;
        receivedData = data;
        receivedDataLength = length;
    }
    uint16_t peerWord = udp::read16(data);
    uint8_t sessionID = uint8_t((peerWord & udp::HEADER_SESSION_MASK) >> udp::HEADER_SESSION_SHIFT);
    uint16_t peerID = peerWord & udp::HEADER_PEER_ID_MASK;
    bool hasSentTime = (peerWord & udp::HEADER_FLAG_SENT_TIME) != 0;
    size_t headerSize = hasSentTime ? 4 : 2;
    if (length < headerSize)
        return;

    UdpPeer* peer = nullptr;
    if (peerID != udp::NO_PEER_ID)
    {
        if (peerID >= peerCount)
            return;
        peer = &peers[peerID];
        if (peer->state == UdpPeerState::Free || peer->state == UdpPeerState::Closed)
            return;
        if (!(receivedAddress == peer->address) && peer->address.host != UdpAddress::BROADCAST)
            return;
        if (peer->outgoingPeerID < udp::NO_PEER_ID && sessionID != peer->incomingSessionID)
            return;
        if (!peer->sameRouteTag(tag))
            return;
        peer->address = receivedAddress;
        peer->incomingDataTotal += uint32_t(length);
    }

    uint16_t sentTime = hasSentTime ? udp::read16(data + 2) : 0;
    const uint8_t* current = data + headerSize;
    const uint8_t* end = data + length;
    while (current < end)
    {
        if (size_t(end - current) < 4)
            break;
        const uint8_t* block = current;
        uint8_t number = commandNumber(block);
        if (number == udp::COMMAND_NONE || number >= udp::COMMAND_COUNT)
            break;
        uint32_t size = udp::commandSize(number);
        if (size > size_t(end - current))
            break;
        current += size;
        if (peer == nullptr && number != udp::COMMAND_CONNECT)
            break;

        int result = 0;
        switch (number)
        {
        case udp::COMMAND_ACK:
            result = handleAcknowledge(peer, block);
            break;
        case udp::COMMAND_CONNECT:
            if (peer != nullptr)
                result = -1;
            else
            {
                peer = handleConnect(block, tag);
                result = peer == nullptr ? -1 : 0;
            }
            break;
        case udp::COMMAND_CONNECT_REPLY:
            result = handleConnectReply(peer, block);
            break;
        case udp::COMMAND_DISCONNECT:
            result = handleDisconnect(peer, block);
            break;
        case udp::COMMAND_PING:
            result = handlePing(peer);
            break;
        case udp::COMMAND_SEND_RELIABLE:
        case udp::COMMAND_SEND_UNRELIABLE:
            result = handleSend(peer, block, current, end);
            break;
        case udp::COMMAND_SEND_UNSEQUENCED:
            result = handleSendUnsequenced(peer, block, current, end);
            break;
        case udp::COMMAND_SEND_FRAGMENT:
            result = handleSendFragment(peer, block, current, end);
            break;
        case udp::COMMAND_SEND_UNRELIABLE_FRAGMENT:
            result = handleSendUnreliableFragment(peer, block, current, end);
            break;
        case udp::COMMAND_BANDWIDTH_LIMIT:
            result = handleBandwidthLimit(peer, block);
            break;
        case udp::COMMAND_THROTTLE_CONFIG:
            result = handleThrottleConfig(peer, block);
            break;
        default:
            result = -1;
            break;
        }
        if (result != 0)
            break;

        if ((block[0] & udp::FLAG_ACKNOWLEDGE) == 0)
            continue;
        if (!hasSentTime)
            break;
        switch (peer->state)
        {
        case UdpPeerState::Free:
        case UdpPeerState::AcceptingConnect:
        case UdpPeerState::Disconnecting:
        case UdpPeerState::Closed:
            break;
        case UdpPeerState::AcknowledgingDisconnect:
            if (number == udp::COMMAND_DISCONNECT)
                peer->queueAcknowledgement(block, sentTime);
            break;
        default:
            peer->queueAcknowledgement(block, sentTime);
            break;
        }
    }
}

UdpPeer* UdpHost::handleConnect(const uint8_t* block, const uint8_t* tag)
{
    uint32_t requestedChannels = udp::read32(block + 16);
    if (requestedChannels < udp::MINIMUM_CHANNEL_COUNT || requestedChannels > udp::MAXIMUM_CHANNEL_COUNT)
        return nullptr;
    uint32_t connectID = 0;
    std::memcpy(&connectID, block + 40, 4);

    UdpPeer* peer = nullptr;
    size_t duplicates = 0;
    for (size_t i = 0; i < peerCount; ++i)
    {
        UdpPeer* candidate = &peers[i];
        if (candidate->state == UdpPeerState::Free)
        {
            if (peer == nullptr)
                peer = candidate;
        }
        else if (candidate->state != UdpPeerState::Connecting && candidate->address.host == receivedAddress.host)
        {
            if (candidate->address.port == receivedAddress.port && candidate->connectID == connectID &&
                candidate->sameRouteTag(tag))
                return nullptr;
            ++duplicates;
        }
    }
    if (peer == nullptr || duplicates >= duplicatePeers)
        return nullptr;

    size_t channels = requestedChannels < channelLimit ? requestedChannels : channelLimit;
    void* memory = udpAllocate(channels * sizeof(UdpChannel));
    if (memory == nullptr)
        return nullptr;
    peer->channels = static_cast<UdpChannel*>(memory);
    for (size_t i = 0; i < channels; ++i)
        new (&peer->channels[i]) UdpChannel();
    peer->channelCount = channels;
    peer->state = UdpPeerState::AcceptingConnect;
    peer->connectID = connectID;
    peer->address = receivedAddress;
    peer->outgoingPeerID = udp::read16(block + 4);
    peer->incomingBandwidth = udp::read32(block + 20);
    peer->outgoingBandwidth = udp::read32(block + 24);
    peer->packetThrottleInterval = udp::read32(block + 28);
    peer->packetThrottleAcceleration = udp::read32(block + 32);
    peer->packetThrottleDeceleration = udp::read32(block + 36);
    peer->eventData = udp::read32(block + 44);
    if (tag != nullptr)
    {
        peer->routeTag = createRecord<RouteTag>();
        if (peer->routeTag != nullptr)
            std::memcpy(peer->routeTag->bytes, tag, udp::ROUTE_TAG_SIZE);
    }

    // A new connection on a reused slot takes session ids its predecessor did not use, so the
    // stale connection's datagrams are dropped.
    uint8_t incomingSession = block[6] == 0xFF ? peer->outgoingSessionID : block[6];
    incomingSession = uint8_t((incomingSession + 1) & 3);
    if (incomingSession == peer->outgoingSessionID)
        incomingSession = uint8_t((incomingSession + 1) & 3);
    peer->outgoingSessionID = incomingSession;
    uint8_t outgoingSession = block[7] == 0xFF ? peer->incomingSessionID : block[7];
    outgoingSession = uint8_t((outgoingSession + 1) & 3);
    if (outgoingSession == peer->incomingSessionID)
        outgoingSession = uint8_t((outgoingSession + 1) & 3);
    peer->incomingSessionID = outgoingSession;

    peer->mtu = clampValue(udp::read32(block + 8), udp::MINIMUM_MTU, udp::MAXIMUM_MTU);
    peer->windowSize = peerWindowSize(outgoingBandwidth, peer->incomingBandwidth);

    uint32_t offeredWindow = incomingBandwidth == 0
                                 ? udp::MAXIMUM_WINDOW_SIZE
                                 : (incomingBandwidth / udp::MAXIMUM_WINDOW_SIZE) * udp::MINIMUM_WINDOW_SIZE;
    uint32_t requestedWindow = udp::read32(block + 12);
    if (offeredWindow > requestedWindow)
        offeredWindow = requestedWindow;
    offeredWindow = clampValue(offeredWindow, udp::MINIMUM_WINDOW_SIZE, udp::MAXIMUM_WINDOW_SIZE);

    uint8_t reply[udp::COMMAND_BLOCK_SIZE] = {};
    reply[0] = udp::COMMAND_CONNECT_REPLY | udp::FLAG_ACKNOWLEDGE;
    reply[1] = udp::CONNECTION_CHANNEL;
    udp::write16(reply + 4, peer->incomingPeerID);
    reply[6] = incomingSession;
    reply[7] = outgoingSession;
    udp::write32(reply + 8, peer->mtu);
    udp::write32(reply + 12, offeredWindow);
    udp::write32(reply + 16, uint32_t(channels));
    udp::write32(reply + 20, incomingBandwidth);
    udp::write32(reply + 24, outgoingBandwidth);
    udp::write32(reply + 28, peer->packetThrottleInterval);
    udp::write32(reply + 32, peer->packetThrottleAcceleration);
    udp::write32(reply + 36, peer->packetThrottleDeceleration);
    std::memcpy(reply + 40, &peer->connectID, 4);
    peer->queueOutgoingCommand(reply, nullptr, 0, 0);
    return peer;
}

int UdpHost::handleConnectReply(UdpPeer* peer, const uint8_t* block)
{
    if (peer->state != UdpPeerState::Connecting)
        return 0;
    uint32_t channels = udp::read32(block + 16);
    if (channels < udp::MINIMUM_CHANNEL_COUNT || channels > udp::MAXIMUM_CHANNEL_COUNT ||
        udp::read32(block + 28) != peer->packetThrottleInterval ||
        udp::read32(block + 32) != peer->packetThrottleAcceleration ||
        udp::read32(block + 36) != peer->packetThrottleDeceleration || std::memcmp(block + 40, &peer->connectID, 4) != 0)
    {
        peer->eventData = 0;
        dispatchState(peer, UdpPeerState::Closed);
        return -1;
    }
    removeSentReliableCommand(peer, 1, udp::CONNECTION_CHANNEL);
    if (channels < peer->channelCount)
        peer->channelCount = channels;
    peer->outgoingPeerID = udp::read16(block + 4);
    peer->incomingSessionID = block[6];
    peer->outgoingSessionID = block[7];
    uint32_t replyMtu = clampValue(udp::read32(block + 8), udp::MINIMUM_MTU, udp::MAXIMUM_MTU);
    if (replyMtu < peer->mtu)
        peer->mtu = replyMtu;
    uint32_t replyWindow = clampValue(udp::read32(block + 12), udp::MINIMUM_WINDOW_SIZE, udp::MAXIMUM_WINDOW_SIZE);
    if (replyWindow < peer->windowSize)
        peer->windowSize = replyWindow;
    peer->incomingBandwidth = udp::read32(block + 20);
    peer->outgoingBandwidth = udp::read32(block + 24);
    recalculateBandwidthLimits = true;
    dispatchState(peer, UdpPeerState::ConnectSucceeded);
    return 0;
}

int UdpHost::handleAcknowledge(UdpPeer* peer, const uint8_t* block)
{
    if (peer->state == UdpPeerState::Free || peer->state == UdpPeerState::Closed)
        return 0;
    uint32_t receivedSentTime = udp::read16(block + 6);
    receivedSentTime |= serviceTime & 0xFFFF0000u;
    if ((receivedSentTime & 0x8000u) > (serviceTime & 0x8000u))
        receivedSentTime -= 0x10000u;
    if (udp::timeLess(serviceTime, receivedSentTime))
        return 0;
    uint32_t roundTripTime = udp::timeDifference(serviceTime, receivedSentTime);
    if (roundTripTime < 1)
        roundTripTime = 1;
    peer->updateRoundTripTime(roundTripTime);
    peer->lastReceiveTime = serviceTime != 0 ? serviceTime : 1;
    peer->earliestTimeout = 0;

    uint8_t removed = removeSentReliableCommand(peer, udp::read16(block + 4), block[1]);
    switch (peer->state)
    {
    case UdpPeerState::AcceptingConnect:
        if (removed != udp::COMMAND_CONNECT_REPLY)
            return -1;
        recalculateBandwidthLimits = true;
        dispatchState(peer, UdpPeerState::ConnectPending);
        break;
    case UdpPeerState::Disconnecting:
        if (removed != udp::COMMAND_DISCONNECT)
            return -1;
        notifyDisconnect(peer);
        break;
    case UdpPeerState::DisconnectWhenIdle:
        if (peer->outgoingCommands.empty() && peer->sentReliableCommands.empty())
            peer->disconnect(peer->eventData);
        break;
    default:
        break;
    }
    return 0;
}

int UdpHost::handleDisconnect(UdpPeer* peer, const uint8_t* block)
{
    if (peer->state == UdpPeerState::Free || peer->state == UdpPeerState::Closed ||
        peer->state == UdpPeerState::AcknowledgingDisconnect)
        return 0;
    peer->resetQueues();
    if (peer->state == UdpPeerState::ConnectSucceeded || peer->state == UdpPeerState::Disconnecting ||
        peer->state == UdpPeerState::Connecting)
        dispatchState(peer, UdpPeerState::Closed);
    else if (!peer->isConnectedState())
    {
        if (peer->state == UdpPeerState::ConnectPending)
            recalculateBandwidthLimits = true;
        peer->reset();
    }
    else if ((block[0] & udp::FLAG_ACKNOWLEDGE) != 0)
        changeState(peer, UdpPeerState::AcknowledgingDisconnect);
    else
        dispatchState(peer, UdpPeerState::Closed);
    if (peer->state != UdpPeerState::Free)
        peer->eventData = udp::read32(block + 4);
    return 0;
}

int UdpHost::handlePing(UdpPeer* peer)
{
    return peer->isConnectedState() ? 0 : -1;
}

int UdpHost::handleSend(UdpPeer* peer, const uint8_t* block, const uint8_t*& current, const uint8_t* end)
{
    if (block[1] >= peer->channelCount || !peer->isConnectedState())
        return -1;
    bool reliable = commandNumber(block) == udp::COMMAND_SEND_RELIABLE;
    size_t dataLength = udp::read16(block + (reliable ? 4 : 6));
    if (dataLength > maximumPacketSize || dataLength > size_t(end - current))
        return -1;
    const uint8_t* payload = current;
    current += dataLength;
    QueueResult result = queueIncomingCommand(peer, block, payload, dataLength,
                                              reliable ? UdpPacket::FLAG_RELIABLE : 0, 0, nullptr);
    return result == QueueResult::Refused ? -1 : 0;
}

int UdpHost::handleSendUnsequenced(UdpPeer* peer, const uint8_t* block, const uint8_t*& current, const uint8_t* end)
{
    if (block[1] >= peer->channelCount || !peer->isConnectedState())
        return -1;
    size_t dataLength = udp::read16(block + 6);
    if (dataLength > maximumPacketSize || dataLength > size_t(end - current))
        return -1;
    const uint8_t* payload = current;
    current += dataLength;

    uint32_t group = udp::read16(block + 4);
    uint32_t index = group % udp::UNSEQUENCED_WINDOW_SIZE;
    uint32_t widened = group < peer->incomingUnsequencedGroup ? group + 0x10000u : group;
    if (widened >= uint32_t(peer->incomingUnsequencedGroup) + udp::FREE_UNSEQUENCED_WINDOWS * udp::UNSEQUENCED_WINDOW_SIZE)
        return 0;
    uint16_t base = uint16_t(group - index);
    if (base != peer->incomingUnsequencedGroup)
    {
        peer->incomingUnsequencedGroup = base;
        std::memset(peer->unsequencedWindow, 0, sizeof(peer->unsequencedWindow));
    }
    else if ((peer->unsequencedWindow[index / 32] & (1u << (index % 32))) != 0)
        return 0;

    QueueResult result =
        queueIncomingCommand(peer, block, payload, dataLength, UdpPacket::FLAG_UNSEQUENCED, 0, nullptr);
    if (result == QueueResult::Refused)
        return -1;
    if (result == QueueResult::Queued)
        peer->unsequencedWindow[index / 32] |= 1u << (index % 32);
    return 0;
}

namespace udp_host_detail
{
// The fragment checks shared by both kinds of fragment; false stops the datagram.
bool validFragment(const UdpHost* host, const uint8_t* block, uint32_t fragmentLength)
{
    uint32_t fragmentCount = udp::read32(block + 8);
    uint32_t fragmentNumber = udp::read32(block + 12);
    uint32_t totalLength = udp::read32(block + 16);
    uint32_t fragmentOffset = udp::read32(block + 20);
    return fragmentCount <= udp::MAXIMUM_FRAGMENT_COUNT && fragmentNumber < fragmentCount &&
           totalLength <= host->maximumPacketSize && fragmentOffset < totalLength &&
           fragmentLength <= totalLength - fragmentOffset;
}

// Records one fragment in its set; true when the set became complete.
bool addFragment(UdpIncomingCommand* set, const uint8_t* block, const uint8_t* data, uint32_t fragmentLength)
{
    uint32_t fragmentNumber = udp::read32(block + 12);
    uint32_t fragmentOffset = udp::read32(block + 20);
    uint32_t bit = 1u << (fragmentNumber % 32);
    if ((set->fragments[fragmentNumber / 32] & bit) != 0)
        return false;
    --set->fragmentsRemaining;
    set->fragments[fragmentNumber / 32] |= bit;
    size_t total = set->packet->dataLength;
    if (fragmentOffset + size_t(fragmentLength) > total)
        fragmentLength = uint32_t(total - fragmentOffset);
    std::memcpy(set->packet->data + fragmentOffset, data, fragmentLength);
    return set->fragmentsRemaining == 0;
}
}

int UdpHost::handleSendFragment(UdpPeer* peer, const uint8_t* block, const uint8_t*& current, const uint8_t* end)
{
    if (block[1] >= peer->channelCount || !peer->isConnectedState())
        return -1;
    uint32_t fragmentLength = udp::read16(block + 6);
    if (fragmentLength > maximumPacketSize || fragmentLength > size_t(end - current))
        return -1;
    const uint8_t* data = current;
    current += fragmentLength;

    UdpChannel* channel = &peer->channels[block[1]];
    uint16_t startSequence = udp::read16(block + 4);
    if (!inReceiveWindow(startSequence, channel->incomingReliableSequenceNumber))
        return 0;
    if (!validFragment(this, block, fragmentLength))
        return -1;
    uint32_t fragmentCount = udp::read32(block + 8);
    uint32_t totalLength = udp::read32(block + 16);

    UdpIncomingCommand* set = nullptr;
    uint16_t incoming = channel->incomingReliableSequenceNumber;
    for (UdpListNode* node = channel->incomingReliableCommands.back(); node != channel->incomingReliableCommands.end();
         node = node->previous)
    {
        auto* candidate = reinterpret_cast<UdpIncomingCommand*>(node);
        if (startSequence >= incoming)
        {
            if (candidate->reliableSequenceNumber < incoming)
                continue;
        }
        else if (candidate->reliableSequenceNumber >= incoming)
            break;
        if (candidate->reliableSequenceNumber <= startSequence)
        {
            if (candidate->reliableSequenceNumber < startSequence)
                break;
            if (commandNumber(candidate->block) != udp::COMMAND_SEND_FRAGMENT ||
                totalLength != candidate->packet->dataLength || fragmentCount != candidate->fragmentCount)
                return -1;
            set = candidate;
            break;
        }
    }
    if (set == nullptr)
    {
        uint8_t setBlock[udp::COMMAND_BLOCK_SIZE];
        std::memcpy(setBlock, block, udp::commandSize(udp::COMMAND_SEND_FRAGMENT));
        udp::write16(setBlock + 2, startSequence);
        if (queueIncomingCommand(peer, setBlock, nullptr, totalLength, UdpPacket::FLAG_RELIABLE, fragmentCount, &set) !=
            QueueResult::Queued)
            return -1;
    }
    if (addFragment(set, block, data, fragmentLength))
        peer->dispatchIncomingReliableCommands(channel);
    return 0;
}

int UdpHost::handleSendUnreliableFragment(UdpPeer* peer, const uint8_t* block, const uint8_t*& current,
                                          const uint8_t* end)
{
    if (block[1] >= peer->channelCount || !peer->isConnectedState())
        return -1;
    uint32_t fragmentLength = udp::read16(block + 6);
    if (fragmentLength > maximumPacketSize || fragmentLength > size_t(end - current))
        return -1;
    const uint8_t* data = current;
    current += fragmentLength;

    UdpChannel* channel = &peer->channels[block[1]];
    uint16_t reliableSequence = udp::read16(block + 2);
    uint16_t startSequence = udp::read16(block + 4);
    uint16_t incoming = channel->incomingReliableSequenceNumber;
    if (!inReceiveWindow(reliableSequence, incoming))
        return 0;
    if (reliableSequence == incoming && startSequence <= channel->incomingUnreliableSequenceNumber)
        return 0;
    if (!validFragment(this, block, fragmentLength))
        return -1;
    uint32_t fragmentCount = udp::read32(block + 8);
    uint32_t totalLength = udp::read32(block + 16);

    UdpIncomingCommand* set = nullptr;
    for (UdpListNode* node = channel->incomingUnreliableCommands.back();
         node != channel->incomingUnreliableCommands.end(); node = node->previous)
    {
        auto* candidate = reinterpret_cast<UdpIncomingCommand*>(node);
        if (commandNumber(candidate->block) == udp::COMMAND_SEND_UNSEQUENCED)
            continue;
        if (reliableSequence >= incoming)
        {
            if (candidate->reliableSequenceNumber < incoming)
                continue;
        }
        else if (candidate->reliableSequenceNumber >= incoming)
            break;
        if (candidate->reliableSequenceNumber < reliableSequence)
            break;
        if (candidate->reliableSequenceNumber > reliableSequence)
            continue;
        if (candidate->unreliableSequenceNumber <= startSequence)
        {
            if (candidate->unreliableSequenceNumber < startSequence)
                break;
            if (commandNumber(candidate->block) != udp::COMMAND_SEND_UNRELIABLE_FRAGMENT ||
                totalLength != candidate->packet->dataLength || fragmentCount != candidate->fragmentCount)
                return -1;
            set = candidate;
            break;
        }
    }
    if (set == nullptr)
    {
        if (queueIncomingCommand(peer, block, nullptr, totalLength, UdpPacket::FLAG_UNRELIABLE_FRAGMENT, fragmentCount,
                                 &set) != QueueResult::Queued)
            return -1;
        // Queuing may already have delivered or dropped records around it, never the new set.
    }
    if (addFragment(set, block, data, fragmentLength))
        peer->dispatchIncomingUnreliableCommands(channel, nullptr);
    return 0;
}

int UdpHost::handleBandwidthLimit(UdpPeer* peer, const uint8_t* block)
{
    if (!peer->isConnectedState())
        return -1;
    if (peer->incomingBandwidth != 0)
        --bandwidthLimitedPeers;
    peer->incomingBandwidth = udp::read32(block + 4);
    peer->outgoingBandwidth = udp::read32(block + 8);
    if (peer->incomingBandwidth != 0)
        ++bandwidthLimitedPeers;
    peer->windowSize = peerWindowSize(outgoingBandwidth, peer->incomingBandwidth);
    return 0;
}

int UdpHost::handleThrottleConfig(UdpPeer* peer, const uint8_t* block)
{
    if (!peer->isConnectedState())
        return -1;
    peer->packetThrottleInterval = udp::read32(block + 4);
    peer->packetThrottleAcceleration = udp::read32(block + 8);
    peer->packetThrottleDeceleration = udp::read32(block + 12);
    return 0;
}
