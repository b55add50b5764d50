// Runs the real editor program on the virtual display, each time with a fresh home and XDG folders
// and its own program folder (the program linked in beside a copy of the settings template), and
// looks at it the way a person would: its windows by title through xdotool, its profile files and
// its output.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/editor/EditorProgram.h"
#include "app/editor/core/QsEditor.h"
#include "support/TestUtil.h"

extern char** environ;

namespace editor_program_test
{
using Clock = std::chrono::steady_clock;

// Generous, since the machine may be busy; every wait ends as soon as its condition holds.
constexpr int WINDOW_TIMEOUT_SECONDS = 60;
constexpr int EXIT_TIMEOUT_SECONDS = 60;

// Runs a shell command (xdotool) and gives its standard output and whether it succeeded.
bool runCommand(const std::string& command, std::string* output = nullptr)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        text += buffer;
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A started program with its output in files.
struct ProgramRun
{
    pid_t pid = -1;
    std::filesystem::path out;
    std::filesystem::path err;
};

class EditorProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(work.path() / "data");
        std::filesystem::create_directories(work.path() / "config");
        std::filesystem::create_directories(work.path() / "cache");
        // The program is linked in (not copied) to keep the test quick; the template is copied, since
        // the tests change its time.
        std::error_code error;
        std::filesystem::create_hard_link(EDITOR_PATH, bin() / "editor", error);
        if (error)
            std::filesystem::copy_file(EDITOR_PATH, bin() / "editor");
        std::filesystem::create_hard_link(EDITOR_EXIT_HELPER_PATH, bin() / "editor_exit_helper", error);
        if (error)
            std::filesystem::copy_file(EDITOR_EXIT_HELPER_PATH, bin() / "editor_exit_helper");
        std::filesystem::copy_file(std::filesystem::path(EDITOR_PATH).parent_path() / "editor.xml", templateFile());
        environment = currentEnvironment();
        environment["HOME"] = home().string();
        environment["XDG_DATA_HOME"] = (work.path() / "data").string();
        environment["XDG_CONFIG_HOME"] = (work.path() / "config").string();
        environment["XDG_CACHE_HOME"] = (work.path() / "cache").string();
        environment["LANG"] = "C.UTF-8";
        environment.erase("LC_ALL");
        environment.erase("LC_MESSAGES");
    }

    void TearDown() override
    {
        for (ProgramRun& run : runs)
        {
            if (run.pid > 0)
            {
                kill(run.pid, SIGKILL);
                waitpid(run.pid, nullptr, 0);
            }
        }
    }

    static std::map<std::string, std::string> currentEnvironment()
    {
        std::map<std::string, std::string> values;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const char* equals = std::strchr(*entry, '=');
            if (equals != nullptr)
                values[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
        }
        return values;
    }

    std::filesystem::path bin() const { return work.path() / "bin"; }
    std::filesystem::path home() const { return work.path() / "home"; }
    std::filesystem::path templateFile() const { return bin() / "editor.xml"; }
    std::filesystem::path profileFolder() const
    {
        return work.path() / "data" / ("Vantor Editor 64bit " + QsEditor::getVersionString());
    }
    std::filesystem::path profileFile() const { return profileFolder() / "editor.xml"; }

    // Starts a program of the program folder in the work folder; its output goes into files.
    ProgramRun& start(const std::vector<std::string>& arguments, const char* program = "editor")
    {
        runs.emplace_back();
        ProgramRun& run = runs.back();
        const std::string index = std::to_string(runs.size());
        run.out = work.path() / ("out" + index + ".txt");
        run.err = work.path() / ("err" + index + ".txt");
        const std::string path = (bin() / program).string();
        std::vector<std::string> words = {path};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (const auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string folder = work.path().string();
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        pid_t pid = -1;
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0)
            run.pid = pid;
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_GT(run.pid, 0) << path;
        return run;
    }

    // The exit code, 128 plus the signal for a program ended by one, -1 when it did not end in time.
    static int waitForExit(ProgramRun& run, int seconds = EXIT_TIMEOUT_SECONDS)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
        while (run.pid > 0)
        {
            int status = 0;
            const pid_t done = waitpid(run.pid, &status, WNOHANG);
            if (done == run.pid)
            {
                run.pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (Clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Ends a program that shows its window (closing it needs a window manager the display lacks).
    static void stop(ProgramRun& run)
    {
        if (run.pid <= 0)
            return;
        kill(run.pid, SIGTERM);
        waitForExit(run);
    }

    // The id of the visible window whose title matches the pattern, waiting for it; empty when it
    // does not appear in time or the program ends first.
    static std::string waitForWindow(ProgramRun& run, const std::string& pattern)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(WINDOW_TIMEOUT_SECONDS);
        while (Clock::now() < deadline)
        {
            std::string ids;
            // Short bounded searches, so a program that ends instead of showing the window is seen.
            if (runCommand("timeout 2 xdotool search --sync --onlyvisible --name " + quote(pattern) + " 2>/dev/null",
                           &ids) &&
                !ids.empty())
                return ids.substr(0, ids.find('\n'));
            if (run.pid <= 0 || waitpid(run.pid, nullptr, WNOHANG) == run.pid)
            {
                run.pid = -1;
                return std::string();
            }
        }
        return std::string();
    }

    static bool windowExists(const std::string& pattern)
    {
        std::string ids;
        return runCommand("xdotool search --onlyvisible --name " + quote(pattern) + " 2>/dev/null", &ids) && !ids.empty();
    }

    // Presses the key on the window until it goes away (a key that arrives before the window takes
    // input is lost, so it is sent again). False when the window stays.
    static bool answerWindow(const std::string& id, const std::string& pattern, const std::string& key)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            runCommand("xdotool windowfocus --sync " + id + " key --clearmodifiers " + key + " 2>/dev/null");
            const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
            while (Clock::now() < deadline)
            {
                if (!windowExists(pattern))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return false;
    }

    static std::string output(const std::filesystem::path& path) { return testutil::readFileBytes(path); }

    // Writes a profile settings file that is not older than the template, so no question comes.
    void writeProfile(const std::string& text)
    {
        std::filesystem::create_directories(profileFolder());
        ASSERT_TRUE(testutil::writeFileBytes(profileFile(), text));
        std::filesystem::last_write_time(profileFile(), std::filesystem::last_write_time(templateFile()));
    }

    testutil::TempDir work;
    std::map<std::string, std::string> environment;
    // A deque keeps the references start hands out valid.
    std::deque<ProgramRun> runs;
};

std::string settingsWithLanguage(const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<editor>\n    <language language=\"" + value +
           "\"/>\n</editor>\n";
}

const std::vector<std::string> QUIET_START = {"-supressChangelog", "-noVersionSelection"};
const char* const FRAME_TITLE = "^Starting\\.\\.\\.$";
const char* const REPLACE_TITLE = "^Replace profile editor\\.xml$";
}

