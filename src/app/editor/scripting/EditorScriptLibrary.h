#pragma once
// The editor's model of its own scripts: a tree of folders and ".lua" files built from disk, each
// script carrying the tags of its header comments (name, namespace, description, icon, hidden,
// always loaded). Two roots, the shared scripts beside the program and the user's scripts in the
// profile, and any folders the user linked. The library also decides which global table a script
// runs in, runs the always-loaded scripts and calls the editor's event functions in every script's
// namespace. User-interface thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct MethodInvocation;

struct ScriptLibraryEntry
{
    // Script: its header name; folder: its directory entry name; root: the translated root title;
    // linked folder: its path.
    std::string name;
    std::string label;
    std::string scriptNamespace;
    std::string description;
    // "/" separators; folders end in "/".
    std::string path;
    // Base64 of a PNG image, or empty.
    std::string icon;
    bool isFolder = false;
    bool hide = false;
    // Sub-folders first, then scripts.
    std::vector<std::unique_ptr<ScriptLibraryEntry>> children;
    bool deletable = true;
    bool linked = false;
    bool alwaysLoaded = false;

    // This entry or the first of its descendants (depth first) whose path is exactly path.
    ScriptLibraryEntry* findByPath(const std::string& entryPath);
};

// What a script's header says.
struct ScriptHeader
{
    std::string author;
    std::string name;
    std::string scriptNamespace;
    std::string description;
    std::string icon;
    bool hide = false;
    bool alwaysLoaded = false;
};

class EditorScriptLibrary
{
public:
    EditorScriptLibrary() = default;
    EditorScriptLibrary(const EditorScriptLibrary&) = delete;
    EditorScriptLibrary& operator=(const EditorScriptLibrary&) = delete;

    // The folders of the two roots, each ending in "/": the program's "scripts/" folder and the
    // user's one in the profile. Taken by the next build.
    void setFolders(const std::string& sharedFolder, const std::string& userFolder);
    const std::string& getSharedFolder() const { return sharedFolder; }
    const std::string& getUserFolder() const { return userFolder; }

    // Builds both roots again from disk (the shared root only when its folder exists; the user
    // folder is made when missing). Linked folders and the namespace table stay.
    void build();
    // Links a folder from anywhere on disk; a path that is no folder, or one already linked, is
    // passed over.
    void addLinkedDirectory(const std::string& path);
    // Fills the folder entry's children from its folder on disk, recursively.
    void scanDirectory(ScriptLibraryEntry& folder);
    // The entry whose path equals path byte for byte: linked folders first, then the user root,
    // then the shared root.
    ScriptLibraryEntry* findEntry(const std::string& path);

    // The header of a script file; false, with the defaults, when it cannot be read.
    static bool readScriptHeaderFile(const std::string& path, ScriptHeader& header);
    // The header of a script's text; the path names a script whose "-- Name:" is empty.
    static void readScriptHeader(const std::string& path, const std::string& text, ScriptHeader& header);
    // The global table a script's globals live in; empty for the global environment. namespaceText
    // null means the script names none.
    std::string getScriptNamespace(const std::string& path, const char* namespaceText);
    std::string getNamespaceOfText(const std::string& path, const std::string& text);

    // Runs the script file in its namespace; results it returns go to the log.
    void executeScript(const ScriptLibraryEntry& entry);
    void runAlwaysLoadedScripts();
    // Calls the function name in every script's namespace, each qualified name once.
    void fireScriptEvent(const char* functionName, MethodInvocation& invocation);
    void fireEvent(const char* functionName, MethodInvocation& invocation) { fireScriptEvent(functionName, invocation); }

    ScriptLibraryEntry* getUserRoot() const { return userRoot.get(); }
    ScriptLibraryEntry* getSharedRoot() const { return sharedRoot.get(); }
    bool getHasSharedRoot() const { return hasSharedRoot; }
    std::vector<std::unique_ptr<ScriptLibraryEntry>>& getLinkedFolders() { return linkedFolders; }

    // 'myScriptFile' becomes 'My Script File', 'my_script' 'My Script'.
    static std::string makeDisplayName(const std::string& name);

private:
    // Roots first, then every entry breadth first.
    template <typename Visit>
    void walkScripts(Visit visit);

    std::string sharedFolder;
    std::string userFolder;
    std::unique_ptr<ScriptLibraryEntry> userRoot;
    std::unique_ptr<ScriptLibraryEntry> sharedRoot;
    bool hasSharedRoot = false;
    std::vector<std::unique_ptr<ScriptLibraryEntry>> linkedFolders;
    // Namespace text -> global table name; the first script that named the text names the table.
    std::map<std::string, std::string> namespaceMap;
};
