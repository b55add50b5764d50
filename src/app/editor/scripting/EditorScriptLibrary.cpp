#include "app/editor/scripting/EditorScriptLibrary.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>

#include "base/io/FileSystemUtil.h"
#include "base/misc/Base64.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"
#include "base/misc/TextTranslator.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptDebugValue.h"

namespace editor_script_library_detail
{
// Tags in the order a line is tested; the first one found in a line decides it.
enum Tag
{
    TAG_NAMESPACE,
    TAG_AUTHOR,
    TAG_NAME,
    TAG_DESCRIPTION,
    TAG_ICON,
    TAG_HIDE,
    TAG_HIDE_SPACED,
    TAG_ALWAYS_LOADED,
    TAG_ALWAYS_LOADED_SPACED,
    TAG_COUNT
};
const char* const TAGS[TAG_COUNT] = {
    "-- Namespace:", "-- Author:",          "-- Name:", "-- Description:", "-- Icon:", "-- Hide:yes", "-- Hide: yes",
    "-- AlwaysLoaded:yes", "-- AlwaysLoaded: yes",
};
// The reader looks no further than this many tag lines.
constexpr uint32_t MAX_TAG_LINES = 7;

std::string translated(const char* text)
{
    return TextTranslator::getInstance().translate(text);
}

std::string base64(const std::string& text)
{
    char* encoded = nullptr;
    base64Encode(text.data(), static_cast<uint32_t>(text.size()), false, encoded);
    std::string result = encoded != nullptr ? encoded : "";
    delete[] encoded;
    return result;
}

// The file's bytes with CR LF and lone CR turned into LF; false when it cannot be read.
bool readScriptText(const std::string& path, std::string& text, bool quiet)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (quiet && getPathType(path.c_str()) != 1)
        return false;
    if (!readFile(path.c_str(), data, size, 0))
        return false;
    text.assign(reinterpret_cast<const char*>(data), size);
    delete[] data;
    return true;
}

std::string normalizeLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\r')
        {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        else
            out += text[i];
    }
    return out;
}

std::unique_ptr<ScriptLibraryEntry> makeFolderEntry(const std::string& name, const std::string& description,
                                                    const std::string& path, bool deletable)
{
    auto entry = std::make_unique<ScriptLibraryEntry>();
    entry->name = name;
    entry->label = EditorScriptLibrary::makeDisplayName(name);
    entry->description = description;
    entry->path = path;
    entry->isFolder = true;
    entry->deletable = deletable;
    return entry;
}

bool isScriptFileName(const std::string& name)
{
    return name.size() > 3 && endsWithNoCase(name, ".lua");
}
}

ScriptLibraryEntry* ScriptLibraryEntry::findByPath(const std::string& entryPath)
{
    if (path == entryPath)
        return this;
    for (std::unique_ptr<ScriptLibraryEntry>& child : children)
    {
        if (ScriptLibraryEntry* found = child->findByPath(entryPath))
            return found;
    }
    return nullptr;
}

void EditorScriptLibrary::setFolders(const std::string& sharedFolderPath, const std::string& userFolderPath)
{
    sharedFolder = sharedFolderPath;
    userFolder = userFolderPath;
    if (!userFolder.empty() && userFolder.back() != '/')
        userFolder += '/';
}

void EditorScriptLibrary::build()
{
    using namespace editor_script_library_detail;
    sharedRoot.reset();
    hasSharedRoot = false;
    if (!sharedFolder.empty() && getPathType(sharedFolder.c_str()) == FileEntry::KIND_FOLDER)
    {
        sharedRoot = makeFolderEntry(translated("Shared Scripts"), translated("Root Node"), sharedFolder, false);
        scanDirectory(*sharedRoot);
        hasSharedRoot = true;
    }
    // A folder that cannot be made leaves an empty user root.
    if (!userFolder.empty())
        createDirectory(userFolder.c_str());
    userRoot = makeFolderEntry(translated("User Scripts"), translated("Root Node of usr profile node"), userFolder,
                               false);
    scanDirectory(*userRoot);
}

void EditorScriptLibrary::addLinkedDirectory(const std::string& path)
{
    using namespace editor_script_library_detail;
    std::string canonical;
    canonicalizePath(convertToSlashes(path.c_str()), canonical);
    canonical += '/';
    if (getPathType(canonical.c_str()) != FileEntry::KIND_FOLDER)
        return;
    for (const std::unique_ptr<ScriptLibraryEntry>& linked : linkedFolders)
    {
        if (linked->path == canonical)
            return;
    }
    std::unique_ptr<ScriptLibraryEntry> entry = makeFolderEntry(canonical, translated("Linked Dir"), canonical, true);
    scanDirectory(*entry);
    linkedFolders.push_back(std::move(entry));
}

