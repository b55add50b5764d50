// The sending side of the datagram transport: packing queued commands into datagrams,
// retransmission with round-trip estimates, the packet throttle, bandwidth limits and the split of
// an application packet into commands.
#include <cstring>
#include <new>

#include "base/io/net/UdpHost.h"

namespace udp_sending_detail
{
template <typename T> T* tryCreateRecord()
{
    void* memory = udpTryAllocate(sizeof(T));
    return memory != nullptr ? new (memory) T() : nullptr;
}

template <typename T> void releaseRecord(T* record)
{
    record->~T();
    udpRelease(record);
}

void dropPacketReference(UdpPacket* packet, bool sent)
{
    if (packet == nullptr)
        return;
    --packet->referenceCount;
    if (packet->referenceCount == 0)
    {
        if (sent)
            packet->flags |= UdpPacket::FLAG_SENT;
        UdpPacket::destroy(packet);
    }
}

UdpOutgoingCommand* asOutgoing(UdpListNode* node)
{
    return reinterpret_cast<UdpOutgoingCommand*>(node);
}

uint32_t absoluteDifference(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}
}

using namespace udp_sending_detail;

UdpOutgoingCommand* UdpPeer::queueOutgoingCommand(const uint8_t* block, UdpPacket* packet, uint32_t offset,
                                                  uint16_t length)
{
    void* memory = udpAllocate(sizeof(UdpOutgoingCommand));
    if (memory == nullptr)
        return nullptr;
    auto* command = new (memory) UdpOutgoingCommand();
    std::memcpy(command->block, block, udp::commandSize(block[0] & udp::COMMAND_MASK));
    command->fragmentOffset = offset;
    command->fragmentLength = length;
    command->packet = packet;
    if (packet != nullptr)
        ++packet->referenceCount;
    setupOutgoingCommand(command);
    return command;
}

void UdpPeer::setupOutgoingCommand(UdpOutgoingCommand* command)
{
    uint8_t number = command->block[0] & udp::COMMAND_MASK;
    outgoingDataTotal += udp::commandSize(number) + command->fragmentLength;
    uint8_t channelID = command->block[1];
    if (channelID == udp::CONNECTION_CHANNEL)
    {
        ++outgoingReliableSequenceNumber;
        command->reliableSequenceNumber = outgoingReliableSequenceNumber;
        command->unreliableSequenceNumber = 0;
    }
    else if ((command->block[0] & udp::FLAG_ACKNOWLEDGE) != 0)
    {
        UdpChannel* channel = &channels[channelID];
        ++channel->outgoingReliableSequenceNumber;
        channel->outgoingUnreliableSequenceNumber = 0;
        command->reliableSequenceNumber = channel->outgoingReliableSequenceNumber;
        command->unreliableSequenceNumber = 0;
    }
    else if ((command->block[0] & udp::FLAG_UNSEQUENCED) != 0)
    {
        ++outgoingUnsequencedGroup;
        command->reliableSequenceNumber = 0;
        command->unreliableSequenceNumber = 0;
    }
    else
    {
        UdpChannel* channel = &channels[channelID];
        if (command->fragmentOffset == 0)
            ++channel->outgoingUnreliableSequenceNumber;
        command->reliableSequenceNumber = channel->outgoingReliableSequenceNumber;
        command->unreliableSequenceNumber = channel->outgoingUnreliableSequenceNumber;
    }
    command->sendAttempts = 0;
    command->sentTime = 0;
    command->roundTripTimeout = 0;
    command->roundTripTimeoutLimit = 0;
    udp::write16(command->block + 2, command->reliableSequenceNumber);
    switch (number)
    {
    case udp::COMMAND_SEND_UNRELIABLE:
        udp::write16(command->block + 4, command->unreliableSequenceNumber);
        break;
    case udp::COMMAND_SEND_UNSEQUENCED:
        udp::write16(command->block + 4, outgoingUnsequencedGroup);
        break;
    default:
        break;
    }
    UdpList::insert(outgoingCommands.end(), &command->link);
}

