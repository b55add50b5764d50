// The version-control worker: availability, the svn command lines it runs, the result events of
// each command read from what svn prints, listeners, queue order, time limits and shut-down. Most
// cases run a stand-in svn (a shell script that records its command line and prints a prepared
// text); the last group works on a real file:// repository made with svnadmin.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <wx/event.h>

#include "app/editor/util/SvnEvents.h"
#include "app/editor/util/SvnThread.h"
#include "support/TestUtil.h"
#include "support/WxTestEnvironment.h"

namespace svn_thread_test
{
// Collects every result event that reaches it on the user-interface thread.
class Listener : public wxEvtHandler
{
public:
    Listener()
    {
        Bind(EVT_SVN_PATHS_VALIDATED, [this](SvnPathsValidatedEvent& event) { validated.push_back(event); });
        Bind(EVT_SVN_ITEM_STATUS, [this](SvnItemStatusEvent& event) { statuses.push_back(event); });
        Bind(EVT_SVN_LOCK, [this](SvnCommandStatusEvent& event) { locks.push_back(event); });
        Bind(EVT_SVN_UNLOCK, [this](SvnCommandStatusEvent& event) { unlocks.push_back(event); });
    }
    size_t count() const { return validated.size() + statuses.size() + locks.size() + unlocks.size(); }

    std::vector<SvnPathsValidatedEvent> validated;
    std::vector<SvnItemStatusEvent> statuses;
    std::vector<SvnCommandStatusEvent> locks;
    std::vector<SvnCommandStatusEvent> unlocks;
};

bool waitForEvents(const Listener& listener, size_t count)
{
    return wx_test::processEventsUntil([&] { return listener.count() >= count; }, 60);
}

// Lets queued events arrive for a moment, for checks that nothing comes.
void settle()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end)
        wx_test::processEvents();
}

bool processAlive(pid_t pid)
{
    return pid > 0 && kill(pid, 0) == 0;
}

std::string currentUserName()
{
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

void writeCredentials(const std::filesystem::path& configFolder, const std::string& user)
{
    std::filesystem::create_directories(configFolder / "auth" / "svn.simple");
    testutil::writeFileBytes(configFolder / "auth" / "svn.simple" / "0123456789abcdef",
                             "K 8\npasstype\nV 6\nsimple\nK 8\nusername\nV " + std::to_string(user.size()) + "\n" +
                                 user + "\nEND\n");
}

// A stand-in svn: each run appends its environment's LC_ALL and its arguments, separated by "|",
// as one line to "calls" and prints the file "out-<subcommand>". While a file "sleep" exists it
// writes its process id to "pid" and sleeps instead.
class FakeSvn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wx_test::environment->ready);
        program = work.path() / "bin" / "svn";
        std::filesystem::create_directories(program.parent_path());
        testutil::writeFileBytes(program,
                                 "#!/bin/sh\n"
                                 "dir=$(dirname \"$0\")\n"
                                 "line=\"LC_ALL=$LC_ALL\"\n"
                                 "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                                 "echo \"$line\" >> \"$dir/calls\"\n"
                                 "if [ -e \"$dir/sleep\" ]; then echo $$ > \"$dir/pid\"; exec sleep 30; fi\n"
                                 "for a in \"$@\"; do case \"$a\" in status|info|log|lock|unlock)\n"
                                 "  cat \"$dir/out-$a\" 2>/dev/null; exit 0;; esac; done\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        config = work.path() / "config";
        std::filesystem::create_directories(config);
    }

    void setOutput(const std::string& subcommand, const std::string& text)
    {
        testutil::writeFileBytes(program.parent_path() / ("out-" + subcommand), text);
    }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        const std::string text = testutil::readFileBytes(program.parent_path() / "calls");
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    void clearCalls() { std::filesystem::remove(program.parent_path() / "calls"); }
    std::string prefix() const { return "LC_ALL=C|--non-interactive|--config-dir|" + config.string() + "|"; }

    std::unique_ptr<SvnThread> makeThread(uint32_t timeLimitMs = SvnThread::DEFAULT_TIME_LIMIT_MS)
    {
        auto thread = std::make_unique<SvnThread>(program.string(), config.string(), timeLimitMs);
        thread->addListener(&listener);
        return thread;
    }

    testutil::TempDir work;
    std::filesystem::path program;
    std::filesystem::path config;
    Listener listener;
};

