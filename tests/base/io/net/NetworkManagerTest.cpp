// Two network managers in one process on 127.0.0.1: admission, the handshake through the
// manager, messages, unconnected datagrams and shut-down.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/io/net/NetworkManager.h"
#include "base/io/net/UdpHost.h"
#include "support/CaptureLogSink.h"

namespace network_manager_test
{
const uint32_t LOOPBACK = htonl(INADDR_LOOPBACK);

struct Seen
{
    uint32_t slot = 0;
    uint32_t type = 0;
    uint32_t connectionId = 0;
    uint32_t senderAddress = 0;
    uint16_t senderPort = 0;
    std::string bytes;
};

class Recorder final : public NetworkManager::PacketReceivedListener
{
public:
    std::vector<Seen> seen;
    std::function<void(const NetworkEvent&)> onEvent;
    bool onPacketReceived(const NetworkEvent& event) override
    {
        Seen s;
        s.slot = event.listenerSlot;
        s.type = event.type;
        s.connectionId = event.connectionId;
        s.senderAddress = event.senderAddress;
        s.senderPort = event.senderPort;
        if (event.stream != nullptr)
            s.bytes.assign(reinterpret_cast<const char*>(event.stream->getData()), event.stream->getNumBytesWritten());
        seen.push_back(s);
        if (onEvent)
            onEvent(event);
        return false;
    }
    bool hasType(uint32_t type) const
    {
        for (const Seen& s : seen)
            if (s.slot == network_event::STATUS_SLOT && s.type == type)
                return true;
        return false;
    }
    std::vector<uint32_t> statusTypes() const
    {
        std::vector<uint32_t> types;
        for (const Seen& s : seen)
            if (s.slot == network_event::STATUS_SLOT)
                types.push_back(s.type);
        return types;
    }
};

class NetworkManagerTest : public ::testing::Test
{
protected:
    std::unique_ptr<NetworkManager> a;
    std::unique_ptr<NetworkManager> b;
    Recorder aSeen;
    Recorder bSeen;
    uint8_t keyPair[NetworkManager::SERVER_KEY_PAIR_SIZE] = {};
    std::string keyFile;

