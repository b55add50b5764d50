// Digests, listings, path arithmetic, languages, the text filter and web pages, as scripts see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/3d/post/TextureFont.h"
#include "base/io/ExternalProcess.h"
#include "base/io/net/WebSiteAddresses.h"
#include "base/misc/EngineServices.h"
#include "base/misc/SystemUtil.h"
#include "engine/app/EngineManager.h"
#include "support/EngineScriptFixture.h"
#include "engine/app/ReflectionAndScriptBinding/global/LuaText.h"
#include "support/TestUtil.h"

namespace file_script_functions_test
{
struct Spawn
{
    std::string program;
    std::vector<std::string> arguments;
};
std::vector<Spawn> gSpawns;

bool recordSpawn(const char* program, const std::vector<std::string>& arguments)
{
    gSpawns.push_back({program, arguments});
    return true;
}

class FileScriptTest : public testutil::EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        gSpawns.clear();
        setShellOpenHook(&recordSpawn);
    }
    void TearDown() override
    {
        setShellOpenHook(nullptr);
        WebSiteAddresses::getInstance() = WebSiteAddresses();
        EngineServices::getInstance().defaultFont = nullptr;
        EngineManager::getInstance().getProductInfo().enabledLanguagesMask = 0;
        EngineScriptTest::TearDown();
    }
};

// A font whose glyph table lacks the zero-width space and the private-use area.
class SparseFont : public NullTextureFont
{
public:
    bool canRenderCharacter(uint32_t codePoint) const override
    {
        return codePoint != 0x200B && !(codePoint >= 0xE000 && codePoint <= 0xF8FF);
    }
};
}

using namespace file_script_functions_test;