int UdpPeer::send(uint8_t channelID, UdpPacket* packet)
{
    if (state != UdpPeerState::Connected || channelID >= channelCount || packet == nullptr ||
        packet->dataLength > host->maximumPacketSize)
        return -1;
    UdpChannel* channel = &channels[channelID];
    size_t fragmentSize = mtu - 28;
    uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
    block[1] = channelID;

    if (packet->dataLength > fragmentSize)
    {
        size_t fragmentCount = (packet->dataLength + fragmentSize - 1) / fragmentSize;
        if (fragmentCount > udp::MAXIMUM_FRAGMENT_COUNT)
            return -1;
        uint16_t startSequence;
        if ((packet->flags & (UdpPacket::FLAG_RELIABLE | UdpPacket::FLAG_UNRELIABLE_FRAGMENT)) ==
                UdpPacket::FLAG_UNRELIABLE_FRAGMENT &&
            channel->outgoingUnreliableSequenceNumber < 0xFFFF)
        {
            block[0] = udp::COMMAND_SEND_UNRELIABLE_FRAGMENT;
            startSequence = uint16_t(channel->outgoingUnreliableSequenceNumber + 1);
        }
        else
        {
            block[0] = udp::COMMAND_SEND_FRAGMENT | udp::FLAG_ACKNOWLEDGE;
            startSequence = uint16_t(channel->outgoingReliableSequenceNumber + 1);
        }
        // Build every fragment first, so a refused allocation leaves nothing queued.
        UdpList fragments;
        size_t offset = 0;
        for (size_t number = 0; number < fragmentCount; ++number, offset += fragmentSize)
        {
            size_t length = packet->dataLength - offset < fragmentSize ? packet->dataLength - offset : fragmentSize;
            UdpOutgoingCommand* fragment = tryCreateRecord<UdpOutgoingCommand>();
            if (fragment == nullptr)
            {
                while (!fragments.empty())
                    releaseRecord(asOutgoing(UdpList::remove(fragments.begin())));
                return -1;
            }
            std::memcpy(fragment->block, block, 4);
            udp::write16(fragment->block + 4, startSequence);
            udp::write16(fragment->block + 6, uint16_t(length));
            udp::write32(fragment->block + 8, uint32_t(fragmentCount));
            udp::write32(fragment->block + 12, uint32_t(number));
            udp::write32(fragment->block + 16, uint32_t(packet->dataLength));
            udp::write32(fragment->block + 20, uint32_t(offset));
            fragment->fragmentOffset = uint32_t(offset);
            fragment->fragmentLength = uint16_t(length);
            fragment->packet = packet;
            UdpList::insert(fragments.end(), &fragment->link);
        }
        packet->referenceCount += fragmentCount;
        while (!fragments.empty())
            setupOutgoingCommand(asOutgoing(UdpList::remove(fragments.begin())));
        return 0;
    }

    if ((packet->flags & (UdpPacket::FLAG_RELIABLE | UdpPacket::FLAG_UNSEQUENCED)) == UdpPacket::FLAG_UNSEQUENCED)
    {
        block[0] = udp::COMMAND_SEND_UNSEQUENCED | udp::FLAG_UNSEQUENCED;
        udp::write16(block + 6, uint16_t(packet->dataLength));
    }
    else if ((packet->flags & UdpPacket::FLAG_RELIABLE) != 0 || channel->outgoingUnreliableSequenceNumber >= 0xFFFF)
    {
        block[0] = udp::COMMAND_SEND_RELIABLE | udp::FLAG_ACKNOWLEDGE;
        udp::write16(block + 4, uint16_t(packet->dataLength));
    }
    else
    {
        block[0] = udp::COMMAND_SEND_UNRELIABLE;
        udp::write16(block + 6, uint16_t(packet->dataLength));
    }
    return queueOutgoingCommand(block, packet, 0, uint16_t(packet->dataLength)) != nullptr ? 0 : -1;
}

