#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/FakeDebugger.h"
#include "support/CaptureLogSink.h"

TEST(DebuggerManager, EndpointTextGivesHostAndPort)
{
    struct Case
    {
        const char* text;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"10.0.0.5:7000", "10.0.0.5", 7000},
        // The last colon splits, so an address with colons keeps them in the host.
        {"a:b:7000", "a:b", 7000},
        {"studio-pc", "studio-pc", 61407},
        {"", "localhost", 61407},
        {nullptr, "localhost", 61407},
        {"host:abc", "host", 0},
        {"host:12ab", "host", 12},
        // Kept in 16 bits.
        {"host:70000", "host", 4464},
        {":9000", "", 9000},
    };
    for (const Case& c : cases)
    {
        std::string host = "unchanged";
        uint16_t port = 1;
        DebuggerManager::parseEndpoint(c.text, host, port);
        EXPECT_EQ(host, c.host) << (c.text ? c.text : "(null)");
        EXPECT_EQ(port, c.port) << (c.text ? c.text : "(null)");
    }

    DebuggerManager manager;
    manager.setEndpoint("192.168.1.2:6000");
    EXPECT_EQ(manager.getHost(), "192.168.1.2");
    EXPECT_EQ(manager.getPort(), 6000);
    manager.setEndpoint(nullptr);
    EXPECT_EQ(manager.getHost(), "localhost");
    EXPECT_EQ(manager.getPort(), 61407);
}

TEST(DebuggerManager, DisabledDebuggingRefusesToStartWithItsReason)
{
    testutil::CaptureLogSink log;
    DebuggerManager manager;
    manager.setEnabled(false, 0);
    EXPECT_FALSE(manager.start(false, 0));
    manager.setEnabled(false, 1);
    EXPECT_FALSE(manager.start(false, 0));
    EXPECT_EQ(log.all(), "Remote Debugger: Debugging is disabled.\n"
                         "Remote Debugger: Debugging is disabled in the current game mode. Restart game and start "
                         "debugging before entering this game mode.\n");
    EXPECT_FALSE(manager.isDebuggingStarted());
}

