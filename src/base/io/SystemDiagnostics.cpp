#include "base/io/SystemDiagnostics.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <vector>

#include "base/io/ExternalProcess.h"

namespace system_diagnostics_detail
{
// XML 1.0 allows no control characters besides tab and line ends; tools may print any byte.
void appendEscaped(std::string& out, const std::string& text)
{
    for (char c : text)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (u < 32 && c != '\t' && c != '\n' && c != '\r')
            out += '?';
        else
            out += c;
    }
}

void appendSource(std::string& out, const char* name, const std::string& text)
{
    out += "    <Source name=\"";
    out += name;
    out += "\">";
    appendEscaped(out, text);
    out += "</Source>\n";
}

bool readWholeFile(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}
}

bool collectSystemDiagnostics(uint32_t timeoutMs, std::string& out)
{
    using namespace system_diagnostics_detail;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SystemDiagnostics>\n";

    struct utsname names;
    if (uname(&names) == 0)
    {
        const std::string text = std::string(names.sysname) + " " + names.nodename + " " + names.release + " " +
                                 names.version + " " + names.machine + "\n";
        appendSource(out, "uname", text);
    }
    const char* files[][2] = {{"os-release", "/etc/os-release"},
                              {"cpuinfo", "/proc/cpuinfo"},
                              {"meminfo", "/proc/meminfo"}};
    for (const auto& file : files)
    {
        std::string text;
        if (readWholeFile(file[1], text))
            appendSource(out, file[0], text);
    }

    struct Program
    {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Program programs[] = {{"lspci", {"-nn"}}, {"vulkaninfo", {"--summary"}}};
    for (const Program& program : programs)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        ExternalProcess process;
        // A program that is not installed is left out, as on a machine without it.
        if (!process.start(program.name, program.arguments, nullptr,
                           ExternalProcess::FLAG_KILL_WITH_OWNER | ExternalProcess::FLAG_CAPTURE_OUTPUT))
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        bool exited = false;
        int32_t exitCode = 0;
        std::string text;
        if (!process.waitForExit(static_cast<uint32_t>(left), exited, exitCode, &text))
            continue;
        if (!exited)
        {
            process.terminate();
            return false;
        }
        // posix_spawnp reports a missing program as an exit of 127 from the child.
        if (exitCode == 127 && text.empty())
            continue;
        appendSource(out, program.name, text);
    }
    out += "</SystemDiagnostics>\n";
    return true;
}