void UdpPeer::updateRoundTripTime(uint32_t measured)
{
    if (lastReceiveTime > 0)
    {
        if (lastRoundTripTime <= lastRoundTripTimeVariance)
            packetThrottle = packetThrottleLimit;
        else if (measured <= lastRoundTripTime)
        {
            packetThrottle += packetThrottleAcceleration;
            if (packetThrottle > packetThrottleLimit)
                packetThrottle = packetThrottleLimit;
        }
        else if (measured > lastRoundTripTime + 2 * lastRoundTripTimeVariance)
            packetThrottle = packetThrottle > packetThrottleDeceleration ? packetThrottle - packetThrottleDeceleration : 0;

        uint32_t difference = absoluteDifference(measured, roundTripTime);
        roundTripTimeVariance -= roundTripTimeVariance / 4;
        roundTripTimeVariance += difference / 4;
        if (measured >= roundTripTime)
            roundTripTime += difference / 8;
        else
            roundTripTime -= difference / 8;
    }
    else
    {
        roundTripTime = measured;
        roundTripTimeVariance = (measured + 1) / 2;
    }
    if (roundTripTime < lowestRoundTripTime)
        lowestRoundTripTime = roundTripTime;
    if (roundTripTimeVariance > highestRoundTripTimeVariance)
        highestRoundTripTimeVariance = roundTripTimeVariance;
    if (packetThrottleEpoch == 0 || udp::timeDifference(host->serviceTime, packetThrottleEpoch) >= packetThrottleInterval)
    {
        lastRoundTripTime = lowestRoundTripTime;
        lastRoundTripTimeVariance = highestRoundTripTimeVariance > 1 ? highestRoundTripTimeVariance : 1;
        lowestRoundTripTime = roundTripTime;
        highestRoundTripTimeVariance = roundTripTimeVariance;
        packetThrottleEpoch = host->serviceTime;
    }
}

uint8_t UdpHost::removeSentReliableCommand(UdpPeer* peer, uint16_t reliableSequenceNumber, uint8_t channelID)
{
    UdpOutgoingCommand* command = nullptr;
    bool wasSent = true;
    for (UdpListNode* node = peer->sentReliableCommands.begin(); node != peer->sentReliableCommands.end();
         node = node->next)
    {
        UdpOutgoingCommand* candidate = asOutgoing(node);
        if (candidate->reliableSequenceNumber == reliableSequenceNumber && candidate->block[1] == channelID)
        {
            command = candidate;
            break;
        }
    }
    if (command == nullptr)
    {
        for (UdpListNode* node = peer->outgoingCommands.begin(); node != peer->outgoingCommands.end(); node = node->next)
        {
            UdpOutgoingCommand* candidate = asOutgoing(node);
            if ((candidate->block[0] & udp::FLAG_ACKNOWLEDGE) == 0)
                continue;
            // Commands behind one never sent were never sent either.
            if (candidate->sendAttempts < 1)
                return udp::COMMAND_NONE;
            if (candidate->reliableSequenceNumber == reliableSequenceNumber && candidate->block[1] == channelID)
            {
                command = candidate;
                break;
            }
        }
        if (command == nullptr)
            return udp::COMMAND_NONE;
        wasSent = false;
    }

    if (channelID < peer->channelCount)
    {
        UdpChannel* channel = &peer->channels[channelID];
        uint32_t window = reliableSequenceNumber / udp::RELIABLE_WINDOW_SIZE;
        if (channel->reliableWindows[window] > 0)
        {
            --channel->reliableWindows[window];
            if (channel->reliableWindows[window] == 0)
                channel->usedReliableWindows &= uint16_t(~(1u << window));
        }
    }
    uint8_t number = command->block[0] & udp::COMMAND_MASK;
    UdpList::remove(&command->link);
    if (command->packet != nullptr)
    {
        if (wasSent)
            peer->reliableDataInTransit -= command->fragmentLength;
        dropPacketReference(command->packet, true);
    }
    releaseRecord(command);
    if (!peer->sentReliableCommands.empty())
    {
        UdpOutgoingCommand* first = asOutgoing(peer->sentReliableCommands.begin());
        peer->nextTimeout = first->sentTime + first->roundTripTimeout;
    }
    return number;
}

void UdpHost::sendAcknowledgements(UdpPeer* peer)
{
    while (!peer->acknowledgements.empty())
    {
        if (commandCount >= udp::MAXIMUM_COMMANDS_PER_DATAGRAM || bufferCount + 2 > udp::MAXIMUM_BUFFERS - 1 ||
            peer->mtu - packetSize < 8)
        {
            continueSending = true;
            break;
        }
        auto* acknowledgement = reinterpret_cast<UdpAcknowledgement*>(UdpList::remove(peer->acknowledgements.begin()));
        uint8_t* slot = commands[commandCount];
        std::memset(slot, 0, 8);
        slot[0] = udp::COMMAND_ACK;
        slot[1] = acknowledgement->block[1];
        uint16_t sequence = udp::read16(acknowledgement->block + 2);
        udp::write16(slot + 2, sequence);
        udp::write16(slot + 4, sequence);
        udp::write16(slot + 6, uint16_t(acknowledgement->sentTime));
        buffers[1 + bufferCount].data = slot;
        buffers[1 + bufferCount].length = 8;
        ++bufferCount;
        ++commandCount;
        packetSize += 8;
        if ((acknowledgement->block[0] & udp::COMMAND_MASK) == udp::COMMAND_DISCONNECT)
            dispatchState(peer, UdpPeerState::Closed);
        releaseRecord(acknowledgement);
    }
}

