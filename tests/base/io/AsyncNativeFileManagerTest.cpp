#include "base/3d/renderer/TextureReadRequest.h"
#include "base/io/AsyncNativeFileManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/io/FileManager.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFile.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestRenderDevice.h"
#include "support/TestUtil.h"

namespace async_native_file_test
{
// Records what the manager submits and completes status writes at once with a chosen result;
// reads from memory streams are carried out.
class RecordingBackend : public IAsyncReadBackend
{
public:
    struct Submitted
    {
        uint32_t queue;
        AsyncReadRequest request;
    };

    explicit RecordingBackend(AsyncNativeFileManager& manager_) : manager(manager_) {}

    bool init(const char*) override { return true; }
    bool openFile(const char* path, int64_t& outSize, uint32_t& outError) override
    {
        outSize = getFileSize(path);
        outError = 2;
        return outSize >= 0 && fileExists(path);
    }
    void submit(uint32_t queue, std::vector<AsyncReadRequest>& requests) override
    {
        for (const AsyncReadRequest& request : requests)
        {
            submitted.push_back({queue, request});
            if (request.isStatusWrite())
            {
                if (completeOnSubmit)
                    manager.completeStatus(request.statusSlot, hresult);
            }
            else if (request.file->getType() == File::TYPE_STREAM && request.file->seek(request.offset))
            {
                request.file->read(request.destination, request.size);
            }
        }
    }
    void cancel(uint32_t queue, uint64_t tag) override { canceled.push_back({queue, tag}); }

    std::vector<uint32_t> readSizes() const
    {
        std::vector<uint32_t> sizes;
        for (const Submitted& s : submitted)
        {
            if (!s.request.isStatusWrite())
                sizes.push_back(s.request.size);
        }
        return sizes;
    }

    AsyncNativeFileManager& manager;
    std::vector<Submitted> submitted;
    std::vector<std::pair<uint32_t, uint64_t>> canceled;
    bool completeOnSubmit = true;
    int32_t hresult = 0;
};

class AsyncReadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager.setBackend(&backend);
        ASSERT_TRUE(manager.init(dir.path().c_str()));
        EXPECT_EQ(log.all(), "[DirectStorage] Init success\n");
        log.clear();
    }

    testutil::TempDir dir;
    AsyncNativeFileManager manager;
    RecordingBackend backend{manager};
    testutil::CaptureLogSink log;
};

TEST(AsyncNativeFileManager, OnLinuxAsyncOpensFailOnceReportedAndTheOrdinaryPathReadsTheFile)
{
    testutil::TempDir dir;
    std::vector<uint8_t> bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    testutil::writeFileBytes(dir.file("data.bin"), std::string(bytes.begin(), bytes.end()));

    testutil::CaptureLogSink log;
    AsyncNativeFileManager service;
    EXPECT_FALSE(service.init(dir.path().c_str()));
    EXPECT_FALSE(service.init(dir.path().c_str()));
    EXPECT_EQ(log.all(),
              "[DirectStorage] Not available on Linux: asynchronous files are read through the ordinary file layer\n");
    EXPECT_EQ(service.openFile(dir.file("data.bin").c_str()), nullptr);
    EXPECT_EQ(service.openFile(nullptr), nullptr);

    // A caller asks for an asynchronous file and falls back to an ordinary one.
    FileManager files;
    files.addFileLoader(new NativeFileLoader(0, (dir.path().string() + "/").c_str()));
    std::unique_ptr<File> file(files.openFile("data.bin", 0, true));
    EXPECT_EQ(file, nullptr);
    file.reset(files.openFile("data.bin", 0, false));
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> read(bytes.size());
    EXPECT_EQ(file->read(read.data(), static_cast<uint32_t>(read.size())), bytes.size());
    EXPECT_EQ(read, bytes);
}

TEST(AsyncNativeFileManager, ReadsBeforeInitialisationAreRefused)
{
    testutil::CaptureLogSink log;
    AsyncNativeFileManager service;
    MemoryBufferedFile stream(16);
    stream.write("0123456789", 10);
    char destination[10];
    DirectStorageReadHandle handle;
    service.enqueueRead(handle, stream, 0, 0, destination, 10, 10, "early", false);
    EXPECT_TRUE(handle.isEmpty());
    EXPECT_EQ(handle.result, DirectStorageReadHandle::RESULT_OTHER);
    EXPECT_TRUE(service.pollRead(handle));
    EXPECT_EQ(log.all(), "[DirectStorage] Can't read before the service is initialised\n");
}

