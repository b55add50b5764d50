// Encrypted sessions over two transport hosts on 127.0.0.1: the handshake and its failures,
// framing and compression of messages, time stamps and the clock offset.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/io/net/PeerSession.h"
#include "base/io/net/UdpHost.h"
#include "support/CaptureLogSink.h"

namespace peer_session_test
{
using namespace session_crypto;

class StepClock final : public IUdpClock
{
public:
    uint32_t time = 1000;
    uint32_t now() override { return time; }
};

struct EventList final : INetworkEventQueue
{
    std::vector<NetworkEvent> events;
    void queueEvent(NetworkEvent event) override { events.push_back(std::move(event)); }
    std::vector<uint32_t> statusTypes() const
    {
        std::vector<uint32_t> types;
        for (const NetworkEvent& e : events)
            if (e.listenerSlot == network_event::STATUS_SLOT && e.stream == nullptr)
                types.push_back(e.type);
        return types;
    }
};

std::string streamText(const NetworkEvent& event)
{
    if (event.stream == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(event.stream->getData()), event.stream->getNumBytesWritten());
}

// Two connected transport hosts with a session on each end.
class PeerSessionTest : public ::testing::Test
{
protected:
    StepClock clock;
    UdpHost* a = nullptr;
    UdpHost* b = nullptr;
    UdpPeer* aPeer = nullptr;
    UdpPeer* bPeer = nullptr;
    std::unique_ptr<PeerSession> initiator;
    std::unique_ptr<PeerSession> responder;
    EventList aEvents;
    EventList bEvents;
    uint8_t staticPublic[PUBLIC_KEY_SIZE] = {};
    uint8_t staticPrivate[PRIVATE_KEY_SIZE] = {};

    void SetUp() override
    {
        ASSERT_TRUE(EntropyPool::acquire());
        auto random = SessionRandom::create();
        ASSERT_TRUE(SessionKeyExchange::generateKeyPair(*random, staticPublic, staticPrivate));
        UdpAddress bind;
        bind.host = htonl(INADDR_LOOPBACK);
        a = UdpHost::create(&bind, 4, &clock);
        b = UdpHost::create(&bind, 4, &clock);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        UdpAddress target = bind;
        target.port = b->address.port;
        aPeer = a->connect(target, 0, nullptr);
        for (int i = 0; i < 20 && (bPeer == nullptr || aPeer->state != UdpPeerState::Connected); ++i)
        {
            clock.time += 5;
            a->service();
            b->service();
            UdpEvent event;
            while (a->nextEvent(event) == 1)
                ;
            while (b->nextEvent(event) == 1)
                if (event.kind == UdpEventKind::Connect)
                    bPeer = event.peer;
        }
        ASSERT_NE(bPeer, nullptr);
        initiator = std::make_unique<PeerSession>(aPeer);
        responder = std::make_unique<PeerSession>(bPeer);
        initiator->setConnectionId(1);
        responder->setConnectionId(7);
    }
    void TearDown() override
    {
        initiator.reset();
        responder.reset();
        UdpHost::destroy(a);
        UdpHost::destroy(b);
        EntropyPool::release();
    }
    void pumpHost(UdpHost* host, PeerSession& session, EventList& events)
    {
        host->service();
        UdpEvent event;
        while (host->nextEvent(event) == 1)
        {
            if (event.kind == UdpEventKind::Receive)
            {
                session.receive(event.packet->data, event.packet->dataLength, events);
                UdpPacket::destroy(event.packet);
            }
            else if (event.kind == UdpEventKind::Disconnect)
                session.handleDisconnected(event.data, events);
        }
    }
    void pump(int rounds = 10)
    {
        for (int i = 0; i < rounds; ++i)
        {
            clock.time += 5;
            pumpHost(a, *initiator, aEvents);
            pumpHost(b, *responder, bEvents);
        }
    }
    void handshake(const uint8_t* knownKey)
    {
        ASSERT_TRUE(responder->setupResponder(staticPublic, staticPrivate));
        ASSERT_TRUE(initiator->setupInitiator(knownKey, PUBLIC_KEY_SIZE));
        initiator->startHandshake();
        pump();
    }
    bool sendText(PeerSession& session, const std::string& text)
    {
        return session.sendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), UdpPacket::FLAG_RELIABLE, 0);
    }
};

