// The master-server client against a back server of the tests on 127.0.0.1, built from the same
// network manager: login, lists, details, joins, pings, NAT traversal and lost logins.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/io/net/BlockedUserManager.h"
#include "base/io/net/MasterServerManager.h"
#include "base/io/net/SessionCrypto.h"
#include "base/io/net/UdpHost.h"
#include "support/CaptureLogSink.h"

namespace master_server_test
{
const uint32_t LOOPBACK = htonl(INADDR_LOOPBACK);

struct Call
{
    std::string name;
    std::vector<MasterServerManager::Argument> arguments;
    std::string text() const
    {
        std::string out = name + "(";
        for (size_t i = 0; i < arguments.size(); ++i)
        {
            const MasterServerManager::Argument& a = arguments[i];
            if (i > 0)
                out += ", ";
            switch (a.kind)
            {
            case MasterServerManager::Argument::INT:
                out += std::to_string(a.intValue);
                break;
            case MasterServerManager::Argument::BOOL:
                out += a.boolValue ? "true" : "false";
                break;
            case MasterServerManager::Argument::STRING:
                out += "'" + a.text + "'";
                break;
            case MasterServerManager::Argument::BYTE_ARRAY:
                out += "<" + std::to_string(a.text.size()) + " bytes>";
                break;
            case MasterServerManager::Argument::STRING_ARRAY:
                out += "[";
                for (size_t t = 0; t < a.texts.size(); ++t)
                    out += (t > 0 ? " " : "") + a.texts[t];
                out += "]";
                break;
            }
        }
        return out + ")";
    }
};

class RecordingSink final : public MasterServerManager::ScriptSink
{
public:
    std::vector<Call> calls;
    void callScript(const std::string& functionName, ScriptReference*,
                    const std::vector<MasterServerManager::Argument>& arguments) override
    {
        calls.push_back({functionName, arguments});
    }
    std::vector<std::string> named(const std::string& name) const
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            if (c.name == name)
                out.push_back(c.text());
        return out;
    }
    std::string all() const
    {
        std::string out;
        for (const Call& c : calls)
            out += c.text() + ";";
        return out;
    }
};

class TestDebugger final : public MasterServerManager::DebuggerControl
{
public:
    bool disabled = false;
    bool debuggable = false;
    int stops = 0;
    bool isMultiplayerDisabled() override { return disabled; }
    bool isDebuggableGame() override { return debuggable; }
    void stopDebuggingForGameMode() override { ++stops; }
};

// The back server's view: every message of the client, with its connection.
class BackServer final : public NetworkManager::PacketReceivedListener
{
public:
    struct Received
    {
        uint32_t connectionId;
        uint32_t type;
        std::string bytes;
    };
    std::vector<Received> received;
    uint32_t lastConnection = 0;
    bool onPacketReceived(const NetworkEvent& event) override
    {
        if (event.type == network_event::TYPE_NEW_INCOMING_CONNECTION)
            lastConnection = event.connectionId;
        std::string bytes;
        if (event.stream != nullptr)
            bytes.assign(reinterpret_cast<const char*>(event.stream->getData()), event.stream->getNumBytesWritten());
        received.push_back({event.connectionId, event.type, bytes});
        return true;
    }
    // The messages of the given id, without the id byte.
    std::vector<std::string> messages(uint8_t id) const
    {
        std::vector<std::string> out;
        for (const Received& r : received)
            if (r.type == network_event::TYPE_APPLICATION && !r.bytes.empty() && uint8_t(r.bytes[0]) == id)
                out.push_back(r.bytes.substr(1));
        return out;
    }
};

// Builds the messages the back server sends.
class Writer
{
public:
    explicit Writer(NetworkManager& network, uint8_t id) : stream(network.createMessageStream(0, true))
    {
        u8(id);
    }
    Writer& u8(uint8_t v) { stream->writeBits(&v, 8, true); return *this; }
    Writer& u16(uint16_t v) { stream->writeBits(&v, 16, true); return *this; }
    Writer& u32(uint32_t v) { stream->writeBits(&v, 32, true); return *this; }
    Writer& bits(uint32_t v, uint32_t n) { MasterServerManager::writeBitsValue(*stream, v, n); return *this; }
    Writer& flag(bool v) { return bits(v ? 1 : 0, 1); }
    Writer& text(const std::string& t) { writeString16(*stream, t); return *this; }
    Writer& addr(uint32_t ipv4) { MasterServerManager::writeAddress(*stream, ipv4); return *this; }
    Writer& raw(const void* data, uint32_t size) { stream->writeAlignedBytes(data, size); return *this; }
    std::unique_ptr<BitStream> stream;
};

