#pragma once
// The editor's GUI test harness: runs the real editor program on the virtual display of
// tests/support/with-display, each run with a fresh home and fresh XDG folders and its own program
// folder (the program linked in beside a copy of the settings template), and acts on it the way a
// person does: windows found by title, focus, keys, typing, mouse moves, clicks and drags at
// window-relative positions through xdotool, the close request a window manager would send, and
// screenshots checked at named points. Screenshots go into the build folder's "test-artifacts"
// folder and stay there only when the test fails.
//
// The display has no window manager: windows are placed where the program asks and have no frame,
// so a window's client area starts at its corner, and a window takes the focus only when asked.
//
// A test program that includes this header is one of the editor's test folders (tests/app/editor...),
// whose build gives it EDITOR_PATH, EDITOR_EXIT_HELPER_PATH, EDITOR_WORKER_LOG_HELPER_PATH,
// XCLOSE_PATH and TEST_ARTIFACTS_DIR. Every wait is bounded and ends as soon as its condition holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <wx/image.h>

#include "app/editor/core/QsEditor.h"
#include "support/TestUtil.h"

extern char** environ;

namespace editor_harness
{
using Clock = std::chrono::steady_clock;

// Generous, since the machine may be busy.
constexpr int WINDOW_TIMEOUT_SECONDS = 60;
constexpr int EXIT_TIMEOUT_SECONDS = 60;

// The arguments every run gets unless a test wants the questions they suppress.
inline const std::vector<std::string>& quietStart()
{
    static const std::vector<std::string> arguments = {"-supressChangelog", "-noVersionSelection"};
    return arguments;
}

// The main frame's title until a scene is open.
constexpr const char* FRAME_TITLE = "^Starting\\.\\.\\.$";

// Runs a shell command (xdotool, xwininfo, import) and gives its standard output and whether it
// succeeded.
inline bool runCommand(const std::string& command, std::string* output = nullptr)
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

// One shell word.
inline std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Polls the condition until it holds; false when it did not in time.
inline bool waitUntil(const std::function<bool()>& condition, int seconds = WINDOW_TIMEOUT_SECONDS,
                      int pollMilliseconds = 50)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;)
    {
        if (condition())
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMilliseconds));
    }
}

// A started program with its output in files.
struct ProgramRun
{
    pid_t pid = -1;
    std::filesystem::path out;
    std::filesystem::path err;
};

// Where a window is on the screen and how big it is, as the X server has it.
struct WindowGeometry
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool valid = false;
};

inline WindowGeometry windowGeometry(const std::string& id)
{
    WindowGeometry geometry;
    std::string text;
    if (!runCommand("xwininfo -id " + id + " 2>/dev/null", &text))
        return geometry;
    auto field = [&text](const char* name, int& value) {
        const size_t at = text.find(name);
        if (at == std::string::npos)
            return false;
        value = std::atoi(text.c_str() + at + std::strlen(name));
        return true;
    };
    geometry.valid = field("Absolute upper-left X:", geometry.x) && field("Absolute upper-left Y:", geometry.y) &&
                     field("Width:", geometry.width) && field("Height:", geometry.height);
    return geometry;
}

// The window's geometry once it has stopped changing (a window that follows the pointer or is being
// laid out moves for a while); the last reading when it does not settle in time.
inline WindowGeometry settledGeometry(const std::string& id, int seconds = 10)
{
    WindowGeometry last = windowGeometry(id);
    waitUntil(
        [&] {
            const WindowGeometry now = windowGeometry(id);
            const bool same = now.valid && last.valid && now.x == last.x && now.y == last.y &&
                              now.width == last.width && now.height == last.height;
            last = now;
            return same;
        },
        seconds, 150);
    return last;
}

struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
};

inline std::string toText(const Rgb& colour)
{
    return "(" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " + std::to_string(colour.b) + ")";
}

// A point of a screenshot, in window coordinates, where a test expects a colour (each channel within
// the tolerance). Points are named after what a person would look at there.
struct NamedPoint
{
    std::string name;
    int x = 0;
    int y = 0;
    Rgb expected;
    int tolerance = 4;
};

