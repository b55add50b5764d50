// The editor's script library: the tree it builds from the script folders, the header tags of a
// script, the namespaces scripts run in, the always-loaded scripts and the editor's events.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "app/editor/scripting/EditorScriptLibrary.h"
#include "base/misc/Base64.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "support/TestScriptSystem.h"
#include "support/TestUtil.h"

namespace editor_script_library_test
{
std::string base64(const std::string& text)
{
    char* encoded = nullptr;
    base64Encode(text.data(), static_cast<uint32_t>(text.size()), false, encoded);
    std::string result = encoded;
    delete[] encoded;
    return result;
}

ScriptHeader header(const std::string& text, const std::string& path = "/s/tool.lua")
{
    ScriptHeader result;
    EditorScriptLibrary::readScriptHeader(path, text, result);
    return result;
}

class ScriptLibraryTest : public ::testing::Test
{
protected:
    std::string shared() const { return root.path().string() + "/shared/"; }
    std::string user() const { return root.path().string() + "/user/scripts/"; }
    void write(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(testutil::writeFileBytes(path, text));
    }
    void build()
    {
        library.setFolders(shared(), user());
        library.build();
    }
    // The value of a global of the test's script state, as text ("nil" when absent).
    std::string global(const char* name)
    {
        lua_State* state = scripts.state();
        lua_getglobal(state, name);
        const char* text = lua_tostring(state, -1);
        std::string value = text != nullptr ? text : "nil";
        lua_pop(state, 1);
        return value;
    }