void EditorScriptLibrary::scanDirectory(ScriptLibraryEntry& folder)
{
    using namespace editor_script_library_detail;
    if (folder.path.empty())
        return;
    std::vector<FileEntry> entries;
    listDirectory(folder.path.c_str(), entries, false);
    // Folders first; each kind stays in name order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.kind > b.kind; });
    for (const FileEntry& entry : entries)
    {
        if (entry.name.empty() || entry.name[0] == '.')
            continue;
        if (entry.kind == FileEntry::KIND_FOLDER)
        {
            std::unique_ptr<ScriptLibraryEntry> child =
                makeFolderEntry(entry.name, std::string(), folder.path + entry.name + "/", true);
            scanDirectory(*child);
            folder.children.push_back(std::move(child));
        }
        else if (isScriptFileName(entry.name))
        {
            auto script = std::make_unique<ScriptLibraryEntry>();
            script->path = folder.path + entry.name;
            ScriptHeader header;
            readScriptHeaderFile(script->path, header);
            script->name = header.name;
            script->label = makeDisplayName(header.name);
            script->scriptNamespace = header.scriptNamespace;
            script->description = header.description;
            script->icon = header.icon;
            script->hide = header.hide;
            script->alwaysLoaded = header.alwaysLoaded;
            script->deletable = true;
            folder.children.push_back(std::move(script));
        }
    }
}

ScriptLibraryEntry* EditorScriptLibrary::findEntry(const std::string& path)
{
    for (std::unique_ptr<ScriptLibraryEntry>& linked : linkedFolders)
    {
        if (ScriptLibraryEntry* found = linked->findByPath(path))
            return found;
    }
    if (userRoot)
    {
        if (ScriptLibraryEntry* found = userRoot->findByPath(path))
            return found;
    }
    if (hasSharedRoot && sharedRoot)
        return sharedRoot->findByPath(path);
    return nullptr;
}

bool EditorScriptLibrary::readScriptHeaderFile(const std::string& path, ScriptHeader& header)
{
    using namespace editor_script_library_detail;
    std::string text;
    if (!readScriptText(path, text, false))
    {
        readScriptHeader(path, std::string(), header);
        return false;
    }
    readScriptHeader(path, normalizeLineEnds(text), header);
    return true;
}

void EditorScriptLibrary::readScriptHeader(const std::string& path, const std::string& text, ScriptHeader& header)
{
    using namespace editor_script_library_detail;
    header.author = translated("unknown");
    header.name = translated("script name");
    header.scriptNamespace = "local";
    header.description = translated("script description");
    header.icon.clear();
    header.hide = false;
    header.alwaysLoaded = false;

    uint32_t tagLines = 0;
    size_t start = 0;
    // Text after the last line end is never looked at.
    for (size_t end = text.find('\n', start); end != std::string::npos && tagLines < MAX_TAG_LINES;
         start = end + 1, end = text.find('\n', start))
    {
        const std::string line = text.substr(start, end - start);
        for (int tag = 0; tag < TAG_COUNT; ++tag)
        {
            const size_t at = line.find(TAGS[tag]);
            if (at == std::string::npos)
                continue;
            const std::string rest = line.substr(at + std::strlen(TAGS[tag]));
            switch (tag)
            {
            case TAG_NAMESPACE:
                header.scriptNamespace = trimString(rest.c_str());
                break;
            case TAG_AUTHOR:
                header.author = rest;
                break;
            case TAG_NAME:
                header.name = trimString(rest.c_str());
                if (header.name.empty())
                    getPathFileName(path, header.name, true);
                break;
            case TAG_DESCRIPTION:
                header.description = rest;
                break;
            case TAG_ICON:
            {
                const std::string icon = trimString(rest.c_str());
                if (!icon.empty() && isBase64String(icon.c_str()))
                    header.icon = icon;
                break;
            }
            case TAG_HIDE:
            case TAG_HIDE_SPACED:
                header.hide = true;
                break;
            default:
                header.alwaysLoaded = true;
                break;
            }
            ++tagLines;
            break;
        }
    }
}

