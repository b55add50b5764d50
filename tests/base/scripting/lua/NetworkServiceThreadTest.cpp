#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/misc/BitStream.h"
#include "base/platform/INetSocket.h"
#include "base/scripting/lua/DebugWireProtocol.h"
#include "base/scripting/lua/NetworkServiceThread.h"
#include "base/scripting/lua/FakeDebugger.h"

namespace network_service_test
{
struct Connection
{
    fake_debugger::FakeDebugger debugger;
    std::unique_ptr<TCPDebugUtil::NetworkServiceThread> service;

    Connection()
    {
        INetSocket* socket = new INetSocket();
        EXPECT_TRUE(socket->create(INetSocket::KIND_STREAM));
        EXPECT_TRUE(socket->connect(fake_debugger::loopbackAddress(), debugger.port()));
        EXPECT_TRUE(socket->setNonBlocking());
        EXPECT_TRUE(debugger.accept());
        service = std::make_unique<TCPDebugUtil::NetworkServiceThread>(socket);
        service->setRoute(12, 1);
    }

    // The next message of the queue within a bounded wait.
    std::unique_ptr<BitStream> waitFor(uint32_t queue)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (BitStream* message = service->popReceived(queue))
                return std::unique_ptr<BitStream>(message);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }

    bool waitReceiveFinished()
    {
        for (int i = 0; i < 2000 && !service->isReceiveFinished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return service->isReceiveFinished();
    }
};

std::vector<uint8_t> bytesOf(const BitStream& message)
{
    return std::vector<uint8_t>(message.getData(), message.getData() + message.getNumBytesWritten());
}
} // namespace network_service_test

TEST(NetworkServiceThread, FramesAreCutWhateverTheReadsDeliver)
{
    network_service_test::Connection connection;
    std::vector<uint8_t> first = fake_debugger::makeFrame(22);
    std::vector<uint8_t> second = fake_debugger::makeFrame(12, {1, 2, 3});
    std::vector<uint8_t> third = fake_debugger::makeFrame(41, {0, 2, 'x', 'y'});

    // One frame split inside its length field and again inside its payload.
    connection.debugger.sendBytes({third.begin(), third.begin() + 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    connection.debugger.sendBytes({third.begin() + 2, third.begin() + 6});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    connection.debugger.sendBytes({third.begin() + 6, third.end()});
    auto message = connection.waitFor(0);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(network_service_test::bytesOf(*message), third);

    // Several frames in one write, sorted into their queues in order.
    std::vector<uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    both.insert(both.end(), first.begin(), first.end());
    connection.debugger.sendBytes(both);
    message = connection.waitFor(0);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(network_service_test::bytesOf(*message), first);
    message = connection.waitFor(1);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(network_service_test::bytesOf(*message), second);
    message = connection.waitFor(0);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(network_service_test::bytesOf(*message), first);
    EXPECT_EQ(connection.service->popReceived(0), nullptr);
}

TEST(NetworkServiceThread, AFrameLargerThanTheBufferGrowsIt)
{
    network_service_test::Connection connection;
    std::vector<uint8_t> payload(150000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> frame = fake_debugger::makeFrame(41, payload);
    connection.debugger.sendBytes(frame);
    auto message = connection.waitFor(0);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(network_service_test::bytesOf(*message), frame);
}

TEST(NetworkServiceThread, MalformedFramesCloseTheConnection)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"length below the header", {3, 0, 0, 0, 22, 0, 0, 0}},
        {"length zero", {0, 0, 0, 0, 22}},
        {"length above the cap", {0, 0, 0, 0x40, 22}},
        {"id beyond the route table", {5, 0, 0, 0, 200}},
    };
    for (const Case& c : cases)
    {
        network_service_test::Connection connection;
        connection.debugger.sendBytes(c.bytes);
        EXPECT_TRUE(connection.waitReceiveFinished()) << c.what;
        EXPECT_TRUE(connection.service->isMalformed()) << c.what;
        EXPECT_TRUE(connection.debugger.seesClose()) << c.what;
        for (int i = 0; i < 2000 && !connection.service->isSendFinished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(connection.service->isSendFinished()) << c.what;
        EXPECT_EQ(connection.service->popReceived(0), nullptr) << c.what;
    }
}

TEST(NetworkServiceThread, SentMessagesGetTheirLengthAndPeerCloseEndsReceiving)
{
    network_service_test::Connection connection;
    BitStream* message = createDebugMessage(42);
    DebugWire::writeString(*message, "hi", 2);
    connection.service->sendPacket(message);
    std::vector<uint8_t> frame = connection.debugger.readFrame();
    EXPECT_EQ(frame, (std::vector<uint8_t>{9, 0, 0, 0, 42, 2, 0, 'h', 'i'}));

    connection.debugger.closePeer();
    EXPECT_TRUE(connection.waitReceiveFinished());
    EXPECT_FALSE(connection.service->isMalformed());
}
