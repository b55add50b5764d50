// XML documents and written files from scripts: making, loading and parsing documents, reading and
// writing typed values by path, saving with the right line ends, and the methods every entity has.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/ReflectionAndScriptBinding/global/LuaText.h"
#include "support/EngineScriptFixture.h"
#include "support/TestLocale.h"
#include "support/TestUtil.h"

namespace xml_file_functions_test
{
class XmlScriptTest : public testutil::EngineScriptTest
{
protected:
    std::string path(const std::string& name) const { return mUserFolder + name; }
    std::string fileText(const std::string& name) const { return testutil::readFileBytes(path(name)); }
};

const char* const SAMPLE = "<r a=\"12.7\" b=\"0x1F\" c=\"abc\" d=\"1.5 \" e=\"TRUE\" f=\"1\" g=\"12x\" h=\"\" i=\"1.5\">"
                           "<k/><k/><m/>text</r>";
}

using xml_file_functions_test::XmlScriptTest;

TEST_F(XmlScriptTest, TypedReadersFollowTheirOwnNumberRules)
{
    run("x = loadXMLFileFromMemory('x', " + testutil::luaText(xml_file_functions_test::SAMPLE) + ")");
    ASSERT_NE(eval("x"), "0");
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"getXMLInt(x, 'r#a')", "12"},
        {"getXMLInt(x, 'r#b')", "31"},
        {"getXMLInt(x, 'r#g')", "nil"},
        {"getXMLInt(x, 'r#h')", "nil"},
        {"getXMLInt(x, 'r#zz')", "nil"},
        {"getXMLUInt(x, 'r#c')", "0"},
        {"getXMLUInt(x, 'r#g')", "12"},
        {"getXMLUInt(x, 'r#h')", "nil"},
        {"getXMLUInt(x, 'r#zz')", "nil"},
        {"getXMLFloat(x, 'r#i')", "1.5"},
        {"getXMLFloat(x, 'r#d')", "nil"},
        {"getXMLBool(x, 'r#e')", "true"},
        {"getXMLBool(x, 'r#f')", "nil"},
        {"getXMLString(x, 'r#c')", "abc"},
        {"getXMLString(x, 'r#zz')", "nil"},
        {"hasXMLProperty(x, 'r#zz')", "false, true"},
        {"hasXMLProperty(x, 'r#a')", "true, true"},
        {"hasXMLProperty(x, 'r.q#a')", "false, false"},
        {"getXMLNumOfChildren(x, 'r')", "3"},
        {"getXMLNumOfElements(x, 'r.k')", "2"},
        {"getXMLNumOfElements(x, 'r.q')", "0"},
        {"getXMLNumOfAttributes(x, 'r')", "9"},
        {"getXMLNumOfAttributes(x, 'r.q')", "0"},
        {"getXMLElementName(x, 'r.m')", "m"},
        {"getXMLElementName(x, 'r.q')", "nil"},
        {"getXMLAttributeName(x, 'r', 1)", "b"},
        {"getXMLAttributeName(x, 'r', 9)", "nil"},
        {"getXMLAttributeName(x, 'r', -1)", "nil"},
        {"getXMLRootName(x)", "r"},
        {"getXMLFilename(x)", ""},
        {"getName(x)", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    run("delete(x)");
}

TEST_F(XmlScriptTest, SettersCreateElementsAndWriteNumbersWithoutTheLocale)
{
    testutil::CommaLocale comma;
    run("x = loadXMLFileFromMemory('x', '<r/>') setXMLFloat(x, 'r#e', 0.5) setXMLInt(x, 'r.a(1)#v', -3) "
        "setXMLUInt(x, 'r.u', 4000000000) setXMLBool(x, 'r#b', false) setXMLString(x, 'r.s', 'x<y') "
        "addXMLComment(x, 'r.c', 'note')");
    std::string text = eval("saveXMLFileToMemory(x)");
    EXPECT_NE(text.find("e=\"0.500000\""), std::string::npos) << text;
    EXPECT_NE(text.find("b=\"false\""), std::string::npos) << text;
    EXPECT_NE(text.find("<!--note-->"), std::string::npos) << text;
    EXPECT_EQ(eval("getXMLInt(x, 'r.a(1)#v'), getXMLNumOfElements(x, 'r.a'), getXMLUInt(x, 'r.u'), "
                   "getXMLString(x, 'r.s')"),
              "-3, 2, 4000000000, x<y");
    EXPECT_EQ(eval("removeXMLProperty(x, 'r#e'), removeXMLProperty(x, 'r#e'), removeXMLProperty(x, 'r.a'), "
                   "getXMLNumOfElements(x, 'r.a')"),
              "true, false, true, 1");
    // The text pushed is a copy: changing the document afterwards does not reach it.
    EXPECT_EQ(eval("getXMLString(x, 'r.s') .. (setXMLString(x, 'r.s', 'new') or '')"), "x<y");
    run("delete(x)");
}