TEST_F(FakeSvn, WithoutTheProgramNothingRunsAndCommandsAreDroppedWithoutEvents)
{
    std::filesystem::create_directories(work.path() / "folder");
    testutil::writeFileBytes(work.path() / "plain", "#!/bin/sh\n");
    const std::string programs[] = {(work.path() / "missing" / "svn").string(), (work.path() / "folder").string(),
                                    (work.path() / "plain").string()};
    for (const std::string& missing : programs)
    {
        SvnThread thread(missing, config.string());
        EXPECT_FALSE(thread.isAvailable()) << missing;
        EXPECT_EQ(thread.getProgramPath(), "") << missing;
        thread.addListener(&listener);
        thread.queueCommand(SvnCommandType::ValidatePaths, {work.path().string()});
        thread.requestLock((work.path() / "map.i3d").string());
        auto command = std::make_unique<SvnCommand>();
        command->type = SvnCommandType::ItemStatus;
        command->paths = {"map.i3d"};
        thread.enqueue(std::move(command));
        settle();
    }
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_TRUE(calls().empty());
}

TEST_F(FakeSvn, TheProgramIsLookedUpInPath)
{
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath != nullptr ? oldPath : "";
    setenv("PATH", (work.path().string() + "/none:" + program.parent_path().string()).c_str(), 1);
    EXPECT_EQ(SvnThread::findProgram("svn"), program.string());
    {
        SvnThread thread("svn", config.string());
        EXPECT_TRUE(thread.isAvailable());
    }
    setenv("PATH", (work.path() / "none").c_str(), 1);
    {
        // No svn on PATH: not available.
        SvnThread thread("", config.string());
        EXPECT_FALSE(thread.isAvailable());
    }
    setenv("PATH", saved.c_str(), 1);
}

// The only test of this program that makes the process-wide worker; it stays idle until the end.
TEST_F(FakeSvn, TheProcessWideWorkerUsesTheConfiguredProgram)
{
    SvnThread::setConfiguredProgram(program.string());
    SvnThread& instance = SvnThread::getInstance();
    EXPECT_EQ(&instance, &SvnThread::getInstance());
    EXPECT_TRUE(instance.isAvailable());
    EXPECT_EQ(instance.getProgramPath(), program.string());
}

TEST_F(FakeSvn, RunsAreNonInteractiveInTheCLocaleWithEveryPathAfterDoubleDash)
{
    setOutput("lock", "'-map@2.i3d' locked by user 'alice'.\n");
    auto thread = makeThread();
    ASSERT_TRUE(thread->isAvailable());
    // A name that begins with "-" is no option, and an "@" in it is no peg revision.
    thread->requestLock("/w/-map@2.i3d");
    ASSERT_TRUE(waitForEvents(listener, 1));
    ASSERT_EQ(listener.locks.size(), 1u);
    EXPECT_TRUE(listener.locks[0].success);
    EXPECT_EQ(calls(), std::vector<std::string>{prefix() + "lock|--|/w/-map@2.i3d@"});
}

TEST_F(FakeSvn, ValidatePathsKeepsWorkingCopyPathsWithoutTheirSlash)
{
    struct Case
    {
        const char* info;
        bool kept;
    };
    const Case cases[] = {
        {"Path: w\nWorking Copy Root Path: /w\nURL: file:///repo\n", true},
        {"svn: E170013: Unable to connect to a repository\n", true},
        {"", false},
        {"svn: E155007: '/w' is not a working copy\n", false},
        {"svn: warning: W155010: The node '/w' was not found.\n", false},
    };
    auto thread = makeThread();
    size_t expected = 0;
    for (const Case& c : cases)
    {
        clearCalls();
        setOutput("info", c.info);
        thread->queueCommand(SvnCommandType::ValidatePaths, {"", "/w/"});
        ASSERT_TRUE(waitForEvents(listener, ++expected));
        const std::vector<std::string> wanted = c.kept ? std::vector<std::string>{"/w"} : std::vector<std::string>{};
        EXPECT_EQ(listener.validated.back().paths, wanted) << c.info;
        EXPECT_EQ(thread->getValidatedPaths(), wanted) << c.info;
        // The empty path runs nothing.
        EXPECT_EQ(calls(), std::vector<std::string>{prefix() + "info|--|/w@"});
    }
    // Without paths (a new scene) the list is emptied.
    setOutput("info", "Path: w\n");
    thread->queueCommand(SvnCommandType::ValidatePaths, {"/w"});
    thread->queueCommand(SvnCommandType::ValidatePaths, {});
    ASSERT_TRUE(waitForEvents(listener, expected + 2));
    EXPECT_EQ(listener.validated[expected].paths, std::vector<std::string>{"/w"});
    EXPECT_TRUE(listener.validated[expected + 1].paths.empty());
    EXPECT_TRUE(thread->getValidatedPaths().empty());
}