namespace debugger_manager_test
{
// Answers the connect prompt and counts the questions.
class Prompt : public DebuggerManager::ConnectPrompt
{
public:
    explicit Prompt(bool answer) : mAnswer(answer) {}
    bool ask(const char*, const char*, bool) override
    {
        ++mQuestions;
        return mAnswer;
    }
    bool mAnswer;
    int mQuestions = 0;
};

// A UDP socket on 127.0.0.1 that plays a debugger answering discovery pings.
class DiscoveryResponder
{
public:
    DiscoveryResponder()
    {
        mSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~DiscoveryResponder() { ::close(mSocket); }

    // Datagrams received within the wait, answering the first ping with the reply when given.
    std::vector<std::string> serve(const std::string& reply, int waitMs)
    {
        std::vector<std::string> received;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < deadline)
        {
            pollfd entry = {mSocket, POLLIN, 0};
            if (::poll(&entry, 1, 10) != 1)
                continue;
            char buffer[64];
            sockaddr_in from = {};
            socklen_t length = sizeof(from);
            ssize_t got = ::recvfrom(mSocket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0)
                continue;
            received.emplace_back(buffer, static_cast<size_t>(got));
            if (!reply.empty() && received.size() == 1)
                ::sendto(mSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
        return received;
    }

    uint16_t mPort = 0;

private:
    int mSocket = -1;
};

bool portRefuses(uint16_t port)
{
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool refused = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0;
    ::close(probe);
    return refused;
}
} // namespace debugger_manager_test

TEST(DebuggerManager, ARefusingPortReportsTheFailedConnection)
{
    if (!debugger_manager_test::portRefuses(61407))
        GTEST_SKIP() << "something listens on 127.0.0.1:61407";
    testutil::CaptureLogSink log;
    DebuggerManager manager;
    manager.setEndpoint("127.0.0.1");
    EXPECT_FALSE(manager.start(false, 0));
    EXPECT_EQ(log.all(), "Remote Debugger: connection failed (127.0.0.1:61407)\n\n");
    EXPECT_FALSE(manager.isDebuggingStarted());

    log.clear();
    EXPECT_FALSE(manager.start(false, fake_debugger::loopbackAddress()));
    EXPECT_EQ(log.all(), "Remote Debugger: connection failed (0100007F:61407)\n\n");
}

TEST(DebuggerManager, ConnectedManagerPumpsTheConnectionUntilStopped)
{
    fake_debugger::FakeDebugger debugger;
    DebuggerManager manager;
    manager.setEndpoint(("127.0.0.1:" + std::to_string(debugger.port())).c_str());
    testutil::CaptureLogSink log;
    std::thread remote([&] { debugger.handshake(fake_debugger::connectOptionsFrame(true, true, false)); });
    ASSERT_TRUE(manager.start(false, 0));
    remote.join();
    EXPECT_TRUE(manager.isConnected());
    EXPECT_TRUE(manager.isDebuggingStarted());
    EXPECT_TRUE(log.contains("Remote Debugger: connected (127.0.0.1:" + std::to_string(debugger.port()) + ")\n\n"));
    // A second start while connected does nothing and says nothing.
    log.clear();
    EXPECT_FALSE(manager.start(false, 0));
    EXPECT_EQ(log.all(), "");

    // The manager thread sends memory batches without being asked.
    EXPECT_FALSE(debugger.readFrameWithId(10).empty());
    manager.stop();
    EXPECT_FALSE(manager.isConnected());
    EXPECT_TRUE(log.contains("Remote Debugger: connection closed\n"));
    EXPECT_TRUE(debugger.seesClose());
}

TEST(DebuggerManager, TheConnectionEndsWhenTheDebuggerGoesAway)
{
    fake_debugger::FakeDebugger debugger;
    DebuggerManager manager;
    testutil::CaptureLogSink log;
    manager.setEndpoint(("127.0.0.1:" + std::to_string(debugger.port())).c_str());
    std::thread remote([&] { debugger.handshake(fake_debugger::connectOptionsFrame(true, true, false)); });
    ASSERT_TRUE(manager.start(false, 0));
    remote.join();
    debugger.closePeer();
    for (int i = 0; i < 500 && !log.contains("Remote Debugger: connection closed\n"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(log.contains("Remote Debugger: connection closed\n"));
    EXPECT_FALSE(manager.isConnected());
}

TEST(DebuggerManager, DiscoveryPingsOnceAndConnectsOnlyWhenTheUserAgrees)
{
    fake_debugger::FakeDebugger debugger;
    const uint32_t loopback = fake_debugger::loopbackAddress();
    {
        // Nobody answers: one silent ping in the 100 ms window.
        debugger_manager_test::DiscoveryResponder responder;
        DebuggerManager manager;
        manager.setDiscoveryTarget(loopback, responder.mPort, 0);
        testutil::CaptureLogSink log;
        std::vector<std::string> received;
        std::thread remote([&] { received = responder.serve("", 400); });
        EXPECT_FALSE(manager.discoverAndConnect());
        remote.join();
        EXPECT_EQ(received, (std::vector<std::string>{std::string("OHAI\x01", 5)}));
        EXPECT_FALSE(log.contains("Waiting for"));
    }
    {
        // An answer other than "LULZ" is ignored.
        debugger_manager_test::DiscoveryResponder responder;
        DebuggerManager manager;
        manager.setDiscoveryTarget(loopback, responder.mPort, 0);
        std::thread remote([&] { responder.serve("LOLZ", 400); });
        EXPECT_FALSE(manager.discoverAndConnect());
        remote.join();
    }
    {
        // Found, but the user declines: no connection is made.
        debugger_manager_test::DiscoveryResponder responder;
        debugger_manager_test::Prompt prompt(false);
        DebuggerManager manager;
        manager.setDiscoveryTarget(loopback, responder.mPort, 0);
        manager.setConnectPrompt(&prompt);
        testutil::CaptureLogSink log;
        std::vector<std::string> received;
        std::thread remote([&] { received = responder.serve("LULZ", 400); });
        EXPECT_FALSE(manager.discoverAndConnect());
        remote.join();
        EXPECT_EQ(prompt.mQuestions, 1);
        EXPECT_EQ(received, (std::vector<std::string>{std::string("OHAI\x01", 5), "KTHXBAI"}));
        EXPECT_TRUE(log.contains("Found 'Lua debug server' with ip@port 127.0.0.1@"));
        EXPECT_TRUE(log.contains("Remote Debugger: not connecting to the debugger found at 127.0.0.1\n"));
    }
    {
        // Found and agreed: the manager connects to the sender's address on its port.
        debugger_manager_test::DiscoveryResponder responder;
        debugger_manager_test::Prompt prompt(true);
        DebuggerManager manager;
        manager.setEndpoint((":" + std::to_string(debugger.port())).c_str());
        manager.setDiscoveryTarget(loopback, responder.mPort, 0);
        manager.setConnectPrompt(&prompt);
        std::thread udp([&] { responder.serve("LULZ", 400); });
        std::thread tcp([&] { debugger.handshake(fake_debugger::connectOptionsFrame(true, true, false)); });
        EXPECT_TRUE(manager.discoverAndConnect());
        udp.join();
        tcp.join();
        EXPECT_TRUE(manager.isConnected());
        manager.stop();
    }
}
