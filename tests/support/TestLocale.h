#pragma once
// A locale whose decimal separator is a comma, compiled for the test, so tests of locale-free number
// formatting do not depend on the locales a machine happens to have installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/TestUtil.h"

extern char** environ;

namespace testutil
{
// Compiles the locale "comma" into the folder. Returns false when localedef is missing.
inline bool buildCommaLocale(const TempDir& dir)
{
    const char* source = "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    std::string definition = dir.file("comma.def");
    if (!writeFileBytes(definition, source))
        return false;
    std::string output = dir.file("comma");
    const char* argv[] = {"localedef", "-c", "-i", definition.c_str(), "-f", "ANSI_X3.4-1968", output.c_str(),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // localedef exits non-zero for the categories the definition leaves out, but writes the rest.
    return std::filesystem::exists(output + "/LC_NUMERIC");
}

// Switches LC_NUMERIC to the comma locale for the lifetime of the object.
class CommaLocale
{
public:
    CommaLocale()
    {
        if (!buildCommaLocale(mDir))
            return;
        mPrevious = std::setlocale(LC_NUMERIC, nullptr);
        setenv("LOCPATH", mDir.path().c_str(), 1);
        mActive = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    }
    ~CommaLocale()
    {
        if (!mPrevious.empty())
            std::setlocale(LC_NUMERIC, mPrevious.c_str());
        unsetenv("LOCPATH");
    }
    bool isActive() const { return mActive; }

private:
    TempDir mDir;
    std::string mPrevious;
    bool mActive = false;
};
} // namespace testutil
