#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/misc/Log.h"
#include "base/misc/SourceError.h"
#include "support/CaptureLogSink.h"

using testutil::CaptureLogSink;

namespace
{
// Records only how many calls arrived, for the registration tests.
class CountingSink : public ILogSink
{
public:
    void print(const char*, uint32_t) override { ++prints; }
    void printWarning(const char*, uint32_t) override { ++warnings; }
    void printError(const char*, uint32_t) override { ++errors; }
    bool open() override { return true; }
    void flush() override {}
    std::atomic<int> prints{0}, warnings{0}, errors{0};
};
}

TEST(Log, ChannelsReachTheirOperation)
{
    CaptureLogSink sink;
    Log::getInstance().print("a %d\n", 1).printWarning("Warning: b\n").printError("Error: %s\n", "c");
    auto entries = sink.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].channel, CaptureLogSink::Channel::Print);
    EXPECT_EQ(entries[0].text, "a 1\n");
    EXPECT_EQ(entries[1].channel, CaptureLogSink::Channel::Warning);
    EXPECT_EQ(entries[2].channel, CaptureLogSink::Channel::Error);
    EXPECT_EQ(entries[2].text, "Error: c\n");
}

TEST(Log, LongMessagesArriveWholeWithExactLength)
{
    CaptureLogSink sink;
    for (size_t n : {255u, 256u, 300u, 5000u})
    {
        sink.clear();
        std::string text(n, 'x');
        text.back() = 'e';
        Log::getInstance().print("%s", text.c_str());
        auto entries = sink.entries();
        ASSERT_EQ(entries.size(), 1u) << n;
        EXPECT_EQ(entries[0].text, text) << n;
    }
}

TEST(Log, DispatchDoesNotInterpretPercent)
{
    CaptureLogSink sink;
    Log::getInstance().dispatchPrint("100%s done", 10);
    EXPECT_EQ(sink.all(), "100%s done");
}

TEST(Log, RegistrationOrderDuplicatesAndRemoval)
{
    CountingSink a, b, c;
    Log& log = Log::getInstance();
    uint32_t before = log.getNumSinks();
    log.addSink(&a);
    log.addSink(&a);
    log.addSink(&b);
    log.print("x");
    EXPECT_EQ(a.prints, 2);
    EXPECT_EQ(b.prints, 1);

    log.removeSink(&a);
    log.removeSink(&c); // not registered: nothing changes
    EXPECT_EQ(log.getNumSinks(), before + 2);
    log.print("y");
    EXPECT_EQ(a.prints, 3);
    EXPECT_EQ(b.prints, 2);
    log.removeSink(&a);
    log.removeSink(&b);
    EXPECT_EQ(log.getNumSinks(), before);
}

TEST(Log, SeventhSinkIsRefusedAndTableStaysIntact)
{
    Log& log = Log::getInstance();
    CaptureLogSink capture; // one of the six
    std::vector<CountingSink> sinks(Log::MAX_SINKS);
    uint32_t start = log.getNumSinks();
    uint32_t room = Log::MAX_SINKS - start;
    for (uint32_t i = 0; i < room; ++i)
        log.addSink(&sinks[i]);
    capture.clear();
    log.addSink(&sinks[room]);
    EXPECT_EQ(log.getNumSinks(), Log::MAX_SINKS);
    EXPECT_TRUE(capture.contains("Internal Error: "));
    log.print("z");
    for (uint32_t i = 0; i < room; ++i)
        EXPECT_EQ(sinks[i].prints, 1);
    EXPECT_EQ(sinks[room].prints, 0);
    for (uint32_t i = 0; i < room; ++i)
        log.removeSink(&sinks[i]);
    EXPECT_EQ(log.getNumSinks(), start);
}

TEST(Log, ConcurrentMessagesArriveWhole)
{
    CaptureLogSink sink;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            std::string body(400, char('a' + t));
            for (int i = 0; i < 200; ++i)
                Log::getInstance().print("%s\n", body.c_str());
        });
    for (auto& th : threads)
        th.join();
    auto entries = sink.entries();
    ASSERT_EQ(entries.size(), 800u);
    for (const auto& e : entries)
    {
        ASSERT_EQ(e.text.size(), 401u);
        EXPECT_EQ(e.text.find_first_not_of(e.text[0]), 400u);
    }
}

TEST(SourceError, FormatsHeadLocationAndDetail)
{
    struct Case
    {
        const char* category;
        const char* message;
        const char* detail;
        const char* file;
        int line;
        std::string expected;
    };
    const Case cases[] = {
        {"Error", "bad width", nullptr, "src/base/misc/RLEUtil", 106, "Error: bad width\n  src/base/misc/RLEUtil (106)"},
        {nullptr, "msg", "detail", nullptr, 0, "msg\n  detail"},
        {"Vulkan failure", "call failed\n", "vkCreateDevice(...)", "dev.cpp", 7,
         "Vulkan failure: call failed\n\n  dev.cpp (7): vkCreateDevice(...)"},
    };
    for (const Case& c : cases)
    {
        CaptureLogSink sink;
        logSourceError(c.category, c.message, c.detail, c.file, c.line);
        auto entries = sink.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].channel, CaptureLogSink::Channel::Print);
        EXPECT_EQ(entries[0].text, c.expected);
    }
}

TEST(SourceError, LongFileIsCutButMessageAndDetailAreNot)
{
    CaptureLogSink sink;
    std::string file(400, 'f');
    std::string message(400, 'm');
    std::string detail(400, 'd');
    logSourceError("Error", message.c_str(), detail.c_str(), file.c_str(), 1);
    std::string text = sink.all();
    EXPECT_NE(text.find(message), std::string::npos);
    EXPECT_NE(text.find(detail), std::string::npos);
    EXPECT_EQ(text.find(file), std::string::npos);
    EXPECT_NE(text.find(std::string(255, 'f')), std::string::npos);
}