TEST_F(PeerSessionTest, HandshakeEstablishesBothEndsWithOneTimingSampleEach)
{
    handshake(staticPublic);
    EXPECT_EQ(initiator->getState(), PeerSession::State::Established);
    EXPECT_EQ(responder->getState(), PeerSession::State::Established);
    EXPECT_EQ(aEvents.statusTypes(), std::vector<uint32_t>{network_event::TYPE_CONNECTION_REQUEST_ACCEPTED});
    EXPECT_EQ(bEvents.statusTypes(), std::vector<uint32_t>{network_event::TYPE_NEW_INCOMING_CONNECTION});
    for (PeerSession* session : {initiator.get(), responder.get()})
    {
        EXPECT_NE(session->getSampleRoundTripTime(0), PeerSession::NO_SAMPLE);
        EXPECT_EQ(session->getSampleRoundTripTime(1), PeerSession::NO_SAMPLE);
        EXPECT_TRUE(session->isEncryptionOn());
    }

    // A compressible message travels compressed and arrives as the bytes after the application id.
    aEvents.events.clear();
    bEvents.events.clear();
    std::string message = std::string(1, char(93)) + std::string(999, 'x');
    uint32_t offered = initiator->getBytesOffered();
    uint32_t sent = initiator->getBytesSent();
    ASSERT_TRUE(sendText(*initiator, message));
    EXPECT_EQ(initiator->getBytesOffered() - offered, 1000u);
    EXPECT_LT(initiator->getBytesSent() - sent, 1000u);
    pump(3);
    ASSERT_EQ(bEvents.events.size(), 1u);
    EXPECT_EQ(bEvents.events[0].listenerSlot, 2u);
    EXPECT_EQ(bEvents.events[0].type, network_event::TYPE_APPLICATION);
    EXPECT_EQ(bEvents.events[0].connectionId, 7u);
    EXPECT_EQ(bEvents.events[0].time, -1);
    EXPECT_EQ(streamText(bEvents.events[0]), std::string(999, 'x'));
}

TEST_F(PeerSessionTest, WrongServerKeyIsReportedAndEndsBothSides)
{
    auto random = SessionRandom::create();
    uint8_t otherPublic[PUBLIC_KEY_SIZE];
    uint8_t otherPrivate[PRIVATE_KEY_SIZE];
    ASSERT_TRUE(SessionKeyExchange::generateKeyPair(*random, otherPublic, otherPrivate));
    handshake(otherPublic);
    pump(10);
    // The initiator reports the mismatch, then the end of an attempt that never got established.
    EXPECT_EQ(aEvents.statusTypes(), (std::vector<uint32_t>{network_event::TYPE_RSA_PUBLIC_KEY_MISMATCH,
                                                            network_event::TYPE_CONNECTION_ATTEMPT_FAILED}));
    EXPECT_EQ(initiator->getState(), PeerSession::State::Disconnected);
    // The responder had answered: the disconnect with reason 2 ends it as a notification.
    EXPECT_EQ(bEvents.statusTypes(), std::vector<uint32_t>{network_event::TYPE_DISCONNECTION_NOTIFICATION});
    EXPECT_EQ(responder->getState(), PeerSession::State::Disconnected);
}

TEST_F(PeerSessionTest, FramingBySize)
{
    handshake(staticPublic);
    struct Case
    {
        size_t size;
        uint32_t overhead; // transport bytes beyond the message
    };
    std::string noise;
    uint32_t state = 1;
    for (size_t i = 0; i < 65535; ++i)
    {
        state = state * 1664525u + 1013904223u;
        noise.push_back(char(state >> 24));
    }
    for (Case c : {Case{2, 15}, Case{3, 17}, Case{65535, 15}})
    {
        SCOPED_TRACE(c.size);
        bEvents.events.clear();
        std::string message = char(93) + noise.substr(0, c.size - 1);
        uint32_t sent = initiator->getBytesSent();
        ASSERT_TRUE(sendText(*initiator, message));
        EXPECT_EQ(initiator->getBytesSent() - sent, c.size + c.overhead);
        pump(60);
        ASSERT_EQ(bEvents.events.size(), 1u);
        EXPECT_EQ(streamText(bEvents.events[0]), message.substr(1));
    }
    // Neither form of an incompressible 65,534-byte message would be read back: refused.
    testutil::CaptureLogSink log;
    EXPECT_FALSE(sendText(*initiator, noise.substr(0, 65534)));
    EXPECT_TRUE(log.contains("Error: Message of 65534 bytes can be sent neither framed nor raw.\n"));
}

