#pragma once
// The decisions of the editor's start-up that need no window: reading the command line, the
// program path, the settings file named on the command line, the profile folder's name, the
// interface language, the arguments of a hand-over to another installation and the prefab list's
// address. EditorApplication::OnInit runs them in its fixed order.
#include <cstdint>
#include <string>
#include <vector>

class DomXMLFile;

// The editor's command line as UTF-8 texts, the program path first. Options are matched exactly
// and with letter case against every argument, the program path included.
class EditorCommandLine
{
public:
    explicit EditorCommandLine(std::vector<std::string> arguments);

    bool hasOption(const char* option) const;
    // The argument after the first occurrence of the option that has one; empty when none has.
    std::string getOptionValue(const char* option) const;
    // The first argument after the program path when it contains ".i3d" or ".I3D" (these two
    // spellings only); empty otherwise.
    std::string getSceneFile() const;
    // Whether any argument, the program path included, contains ".i3d" in any letter case.
    bool hasSceneArgument() const;

    const std::vector<std::string>& getArguments() const { return mArguments; }

private:
    std::vector<std::string> mArguments;
};

// The options the editor reads.
constexpr const char* OPTION_CONFIG_XML = "-configXML";
constexpr const char* OPTION_ONLY_LOAD_RUNTIME_REFERENCES = "-onlyLoadRuntimeReferences";
constexpr const char* OPTION_DISABLE_TEXTURE_STREAMING = "-disableTextureStreaming";
constexpr const char* OPTION_NO_VERSION_SELECTION = "-noVersionSelection";
constexpr const char* OPTION_RUN_SCRIPT_CODE = "-runScriptCode";
constexpr const char* OPTION_BASE_SHADER_PATH = "-baseShaderPath";
constexpr const char* OPTION_SUPPRESS_CHANGELOG = "-supressChangelog";

// A program path in the engine's form: "/" separators, a network prefix kept as two backslashes,
// "C:foo" made "C:/foo", and every folder followed by "../" removed together with it.
std::string cleanProgramPath(const std::string& path);

// The settings file named with "-configXML": the value itself when it names a file (relative to the
// working folder, then made absolute so that every later reader finds the same file), else the
// program folder followed by the value when that is a file. Otherwise empty, and the error
// "Can't open config file specified with -configXML: %s.\n" names the value. Empty without the
// option. programFolder ends in "/".
std::string resolveConfigXmlOption(const EditorCommandLine& commandLine, const std::string& programFolder);

// "Vantor Editor 64bit " followed by the editor's version: the name of this version's profile folder.
std::string getProfileFolderName();

// A language setting: a number (with an optional sign and base prefix) followed by nothing or by
// ".", so "3" and "3.0" both give 3. False for a missing, empty or other text.
bool parseLanguageSetting(const char* text, int32_t& language);

// Picks the interface language from the settings file's "editor.language#language": a number the
// translator knows becomes the current language (and the configured one); a text that is no number
// falls back to the system language. An unreadable settings file is reported and changes nothing.
// The loaded settings stay in document for the rest of the start-up.
void chooseInterfaceLanguage(const std::string& settingsFile, DomXMLFile& document);

// The arguments another installation is started with when the call is handed over: every argument
// after the program path, each kept whole, then "-noVersionSelection".
std::vector<std::string> buildHandOverArguments(const EditorCommandLine& commandLine);

// The settings key of the web portal's host (empty by default: the editor then sends nothing).
constexpr const char* SETTING_PORTAL_HOST = "editor.webservices#portal_host";
// The address of the prefab list on the web portal, empty when no portal host is configured.
std::string buildPrefabListAddress(const std::string& portalHost);