std::string hex(const std::string& bytes)
{
    std::string out;
    char digits[4];
    for (unsigned char c : bytes)
    {
        std::snprintf(digits, sizeof(digits), "%02X ", c);
        out += digits;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

class MasterServerTest : public ::testing::Test
{
protected:
    NetworkManager server;
    NetworkManager clientNetwork;
    MasterServerManager client{clientNetwork};
    BackServer back;
    RecordingSink sink;
    TestDebugger debugger;
    uint8_t keyPair[NetworkManager::SERVER_KEY_PAIR_SIZE] = {};
    uint32_t clock = 1000;

    void SetUp() override
    {
        auto random = SessionRandom::create();
        ASSERT_NE(random, nullptr);
        ASSERT_TRUE(SessionKeyExchange::generateKeyPair(*random, keyPair, keyPair + session_crypto::PUBLIC_KEY_SIZE));
        ASSERT_TRUE(server.startup(8, 0, "127.0.0.1"));
        server.setServerKeyPair(keyPair);
        server.setMaximumIncomingConnections(8);
        server.setListener(0, &back);
        ASSERT_TRUE(clientNetwork.startup(4, 0, "127.0.0.1"));
        client.setBackServerPublicKey(keyPair);
        client.setScriptSink(&sink);
        client.setDebuggerControl(&debugger);
        const char* names[] = {"onAssignmentStarted", "onAssignment", "onAssignmentDone", "onLoggedIn",
                               "onConnectionResult", "onServerEntry", "onServerList", "onServerListComplete",
                               "onServerDetails", "onServerDetailsFailed", "onJoinResult", "onJoinFailed"};
        for (uint32_t i = 0; i < MasterServerManager::CALLBACK_COUNT; ++i)
            client.setCallbackName(MasterServerManager::Callback(i), names[i]);
    }
    void TearDown() override
    {
        clientNetwork.shutdown(0);
        server.shutdown(0);
    }

    NetworkAddress serverAddress() const { return makeNetworkAddress(LOOPBACK, server.getHost()->address.port); }

    bool pump(const std::function<bool()>& condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end)
        {
            clientNetwork.deliverEvents();
            server.deliverEvents();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    void sendToClient(Writer& writer) { ASSERT_TRUE(server.send(back.lastConnection, *writer.stream, 3, 0)); }

    // Connects to the back server and answers the hello with the welcome.
    void logIn()
    {
        client.connectToBackServer(serverAddress(), 2);
        ASSERT_EQ(client.getState(), MasterServerManager::STATE_CONNECTING_BACK_SERVER);
        ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_HELLO).empty(); }));
        EXPECT_EQ(client.getState(), MasterServerManager::STATE_WAITING_WELCOME);
        Writer welcome(server, MasterServerManager::MSG_WELCOME);
        sendToClient(welcome);
        ASSERT_TRUE(pump([&] { return client.getState() == MasterServerManager::STATE_LOGGED_IN; }));
    }

    // A message event on the client's own connection, as the delivery step hands it over.
    void inject(Writer& writer)
    {
        NetworkEvent event;
        // The stream the client reads starts at the message id, behind the header.
        const BitStream& written = *writer.stream;
        event.stream = std::make_unique<BitStream>(written.getNumBytesWritten());
        event.stream->writeAlignedBytes(written.getData() + 6, written.getNumBytesWritten() - 6);
        event.stream->setWriteOffset(written.getWriteOffset() - 48);
        event.connectionId = client.getConnectionId();
        event.type = network_event::TYPE_APPLICATION;
        event.time = int32_t(clock);
        client.onPacketReceived(event);
    }
    void injectStatus(uint32_t type)
    {
        NetworkEvent event;
        event.listenerSlot = network_event::STATUS_SLOT;
        event.connectionId = client.getConnectionId();
        event.type = type;
        client.onPacketReceived(event);
    }
    void injectUnconnected(uint32_t type, uint32_t senderAddress, uint16_t senderPort, const std::string& payload)
    {
        NetworkEvent event;
        event.stream = std::make_unique<BitStream>(uint32_t(payload.size() + 1));
        if (!payload.empty())
            event.stream->writeAlignedBytes(payload.data(), uint32_t(payload.size()));
        event.type = type;
        event.senderAddress = senderAddress;
        event.senderPort = senderPort;
        event.time = int32_t(clock);
        client.onPacketReceived(event);
    }
};