TEST_F(AsyncReadTest, RawReadIsSplitIntoRequestsOfAtMost512KiB)
{
    std::unique_ptr<DirectStorageAsyncNativeFile> file;
    testutil::writeFileBytes(dir.file("big.bin"), std::string(1200000, 1));
    file.reset(manager.openFile(dir.file("big.bin").c_str()));
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> destination(1200000);
    DirectStorageReadHandle handle;
    manager.enqueueRead(handle, *file, AsyncNativeFileManager::KIND_RAW, 100, destination.data(), 1200000, 0, "big",
                        false);
    ASSERT_FALSE(handle.isEmpty());
    EXPECT_EQ(manager.getNumQueuedRequests(AsyncNativeFileManager::QUEUE_NORMAL, false), 3u);
    EXPECT_EQ(manager.getPending(AsyncNativeFileManager::QUEUE_NORMAL), 3u);
    EXPECT_FALSE(manager.pollRead(handle));
    manager.submitAll();
    EXPECT_EQ(backend.readSizes(), (std::vector<uint32_t>{524288, 524288, 151424}));
    ASSERT_EQ(backend.submitted.size(), 4u);
    EXPECT_EQ(backend.submitted[1].request.offset, 100u + 524288u);
    EXPECT_EQ(backend.submitted[2].request.destination, destination.data() + 2 * 524288);
    EXPECT_EQ(backend.submitted[0].request.tag, handle.requestId);
    EXPECT_TRUE(backend.submitted[3].request.isStatusWrite());
    EXPECT_TRUE(manager.pollRead(handle));
    EXPECT_EQ(handle.result, DirectStorageReadHandle::RESULT_OK);
    EXPECT_EQ(manager.getCounters().readsFinished, 1u);
    EXPECT_EQ(manager.getCounters().readsPending, 0u);
}

TEST_F(AsyncReadTest, KindsQueuesAndTheSubmitThreshold)
{
    MemoryBufferedFile stream(64);
    stream.write("abcdefghijklmnopqrstuvwxyz", 26);
    char destination[8] = {};
    DirectStorageReadHandle compressed;
    manager.enqueueRead(compressed, stream, AsyncNativeFileManager::KIND_GDEFLATE, 4, destination, 3, 8, "c", true);
    DirectStorageReadHandle unknownKind;
    manager.enqueueRead(unknownKind, stream, 1, 0, destination, 3, 3, "none", false);
    // Streams go to the memory queue whatever the priority.
    EXPECT_EQ(manager.getNumQueuedRequests(AsyncNativeFileManager::QUEUE_MEMORY, false), 1u);
    EXPECT_EQ(manager.getNumQueuedRequests(AsyncNativeFileManager::QUEUE_MEMORY, true), 3u);
    manager.submitAll();
    ASSERT_EQ(backend.submitted.size(), 3u);
    EXPECT_EQ(backend.submitted[0].queue, AsyncNativeFileManager::QUEUE_MEMORY);
    EXPECT_EQ(backend.submitted[0].request.compression, AsyncReadRequest::COMPRESSION_GDEFLATE);
    EXPECT_EQ(backend.submitted[0].request.uncompressedSize, 8u);
    EXPECT_TRUE(manager.pollRead(unknownKind));
    EXPECT_EQ(unknownKind.result, DirectStorageReadHandle::RESULT_OK);

    // Disk files go by priority; the 32nd queued request submits its queue.
    testutil::writeFileBytes(dir.file("small.bin"), std::string(64, 2));
    std::unique_ptr<DirectStorageAsyncNativeFile> file(manager.openFile(dir.file("small.bin").c_str()));
    ASSERT_NE(file, nullptr);
    backend.submitted.clear();
    std::vector<DirectStorageReadHandle> handles(32);
    for (int i = 0; i < 31; ++i)
        manager.enqueueRead(handles[i], *file, 0, i, destination, 1, 1, "b", true);
    EXPECT_TRUE(backend.submitted.empty());
    EXPECT_EQ(manager.getPending(AsyncNativeFileManager::QUEUE_HIGH), 31u);
    manager.enqueueRead(handles[31], *file, 0, 31, destination, 1, 1, "b", true);
    EXPECT_EQ(backend.submitted.size(), 64u);
    EXPECT_EQ(backend.submitted[0].queue, AsyncNativeFileManager::QUEUE_HIGH);
    EXPECT_EQ(manager.getPending(AsyncNativeFileManager::QUEUE_HIGH), 0u);
    for (DirectStorageReadHandle& handle : handles)
        EXPECT_TRUE(manager.pollRead(handle));
}

