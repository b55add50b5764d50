#pragma once
// The editor's application object: everything that must exist before the main window (crash
// reporting, interface texts, the log's standard-output sink, the command line, the profile folder
// and its settings file, the interface language, the HTTPS layer), the main loop with its exit code,
// and the release of the process-wide services once the main window is gone.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>

class DomXMLFile;
class EditorCommandLine;
class StdOutLogSink;

// One registered installation of the editor.
struct InstalledVersion
{
    // Seconds since 1970 of the last choice or the first registration; 0 when unknown.
    int64_t lastUsage = 0;
    // The installation's program file, "/" separators.
    std::string path;
    // "%d.%d.%d".
    std::string version;
    // "x64" for this program.
    std::string arch;
    bool beta = false;
};

class EditorApplication : public wxApp
{
public:
    EditorApplication();
    ~EditorApplication() override;

    // False ends the program at once: the call was handed over to another installation, or the
    // installation chooser was cancelled.
    bool OnInit() override;
    // The main loop's result, or the code of a requested exit.
    int OnRun() override;
    int OnExit() override;

    // Ends the main loop; the process then exits with exitCode.
    void requestExit(int32_t code);

    // The settings file named with "-configXML", empty when the profile's editor.xml is used.
    const std::string& getConfigPath() const { return configPath; }

    // Registers this installation; true when more than one installation is registered.
    bool updateVersionRegistry(const std::string& registryFolder, const std::string& programPath, bool beta);
    // 0 cancelled, 1 this installation, 2 another one, whose program is written to chosenPath.
    int32_t chooseInstalledVersion(const std::string& programPath, std::string& chosenPath);

    // The program's arguments as the system passed them (UTF-8), given before the toolkit starts;
    // the toolkit's own copy converts through the locale and may lose characters.
    static void setArguments(int argc, char** argv);

    // The build's revision text, such as "1234".
    static const char* getBuildRevision();

private:
    // Starts the chosen installation with this call's arguments; false when it cannot be started.
    bool handOverTo(const std::string& programPath, const EditorCommandLine& commandLine);
    // Makes the profile folder's settings file on the first start of this version. Returns the
    // profile folder to use from then on (the program folder when the template cannot be copied).
    std::string prepareProfileSettings(const std::string& programFolder, const std::string& profileFolder);

    std::vector<InstalledVersion> installedVersions;
    std::unique_ptr<DomXMLFile> versionRegistry;
    bool exitCodeRequested = false;
    int32_t exitCode = 0;
    std::string configPath;
    std::unique_ptr<StdOutLogSink> stdOutSink;

    // Sockets need no start on this platform; the mark keeps the start and the exit in step.
    static bool winSockStarted;
};
