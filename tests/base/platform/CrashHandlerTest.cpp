#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/misc/Thread.h"
#include "base/platform/CrashDumpWriter.h"
#include "base/platform/CrashHandler.h"
#include "base/io/ExternalProcess.h"
#include "base/scripting/lua/ScriptDebugRecord.h"
#include "base/scripting/lua/ScriptErrorReport.h"
#include "support/SanitizerBuild.h"
#include "support/TestUtil.h"

namespace crash_handler_test
{
// A stand-in reporter that records its arguments, one a line.
std::string writeStandInReporter(const testutil::TempDir& dir)
{
    const std::string path = dir.file("Wreckscribe");
    testutil::writeFileBytes(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\"\nmv \"$0.args.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

int32_t runHelper(const std::string& folder, const std::string& reporter, const char* mode)
{
    ExternalProcess helper;
    EXPECT_TRUE(helper.start(VANTOR_CRASH_HELPER, std::vector<std::string>{folder, reporter, mode}, nullptr,
                             ExternalProcess::FLAG_CAPTURE_OUTPUT));
    bool exited = false;
    int32_t exitCode = -1;
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exited && std::chrono::steady_clock::now() < deadline)
        helper.waitForExit(100, exited, exitCode, &output);
    EXPECT_TRUE(exited) << output;
    return exitCode;
}

// The recorded arguments of the stand-in, waiting a bounded time for it to run.
std::vector<std::string> waitForReporterArguments(const std::string& reporter)
{
    const std::string path = reporter + ".args";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    const std::string text = testutil::readFileBytes(path);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> filesIn(const std::string& folder, const std::string& extension)
{
    std::vector<std::string> found;
    if (!std::filesystem::exists(folder))
        return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() == extension)
            found.push_back(entry.path().string());
    }
    return found;
}

struct DumpRecord
{
    uint32_t type;
    std::string payload;
};

// Parses a dump; false when the layout is broken.
bool parseDump(const std::string& bytes, uint32_t& signal, std::vector<DumpRecord>& records)
{
    if (bytes.size() < crash_dump::HEADER_SIZE || std::memcmp(bytes.data(), crash_dump::MAGIC, 8) != 0)
        return false;
    std::memcpy(&signal, bytes.data() + 16, 4);
    size_t at = crash_dump::HEADER_SIZE;
    while (at + 8 <= bytes.size())
    {
        uint32_t head[2];
        std::memcpy(head, bytes.data() + at, 8);
        at += 8;
        if (at + head[1] > bytes.size())
            return false;
        records.push_back({head[0], bytes.substr(at, head[1])});
        at += head[1];
        if (head[0] == crash_dump::RECORD_END)
            return at == bytes.size();
    }
    return false;
}

const DumpRecord* findRecord(const std::vector<DumpRecord>& records, uint32_t type)
{
    for (const DumpRecord& r : records)
    {
        if (r.type == type)
            return &r;
    }
    return nullptr;
}
}

TEST(CrashHandler, ACrashWritesADumpAndStartsTheReporter)
{
    struct Case
    {
        const char* mode;
        int signal;
    };
    const Case cases[] = {{"segv", SIGSEGV},
                          {"overflow", SIGSEGV},
                          {"threadoverflow", SIGSEGV},
                          {"abort", SIGABRT},
                          {"threads", SIGSEGV}};
    for (const Case& c : cases)
    {
        testutil::TempDir dir;
        const std::string reporter = crash_handler_test::writeStandInReporter(dir);
        const std::string folder = dir.file("Vantor Crash Reporter");
        EXPECT_EQ(crash_handler_test::runHelper(folder, reporter, c.mode), 128 + c.signal) << c.mode;

        const std::vector<std::string> args = crash_handler_test::waitForReporterArguments(reporter);
        const std::vector<std::string> dumps = crash_handler_test::filesIn(folder + "/dumps", ".dmp");
        ASSERT_EQ(dumps.size(), 1u) << c.mode;
        const std::vector<std::string> expected = {"-app",      "1",    "-version",         "1.2.3",
                                                   "-revision", "abc",  "-exe",             VANTOR_CRASH_HELPER,
                                                   "-dump",     dumps[0], "--",             "/data/editor.xml",
                                                   "/data/editor_log.txt"};
        EXPECT_EQ(args, expected) << c.mode;

        uint32_t signal = 0;
        std::vector<crash_handler_test::DumpRecord> records;
        ASSERT_TRUE(crash_handler_test::parseDump(testutil::readFileBytes(dumps[0]), signal, records)) << c.mode;
        EXPECT_EQ(signal, static_cast<uint32_t>(c.signal));
        const auto* version = crash_handler_test::findRecord(records, crash_dump::RECORD_VERSION);
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->payload, "1.2.3");
        const auto* frames = crash_handler_test::findRecord(records, crash_dump::RECORD_FRAMES);
        ASSERT_NE(frames, nullptr);
        uint32_t frameCount = 0;
        std::memcpy(&frameCount, frames->payload.data(), 4);
        EXPECT_GE(frameCount, 2u) << c.mode;
        const auto* modules = crash_handler_test::findRecord(records, crash_dump::RECORD_MODULES);
        ASSERT_NE(modules, nullptr);
        EXPECT_NE(modules->payload.find("vantor_crash_helper"), std::string::npos);
        EXPECT_NE(crash_handler_test::findRecord(records, crash_dump::RECORD_THREADS), nullptr);
        EXPECT_NE(crash_handler_test::findRecord(records, crash_dump::RECORD_MODULE_IDS), nullptr);
        const auto* others = crash_handler_test::findRecord(records, crash_dump::RECORD_THREAD_FRAMES);
        ASSERT_NE(others, nullptr);
        uint32_t threadCount = 0;
        std::memcpy(&threadCount, others->payload.data(), 4);
        // The sleeping threads, or the main thread waiting for the worker that overflowed.
        const uint32_t expectedOthers = std::strcmp(c.mode, "threads") == 0          ? 2u
                                        : std::strcmp(c.mode, "threadoverflow") == 0 ? 1u
                                                                                     : 0u;
        EXPECT_EQ(threadCount, expectedOthers) << c.mode;
        size_t at = 4;
        for (uint32_t t = 0; t < threadCount; ++t)
        {
            uint32_t thread[2];
            std::memcpy(thread, others->payload.data() + at, 8);
            EXPECT_GE(thread[1], 2u) << "thread " << thread[0];
            at += 8 + thread[1] * 16;
        }
        EXPECT_EQ(at, others->payload.size());
#if defined(__x86_64__)
        const auto* registers = crash_handler_test::findRecord(records, crash_dump::RECORD_REGISTERS);
        ASSERT_NE(registers, nullptr);
        EXPECT_EQ(registers->payload.size(), 23u * 8u);
        EXPECT_NE(crash_handler_test::findRecord(records, crash_dump::RECORD_STACK), nullptr);
#endif
    }
}

