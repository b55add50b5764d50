#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/BitStream.h"
#include "base/scripting/lua/DebugWireProtocol.h"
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
    listener.onReallocation(reinterpret_cast<const void*>(uintptr_t(0x10)), 0, reinterpret_cast<const void*>(uintptr_t(0x20)));
    listener.update();
    std::vector<uint8_t> batch = debugger.readFrameWithId(10);
    EXPECT_EQ(batch, (std::vector<uint8_t>{28, 0,    0, 0, 10, 47, 3, 0, 0, 0, 2, 0, 'a', 'b',
                                           49, 0x10, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,   50}));
}

namespace tcp_listener_test
{
// A debuggee that records the calls it gets.
class RecordingDebuggee : public ScriptDebugInterface
{
public:
    void setListener(ScriptDebugListener* listener, ScriptDebugInterface*) override
    {
        calls.push_back(listener != nullptr ? "attach" : "release");
    }
    void setHooks(bool, bool, bool) override {}
    void beginExternalBreak() override {}
    void endExternalBreak() override {}
    void stopDebugging() override { calls.push_back("stop"); }
    void detach() override { calls.push_back("detach"); }
    void addBreakpoint(const ScriptBreakpointRequest& request) override
    {
        calls.push_back("breakpoint " + request.file + ":" + std::to_string(request.line));
    }
    void removeBreakpoint(uint32_t id) override { calls.push_back("remove " + std::to_string(id)); }
    void requestBreak() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void stepInto() override {}
    void stepOver() override {}
    void stepOut() override {}
    void selectLane(int32_t) override {}
    void setDisplayMode(uint8_t) override {}
    void requestCallStack() override {}
    void requestVariables(uint32_t, const ScriptDebugKey&) override {}
    void requestGlobal(const ScriptDebugKey&) override {}
    void evaluatePaths(uint32_t, uint32_t, const ScriptDebugKey*, uint32_t, uint32_t) override {}
    void setLocal(uint32_t, const ScriptDebugVariable&) override {}
    void setGlobal(const ScriptDebugVariable&) override {}
    void execute(uint32_t, const char* code) override { calls.push_back(std::string("execute ") + code); }
    void reloadScript(const char*) override {}
    void requestScriptList() override {}
    void requestSourceText(const char*) override {}

    std::vector<std::string> calls;
};

// Connect options (hook and memory tracker on, no file server) carrying one line breakpoint.
std::vector<uint8_t> optionsWithBreakpoint(uint32_t id, const std::string& file, uint32_t line)
{
    std::unique_ptr<BitStream> message(createDebugMessage(39));
    DebugWire::writeBool(*message, true);
    DebugWire::writeBool(*message, true);
    DebugWire::writeBool(*message, false);
    DebugWire::writeU32(*message, 1);
    DebugWire::writeU32(*message, id);
    DebugWire::writeBool(*message, false);
    DebugWire::writeString(*message, file);
    DebugWire::writeU32(*message, line);
    DebugWire::writeU32(*message, 0);
    DebugWire::writeU8(*message, 0);
    DebugWire::writeU8(*message, 0);
    uint32_t length = finishDebugMessage(*message);
    return std::vector<uint8_t>(message->getData(), message->getData() + length);
}
} // namespace tcp_listener_test

TEST(TCPDebugListener, CommandsReachTheTopDebuggee)
{
    fake_debugger::FakeDebugger debugger;
    TCPDebugListener listener;
    listener.setProfilePath("/prof");
    ASSERT_TRUE(tcp_listener_test::connectWith(listener, debugger,
                                               tcp_listener_test::optionsWithBreakpoint(4, "$profile$/a.lua", 7)));

    tcp_listener_test::RecordingDebuggee root;
    tcp_listener_test::RecordingDebuggee pushed;
    {
        ScopedLock lock(listener.getDebuggeeLock());
        listener.setRootDebuggee(&root);
        listener.selectDebuggee();
    }
    EXPECT_EQ(root.calls, (std::vector<std::string>{"attach", "breakpoint /prof/a.lua:7"}));
    {
        ScopedLock lock(listener.getDebuggeeLock());
        listener.pushDebuggee(&pushed);
        listener.selectDebuggee();
    }
    EXPECT_EQ(root.calls.back(), "release");
    root.calls.clear();
    debugger.sendBytes(fake_debugger::makeFrame(21, {5, 0, 0, 0}));
    debugger.sendBytes(fake_debugger::makeFrame(38, {1, 0, 0, 0, 2, 0, 'o', 'k'}));
    debugger.sendBytes(fake_debugger::makeFrame(24));
    for (int i = 0; i < 500 && listener.isConnected(); ++i)
    {
        listener.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(listener.isConnected());
    EXPECT_EQ(pushed.calls, (std::vector<std::string>{"attach", "remove 5", "execute ok", "detach"}));
    EXPECT_EQ(root.calls, (std::vector<std::string>{"detach"}));
}

TEST(TCPDebugListener, EventsBecomeMessages)
{
    fake_debugger::FakeDebugger debugger;
    TCPDebugListener listener;
    listener.setProfilePath("/prof");
    ASSERT_TRUE(
        tcp_listener_test::connectWith(listener, debugger, fake_debugger::connectOptionsFrame(true, true, false)));
    listener.onBreakpointMoved(3, 9);
    EXPECT_EQ(debugger.readFrameWithId(9), (std::vector<uint8_t>{13, 0, 0, 0, 9, 3, 0, 0, 0, 9, 0, 0, 0}));
    char location[] = "/prof/s.lua";
    char name[] = "f";
    ScriptStackFrame frame;
    frame.kind = 0;
    frame.line = 2;
    frame.location = location;
    frame.functionName = name;
    listener.onCallStack(1, &frame);
    std::vector<uint8_t> stack = debugger.readFrameWithId(5);
    std::string expectedLocation = "$profile$/s.lua";
    std::vector<uint8_t> expected = {0, 0, 0, 0, 5, 1, 0, 0, 0, 0, 2, 0, 0, 0, static_cast<uint8_t>(expectedLocation.size()), 0};
    expected.insert(expected.end(), expectedLocation.begin(), expectedLocation.end());
    expected.insert(expected.end(), {1, 0, 'f'});
    expected[0] = static_cast<uint8_t>(expected.size());
    EXPECT_EQ(stack, expected);
}
