#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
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

namespace remote_file_test
{
// The debugger's file server: one file, answering open, read and exists requests.
class FileServer
{
public:
    FileServer(fake_debugger::FakeDebugger& debugger, std::vector<uint8_t> content, uint32_t prefetch)
        : mDebugger(debugger), mContent(std::move(content)), mPrefetch(prefetch)
    {
        mThread = std::thread([this] { serve(); });
    }
    ~FileServer()
    {
        mStop = true;
        mThread.join();
    }

    std::vector<uint32_t> readSizes()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mReadSizes;
    }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRequests;
    }

private:
    void serve()
    {
        while (!mStop)
        {
            std::vector<uint8_t> frame = mDebugger.readFrame(20);
            if (frame.empty() || frame[4] == 0 || frame[4] == 10 || frame[4] >= 42)
                continue;
            std::unique_ptr<BitStream> request(copyDebugFrame(frame.data(), static_cast<uint32_t>(frame.size())));
            DebugWire::readU32(*request);
            uint8_t id = DebugWire::readU8(*request);
            std::vector<uint8_t> reply;
            if (id == 11)
            {
                uint32_t requestId = DebugWire::readU32(*request);
                DebugWire::readU32(*request);
                record("open " + DebugWire::readString(*request));
                fake_debugger::appendU32(reply, requestId);
                fake_debugger::appendU32(reply, 0);
                fake_debugger::appendU64(reply, mContent.size());
                fake_debugger::appendU64(reply, 1234);
                fake_debugger::appendU32(reply, mPrefetch);
                reply.insert(reply.end(), mContent.begin(), mContent.begin() + mPrefetch);
                mDebugger.sendBytes(fake_debugger::makeFrame(12, reply));
            }
            else if (id == 14)
            {
                uint32_t requestId = DebugWire::readU32(*request);
                DebugWire::readU32(*request);
                uint64_t offset = DebugWire::readU64(*request);
                uint32_t size = DebugWire::readU32(*request);
                {
                    std::lock_guard<std::mutex> lock(mMutex);
                    mReadSizes.push_back(size);
                }
                fake_debugger::appendU32(reply, requestId);
                fake_debugger::appendU32(reply, 0);
                fake_debugger::appendU32(reply, size);
                fake_debugger::appendU64(reply, 0);
                reply.insert(reply.end(), mContent.begin() + offset, mContent.begin() + offset + size);
                mDebugger.sendBytes(fake_debugger::makeFrame(15, reply));
            }
            else if (id == 18)
            {
                uint32_t requestId = DebugWire::readU32(*request);
                record("exists " + DebugWire::readString(*request));
                fake_debugger::appendU32(reply, requestId);
                reply.push_back(1);
                mDebugger.sendBytes(fake_debugger::makeFrame(19, reply));
            }
            else if (id == 13)
            {
                record("close");
            }
        }
    }
    void record(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back(text);
    }

    fake_debugger::FakeDebugger& mDebugger;
    std::vector<uint8_t> mContent;
    uint32_t mPrefetch;
    std::atomic<bool> mStop{false};
    std::mutex mMutex;
    std::vector<uint32_t> mReadSizes;
    std::vector<std::string> mRequests;
    std::thread mThread;
};

struct DataRoot
{
    std::string previous = FileManager::getInstance().getBaseDirectory();
    explicit DataRoot(const std::string& root) { FileManager::getInstance().setBaseDirectory(root); }
    ~DataRoot() { FileManager::getInstance().setBaseDirectory(previous); }
};
} // namespace remote_file_test

TEST(RemoteFileService, OnlyScriptAndXmlFilesBelowTheDataRootAreServed)
{
    remote_file_test::DataRoot root("/game/data/");
    struct Case
    {
        const char* path;
        bool isAbsolute;
        bool served;
        const char* sent;
    };
    const Case cases[] = {
        {"scripts/a.lua", false, true, "scripts/a.lua"},
        {"/game/data/levels/l.xml", true, true, "levels/l.xml"},
        {"scripts/A.LUA", false, false, ""},
        {"scripts/a.lua.bak", false, false, ""},
        {"scripts/noext", false, false, ""},
        {"/elsewhere/a.lua", true, false, ""},
        {"/game/database/a.lua", true, false, ""},
        {"../secret.lua", false, false, ""},
        {"/game/data/scripts/../../x.lua", true, false, ""},
    };
    for (const Case& c : cases)
    {
        std::string relative;
        EXPECT_EQ(isRemoteScriptPath(c.path, c.isAbsolute, relative), c.served) << c.path;
        if (c.served)
        {
            EXPECT_EQ(relative, c.sent) << c.path;
        }
    }
}

TEST(RemoteFileService, AFileArrivesWholeInChunksOfAtMost64KiB)
{
    remote_file_test::DataRoot root("/game/data/");
    std::vector<uint8_t> content(200000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>((i * 31) ^ (i >> 8));
    fake_debugger::FakeDebugger debugger;
    TCPDebugListener listener;
    std::thread remote([&] { debugger.handshake(fake_debugger::connectOptionsFrame(true, true, true)); });
    ASSERT_TRUE(listener.connect(fake_debugger::loopbackAddress(), debugger.port()));
    remote.join();
    EXPECT_TRUE(listener.hasFileLoader());
    remote_file_test::FileServer server(debugger, content, 1000);
    testutil::CaptureLogSink log;

    std::unique_ptr<File> file(FileManager::getInstance().openFile("/game/data/scripts/big.lua", 0, false));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getSize(), 200000);
    EXPECT_EQ(file->getModificationTime(), 1234);
    std::vector<uint8_t> read(content.size() + 16);
    EXPECT_EQ(file->read(read.data(), static_cast<uint32_t>(read.size())), content.size());
    read.resize(content.size());
    EXPECT_TRUE(read == content);
    EXPECT_EQ(server.readSizes(), (std::vector<uint32_t>{65536, 65536, 65536, 2392}));
    EXPECT_EQ(file->read(read.data(), 10), 0u);
    EXPECT_TRUE(log.contains("FS: opened /game/data/scripts/big.lua handle 1 with 1000 bytes prefetched\n"));
    EXPECT_TRUE(log.contains("FS: read 1000+199000 bytes from handle 1\n"));

    // Names not served never reach the debugger.
    EXPECT_EQ(FileManager::getInstance().openFile("/game/data/scripts/OTHER.LUA", 0, false), nullptr);
    EXPECT_FALSE(FileManager::getInstance().fileExists("/elsewhere/a.lua"));
    EXPECT_TRUE(FileManager::getInstance().fileExists("/game/data/scripts/b.xml"));
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"open scripts/big.lua", "exists scripts/b.xml"}));

    // Once the connection is gone the open file fails instead of waiting for ever.
    listener.disconnect();
    EXPECT_FALSE(listener.hasFileLoader());
    ASSERT_TRUE(file->seek(1000));
    EXPECT_EQ(file->read(read.data(), 100), File::IO_ERROR);
    file.reset();
}