TEST_F(FakeSvn, LockAndUnlockSucceedOnlyWhenSvnNamesTheFileFirst)
{
    auto thread = makeThread();
    setOutput("lock", "'map.i3d' locked by user 'alice'.\n");
    setOutput("unlock", "svn: warning: W160040: No lock on path '/w/map.i3d'\n");
    thread->requestLock("/w/map.i3d");
    thread->queueCommand(SvnCommandType::Unlock, {"/w/map.i3d", "/w/other.i3d"});
    ASSERT_TRUE(waitForEvents(listener, 2));
    ASSERT_EQ(listener.locks.size(), 1u);
    ASSERT_EQ(listener.unlocks.size(), 1u);
    EXPECT_TRUE(listener.locks[0].success);
    EXPECT_EQ(listener.locks[0].output, "'map.i3d' locked by user 'alice'.\n");
    EXPECT_EQ(listener.locks[0].paths, std::vector<std::string>{"/w/map.i3d"});
    EXPECT_FALSE(listener.unlocks[0].success);
    EXPECT_EQ(listener.unlocks[0].output, "svn: warning: W160040: No lock on path '/w/map.i3d'\n");
    EXPECT_EQ(listener.unlocks[0].paths, (std::vector<std::string>{"/w/map.i3d", "/w/other.i3d"}));
    EXPECT_EQ(calls(), (std::vector<std::string>{prefix() + "lock|--|/w/map.i3d@", prefix() + "unlock|--|/w/map.i3d@"}));

    // Without a path: a failure, and svn is not run.
    clearCalls();
    thread->queueCommand(SvnCommandType::Lock, {});
    thread->queueCommand(SvnCommandType::Unlock, {""});
    ASSERT_TRUE(waitForEvents(listener, 4));
    EXPECT_FALSE(listener.locks[1].success);
    EXPECT_FALSE(listener.unlocks[1].success);
    EXPECT_TRUE(calls().empty());
}

std::string statusXml(const std::string& item, const std::string& revision, const std::string& lockOwner = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<status>\n<target\n   path=\"/w/map.i3d\">\n"
                       "<entry\n   path=\"/w/map.i3d\">\n<wc-status\n   item=\"" +
                       item + "\"\n   revision=\"" + revision + "\"\n   props=\"none\">\n</wc-status>\n";
    if (!lockOwner.empty())
        text += "<repos-status\n   item=\"none\"\n   props=\"none\">\n<lock>\n<token>opaquelocktoken:1</token>\n"
                "<owner>" + lockOwner + "</owner>\n<created>2026-12-17T10:00:00.000000Z</created>\n</lock>\n"
                "</repos-status>\n";
    return text + "</entry>\n<against\n   revision=\"130\"/>\n</target>\n</status>\n";
}