TEST_F(PeerSessionTest, MalformedAndUnexpectedHandshakeMessagesAreLoggedAndIgnored)
{
    ASSERT_TRUE(responder->setupResponder(staticPublic, staticPrivate));
    testutil::CaptureLogSink log;
    std::vector<uint8_t> shortChallenge(64, 0x11);
    shortChallenge[0] = PeerSession::KIND_CHALLENGE;
    responder->receive(shortChallenge.data(), shortChallenge.size(), bEvents);
    EXPECT_TRUE(log.contains("Error: Invalid challenge packet received.\n"));
    EXPECT_EQ(responder->getState(), PeerSession::State::ResponderReady);

    std::vector<uint8_t> early = {93, 1, 2, 3};
    responder->receive(early.data(), early.size(), bEvents);
    EXPECT_TRUE(log.contains("Warning: Received user data during handshake.\n"));
    EXPECT_TRUE(bEvents.events.empty());

    ASSERT_TRUE(initiator->setupInitiator(staticPublic, PUBLIC_KEY_SIZE));
    initiator->startHandshake();
    pump();
    ASSERT_EQ(responder->getState(), PeerSession::State::Established);
    std::vector<uint8_t> proof(33, 0);
    proof[0] = PeerSession::KIND_PROOF;
    log.clear();
    // After establishment payloads are encrypted: a plain one does not decrypt.
    responder->receive(proof.data(), proof.size(), bEvents);
    EXPECT_TRUE(log.contains("Warning: Could not decrypt received packet.\n"));
}

TEST_F(PeerSessionTest, ClockOffsetFollowsTheSmallestRoundTripAndConvertsTimeStamps)
{
    PeerSession session(aPeer);
    auto sample = [&](uint32_t rtt, int32_t offset) {
        uint32_t echoed = clock.time - rtt;
        uint32_t peerTime = clock.time / 2 + echoed / 2 - uint32_t(offset);
        session.updateTiming(echoed, peerTime);
    };
    clock.time = 100000;
    sample(40, 100);
    sample(20, 130);
    EXPECT_EQ(session.getClockOffset(), 130);
    sample(20, 90);
    EXPECT_EQ(session.getClockOffset(), 90);
    testutil::CaptureLogSink log;
    session.updateTiming(clock.time + 5, 0);
    EXPECT_TRUE(log.contains("Warning: Received invalid ping response. Received time is smaller than send time.\n"));
    EXPECT_EQ(session.getClockOffset(), 90);

    handshake(staticPublic);
    clock.time += 1000;
    uint32_t echoed = clock.time;
    responder->updateTiming(echoed, clock.time / 2 + echoed / 2 - 250u);
    ASSERT_EQ(responder->getClockOffset(), 250);
    bEvents.events.clear();
    std::vector<uint8_t> stamped = {PeerSession::KIND_TIME, 0xE8, 0x03, 0, 0, 93, 'a'};
    ASSERT_TRUE(initiator->sendBytes(stamped.data(), stamped.size(), UdpPacket::FLAG_RELIABLE, 0));
    pump(3);
    ASSERT_EQ(bEvents.events.size(), 1u);
    EXPECT_EQ(bEvents.events[0].time, 1250);
    EXPECT_EQ(streamText(bEvents.events[0]), "a");
}

TEST_F(PeerSessionTest, ServerFullIsReportedOnlyByTheInitiator)
{
    ASSERT_TRUE(initiator->setupInitiator(staticPublic, PUBLIC_KEY_SIZE));
    responder->disconnect(network_event::REASON_SERVER_FULL);
    EXPECT_FALSE(responder->reportsDisconnect());
    pump(10);
    EXPECT_EQ(aEvents.statusTypes(), std::vector<uint32_t>{network_event::TYPE_NO_FREE_INCOMING_CONNECTIONS});
    EXPECT_TRUE(bEvents.statusTypes().empty());
}

TEST(SessionStrings, LengthPrefixedStrings)
{
    BitStream stream(16);
    EXPECT_TRUE(writeString16(stream, "abc"));
    EXPECT_TRUE(writeString16(stream, ""));
    EXPECT_FALSE(writeString16(stream, std::string(65536, 'x')));
    std::string out;
    EXPECT_TRUE(readString16(stream, out));
    EXPECT_EQ(out, "abc");
    EXPECT_TRUE(readString16(stream, out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(readString16(stream, out)); // no length left
    BitStream truncated(8);
    uint16_t length = 10;
    truncated.writeBits(&length, 16, true);
    truncated.writeBits("ab", 16, true);
    EXPECT_FALSE(readString16(truncated, out));
    EXPECT_EQ(out, "");
}
}
