#pragma once
// The editor core: the scene, the selection, files, play mode and the driving of frames. The main
// frame creates it while it builds itself and deletes it when it goes. What exists of it so far: the
// editor's version, the settings file editor.xml (loaded when the core is made, saved with the
// frame's window layout), the log file editor_log.txt in the profile folder, and the start and
// shut-down of the engine.
#include <memory>
#include <string>

class DomXMLFile;
class EditorFrame;
class FileLogSink;
class wxWindow;

class QsEditor
{
public:
    // The texts are UTF-8; the folders end in "/". Loads the settings; a settings file that cannot
    // be used even after the template was copied over it ends the process with exit code 1.
    QsEditor(EditorFrame* frame, const std::string& applicationPath, const std::string& profilePath,
             const std::string& startupScenePath, const std::string& startupScriptCode,
             const std::string& baseShaderPath);
    // Shuts the engine down.
    virtual ~QsEditor();
    QsEditor(const QsEditor&) = delete;
    QsEditor& operator=(const QsEditor&) = delete;

    // Called once by the frame when all its panels exist: keeps them and starts the engine. Engine
    // services may be used once it returns.
    void onStart(wxWindow* scenegraphPanel, wxWindow* viewportPanel, wxWindow* attributesNotebook,
                 wxWindow* animationPanel, wxWindow* particleSystemPanel, wxWindow* materialPanel,
                 wxWindow* postFxPanel, wxWindow* modPanel, wxWindow* textureStreamingPanel,
                 wxWindow* environmentPanel, wxWindow* meshViewerPanel);

    // Opens editor.xml (the file named on the command line, else the profile's) once. A file that
    // cannot be loaded is offered to be replaced by the program's template; refusing, or a template
    // that cannot be loaded either, ends the process with exit code 1.
    void loadConfig();
    // Writes editor.xml; with saveWindowLayout the frame first puts its window layout into the
    // settings. Nothing happens when no settings were loaded.
    void saveConfig(bool saveWindowLayout);

    // The loaded settings; null before loadConfig.
    DomXMLFile* getSettings() const { return settings.get(); }
    const std::string& getSettingsPath() const { return settingsPath; }
    const std::string& getApplicationPath() const { return applicationPath; }
    const std::string& getProfilePath() const { return profilePath; }
    const std::string& getStartupScenePath() const { return startupScenePath; }
    const std::string& getStartupScriptCode() const { return startupScriptCode; }
    const std::string& getBaseShaderPath() const { return baseShaderPath; }
    const std::string& getLogFilePath() const { return logFilePath; }
    EditorFrame* getFrame() const { return frame; }
    // Whether the engine start succeeded.
    bool isEngineStarted() const { return engineStarted; }

    // "%d.%d.%d" of the editor's version, built once.
    static const std::string& getVersionString();

private:
    EditorFrame* frame;
    // The panels, owned by the frame.
    wxWindow* scenegraphPanel = nullptr;
    wxWindow* attributesNotebook = nullptr;
    wxWindow* viewportPanel = nullptr;
    wxWindow* animationPanel = nullptr;
    wxWindow* particleSystemPanel = nullptr;
    wxWindow* materialPanel = nullptr;
    wxWindow* postFxPanel = nullptr;
    wxWindow* modPanel = nullptr;
    wxWindow* textureStreamingPanel = nullptr;
    wxWindow* environmentPanel = nullptr;
    wxWindow* meshViewerPanel = nullptr;

    std::string startupScenePath;
    std::string startupScriptCode;
    std::string baseShaderPath;
    std::unique_ptr<DomXMLFile> settings;
    std::string settingsPath;
    std::string applicationPath;
    std::string profilePath;
    // "editor.script#debug" and "editor.script#profile": the script system's mode.
    bool scriptDebug = false;
    bool scriptProfile = false;
    std::string logFilePath;
    std::unique_ptr<FileLogSink> fileLogSink;
    bool engineStarted = false;
    bool engineStartCalled = false;
};