TEST_F(FakeSvn, ItemStatusReadsStatusInfoAndLog)
{
    const std::string info = "Path: map.i3d\nWorking Copy Root Path: /w\nURL: file:///repo/map.i3d\n"
                             "Relative URL: ^/map.i3d\n";
    const std::string log124 = "------------------------------------------------------------------------\n"
                               "r124 | alice | 2026-12-17 10:00:00 +0000 (Thu, 17 Dec 2026)\n"
                               "------------------------------------------------------------------------\n";
    struct Case
    {
        const char* name;
        std::string status;
        std::string info;
        std::string log;
        size_t runs;
        bool versioned;
        bool inRepository;
        bool locallyChanged;
        bool outOfDate;
        bool lockExists;
        bool lockedByMe;
    };
    const Case cases[] = {
        {"unversioned", statusXml("unversioned", "0", "alice"), info, log124, 1, false, false, false, false, false,
         false},
        {"added", statusXml("added", "0"), info, log124, 1, true, false, true, false, false, false},
        {"older than the repository", statusXml("normal", "120"), info, log124, 3, true, true, false, true, false,
         false},
        {"current", statusXml("modified", "124"), info, log124, 3, true, true, true, false, false, false},
        {"revision text no number", statusXml("normal", "12a"), info, log124, 1, true, true, false, false, false,
         false},
        {"info without URL line", statusXml("normal", "120"), "Path: map.i3d\n", log124, 2, true, true, false, false,
         false, false},
        {"log without entry", statusXml("normal", "120"), info, "svn: E160013: gone\n", 3, true, true, false, false,
         false, false},
        {"no XML", "svn: E155007: '/w' is not a working copy\n", info, log124, 1, true, true, false, false, false,
         false},
        {"unlisted file", "<?xml version=\"1.0\"?>\n<status>\n<target path=\"/w/map.i3d\">\n<against revision=\"3\"/>\n"
                          "</target>\n</status>\n",
         info, log124, 1, true, true, false, false, false, false},
        {"locked by me", statusXml("normal", "124", "alice"), info, log124, 3, true, true, false, false, true, true},
        {"locked by someone else", statusXml("normal", "124", "bob"), info, log124, 3, true, true, false, false, true,
         false},
        {"name in other case is someone else", statusXml("normal", "124", "Alice"), info, log124, 3, true, true, false,
         false, true, false},
    };
    writeCredentials(config, "alice");
    auto thread = makeThread();
    size_t expected = 0;
    for (const Case& c : cases)
    {
        clearCalls();
        setOutput("status", c.status);
        setOutput("info", c.info);
        setOutput("log", c.log);
        thread->queueCommand(SvnCommandType::ItemStatus, {"/w/map.i3d"});
        ASSERT_TRUE(waitForEvents(listener, ++expected)) << c.name;
        const SvnItemStatusEvent& event = listener.statuses.back();
        EXPECT_EQ(event.path, "/w/map.i3d") << c.name;
        EXPECT_EQ(event.versioned, c.versioned) << c.name;
        EXPECT_EQ(event.inRepository, c.inRepository) << c.name;
        EXPECT_EQ(event.locallyChanged, c.locallyChanged) << c.name;
        EXPECT_EQ(event.outOfDate, c.outOfDate) << c.name;
        EXPECT_EQ(event.lockExists, c.lockExists) << c.name;
        EXPECT_EQ(event.lockedByMe, c.lockedByMe) << c.name;
        EXPECT_EQ(event.lockCreated, c.lockExists ? "2026-12-17T10:00:00.000000Z" : "") << c.name;
        const std::vector<std::string> runs = calls();
        ASSERT_EQ(runs.size(), c.runs) << c.name;
        EXPECT_EQ(runs[0], prefix() + "status|-u|--xml|--|/w/map.i3d@") << c.name;
        if (runs.size() > 1)
        {
            EXPECT_EQ(runs[1], prefix() + "info|--|/w/map.i3d@") << c.name;
        }
        if (runs.size() > 2)
        {
            EXPECT_EQ(runs[2], prefix() + "log|-q|-l|1|--|file:///repo/map.i3d@") << c.name;
        }
    }
}

TEST_F(FakeSvn, WithoutCachedCredentialsNoLockIsMine)
{
    setOutput("status", statusXml("normal", "0", "alice"));
    auto thread = makeThread();
    thread->queueCommand(SvnCommandType::ItemStatus, {"/w/map.i3d"});
    ASSERT_TRUE(waitForEvents(listener, 1));
    EXPECT_TRUE(listener.statuses[0].lockExists);
    EXPECT_EQ(listener.statuses[0].lockOwner, "alice");
    EXPECT_FALSE(listener.statuses[0].lockedByMe);
}

TEST_F(FakeSvn, ItemStatusWithoutPathRunsNothing)
{
    auto thread = makeThread();
    thread->queueCommand(SvnCommandType::ItemStatus, {});
    ASSERT_TRUE(waitForEvents(listener, 1));
    EXPECT_FALSE(listener.statuses[0].versioned);
    EXPECT_FALSE(listener.statuses[0].inRepository);
    EXPECT_TRUE(calls().empty());
}

TEST_F(FakeSvn, EveryListenerGetsItsOwnCopyUntilRemoved)
{
    setOutput("lock", "'map.i3d' locked by user 'alice'.\n");
    Listener second;
    auto thread = makeThread();
    thread->addListener(&second);
    thread->addListener(&second);
    thread->requestLock("/w/map.i3d");
    ASSERT_TRUE(waitForEvents(listener, 1));
    ASSERT_TRUE(waitForEvents(second, 1));
    settle();
    ASSERT_EQ(listener.locks.size(), 1u);
    ASSERT_EQ(second.locks.size(), 1u);
    EXPECT_TRUE(listener.locks[0].success);
    EXPECT_TRUE(second.locks[0].success);
    EXPECT_EQ(second.locks[0].output, listener.locks[0].output);

    thread->removeListener(&listener);
    thread->requestLock("/w/map.i3d");
    ASSERT_TRUE(waitForEvents(second, 2));
    settle();
    EXPECT_EQ(listener.locks.size(), 1u);
    EXPECT_EQ(second.locks.size(), 2u);
}

