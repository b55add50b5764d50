#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "base/io/BufferedFileReader.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/MemoryBufferedFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ThreadedFileReader.h"
#include "base/io/ZlibUtil.h"
#include "support/CaptureLogSink.h"
#include "support/TestMemoryFiles.h"
#include "support/TestUtil.h"

namespace file_streams_test
{
// An unbuffered stream over a string that counts its reads and can fail after a number of bytes.
class CountingFile : public File
{
public:
    explicit CountingFile(std::string data, uint64_t failAfter = UINT64_MAX)
        : mData(std::move(data)), mFailAfter(failAfter)
    {
    }
    uint32_t reads = 0;
    bool isOpen() override { return true; }
    uint32_t getType() override { return TYPE_DISK; }
    uint32_t read(void* buffer, uint32_t size) override
    {
        ++reads;
        if (mPosition >= mFailAfter)
            return IO_ERROR;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, mData.size() - std::min<uint64_t>(mPosition, mData.size())));
        std::memcpy(buffer, mData.data() + mPosition, n);
        mPosition += n;
        return n;
    }
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    bool seek(uint64_t position) override
    {
        mPosition = position;
        return true;
    }
    int64_t tell() override { return static_cast<int64_t>(mPosition); }
    int64_t getSize() override { return static_cast<int64_t>(mData.size()); }
    bool isEof() override { return mPosition >= mData.size(); }
    int64_t getModificationTime() override { return 1234; }

private:
    std::string mData;
    uint64_t mFailAfter;
    uint64_t mPosition = 0;
};

// Serves one path with a CountingFile that fails after a number of bytes.
class FailingLoader : public testutil::MemoryLoaderBase
{
public:
    FailingLoader(std::string data, uint64_t failAfter) : mData(std::move(data)), mFailAfter(failAfter) {}
    File* openFile(const char* path, int32_t, bool, bool) override
    {
        return std::string(path) == "failing.ogg" ? new CountingFile(mData, mFailAfter) : nullptr;
    }
    bool fileExists(const char* path, bool) override { return std::string(path) == "failing.ogg"; }

private:
    std::string mData;
    uint64_t mFailAfter;
};

std::string pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// Reads until count bytes arrived or the reader reports an error; bounded in time.
std::string readWithin(ThreadedFileReader& reader, size_t count, uint32_t* lastResult = nullptr)
{
    std::string out;
    char buffer[1000];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (out.size() < count && std::chrono::steady_clock::now() < deadline)
    {
        uint32_t want = static_cast<uint32_t>(std::min<size_t>(sizeof(buffer), count - out.size()));
        uint32_t n = reader.read(buffer, want);
        if (lastResult != nullptr)
            *lastResult = n;
        if (n == File::IO_ERROR)
            break;
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else
            out.append(buffer, n);
    }
    return out;
}
}

TEST(MemoryBufferedFile, ReadSeekAndGrow)
{
    auto* bytes = new uint8_t[10];
    std::memcpy(bytes, "0123456789", 10);
    MemoryBufferedFile file(bytes, 10, 10, true);
    char buffer[20];
    EXPECT_EQ(file.read(buffer, 20), 10u);
    EXPECT_TRUE(file.isEof());
    EXPECT_TRUE(file.seek(100));
    EXPECT_EQ(file.tell(), 10);
    EXPECT_EQ(file.write("abcde", 5), 5u);
    EXPECT_EQ(file.getSize(), 15);
    file.seek(8);
    EXPECT_EQ(file.write("XY", 2), 2u);
    EXPECT_EQ(file.getSize(), 15);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(file.getData()), 15), "01234567XYabcde");
    EXPECT_TRUE(file.hasMemoryBuffer());
    EXPECT_EQ(file.getType(), 0u);

    MemoryBufferedFile empty;
    EXPECT_FALSE(empty.isOpen());
    EXPECT_EQ(empty.read(buffer, 1), File::IO_ERROR);
    EXPECT_EQ(empty.write("x", 1), File::IO_ERROR);

    // A borrowed buffer is copied before it grows, never written past its end.
    char borrowed[4] = {'a', 'b', 'c', 'd'};
    MemoryBufferedFile over(reinterpret_cast<uint8_t*>(borrowed), 4, 4, false);
    over.seek(4);
    EXPECT_EQ(over.write("e", 1), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(over.getData()), 5), "abcde");

    MemoryBufferedFile writer(1);
    EXPECT_EQ(writer.write("hello", 5), 5u);
    EXPECT_EQ(writer.getSize(), 5);
}