TEST(MasterServerFields, AddressesAndTextsAsTheServiceCodesThem)
{
    BitStream stream(16);
    MasterServerManager::writeAddress(stream, inet_addr("192.168.1.2"));
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(stream.getData()), 4)), "FD FE 57 3F");
    uint32_t back = 0;
    ASSERT_TRUE(MasterServerManager::readAddress(stream, back));
    EXPECT_EQ(back, inet_addr("192.168.1.2"));

    // A text's bytes start at the next byte boundary, also for an empty text.
    BitStream texts(16);
    uint8_t one = 1;
    texts.writeBits(&one, 1, true);
    ASSERT_TRUE(writeString16(texts, ""));
    ASSERT_TRUE(writeString16(texts, "ab"));
    // 1 bit and the first length fill 17 bits, padded to 3 bytes; then 2 + 2 bytes.
    EXPECT_EQ(texts.getNumBytesWritten(), 3u + 2u + 2u);
    uint8_t bit = 0;
    ASSERT_TRUE(texts.readBool(&bit));
    std::string first = "x";
    std::string second;
    ASSERT_TRUE(readString16(texts, first));
    ASSERT_TRUE(readString16(texts, second));
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "ab");
}

TEST_F(MasterServerTest, HelloCarriesTheProductIdentityAndLocalAddressesThenTheWelcomeLogsIn)
{
    MasterServerManager::Identity identity;
    identity.clientNumber = 3;
    identity.platformKind = 0;
    identity.clientText = "c";
    identity.clientValue = 2;
    identity.entries.push_back({7, 1, 9});
    client.setIdentity(identity);
    logIn();
    EXPECT_EQ(sink.all(), "onLoggedIn();");

    std::vector<std::string> hellos = back.messages(MasterServerManager::MSG_HELLO);
    ASSERT_EQ(hellos.size(), 1u);
    BitStream hello(hellos[0].data(), uint32_t(hellos[0].size()));
    uint32_t product = 0, number = 0, n = 0, value = 0;
    uint8_t kind = 0;
    std::string platformId, clientText;
    ASSERT_TRUE(hello.readUInt32(&product) && hello.readUInt32(&number) && hello.readUInt8(&kind));
    EXPECT_EQ(product, MasterServerManager::PRODUCT_ID);
    EXPECT_EQ(number, 3u);
    ASSERT_TRUE(readString16(hello, platformId) && readString16(hello, clientText));
    EXPECT_EQ(clientText, "c");
    ASSERT_TRUE(MasterServerManager::readBitsValue(hello, value, 5));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(MasterServerManager::readBitsValue(hello, value, 5));
    EXPECT_EQ(value, 2u);
    ASSERT_TRUE(hello.readUInt32(&n));
    ASSERT_EQ(n, 1u);
    uint32_t a = 0;
    uint8_t b = 0;
    uint64_t c = 0;
    ASSERT_TRUE(hello.readUInt32(&a) && hello.readUInt8(&b) && hello.readBits(&c, 64, true));
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(c, 9u);
    // Four address entries; a free one is 00 00 00 00 with port 0xFFFF.
    bool sawFree = false;
    for (int i = 0; i < 4; ++i)
    {
        uint32_t raw = 0;
        uint16_t port = 0;
        ASSERT_TRUE(hello.readUInt32(&raw) && hello.readUInt16(&port));
        if (raw == 0 && port == 0xFFFF)
            sawFree = true;
    }
    EXPECT_TRUE(sawFree);
    EXPECT_EQ((hello.getReadOffset() + 7) / 8, hellos[0].size());
}