using editor_program_test::EditorProgram;
using editor_program_test::ProgramRun;

TEST_F(EditorProgram, FirstStartCopiesTheTemplateAndTheSecondAsksNothing)
{
    ProgramRun& first = start(editor_program_test::QUIET_START);
    ASSERT_FALSE(waitForWindow(first, editor_program_test::FRAME_TITLE).empty()) << output(first.err);
    EXPECT_EQ(testutil::readFileBytes(profileFile()), testutil::readFileBytes(templateFile()));
    // The copy keeps the template's time, so the next start has nothing to offer.
    EXPECT_EQ(std::filesystem::last_write_time(profileFile()), std::filesystem::last_write_time(templateFile()));
    EXPECT_TRUE(std::filesystem::is_directory(work.path() / "data" / "VantorPackageRegistry"));
    // Every log message reaches the standard streams, errors on standard error; without the outside
    // texture module installed its absence is reported.
    EXPECT_NE(output(first.err).find("[ZARAModuleManager] Failed to load ZARA.dll\n"), std::string::npos);
    EXPECT_NE(output(first.out).find("Failed to enable ZARA features.\n"), std::string::npos);
    stop(first);

    // A question would block the start before the main window, so the window shows that none came.
    ProgramRun& second = start(editor_program_test::QUIET_START);
    ASSERT_FALSE(waitForWindow(second, editor_program_test::FRAME_TITLE).empty()) << output(second.err);
    EXPECT_FALSE(windowExists(editor_program_test::REPLACE_TITLE));
    stop(second);
    EXPECT_EQ(testutil::readFileBytes(profileFile()), testutil::readFileBytes(templateFile()));
}

TEST_F(EditorProgram, ANewerTemplateIsOfferedAndNoKeepsTheProfileFile)
{
    const std::string mine = editor_program_test::settingsWithLanguage("");
    writeProfile(mine);
    const auto newer = std::filesystem::last_write_time(profileFile()) + std::chrono::seconds(100);
    std::filesystem::last_write_time(templateFile(), newer);
    const auto profileTime = std::filesystem::last_write_time(profileFile());

    ProgramRun& refused = start(editor_program_test::QUIET_START);
    const std::string question = waitForWindow(refused, editor_program_test::REPLACE_TITLE);
    ASSERT_FALSE(question.empty()) << output(refused.err);
    EXPECT_TRUE(answerWindow(question, editor_program_test::REPLACE_TITLE, "n"));
    ASSERT_FALSE(waitForWindow(refused, editor_program_test::FRAME_TITLE).empty()) << output(refused.err);
    EXPECT_EQ(testutil::readFileBytes(profileFile()), mine);
    EXPECT_EQ(std::filesystem::last_write_time(profileFile()), profileTime);
    stop(refused);

    // Still older: asked again, and Yes takes the template.
    ProgramRun& accepted = start(editor_program_test::QUIET_START);
    const std::string again = waitForWindow(accepted, editor_program_test::REPLACE_TITLE);
    ASSERT_FALSE(again.empty()) << output(accepted.err);
    EXPECT_TRUE(answerWindow(again, editor_program_test::REPLACE_TITLE, "y"));
    ASSERT_FALSE(waitForWindow(accepted, editor_program_test::FRAME_TITLE).empty()) << output(accepted.err);
    EXPECT_EQ(testutil::readFileBytes(profileFile()), testutil::readFileBytes(templateFile()));
    stop(accepted);
}