TEST_F(AsyncReadTest, MemoryStreamReadLandsInTheDestination)
{
    MemoryBufferedFile stream(64);
    stream.write("abcdefghijklmnopqrstuvwxyz", 26);
    char destination[6] = {};
    DirectStorageReadHandle handle;
    manager.enqueueRead(handle, stream, 0, 20, destination, 5, 5, "tail", false);
    manager.submitAll();
    ASSERT_TRUE(manager.pollRead(handle));
    EXPECT_STREQ(destination, "uvwxy");
}

TEST_F(AsyncReadTest, ReadBeyondTheLastStatusSlotIsRefusedUntilOneIsPolled)
{
    MemoryBufferedFile stream(16);
    stream.write("x", 1);
    char destination[1];
    std::vector<DirectStorageReadHandle> handles(AsyncNativeFileManager::NUM_STATUS_SLOTS);
    for (DirectStorageReadHandle& handle : handles)
        manager.enqueueRead(handle, stream, 1, 0, destination, 0, 0, "slot", false);
    EXPECT_TRUE(log.all().empty());
    DirectStorageReadHandle refused;
    manager.enqueueRead(refused, stream, 1, 0, destination, 0, 0, "slot", false);
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(log.all(), "[DirectStorage] Too many read at the same time\n");
    EXPECT_EQ(manager.getCounters().readsMaxPending, AsyncNativeFileManager::NUM_STATUS_SLOTS);

    manager.submitAll();
    ASSERT_TRUE(manager.pollRead(handles[5]));
    DirectStorageReadHandle next;
    manager.enqueueRead(next, stream, 1, 0, destination, 0, 0, "slot", false);
    EXPECT_FALSE(next.isEmpty());
    EXPECT_EQ(next.requestId, AsyncNativeFileManager::NUM_STATUS_SLOTS);
}

TEST_F(AsyncReadTest, CancelingOneReadLeavesTheNextQueued)
{
    MemoryBufferedFile stream(16);
    stream.write("0123456789", 10);
    char destination[3][4];
    DirectStorageReadHandle handles[3];
    for (int i = 0; i < 3; ++i)
        manager.enqueueRead(handles[i], stream, 0, i, destination[i], 4, 4, "r", false);
    manager.cancelRequests(handles[1].requestId);
    manager.addCanceledRead(false);
    manager.submitAll();
    std::vector<uint64_t> readTags;
    for (const RecordingBackend::Submitted& s : backend.submitted)
    {
        if (!s.request.isStatusWrite())
            readTags.push_back(s.request.tag);
    }
    EXPECT_EQ(readTags, (std::vector<uint64_t>{handles[0].requestId, handles[2].requestId}));
    EXPECT_EQ(backend.canceled.size(), 3u);
    const AsyncNativeFileManager::Counters counters = manager.getCounters();
    EXPECT_EQ(counters.readsCanceled, 1u);
    EXPECT_EQ(counters.readsPending, 2u);
}

TEST_F(AsyncReadTest, FailedReadsMapToResultCodes)
{
    MemoryBufferedFile stream(16);
    stream.write("0", 1);
    char destination[1];
    struct Case
    {
        uint32_t hresult;
        int32_t code;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {0x80004005u, 1}, {0x89240007u, 2}, {0x89240008u, 3}, {0x80070002u, 4}};
    for (const Case& c : cases)
    {
        backend.hresult = static_cast<int32_t>(c.hresult);
        DirectStorageReadHandle handle;
        manager.enqueueRead(handle, stream, 0, 0, destination, 1, 1, "r", false);
        manager.submitAll();
        ASSERT_TRUE(manager.pollRead(handle));
        EXPECT_EQ(handle.result, c.code) << std::hex << c.hresult;
    }
}

TEST_F(AsyncReadTest, ClosedFilesAndMissingFilesAreReported)
{
    NativeFile closed;
    char destination[1];
    DirectStorageReadHandle handle;
    manager.enqueueRead(handle, closed, 0, 0, destination, 1, 1, "r", false);
    EXPECT_TRUE(handle.isEmpty());
    EXPECT_EQ(manager.openFile(dir.file("missing.bin").c_str()), nullptr);
    EXPECT_EQ(log.all(), "[DirectStorage] Can't read from closed file\n[DirectStorage] Failed to open file: " +
                             dir.file("missing.bin") + " (hr: 2)\n");
}

