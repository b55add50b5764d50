#include <gtest/gtest.h>

#include "base/scripting/lua/DebuggerManager.h"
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
