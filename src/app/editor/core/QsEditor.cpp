#include "app/editor/core/QsEditor.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "app/editor/EditorApplication.h"
#include "app/editor/EditorFrame.h"
#include "app/editor/EditorMessageBox.h"
#include "app/editor/EditorStartup.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/FileLogSink.h"
#include "base/misc/Log.h"
#include "base/misc/TextTranslator.h"
#include "engine/app/EngineManager.h"

// Written by the build: the editor's version numbers and the revision it was built from.
#include "EditorBuildInfo.h"

namespace qs_editor_detail
{
// "true" in any letter case; anything else, or nothing, is false.
bool readTrue(DomXMLFile& settings, const char* path)
{
    const char* value = settings.getValue(path, false);
    return value != nullptr && strcasecmp(value, "true") == 0;
}
}

QsEditor::QsEditor(EditorFrame* frame, const std::string& applicationPath, const std::string& profilePath,
                   const std::string& startupScenePath, const std::string& startupScriptCode,
                   const std::string& baseShaderPath)
    : frame(frame), startupScenePath(startupScenePath), startupScriptCode(startupScriptCode),
      baseShaderPath(baseShaderPath), applicationPath(applicationPath), profilePath(profilePath)
{
    logFilePath = profilePath + "editor_log.txt";
    fileLogSink = std::make_unique<FileLogSink>(logFilePath);
    Log::getInstance().addSink(fileLogSink.get());
    loadConfig();
}

QsEditor::~QsEditor()
{
    // The log file gets nothing of the engine's shut-down, as the log window does not.
    Log::getInstance().removeSink(fileLogSink.get());
    fileLogSink.reset();
    if (engineStartCalled)
        EngineManager::getInstance().shutdown();
}

void QsEditor::loadConfig()
{
    if (settings)
        return;
    const std::string& configPath = frame != nullptr ? frame->getConfigXmlPath() : std::string();
    settingsPath = !configPath.empty() ? configPath : profilePath + "editor.xml";
    settings = std::make_unique<DomXMLFile>();
    if (!settings->loadFile(settingsPath.c_str(), true))
    {
        const TextTranslator& translator = TextTranslator::getInstance();
        const bool replace = askYesNoQuestion(
            translator.translate("The editor.xml in the profile path can't be loaded due to malformed format. Do you "
                                 "want to replace the profile editor.xml with the editor.xml in the bin directory?"),
            translator.translate("Error"));
        if (!replace)
            std::exit(1);
        const std::string templatePath = applicationPath + "editor.xml";
        copyFile(templatePath.c_str(), settingsPath.c_str(), true);
        if (!settings->loadFile(settingsPath.c_str(), true))
        {
            const std::string text = std::string("Can't load template xml config file: ") + settingsPath + "\n";
            showErrorDialog(translator.translate("Error"), text.c_str());
            std::exit(1);
        }
    }
    scriptDebug = qs_editor_detail::readTrue(*settings, "editor.script#debug");
    scriptProfile = qs_editor_detail::readTrue(*settings, "editor.script#profile");
}

void QsEditor::saveConfig(bool saveWindowLayout)
{
    if (!settings || !settings->isLoaded())
        return;
    if (saveWindowLayout && frame != nullptr)
        frame->saveWindowLayout(settings.get());
    settings->save();
}

void QsEditor::onStart(wxWindow* scenegraphPanel, wxWindow* viewportPanel, wxWindow* attributesNotebook,
                       wxWindow* animationPanel, wxWindow* particleSystemPanel, wxWindow* materialPanel,
                       wxWindow* postFxPanel, wxWindow* modPanel, wxWindow* textureStreamingPanel,
                       wxWindow* environmentPanel, wxWindow* meshViewerPanel)
{
    const std::string applicationName = getProfileFolderName();
    const char* directStorage = settings ? settings->getValue("editor.directstorage#enable", false) : nullptr;

    EngineInitParams params;
    params.applicationName = applicationName.c_str();
    params.installFolder = applicationPath.c_str();
    params.userFolder = profilePath.c_str();
    params.serviceApplicationName = applicationName.c_str();
    params.engineVersionText = EditorApplication::getBuildRevision();
    params.performanceClass = EngineManager::DEFAULT_PERFORMANCE_CLASS;
    params.defaultFontPath = "shared/font/defaultFont";
    params.quiet = false;
    params.useDirectStorage = directStorage == nullptr || strcasecmp(directStorage, "false") != 0;
    params.startDebugger = false;
    params.debuggerEndpoint = nullptr;
    params.debuggable = false;
    // Any processor. A thread that Linux starts takes the processors of the thread that starts it,
    // so pinning the main thread here would keep every engine worker started after it on that one
    // processor too.
    params.mainThreadAffinity = 0xFFFFFFFFu;
    params.scriptSystemMode = (scriptDebug ? 1u : 0u) | (scriptProfile ? 2u : 0u);
    params.scriptSystemOption = 1;
    params.keepGeometryData = true;
    engineStartCalled = true;
    engineStarted = EngineManager::getInstance().start(params);

    this->scenegraphPanel = scenegraphPanel;
    this->viewportPanel = viewportPanel;
    this->attributesNotebook = attributesNotebook;
    this->animationPanel = animationPanel;
    this->particleSystemPanel = particleSystemPanel;
    this->materialPanel = materialPanel;
    this->postFxPanel = postFxPanel;
    this->modPanel = modPanel;
    this->textureStreamingPanel = textureStreamingPanel;
    this->environmentPanel = environmentPanel;
    this->meshViewerPanel = meshViewerPanel;
}

const std::string& QsEditor::getVersionString()
{
    static const std::string version = [] {
        char text[48];
        std::snprintf(text, sizeof(text), "%d.%d.%d", EDITOR_VERSION_MAJOR, EDITOR_VERSION_MINOR,
                      EDITOR_VERSION_PATCH);
        return std::string(text);
    }();
    return version;
}
