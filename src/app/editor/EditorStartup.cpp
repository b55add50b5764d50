#include "app/editor/EditorStartup.h"

#include <utility>

#include "app/editor/core/QsEditor.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"
#include "base/misc/SystemUtil.h"
#include "base/misc/TextTranslator.h"

EditorCommandLine::EditorCommandLine(std::vector<std::string> arguments) : mArguments(std::move(arguments))
{
}

bool EditorCommandLine::hasOption(const char* option) const
{
    for (const std::string& argument : mArguments)
    {
        if (argument == option)
            return true;
    }
    return false;
}

std::string EditorCommandLine::getOptionValue(const char* option) const
{
    for (size_t i = 0; i + 1 < mArguments.size(); ++i)
    {
        if (mArguments[i] == option)
            return mArguments[i + 1];
    }
    return std::string();
}

std::string EditorCommandLine::getSceneFile() const
{
    if (mArguments.size() < 2)
        return std::string();
    const std::string& first = mArguments[1];
    if (first.find(".i3d") != std::string::npos || first.find(".I3D") != std::string::npos)
        return first;
    return std::string();
}

bool EditorCommandLine::hasSceneArgument() const
{
    for (const std::string& argument : mArguments)
    {
        std::string lower = argument;
        for (char& c : lower)
        {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (lower.find(".i3d") != std::string::npos)
            return true;
    }
    return false;
}

std::string cleanProgramPath(const std::string& path)
{
    std::string cleaned = convertToSlashes(path.c_str());
    // A path with "../" that cannot be folded keeps it; the registry compares it as it is.
    removeParentSteps(cleaned);
    return cleaned;
}

std::string resolveConfigXmlOption(const EditorCommandLine& commandLine, const std::string& programFolder)
{
    if (!commandLine.hasOption(OPTION_CONFIG_XML))
        return std::string();
    const std::string value = commandLine.getOptionValue(OPTION_CONFIG_XML);
    if (!value.empty() && getPathType(value.c_str()) == 1)
    {
        // The file layer resolves relative names against its loaders' folders, not the working
        // folder in which this one was found.
        std::string workingFolder;
        if (!isAbsolutePath(value.c_str()) && getCurrentDirectory(workingFolder))
            return workingFolder + convertToSlashes(value.c_str());
        return value;
    }
    const std::string inProgramFolder = programFolder + value;
    if (getPathType(inProgramFolder.c_str()) == 1)
        return inProgramFolder;
    Log::getInstance().printError("Can't open config file specified with -configXML: %s.\n", value.c_str());
    return std::string();
}

std::string getProfileFolderName()
{
    return std::string("Vantor Editor 64bit") + " " + QsEditor::getVersionString();
}

bool parseLanguageSetting(const char* text, int32_t& language)
{
    if (text == nullptr || text[0] == '\0')
        return false;
    int32_t value = 0;
    const char* end = parseInt(text, value);
    // A sign or a base prefix alone reads no digit and is no number.
    const char* digits = text[0] == '-' ? text + 1 : text;
    if (digits[0] == '0')
    {
        const char prefix = static_cast<char>(digits[1] | 0x20);
        if (prefix == 'b' || prefix == 'o' || prefix == 'x')
            digits += 2;
    }
    if (end <= digits)
        return false;
    if (*end != '\0' && *end != '.')
        return false;
    language = value;
    return true;
}

void chooseInterfaceLanguage(const std::string& settingsFile, DomXMLFile& document)
{
    if (!document.loadFile(settingsFile.c_str(), true))
    {
        Log::getInstance().printError("Can't open config file: %s to read selected language.\n", settingsFile.c_str());
        return;
    }
    TextTranslator& translator = TextTranslator::getInstance();
    int32_t language = 0;
    if (parseLanguageSetting(document.getValue("editor.language#language", false), language))
    {
        configuredLanguage = language;
        configuredLanguageSet = true;
        // A language without editor texts keeps the current one; the system's is not asked then.
        if (translator.hasLanguage(language))
            translator.setLanguage(language);
        return;
    }
    if (!languageDetected)
        detectSystemLanguage();
    const int32_t systemLanguage = static_cast<int32_t>(systemLanguageIndex);
    if (translator.hasLanguage(systemLanguage))
        translator.setLanguage(systemLanguage);
}

std::vector<std::string> buildHandOverArguments(const EditorCommandLine& commandLine)
{
    const std::vector<std::string>& arguments = commandLine.getArguments();
    std::vector<std::string> handOver;
    for (size_t i = 1; i < arguments.size(); ++i)
        handOver.push_back(arguments[i]);
    handOver.emplace_back(OPTION_NO_VERSION_SELECTION);
    return handOver;
}

std::string buildPrefabListAddress(const std::string& portalHost)
{
    if (portalHost.empty())
        return std::string();
    return "https://" + portalHost + "/api/" + "tw2025_" + "prefab" + "_mods_v1.xml.gz.aes";
}