TEST_F(XmlScriptTest, FailedLoadsReturnZeroAndLeaveNoDocument)
{
    EXPECT_EQ(eval("loadXMLFileFromMemory('cfg', '')"), "0");
    EXPECT_TRUE(logged("Error: cfg. XML_ERROR_EMPTY_DOCUMENT.\n"));
    EXPECT_EQ(eval("loadXMLFileFromMemory('cfg', '<a>')"), "0");
    EXPECT_EQ(eval("loadXMLFile('o', 'missing.xml')"), "0");
    EXPECT_TRUE(logged("Error: Failed to open xml file 'missing.xml'.\n"));

    std::vector<std::string> ids = run("local a = loadXMLFileFromMemory('a', '<a/>') "
                                       "local b = loadXMLFileFromMemory('b', '<b/>') "
                                       "local differ = a ~= b and a ~= 0 delete(a) delete(b) return differ");
    EXPECT_EQ(ids, std::vector<std::string>({"true"}));
}

TEST_F(XmlScriptTest, FileNamesAreNormalisedAndLineEndsKept)
{
    std::filesystem::create_directories(path("sub"));
    ASSERT_TRUE(testutil::writeFileBytes(path("sub/a.xml"), "<a v=\"1\">\n  <b/>\n</a>\n"));
    // Relative to the folders the file layer reads from, too.
    EXPECT_EQ(eval("(function() local r = loadXMLFile('r', 'sub\\\\a.xml') local v = getXMLInt(r, 'a#v') "
                   "delete(r) return v end)()"),
              "1");
    run("o = loadXMLFile('o', " + testutil::luaText(path("sub\\a.xml")) + ")");
    EXPECT_EQ(eval("getXMLInt(o, 'a#v'), getXMLFilename(o)"), "1, " + path("sub/a.xml"));
    // Loaded with LF line ends, saved with LF line ends, to its own file or another.
    run("setXMLInt(o, 'a#v', 2)");
    EXPECT_EQ(eval("saveXMLFile(o), saveXMLFileTo(o, " + testutil::luaText(path("copy.xml")) + "), getXMLFilename(o)"),
              "true, true, " + path("sub/a.xml"));
    std::string saved = fileText("sub/a.xml");
    EXPECT_NE(saved.find("v=\"2\""), std::string::npos);
    EXPECT_EQ(saved.find('\r'), std::string::npos);
    EXPECT_EQ(fileText("copy.xml"), saved);

    // A new document is written only when saved, then with CR LF.
    run("n = createXMLFile('n', " + testutil::luaText(path("new.xml")) + ", 'settings') setXMLBool(n, 'settings.on', true)");
    EXPECT_FALSE(std::filesystem::exists(path("new.xml")));
    EXPECT_EQ(eval("getXMLRootName(n), getXMLBool(n, 'settings.on'), saveXMLFile(n)"), "settings, true, true");
    std::string created = fileText("new.xml");
    EXPECT_NE(created.find("<settings>\r\n"), std::string::npos) << created;
    EXPECT_EQ(eval("saveXMLFileToMemory(n)"), created);
    // Parsed from memory: no file name to save to.
    run("m = loadXMLFileFromMemory('m', '<m/>')");
    EXPECT_EQ(eval("saveXMLFile(m)"), "false");
    run("delete(o) delete(n) delete(m)");
}

TEST_F(XmlScriptTest, EveryEntityHasDeleteClassTestAndName)
{
    run("x = loadXMLFileFromMemory('first', '<r/>')");
    EXPECT_EQ(eval("getName(x)"), "first");
    run("setName(x, 'second')");
    EXPECT_EQ(eval("getName(x)"), "second");
    EXPECT_EQ(eval("getHasClassId(x, 47), getHasClassId(x, 47 + 64), getHasClassId(x, 44)"), "true, true, false");

    mLog.clear();
    EXPECT_TRUE(run("return getName(999999)").empty());
    EXPECT_TRUE(logged("Unknown entity id 999999 for 'object' in method 'getName'."));

    run("delete(x)");
    mLog.clear();
    EXPECT_TRUE(run("return getXMLRootName(x)").empty());
    EXPECT_TRUE(logged("for 'object' in method 'getXMLRootName'."));
    // XML methods refuse other entities.
    run("s = createStream()");
    EXPECT_TRUE(run("return getXMLRootName(s)").empty());
    run("delete(s)");
}

TEST_F(XmlScriptTest, CreateFileWritesBytesOnlyInWriteMode)
{
    std::string name = testutil::luaText(path("out.bin"));
    EXPECT_EQ(eval("createFile(" + name + ", FileAccess.READ)"), "0");
    EXPECT_EQ(eval("createFile(" + name + ", 7)"), "0");
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
    EXPECT_EQ(eval("createFile(" + testutil::luaText(path("no/such/folder/x.bin")) + ", FileAccess.WRITE)"), "0");

    run("f = createFile(" + name + ", FileAccess.WRITE) fileWrite(f, 'ab\\0c') fileWrite(f, '') fileWrite(f, 'd')");
    EXPECT_EQ(eval("getName(f), getHasClassId(f, 44)"), path("out.bin") + ", true");
    run("delete(f)");
    EXPECT_EQ(fileText("out.bin"), std::string("ab\0cd", 5));
}