TEST_F(EditorProgram, ASettingsFileOnTheCommandLineIsUsedAndItsErrorsReported)
{
    // The profile is older than the template, but a settings file of the command line asks nothing
    // and gives the language.
    writeProfile(editor_program_test::settingsWithLanguage(""));
    std::filesystem::last_write_time(templateFile(),
                                     std::filesystem::last_write_time(profileFile()) + std::chrono::seconds(100));
    ASSERT_TRUE(testutil::writeFileBytes(work.path() / "polish.xml", editor_program_test::settingsWithLanguage("3")));
    ProgramRun& named = start({"-configXML", "polish.xml", "-supressChangelog", "-noVersionSelection"});
    ASSERT_FALSE(waitForWindow(named, "^Uruchamianie\\.\\.\\.$").empty()) << output(named.err);
    stop(named);
    EXPECT_EQ(output(named.err).find("Can't open config file"), std::string::npos) << output(named.err);

    struct Case
    {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{"-supressChangelog", "-noVersionSelection", "-configXML", "nothere.xml"},
         "Can't open config file specified with -configXML: nothere.xml.\n"},
        {{"-supressChangelog", "-noVersionSelection", "-configXML"},
         "Can't open config file specified with -configXML: .\n"},
    };
    for (const Case& c : cases)
    {
        // The profile's settings are used instead, whose question is answered with No.
        ProgramRun& run = start(c.arguments);
        const std::string question = waitForWindow(run, editor_program_test::REPLACE_TITLE);
        ASSERT_FALSE(question.empty()) << output(run.err);
        EXPECT_TRUE(answerWindow(question, editor_program_test::REPLACE_TITLE, "n"));
        ASSERT_FALSE(waitForWindow(run, editor_program_test::FRAME_TITLE).empty()) << output(run.err);
        stop(run);
        EXPECT_NE(output(run.err).find(c.error), std::string::npos) << output(run.err);
    }
}

TEST_F(EditorProgram, TheWindowSpeaksTheChosenLanguage)
{
    struct Case
    {
        const char* setting;
        const char* locale;
        const char* title;
    };
    const Case cases[] = {
        {"3", "C.UTF-8", "^Uruchamianie\\.\\.\\.$"},
        {"3.0", "C.UTF-8", "^Uruchamianie\\.\\.\\.$"},
        {"x", "de_DE.UTF-8", "^Wird gestartet\\.\\.\\.$"},
    };
    for (const Case& c : cases)
    {
        writeProfile(editor_program_test::settingsWithLanguage(c.setting));
        environment["LANG"] = c.locale;
        ProgramRun& run = start(editor_program_test::QUIET_START);
        EXPECT_FALSE(waitForWindow(run, c.title).empty()) << c.setting << " " << output(run.err);
        stop(run);
    }
}

TEST_F(EditorProgram, TheExitHookEndsTheProcessWithItsCode)
{
    ProgramRun& run = start(editor_program_test::QUIET_START, "editor_exit_helper");
    EXPECT_EQ(waitForExit(run), 7) << output(run.err);
}

TEST_F(EditorProgram, VersionAndHelpAnswerWithoutADisplay)
{
    environment.erase("DISPLAY");
    ProgramRun& version = start({"--version"});
    EXPECT_EQ(waitForExit(version), 0);
    EXPECT_EQ(output(version.out).rfind("Vantor Editor " + QsEditor::getVersionString() + " (revision ", 0), 0u)
        << output(version.out);
    EXPECT_EQ(output(version.err), "");

    ProgramRun& help = start({"-noVersionSelection", "--help"});
    EXPECT_EQ(waitForExit(help), 0);
    EXPECT_EQ(output(help.out), getEditorHelpText());
    EXPECT_EQ(output(help.err), "");
    // Nothing of the start-up ran: no profile was made.
    EXPECT_FALSE(std::filesystem::exists(profileFolder()));
}
