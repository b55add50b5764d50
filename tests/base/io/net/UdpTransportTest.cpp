// The datagram transport between hosts on 127.0.0.1: the handshake, in-order delivery through a
// lossy relay, the timers, and the parser fed with datagrams built byte by byte.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/io/net/UdpHost.h"

namespace udp_transport_test
{
const uint32_t LOOPBACK = htonl(INADDR_LOOPBACK);

class StepClock final : public IUdpClock
{
public:
    uint32_t time = 1;
    uint32_t now() override { return time; }
};

UdpAddress loopback(uint16_t port)
{
    UdpAddress address;
    address.host = LOOPBACK;
    address.port = port;
    return address;
}

UdpHost* createHost(StepClock& clock, size_t peers = 8)
{
    UdpAddress bind = loopback(0);
    return UdpHost::create(&bind, peers, &clock);
}

struct Received
{
    UdpEventKind kind = UdpEventKind::None;
    UdpPeer* peer = nullptr;
    uint8_t channel = 0;
    uint32_t data = 0;
    std::string payload;
    size_t references = 0;
};

// Takes every pending event; packets are copied out and freed as the taker must.
void drain(UdpHost* host, std::vector<Received>& out)
{
    UdpEvent event;
    while (host->nextEvent(event) == 1)
    {
        Received r;
        r.kind = event.kind;
        r.peer = event.peer;
        r.channel = event.channelID;
        r.data = event.data;
        if (event.packet != nullptr)
        {
            r.payload.assign(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
            r.references = event.packet->referenceCount;
            UdpPacket::destroy(event.packet);
        }
        out.push_back(std::move(r));
    }
}

size_t countKind(const std::vector<Received>& events, UdpEventKind kind)
{
    size_t count = 0;
    for (const Received& r : events)
        count += r.kind == kind ? 1 : 0;
    return count;
}

size_t countCommands(UdpList& list, uint8_t number)
{
    size_t count = 0;
    for (UdpListNode* node = list.begin(); node != list.end(); node = node->next)
        count += (reinterpret_cast<UdpOutgoingCommand*>(node)->block[0] & udp::COMMAND_MASK) == number ? 1 : 0;
    return count;
}

int sendBytes(UdpPeer* peer, uint8_t channel, const std::string& bytes, uint32_t flags)
{
    UdpPacket* packet = UdpPacket::create(bytes.data(), bytes.size(), flags);
    int result = peer->send(channel, packet);
    if (result != 0)
        UdpPacket::destroy(packet);
    return result;
}

// Two hosts on one stepped clock.
class UdpPair : public ::testing::Test
{
protected:
    StepClock clock;
    UdpHost* a = nullptr;
    UdpHost* b = nullptr;
    std::vector<Received> aEvents;
    std::vector<Received> bEvents;

    void SetUp() override
    {
        a = createHost(clock);
        b = createHost(clock);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }
    void TearDown() override
    {
        UdpHost::destroy(a);
        UdpHost::destroy(b);
    }
    void pump(int rounds, uint32_t step = 10)
    {
        for (int i = 0; i < rounds; ++i)
        {
            clock.time += step;
            a->service();
            b->service();
            drain(a, aEvents);
            drain(b, bEvents);
        }
    }
    // Connects a to b and lets the first bandwidth-limit exchange settle.
    UdpPeer* connectPeers(UdpPeer** bPeer = nullptr)
    {
        UdpPeer* peer = a->connect(loopback(b->address.port), 0, nullptr);
        pump(10);
        pump(3, 1000);
        pump(10);
        if (bPeer != nullptr)
            *bPeer = bEvents.empty() ? nullptr : bEvents.front().peer;
        aEvents.clear();
        bEvents.clear();
        return peer;
    }
};

TEST_F(UdpPair, ConnectCarriesMulberryConnectIdAndConnectEventsFollowTheHandshake)
{
    struct Capture
    {
        std::vector<uint8_t> first;
    } capture;
    b->setIntercept(
        [](UdpHost* host, void* context) {
            auto* c = static_cast<Capture*>(context);
            if (c->first.empty())
                c->first.assign(host->receivedData, host->receivedData + host->receivedDataLength);
            return 0;
        },
        &capture);

    a->setRandomSeed(0);
    UdpPeer* peer = a->connect(loopback(b->address.port), 0xC0FFEE, nullptr);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->state, UdpPeerState::Connecting);

    clock.time += 5;
    a->service();
    b->service();
    ASSERT_EQ(capture.first.size(), 4u + 48u);
    EXPECT_EQ(udp::read16(capture.first.data()) & udp::HEADER_PEER_ID_MASK, udp::NO_PEER_ID);
    const uint8_t* connect = capture.first.data() + 4;
    EXPECT_EQ(connect[0], 0x82);
    EXPECT_EQ(connect[1], 0xFF);
    uint32_t expectedId = 0x4434B462u;
    EXPECT_EQ(std::memcmp(connect + 40, &expectedId, 4), 0);
    EXPECT_EQ(udp::read32(connect + 44), 0xC0FFEEu);
    EXPECT_EQ(udp::read32(connect + 16), 32u);

    // b has only queued its reply: no connect event before a acknowledges it.
    drain(b, bEvents);
    EXPECT_TRUE(bEvents.empty());
    UdpPeer* bPeer = &b->peers[0];
    EXPECT_EQ(bPeer->state, UdpPeerState::AcceptingConnect);
    EXPECT_EQ(bPeer->channelCount, 32u);
    EXPECT_EQ(bPeer->mtu, 1400u);

    clock.time += 5;
    a->service();
    drain(a, aEvents);
    ASSERT_EQ(aEvents.size(), 1u);
    EXPECT_EQ(aEvents[0].kind, UdpEventKind::Connect);
    EXPECT_EQ(aEvents[0].peer, peer);

    clock.time += 5;
    b->service();
    drain(b, bEvents);
    ASSERT_EQ(bEvents.size(), 1u);
    EXPECT_EQ(bEvents[0].kind, UdpEventKind::Connect);
    EXPECT_EQ(bEvents[0].data, 0xC0FFEEu);
    EXPECT_EQ(bPeer->state, UdpPeerState::Connected);
    EXPECT_EQ(b->connectedPeers, 1u);
}

TEST(UdpHostCreate, PeerCountLimit)
{
    StepClock clock;
    UdpHost* largest = UdpHost::create(nullptr, 8190, &clock);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->peers[8189].incomingPeerID, 8189);
    UdpHost::destroy(largest);
    EXPECT_EQ(UdpHost::create(nullptr, 8191, &clock), nullptr);
}

