#pragma once
// Runs the real Wreckscribe program against a recording stand-in of the crash service on 127.0.0.1
// (ingress_server.py), with its settings below a temporary XDG data folder, and makes real dumps
// with the crashing test program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/io/ExternalProcess.h"
#include "support/TestUtil.h"

namespace reporter_harness
{
struct RecordedRequest
{
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (exact case); empty when absent.
    std::string header(const std::string& name) const
    {
        for (const auto& entry : headers)
        {
            if (entry.first == name)
                return entry.second;
        }
        return std::string();
    }
    std::vector<std::string> headerNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : headers)
            names.push_back(entry.first);
        return names;
    }
};

inline std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A JSON string literal of UTF-8 text; control characters as \u escapes.
inline std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20 || c == 0x7f)
        {
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        }
        else
        {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// How the stand-in service answers one path: a status and a body, or like a broken service.
struct Answer
{
    enum class Kind { Normal, Raw, Close, Hang };

    Answer(int status, std::string body) : kind(Kind::Normal), status(status), bytes(std::move(body)) {}
    // These bytes verbatim, then the connection is closed.
    static Answer raw(std::string bytes) { return Answer(Kind::Raw, std::move(bytes)); }
    // The connection is closed without an answer.
    static Answer close() { return Answer(Kind::Close, std::string()); }
    // No answer; the connection stays open until the client gives up.
    static Answer hang() { return Answer(Kind::Hang, std::string()); }

    std::string toJson() const
    {
        switch (kind)
        {
        case Kind::Raw:
            return "{\"raw\": \"" + toHex(bytes) + "\"}";
        case Kind::Close:
            return "{\"close\": true}";
        case Kind::Hang:
            return "{\"hang\": true}";
        case Kind::Normal:
            break;
        }
        return "[" + std::to_string(status) + ", " + jsonString(bytes) + "]";
    }

    Kind kind;
    int status = 0;
    std::string bytes;

private:
    Answer(Kind kind, std::string bytes) : kind(kind), bytes(std::move(bytes)) {}
};

// The stand-in service. answers maps a path to its answer.
class IngressServer
{
public:
    IngressServer(const testutil::TempDir& dir, const std::map<std::string, Answer>& answers,
                  const std::string& certPath = std::string(), const std::string& keyPath = std::string())
        : mLogPath(dir.file("requests.log"))
    {
        std::string json = "{";
        for (const auto& [path, answer] : answers)
        {
            if (json.size() > 1)
                json += ",";
            json += jsonString(path) + ": " + answer.toJson();
        }
        json += "}";
        const std::string answersPath = dir.file("answers.json");
        testutil::writeFileBytes(answersPath, json);
        testutil::writeFileBytes(mLogPath, "");
        const std::string portPath = dir.file("port");
        std::vector<std::string> arguments = {INGRESS_SERVER_SCRIPT, answersPath, mLogPath, portPath};
        if (!certPath.empty())
        {
            arguments.push_back(certPath);
            arguments.push_back(keyPath);
        }
        if (!mProcess.start("python3", arguments, nullptr, ExternalProcess::FLAG_KILL_WITH_OWNER))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            const std::string port = testutil::readFileBytes(portPath);
            if (!port.empty())
            {
                mPort = std::atoi(port.c_str());
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool isRunning() const { return mPort > 0; }
    int port() const { return mPort; }

    std::vector<RecordedRequest> requests() const
    {
        std::vector<RecordedRequest> out;
        std::istringstream in(testutil::readFileBytes(mLogPath));
        std::string line;
        while (std::getline(in, line))
        {
            if (line.rfind("REQUEST ", 0) == 0)
            {
                RecordedRequest request;
                const size_t space = line.find(' ', 8);
                request.method = line.substr(8, space - 8);
                request.path = line.substr(space + 1);
                out.push_back(request);
            }
            else if (line.rfind("HEADER ", 0) == 0 && !out.empty())
            {
                const size_t colon = line.find(": ", 7);
                out.back().headers.emplace_back(line.substr(7, colon - 7), line.substr(colon + 2));
            }
            else if (line.rfind("BODY ", 0) == 0 && !out.empty())
            {
                out.back().body = fromHex(line.substr(5));
            }
        }
        return out;
    }

private:
    ExternalProcess mProcess;
    std::string mLogPath;
    int mPort = 0;
};

// The settings folder below dataHome, as the program finds it.
inline std::string settingsPathIn(const std::string& dataHome)
{
    return dataHome + "/Vantor Crash Reporter/crashReporter.xml";
}

// Writes a settings file with the service keys.
inline void writeSettings(const std::string& dataHome, const std::string& ingressAddress, bool autoSubmit,
                          const std::string& inHouseAddress = std::string(), bool inHouseMode = false)
{
    std::filesystem::create_directories(dataHome + "/Vantor Crash Reporter");
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n<crashReporter>\n";
    text += std::string("    <autoSubmit>") + (autoSubmit ? "true" : "false") + "</autoSubmit>\n";
    text += "    <ingressAddress>" + ingressAddress + "</ingressAddress>\n";
    text += "    <accessToken>TestToken0123456789abcdefghijklmnopqrstuvw</accessToken>\n";
    if (!inHouseAddress.empty())
        text += "    <inHouseAddress>" + inHouseAddress + "</inHouseAddress>\n";
    if (inHouseMode)
        text += "    <inHouseMode>true</inHouseMode>\n";
    text += "</crashReporter>\n";
    testutil::writeFileBytes(settingsPathIn(dataHome), text);
}

// The program's runs; tests of other programs use only the stand-in service above.
#ifdef WRECKSCRIBE_PATH
// Starts the program with the arguments and XDG_DATA_HOME set (the child takes the environment as
// it is at the start, so several runs with their own folders can go on side by side).
inline bool startReporter(ExternalProcess& process, const std::string& dataHome,
                          const std::vector<std::string>& arguments)
{
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    return process.start(WRECKSCRIBE_PATH, arguments, nullptr, ExternalProcess::FLAG_KILL_WITH_OWNER);
}

// The exit code of a started run, or -1 when it did not end within the limit.
inline int waitForReporter(ExternalProcess& process, uint32_t timeoutMs)
{
    bool exited = false;
    int32_t code = 0;
    if (!process.waitForExit(timeoutMs, exited, code, nullptr) || !exited)
        return -1;
    return code;
}

// Crashes the test program in the mode (tests/support/CrashHelperMain.cpp) under the crash handler
// with a reporter that cannot start, so the handler keeps the dump; returns the dump's path, empty
// when there is none.
inline std::string crashAndKeepDump(const testutil::TempDir& dir, const std::string& mode)
{
    static int runs = 0;
    const std::string folder = dir.file("crashes-" + mode + "-" + std::to_string(++runs));
    ExternalProcess helper;
    if (!helper.start(VANTOR_CRASH_HELPER, {folder, dir.file("no-reporter"), mode}, nullptr,
                      ExternalProcess::FLAG_CAPTURE_OUTPUT))
        return std::string();
    bool exited = false;
    int32_t exitCode = 0;
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!exited && std::chrono::steady_clock::now() < deadline)
        helper.waitForExit(100, exited, exitCode, &output);
    std::string dump;
    if (std::filesystem::exists(folder + "/dumps"))
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder + "/dumps"))
        {
            if (entry.path().extension() == ".dmp")
                dump = entry.path().string();
        }
    }
    return dump;
}

// Runs the program to its end; the exit code, -1 when it did not end within the limit, -2 when it
// could not be started.
inline int runReporter(const std::string& dataHome, const std::vector<std::string>& arguments,
                       uint32_t timeoutMs = 60000)
{
    ExternalProcess process;
    if (!startReporter(process, dataHome, arguments))
        return -2;
    return waitForReporter(process, timeoutMs);
}
#endif
}