bool UdpHost::checkTimeouts(UdpPeer* peer)
{
    UdpListNode* node = peer->sentReliableCommands.begin();
    UdpListNode* insertPosition = peer->outgoingCommands.begin();
    while (node != peer->sentReliableCommands.end())
    {
        UdpOutgoingCommand* command = asOutgoing(node);
        node = node->next;
        if (udp::timeDifference(serviceTime, command->sentTime) < command->roundTripTimeout)
            continue;
        if (peer->earliestTimeout == 0 || udp::timeLess(command->sentTime, peer->earliestTimeout))
            peer->earliestTimeout = command->sentTime;
        uint32_t waited = udp::timeDifference(serviceTime, peer->earliestTimeout);
        if (peer->earliestTimeout != 0 &&
            (waited >= peer->timeoutMaximum ||
             (command->roundTripTimeout >= command->roundTripTimeoutLimit && waited >= peer->timeoutMinimum)))
        {
            notifyDisconnect(peer);
            return true;
        }
        peer->reliableDataInTransit -= command->fragmentLength;
        ++peer->packetsLost;
        command->roundTripTimeout *= 2;
        UdpList::remove(&command->link);
        UdpList::insert(insertPosition, &command->link);
        if (node == peer->sentReliableCommands.begin() && !peer->sentReliableCommands.empty())
        {
            UdpOutgoingCommand* first = asOutgoing(node);
            peer->nextTimeout = first->sentTime + first->roundTripTimeout;
        }
    }
    return false;
}