TEST_F(MasterServerTest, ConnectRefusalsAndTheDebuggerBlock)
{
    testutil::CaptureLogSink log;
    debugger.disabled = true;
    client.connectToBackServer(serverAddress(), 5);
    EXPECT_EQ(client.getState(), MasterServerManager::STATE_IDLE);
    EXPECT_NE(log.all().find("Warning: Debugger disabled multiplayer."), std::string::npos);
    debugger.disabled = false;
    EXPECT_EQ(sink.all(), "onConnectionResult(1);");

    // A refusal while waiting for the welcome passes the server's code on.
    sink.calls.clear();
    client.connectToBackServer(serverAddress(), 5);
    ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_HELLO).empty(); }));
    client.connectToBackServer(serverAddress(), 5);
    EXPECT_NE(log.all().find("Error: Connecting to back server, still connected state: 6"), std::string::npos);
    Writer refused(server, MasterServerManager::MSG_REFUSED);
    refused.u8(4);
    sendToClient(refused);
    ASSERT_TRUE(pump([&] { return client.getState() == MasterServerManager::STATE_IDLE; }));
    EXPECT_EQ(sink.all(), "onConnectionResult(4);");
}

TEST_F(MasterServerTest, ALostLoginIsRetriedThreeTimes)
{
    logIn();
    sink.calls.clear();
    // Each event stands for a connection the network manager has already dropped.
    auto drop = [&](uint32_t type) {
        clientNetwork.disconnect(client.getConnectionId(), false);
        injectStatus(type);
    };
    drop(network_event::TYPE_CONNECTION_LOST);
    EXPECT_EQ(client.getState(), MasterServerManager::STATE_RECONNECTING);
    EXPECT_EQ(client.getReconnectCount(), 1u);
    drop(network_event::TYPE_CONNECTION_ATTEMPT_FAILED);
    drop(network_event::TYPE_CONNECTION_ATTEMPT_FAILED);
    EXPECT_EQ(client.getState(), MasterServerManager::STATE_RECONNECTING);
    EXPECT_EQ(client.getReconnectCount(), 3u);
    EXPECT_EQ(sink.all(), "");
    drop(network_event::TYPE_CONNECTION_ATTEMPT_FAILED);
    EXPECT_EQ(client.getState(), MasterServerManager::STATE_IDLE);
    EXPECT_EQ(sink.all(), "onConnectionResult(6);");
}

TEST_F(MasterServerTest, AReconnectThatGetsTheWelcomeAgainResetsTheCount)
{
    logIn();
    sink.calls.clear();
    size_t hellos = back.messages(MasterServerManager::MSG_HELLO).size();
    server.disconnect(back.lastConnection, false);
    ASSERT_TRUE(pump([&] { return back.messages(MasterServerManager::MSG_HELLO).size() > hellos; }));
    EXPECT_EQ(client.getState(), MasterServerManager::STATE_WAITING_WELCOME_AGAIN);
    Writer welcome(server, MasterServerManager::MSG_WELCOME);
    sendToClient(welcome);
    ASSERT_TRUE(pump([&] { return client.getState() == MasterServerManager::STATE_LOGGED_IN; }));
    EXPECT_EQ(client.getReconnectCount(), 0u);
    EXPECT_EQ(sink.all(), "onLoggedIn();");
}

