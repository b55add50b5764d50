#include "base/platform/PlatformProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform_process_detail
{
// Reads everything the pipe holds now. False once the writer closed it (or it broke).
bool drainPipe(int fd, std::string& out)
{
    char buffer[1024];
    for (;;)
    {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0)
        {
            out.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}
}

namespace platform
{
bool runProcessWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                          uint32_t pollMilliseconds, const std::function<void(const char*, size_t)>& output,
                          int32_t& exitCode)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    int spawnResult = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawnResult != 0)
    {
        ::close(pipeFds[0]);
        return false;
    }
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);

    bool pipeOpen = true;
    bool result = false;
    std::string arrived;
    for (;;)
    {
        if (pipeOpen)
        {
            pollfd descriptor{pipeFds[0], POLLIN, 0};
            ::poll(&descriptor, 1, static_cast<int>(pollMilliseconds));
            pipeOpen = platform_process_detail::drainPipe(pipeFds[0], arrived);
        }
        else
            ::usleep(pollMilliseconds * 1000);
        int status = 0;
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
        {
            // Whatever the child wrote just before it ended is still in the pipe.
            if (pipeOpen)
                platform_process_detail::drainPipe(pipeFds[0], arrived);
            if (!arrived.empty())
                output(arrived.data(), arrived.size());
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            result = true;
            break;
        }
        if (!arrived.empty())
        {
            output(arrived.data(), arrived.size());
            arrived.clear();
        }
        if (done < 0 && errno != EINTR)
        {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
    }
    ::close(pipeFds[0]);
    return result;
}
}