std::string EditorScriptLibrary::getScriptNamespace(const std::string& path, const char* namespaceText)
{
    using namespace editor_script_library_detail;
    if (namespaceText == nullptr || std::strcmp(namespaceText, "local") == 0)
        return "g_namespace_" + base64(path);
    if (namespaceText[0] == '\0' || std::strcmp(namespaceText, "global") == 0)
        return std::string();
    auto found = namespaceMap.find(namespaceText);
    if (found != namespaceMap.end())
        return found->second;
    std::string name = "g_namespace_" + base64(path) + "_" + base64(namespaceText);
    namespaceMap.emplace(namespaceText, name);
    return name;
}

std::string EditorScriptLibrary::getNamespaceOfText(const std::string& path, const std::string& text)
{
    static const char TAG[] = "-- Namespace:";
    size_t start = 0;
    for (size_t end = text.find('\n', start); end != std::string::npos; start = end + 1, end = text.find('\n', start))
    {
        const size_t at = text.find(TAG, start);
        if (at == std::string::npos || at >= end)
        {
            if (at == std::string::npos)
                break;
            continue;
        }
        const std::string value = trimString(text.substr(at + sizeof(TAG) - 1, end - at - (sizeof(TAG) - 1)).c_str());
        return getScriptNamespace(path, value.c_str());
    }
    return getScriptNamespace(path, nullptr);
}

void EditorScriptLibrary::executeScript(const ScriptLibraryEntry& entry)
{
    using namespace editor_script_library_detail;
    LuauScriptSystem* scripts = EngineServices::getInstance().scriptSystem;
    std::string text;
    if (scripts == nullptr || !readScriptText(entry.path, text, true))
        return;
    const std::string environment = getNamespaceOfText(entry.path, text);
    std::vector<ScriptDebugVariable> results;
    scripts->executeString(text.c_str(), text.size(), entry.path.c_str(),
                           environment.empty() ? nullptr : environment.c_str(), results);
    if (results.empty())
        return;
    const std::string formatted = ScriptDebugValue::formatList(results);
    if (!formatted.empty())
        Log::getInstance().dispatchPrint(formatted.c_str(), static_cast<uint32_t>(formatted.size()));
    for (ScriptDebugVariable& result : results)
        ScriptDebugVariable::free(result, true);
}

template <typename Visit>
void EditorScriptLibrary::walkScripts(Visit visit)
{
    std::deque<ScriptLibraryEntry*> queue;
    if (userRoot)
        queue.push_back(userRoot.get());
    if (hasSharedRoot && sharedRoot)
        queue.push_back(sharedRoot.get());
    for (std::unique_ptr<ScriptLibraryEntry>& linked : linkedFolders)
        queue.push_back(linked.get());
    while (!queue.empty())
    {
        ScriptLibraryEntry* entry = queue.front();
        queue.pop_front();
        if (entry->isFolder)
        {
            for (std::unique_ptr<ScriptLibraryEntry>& child : entry->children)
                queue.push_back(child.get());
        }
        else
            visit(*entry);
    }
}

void EditorScriptLibrary::runAlwaysLoadedScripts()
{
    walkScripts([this](const ScriptLibraryEntry& entry) {
        if (entry.alwaysLoaded)
            executeScript(entry);
    });
}

void EditorScriptLibrary::fireScriptEvent(const char* functionName, MethodInvocation& invocation)
{
    LuauScriptSystem* scripts = EngineServices::getInstance().scriptSystem;
    if (scripts == nullptr)
        return;
    std::set<std::string> called;
    walkScripts([&](const ScriptLibraryEntry& entry) {
        const std::string table = getScriptNamespace(entry.path, entry.scriptNamespace.c_str());
        const std::string name = table.empty() ? std::string(functionName) : table + "." + functionName;
        if (!called.insert(name).second)
            return;
        scripts->callFunction(name.c_str(), invocation, 0, 0, nullptr);
    });
}

std::string EditorScriptLibrary::makeDisplayName(const std::string& name)
{
    const size_t n = name.size();
    std::string out;
    if (n == 0)
        return out;
    auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto upper = [&](char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; };
    out += upper(name[0]);
    size_t i = 1;
    while (i + 1 < n)
    {
        if (isLower(name[i]) && isUpper(name[i + 1]))
        {
            out += name[i];
            out += ' ';
            out += name[i + 1];
            i += 2;
        }
        else if (name[i] == '_')
        {
            out += ' ';
            out += upper(name[i + 1]);
            i += 2;
        }
        else
        {
            out += name[i];
            ++i;
        }
    }
    if (i < n)
        out += name[i];
    return out;
}