TEST_F(MasterServerTest, TheServerListDropsBlockedHostsAndIsHandedOverInThousands)
{
    logIn();
    sink.calls.clear();
    client.requestServerList();
    ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_SERVER_LIST_REQUEST).empty(); }));

    BlockedUserManager::getInstance().setIsUserBlocked("bad-host", "p-bad-host", 3, true, "Bad");
    auto addRecord = [](Writer& w, uint32_t id, const std::string& host, const std::string& name) {
        w.u32(id).text(name).text("map").text("v1").text(host).text("p-" + host);
        w.bits(3, 5).bits(4, 5).bits(16, 5).bits(1, 5);
        for (int f = 0; f < 6; ++f)
            w.flag(f % 2 == 0);
    };
    Writer list(server, MasterServerManager::MSG_SERVER_LIST);
    list.u32(3).u32(77);
    list.addr(LOOPBACK).u16(4000).u32(5).u32(2);
    addRecord(list, 10, "good", "first");
    addRecord(list, 11, "bad-host", "blocked");
    list.addr(LOOPBACK).u16(4001).u32(6).u32(1);
    addRecord(list, 12, "other", "second");
    sendToClient(list);
    ASSERT_TRUE(pump([&] { return !sink.named("onServerListComplete").empty(); }));
    BlockedUserManager::getInstance().setIsUserBlocked("bad-host", "p-bad-host", 3, false, "");
    EXPECT_EQ(sink.named("onServerList"), std::vector<std::string>{"onServerList(2, 77)"});
    EXPECT_EQ(sink.named("onServerEntry"),
              (std::vector<std::string>{
                  "onServerEntry(0, 'first', 4, 16, 1, 'map', 'v1', true, true, false, true, false, 3)",
                  "onServerEntry(1, 'second', 4, 16, 1, 'map', 'v1', true, true, false, true, false, 3)"}));
    EXPECT_EQ(sink.named("onServerListComplete"), std::vector<std::string>{"onServerListComplete(true)"});

    // 2,500 servers: 1,000 per delivery; a list arriving before the last one was handed over first
    // completes that one with false.
    sink.calls.clear();
    Writer big(server, MasterServerManager::MSG_SERVER_LIST);
    big.u32(2500).u32(1).addr(LOOPBACK).u16(4000).u32(5).u32(2500);
    for (uint32_t i = 0; i < 2500; ++i)
        addRecord(big, i, "h", "s");
    inject(big);
    EXPECT_EQ(sink.named("onServerList"), std::vector<std::string>{"onServerList(2500, 1)"});
    EXPECT_EQ(sink.named("onServerEntry").size(), 1000u);
    EXPECT_TRUE(sink.named("onServerListComplete").empty());
    client.deliverServerEntries();
    EXPECT_EQ(sink.named("onServerEntry").size(), 2000u);
    Writer replacing(server, MasterServerManager::MSG_SERVER_LIST);
    replacing.u32(0).u32(2);
    inject(replacing);
    EXPECT_EQ(sink.named("onServerListComplete"),
              (std::vector<std::string>{"onServerListComplete(false)", "onServerListComplete(true)"}));

    // A group claiming more records than are missing makes the list empty.
    sink.calls.clear();
    Writer broken(server, MasterServerManager::MSG_SERVER_LIST);
    broken.u32(1).u32(9).addr(LOOPBACK).u16(4000).u32(5).u32(2);
    addRecord(broken, 1, "h", "s");
    inject(broken);
    EXPECT_EQ(sink.all(), "onServerList(0, 9);onServerListComplete(true);");
}