bool UdpHost::checkOutgoingCommands(UdpPeer* peer)
{
    bool windowExceeded = false;
    bool windowWrap = false;
    bool canPing = true;
    UdpListNode* node = peer->outgoingCommands.begin();
    while (node != peer->outgoingCommands.end())
    {
        UdpOutgoingCommand* command = asOutgoing(node);
        bool acknowledged = (command->block[0] & udp::FLAG_ACKNOWLEDGE) != 0;
        UdpChannel* channel = command->block[1] < peer->channelCount ? &peer->channels[command->block[1]] : nullptr;
        uint32_t reliableWindow = command->reliableSequenceNumber / udp::RELIABLE_WINDOW_SIZE;
        if (acknowledged)
        {
            if (channel != nullptr)
            {
                if (windowWrap)
                {
                    node = node->next;
                    continue;
                }
                // A window may only be opened when the one before it has drained and the ten ahead are
                // unused, or sequence numbers would alias at the receiver.
                if (command->sendAttempts < 1 && command->reliableSequenceNumber % udp::RELIABLE_WINDOW_SIZE == 0)
                {
                    uint32_t windowsAhead = ((1u << (udp::FREE_RELIABLE_WINDOWS + 2)) - 1);
                    uint32_t usedMask = (windowsAhead << reliableWindow) | (windowsAhead >> (udp::RELIABLE_WINDOWS - reliableWindow));
                    if (channel->reliableWindows[(reliableWindow + udp::RELIABLE_WINDOWS - 1) % udp::RELIABLE_WINDOWS] >=
                            udp::RELIABLE_WINDOW_SIZE ||
                        (channel->usedReliableWindows & usedMask) != 0)
                    {
                        windowWrap = true;
                        node = node->next;
                        continue;
                    }
                }
            }
            if (command->packet != nullptr)
            {
                if (windowExceeded)
                {
                    node = node->next;
                    continue;
                }
                uint32_t window = (peer->packetThrottle * peer->windowSize) / udp::PACKET_THROTTLE_SCALE;
                uint32_t limit = window > peer->mtu ? window : peer->mtu;
                if (peer->reliableDataInTransit + command->fragmentLength > limit)
                {
                    windowExceeded = true;
                    node = node->next;
                    continue;
                }
            }
            canPing = false;
        }

        uint32_t size = udp::commandSize(command->block[0] & udp::COMMAND_MASK);
        if (commandCount >= udp::MAXIMUM_COMMANDS_PER_DATAGRAM || bufferCount + 2 > udp::MAXIMUM_BUFFERS - 1 ||
            peer->mtu - packetSize < size ||
            (command->packet != nullptr &&
             uint16_t(peer->mtu - packetSize) < uint16_t(size + command->fragmentLength)))
        {
            continueSending = true;
            break;
        }
        node = node->next;

        if (acknowledged)
        {
            if (channel != nullptr && command->sendAttempts < 1)
            {
                channel->usedReliableWindows |= uint16_t(1u << reliableWindow);
                ++channel->reliableWindows[reliableWindow];
            }
            ++command->sendAttempts;
            if (command->roundTripTimeout == 0)
            {
                command->roundTripTimeout = peer->roundTripTime + 4 * peer->roundTripTimeVariance;
                command->roundTripTimeoutLimit = peer->timeoutLimit * command->roundTripTimeout;
            }
            if (peer->sentReliableCommands.empty())
                peer->nextTimeout = serviceTime + command->roundTripTimeout;
            UdpList::remove(&command->link);
            UdpList::insert(peer->sentReliableCommands.end(), &command->link);
            command->sentTime = serviceTime;
            headerFlags |= udp::HEADER_FLAG_SENT_TIME;
            peer->reliableDataInTransit += command->fragmentLength;
        }
        else
        {
            if (command->packet != nullptr && command->fragmentOffset == 0)
            {
                peer->packetThrottleCounter = (peer->packetThrottleCounter + 7) % udp::PACKET_THROTTLE_SCALE;
                if (peer->packetThrottleCounter > peer->packetThrottle)
                {
                    // The throttle drops the whole payload: this command and its other fragments.
                    uint16_t reliableSequence = command->reliableSequenceNumber;
                    uint16_t unreliableSequence = command->unreliableSequenceNumber;
                    for (;;)
                    {
                        UdpList::remove(&command->link);
                        dropPacketReference(command->packet, false);
                        releaseRecord(command);
                        if (node == peer->outgoingCommands.end())
                            break;
                        command = asOutgoing(node);
                        if (command->reliableSequenceNumber != reliableSequence ||
                            command->unreliableSequenceNumber != unreliableSequence)
                            break;
                        node = node->next;
                    }
                    continue;
                }
            }
            UdpList::remove(&command->link);
            if (command->packet != nullptr)
                UdpList::insert(peer->sentUnreliableCommands.end(), &command->link);
        }

        uint8_t* slot = commands[commandCount];
        std::memcpy(slot, command->block, size);
        buffers[1 + bufferCount].data = slot;
        buffers[1 + bufferCount].length = size;
        ++bufferCount;
        packetSize += size;
        if (command->packet != nullptr)
        {
            buffers[1 + bufferCount].data = command->packet->data + command->fragmentOffset;
            buffers[1 + bufferCount].length = command->fragmentLength;
            ++bufferCount;
            packetSize += command->fragmentLength;
        }
        else if (!acknowledged)
            releaseRecord(command);
        ++peer->packetsSent;
        ++commandCount;
    }

    if (peer->state == UdpPeerState::DisconnectWhenIdle && peer->outgoingCommands.empty() &&
        peer->sentReliableCommands.empty() && peer->sentUnreliableCommands.empty())
        peer->disconnect(peer->eventData);
    return canPing;
}

void UdpHost::removeSentUnreliableCommands(UdpPeer* peer)
{
    if (peer->sentUnreliableCommands.empty())
        return;
    while (!peer->sentUnreliableCommands.empty())
    {
        UdpOutgoingCommand* command = asOutgoing(UdpList::remove(peer->sentUnreliableCommands.begin()));
        dropPacketReference(command->packet, true);
        releaseRecord(command);
    }
    if (peer->state == UdpPeerState::DisconnectWhenIdle && peer->outgoingCommands.empty() &&
        peer->sentReliableCommands.empty())
        peer->disconnect(peer->eventData);
}

