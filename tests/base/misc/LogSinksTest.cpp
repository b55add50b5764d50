#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/misc/FileLogSink.h"
#include "base/misc/StdOutLogSink.h"
#include "support/TestUtil.h"

namespace log_sinks_test
{
void printAll(FileLogSink& sink, const std::vector<std::string>& messages)
{
    for (const std::string& m : messages)
        sink.print(m.data(), static_cast<uint32_t>(m.size()));
}
}

TEST(StdOutLogSink, ErrorsGoToStandardErrorTheRestToStandardOutput)
{
    StdOutLogSink sink;
    EXPECT_TRUE(sink.open());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    sink.print("plain\n", 6);
    sink.printWarning("Warning: w", 10); // no line end is added
    sink.printError("Error: e\n", 9);
    sink.printError("tail-ignored", 4);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "plain\nWarning: w");
    EXPECT_EQ(err, "Error: e\ntail");
}

TEST(StdOutLogSink, ReceivesMessagesThroughTheHub)
{
    StdOutLogSink sink;
    Log::getInstance().addSink(&sink);
    testing::internal::CaptureStderr();
    Log::getInstance().printError("Error: %d\n", 42);
    std::string err = testing::internal::GetCapturedStderr();
    Log::getInstance().removeSink(&sink);
    EXPECT_EQ(err, "Error: 42\n");
}

TEST(FileLogSink, WritesCrLfLineEnds)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> messages;
        std::string file;
    };
    const Case cases[] = {
        {"open line continues", {"a\nb", "c\n"}, "a\r\nbc\r\n"},
        {"crlf", {"a\r\nb\r\n"}, "a\r\nb\r\n"},
        {"lone cr", {"a\rb\r"}, "a\r\nb\r\n"},
        {"empty lines", {"\n\n"}, "\r\n\r\n"},
        {"cr then lf in next message", {"a\r", "\nb"}, "a\r\n\r\nb"},
        {"embedded nul and length", {std::string("x\0y\nzz", 6)}, std::string("x\0y\r\nzz", 7)},
        {"empty message", {"", "a"}, "a"},
    };
    testutil::TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(c.name) + ".txt");
        FileLogSink sink(path);
        log_sinks_test::printAll(sink, c.messages);
        EXPECT_EQ(testutil::readFileBytes(path), c.file);
    }
}

TEST(FileLogSink, FirstMessageOfARunEmptiesTheFile)
{
    testutil::TempDir dir;
    std::string path = dir.file("editor_log.txt");
    ASSERT_TRUE(testutil::writeFileBytes(path, "old run\r\n"));
    {
        FileLogSink sink(path);
        sink.printWarning("Warning: one\n", 13);
        sink.printError("Error: two\n", 11);
    }
    EXPECT_EQ(testutil::readFileBytes(path), "Warning: one\r\nError: two\r\n");

    FileLogSink next(path);
    EXPECT_TRUE(next.open());
    EXPECT_EQ(testutil::readFileBytes(path), "");
}

TEST(FileLogSink, OpenFailureDropsMessagesAndLaterWritesAppend)
{
    testutil::TempDir dir;
    std::filesystem::path folder = dir.path() / "later";
    std::string path = (folder / "log.txt").string();
    FileLogSink sink(path);
    EXPECT_FALSE(sink.open());
    sink.print("lost\n", 5);
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(testutil::writeFileBytes(path, "kept\r\n"));
    sink.print("new\n", 4);
    EXPECT_EQ(testutil::readFileBytes(path), "kept\r\nnew\r\n");
}

TEST(FileLogSink, TimeStampsStartEachMessageLineOnce)
{
    testutil::TempDir dir;
    std::string path = dir.file("stamped.txt");
    FileLogSink sink(path, true);
    log_sinks_test::printAll(sink, {"one\ntwo\n", "\nthree\n", "par", "tial\n"});
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2} )";
    std::regex expected(stamp + "one\r\ntwo\r\n\r\n" + stamp + "three\r\n" + stamp + "partial\r\n");
    std::string content = testutil::readFileBytes(path);
    EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST(FileLogSink, ConcurrentWritersKeepLinesWhole)
{
    testutil::TempDir dir;
    std::string path = dir.file("threads.txt");
    FileLogSink sink(path);
    Log::getInstance().addSink(&sink);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t]() {
            for (int i = 0; i < kLines; ++i)
                Log::getInstance().print("thread %d line %03d %s\n", t, i, "xxxxxxxxxxxxxxxxxxxxxxxx");
        });
    }
    for (std::thread& th : threads)
        th.join();
    Log::getInstance().removeSink(&sink);

    std::string content = testutil::readFileBytes(path);
    std::vector<int> nextLine(kThreads, 0);
    std::regex line(R"(thread (\d) line (\d{3}) x{24})");
    size_t pos = 0;
    int total = 0;
    while (pos < content.size())
    {
        size_t end = content.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::smatch m;
        std::string text = content.substr(pos, end - pos);
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        int t = std::stoi(m[1]);
        // Each thread's lines arrive whole and in its own order.
        EXPECT_EQ(std::stoi(m[2]), nextLine[t]++);
        pos = end + 2;
        ++total;
    }
    EXPECT_EQ(total, kThreads * kLines);
}