TEST(BufferedFileReader, SmallReadsComeFromTheBufferLargeOnesBypassIt)
{
    const std::string data = file_streams_test::pattern(200000);
    auto* inner = new file_streams_test::CountingFile(data);
    std::vector<uint8_t> buffer(65536);
    BufferedFileReader reader(inner, buffer.data(), 65536, true);

    char out[40000];
    ASSERT_EQ(reader.read(out, 4), 4u);
    EXPECT_EQ(inner->reads, 1u);
    EXPECT_EQ(inner->tell(), 65536);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(reader.read(out, 100), 100u);
    EXPECT_EQ(inner->reads, 1u);
    EXPECT_EQ(reader.tell(), 10004);

    // Inside the window a seek moves nothing in the inner file.
    ASSERT_TRUE(reader.seek(50));
    EXPECT_EQ(inner->tell(), 65536);
    ASSERT_EQ(reader.read(out, 10), 10u);
    EXPECT_EQ(std::string(out, 10), data.substr(50, 10));

    // Outside it the window is dropped and a large read goes straight to the inner file.
    ASSERT_TRUE(reader.seek(100000));
    EXPECT_EQ(inner->tell(), 100000);
    const uint32_t readsBefore = inner->reads;
    ASSERT_EQ(reader.read(out, 40000), 40000u);
    EXPECT_EQ(inner->reads, readsBefore + 1);
    EXPECT_EQ(std::string(out, 40000), data.substr(100000, 40000));

    // Reads that straddle the window's end continue seamlessly.
    ASSERT_TRUE(reader.seek(0));
    std::string whole;
    while (whole.size() < data.size())
    {
        uint32_t n = reader.read(out, 777);
        ASSERT_NE(n, File::IO_ERROR);
        ASSERT_GT(n, 0u);
        whole.append(out, n);
    }
    EXPECT_EQ(whole, data);
    EXPECT_EQ(reader.read(out, 10), 0u);
}

TEST(ThreadedFileReader, DeliversTheFileInOrderAndFollowsSeeks)
{
    testutil::TempDir dir;
    const std::string data = file_streams_test::pattern(300000);
    testutil::writeFileBytes(dir.path() / "music.ogg", data);
    FileManager& manager = FileManager::getInstance();
    auto* loader = new NativeFileLoader(5, dir.file("").c_str());
    manager.addFileLoader(loader);
    {
        ThreadedFileReader reader("music.ogg", 16384);
        ASSERT_TRUE(reader.isOpen());
        EXPECT_EQ(reader.getSize(), 300000);
        EXPECT_EQ(file_streams_test::readWithin(reader, 120000), data.substr(0, 120000));

        ASSERT_TRUE(reader.seek(250001));
        EXPECT_EQ(file_streams_test::readWithin(reader, 20000), data.substr(250001, 20000));
        ASSERT_TRUE(reader.seek(7));
        EXPECT_EQ(file_streams_test::readWithin(reader, 300000 - 7), data.substr(7));
        EXPECT_TRUE(reader.isEof());
    }
    ThreadedFileReader missing("missing.ogg", 1024);
    EXPECT_FALSE(missing.isOpen());
    char byte;
    EXPECT_EQ(missing.read(&byte, 1), File::IO_ERROR);
    manager.removeFileLoader(loader);
    delete loader;
}

TEST(ThreadedFileReader, AFailedReadEndsInAnErrorInsteadOfStalling)
{
    const std::string data = file_streams_test::pattern(100000);
    auto* loader = new file_streams_test::FailingLoader(data, 40000);
    FileManager::getInstance().addFileLoader(loader);
    {
        ThreadedFileReader reader("failing.ogg", 10000);
        ASSERT_TRUE(reader.isOpen());
        uint32_t last = 0;
        const std::string got = file_streams_test::readWithin(reader, data.size(), &last);
        EXPECT_EQ(got, data.substr(0, 40000));
        EXPECT_EQ(last, File::IO_ERROR);
        char byte;
        EXPECT_EQ(reader.read(&byte, 1), File::IO_ERROR);
    }
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
}

TEST(ThreadedFileReader, TheThirdLiveReaderIsReportedAndStillWorks)
{
    const std::string data = file_streams_test::pattern(5000);
    auto* loader = new file_streams_test::FailingLoader(data, UINT64_MAX);
    FileManager::getInstance().addFileLoader(loader);
    testutil::CaptureLogSink log;
    {
        const uint32_t before = ThreadedFileReader::getLiveReaderCount();
        ThreadedFileReader first("failing.ogg", 1024);
        ThreadedFileReader second("failing.ogg", 1024);
        EXPECT_FALSE(log.contains("Too many ThreadedFileReader"));
        ThreadedFileReader third("failing.ogg", 1024);
        EXPECT_TRUE(log.contains("Too many ThreadedFileReader at the same time: " + std::to_string(before + 3) + "\n"));
        EXPECT_EQ(file_streams_test::readWithin(third, 5000), data);
        EXPECT_EQ(ThreadedFileReader::getLiveReaderCount(), before + 3);
    }
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
}

TEST(ZlibUtil, InflatesIntoAnExactlySizedBuffer)
{
    const std::string data = file_streams_test::pattern(5000);
    uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);

    std::vector<char> out(data.size());
    EXPECT_TRUE(uncompressZlib(packed.data(), static_cast<uint32_t>(packedSize), out.data(), static_cast<uint32_t>(out.size())));
    EXPECT_EQ(std::string(out.data(), out.size()), data);
    EXPECT_FALSE(uncompressZlib(packed.data(), static_cast<uint32_t>(packedSize), out.data(), static_cast<uint32_t>(out.size() - 1)));
    EXPECT_FALSE(uncompressZlib(packed.data(), static_cast<uint32_t>(packedSize / 2), out.data(), static_cast<uint32_t>(out.size())));
    packed[2] ^= 0xFF;
    EXPECT_FALSE(uncompressZlib(packed.data(), static_cast<uint32_t>(packedSize), out.data(), static_cast<uint32_t>(out.size())));

    uLongf emptySize = compressBound(0);
    std::vector<uint8_t> empty(emptySize);
    ASSERT_EQ(compress(empty.data(), &emptySize, nullptr, 0), Z_OK);
    EXPECT_TRUE(uncompressZlib(empty.data(), static_cast<uint32_t>(emptySize), nullptr, 0));
}
