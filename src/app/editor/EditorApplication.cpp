#include "app/editor/EditorApplication.h"

#include <ctime>
#include <xmmintrin.h>

#include <wx/image.h>

#include "EditorBuildInfo.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorEngineHooks.h"
#include "app/editor/EditorMessageBox.h"
#include "app/editor/EditorStartup.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/post/NodeMarkerRenderer.h"
#include "base/3d/renderer/TextureStreamingManager.h"
#include "base/io/CrashHandlerSetup.h"
#include "base/io/DomXMLFile.h"
#include "base/io/ExternalProcess.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ZaraModule.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/net/ModDownloadManager.h"
#include "base/misc/EditorTranslations.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StdOutLogSink.h"
#include "base/misc/SystemUtil.h"
#include "base/misc/TextTranslator.h"
#include "base/misc/VerboseLogging.h"
#include "base/platform/PlatformFolders.h"
#include "engine/app/EngineManager.h"

namespace editor_application_detail
{
std::vector<std::string>& rawArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

// The local application-data folder ending in "/", made when missing; empty when the system names
// none (files then lie relative to the working folder).
std::string localApplicationDataFolder()
{
    std::string folder;
    if (!getUserDocumentsDirectory(folder, true, true))
        folder.clear();
    return folder;
}
}

bool EditorApplication::winSockStarted = false;

EditorApplication::EditorApplication() = default;

EditorApplication::~EditorApplication()
{
    // A start that ended in OnInit (a hand-over) gets no OnExit: the log hub and the base library
    // must not keep pointers into this object or to the toolkit's dialogs.
    if (stdOutSink)
        Log::getInstance().removeSink(stdOutSink.get());
    setErrorMessageBoxHandler(nullptr);
}