// Forwards datagrams between a (front) and b (back): drops every third datagram of each
// direction, sends neighbours in swapped order (holding a lone last one back for one pump) and
// sends every seventh datagram twice.
class Relay
{
public:
    INetSocket front;
    INetSocket back;
    UdpAddress aAddress;
    UdpAddress bAddress;

    bool open(uint16_t bPort)
    {
        bAddress = loopback(bPort);
        return open(front) && open(back);
    }
    uint16_t frontPort() const { return front.getLocalPort(); }
    void pump()
    {
        forward(front, back, bAddress, mForward, true);
        forward(back, front, aAddress, mBackward, false);
    }

private:
    struct Direction
    {
        uint32_t counter = 0;
        std::vector<std::vector<uint8_t>> held;
    };
    Direction mForward;
    Direction mBackward;

    static bool open(INetSocket& socket)
    {
        return socket.create(INetSocket::KIND_DATAGRAM) && socket.bindAddress(LOOPBACK, 0) && socket.setNonBlocking() &&
               socket.setBufferSizes(1 << 20, 1 << 20);
    }
    void forward(INetSocket& from, INetSocket& to, const UdpAddress& target, Direction& direction, bool learn)
    {
        std::vector<std::vector<uint8_t>> batch = std::move(direction.held);
        direction.held.clear();
        bool arrived = false;
        for (;;)
        {
            uint8_t buffer[4096];
            uint32_t host = 0;
            uint16_t port = 0;
            int32_t length = from.receiveFrom(buffer, sizeof(buffer), host, port);
            if (length <= 0)
                break;
            arrived = true;
            if (learn)
                aAddress = {host, port};
            if (++direction.counter % 3 == 0)
                continue;
            batch.emplace_back(buffer, buffer + length);
            if (direction.counter % 7 == 0)
                batch.emplace_back(buffer, buffer + length);
        }
        if (arrived && batch.size() % 2 == 1)
        {
            direction.held.push_back(std::move(batch.back()));
            batch.pop_back();
        }
        for (size_t i = 0; i + 1 < batch.size(); i += 2)
            std::swap(batch[i], batch[i + 1]);
        for (const auto& datagram : batch)
            to.sendTo(datagram.data(), uint32_t(datagram.size()), target.host, target.port);
    }
};