int UdpHost::sendOutgoingCommands(bool checkForTimeouts)
{
    continueSending = true;
    while (continueSending)
    {
        continueSending = false;
        for (size_t index = 0; index < peerCount; ++index)
        {
            UdpPeer* peer = &peers[index];
            if (peer->state == UdpPeerState::Free || peer->state == UdpPeerState::Closed)
                continue;
            headerFlags = 0;
            commandCount = 0;
            bufferCount = 1;
            packetSize = 4;

            if (!peer->acknowledgements.empty())
                sendAcknowledgements(peer);

            if (checkForTimeouts && !peer->sentReliableCommands.empty() &&
                udp::timeGreaterEqual(serviceTime, peer->nextTimeout) && checkTimeouts(peer))
                continue;

            bool mayPing = peer->outgoingCommands.empty() || checkOutgoingCommands(peer);
            if (mayPing && peer->sentReliableCommands.empty() &&
                udp::timeDifference(serviceTime, peer->lastReceiveTime) >= peer->pingInterval &&
                peer->mtu - packetSize >= 4 && peer->state == UdpPeerState::Connected)
            {
                peer->ping();
                checkOutgoingCommands(peer);
            }

            if (commandCount == 0)
                continue;

            if (peer->packetLossEpoch == 0)
                peer->packetLossEpoch = serviceTime;
            else if (udp::timeDifference(serviceTime, peer->packetLossEpoch) >= 10000 && peer->packetsSent > 0)
            {
                uint32_t loss = uint32_t(uint64_t(peer->packetsLost) * 65536u / peer->packetsSent);
                peer->packetLossVariance =
                    (peer->packetLossVariance * 3 + absoluteDifference(loss, peer->packetLoss)) / 4;
                peer->packetLoss = (peer->packetLoss * 7 + loss) / 8;
                peer->packetLossEpoch = serviceTime;
                peer->packetsSent = 0;
                peer->packetsLost = 0;
            }

            uint16_t peerWord = peer->outgoingPeerID;
            if (peer->outgoingPeerID < udp::NO_PEER_ID)
                peerWord |= uint16_t(peer->outgoingSessionID << udp::HEADER_SESSION_SHIFT);
            size_t headerLength = 2;
            udp::write16(headerData, uint16_t(peerWord | headerFlags));
            if ((headerFlags & udp::HEADER_FLAG_SENT_TIME) != 0)
            {
                udp::write16(headerData + 2, uint16_t(serviceTime));
                headerLength = 4;
            }
            buffers[1].data = headerData;
            buffers[1].length = headerLength;
            peer->lastSendTime = serviceTime;

            const NetBuffer* first = &buffers[1];
            size_t count = bufferCount;
            if (peer->routeTag != nullptr)
            {
                routePrefix[0] = 0xFF;
                routePrefix[1] = 0xFF;
                std::memcpy(routePrefix + 2, peer->routeTag->bytes, udp::ROUTE_TAG_SIZE);
                buffers[0].data = routePrefix;
                buffers[0].length = udp::ROUTE_PREFIX_SIZE;
                first = &buffers[0];
                ++count;
            }
            int32_t sent = socket.sendGather(first, uint32_t(count), peer->address.host, peer->address.port);
            if (sent == INetSocket::WOULD_BLOCK)
                sent = 0;

            removeSentUnreliableCommands(peer);
            if (sent < 0)
                return -1;
            totalSentData += uint32_t(sent);
            ++totalSentPackets;
        }
    }
    return 0;
}