// A screenshot of one window.
class Screenshot
{
public:
    bool load(const std::filesystem::path& path)
    {
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
            wxImage::AddHandler(new wxPNGHandler());
        mPath = path;
        return mImage.LoadFile(path.string(), wxBITMAP_TYPE_PNG) && mImage.IsOk();
    }
    bool isOk() const { return mImage.IsOk(); }
    int width() const { return mImage.IsOk() ? mImage.GetWidth() : 0; }
    int height() const { return mImage.IsOk() ? mImage.GetHeight() : 0; }
    const std::filesystem::path& path() const { return mPath; }
    Rgb pixel(int x, int y) const
    {
        if (!mImage.IsOk() || x < 0 || y < 0 || x >= mImage.GetWidth() || y >= mImage.GetHeight())
            return Rgb{-1, -1, -1};
        return Rgb{mImage.GetRed(x, y), mImage.GetGreen(x, y), mImage.GetBlue(x, y)};
    }
    // The rows of the rectangle (window coordinates) that hold at least one pixel the test accepts,
    // top to bottom.
    std::vector<int> rowsWith(const wxRect& area, const std::function<bool(const Rgb&)>& accept) const
    {
        std::vector<int> rows;
        for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
        {
            for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
            {
                if (accept(pixel(x, y)))
                {
                    rows.push_back(y);
                    break;
                }
            }
        }
        return rows;
    }

private:
    wxImage mImage;
    std::filesystem::path mPath;
};