TEST_F(UdpPair, ReliablePayloadsArriveOnceAndInOrderThroughALossyRelay)
{
    Relay relay;
    ASSERT_TRUE(relay.open(b->address.port));
    UdpPeer* peer = a->connect(loopback(relay.frontPort()), 0, nullptr);
    ASSERT_NE(peer, nullptr);
    for (int i = 0; i < 2000 && peer->state != UdpPeerState::Connected; ++i)
    {
        clock.time += 10;
        a->service();
        relay.pump();
        b->service();
        relay.pump();
        drain(a, aEvents);
        drain(b, bEvents);
    }
    ASSERT_EQ(peer->state, UdpPeerState::Connected);
    // A third of the datagrams lost in each direction makes six losses of one command in a row
    // likely among a thousand; the give-up rules are tested on their own, so they are widened here.
    for (UdpPeer* p : {peer, &b->peers[0]})
    {
        p->timeoutLimit = 1u << 16;
        p->timeoutMinimum = 1u << 30;
        p->timeoutMaximum = 1u << 30;
    }

    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(sendBytes(peer, 3, "payload " + std::to_string(i), UdpPacket::FLAG_RELIABLE), 0);
    std::string large(100000, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) >> 3);
    ASSERT_EQ(sendBytes(peer, 5, large, UdpPacket::FLAG_RELIABLE), 0);

    bEvents.clear();
    for (int i = 0; i < 200000 && countKind(bEvents, UdpEventKind::Receive) < 1001; ++i)
    {
        clock.time += 10;
        a->service();
        relay.pump();
        b->service();
        relay.pump();
        drain(a, aEvents);
        drain(b, bEvents);
    }
    std::vector<std::string> ordered;
    size_t largeCount = 0;
    for (const Received& r : bEvents)
    {
        if (r.kind != UdpEventKind::Receive)
            continue;
        if (r.channel == 3)
            ordered.push_back(r.payload);
        else if (r.channel == 5)
        {
            ++largeCount;
            EXPECT_EQ(r.payload, large);
            EXPECT_EQ(r.references, 0u);
        }
    }
    ASSERT_EQ(ordered.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(ordered[i], "payload " + std::to_string(i));
    EXPECT_EQ(largeCount, 1u);
    EXPECT_EQ(countKind(bEvents, UdpEventKind::Disconnect), 0u);
}

TEST_F(UdpPair, PingOnlyWhenNothingReliableIsInFlight)
{
    UdpPeer* peer = connectPeers();
    ASSERT_EQ(peer->state, UdpPeerState::Connected);
    ASSERT_TRUE(peer->sentReliableCommands.empty());

    // Quiet for 500 ms: the next sending step pings.
    peer->lastReceiveTime = clock.time;
    clock.time += 499;
    a->service();
    EXPECT_EQ(countCommands(peer->sentReliableCommands, udp::COMMAND_PING), 0u);
    clock.time += 1;
    a->service();
    EXPECT_EQ(countCommands(peer->sentReliableCommands, udp::COMMAND_PING), 1u);
    pump(5);

    // With a reliable payload unacknowledged (b is not serviced) no ping joins it.
    ASSERT_TRUE(peer->sentReliableCommands.empty());
    ASSERT_EQ(sendBytes(peer, 0, "held", UdpPacket::FLAG_RELIABLE), 0);
    a->service();
    ASSERT_EQ(countCommands(peer->sentReliableCommands, udp::COMMAND_SEND_RELIABLE), 1u);
    clock.time += 600;
    a->service();
    EXPECT_EQ(countCommands(peer->sentReliableCommands, udp::COMMAND_PING), 0u);
    EXPECT_EQ(countCommands(peer->outgoingCommands, udp::COMMAND_PING), 0u);
}