void UdpHost::bandwidthThrottle()
{
    uint32_t timeCurrent = serviceTime;
    uint32_t elapsed = timeCurrent - bandwidthThrottleEpoch;
    if (elapsed < udp::BANDWIDTH_THROTTLE_INTERVAL)
        return;
    bandwidthThrottleEpoch = timeCurrent;
    size_t peersRemaining = connectedPeers;
    if (peersRemaining == 0)
        return;

    uint64_t dataTotal = ~uint64_t(0);
    uint64_t bandwidth = ~uint64_t(0);
    if (outgoingBandwidth != 0)
    {
        dataTotal = 0;
        bandwidth = uint64_t(outgoingBandwidth) * elapsed / 1000;
        for (size_t i = 0; i < peerCount; ++i)
            if (peers[i].isConnectedState())
                dataTotal += peers[i].outgoingDataTotal;
    }

    uint64_t throttle = 0;
    bool needsAdjustment = bandwidthLimitedPeers > 0;
    while (peersRemaining > 0 && needsAdjustment)
    {
        needsAdjustment = false;
        throttle = dataTotal <= bandwidth ? udp::PACKET_THROTTLE_SCALE : bandwidth * udp::PACKET_THROTTLE_SCALE / dataTotal;
        for (size_t i = 0; i < peerCount; ++i)
        {
            UdpPeer* peer = &peers[i];
            if (!peer->isConnectedState() || peer->incomingBandwidth == 0 ||
                peer->outgoingBandwidthThrottleEpoch == timeCurrent)
                continue;
            uint64_t peerBandwidth = uint64_t(peer->incomingBandwidth) * elapsed / 1000;
            if (throttle * peer->outgoingDataTotal / udp::PACKET_THROTTLE_SCALE <= peerBandwidth)
                continue;
            uint64_t limit = peerBandwidth * udp::PACKET_THROTTLE_SCALE / peer->outgoingDataTotal;
            peer->packetThrottleLimit = limit == 0 ? 1 : uint32_t(limit);
            if (peer->packetThrottle > peer->packetThrottleLimit)
                peer->packetThrottle = peer->packetThrottleLimit;
            peer->outgoingBandwidthThrottleEpoch = timeCurrent;
            peer->incomingDataTotal = 0;
            peer->outgoingDataTotal = 0;
            needsAdjustment = true;
            --peersRemaining;
            bandwidth -= peerBandwidth < bandwidth ? peerBandwidth : bandwidth;
            dataTotal -= peerBandwidth < dataTotal ? peerBandwidth : dataTotal;
        }
    }

    if (peersRemaining > 0)
    {
        throttle = dataTotal <= bandwidth ? udp::PACKET_THROTTLE_SCALE : bandwidth * udp::PACKET_THROTTLE_SCALE / dataTotal;
        for (size_t i = 0; i < peerCount; ++i)
        {
            UdpPeer* peer = &peers[i];
            if (!peer->isConnectedState() || peer->outgoingBandwidthThrottleEpoch == timeCurrent)
                continue;
            peer->packetThrottleLimit = uint32_t(throttle);
            if (peer->packetThrottle > peer->packetThrottleLimit)
                peer->packetThrottle = peer->packetThrottleLimit;
            peer->incomingDataTotal = 0;
            peer->outgoingDataTotal = 0;
        }
    }

    if (!recalculateBandwidthLimits)
        return;
    recalculateBandwidthLimits = false;
    peersRemaining = connectedPeers;
    uint32_t remaining = incomingBandwidth;
    uint32_t bandwidthLimit = 0;
    needsAdjustment = true;
    if (remaining != 0)
    {
        while (peersRemaining > 0 && needsAdjustment)
        {
            needsAdjustment = false;
            bandwidthLimit = remaining / uint32_t(peersRemaining);
            for (size_t i = 0; i < peerCount; ++i)
            {
                UdpPeer* peer = &peers[i];
                if (!peer->isConnectedState() || peer->incomingBandwidthThrottleEpoch == timeCurrent)
                    continue;
                if (peer->outgoingBandwidth > 0 && peer->outgoingBandwidth >= bandwidthLimit)
                    continue;
                peer->incomingBandwidthThrottleEpoch = timeCurrent;
                needsAdjustment = true;
                --peersRemaining;
                remaining -= peer->outgoingBandwidth < remaining ? peer->outgoingBandwidth : remaining;
            }
        }
    }
    for (size_t i = 0; i < peerCount; ++i)
    {
        UdpPeer* peer = &peers[i];
        if (!peer->isConnectedState())
            continue;
        uint8_t block[udp::COMMAND_BLOCK_SIZE] = {};
        block[0] = udp::COMMAND_BANDWIDTH_LIMIT | udp::FLAG_ACKNOWLEDGE;
        block[1] = udp::CONNECTION_CHANNEL;
        udp::write32(block + 4, peer->incomingBandwidthThrottleEpoch == timeCurrent ? peer->outgoingBandwidth
                                                                                      : bandwidthLimit);
        udp::write32(block + 8, outgoingBandwidth);
        peer->queueOutgoingCommand(block, nullptr, 0, 0);
    }
}
