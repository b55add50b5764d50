#include "app/editor/scripting/StudioProjectFile.h"

#include <algorithm>
#include <cstdio>

#include "base/io/DomXMLFile.h"
#include "base/io/FileSystemUtil.h"

namespace StudioProjectFile
{
std::string buildText(const std::vector<std::string>& sources, const std::string& programFolder)
{
    std::string text;
    text += "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\" ?>\n";
    text += "<vantorStudioProject type=\"editor\">\n";
    text += "    <projectName>Vantor Editor</projectName>\n";
    text += "    <projectSources>\n";
    for (const std::string& source : sources)
        text += "        <source path=\"" + source + "\" />\n";
    text += "    </projectSources>\n";
    text += "    <excludePaths></excludePaths>\n";
    text += "    <gameUserProfileAppDirectory></gameUserProfileAppDirectory>\n";
    text += "    <gameSourceDirectory></gameSourceDirectory>\n";
    text += "    <scriptBinding>" + programFolder + "scriptBinding.xml</scriptBinding>\n";
    text += "    <launchWorkingDirectory>" + programFolder + "</launchWorkingDirectory>\n";
    text += "    <launchExecutable>" + programFolder + "editor.exe</launchExecutable>\n";
    text += "    <launchProfiles></launchProfiles>\n";
    text += "</vantorStudioProject>";
    return text;
}

bool update(const std::string& path, std::vector<std::string> sources, const std::string& programFolder)
{
    // The file lives in the profile, outside the engine's data folders: read and written directly.
    DomXMLFile project;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool parsed = false;
    if (getPathType(path.c_str()) == 1 && readFile(path.c_str(), data, size, 0))
        parsed = project.loadFromMemory(reinterpret_cast<const char*>(data), size, path.c_str(), false);
    delete[] data;
    if (parsed)
    {
        const uint32_t count = project.getNumChildElements("vantorStudioProject.projectSources");
        char key[128];
        for (uint32_t k = 0; k < count; ++k)
        {
            std::snprintf(key, sizeof(key), "vantorStudioProject.projectSources.source(%u)#path", k);
            const char* listed = project.getValue(key, false);
            if (listed == nullptr)
                continue;
            const auto found = std::find(sources.begin(), sources.end(), std::string(listed));
            if (found != sources.end())
                sources.erase(found);
        }
        if (sources.empty())
            return true;
        uint32_t next = count;
        for (const std::string& source : sources)
        {
            std::snprintf(key, sizeof(key), "vantorStudioProject.projectSources.source(%u)#path", next++);
            project.setValue(key, source.c_str());
        }
        std::string text;
        return project.printToString(text) && writeFile(path.c_str(), text.data(), static_cast<uint32_t>(text.size()));
    }
    const std::string text = buildText(sources, programFolder);
    return writeFile(path.c_str(), text.data(), static_cast<uint32_t>(text.size()));
}
}