TEST_F(UdpPair, DisconnectLaterWaitsForQueuedReliableData)
{
    UdpPeer* bPeer = nullptr;
    UdpPeer* peer = connectPeers(&bPeer);
    ASSERT_NE(bPeer, nullptr);
    ASSERT_EQ(sendBytes(peer, 1, "last words", UdpPacket::FLAG_RELIABLE), 0);
    peer->disconnectLater(7);
    EXPECT_EQ(peer->state, UdpPeerState::DisconnectWhenIdle);

    clock.time += 10;
    a->service();
    EXPECT_EQ(peer->state, UdpPeerState::DisconnectWhenIdle);
    EXPECT_EQ(countCommands(peer->outgoingCommands, udp::COMMAND_DISCONNECT) +
                  countCommands(peer->sentReliableCommands, udp::COMMAND_DISCONNECT),
              0u);
    clock.time += 10;
    b->service();
    drain(b, bEvents);
    ASSERT_EQ(bEvents.size(), 1u);
    EXPECT_EQ(bEvents[0].kind, UdpEventKind::Receive);
    EXPECT_EQ(bEvents[0].payload, "last words");

    // The acknowledgement lets the disconnect go.
    clock.time += 10;
    a->service();
    EXPECT_EQ(peer->state, UdpPeerState::Disconnecting);
    pump(5);
    ASSERT_EQ(countKind(bEvents, UdpEventKind::Disconnect), 1u);
    EXPECT_EQ(bEvents.back().data, 7u);
    EXPECT_EQ(countKind(aEvents, UdpEventKind::Disconnect), 1u);
}

TEST_F(UdpPair, DisconnectLaterWithNothingQueuedDisconnectsAtOnce)
{
    UdpPeer* peer = connectPeers();
    peer->disconnectLater(9);
    EXPECT_EQ(peer->state, UdpPeerState::Disconnecting);
    EXPECT_EQ(countCommands(peer->outgoingCommands, udp::COMMAND_DISCONNECT), 1u);
    pump(5);
    ASSERT_EQ(countKind(bEvents, UdpEventKind::Disconnect), 1u);
    EXPECT_EQ(bEvents.back().data, 9u);
}

TEST_F(UdpPair, FragmentThresholdIsMtuMinus28)
{
    UdpPeer* peer = connectPeers();
    ASSERT_EQ(sendBytes(peer, 0, std::string(1372, 'x'), UdpPacket::FLAG_RELIABLE), 0);
    EXPECT_EQ(countCommands(peer->outgoingCommands, udp::COMMAND_SEND_RELIABLE), 1u);
    ASSERT_EQ(sendBytes(peer, 0, std::string(1373, 'y'), UdpPacket::FLAG_RELIABLE), 0);
    EXPECT_EQ(countCommands(peer->outgoingCommands, udp::COMMAND_SEND_FRAGMENT), 2u);
    pump(5);
    ASSERT_EQ(countKind(bEvents, UdpEventKind::Receive), 2u);
    EXPECT_EQ(bEvents[1].payload, std::string(1373, 'y'));
    // Unreliable fragments share one unreliable number and are reassembled the same way.
    ASSERT_EQ(sendBytes(peer, 0, std::string(5000, 'u'), UdpPacket::FLAG_UNRELIABLE_FRAGMENT), 0);
    EXPECT_EQ(countCommands(peer->outgoingCommands, udp::COMMAND_SEND_UNRELIABLE_FRAGMENT), 4u);
    pump(5);
    ASSERT_EQ(countKind(bEvents, UdpEventKind::Receive), 3u);
    EXPECT_EQ(bEvents[2].payload, std::string(5000, 'u'));
    // Sending fails for a bad channel and leaves the caller the packet.
    EXPECT_EQ(sendBytes(peer, 32, "x", UdpPacket::FLAG_RELIABLE), -1);
}

TEST_F(UdpPair, UnreliableThrottleSendsThrottlePlusOneOf32)
{
    struct Case
    {
        uint32_t throttle;
        size_t sent;
    };
    for (Case c : {Case{0, 1}, Case{5, 6}, Case{31, 32}, Case{32, 32}})
    {
        SCOPED_TRACE(c.throttle);
        aEvents.clear();
        bEvents.clear();
        UdpPeer* peer = connectPeers();
        ASSERT_EQ(peer->state, UdpPeerState::Connected);
        peer->packetThrottle = c.throttle;
        for (int i = 0; i < 32; ++i)
            ASSERT_EQ(sendBytes(peer, 2, "u" + std::to_string(i), 0), 0);
        a->flush();
        clock.time += 1;
        b->service();
        drain(b, bEvents);
        EXPECT_EQ(countKind(bEvents, UdpEventKind::Receive), c.sent);
        peer->disconnectNow(0);
        pump(3);
        for (size_t i = 0; i < b->peerCount; ++i)
            b->peers[i].reset();
    }
}