void EditorApplication::setArguments(int argc, char** argv)
{
    std::vector<std::string>& arguments = editor_application_detail::rawArguments();
    arguments.clear();
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

const char* EditorApplication::getBuildRevision()
{
    return EDITOR_BUILD_REVISION;
}

bool EditorApplication::OnInit()
{
    namespace detail = editor_application_detail;
    const std::string& version = QsEditor::getVersionString();
    installCrashHandler(version.c_str(), getBuildRevision());
    // Denormal results flush to zero and denormal inputs read as zero on this thread, as on the
    // engine's worker threads.
    _mm_setcsr(_mm_getcsr() | 0x8000 | 0x0040);
    TextTranslator& translator = TextTranslator::getInstance();
    loadEditorTranslations(translator);
    wxImage::AddHandler(new wxPNGHandler());
    wxImage::AddHandler(new wxXPMHandler());
    setErrorMessageBoxHandler(&showErrorDialog);

    std::string programFolder;
    getApplicationDirectory(programFolder);
    stdOutSink = std::make_unique<StdOutLogSink>();
    Log::getInstance().addSink(stdOutSink.get());
    if (ZaraModule::getApi() == nullptr)
        ZaraModule::load();
    EngineManager::getInstance().setIsEditor(true);
    verboseLogging = 1;

    std::vector<std::string> arguments = detail::rawArguments();
    if (arguments.empty())
    {
        for (int i = 0; i < argc; ++i)
            arguments.emplace_back(argv[i].ToUTF8().data());
    }
    const EditorCommandLine commandLine(arguments);
    configPath = resolveConfigXmlOption(commandLine, programFolder);
    if (commandLine.hasOption(OPTION_ONLY_LOAD_RUNTIME_REFERENCES))
        I3DLoad::onlyLoadRuntimeReferences = true;
    if (commandLine.hasOption(OPTION_DISABLE_TEXTURE_STREAMING))
        TextureStreamingManager::getInstance().disabled = true;

    const std::string dataFolder = detail::localApplicationDataFolder();
    std::string profileFolder;
    if (!dataFolder.empty())
    {
        profileFolder = dataFolder + getProfileFolderName();
        if (profileFolder.back() != '/')
            profileFolder += '/';
        createDirectory(profileFolder.c_str());
    }
    FileManager::getInstance().addFileLoader(new NativeFileLoader(10, programFolder.c_str()));
    const std::string registryFolder = dataFolder.empty() ? std::string() : dataFolder + "VantorPackageRegistry/";
    if (!registryFolder.empty())
        createDirectory(registryFolder.c_str());

    // The system's name of the running program; the first argument may be relative or a bare name.
    std::string executable;
    if (!platform::getExecutablePath(executable) && !arguments.empty())
        executable = arguments[0];
    const std::string programPath = cleanProgramPath(executable);

    if (updateVersionRegistry(registryFolder, programPath, false) &&
        !commandLine.hasOption(OPTION_NO_VERSION_SELECTION) && arguments.size() > 1 && commandLine.hasSceneArgument())
    {
        std::string chosenPath;
        const int32_t choice = chooseInstalledVersion(programPath, chosenPath);
        if (choice == 0)
            return false;
        // A chosen installation that cannot be started leaves the call with this one.
        if (choice == 2 && handOverTo(chosenPath, commandLine))
            return false;
    }

    if (configPath.empty())
        profileFolder = prepareProfileSettings(programFolder, profileFolder);
    const std::string profileSettingsFile = profileFolder + "editor.xml";
    const std::string templateSettingsFile = programFolder + "editor.xml";
    const std::string settingsFile = configPath.empty() ? profileSettingsFile : configPath;
    const std::string logFile = profileFolder + "editor_log.txt";
    const char* attachments[] = {settingsFile.c_str(), logFile.c_str(), nullptr};
    setCrashAttachments(attachments);

    DomXMLFile settings;
    chooseInterfaceLanguage(settingsFile, settings);
    installEditorEngineHooks(settings);

    if (configPath.empty() &&
        getFileModificationTime(templateSettingsFile.c_str()) > getFileModificationTime(profileSettingsFile.c_str()))
    {
        const bool replace =
            askYesNoQuestion(translator.translate("The editor.xml in the bin path is newer than the editor.xml in the "
                                                  "profile path.\n\nDo you want to replace the profile editor.xml with "
                                                  "the editor.xml in the bin directory?"),
                             translator.translate("Replace profile editor.xml"));
        if (replace)
            copyFile(templateSettingsFile.c_str(), profileSettingsFile.c_str(), true);
    }

    const std::string scriptCode = commandLine.getOptionValue(OPTION_RUN_SCRIPT_CODE);
    const std::string sceneFile = commandLine.getSceneFile();
    std::string shaderFolder = convertToSlashes(commandLine.getOptionValue(OPTION_BASE_SHADER_PATH).c_str());
    normalizePathInPlace(shaderFolder);
    const bool suppressChangelog = commandLine.hasOption(OPTION_SUPPRESS_CHANGELOG);

    if (!winSockStarted)
        winSockStarted = true;
    CurlHTTPSRequest::initGlobal();
    NodeMarkerRenderer::getInstance().initializeNames();

    EditorFrame* frame = new EditorFrame(this, nullptr, wxID_ANY, programFolder, profileFolder, sceneFile, scriptCode,
                                         shaderFolder, suppressChangelog);
    SetTopWindow(frame);
    frame->Show();
    // Once the event loop runs, so the frame is on the screen under the window.
    frame->CallAfter([frame] { frame->showChangelogAtStartup(); });

    const char* portalHost = settings.isLoaded() ? settings.getValue(SETTING_PORTAL_HOST, false) : nullptr;
    ModDownloadManager::getInstance().start(buildPrefabListAddress(portalHost != nullptr ? portalHost : ""), true);
    return true;
}

int EditorApplication::OnRun()
{
    const int result = wxApp::OnRun();
    return exitCodeRequested ? exitCode : result;
}

int EditorApplication::OnExit()
{
    ModDownloadManager::getInstance().stop();
    CurlHTTPSRequest::releaseGlobal();
    winSockStarted = false;
    ZaraModule::release();
    if (stdOutSink)
    {
        Log::getInstance().removeSink(stdOutSink.get());
        stdOutSink.reset();
    }
    // The toolkit's dialogs go with it; later errors go to standard error again.
    setErrorMessageBoxHandler(nullptr);
    uninstallCrashHandler();
    wxApp::OnExit();
    return 0;
}

void EditorApplication::requestExit(int32_t code)
{
    exitCodeRequested = true;
    exitCode = code;
    ExitMainLoop();
}

bool EditorApplication::updateVersionRegistry(const std::string& registryFolder, const std::string& programPath,
                                              bool beta)
{
    installedVersions.clear();
    std::string path = programPath;
    for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at + 1))
        path.replace(at, 2, "/");
    if (!registryFolder.empty())
        createDirectory(registryFolder.c_str());
    // The registry shared by all installations comes with the installation chooser; until then this
    // installation is the only one known, and no call is handed over.
    InstalledVersion self;
    self.lastUsage = static_cast<int64_t>(std::time(nullptr));
    self.path = path;
    self.version = QsEditor::getVersionString();
    self.arch = "x64";
    self.beta = beta;
    installedVersions.push_back(self);
    return installedVersions.size() > 1;
}

int32_t EditorApplication::chooseInstalledVersion(const std::string&, std::string&)
{
    // Without the chooser window the call stays with this installation.
    return 1;
}

bool EditorApplication::handOverTo(const std::string& programPath, const EditorCommandLine& commandLine)
{
    // Each argument is passed whole: a file name with quotes or blanks cannot turn into more
    // arguments on the way.
    ExternalProcess process;
    if (!process.start(programPath.c_str(), buildHandOverArguments(commandLine), nullptr, 0))
    {
        Log::getInstance().printError("Can't start %s.\n", programPath.c_str());
        return false;
    }
    bool exited = false;
    int32_t code = 0;
    process.waitForExit(100, exited, code, nullptr);
    return true;
}

std::string EditorApplication::prepareProfileSettings(const std::string& programFolder,
                                                      const std::string& profileFolder)
{
    const std::string profileSettingsFile = profileFolder + "editor.xml";
    if (getPathType(profileSettingsFile.c_str()) == 1)
        return profileFolder;
    // Older versions' settings are not offered yet: the first start of a version begins with the
    // program's template, whose modification time the copy keeps (so no replace question follows).
    const std::string templateSettingsFile = programFolder + "editor.xml";
    if (copyFile(templateSettingsFile.c_str(), profileSettingsFile.c_str(), true))
        return profileFolder;
    Log::getInstance().printError("Can't copy config file: %s to %s.\n", templateSettingsFile.c_str(),
                                  profileSettingsFile.c_str());
    return programFolder;
}