TEST_F(FileScriptTest, PathArithmetic)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"buildAbsolutePath('a/b/c', '../x')", "a/b/x"},
        {"buildAbsolutePath('a', '../x')", "x"},
        {"buildAbsolutePath('a/b', '.')", "a/b"},
        {"buildAbsolutePath('/data/maps/', '../../../x.xml')", "/data/maps/../../../x.xml"},
        {"buildAbsolutePath('', 'x.xml')", "x.xml"},
        {"buildAbsolutePath('a/b', '/abs/x')", "/abs/x"},
        {"buildRelativePath('a/b/', 'a/b/c.xml')", "c.xml"},
        {"buildRelativePath('a/b/c/', 'a/x/y')", "../../x/y"},
        {"buildRelativePath('a/b/', 'x/y')", ""},
        {"buildRelativePath('a/b/', '')", ""},
        {"isAbsolutePath('C:/x')", "true"},
        {"isAbsolutePath('\\\\\\\\srv\\\\x')", "true"},
        {"isAbsolutePath('/x')", "true"},
        {"isAbsolutePath('x')", "false"},
        {"isAbsolutePath('')", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(FileScriptTest, Md5DigestsInLowerCaseHex)
{
    EXPECT_EQ(eval("getMD5('')"), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(eval("getMD5('abc')"), "900150983cd24fb0d6963f7d28e17f72");
    // The content hash covers the file's bytes followed by the text; a missing file has none.
    testutil::writeFileBytes(mUserFolder + "f.txt", "x");
    EXPECT_EQ(eval("getFileMD5(" + testutil::luaText(mUserFolder + "f.txt") + ", 'salt')"), "bd49351dc807a651d72a99386f347aff");
    EXPECT_EQ(eval("getFileMD5(" + testutil::luaText(mUserFolder + "missing.txt") + ", 'salt')"), "nil");
}

TEST_F(FileScriptTest, LanguageTables)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"getLanguageName(-5)", "English"},
        {"getLanguageName(99)", "Indonesian"},
        {"getLanguageName(1)", "Deutsch"},
        {"getLanguageNativeName(2)", "日本語"},
        {"getLanguageNativeName(24)", "Український"},
        {"getLanguageCode(12)", "cs"},
        {"getLanguageCode(26)", "id"},
        {"getLanguageCode(99)", "nil"},
        {"getLanguageCode(-1)", "nil"},
        {"getNumOfLanguages()", "27"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

TEST_F(FileScriptTest, CurrentLanguageFollowsTheEditorOrTheSystem)
{
    const int32_t savedLanguage = configuredLanguage;
    const bool savedSet = configuredLanguageSet;
    configuredLanguageSet = false;
    const std::string system = eval("getSystemLanguage()");
    EXPECT_EQ(eval("getLanguage()"), system);
    EXPECT_TRUE(configuredLanguageSet);
    configuredLanguage = 5;
    EXPECT_EQ(eval("getLanguage()"), "5");
    configuredLanguage = savedLanguage;
    configuredLanguageSet = savedSet;
}

TEST_F(FileScriptTest, EnabledLanguagesFollowTheMask)
{
    EXPECT_EQ(eval("getIsLanguageEnabled(3)"), "true");
    EngineManager::getInstance().getProductInfo().enabledLanguagesMask = (1u << 0) | (1u << 6);
    EXPECT_EQ(eval("getIsLanguageEnabled(0), getIsLanguageEnabled(3), getIsLanguageEnabled(6), "
                   "getIsLanguageEnabled(38)"),
              "true, false, true, true");
}

TEST_F(FileScriptTest, ListingCallsBackInNameOrder)
{
    const std::string folder = mUserFolder + "list/";
    std::filesystem::create_directories(folder + "sub");
    for (const char* name : {".hidden", "b.txt", "a.txt"})
        testutil::writeFileBytes(folder + name, "x");
    run("calls = {}\n"
        "function cb(name, isFolder) calls[#calls + 1] = name .. '=' .. tostring(isFolder) end\n"
        "Lister = {prefix = 'T:'}\n"
        "function Lister:add(name) calls[#calls + 1] = self.prefix .. name end\n");
    EXPECT_EQ(eval("getFiles(" + testutil::luaText(folder) + ", 'cb')"), "3");
    EXPECT_EQ(eval("table.concat(calls, ',')"), "a.txt=false,b.txt=false,sub=true");
    run("calls = {}");
    EXPECT_EQ(eval("getFiles(" + testutil::luaText(folder) + ", 'add', Lister)"), "3");
    EXPECT_EQ(eval("table.concat(calls, ',')"), "T:a.txt,T:b.txt,T:sub");
    // A relative folder is found below the loader's root.
    EXPECT_EQ(eval("getFiles('list', 'nothing')"), "3");
    EXPECT_EQ(eval("getFiles(" + testutil::luaText(mUserFolder + "missing/") + ", 'cb')"), "0");
}

TEST_F(FileScriptTest, WebPagesOpenBelowTheConfiguredSite)
{
    // Without a site nothing opens.
    run("openWebFile('mods', 'x=1')");
    EXPECT_TRUE(gSpawns.empty());
    EXPECT_TRUE(logged("Warning: No web site address is set; the page 'mods' is not opened.\n"));

    WebSiteAddresses::getInstance().siteBaseAddress = "https://example.invalid/";
    for (const char* page : {"a:b", "javascript:alert(1)", "a\\nb", "a\\rb"})
        run(std::string("openWebFile('") + page + "', '')");
    EXPECT_TRUE(gSpawns.empty());

    run("openWebFile('mods', 'x=1')");
    run("openWebFile('news', '')");
    ASSERT_EQ(gSpawns.size(), 2u);
    EXPECT_EQ(gSpawns[0].program, "xdg-open");
    EXPECT_EQ(gSpawns[0].arguments, std::vector<std::string>{"https://example.invalid/mods?x=1"});
    EXPECT_EQ(gSpawns[1].arguments, std::vector<std::string>{"https://example.invalid/news"});
}

TEST_F(FileScriptTest, TextFilterFindsAndMasksWords)
{
    // The shipped word lists: "bastard" is in the first, "idiot" only in the second.
    EXPECT_EQ(eval("searchText('What a BASTARD')"), "true");
    EXPECT_EQ(eval("searchText('idiot')"), "true");
    EXPECT_EQ(eval("searchText('a classic pass')"), "false");
    EXPECT_EQ(eval("filterText('You Bastard!', false, false)"), "You B&@#!*d!");
    EXPECT_EQ(eval("filterText('idiot', false, false)"), "idiot");
    EXPECT_EQ(eval("filterText('idiot', true, false)"), "i#!*t");
    // Separators between the letters hide the word only from the plain search; they stay.
    EXPECT_EQ(eval("filterText('b.a.s.t.a.r.d', false, false)"), "b.a.s.t.a.r.d");
    EXPECT_EQ(eval("filterText('b.a.s.t.a.r.d', false, true)"), "b.!.$.@.!.$.d");
}

TEST_F(FileScriptTest, CharactersTheFontCannotDrawCountAsBlanks)
{
    SparseFont font;
    EngineServices::getInstance().defaultFont = &font;
    // A zero-width space inside the word becomes a blank, which the separator search skips.
    EXPECT_EQ(eval("filterText('bas\\226\\128\\139tard', false, true)"), "b#! $&@d");
    EXPECT_EQ(eval("filterText('x\\238\\128\\128y', false, false)"), "x y");
    EXPECT_EQ(eval("searchText('bas\\226\\128\\139tard')"), "false");
}

TEST_F(FileScriptTest, RenderingSwitchesAndResourceReload)
{
    EngineServices& services = EngineServices::getInstance();
    run("setIs3DGraphicsRenderingEnabled(false) setIs3DAudioRenderingEnabled(false)");
    EXPECT_FALSE(services.render3DGraphicsEnabled);
    EXPECT_FALSE(services.render3DAudioEnabled);
    run("setIs3DGraphicsRenderingEnabled(true) setIs3DAudioRenderingEnabled(true)");
    EXPECT_TRUE(services.render3DGraphicsEnabled);
    EXPECT_TRUE(services.render3DAudioEnabled);
    EXPECT_EQ(eval("reloadResource('nothing*matches*this')"), "0");
    EXPECT_EQ(eval("select('#', cleanUpRenderingResources())"), "0");
}