// A peer that never answers: the Connect is resent after 500, 1,000, 2,000, 4,000 and 8,000 ms
// and the peer is closed when the next 16,000 ms timeout expires.
TEST(UdpRetransmission, BackoffScheduleAndTimeoutClose)
{
    StepClock clock;
    UdpHost* host = createHost(clock);
    ASSERT_NE(host, nullptr);
    INetSocket silent;
    ASSERT_TRUE(silent.create(INetSocket::KIND_DATAGRAM) && silent.bindAddress(LOOPBACK, 0) && silent.setNonBlocking());
    UdpPeer* peer = host->connect(loopback(silent.getLocalPort()), 0, nullptr);
    ASSERT_NE(peer, nullptr);
    uint32_t start = clock.time;
    std::vector<uint32_t> sends;
    std::vector<Received> events;
    uint32_t closedAt = 0;
    for (uint32_t t = 0; t <= 36000 && closedAt == 0; t += 50)
    {
        clock.time = start + t;
        host->service();
        uint8_t buffer[4096];
        uint32_t from = 0;
        uint16_t port = 0;
        while (silent.receiveFrom(buffer, sizeof(buffer), from, port) > 0)
            sends.push_back(t);
        drain(host, events);
        if (countKind(events, UdpEventKind::Disconnect) > 0)
            closedAt = t;
    }
    EXPECT_EQ(sends, (std::vector<uint32_t>{0, 500, 1500, 3500, 7500, 15500}));
    EXPECT_EQ(closedAt, 31500u);
    EXPECT_EQ(peer->state, UdpPeerState::Free);
    UdpHost::destroy(host);
}

// --- the parser, fed byte by byte ---

