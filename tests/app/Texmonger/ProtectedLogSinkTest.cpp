#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Texmonger/ProtectedLogSink.h"
#include "support/CaptureLogSink.h"

namespace protected_log_sink_test
{
// A target that records what reaches it, without registering with the hub.
class RecordingSink : public ILogSink
{
public:
    void print(const char* text, uint32_t length) override { add('P', text, length); }
    void printWarning(const char* text, uint32_t length) override { add('W', text, length); }
    void printError(const char* text, uint32_t length) override { add('E', text, length); }
    bool open() override
    {
        ++opens;
        return false;
    }
    void flush() override { ++flushes; }

    void add(char channel, const char* text, uint32_t length)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::string(1, channel) + std::string(text, length));
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    int opens = 0;
    int flushes = 0;
};
}

TEST(ProtectedLogSink, LinesCarryJobNumberAndCurrentFile)
{
    struct Case
    {
        const char* name;
        int jobsBefore;
        const char* file;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"bare text", 0, nullptr, "Hello\n", "Hello\n"},
        {"file only", 0, "a.dds", "Hello\n", "Hello [a.dds]\n"},
        {"job and file", 3, "a.dds", "Hello\n", "    3: Hello [a.dds]\n"},
        {"empty file name shows none", 1, "", "Hello\n", "    1: Hello\n"},
        {"empty message", 2, "f", "", "    2:  [f]\n"},
        {"only one line feed removed", 0, "F", "a\n\n", "a\n [F]\n"},
        {"no line feed", 0, nullptr, "abc", "abc\n"},
        {"cut at an early NUL", 0, nullptr, std::string("ab\0cd\n", 6), "ab\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        protected_log_sink_test::RecordingSink target;
        ProtectedLogSink sink(&target);
        for (int i = 0; i < c.jobsBefore; ++i)
            sink.beginJob();
        if (c.file != nullptr)
            sink.setCurrentFile(c.file);
        sink.print(c.text.data(), static_cast<uint32_t>(c.text.size()));
        ASSERT_EQ(target.lines.size(), 1u);
        EXPECT_EQ(target.lines[0], "P" + c.expected);
    }
}

TEST(ProtectedLogSink, LargeJobNumbersAreWrittenWhole)
{
    protected_log_sink_test::RecordingSink target;
    ProtectedLogSink sink(&target);
    for (int i = 0; i < 100000; ++i)
        sink.beginJob();
    sink.printError("x", 1);
    ASSERT_EQ(target.lines.size(), 1u);
    EXPECT_EQ(target.lines[0], "E100000: x\n");
}

TEST(ProtectedLogSink, CountsWarningsAndNeverOpensOrFlushesTheTarget)
{
    protected_log_sink_test::RecordingSink target;
    ProtectedLogSink sink(&target);
    sink.print("a\n", 2);
    sink.printWarning("Warning: b\n", 11);
    sink.printWarning("Warning: c\n", 11);
    sink.printError("Error: d\n", 9);
    EXPECT_EQ(sink.warningCount(), 2);
    EXPECT_TRUE(sink.open());
    sink.flush();
    EXPECT_EQ(target.opens, 0);
    EXPECT_EQ(target.flushes, 0);
    ASSERT_EQ(target.lines.size(), 4u);
    EXPECT_EQ(target.lines[1], "WWarning: b\n");
    EXPECT_EQ(target.lines[3], "EError: d\n");
}

TEST(ProtectedLogSink, ClearedFileLeavesTheClosingLineBare)
{
    protected_log_sink_test::RecordingSink target;
    ProtectedLogSink sink(&target);
    sink.setCurrentFile("t.dds");
    sink.clearCurrentFile();
    sink.print("Operation completed with no errors.\n", 36);
    EXPECT_EQ(target.lines.at(0), "POperation completed with no errors.\n");
}

TEST(ProtectedLogSink, EachThreadKeepsItsOwnNumberAndFile)
{
    protected_log_sink_test::RecordingSink target;
    ProtectedLogSink sink(&target);
    constexpr int THREADS = 4;
    constexpr int LINES = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back([&sink, t] {
            sink.beginJob();
            std::string file = "file" + std::to_string(t);
            sink.setCurrentFile(file.c_str());
            for (int i = 0; i < LINES; ++i)
            {
                std::string text = "line of " + file + "\n";
                sink.print(text.c_str(), static_cast<uint32_t>(text.size()));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(target.lines.size(), static_cast<size_t>(THREADS * LINES));
    std::set<std::string> numbersOfFile[THREADS];
    for (const std::string& line : target.lines)
    {
        // "P    n: line of fileT [fileT]\n": the text and the suffix name the same file.
        size_t of = line.find("line of file");
        ASSERT_NE(of, std::string::npos) << line;
        int t = line[of + 12] - '0';
        EXPECT_EQ(line.substr(of + 13), " [file" + std::to_string(t) + "]\n");
        numbersOfFile[t].insert(line.substr(1, of - 1));
    }
    std::set<std::string> allNumbers;
    for (const std::set<std::string>& numbers : numbersOfFile)
    {
        ASSERT_EQ(numbers.size(), 1u);
        allNumbers.insert(*numbers.begin());
    }
    EXPECT_EQ(allNumbers, (std::set<std::string>{"    1: ", "    2: ", "    3: ", "    4: "}));
}