// The base of the tests that run the editor: fresh folders per test, the program folder, the runs
// it started (killed at the end if still running), and the person's actions.
class EditorProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(bin());
        std::filesystem::create_directories(home());
        std::filesystem::create_directories(work.path() / "data");
        std::filesystem::create_directories(work.path() / "config");
        std::filesystem::create_directories(work.path() / "cache");
        // The programs are linked in (not copied) to keep the test quick; the template is copied,
        // since tests change its time.
        linkProgram(EDITOR_PATH, "editor");
        linkProgram(EDITOR_EXIT_HELPER_PATH, "editor_exit_helper");
        linkProgram(EDITOR_WORKER_LOG_HELPER_PATH, "editor_worker_log_helper");
        std::filesystem::copy_file(std::filesystem::path(EDITOR_PATH).parent_path() / "editor.xml", templateFile());
        environment = currentEnvironment();
        environment["HOME"] = home().string();
        environment["XDG_DATA_HOME"] = (work.path() / "data").string();
        environment["XDG_CONFIG_HOME"] = (work.path() / "config").string();
        environment["XDG_CACHE_HOME"] = (work.path() / "cache").string();
        environment["LANG"] = "C.UTF-8";
        environment.erase("LC_ALL");
        environment.erase("LC_MESSAGES");
        environment.erase("GTK_THEME");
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
        // Screenshots stay only to show what a failed test saw.
        if (!HasFailure())
        {
            std::error_code error;
            for (const std::filesystem::path& shot : screenshots)
                std::filesystem::remove(shot, error);
            if (!screenshots.empty() && std::filesystem::is_empty(screenshots.front().parent_path(), error))
                std::filesystem::remove(screenshots.front().parent_path(), error);
        }
        else
        {
            for (const std::filesystem::path& shot : screenshots)
                std::printf("screenshot kept: %s\n", shot.c_str());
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

    void linkProgram(const char* source, const char* name)
    {
        std::error_code error;
        std::filesystem::create_hard_link(source, bin() / name, error);
        if (error)
            std::filesystem::copy_file(source, bin() / name);
    }

    std::filesystem::path bin() const { return work.path() / "bin"; }
    std::filesystem::path home() const { return work.path() / "home"; }
    std::filesystem::path templateFile() const { return bin() / "editor.xml"; }
    std::filesystem::path profileFolder() const
    {
        return work.path() / "data" / ("Vantor Editor 64bit " + QsEditor::getVersionString());
    }
    std::filesystem::path profileFile() const { return profileFolder() / "editor.xml"; }
    std::filesystem::path logFile() const { return profileFolder() / "editor_log.txt"; }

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

    // Starts the editor quietly with a settings file of the test's own ("-configXML"); the file
    // is written into the work folder under the name given and is also where the editor saves.
    ProgramRun& startWithSettings(const std::string& settingsText, const std::string& fileName = "fixture.xml",
                                  const char* program = "editor")
    {
        EXPECT_TRUE(testutil::writeFileBytes(work.path() / fileName, settingsText));
        std::vector<std::string> arguments = quietStart();
        arguments.push_back("-configXML");
        arguments.push_back((work.path() / fileName).string());
        return start(arguments, program);
    }

    // The exit code, 128 plus the signal for a program ended by one, -1 when it did not end in time.
    static int waitForExit(ProgramRun& run, int seconds = EXIT_TIMEOUT_SECONDS)
    {
        int code = -1;
        waitUntil(
            [&run, &code] {
                if (run.pid <= 0)
                    return true;
                int status = 0;
                if (waitpid(run.pid, &status, WNOHANG) != run.pid)
                    return false;
                run.pid = -1;
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            },
            seconds, 20);
        return code;
    }

    // Ends a program at once, without its shut-down (nothing is saved).
    static void stop(ProgramRun& run)
    {
        if (run.pid <= 0)
            return;
        kill(run.pid, SIGTERM);
        waitForExit(run);
    }

    // Closes the window as a window manager's close button does; with a main window the program
    // then shuts down. The program's exit code, -1 when it did not end in time.
    static int closeWindow(ProgramRun& run, const std::string& id)
    {
        if (!runCommand(std::string(XCLOSE_PATH) + " " + id))
            return -1;
        return waitForExit(run);
    }

    // The ids of the visible windows whose titles match the pattern.
    static std::vector<std::string> findWindows(const std::string& pattern, bool wait = false)
    {
        std::string text;
        const std::string command = wait ? "timeout 2 xdotool search --sync --onlyvisible --name "
                                         : "xdotool search --onlyvisible --name ";
        runCommand(command + quote(pattern) + " 2>/dev/null", &text);
        std::vector<std::string> ids;
        for (size_t start = 0; start < text.size();)
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                ids.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return ids;
    }

    // The process that owns the window (the toolkit names it on the window), 0 when unknown.
    static pid_t windowPid(const std::string& id)
    {
        std::string text;
        if (!runCommand("xdotool getwindowpid " + id + " 2>/dev/null", &text))
            return 0;
        return static_cast<pid_t>(std::atoi(text.c_str()));
    }

    // The id of the run's visible window whose title matches the pattern, waiting for it; empty when
    // it does not appear in time or the program ends first. Windows of other processes (the test's
    // own, another run) do not count.
    static std::string waitForWindow(ProgramRun& run, const std::string& pattern,
                                     int seconds = WINDOW_TIMEOUT_SECONDS)
    {
        std::string found;
        waitUntil(
            [&] {
                // Short bounded searches, so a program that ends instead of showing the window is
                // seen.
                for (const std::string& id : findWindows(pattern, true))
                {
                    if (run.pid > 0 && windowPid(id) == run.pid)
                    {
                        found = id;
                        return true;
                    }
                }
                if (run.pid <= 0 || waitpid(run.pid, nullptr, WNOHANG) == run.pid)
                {
                    run.pid = -1;
                    return true;
                }
                return false;
            },
            seconds, 50);
        return found;
    }

    static bool windowExists(const std::string& pattern)
    {
        std::string ids;
        return runCommand("xdotool search --onlyvisible --name " + quote(pattern) + " 2>/dev/null", &ids) &&
               !ids.empty();
    }

    // Presses the key on the window until it goes away (a key that arrives before the window takes
    // input is lost, so it is sent again). False when the window stays.
    static bool answerWindow(const std::string& id, const std::string& pattern, const std::string& key)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            runCommand("xdotool windowfocus --sync " + id + " key --clearmodifiers " + key + " 2>/dev/null");
            if (waitUntil([&pattern] { return !windowExists(pattern); }, 3))
                return true;
        }
        return false;
    }

    // --- A person's actions on a window; positions are relative to the window's corner. ---
    static bool focus(const std::string& id) { return runCommand("xdotool windowfocus --sync " + id + " 2>/dev/null"); }
    // Keys in xdotool's names ("ctrl+s", "Down", "Return"), one after the other.
    static bool pressKeys(const std::string& id, const std::string& keys)
    {
        return focus(id) && runCommand("xdotool key --clearmodifiers " + keys + " 2>/dev/null");
    }
    // Keys sent to whatever has the keyboard now (an open menu holds it).
    static bool pressKeys(const std::string& keys)
    {
        return runCommand("xdotool key --clearmodifiers " + keys + " 2>/dev/null");
    }
    static bool typeText(const std::string& id, const std::string& text)
    {
        return focus(id) && runCommand("xdotool type --clearmodifiers " + quote(text) + " 2>/dev/null");
    }
    // Where the pointer is on the screen.
    static bool mouseLocation(int& x, int& y)
    {
        std::string text;
        if (!runCommand("xdotool getmouselocation --shell 2>/dev/null", &text))
            return false;
        const size_t atX = text.find("X=");
        const size_t atY = text.find("Y=");
        if (atX == std::string::npos || atY == std::string::npos)
            return false;
        x = std::atoi(text.c_str() + atX + 2);
        y = std::atoi(text.c_str() + atY + 2);
        return true;
    }
    static bool moveMouse(const std::string& id, int x, int y)
    {
        // Waiting for the pointer to move would wait for good when it is already there.
        const WindowGeometry window = windowGeometry(id);
        int currentX = 0;
        int currentY = 0;
        if (window.valid && mouseLocation(currentX, currentY) && currentX == window.x + x && currentY == window.y + y)
            return true;
        return runCommand("xdotool mousemove --sync --window " + id + " " + std::to_string(x) + " " +
                          std::to_string(y) + " 2>/dev/null");
    }
    static bool click(const std::string& id, int x, int y, int button = 1)
    {
        return moveMouse(id, x, y) && runCommand("xdotool click " + std::to_string(button) + " 2>/dev/null");
    }
    // Presses the left button at the start, moves in steps to the end and lets go there.
    static bool drag(const std::string& id, int fromX, int fromY, int toX, int toY, int steps = 10)
    {
        if (!moveMouse(id, fromX, fromY) || !runCommand("xdotool mousedown 1 2>/dev/null"))
            return false;
        bool moved = true;
        for (int step = 1; step <= steps; ++step)
        {
            moved = moved && moveMouse(id, fromX + (toX - fromX) * step / steps, fromY + (toY - fromY) * step / steps);
        }
        return runCommand("xdotool mouseup 1 2>/dev/null") && moved;
    }

    // --- Screenshots ---
    // The folder of this test's screenshots in the build folder.
    static std::filesystem::path artifactsFolder()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::path folder = TEST_ARTIFACTS_DIR;
        if (info != nullptr)
            folder /= std::string(info->test_suite_name()) + "." + info->name();
        std::filesystem::create_directories(folder);
        return folder;
    }

    // Takes a screenshot of the window (its client area: windows have no frame here) as
    // <name>.png; false when the shot could not be taken or read.
    bool takeScreenshot(const std::string& id, const std::string& name, Screenshot& shot)
    {
        const std::filesystem::path path = artifactsFolder() / (name + ".png");
        if (std::find(screenshots.begin(), screenshots.end(), path) == screenshots.end())
            screenshots.push_back(path);
        return runCommand("import -window " + id + " png:" + quote(path.string()) + " 2>/dev/null") &&
               shot.load(path);
    }

    // Checks the screenshot at the named points; every point that differs is reported by its name.
    static bool checkPoints(const Screenshot& shot, const std::vector<NamedPoint>& points)
    {
        bool all = true;
        for (const NamedPoint& point : points)
        {
            const Rgb seen = shot.pixel(point.x, point.y);
            const bool ok = std::abs(seen.r - point.expected.r) <= point.tolerance &&
                            std::abs(seen.g - point.expected.g) <= point.tolerance &&
                            std::abs(seen.b - point.expected.b) <= point.tolerance;
            EXPECT_TRUE(ok) << point.name << " at (" << point.x << ", " << point.y << ") is " << toText(seen)
                            << ", expected " << toText(point.expected) << " in " << shot.path();
            all = all && ok;
        }
        return all;
    }

    static std::string output(const std::filesystem::path& path) { return testutil::readFileBytes(path); }

    // Writes the profile's settings file, not older than the template, so no question comes.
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
    std::vector<std::filesystem::path> screenshots;
};

// A settings file with the given elements below "editor".
inline std::string settingsText(const std::string& elements = "")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<editor>\n" + elements + "</editor>\n";
}
}