TEST_F(MasterServerTest, ServerDetailsRequestsAndReplies)
{
    testutil::CaptureLogSink log;
    // Not logged in: fails at once.
    client.requestServerDetails(1, 7, 2);
    EXPECT_EQ(sink.all(), "onServerDetailsFailed(0);");
    logIn();
    sink.calls.clear();

    // The request for server 7 on back server 2 (the connected one).
    client.requestServerDetails(42, 7, 2);
    client.requestServerDetails(43, 8, 2);
    EXPECT_NE(log.all().find("Error: Reqesting server details while another request is pending."), std::string::npos);
    ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_SERVER_DETAILS_REQUEST).empty(); }));
    ASSERT_EQ(back.messages(MasterServerManager::MSG_SERVER_DETAILS_REQUEST).size(), 1u);
    EXPECT_EQ(hex(back.messages(MasterServerManager::MSG_SERVER_DETAILS_REQUEST)[0]), "03 80 00 00 01 00 00 00 00");

    const uint8_t digest[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0, 1, 2, 3, 4, 5, 6, 7};
    auto details = [&](uint32_t serverId, uint32_t backServerId, bool withMarker) {
        auto w = std::make_unique<Writer>(server, MasterServerManager::MSG_SERVER_DETAILS);
        w->u32(serverId).u32(backServerId);
        for (const char* t : {"name", "map", "v1", "host", "p-host", ""})
            w->text(t);
        w->bits(1, 5).bits(2, 5).bits(3, 5).bits(4, 5);
        w->flag(true).flag(false).flag(true).flag(false).flag(false);
        w->u16(withMarker ? 2 : 1);
        w->text("modA").raw(digest, 16);
        if (withMarker)
            w->text("marker").raw(MasterServerManager::DEBUGGABLE_MARKER, 16);
        return w;
    };
    // A game that was not started debuggable: the list passes unchanged, the debugger stops.
    auto reply = details(7, 2, false);
    sendToClient(*reply);
    ASSERT_TRUE(pump([&] { return !sink.calls.empty(); }));
    EXPECT_EQ(sink.all(), "onServerDetails(42, 'name', 2, 3, 4, 'map', 'v1', true, true, [modA], "
                          "[0123456789abcdef0001020304050607], false, 1, '');");
    EXPECT_EQ(debugger.stops, 1);

    // By platform id, debuggable: the result value is fixed, the marker entry is removed, and a
    // reply without it gains "Game Not Debuggable".
    debugger.debuggable = true;
    for (bool withMarker : {true, false})
    {
        sink.calls.clear();
        client.requestServerDetailsByPlatformId("session", true);
        auto byPlatform = details(99, 99, withMarker);
        inject(*byPlatform);
        ASSERT_EQ(sink.calls.size(), 1u);
        const Call& call = sink.calls[0];
        EXPECT_EQ(call.arguments[0].intValue, 2147483647);
        std::vector<std::string> expected = {"modA"};
        if (!withMarker)
            expected.push_back("Game Not Debuggable");
        EXPECT_EQ(call.arguments[9].texts, expected);
    }
    EXPECT_EQ(debugger.stops, 1);

    // A reply for another server, or a cut one, fails.
    sink.calls.clear();
    client.requestServerDetails(1, 7, 2);
    auto other = details(8, 2, false);
    inject(*other);
    Writer cut(server, MasterServerManager::MSG_SERVER_DETAILS);
    cut.u32(7);
    client.requestServerDetails(1, 7, 2);
    inject(cut);
    EXPECT_EQ(sink.all(), "onServerDetailsFailed(0);onServerDetailsFailed(0);");
    EXPECT_EQ(client.getLastDetailsResult(), -1);
}

TEST_F(MasterServerTest, HostRegistrationCarriesTheDebuggableMarkerOnce)
{
    logIn();
    MasterServerManager::HostDescription host;
    host.texts[0] = "game";
    MasterServerManager::ModEntry mod;
    mod.name = "modA";
    host.mods.push_back(mod);
    debugger.debuggable = true;
    client.startHosting(host);
    ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_HOST_REGISTRATION).empty(); }));
    host.mods.push_back({"own", {}});
    std::memcpy(host.mods.back().digest, MasterServerManager::DEBUGGABLE_MARKER, 16);
    client.startHosting(host);
    ASSERT_TRUE(pump([&] { return back.messages(MasterServerManager::MSG_HOST_REGISTRATION).size() == 2; }));

    auto modNames = [](const std::string& bytes) {
        BitStream stream(bytes.data(), uint32_t(bytes.size()));
        std::string text;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            readString16(stream, text);
        MasterServerManager::readBitsValue(stream, value, 5);
        MasterServerManager::readBitsValue(stream, value, 5);
        MasterServerManager::readBitsValue(stream, value, 5);
        MasterServerManager::readBitsValue(stream, value, 2);
        MasterServerManager::readBitsValue(stream, value, 4);
        readString16(stream, text);
        uint16_t count = 0;
        stream.readUInt16(&count);
        std::vector<std::string> names;
        for (uint16_t i = 0; i < count; ++i)
        {
            uint8_t digest[16];
            readString16(stream, text);
            stream.readAlignedBytes(digest, 16);
            names.push_back(text);
        }
        return names;
    };
    std::vector<std::string> registrations = back.messages(MasterServerManager::MSG_HOST_REGISTRATION);
    EXPECT_EQ(modNames(registrations[0]), (std::vector<std::string>{"modA", "Game Debuggable"}));
    EXPECT_EQ(modNames(registrations[1]), (std::vector<std::string>{"modA", "own"}));
}

