#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/io/FileManager.h"
#include "base/io/ExternalProcess.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace external_process_test
{
// Runs the child to its end (bounded) and returns its output.
std::string runToEnd(ExternalProcess& process, int32_t& exitCode)
{
    std::string output;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!exited && std::chrono::steady_clock::now() < deadline)
    {
        if (!process.waitForExit(100, exited, exitCode, &output))
            break;
    }
    EXPECT_TRUE(exited);
    return output;
}
}

TEST(ExternalProcess, CapturedOutputIsCompleteAndTheExitCodeKept)
{
    ExternalProcess process;
    ASSERT_TRUE(process.start("/bin/sh", std::vector<std::string>{"-c", "head -c 5000 /dev/zero | tr '\\0' x; echo e >&2; exit 3"},
                              nullptr, ExternalProcess::FLAG_NO_WINDOW | ExternalProcess::FLAG_CAPTURE_OUTPUT));
    int32_t exitCode = -1;
    const std::string output = external_process_test::runToEnd(process, exitCode);
    EXPECT_EQ(exitCode, 3);
    EXPECT_EQ(output, std::string(5000, 'x') + "e\n");
    // Asking again after the exit gives the same answer.
    bool exited = false;
    exitCode = -1;
    EXPECT_TRUE(process.waitForExit(0, exited, exitCode, nullptr));
    EXPECT_TRUE(exited);
    EXPECT_EQ(exitCode, 3);
}

TEST(ExternalProcess, ArgumentsReachTheChildUnchanged)
{
    const std::vector<std::string> arguments = {"%s|", "a b", "\"q\"", "$HOME;rm -rf x", "", "back\\slash"};
    ExternalProcess vectorForm;
    ASSERT_TRUE(vectorForm.start("printf", arguments, nullptr, ExternalProcess::FLAG_CAPTURE_OUTPUT));
    int32_t exitCode = -1;
    EXPECT_EQ(external_process_test::runToEnd(vectorForm, exitCode), "a b|\"q\"|$HOME;rm -rf x||back\\slash|");

    // A command-line text is split as a Windows program would split it, never given to a shell.
    ExternalProcess textForm;
    ASSERT_TRUE(textForm.start("printf", "%s| \"a b\" \\\"q\\\" $HOME;echo \"\" back\\slash", nullptr,
                               ExternalProcess::FLAG_CAPTURE_OUTPUT));
    EXPECT_EQ(external_process_test::runToEnd(textForm, exitCode), "a b|\"q\"|$HOME;echo||back\\slash|");
}

TEST(ExternalProcess, EnvironmentOverridesReplaceInheritedVariablesOnly)
{
    setenv("VANTOR_TEST_INHERITED", "kept", 1);
    setenv("VANTOR_TEST_REPLACED", "old", 1);
    ExternalProcess process;
    process.setEnvironmentOverrides({"VANTOR_TEST_REPLACED=new", "VANTOR_TEST_ADDED=a=b"});
    ASSERT_TRUE(process.start("/bin/sh",
                              std::vector<std::string>{"-c", "echo \"$VANTOR_TEST_INHERITED|$VANTOR_TEST_REPLACED|"
                                                             "$VANTOR_TEST_ADDED|$(env | grep -c VANTOR_TEST_REPLACED)\""},
                              nullptr, ExternalProcess::FLAG_CAPTURE_OUTPUT));
    int32_t exitCode = -1;
    EXPECT_EQ(external_process_test::runToEnd(process, exitCode), "kept|new|a=b|1\n");
    // The owner's own environment is left as it was.
    EXPECT_STREQ(getenv("VANTOR_TEST_REPLACED"), "old");
    unsetenv("VANTOR_TEST_INHERITED");
    unsetenv("VANTOR_TEST_REPLACED");
}

TEST(ExternalProcess, CommandLinesSplitAsOnWindows)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"-a b", {"-a", "b"}},
        {"  spaced\t tabs  ", {"spaced", "tabs"}},
        {"\"a b\"c d", {"a bc", "d"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"a\\b\\\\c", {"a\\b\\\\c"}},
        {"\"\"", {""}},
        {"", {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> out;
        splitCommandLine(c.text, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(ExternalProcess, TimeoutsFoldersFailuresAndTheOwnersEnd)
{
    testutil::TempDir dir;
    ExternalProcess inFolder;
    ASSERT_TRUE(inFolder.start("pwd", nullptr, dir.path().string().c_str(), ExternalProcess::FLAG_CAPTURE_OUTPUT));
    int32_t exitCode = -1;
    EXPECT_EQ(external_process_test::runToEnd(inFolder, exitCode),
              std::filesystem::canonical(dir.path()).string() + "\n");

    pid_t pid = 0;
    {
        ExternalProcess sleeper;
        ASSERT_TRUE(sleeper.start("sleep", "30", nullptr, ExternalProcess::FLAG_KILL_WITH_OWNER));
        pid = sleeper.getProcessId();
        bool exited = true;
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(sleeper.waitForExit(10, exited, exitCode, nullptr));
        EXPECT_FALSE(exited);
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(10));
    }
    // The child died with its record and was collected.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    ExternalProcess refused;
    EXPECT_FALSE(refused.start("sh", nullptr, nullptr, ExternalProcess::FLAG_ELEVATED | ExternalProcess::FLAG_CAPTURE_OUTPUT));
    ExternalProcess missing;
    EXPECT_FALSE(missing.start("/no/such/program", nullptr, nullptr, 0));
    bool exited = false;
    EXPECT_FALSE(missing.waitForExit(0, exited, exitCode, nullptr));
}

TEST(ShellExecute, ProgramsRunWithTheirParametersAndMissingFilesAreReported)
{
    testutil::TempDir dir;
    const std::string script = dir.file("tool.sh");
    testutil::writeFileBytes(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$PWD/args.txt\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_TRUE(shellExecute(script.c_str(), "one \"two three\"", dir.path().string().c_str(), true));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "args.txt"), "[one]\n[two three]\n");

    testutil::CaptureLogSink log;
    EXPECT_FALSE(shellExecute(dir.file("missing.txt").c_str(), nullptr, nullptr, false));
    EXPECT_TRUE(log.contains("The specified file was not found.\n"));
    EXPECT_FALSE(shellExecute(dir.file("no/folder/missing.txt").c_str(), nullptr, "", true));
    EXPECT_TRUE(log.contains("The specified path was not found.\n"));
}

TEST(ShellExecute, DlcFolders)
{
    const std::string previous = FileManager::getInstance().getBaseDirectory();
    FileManager::getInstance().setBaseDirectory("/base/");
    std::string out;
    EXPECT_TRUE(getDlcDirectory(1, "Game", out));
    EXPECT_EQ(out, "/base/pdlc/");
    FileManager::getInstance().setBaseDirectory(previous);
    out = "kept";
    EXPECT_FALSE(getDlcDirectory(2, "Game", out));
    EXPECT_EQ(out, "kept");
    if (getDlcDirectory(0, "Game", out))
    {
        EXPECT_EQ(out.substr(out.size() - 10), "Game/pdlc/");
    }
}