    void SetUp() override
    {
        a = std::make_unique<NetworkManager>();
        b = std::make_unique<NetworkManager>();
        a->setListener(2, &aSeen);
        b->setListener(2, &bSeen);
        auto random = SessionRandom::create();
        ASSERT_NE(random, nullptr);
        uint8_t privateKey[session_crypto::PRIVATE_KEY_SIZE];
        ASSERT_TRUE(SessionKeyExchange::generateKeyPair(*random, keyPair, privateKey));
        keyFile = testing::TempDir() + "server-key-" + std::to_string(getpid());
        std::string hex;
        char digits[3];
        for (uint8_t byte : privateKey)
        {
            std::snprintf(digits, sizeof(digits), "%02x", byte);
            hex += digits;
        }
        std::ofstream(keyFile) << hex << "\n";
        chmod(keyFile.c_str(), 0600);
        ASSERT_TRUE(loadServerKeyPair(publicHex(), keyFile, keyPair));
        ASSERT_TRUE(a->startup(4, 0, "127.0.0.1"));
        ASSERT_TRUE(b->startup(4, 0, "127.0.0.1"));
        a->setServerKeyPair(keyPair);
        a->setIncomingPassword("pw");
    }
    void TearDown() override
    {
        a.reset();
        b.reset();
        std::remove(keyFile.c_str());
    }
    std::string publicHex() const
    {
        std::string hex;
        char digits[3];
        for (size_t i = 0; i < session_crypto::PUBLIC_KEY_SIZE; ++i)
        {
            std::snprintf(digits, sizeof(digits), "%02x", keyPair[i]);
            hex += digits;
        }
        return hex;
    }
    NetworkAddress addressOfA() const { return makeNetworkAddress(LOOPBACK, a->getHost()->address.port); }
    bool connectB(const char* password, const uint8_t* publicKey, uint32_t& id, const RouteTag* tag = nullptr)
    {
        return b->connect(addressOfA(), publicKey, reinterpret_cast<const uint8_t*>(password), std::strlen(password),
                          tag, id);
    }
    // Delivers both managers' events until the condition holds or ten seconds pass. A handshake
    // message that arrives together with the acknowledgement of the transport's connect reply is
    // dropped by the not yet connected peer and resent after the first retransmission timeout
    // (500 ms, more when the machine is busy), so this is not short.
    bool waitFor(const std::function<bool()>& condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            a->deliverEvents();
            b->deliverEvents();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_F(NetworkManagerTest, HandshakeAndOneCompressedMessage)
{
    a->setMaximumIncomingConnections(4);
    uint32_t id = 0;
    ASSERT_TRUE(connectB("pw", keyPair, id));
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(waitFor([&] {
        return aSeen.hasType(network_event::TYPE_NEW_INCOMING_CONNECTION) &&
               bSeen.hasType(network_event::TYPE_CONNECTION_REQUEST_ACCEPTED);
    }));
    {
        ScopedLock lock(b->getLock());
        PeerSession* session = b->findSession(id);
        ASSERT_NE(session, nullptr);
        EXPECT_NE(session->getSampleRoundTripTime(0), PeerSession::NO_SAMPLE);
        EXPECT_EQ(session->getSampleRoundTripTime(1), PeerSession::NO_SAMPLE);
    }
    auto message = b->createMessageStream(2, false);
    std::string body(1000, 'q');
    message->writeAlignedBytes(body.data(), uint32_t(body.size()));
    ASSERT_TRUE(b->send(id, *message, 3, 0));
    ASSERT_TRUE(waitFor([&] {
        for (const Seen& s : aSeen.seen)
            if (s.slot == 2 && s.type == network_event::TYPE_APPLICATION)
                return true;
        return false;
    }));
    size_t messages = 0;
    for (const Seen& s : aSeen.seen)
        if (s.slot == 2)
        {
            ++messages;
            EXPECT_EQ(s.bytes, body);
        }
    EXPECT_EQ(messages, 1u);
    ScopedLock lock(b->getLock());
    PeerSession* session = b->findSession(id);
    EXPECT_LT(session->getBytesSent(), session->getBytesOffered());
}

TEST_F(NetworkManagerTest, RefusalsReachTheConnectingSide)
{
    struct Case
    {
        const char* password;
        bool wrongKey;
        uint16_t limit;
        uint32_t expected;
    };
    auto random = SessionRandom::create();
    uint8_t otherPublic[session_crypto::PUBLIC_KEY_SIZE];
    uint8_t otherPrivate[session_crypto::PRIVATE_KEY_SIZE];
    ASSERT_TRUE(SessionKeyExchange::generateKeyPair(*random, otherPublic, otherPrivate));
    for (Case c : {Case{"px", false, 4, network_event::TYPE_INVALID_PASSWORD},
                   Case{"pw", true, 4, network_event::TYPE_RSA_PUBLIC_KEY_MISMATCH},
                   Case{"pw", false, 0, network_event::TYPE_NO_FREE_INCOMING_CONNECTIONS}})
    {
        SCOPED_TRACE(c.expected);
        bSeen.seen.clear();
        a->setMaximumIncomingConnections(c.limit);
        uint32_t id = 0;
        ASSERT_TRUE(connectB(c.password, c.wrongKey ? otherPublic : keyPair, id));
        ASSERT_TRUE(waitFor([&] { return bSeen.hasType(c.expected) && b->getSessionCount() == 0; }));
        EXPECT_FALSE(bSeen.hasType(network_event::TYPE_CONNECTION_REQUEST_ACCEPTED));
        if (c.expected == network_event::TYPE_NO_FREE_INCOMING_CONNECTIONS)
        {
            EXPECT_EQ(bSeen.statusTypes(), std::vector<uint32_t>{c.expected});
        }
    }
}

TEST_F(NetworkManagerTest, StartupInstallsTheKeyPairFromTheSettings)
{
    NetworkManager::setServerKeySettings(publicHex(), keyFile);
    NetworkManager server;
    Recorder serverSeen;
    server.setListener(2, &serverSeen);
    bool started = server.startup(2, 0, "127.0.0.1");
    NetworkManager::setServerKeySettings("", "");
    ASSERT_TRUE(started);
    server.setMaximumIncomingConnections(2);
    uint32_t id = 0;
    uint8_t none = 0;
    ASSERT_TRUE(b->connect(makeNetworkAddress(LOOPBACK, server.getHost()->address.port), keyPair, &none, 0, nullptr, id));
    ASSERT_TRUE(waitFor([&] {
        server.deliverEvents();
        return bSeen.hasType(network_event::TYPE_CONNECTION_REQUEST_ACCEPTED) &&
               serverSeen.hasType(network_event::TYPE_NEW_INCOMING_CONNECTION);
    })) << ::testing::PrintToString(bSeen.statusTypes()) << " " << ::testing::PrintToString(serverSeen.statusTypes());
    server.shutdown(0);
}

TEST_F(NetworkManagerTest, WithoutAKeyPairIncomingConnectionsCloseAtOnceLoggedOnce)
{
    NetworkManager server;
    ASSERT_TRUE(server.startup(2, 0, "127.0.0.1"));
    server.setMaximumIncomingConnections(2);
    testutil::CaptureLogSink log;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        bSeen.seen.clear();
        uint32_t id = 0;
        uint8_t none = 0;
        ASSERT_TRUE(
            b->connect(makeNetworkAddress(LOOPBACK, server.getHost()->address.port), keyPair, &none, 0, nullptr, id));
        ASSERT_TRUE(waitFor([&] {
            server.deliverEvents();
            return bSeen.hasType(network_event::TYPE_CONNECTION_LOST) && b->getSessionCount() == 0;
        }));
        EXPECT_FALSE(bSeen.hasType(network_event::TYPE_CONNECTION_REQUEST_ACCEPTED));
    }
    std::string text = log.all();
    const std::string message = "Error: No server key pair is set; incoming connections are closed.\n";
    size_t first = text.find(message);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(message, first + 1), std::string::npos);
    server.shutdown(0);
}

TEST_F(NetworkManagerTest, KeyFileReadableByOthersIsRefused)
{
    chmod(keyFile.c_str(), 0644);
    testutil::CaptureLogSink log;
    uint8_t pair[NetworkManager::SERVER_KEY_PAIR_SIZE];
    EXPECT_FALSE(loadServerKeyPair(publicHex(), keyFile, pair));
    EXPECT_TRUE(log.contains(keyFile));
    EXPECT_TRUE(log.contains("may be read by others"));
    EXPECT_FALSE(loadServerKeyPair("abc", keyFile, pair));
}

TEST_F(NetworkManagerTest, StartupConnectAndDisconnectMisuse)
{
    testutil::CaptureLogSink log;
    UdpHost* first = a->getHost();
    EXPECT_FALSE(a->startup(4, 0, "127.0.0.1"));
    EXPECT_TRUE(log.contains("Warning: Startup called multiple times without calling shutdown.\n"));
    EXPECT_EQ(a->getHost(), first);

    a->setMaximumIncomingConnections(4);
    uint32_t id = 0;
    ASSERT_TRUE(connectB("pw", keyPair, id));
    uint32_t again = 0;
    EXPECT_FALSE(connectB("pw", keyPair, again));
    EXPECT_TRUE(log.contains("Warning: Already connected to host.\n"));
    EXPECT_EQ(again, id);
    RouteTag tag;
    tag.bytes[0] = 1;
    uint32_t tagged = 0;
    EXPECT_TRUE(connectB("pw", keyPair, tagged, &tag));
    EXPECT_NE(tagged, id);

    b->disconnect(12345, true);
    EXPECT_TRUE(log.contains("Warning: Disconnecting from unknown target.\n"));
    NetworkManager idle;
    EXPECT_FALSE(idle.startup(8191, 0, "127.0.0.1"));
    EXPECT_TRUE(log.contains("Warning: maxConnections is too big. Maximal number of connections allowed: 8190.\n"));
}

TEST_F(NetworkManagerTest, UnconnectedDatagrams)
{
    INetSocket sender;
    ASSERT_TRUE(sender.create(INetSocket::KIND_DATAGRAM) && sender.bindAddress(LOOPBACK, 0));
    uint8_t datagram[3] = {0x3F, 0xFF, 0x5D};
    ASSERT_EQ(sender.sendTo(datagram, 3, LOOPBACK, a->getHost()->address.port), 3);
    ASSERT_TRUE(waitFor([&] { return !aSeen.seen.empty(); }));
    ASSERT_EQ(aSeen.seen.size(), 1u);
    EXPECT_EQ(aSeen.seen[0].slot, 2u);
    EXPECT_EQ(aSeen.seen[0].type, 27u);
    EXPECT_EQ(aSeen.seen[0].connectionId, 0xFFFFFFFFu);
    EXPECT_EQ(aSeen.seen[0].senderAddress, LOOPBACK);
    EXPECT_EQ(aSeen.seen[0].senderPort, sender.getLocalPort());
    EXPECT_EQ(aSeen.seen[0].bytes, "");

    testutil::CaptureLogSink log;
    uint8_t wrongId[3] = {0x1F, 0xFF, 95};
    ASSERT_EQ(sender.sendTo(wrongId, 3, LOOPBACK, a->getHost()->address.port), 3);
    EXPECT_TRUE(waitFor([&] { return log.contains("Warning: Received unconnected packet with invalid app id.\n"); }));

    // Through the manager: header kind 0 and the payload behind it.
    auto payload = b->createMessageStream(2, false);
    payload->writeAlignedBytes("hi", 2);
    aSeen.seen.clear();
    ASSERT_TRUE(b->sendUnconnected(addressOfA(), *payload, 0));
    ASSERT_TRUE(waitFor([&] { return !aSeen.seen.empty(); }));
    EXPECT_EQ(aSeen.seen[0].type, 26u);
    EXPECT_EQ(aSeen.seen[0].bytes, "hi");
    BitStream large(10000);
    large.setWriteOffset(10000 * 8);
    EXPECT_FALSE(b->sendUnconnected(addressOfA(), large, 0));
}

TEST_F(NetworkManagerTest, UnconnectedEventsAreCappedUntilDelivered)
{
    INetSocket sender;
    ASSERT_TRUE(sender.create(INetSocket::KIND_DATAGRAM) && sender.bindAddress(LOOPBACK, 0));
    uint8_t datagram[4] = {0x1F, 0xFF, 93, 'x'};
    // In batches that the network thread takes in before the next, so the kernel's receive
    // buffer never overflows.
    auto received = [&] {
        ScopedLock lock(a->getLock());
        return a->getHost()->totalReceivedPackets;
    };
    uint32_t sent = 0;
    for (int batch = 0; batch < 22; ++batch)
    {
        for (int i = 0; i < 200; ++i, ++sent)
            sender.sendTo(datagram, 4, LOOPBACK, a->getHost()->address.port);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received() < sent && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(received(), sent);
    a->deliverEvents();
    EXPECT_EQ(aSeen.seen.size(), NetworkManager::MAXIMUM_QUEUED_UNCONNECTED);
    aSeen.seen.clear();
    sender.sendTo(datagram, 4, LOOPBACK, a->getHost()->address.port);
    EXPECT_TRUE(waitFor([&] { return aSeen.seen.size() == 1; }));
}

TEST_F(NetworkManagerTest, ShutdownWaitsOnlyWhilePeersAreConnected)
{
    a->setMaximumIncomingConnections(4);
    uint32_t id = 0;
    ASSERT_TRUE(connectB("pw", keyPair, id));
    ASSERT_TRUE(waitFor([&] { return bSeen.hasType(network_event::TYPE_CONNECTION_REQUEST_ACCEPTED); }));
    auto start = std::chrono::steady_clock::now();
    // The orderly disconnect is acknowledged within milliseconds; the wait is long so that a busy
    // machine cannot blur the difference.
    b->shutdown(5000);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
    EXPECT_FALSE(b->isStarted());
}

TEST_F(NetworkManagerTest, ShutdownFromAListenerKeepsTheEventInDelivery)
{
    INetSocket sender;
    ASSERT_TRUE(sender.create(INetSocket::KIND_DATAGRAM) && sender.bindAddress(LOOPBACK, 0));
    uint8_t first[5] = {0x3F, 0xFF, 93, 'a', 'b'};
    uint8_t second[4] = {0x3F, 0xFF, 93, 'c'};
    sender.sendTo(first, 5, LOOPBACK, a->getHost()->address.port);
    sender.sendTo(second, 4, LOOPBACK, a->getHost()->address.port);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;)
    {
        {
            ScopedLock lock(a->getLock());
            if (a->getHost()->totalReceivedPackets >= 2 || std::chrono::steady_clock::now() > end)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string readAfterShutdown;
    NetworkManager* manager = a.get();
    aSeen.onEvent = [&](const NetworkEvent& event) {
        manager->shutdown(0);
        readAfterShutdown.assign(reinterpret_cast<const char*>(event.stream->getData()),
                                 event.stream->getNumBytesWritten());
    };
    a->deliverEvents();
    EXPECT_EQ(readAfterShutdown, "ab");
    EXPECT_EQ(aSeen.seen.size(), 1u);
    EXPECT_FALSE(a->isStarted());
}

namespace failing_source
{
bool fail(void*, size_t)
{
    return false;
}
}

TEST(NetworkManagerPool, FailingRandomSourceMakesConnectFail)
{
    ASSERT_FALSE(EntropyPool::isAvailable());
    EntropyPool::setRandomSource(failing_source::fail);
    {
        NetworkManager manager;
        ASSERT_TRUE(manager.startup(2, 0, "127.0.0.1"));
        testutil::CaptureLogSink log;
        uint8_t key[session_crypto::PUBLIC_KEY_SIZE] = {};
        uint32_t id = 0;
        EXPECT_FALSE(manager.connect(makeNetworkAddress(LOOPBACK, 9), key, nullptr, 0, nullptr, id));
        EXPECT_TRUE(log.contains("Warning: Invalid connection data.\n"));
        manager.shutdown(0);
    }
    EntropyPool::setRandomSource(nullptr);
}
}