// A UDP socket standing for a game server on 127.0.0.1.
class GameServerSocket
{
public:
    GameServerSocket()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = LOOPBACK;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        timeval timeout = {0, 200000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    }
    ~GameServerSocket() { close(fd); }
    std::vector<std::string> receiveAll()
    {
        std::vector<std::string> datagrams;
        char buffer[64];
        ssize_t got;
        while ((got = recv(fd, buffer, sizeof(buffer), 0)) >= 0)
            datagrams.emplace_back(buffer, size_t(got));
        return datagrams;
    }
    int fd = -1;
    uint16_t port = 0;
};

TEST_F(MasterServerTest, PingListsPingEachServerFourTimesAndReportTheirRoundTrips)
{
    client.setClock([&] { return clock; });
    logIn();
    GameServerSocket first;
    GameServerSocket second;
    Writer list(server, MasterServerManager::MSG_PING_LIST);
    list.u16(31).u16(2).addr(LOOPBACK).u16(first.port).addr(LOOPBACK).u16(second.port);
    sendToClient(list);
    ASSERT_TRUE(pump([&] { return client.getPingGroups().size() == 1; }));
    for (GameServerSocket* game : {&first, &second})
    {
        std::vector<std::string> pings = game->receiveAll();
        ASSERT_EQ(pings.size(), 4u);
        for (const std::string& ping : pings)
        {
            EXPECT_EQ(ping.size(), 7u);
            EXPECT_EQ(uint8_t(ping[2]), 91);
        }
    }
    const MasterServerManager::PingGroup& group = client.getPingGroups()[0];
    ASSERT_EQ(group.entries.size(), 2u);
    uint32_t token = group.entries[0].token;
    EXPECT_NE(token, group.entries[1].token);

    // Only an answer of exactly 8 bytes counts.
    std::string answer(8, '\0');
    std::memcpy(&answer[0], &token, 4);
    answer[4] = 5;
    clock += 40;
    injectUnconnected(27, LOOPBACK, first.port, answer.substr(0, 7));
    injectUnconnected(27, LOOPBACK, first.port, answer + "x");
    EXPECT_EQ(client.getPingGroups()[0].entries[0].replies, 0u);
    injectUnconnected(27, LOOPBACK, first.port, answer);
    EXPECT_EQ(client.getPingGroups()[0].entries[0].replies, 1u);
    EXPECT_EQ(client.getPingGroups()[0].entries[0].totalRoundTrip, 40u);

    // The second server stays silent: the group is reported once 10,001 ms have passed.
    clock += 10000 - 40;
    client.update();
    EXPECT_EQ(client.getPingGroups().size(), 1u);
    clock += 1;
    client.update();
    EXPECT_TRUE(client.getPingGroups().empty());
    ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_PING_REPORT).empty(); }));
    std::string report = back.messages(MasterServerManager::MSG_PING_REPORT)[0];
    BitStream stream(report.data(), uint32_t(report.size()));
    uint16_t groupId = 0, count = 0, port = 0, replies = 0, value = 0;
    uint32_t ipv4 = 0, average = 0;
    ASSERT_TRUE(stream.readUInt16(&groupId) && stream.readUInt16(&count));
    EXPECT_EQ(groupId, 31);
    ASSERT_EQ(count, 2);
    ASSERT_TRUE(MasterServerManager::readAddress(stream, ipv4) && stream.readUInt16(&port) &&
                stream.readUInt32(&average) && stream.readUInt16(&replies) && stream.readUInt16(&value));
    EXPECT_EQ(ipv4, LOOPBACK);
    EXPECT_EQ(port, first.port);
    EXPECT_EQ(average, 40u);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(value, 5);
    ASSERT_TRUE(MasterServerManager::readAddress(stream, ipv4) && stream.readUInt16(&port) &&
                stream.readUInt32(&average) && stream.readUInt16(&replies));
    EXPECT_EQ(average, 0xFFFFFFFFu);
    EXPECT_EQ(replies, 0);
}