TEST_F(FakeSvn, CommandsRunOneAtATimeOldestFirst)
{
    setOutput("lock", "'x' locked\n");
    auto thread = makeThread();
    const size_t count = 8;
    for (size_t i = 0; i < count; ++i)
        thread->requestLock("/w/" + std::to_string(i) + ".i3d");
    ASSERT_TRUE(waitForEvents(listener, count));
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(listener.locks[i].paths, std::vector<std::string>{"/w/" + std::to_string(i) + ".i3d"});
}

TEST_F(FakeSvn, ARunPastTheTimeLimitIsEndedAndCountsAsNoAnswer)
{
    testutil::writeFileBytes(program.parent_path() / "sleep", "");
    auto thread = makeThread(300);
    const auto start = std::chrono::steady_clock::now();
    thread->queueCommand(SvnCommandType::ValidatePaths, {"/w"});
    ASSERT_TRUE(waitForEvents(listener, 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(listener.validated[0].paths.empty());
    const pid_t pid = std::atoi(testutil::readFileBytes(program.parent_path() / "pid").c_str());
    EXPECT_TRUE(wx_test::processEventsUntil([&] { return !processAlive(pid); }, 10));
}

TEST_F(FakeSvn, ShutDownEndsARunningSvnAndPostsNothing)
{
    testutil::writeFileBytes(program.parent_path() / "sleep", "");
    auto thread = makeThread();
    thread->queueCommand(SvnCommandType::ValidatePaths, {"/w"});
    const std::filesystem::path pidFile = program.parent_path() / "pid";
    ASSERT_TRUE(wx_test::processEventsUntil([&] { return !testutil::readFileBytes(pidFile).empty(); }, 20));
    const pid_t pid = std::atoi(testutil::readFileBytes(pidFile).c_str());
    ASSERT_TRUE(processAlive(pid));
    thread->queueCommand(SvnCommandType::ValidatePaths, {"/v"});
    const auto start = std::chrono::steady_clock::now();
    thread.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(processAlive(pid));
    settle();
    EXPECT_EQ(listener.count(), 0u);
    EXPECT_EQ(calls().size(), 1u);
}

// A real repository on the local disk and a working copy of it.
class SvnRepository : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(wx_test::environment->ready);
        if (SvnThread::findProgram("svn").empty() || SvnThread::findProgram("svnadmin").empty())
            GTEST_SKIP() << "Subversion is not installed (Debian package subversion)";
        config = work.path() / "config";
        wc = work.path() / "wc";
        const std::string repository = (work.path() / "repo").string();
        ASSERT_TRUE(run("svnadmin create " + quote(repository)));
        url = "file://" + repository;
        ASSERT_TRUE(svn("checkout -q " + quote(url) + " " + quote(wc.string())));
        testutil::writeFileBytes(wc / "map.i3d", "<i3D/>\n");
        testutil::writeFileBytes(wc / "notes.txt", "one\n");
        ASSERT_TRUE(svn("add -q " + quote((wc / "map.i3d").string()) + " " + quote((wc / "notes.txt").string())));
        ASSERT_TRUE(svn("commit -q -m first " + quote(wc.string())));
        // Over file:// the lock owner is the system's user name.
        writeCredentials(config, currentUserName());
        thread = std::make_unique<SvnThread>("svn", config.string());
        ASSERT_TRUE(thread->isAvailable());
        thread->addListener(&listener);
    }
    void TearDown() override { thread.reset(); }

    static std::string quote(const std::string& text) { return "'" + text + "'"; }
    static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
    bool svn(const std::string& arguments) const
    {
        return run("LC_ALL=C svn --non-interactive --config-dir " + quote(config.string()) + " " + arguments);
    }

    SvnItemStatusEvent status(const std::filesystem::path& path)
    {
        const size_t before = listener.statuses.size();
        thread->queueCommand(SvnCommandType::ItemStatus, {path.string()});
        EXPECT_TRUE(wx_test::processEventsUntil([&] { return listener.statuses.size() > before; }, 60));
        return listener.statuses.empty() ? SvnItemStatusEvent(EVT_SVN_ITEM_STATUS) : listener.statuses.back();
    }

    testutil::TempDir work;
    std::filesystem::path config;
    std::filesystem::path wc;
    std::string url;
    Listener listener;
    std::unique_ptr<SvnThread> thread;
};