TEST(CrashHandler, AReporterPathBeyondThePathLimitInstallsNothing)
{
    testutil::TempDir dir;
    EXPECT_FALSE(installCrashHandlerAt("1", "r", dir.file("reports").c_str(), ("/" + std::string(5000, 'x')).c_str()));
    EXPECT_EQ(getCrashDumpsFolder(), "");
    ScriptDebugRecord record;
    reportScriptError(record, "ignored without a handler");
    EXPECT_FALSE(std::filesystem::exists(dir.file("reports/dumps")));
}

namespace crash_handler_test
{
int recordAlternateStack(void* userData, const std::atomic<bool>*)
{
    stack_t* out = static_cast<stack_t*>(userData);
    sigaltstack(nullptr, out);
    return 0;
}
}

TEST(CrashHandler, WorkerThreadsGetAnAlternateStackOnlyUnderAnInstalledHandler)
{
    // This process installs no handler: a worker then runs as it would without crash handling.
    EXPECT_FALSE(prepareThreadForCrashHandling());
    stack_t seen{};
    Thread worker;
    ASSERT_EQ(worker.start(&crash_handler_test::recordAlternateStack, &seen, Thread::NO_AFFINITY, "NoHandler", 2, 0),
              1u);
    worker.join();
    EXPECT_NE(seen.ss_flags & SS_DISABLE, 0);

    // Under the handler a worker has one, and it is unmapped when the worker ends.
    testutil::TempDir dir;
    const std::string reporter = crash_handler_test::writeStandInReporter(dir);
    EXPECT_EQ(crash_handler_test::runHelper(dir.file("reports"), reporter, "threadstacks"), 0);
}

TEST(CrashHandler, TheDumpIsKeptWhenTheReporterCannotStart)
{
    testutil::TempDir dir;
    const std::string folder = dir.file("reports");
    EXPECT_EQ(crash_handler_test::runHelper(folder, dir.file("missing/Wreckscribe"), "segv"), 128 + SIGSEGV);
    EXPECT_EQ(crash_handler_test::filesIn(folder + "/dumps", ".dmp").size(), 1u);
}

TEST(CrashHandler, AfterRemovalACrashEndsTheProcessWithoutADumpOrReporter)
{
    testutil::TempDir dir;
    const std::string reporter = crash_handler_test::writeStandInReporter(dir);
    const std::string folder = dir.file("reports");
    // The previous action comes back. Under AddressSanitizer that is the sanitizer's own handler,
    // which reports the fault and exits with 1 instead of dying of the signal.
    EXPECT_EQ(crash_handler_test::runHelper(folder, reporter, "uninstalled"),
              testutil::UNDER_ADDRESS_SANITIZER ? 1 : 128 + SIGSEGV);
    EXPECT_TRUE(crash_handler_test::filesIn(folder + "/dumps", ".dmp").empty());
    EXPECT_FALSE(std::filesystem::exists(reporter + ".args"));
}

TEST(CrashHandler, OnlyTheFirstScriptErrorIsReported)
{
    testutil::TempDir dir;
    const std::string reporter = crash_handler_test::writeStandInReporter(dir);
    const std::string folder = dir.file("reports");
    EXPECT_EQ(crash_handler_test::runHelper(folder, reporter, "lua"), 0);
    const std::vector<std::string> args = crash_handler_test::waitForReporterArguments(reporter);
    const std::vector<std::string> reports = crash_handler_test::filesIn(folder + "/dumps", ".json");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(args, (std::vector<std::string>{"-app", "1", "-version", "1.2.3", "-revision", "abc", "-lua", reports[0]}));
    const std::string report = testutil::readFileBytes(reports[0]);
    EXPECT_NE(report.find("\"message\":\"attempt to index nil\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"source\":\"Game/mods/a.lua\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"function_kind\":\"Lua\""), std::string::npos) << report;
    EXPECT_EQ(report.find('\n'), std::string::npos);
    EXPECT_EQ(report.find("\": "), std::string::npos);
}