class DatagramBuilder
{
public:
    explicit DatagramBuilder(uint16_t peerWord, bool sentTime = false, uint16_t time = 0)
    {
        push16(uint16_t(peerWord | (sentTime ? udp::HEADER_FLAG_SENT_TIME : 0)));
        if (sentTime)
            push16(time);
    }
    DatagramBuilder& connect(uint32_t channels, uint32_t connectID, uint32_t data = 0)
    {
        header(0x82, 0xFF, 1);
        push16(0);
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
        for (uint32_t v : {1400u, 65536u, channels, 0u, 0u, 5000u, 2u, 2u})
            push32(v);
        const uint8_t* id = reinterpret_cast<const uint8_t*>(&connectID);
        bytes.insert(bytes.end(), id, id + 4);
        push32(data);
        return *this;
    }
    DatagramBuilder& ack(uint8_t channel, uint16_t sequence, uint16_t sentTime)
    {
        header(0x01, channel, sequence);
        push16(sequence);
        push16(sentTime);
        return *this;
    }
    DatagramBuilder& reliable(uint8_t channel, uint16_t sequence, const std::string& data)
    {
        header(0x86, channel, sequence);
        push16(uint16_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    DatagramBuilder& unreliable(uint8_t channel, uint16_t sequence, uint16_t unreliableSequence, const std::string& data)
    {
        header(0x07, channel, sequence);
        push16(unreliableSequence);
        push16(uint16_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    DatagramBuilder& unsequenced(uint8_t channel, uint16_t group, const std::string& data)
    {
        header(0x49, channel, 0);
        push16(group);
        push16(uint16_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    DatagramBuilder& fragment(uint8_t channel, uint16_t sequence, uint16_t start, uint32_t count, uint32_t number,
                              uint32_t total, uint32_t offset, const std::string& data)
    {
        header(0x88, channel, sequence);
        push16(start);
        push16(uint16_t(data.size()));
        for (uint32_t v : {count, number, total, offset})
            push32(v);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    std::vector<uint8_t> bytes;

private:
    void header(uint8_t command, uint8_t channel, uint16_t sequence)
    {
        bytes.push_back(command);
        bytes.push_back(channel);
        push16(sequence);
    }
    void push16(uint16_t v)
    {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    void push32(uint32_t v)
    {
        push16(uint16_t(v >> 16));
        push16(uint16_t(v));
    }
};

// One host and a loopback socket standing in for the remote side, whose datagrams the tests feed
// to the parser directly.
class UdpParser : public ::testing::Test
{
protected:
    StepClock clock;
    UdpHost* host = nullptr;
    INetSocket remote;
    std::vector<Received> events;

    void SetUp() override
    {
        clock.time = 70000;
        host = createHost(clock);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(remote.create(INetSocket::KIND_DATAGRAM) && remote.bindAddress(LOOPBACK, 0) &&
                    remote.setNonBlocking());
    }
    void TearDown() override { UdpHost::destroy(host); }

    UdpAddress remoteAddress() const { return loopback(remote.getLocalPort()); }
    void feed(const std::vector<uint8_t>& datagram, UdpAddress from)
    {
        host->serviceTime = clock.time;
        std::memcpy(host->receiveBuffer, datagram.data(), datagram.size());
        host->receivedAddress = from;
        host->receivedData = host->receiveBuffer;
        host->receivedDataLength = datagram.size();
        host->handleIncomingDatagram();
    }
    void feed(const DatagramBuilder& datagram) { feed(datagram.bytes, remoteAddress()); }
    size_t usedSlots() const
    {
        size_t used = 0;
        for (size_t i = 0; i < host->peerCount; ++i)
            used += host->peers[i].state != UdpPeerState::Free ? 1 : 0;
        return used;
    }
    static uint16_t wordOf(const UdpPeer* peer)
    {
        return uint16_t(peer->incomingPeerID | (peer->incomingSessionID << udp::HEADER_SESSION_SHIFT));
    }
    // Accepts a connection from the remote socket and takes its connect event.
    UdpPeer* acceptPeer(uint32_t channels = 32)
    {
        feed(DatagramBuilder(udp::NO_PEER_ID, true, uint16_t(clock.time)).connect(channels, 0x12345678));
        if (usedSlots() != 1)
            return nullptr;
        host->flush(); // the ConnectReply goes to the remote socket
        UdpPeer* peer = &host->peers[0];
        feed(DatagramBuilder(wordOf(peer), true, uint16_t(clock.time)).ack(0xFF, 1, uint16_t(clock.time)));
        drain(host, events);
        if (events.size() != 1 || events[0].kind != UdpEventKind::Connect)
            return nullptr;
        events.clear();
        return peer;
    }
};

TEST_F(UdpParser, RepeatedConnectCreatesNoSecondPeerButAnotherPortDoes)
{
    DatagramBuilder connect(udp::NO_PEER_ID, true, 1);
    connect.connect(32, 0xAABBCCDD);
    feed(connect);
    EXPECT_EQ(usedSlots(), 1u);
    EXPECT_EQ(host->peers[0].state, UdpPeerState::AcceptingConnect);
    feed(connect);
    EXPECT_EQ(usedSlots(), 1u);
    UdpAddress otherPort = remoteAddress();
    otherPort.port = uint16_t(otherPort.port + 1);
    feed(connect.bytes, otherPort);
    EXPECT_EQ(usedSlots(), 2u);
    // A slot's new session ids differ from the ones it used before.
    EXPECT_NE(host->peers[0].outgoingSessionID, 0xFF);
}

TEST_F(UdpParser, ConnectChannelCounts)
{
    struct Case
    {
        uint32_t requested;
        size_t slots;
        size_t channels;
    };
    for (Case c : {Case{0, 0, 0}, Case{256, 0, 0}, Case{1, 1, 1}, Case{255, 1, 255}})
    {
        SCOPED_TRACE(c.requested);
        feed(DatagramBuilder(udp::NO_PEER_ID, true, 1).connect(c.requested, c.requested + 1));
        EXPECT_EQ(usedSlots(), c.slots);
        EXPECT_EQ(host->peers[0].channelCount, c.channels);
        host->peers[0].reset();
    }
}

TEST_F(UdpParser, TwoByteDatagramChangesOnlyAddressAndIncomingTotal)
{
    UdpPeer* peer = acceptPeer();
    ASSERT_NE(peer, nullptr);
    alignas(UdpPeer) uint8_t before[sizeof(UdpPeer)];
    std::memcpy(before, static_cast<void*>(peer), sizeof(UdpPeer));
    feed(DatagramBuilder(wordOf(peer)));
    auto* expected = reinterpret_cast<UdpPeer*>(before);
    expected->incomingDataTotal += 2;
    EXPECT_EQ(std::memcmp(before, static_cast<void*>(peer), sizeof(UdpPeer)), 0);

    // From another port it is dropped, unless the peer's address is the broadcast address.
    uint32_t total = peer->incomingDataTotal;
    UdpAddress other = remoteAddress();
    other.port = uint16_t(other.port + 1);
    feed(DatagramBuilder(wordOf(peer)).bytes, other);
    EXPECT_EQ(peer->incomingDataTotal, total);
    peer->address.host = UdpAddress::BROADCAST;
    feed(DatagramBuilder(wordOf(peer)).bytes, other);
    EXPECT_EQ(peer->incomingDataTotal, total + 2);
    EXPECT_TRUE(peer->address == other);
}

TEST_F(UdpParser, UnsequencedGroupIsDeliveredOnce)
{
    UdpPeer* peer = acceptPeer();
    ASSERT_NE(peer, nullptr);
    DatagramBuilder datagram(wordOf(peer));
    datagram.unsequenced(0, 1, "once");
    feed(datagram);
    feed(datagram);
    drain(host, events);
    ASSERT_EQ(countKind(events, UdpEventKind::Receive), 1u);
    EXPECT_EQ(events[0].payload, "once");
    // A group 32,768 or more ahead of the base is dropped without moving the base.
    feed(DatagramBuilder(wordOf(peer)).unsequenced(0, 40000, "far"));
    drain(host, events);
    EXPECT_EQ(countKind(events, UdpEventKind::Receive), 1u);
    EXPECT_EQ(peer->incomingUnsequencedGroup, 0);
}

TEST_F(UdpParser, UnreliableWaitsForItsReliablePredecessor)
{
    UdpPeer* peer = acceptPeer();
    ASSERT_NE(peer, nullptr);
    uint16_t time = uint16_t(clock.time);
    feed(DatagramBuilder(wordOf(peer)).unreliable(4, 1, 1, "after"));
    drain(host, events);
    EXPECT_TRUE(events.empty());
    feed(DatagramBuilder(wordOf(peer), true, time).reliable(4, 2, "second"));
    drain(host, events);
    EXPECT_TRUE(events.empty());
    feed(DatagramBuilder(wordOf(peer), true, time).reliable(4, 1, "first"));
    drain(host, events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, "first");
    EXPECT_EQ(events[1].payload, "second");
    // The unreliable payload belonged to reliable number 1, which is behind now: it is stale.
    EXPECT_TRUE(peer->channels[4].incomingUnreliableCommands.empty());

    feed(DatagramBuilder(wordOf(peer)).unreliable(4, 3, 1, "later"));
    feed(DatagramBuilder(wordOf(peer), true, time).reliable(4, 3, "third"));
    drain(host, events);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].payload, "third");
    EXPECT_EQ(events[3].payload, "later");
}

TEST_F(UdpParser, FragmentWhoseBitIsSetIsIgnored)
{
    UdpPeer* peer = acceptPeer();
    ASSERT_NE(peer, nullptr);
    uint16_t time = uint16_t(clock.time);
    feed(DatagramBuilder(wordOf(peer), true, time).fragment(0, 1, 1, 2, 0, 8, 0, "abcd"));
    feed(DatagramBuilder(wordOf(peer), true, time).fragment(0, 1, 1, 2, 0, 8, 0, "XXXX"));
    UdpIncomingCommand* set = reinterpret_cast<UdpIncomingCommand*>(peer->channels[0].incomingReliableCommands.begin());
    ASSERT_NE(&set->link, peer->channels[0].incomingReliableCommands.end());
    EXPECT_EQ(set->fragmentsRemaining, 1u);
    feed(DatagramBuilder(wordOf(peer), true, time).fragment(0, 2, 1, 2, 1, 8, 4, "efgh"));
    drain(host, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "abcdefgh");
    // Both fragments and the duplicate are acknowledged.
    EXPECT_EQ(peer->acknowledgements.size(), 3u);
}

TEST_F(UdpParser, TooManyFragmentsStopTheDatagramAfterEarlierCommands)
{
    UdpPeer* peer = acceptPeer();
    ASSERT_NE(peer, nullptr);
    DatagramBuilder datagram(wordOf(peer), true, uint16_t(clock.time));
    datagram.reliable(0, 1, "kept").fragment(0, 2, 2, 1048577, 0, 1048577, 0, "z").reliable(0, 3, "never");
    feed(datagram);
    drain(host, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "kept");
    EXPECT_EQ(peer->acknowledgements.size(), 1u);
    EXPECT_TRUE(peer->channels[0].incomingReliableCommands.empty());
}

TEST_F(UdpParser, AckFromTheFutureIsIgnored)
{
    UdpPeer* peer = acceptPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(sendBytes(peer, 0, "hello", UdpPacket::FLAG_RELIABLE), 0);
    host->flush();
    ASSERT_EQ(peer->sentReliableCommands.size(), 1u);
    feed(DatagramBuilder(wordOf(peer)).ack(0, 1, uint16_t(clock.time + 100)));
    EXPECT_EQ(peer->sentReliableCommands.size(), 1u);
    clock.time += 20;
    feed(DatagramBuilder(wordOf(peer)).ack(0, 1, uint16_t(clock.time - 20)));
    EXPECT_TRUE(peer->sentReliableCommands.empty());
    EXPECT_EQ(peer->roundTripTime, 1u + 19u / 8u);
}

namespace refusing_hooks
{
bool gOutOfMemoryCalled = false;
void* allocate(size_t size)
{
    return size >= 50000 ? nullptr : std::malloc(size);
}
void release(void* memory)
{
    std::free(memory);
}
void outOfMemory()
{
    gOutOfMemoryCalled = true;
    std::abort();
}
}

TEST_F(UdpParser, RefusedFragmentBufferDropsTheSetAndTheHostGoesOn)
{
    UdpPeer* peer = acceptPeer();
    ASSERT_NE(peer, nullptr);
    UdpMemoryHooks hooks;
    hooks.allocate = refusing_hooks::allocate;
    hooks.release = refusing_hooks::release;
    hooks.outOfMemory = refusing_hooks::outOfMemory;
    setUdpMemoryHooks(&hooks);
    uint16_t time = uint16_t(clock.time);
    feed(DatagramBuilder(wordOf(peer), true, time).fragment(1, 1, 1, 100, 0, 100000, 0, "a"));
    EXPECT_TRUE(peer->channels[1].incomingReliableCommands.empty());
    EXPECT_EQ(peer->totalWaitingData, 0u);
    EXPECT_TRUE(peer->acknowledgements.empty());
    feed(DatagramBuilder(wordOf(peer), true, time).reliable(2, 1, "still here"));
    setUdpMemoryHooks(nullptr);
    drain(host, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, "still here");
    EXPECT_EQ(peer->state, UdpPeerState::Connected);
    EXPECT_FALSE(refusing_hooks::gOutOfMemoryCalled);
}

TEST_F(UdpParser, ReceivePassReadsAtMost256Datagrams)
{
    uint8_t junk[2] = {0x1F, 0xFF}; // the connectionless marker: dropped by the parser
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(remote.sendTo(junk, 2, LOOPBACK, host->address.port), 2);
    EXPECT_EQ(host->service(), 0);
    EXPECT_EQ(host->totalReceivedPackets, 256u);
    EXPECT_EQ(host->service(), 0);
    EXPECT_EQ(host->totalReceivedPackets, 300u);
}

TEST_F(UdpParser, RoutePrefixNeedsFiftyTwoBytesAndTheSameTag)
{
    RouteTag tag;
    for (uint32_t i = 0; i < udp::ROUTE_TAG_SIZE; ++i)
        tag.bytes[i] = uint8_t(i + 1);
    DatagramBuilder body(udp::NO_PEER_ID, true, 1);
    body.connect(8, 0x01020304);
    std::vector<uint8_t> prefixed;
    prefixed.reserve(udp::ROUTE_PREFIX_SIZE + body.bytes.size());
    prefixed.push_back(0xFF);
    prefixed.push_back(0xFF);
    prefixed.insert(prefixed.end(), tag.bytes, tag.bytes + udp::ROUTE_TAG_SIZE);
    prefixed.insert(prefixed.end(), body.bytes.begin(), body.bytes.end());
    feed(prefixed, remoteAddress());
    ASSERT_EQ(usedSlots(), 1u);
    UdpPeer* peer = &host->peers[0];
    ASSERT_NE(peer->routeTag, nullptr);
    EXPECT_EQ(std::memcmp(peer->routeTag->bytes, tag.bytes, udp::ROUTE_TAG_SIZE), 0);

    // The tagged peer ignores an unprefixed datagram; a 51-byte 0xFF 0xFF datagram is not prefixed.
    uint32_t total = peer->incomingDataTotal;
    feed(DatagramBuilder(wordOf(peer)));
    EXPECT_EQ(peer->incomingDataTotal, total);
    std::vector<uint8_t> shortOne(51, 0xFF);
    feed(shortOne, remoteAddress());
    EXPECT_EQ(peer->incomingDataTotal, total);
    std::vector<uint8_t> tagged(prefixed.begin(), prefixed.begin() + 50);
    DatagramBuilder empty(wordOf(peer));
    tagged.insert(tagged.end(), empty.bytes.begin(), empty.bytes.end());
    feed(tagged, remoteAddress());
    EXPECT_EQ(peer->incomingDataTotal, total + 2);
}
}
