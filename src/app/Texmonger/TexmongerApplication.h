#pragma once
// The Texmonger program: one run from the command line to the closing line and the exit code. The
// whole run happens in OnInit; OnRun hands back the exit code; OnExit releases the outputs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Texmonger/WorkerSlots.h"
#include "base/misc/StdOutLogSink.h"

class DomXMLFile;
class FileLogSink;
class ProtectedLogSink;
struct ConversionOptions;
struct TextureConversion;

class TexmongerApplication
{
public:
    // applicationDirectory ends in "/"; empty means the folder of the running program, where the
    // settings file lives and the log file is written.
    explicit TexmongerApplication(const std::string& applicationDirectory = std::string());
    ~TexmongerApplication();
    TexmongerApplication(const TexmongerApplication&) = delete;
    TexmongerApplication& operator=(const TexmongerApplication&) = delete;

    // args[0] is the program path. Always true.
    bool OnInit(const std::vector<std::string>& args);
    int32_t OnRun() const { return exitCode; }
    void OnExit();

    bool loadSettings();

private:
    void createLogSinks();
    // False when the run must stop before converting (a failure with -abortOnError).
    bool takeDdsSettings(std::vector<TextureConversion>& conversions, const ConversionOptions& options,
                         bool& succeeded);
    void runConversions(std::vector<TextureConversion>& conversions, const ConversionOptions& options,
                        bool& succeeded);
    void finish(bool succeeded);

    std::unique_ptr<ProtectedLogSink> stdoutLog;
    std::unique_ptr<ProtectedLogSink> fileLog;
    StdOutLogSink consoleSink;
    std::unique_ptr<FileLogSink> logFile;
    bool abortOnError = false;
    // This process set the HTTPS layer up and shuts it down on exit.
    bool httpsSetUp = false;
    bool showDialogs = false;
    // Cleared by any failed conversion, on whatever thread it ran.
    std::atomic<bool> allSucceeded{true};
    WorkerSlots workers;
    int32_t exitCode = -1;
    std::unique_ptr<DomXMLFile> settings;
    std::string sourcePathFilter;
    std::string applicationDirectory;
};
