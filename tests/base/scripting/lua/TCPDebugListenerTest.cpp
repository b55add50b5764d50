#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/scripting/lua/FakeDebugger.h"
#include "base/scripting/lua/RemoteFileLoader.h"
#include "base/scripting/lua/TCPDebugListener.h"
#include "support/CaptureLogSink.h"

namespace tcp_listener_test
{
// Connects a listener to the fake debugger, which answers with the given first frame.
bool connectWith(TCPDebugListener& listener, fake_debugger::FakeDebugger& debugger,
                 const std::vector<uint8_t>& reply)
{
    std::thread remote([&] { debugger.handshake(reply); });
    bool connected = listener.connect(fake_debugger::loopbackAddress(), debugger.port());
    remote.join();
    return connected;
}

std::string logTextOf(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 7)
        return "<none>";
    uint16_t count = static_cast<uint16_t>(frame[5] | (frame[6] << 8));
    return std::string(reinterpret_cast<const char*>(frame.data()) + 7, count);
}
} // namespace tcp_listener_test

TEST(TCPDebugListener, ConnectSendsTheOpeningAndNeedsConnectOptionsFirst)
{
    {
        fake_debugger::FakeDebugger debugger;
        TCPDebugListener listener;
        ASSERT_TRUE(tcp_listener_test::connectWith(listener, debugger,
                                                   fake_debugger::connectOptionsFrame(true, false, false)));
        EXPECT_EQ(debugger.mOpening, (std::vector<uint8_t>{0x2B, 0x39, 0x8A, 0x4F, 4, 0, 0, 0}));
        EXPECT_EQ(debugger.mHello, (std::vector<uint8_t>{6, 0, 0, 0, 1, 1}));
        EXPECT_TRUE(listener.isConnected());
        EXPECT_TRUE(listener.isDebuggerHook());
        EXPECT_FALSE(listener.isMemoryTracker());
        EXPECT_FALSE(listener.isFileServer());
        listener.disconnect();
        EXPECT_FALSE(listener.isConnected());
        EXPECT_TRUE(debugger.seesClose());
    }
    {
        // An add-breakpoint command before the options fails the connection.
        fake_debugger::FakeDebugger debugger;
        TCPDebugListener listener;
        EXPECT_FALSE(tcp_listener_test::connectWith(listener, debugger, fake_debugger::makeFrame(20, {0, 0, 0, 0})));
        EXPECT_FALSE(listener.isConnected());
        EXPECT_TRUE(debugger.seesClose());
    }
    {
        // A peer that closes instead of answering fails it too, without waiting out the limit.
        fake_debugger::FakeDebugger debugger;
        TCPDebugListener listener;
        std::thread remote([&] {
            debugger.accept();
            debugger.closePeer();
        });
        auto before = std::chrono::steady_clock::now();
        EXPECT_FALSE(listener.connect(fake_debugger::loopbackAddress(), debugger.port()));
        remote.join();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    }
}

TEST(TCPDebugListener, LogLinesKeepAliveAndCommandsWhileConnected)
{
    fake_debugger::FakeDebugger debugger;
    TCPDebugListener listener;
    listener.setKeepAliveInterval(100);
    ASSERT_TRUE(
        tcp_listener_test::connectWith(listener, debugger, fake_debugger::connectOptionsFrame(true, true, false)));

    Log::getInstance().print("hello %d\n", 5);
    Log::getInstance().printWarning("careful\n");
    Log::getInstance().printError("broken\n");
    listener.print("", 0);
    // The connect report comes first, then the lines above in order.
    std::string text;
    do
        text = tcp_listener_test::logTextOf(debugger.readFrameWithId(42));
    while (text != "<none>" && text != "hello 5\n");
    EXPECT_EQ(text, "hello 5\n");
    EXPECT_EQ(tcp_listener_test::logTextOf(debugger.readFrameWithId(43)), "careful\n");
    EXPECT_EQ(tcp_listener_test::logTextOf(debugger.readFrameWithId(44)), "broken\n");
    EXPECT_EQ(debugger.readFrameWithId(42), (std::vector<uint8_t>{7, 0, 0, 0, 42, 0, 0}));

    // Each tick sends one memory batch (record 50 alone when nothing was recorded); the
    // keep-alive follows once the interval has passed.
    listener.update();
    EXPECT_EQ(debugger.readFrame(), (std::vector<uint8_t>{6, 0, 0, 0, 10, 50}));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    listener.update();
    std::vector<uint8_t> frame = debugger.readFrame();
    if (!frame.empty() && frame[4] == 10)
        frame = debugger.readFrame();
    EXPECT_EQ(frame, (std::vector<uint8_t>{5, 0, 0, 0, 0}));

    // The full-log request is answered with a log line.
    debugger.sendBytes(fake_debugger::makeFrame(45));
    std::vector<uint8_t> answer;
    for (int i = 0; i < 200 && answer.empty(); ++i)
    {
        listener.update();
        answer = debugger.readFrameWithId(42, 20);
    }
    EXPECT_EQ(tcp_listener_test::logTextOf(answer), "TODO: getFullLog\n");

    // The debugger closing its end ends the connection at a later tick.
    debugger.closePeer();
    for (int i = 0; i < 500 && listener.isConnected(); ++i)
    {
        listener.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(listener.isConnected());
}

TEST(TCPDebugListener, DetachCommandClosesTheConnection)
{
    fake_debugger::FakeDebugger debugger;
    TCPDebugListener listener;
    ASSERT_TRUE(
        tcp_listener_test::connectWith(listener, debugger, fake_debugger::connectOptionsFrame(true, true, false)));
    debugger.sendBytes(fake_debugger::makeFrame(24));
    for (int i = 0; i < 500 && listener.isConnected(); ++i)
    {
        listener.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(listener.isConnected());
    EXPECT_TRUE(debugger.seesClose());
}

TEST(TCPDebugListener, MemoryRecordsGoOutInTheNextBatch)
{
    fake_debugger::FakeDebugger debugger;
    TCPDebugListener listener;
    ASSERT_TRUE(
        tcp_listener_test::connectWith(listener, debugger, fake_debugger::connectOptionsFrame(true, true, false)));
    listener.onMemoryName(3, "ab");
    listener.onReallocation(0x10, 0, 0x20);
    listener.update();
    std::vector<uint8_t> batch = debugger.readFrameWithId(10);
    EXPECT_EQ(batch, (std::vector<uint8_t>{28, 0,    0, 0, 10, 47, 3, 0, 0, 0, 2, 0, 'a', 'b',
                                           49, 0x10, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,   50}));
}