TEST_F(SvnRepository, ValidatePathsPostsTheWorkingCopyRoot)
{
    std::filesystem::create_directories(work.path() / "outside");
    thread->queueCommand(SvnCommandType::ValidatePaths,
                         {wc.string() + "/", (work.path() / "outside").string(), (wc / "missing.i3d").string()});
    ASSERT_TRUE(waitForEvents(listener, 1));
    EXPECT_EQ(listener.validated[0].paths, std::vector<std::string>{wc.string()});
    EXPECT_EQ(thread->getValidatedPaths(), std::vector<std::string>{wc.string()});
}

TEST_F(SvnRepository, LockShowsInTheStatusAsMineUntilUnlocked)
{
    const std::filesystem::path map = wc / "map.i3d";
    SvnItemStatusEvent before = status(map);
    EXPECT_FALSE(before.lockExists);
    EXPECT_TRUE(before.versioned);
    EXPECT_TRUE(before.inRepository);
    EXPECT_FALSE(before.outOfDate);

    thread->requestLock(map.string());
    ASSERT_TRUE(wx_test::processEventsUntil([&] { return !listener.locks.empty(); }, 60));
    EXPECT_TRUE(listener.locks[0].success) << listener.locks[0].output;

    SvnItemStatusEvent locked = status(map);
    EXPECT_EQ(locked.path, map.string());
    EXPECT_TRUE(locked.lockExists);
    EXPECT_TRUE(locked.lockedByMe);
    EXPECT_EQ(locked.lockOwner, currentUserName());
    EXPECT_FALSE(locked.lockCreated.empty());
    EXPECT_TRUE(locked.versioned);
    EXPECT_TRUE(locked.inRepository);
    EXPECT_FALSE(locked.locallyChanged);
    EXPECT_FALSE(locked.outOfDate);

    // A second lock of the same file fails with svn's warning.
    thread->requestLock(map.string());
    ASSERT_TRUE(wx_test::processEventsUntil([&] { return listener.locks.size() == 2; }, 60));
    EXPECT_FALSE(listener.locks[1].success);
    EXPECT_NE(listener.locks[1].output.find("W160035"), std::string::npos) << listener.locks[1].output;

    thread->queueCommand(SvnCommandType::Unlock, {map.string()});
    ASSERT_TRUE(wx_test::processEventsUntil([&] { return !listener.unlocks.empty(); }, 60));
    EXPECT_TRUE(listener.unlocks[0].success) << listener.unlocks[0].output;
    EXPECT_FALSE(status(map).lockExists);
}

TEST_F(SvnRepository, StatusTellsChangesNewItemsAndNewerRevisions)
{
    testutil::writeFileBytes(wc / "map.i3d", "<i3D name=\"changed\"/>\n");
    testutil::writeFileBytes(wc / "new.i3d", "<i3D/>\n");
    testutil::writeFileBytes(wc / "added.i3d", "<i3D/>\n");
    ASSERT_TRUE(svn("add -q " + quote((wc / "added.i3d").string())));

    SvnItemStatusEvent changed = status(wc / "map.i3d");
    EXPECT_TRUE(changed.locallyChanged);
    EXPECT_TRUE(changed.inRepository);
    SvnItemStatusEvent unversioned = status(wc / "new.i3d");
    EXPECT_FALSE(unversioned.versioned);
    EXPECT_FALSE(unversioned.inRepository);
    SvnItemStatusEvent added = status(wc / "added.i3d");
    EXPECT_TRUE(added.versioned);
    EXPECT_FALSE(added.inRepository);
    EXPECT_TRUE(added.locallyChanged);

    // Someone else commits a newer notes.txt from another working copy.
    const std::filesystem::path other = work.path() / "other";
    ASSERT_TRUE(svn("checkout -q " + quote(url) + " " + quote(other.string())));
    testutil::writeFileBytes(other / "notes.txt", "two\n");
    ASSERT_TRUE(svn("commit -q -m second " + quote(other.string())));
    EXPECT_TRUE(status(wc / "notes.txt").outOfDate);
    ASSERT_TRUE(svn("update -q " + quote(wc.string())));
    EXPECT_FALSE(status(wc / "notes.txt").outOfDate);
}
}