TEST_F(MasterServerTest, NatTraversalAcceptsOnlyItsCandidates)
{
    logIn();
    // An echo before any traversal answers with own port 0.
    Writer echo(server, MasterServerManager::MSG_ECHO);
    echo.u16(0x1234);
    sendToClient(echo);
    ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_ECHO).empty(); }));
    EXPECT_EQ(hex(back.messages(MasterServerManager::MSG_ECHO)[0]), "34 12 00 00");

    sink.calls.clear();
    client.joinServer(12, "hi", nullptr);
    ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_JOIN_REQUEST).empty(); }));
    GameServerSocket other;
    Writer nat(server, MasterServerManager::MSG_NAT_TRAVERSAL);
    // With a join waiting the texts follow five candidates; unused ones are free entries.
    nat.u16(0xBEEF).addr(LOOPBACK).u16(other.port);
    for (int i = 0; i < 4; ++i)
        nat.addr(0xFFFFFFFFu).u16(0xFFFF);
    nat.text("t1").text("t2").bits(3, 4);
    inject(nat);
    ASSERT_TRUE(client.isNatTraversalRunning());

    auto probeAnswer = [](uint16_t token, uint16_t port, bool flag) {
        BitStream stream(8);
        uint8_t kind = 1;
        stream.writeBits(&kind, 8, true);
        stream.writeBits(&token, 16, true);
        stream.writeBits(&port, 16, true);
        MasterServerManager::writeBitsValue(stream, flag ? 1 : 0, 1);
        return std::string(reinterpret_cast<const char*>(stream.getData()), stream.getNumBytesWritten());
    };
    // From outside the candidates, or with another token: nothing changes.
    injectUnconnected(26, inet_addr("127.0.0.2"), other.port, probeAnswer(0xBEEF, 5555, false));
    injectUnconnected(26, LOOPBACK, other.port, probeAnswer(0xBEEE, 5555, false));
    EXPECT_TRUE(client.isNatTraversalRunning());
    EXPECT_EQ(client.getJoinState(), 1u);
    EXPECT_EQ(sink.all(), "");
    // A flag of 1 leaves the own port alone; the candidate's answer becomes the join result.
    injectUnconnected(26, LOOPBACK, other.port, probeAnswer(0xBEEF, 5555, true));
    EXPECT_EQ(client.getOwnPortSeenByOther(), 0);
    EXPECT_FALSE(client.isNatTraversalRunning());
    EXPECT_EQ(sink.all(), "onJoinResult('127.0.0.1', " + std::to_string(other.port) + ", 't1');");
    ASSERT_TRUE(pump([&] { return !back.messages(MasterServerManager::MSG_NAT_TRAVERSAL_DONE).empty(); }));
    EXPECT_EQ(hex(back.messages(MasterServerManager::MSG_NAT_TRAVERSAL_DONE)[0]), "F7 DF 00");
    // The client answered the candidate with a probe answer.
    std::vector<std::string> datagrams = other.receiveAll();
    ASSERT_FALSE(datagrams.empty());
    EXPECT_EQ(uint8_t(datagrams.back()[3]), 1);
}

TEST_F(MasterServerTest, JoinsAcceptedRefusedAndFailedWithTheConnection)
{
    logIn();
    sink.calls.clear();
    client.joinServer(12, "hi", nullptr);
    uint8_t tag[48];
    for (int i = 0; i < 48; ++i)
        tag[i] = uint8_t(i);
    Writer accepted(server, MasterServerManager::MSG_JOIN_ACCEPTED);
    accepted.addr(inet_addr("10.1.2.3")).u16(4567).raw(tag, 48).text("j1").text("j2").bits(1, 4);
    inject(accepted);
    EXPECT_EQ(sink.all(), "onJoinResult('10.1.2.3', 4567, 'j1', <48 bytes>);");

    sink.calls.clear();
    client.joinServer(12, "hi", nullptr);
    Writer refused(server, MasterServerManager::MSG_JOIN_REFUSED);
    inject(refused);
    client.joinServer(13, "hi", nullptr);
    client.reset();
    EXPECT_EQ(sink.all(), "onJoinFailed(1);onJoinFailed(6);");
    EXPECT_EQ(client.getState(), MasterServerManager::STATE_IDLE);
}
} // namespace master_server_test
