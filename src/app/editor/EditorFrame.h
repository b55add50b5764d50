#pragma once
// The editor's single top-level window. Until the editor core, the console and the panels move in,
// it is a plain window titled "Starting..." that keeps what the start-up hands over for them: the
// program and profile folders, the scene to open, the script code to run after the first frame,
// the shader folder and the changelog switch. Closing it ends the editor.
#include <string>

#include <wx/frame.h>

class EditorApplication;

class EditorFrame : public wxFrame
{
public:
    // Not shown by the constructor; the application shows it.
    EditorFrame(EditorApplication* application, wxWindow* parent, wxWindowID id, const std::string& programFolder,
                const std::string& profileFolder, const std::string& sceneFile, const std::string& scriptCode,
                const std::string& shaderFolder, bool suppressChangelog);

    // The settings file named on the command line, empty when the profile's editor.xml is used.
    const std::string& getConfigXmlPath() const;

    const std::string& getProgramFolder() const { return programFolder; }
    const std::string& getProfileFolder() const { return profileFolder; }
    const std::string& getSceneFile() const { return sceneFile; }
    const std::string& getScriptCode() const { return scriptCode; }
    const std::string& getShaderFolder() const { return shaderFolder; }
    bool isChangelogSuppressed() const { return suppressChangelog; }

private:
    EditorApplication* application;
    std::string programFolder;
    std::string profileFolder;
    std::string sceneFile;
    std::string scriptCode;
    std::string shaderFolder;
    bool suppressChangelog;
};