TEST_F(AsyncReadTest, AsyncFileAnswersOnlyItsSizeAndCountsOpenFiles)
{
    testutil::writeFileBytes(dir.file("f.bin"), std::string(1234, 5));
    std::unique_ptr<DirectStorageAsyncNativeFile> a(manager.openFile(dir.file("f.bin").c_str()));
    std::unique_ptr<DirectStorageAsyncNativeFile> b(manager.openFile(dir.file("f.bin").c_str()));
    ASSERT_NE(a, nullptr);
    char buffer[4];
    EXPECT_EQ(a->read(buffer, 4), File::IO_ERROR);
    EXPECT_EQ(a->write(buffer, 4), File::IO_ERROR);
    EXPECT_FALSE(a->seek(1));
    EXPECT_EQ(a->getSize(), 1234);
    EXPECT_TRUE(a->isAsync());
    EXPECT_EQ(a->getType(), File::TYPE_DISK);
    EXPECT_GT(a->getModificationTime(), 0);
    a.reset();
    const AsyncNativeFileManager::Counters counters = manager.getCounters();
    EXPECT_EQ(counters.openFiles, 1u);
    EXPECT_EQ(counters.maxOpenFiles, 2u);
    EXPECT_EQ(counters.closedFiles, 1u);
}

// A texture whose unlocks are recorded.
class UnlockRecordingTexture : public ITextureObject
{
public:
    struct Unlock
    {
        ICommandBuffer* commandBuffer;
        bool discard;
        uint16_t mip;
    };
    std::vector<Unlock> unlocks;

    void unlock(ICommandBuffer* commandBuffer, TextureLock& lock) override
    {
        unlocks.push_back({commandBuffer, lock.discard, lock.mip});
    }
    uint32_t getType() override { return 0; }
    uint32_t getFormat() override { return 0; }
    uint32_t getWidth() override { return 4; }
    uint32_t getHeight() override { return 4; }
    uint32_t getDepth() override { return 1; }
    uint32_t getArraySize() override { return 1; }
    uint32_t getNumFaces() override { return 1; }
    uint32_t getNumMipmaps() override { return 0; }
    uint32_t getNumSamples() override { return 1; }
    bool isSRGB() override { return false; }
    uint32_t getFlags() override { return 0; }
    const char* getDescription() override { return ""; }
    IResourceAllocation* getResourceAllocation() override { return nullptr; }
    IResourceAllocation* getAliasableAllocation() override { return nullptr; }
    void* lock(ICommandBuffer*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
               uint32_t, TextureLock&) override
    {
        return nullptr;
    }
    bool platformQuery() override { return false; }
    bool readBack(ICommandBuffer*, void*, uint32_t, uint32_t, uint32_t) override { return false; }
    uint32_t getMipSize(uint32_t, uint32_t) override { return 0; }
};

TEST_F(AsyncReadTest, CompletedTextureReadsUploadTheirRegionsAndCanceledOnesDiscardThem)
{
    MemoryBufferedFile stream(16);
    stream.write("0", 1);
    char destination[1];
    test_render_device::TestCommandBuffer commandBuffer;
    for (bool canceled : {false, true})
    {
        UnlockRecordingTexture texture;
        DirectStorageReadRequest request;
        // The status slot comes from an ordinary read; texture reads queue the same way.
        manager.enqueueRead(request, stream, 1, 0, destination, 0, 0, "t", false);
        request.texture = &texture;
        request.canceled = canceled;
        for (uint16_t mip = 0; mip < 2; ++mip)
        {
            TextureLock region;
            region.mip = mip;
            request.lockedRegions.pushBack(region);
        }
        // Moving keeps the regions.
        DirectStorageReadRequest moved(std::move(request));
        EXPECT_TRUE(request.lockedRegions.empty());
        EXPECT_FALSE(pollTextureRead(manager, moved, &commandBuffer));
        EXPECT_TRUE(texture.unlocks.empty());
        manager.submitAll();
        ASSERT_TRUE(pollTextureRead(manager, moved, &commandBuffer));
        ASSERT_EQ(texture.unlocks.size(), 2u);
        for (uint16_t mip = 0; mip < 2; ++mip)
        {
            EXPECT_EQ(texture.unlocks[mip].mip, mip);
            EXPECT_EQ(texture.unlocks[mip].discard, canceled);
            EXPECT_EQ(texture.unlocks[mip].commandBuffer, canceled ? nullptr : &commandBuffer);
        }
        moved.release();
    }
    EXPECT_EQ(manager.getNumFreeStatusSlots(), AsyncNativeFileManager::NUM_STATUS_SLOTS);
}
}
