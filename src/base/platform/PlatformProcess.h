#pragma once
// Child processes the Linux way: posix_spawn with an argument vector (never a shell string), the
// child in its own process group, its standard output captured through a pipe.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform
{
// Runs program with the arguments (argv[0] is the program path) and waits for its end, polling
// every pollMilliseconds. Each poll hands what arrived on the child's standard output since the
// last one to output (nothing is handed when nothing arrived). True with the exit code when the
// child ended (a child ended by a signal gives 128 + the signal); false when it could not be
// started or waited for, in which case a started child is killed with its process group.
bool runProcessWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                          uint32_t pollMilliseconds, const std::function<void(const char*, size_t)>& output,
                          int32_t& exitCode);
}