    testutil::TempDir root;
    EditorScriptLibrary library;
    testutil::InstalledScriptSystem scripts{"events = ''"};
};

TEST(ScriptHeader, TagsAreFoundAnywhereInALineUntilTheSeventhTagLine)
{
    ScriptHeader none = header("print(1)\n");
    EXPECT_EQ(none.name, "script name");
    EXPECT_EQ(none.description, "script description");
    EXPECT_EQ(none.scriptNamespace, "local");
    EXPECT_FALSE(none.hide);

    EXPECT_EQ(header("x = 1 -- Name: Tool\n").name, "Tool");
    EXPECT_EQ(header("-- Name:   \n").name, "tool.lua");
    EXPECT_EQ(header("-- Description: script description\n").description, " script description");
    EXPECT_EQ(header("-- Namespace:  shared \r\n").scriptNamespace, "shared");

    const struct
    {
        const char* text;
        bool hide;
        bool alwaysLoaded;
    } flags[] = {
        {"-- Hide:yes\n", true, false},
        {"-- Hide: yes\n", true, false},
        {"-- Hide: Yes\n", false, false},
        {"-- hide: yes\n", false, false},
        {"-- Hide: no\n", false, false},
        {"-- AlwaysLoaded:yes\n", false, true},
        {"-- AlwaysLoaded: yes\n", false, true},
        // Text after the last line end is never looked at.
        {"print(1)\n-- AlwaysLoaded: yes", false, false},
        // The seventh tag line is the last one read.
        {"-- Name:a\n-- Name:b\n-- Name:c\n-- Name:d\n-- Name:e\n-- Name:f\n-- Name:g\n-- AlwaysLoaded:yes\n", false,
         false},
        {"-- Name:a\n-- Name:b\n-- Name:c\n-- Name:d\n-- Name:e\n-- Name:f\n-- AlwaysLoaded:yes\n", false, true},
    };
    for (const auto& c : flags)
    {
        const ScriptHeader read = header(c.text);
        EXPECT_EQ(read.hide, c.hide) << c.text;
        EXPECT_EQ(read.alwaysLoaded, c.alwaysLoaded) << c.text;
    }
    EXPECT_EQ(header("-- Icon: iVBORw0KGgo=\n").icon, "iVBORw0KGgo=");
    EXPECT_EQ(header("-- Icon: not base64!\n").icon, "");
}

TEST(ScriptDisplayName, SplitsCamelCaseAndUnderscores)
{
    const std::pair<const char*, const char*> cases[] = {
        {"myScriptFile", "My Script File"}, {"my_script", "My Script"}, {"loadVehicleXML", "Load Vehicle XML"},
        {"mySCRIPT", "My SCRIPT"},          {"aB", "AB"},               {"abC", "Ab C"},
        {"x_y", "X Y"},                     {"a", "A"},                 {"_hidden", "_hidden"},
        {"", ""},
    };
    for (const auto& [name, label] : cases)
        EXPECT_EQ(EditorScriptLibrary::makeDisplayName(name), label) << name;
}

TEST_F(ScriptLibraryTest, BuildsTheRootsWithFoldersBeforeScripts)
{
    write(shared() + "zeta.lua", "-- Name: zetaTool\n-- Description: last\n");
    write(shared() + "Tools/inner.LUA", "-- Name: inner\n-- Hide: yes\n");
    write(shared() + "folder.lua/x.lua", "");
    write(shared() + "notes.txt", "");
    write(shared() + ".hidden.lua", "");
    std::filesystem::create_directories(root.path() / "user");
    build();

    ASSERT_TRUE(library.getHasSharedRoot());
    ScriptLibraryEntry* sharedRoot = library.getSharedRoot();
    EXPECT_EQ(sharedRoot->name, "Shared Scripts");
    EXPECT_FALSE(sharedRoot->deletable);
    ASSERT_EQ(sharedRoot->children.size(), 3u);
    // Folders first, each kind in name order regardless of letter case.
    EXPECT_TRUE(sharedRoot->children[0]->isFolder);
    EXPECT_EQ(sharedRoot->children[0]->path, shared() + "folder.lua/");
    EXPECT_TRUE(sharedRoot->children[1]->isFolder);
    EXPECT_EQ(sharedRoot->children[1]->path, shared() + "Tools/");
    const ScriptLibraryEntry& zeta = *sharedRoot->children[2];
    EXPECT_EQ(zeta.name, "zetaTool");
    EXPECT_EQ(zeta.label, "Zeta Tool");
    EXPECT_EQ(zeta.description, " last");
    ASSERT_EQ(sharedRoot->children[1]->children.size(), 1u);
    EXPECT_TRUE(sharedRoot->children[1]->children[0]->hide);

    // The user folder is made when missing (its parent, the profile, exists).
    EXPECT_TRUE(std::filesystem::is_directory(user()));
    EXPECT_EQ(library.getUserRoot()->name, "User Scripts");
    EXPECT_TRUE(library.getUserRoot()->children.empty());
    EXPECT_EQ(library.findEntry(shared() + "Tools/inner.LUA"), sharedRoot->children[1]->children[0].get());
    EXPECT_EQ(library.findEntry(shared() + "tools/inner.LUA"), nullptr);
}

TEST_F(ScriptLibraryTest, WithoutTheProgramFolderThereIsNoSharedRoot)
{
    build();
    EXPECT_FALSE(library.getHasSharedRoot());
    EXPECT_EQ(library.getSharedRoot(), nullptr);
    // Without a profile the user folder cannot be made: the root stays, with nothing in it.
    ASSERT_NE(library.getUserRoot(), nullptr);
    EXPECT_EQ(library.getUserRoot()->path, user());
    EXPECT_TRUE(library.getUserRoot()->children.empty());
}

TEST_F(ScriptLibraryTest, AFolderIsLinkedOnceWhateverItsSpelling)
{
    const std::string folder = root.path().string() + "/linked";
    write(folder + "/a.lua", "-- Name: a\n");
    build();
    library.addLinkedDirectory(folder + "\\");
    library.addLinkedDirectory(folder);
    library.addLinkedDirectory(root.path().string() + "/missing");
    ASSERT_EQ(library.getLinkedFolders().size(), 1u);
    EXPECT_EQ(library.getLinkedFolders()[0]->path, folder + "/");
    EXPECT_EQ(library.getLinkedFolders()[0]->description, "Linked Dir");
    EXPECT_EQ(library.findEntry(folder + "/a.lua")->name, "a");
}

TEST_F(ScriptLibraryTest, NamespacesFollowTheHeader)
{
    const std::string path = "/s/a.lua";
    EXPECT_EQ(library.getScriptNamespace(path, nullptr), "g_namespace_" + base64(path));
    EXPECT_EQ(library.getScriptNamespace(path, "local"), "g_namespace_" + base64(path));
    EXPECT_EQ(library.getScriptNamespace(path, ""), "");
    EXPECT_EQ(library.getScriptNamespace(path, "global"), "");
    const std::string named = "g_namespace_" + base64(path) + "_" + base64("Local");
    EXPECT_EQ(library.getScriptNamespace(path, "Local"), named);
    // The first script that named it names the table for everyone.
    EXPECT_EQ(library.getScriptNamespace("/s/b.lua", "Local"), named);
    EXPECT_EQ(library.getNamespaceOfText("/s/b.lua", "-- Name: b\n-- Namespace: global\n"), "");
    EXPECT_EQ(library.getNamespaceOfText("/s/b.lua", "-- Namespace: global"), "g_namespace_" + base64("/s/b.lua"));
}

TEST_F(ScriptLibraryTest, AlwaysLoadedScriptsRunAndEventsReachEachNamespaceOnce)
{
    ASSERT_TRUE(scripts.setupLoaded());
    std::filesystem::create_directories(user());
    write(user() + "first.lua", "-- AlwaysLoaded:yes\n-- Namespace: global\n"
                                "events = events .. 'ran first;'\n"
                                "function onStart() events = events .. 'global onStart;' end\n");
    write(user() + "second.lua", "-- Namespace: global\nevents = events .. 'ran second;'\n");
    write(shared() + "own.lua", "-- AlwaysLoaded: yes\n"
                                "function onStart() _G.events = _G.events .. 'own onStart;' end\n");
    write(shared() + "never.lua", "-- AlwaysLoaded: no\nfunction onStart() _G.events = _G.events .. 'never;' end\n");
    build();

    library.runAlwaysLoadedScripts();
    EXPECT_EQ(global("events"), "ran first;");
    MethodInvocation invocation;
    invocation.reset();
    library.fireScriptEvent("onStart", invocation);
    // The global function once for the two global scripts; the local one in its own table; the
    // script that never ran has no table to call into.
    EXPECT_EQ(global("events"), "ran first;global onStart;own onStart;");
}
} // namespace editor_script_library_test
