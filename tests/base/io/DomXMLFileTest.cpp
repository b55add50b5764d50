#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>

#include <tinyxml2.h>

#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace dom_xml_file_test
{
DomXMLFile* loadText(DomXMLFile& file, const std::string& text)
{
    EXPECT_TRUE(file.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "test.xml", true));
    return &file;
}

std::string nullable(const char* text)
{
    return text != nullptr ? std::string("'") + text + "'" : std::string("null");
}

// Disk files are reached through a folder loader on the process-wide file manager, as in the editor.
class OnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLoader = new NativeFileLoader(0, "");
        FileManager::getInstance().addFileLoader(mLoader);
    }
    void TearDown() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader = nullptr;
};

const char* const SETTINGS =
    "<editor>\n"
    "  <language language=\"de\" Language=\"upper\"/>\n"
    "  <undo stack_size=\"50\"><x/></undo>\n"
    "  <empty></empty>\n"
    "  <text>  hello   world  </text>\n"
    "  <cdata><![CDATA[a<b]]></cdata>\n"
    "  <list><item v=\"0\"/><!-- c --><other/><item v=\"1\"/>text<item v=\"2\"/></list>\n"
    "  <ints a=\"0x1F\" b=\"-0b101\" c=\"12.5\" d=\"12a\" e=\"\" f=\"0o17\"/>\n"
    "</editor>\n";
}

using DomXMLFileOnDisk = dom_xml_file_test::OnDisk;

TEST(DomXMLFile, PathsResolveElementsAttributesAndTexts)
{
    DomXMLFile file;
    dom_xml_file_test::loadText(file, dom_xml_file_test::SETTINGS);
    struct Case
    {
        const char* path;
        bool emptyIfMissing;
        const char* expected;
    };
    const Case cases[] = {
        {"editor.language#language", false, "de"},
        {"EDITOR.Language#language", false, "de"},
        {"editor.language#Language", false, "upper"},
        {"editor.language#LANGUAGE", false, nullptr},
        {"editor.undo#stack_size", false, "50"},
        {"editor.missing", true, nullptr},
        {"editor.empty", true, ""},
        {"editor.empty", false, nullptr},
        {"editor.empty#attr", true, nullptr},
        {"editor.text", false, "hello world"},
        {"editor.cdata", false, "a<b"},
        {"editor.list.item(1)#v", false, "1"},
        {"editor.list.item(2)#v", false, "2"},
        {"editor.list.item(3)#v", false, nullptr},
        {"editor.list.item(-1)#v", false, nullptr},
        {"editor.list.*(1)", false, nullptr},
        {"editor.list.*(2)#v", false, "1"},
        {"editor(0).language#language", false, nullptr},
        {"other.language#language", false, nullptr},
        {"editor..language#language", false, nullptr},
        {"editor.list.(1)#v", false, nullptr},
        {"edit.language#language", false, nullptr},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(dom_xml_file_test::nullable(file.getValue(c.path, c.emptyIfMissing)),
                  dom_xml_file_test::nullable(c.expected))
            << c.path;
    }
    bool found = false;
    EXPECT_TRUE(file.hasProperty("editor.undo#stack_size", &found));
    EXPECT_TRUE(found);
    EXPECT_FALSE(file.hasProperty("editor.undo#other", &found));
    EXPECT_TRUE(found);
    EXPECT_FALSE(file.hasProperty("editor.nothing", &found));
    EXPECT_FALSE(found);
    EXPECT_STREQ(file.getRootElementName(), "editor");
}

TEST(DomXMLFile, SettingAValueCreatesMissingElementsButNeverTheRoot)
{
    DomXMLFile file;
    dom_xml_file_test::loadText(file, "<root/>");
    file.setValue("root.a.b(2)#x", "1");
    EXPECT_EQ(file.getNumElements("root.a.b"), 3u);
    EXPECT_EQ(file.getNumChildElements("root.a"), 3u);
    EXPECT_STREQ(file.getValue("root.a.b(2)#x", false), "1");
    EXPECT_EQ(file.getValue("root.a.b(1)#x", false), nullptr);

    file.setValue("root.a.b(2)", "text");
    file.setValue("root.a.b(2)", "replaced");
    EXPECT_STREQ(file.getValue("root.a.b(2)", false), "replaced");

    file.setValue("ROOT.A.c", "upper path");
    EXPECT_STREQ(file.getValue("root.a.c", false), "upper path");

    file.setValue("other.a", "x");
    file.setValue("root.a.*(9)", "x");
    file.setValue("root.a..b", "x");
    file.setValue("root.a.b(-2)", "x");
    EXPECT_EQ(file.getNumChildElements("root.a"), 4u);
    EXPECT_EQ(file.getNumChildElements("root"), 1u);

    file.addComment("root.d#ignored", "note");
    std::string text;
    ASSERT_TRUE(file.printToString(text));
    EXPECT_NE(text.find("<d>\n        <!--note-->\n    </d>"), std::string::npos) << text;
}

TEST(DomXMLFile, ElementCountsFollowTheExactSpellingOrAnyNameAfterAWildcard)
{
    DomXMLFile file;
    dom_xml_file_test::loadText(file, "<r><a><mod i='0'/><Mod i='1'/><x/><mod i='2'/></a></r>");
    EXPECT_EQ(file.getNumElements("r.a.mod"), 2u);
    EXPECT_STREQ(file.getValue("r.a.mod(1)#i", false), "1");
    EXPECT_EQ(file.getNumElements("r.a.*(1)"), 3u);
    EXPECT_EQ(file.getNumElements("r.a.missing"), 0u);
    EXPECT_EQ(file.getNumElements("r"), 1u);
}

TEST(DomXMLFile, TheStepCacheGivesTheRightElementsInAnyOrder)
{
    std::string text = "<r>";
    for (int i = 0; i < 8; ++i)
        text += "<x><v>" + std::to_string(i) + "</v></x><y/>";
    text += "</r>";
    DomXMLFile file;
    dom_xml_file_test::loadText(file, text);
    const int order[] = {5, 4, 2, 1, 0, 7, 3, 3, 6, 1, 7, 0};
    for (int i : order)
        EXPECT_STREQ(file.getValue(("r.x(" + std::to_string(i) + ").v").c_str(), false), std::to_string(i).c_str());
    for (uint32_t i = 0; i < file.getNumElements("r.x"); ++i)
    {
        const std::string base = "r.x(" + std::to_string(i) + ")";
        EXPECT_STREQ(file.getValue((base + ".v").c_str(), false), std::to_string(i).c_str());
        file.setValue((base + "#seen").c_str(), "1");
    }
    EXPECT_STREQ(file.getValue("r.*(3).v", false), nullptr);
    EXPECT_STREQ(file.getValue("r.*(2).v", false), "1");
    EXPECT_STREQ(file.getValue("r.x(7)#seen", false), "1");
}

TEST(DomXMLFile, RemovingElementsAndAttributes)
{
    DomXMLFile file;
    dom_xml_file_test::loadText(file, "<a><b n='0' k='1'/><b n='1'/></a>");
    EXPECT_STREQ(file.getValue("a.b(1)#n", false), "1");
    EXPECT_TRUE(file.removeProperty("a.b(0)#k"));
    EXPECT_FALSE(file.removeProperty("a.b(0)#k"));
    EXPECT_TRUE(file.removeProperty("a.b(0)"));
    EXPECT_STREQ(file.getValue("a.b(0)#n", false), "1");
    EXPECT_FALSE(file.removeProperty("a.b(1)"));
    EXPECT_TRUE(file.removeProperty("a"));
    EXPECT_EQ(file.getValue("a.b#n", false), nullptr);
    EXPECT_EQ(file.getRootElementName(), nullptr);
}

TEST(DomXMLFile, TypedReadersFollowTheEnginesNumberRules)
{
    DomXMLFile file;
    dom_xml_file_test::loadText(file, dom_xml_file_test::SETTINGS);
    struct IntCase
    {
        const char* path;
        int32_t value;
        bool ok;
    };
    const IntCase ints[] = {
        {"editor.ints#a", 31, true},   {"editor.ints#b", -5, true}, {"editor.ints#c", 12, true},
        {"editor.ints#d", 12, false},  {"editor.ints#e", 0, false}, {"editor.ints#f", 15, true},
        {"editor.ints#missing", 0, false},
    };
    for (const IntCase& c : ints)
    {
        bool ok = !c.ok;
        EXPECT_EQ(file.tryGetInt(c.path, ok), c.value) << c.path;
        EXPECT_EQ(ok, c.ok) << c.path;
    }
    EXPECT_EQ(file.getInt("editor.ints#d", 7), 7);
    bool ok = true;
    EXPECT_EQ(file.tryGetUInt("editor.ints#b", ok), 0u);
    EXPECT_FALSE(ok);

    file.setValue("editor.f#a", "1.5e2");
    file.setValue("editor.f#b", "1.5 ");
    file.setValue("editor.f#c", "TRUE");
    file.setValue("editor.f#d", "yes");
    EXPECT_FLOAT_EQ(file.tryGetFloat("editor.f#a", ok), 150.0f);
    EXPECT_TRUE(ok);
    file.tryGetFloat("editor.f#b", ok);
    EXPECT_FALSE(ok);
    EXPECT_FLOAT_EQ(file.getFloat("editor.f#b", 2.0f), 2.0f);
    EXPECT_TRUE(file.tryGetBool("editor.f#c", ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(file.tryGetBool("editor.f#d", ok));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(file.getBool("editor.f#d", true));

    file.setFloat("editor.f#e", 1.5f);
    file.setInt("editor.f#g", -3);
    file.setBool("editor.f#h", false);
    EXPECT_STREQ(file.getValue("editor.f#e", false), "1.500000");
    EXPECT_STREQ(file.getValue("editor.f#g", false), "-3");
    EXPECT_STREQ(file.getValue("editor.f#h", false), "false");
    EXPECT_STREQ(file.getString("editor.f#none", "dflt"), "dflt");

    EXPECT_STREQ(Properties::getAttributeWithFallback(file, "editor.nothing", "editor.undo", "stack_size", "d"), "50");
    EXPECT_STREQ(Properties::getAttributeWithFallback(file, "editor.nothing", nullptr, "stack_size", "d"), "d");
    EXPECT_FLOAT_EQ(Properties::getFloatAttributeWithFallback(file, "editor.undo", nullptr, "stack_size", 1.0f), 50.0f);
    EXPECT_FLOAT_EQ(Properties::getFloatAttributeWithFallback(file, "editor.x", nullptr, "y", 1.0f), 1.0f);
}

TEST(DomXMLFile, ParseFailuresAreReportedAndLeaveNothingLoaded)
{
    testutil::CaptureLogSink log;
    DomXMLFile file;
    dom_xml_file_test::loadText(file, "<a/>");
    EXPECT_FALSE(file.loadFromMemory("<a><b></a>", 10, "broken.xml", true));
    EXPECT_FALSE(file.isLoaded());
    EXPECT_EQ(file.getValue("a", true), nullptr);
    EXPECT_TRUE(log.contains("Error: broken.xml. ")) << log.all();
    log.clear();
    EXPECT_FALSE(file.loadFromMemory("  ", 2, "blank.xml", true));
    EXPECT_TRUE(log.contains("Error: blank.xml. XML_ERROR_EMPTY_DOCUMENT.\n")) << log.all();
    log.clear();
    EXPECT_FALSE(file.loadFromMemory("<a", 2, "quiet.xml", false));
    EXPECT_EQ(log.all(), "");
}

TEST(DomXMLFile, MalformedCharacterReferencesAreRefused)
{
    // tinyxml2 decodes references only when a value is read: "&#;" loaded as an empty text, printed
    // as <r></r> and then as <r/>, and the value was gone without a word.
    struct Case
    {
        std::string text;
        std::string message;
    };
    const std::string name = "Error: refs.xml. Malformed character reference '";
    const Case cases[] = {
        {"<r>&#;</r>", name + "&#;' at line 1.\n"},
        {"<r>&#x;</r>", name + "&#x;' at line 1.\n"},
        {"<r>&#xZZ;</r>", name + "&#xZZ;' at line 1.\n"},
        {"<r>&#X41;</r>", name + "&#X41;' at line 1.\n"},
        {"<r>&#65</r>", name + "&#65' at line 1.\n"},
        {"<r>&#0;</r>", name + "&#0;' at line 1.\n"},
        {"<r>&#x110000;</r>", name + "&#x110000;' at line 1.\n"},
        {"<r>&#1114112;</r>", name + "&#1114112;' at line 1.\n"},
        {"<r>&#99999999999999999999;</r>", name + "&#99999999999999' at line 1.\n"},
        {"<r>&#xD800;</r>", name + "&#xD800;' at line 1.\n"},
        {"<r>\n<!-- &#; -->\n<a v=\"&#;\"/></r>", name + "&#;' at line 3.\n"},
        {"<r>\n  <a v='x&#x-1;'/></r>", name + "&#x-1;' at line 2.\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        DomXMLFile file;
        EXPECT_FALSE(file.loadFromMemory(c.text.data(), static_cast<uint32_t>(c.text.size()), "refs.xml", true))
            << c.text;
        EXPECT_FALSE(file.isLoaded()) << c.text;
        EXPECT_EQ(log.all(), c.message) << c.text;
        log.clear();
        EXPECT_FALSE(file.loadFromMemory(c.text.data(), static_cast<uint32_t>(c.text.size()), "refs.xml", false));
        EXPECT_EQ(log.all(), "") << c.text;
    }
}

TEST(DomXMLFile, WellFormedReferencesLoadAndSurviveASave)
{
    struct Case
    {
        std::string text;
        std::string value;
    };
    const Case cases[] = {
        {"<r><v>&#65;&#x42;&#x20AC;&#x1F600;</v></r>", "AB\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // The printer's own form of control characters.
        {"<r><v a=\"&#x1;&#31;\"/></r>", "\x01\x1F"},
        // Only character references are checked; inside comments and CDATA "&#;" is plain text.
        {"<r><!-- &#; --><v><![CDATA[&#;]]></v></r>", "&#;"},
        {"<?pi &#; ?><!DOCTYPE r><r><v>a &amp; b</v></r>", "a & b"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        DomXMLFile file;
        dom_xml_file_test::loadText(file, c.text);
        const char* path = c.text.find("a=") != std::string::npos ? "r.v#a" : "r.v";
        EXPECT_EQ(dom_xml_file_test::nullable(file.getValue(path, false)), "'" + c.value + "'") << c.text;
        std::string printed;
        ASSERT_TRUE(file.printToString(printed));
        DomXMLFile again;
        dom_xml_file_test::loadText(again, printed);
        EXPECT_EQ(dom_xml_file_test::nullable(again.getValue(path, false)), "'" + c.value + "'") << printed;
        EXPECT_EQ(log.all(), "") << c.text;
    }
}

// References to whitespace collapse like literal whitespace: they used to leave an empty text node
// that printed as "<r></r>", which printed as "<r/>" after the next load.
TEST(DomXMLFile, ReferencesToWhitespaceCollapseAndPrintTheSameOnEverySave)
{
    struct Case
    {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"<r><v>&#x20;</v></r>", nullptr},
        {"<r><v>&#9;&#10; &#32;</v></r>", nullptr},
        {"<r><v><w/>&#x20;</v></r>", nullptr},
        {"<r><v>&#x20;<w/>text</v></r>", "text"},
        {"<r><v>a&#x20;</v></r>", "a"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        DomXMLFile file;
        dom_xml_file_test::loadText(file, c.text);
        EXPECT_EQ(dom_xml_file_test::nullable(file.getValue("r.v", false)),
                  dom_xml_file_test::nullable(c.value)) << c.text;
        std::string printed;
        ASSERT_TRUE(file.printToString(printed));
        DomXMLFile again;
        dom_xml_file_test::loadText(again, printed);
        std::string reprinted;
        ASSERT_TRUE(again.printToString(reprinted));
        EXPECT_EQ(reprinted, printed) << c.text;
        EXPECT_EQ(log.all(), "") << c.text;
    }
}

TEST(DomXMLFile, ACreatedDocumentPrintsTheMarkTheDeclarationAndFourBlankIndentation)
{
    DomXMLFile file;
    ASSERT_TRUE(file.create("new.xml", "root"));
    file.setValue("root.child", "text");
    file.setValue("root.group.item#name", "a<&\">b");
    std::string text;
    ASSERT_TRUE(file.printToString(text));
    EXPECT_EQ(text, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
                    "<root>\n"
                    "    <child>text</child>\n"
                    "    <group>\n"
                    "        <item name=\"a&lt;&amp;&quot;>b\"/>\n"
                    "    </group>\n"
                    "</root>\n");
}

TEST(DomXMLFile, MixedContentAndLineEndsInsideValues)
{
    DomXMLFile lf;
    dom_xml_file_test::loadText(lf, "<r><a>x<b/>y</a></r>");
    std::string text;
    lf.printToString(text);
    EXPECT_EQ(text, "\xEF\xBB\xBF<r>\n    <a>x        <b/>y</a>\n</r>\n");

    DomXMLFile crlf;
    dom_xml_file_test::loadText(crlf, "<r>\r\n<a/></r>");
    EXPECT_TRUE(crlf.usesCrLf());
    crlf.setValue("r.a#v", "one\ntwo");
    crlf.setValue("r.b", "three\nfour");
    crlf.printToString(text);
    EXPECT_EQ(text, "\xEF\xBB\xBF<r>\r\n    <a v=\"one\r\ntwo\"/>\r\n    <b>three\r\nfour</b>\r\n</r>\r\n");
}

TEST(DomXMLFile, ControlCharactersSurviveASaveAndLoad)
{
    DomXMLFile file;
    file.create("c.xml", "r");
    const std::string value = std::string("a\x01" "b\x1f" "c\x0b" "d\re\r\nf", 12);
    file.setValue("r.v#attr", value.c_str());
    // Texts are whitespace-collapsed on loading (the vertical tab with them); attributes are not.
    const std::string textValue = value.substr(0, 5);
    file.setValue("r.t", textValue.c_str());
    std::string text;
    file.printToString(text);
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    DomXMLFile back;
    dom_xml_file_test::loadText(back, text);
    EXPECT_EQ(dom_xml_file_test::nullable(back.getValue("r.v#attr", false)), "'" + value + "'");
    EXPECT_EQ(dom_xml_file_test::nullable(back.getValue("r.t", false)), "'" + textValue + "'");
}

TEST_F(DomXMLFileOnDisk, LineEndsOfTheLoadedFileAreKeptOnSave)
{
    struct Case
    {
        const char* name;
        std::string content;
        bool crlf;
    };
    const Case cases[] = {
        {"crlf.xml", "<r>\r\n<a x=\"1\"/>\n</r>\n", true},
        {"lf.xml", "<r>\n<a x=\"1\"/>\n</r>\n", false},
    };
    for (const Case& c : cases)
    {
        const std::string path = mDir.file(c.name);
        testutil::writeFileBytes(path, c.content);
        DomXMLFile file;
        ASSERT_TRUE(file.loadFile(path.c_str(), true));
        file.setValue("r.b", "new");
        ASSERT_TRUE(file.save());
        const std::string saved = testutil::readFileBytes(path);
        const std::string expected = c.crlf ? "\xEF\xBB\xBF<r>\r\n    <a x=\"1\"/>\r\n    <b>new</b>\r\n</r>\r\n"
                                            : "\xEF\xBB\xBF<r>\n    <a x=\"1\"/>\n    <b>new</b>\n</r>\n";
        EXPECT_EQ(saved, expected) << c.name;
    }
    DomXMLFile created;
    created.create(mDir.file("created.xml").c_str(), "r");
    ASSERT_TRUE(created.save());
    EXPECT_EQ(testutil::readFileBytes(mDir.file("created.xml")).find('\r'), std::string::npos);
}

TEST_F(DomXMLFileOnDisk, LoadingMissingAndEmptyFilesReportsOnlyWhenAsked)
{
    testutil::CaptureLogSink log;
    testutil::writeFileBytes(mDir.file("empty.xml"), "");
    testutil::writeFileBytes(mDir.file("bad.xml"), "<a>");
    DomXMLFile file;
    EXPECT_FALSE(file.loadFile(mDir.file("empty.xml").c_str(), false));
    EXPECT_EQ(log.all(), "");
    EXPECT_FALSE(file.loadFile(mDir.file("empty.xml").c_str(), true));
    EXPECT_TRUE(log.contains("Error: Trying to open empty xml file '" + mDir.file("empty.xml") + "'.\n"));
    EXPECT_FALSE(file.loadFile(mDir.file("none.xml").c_str(), true));
    EXPECT_TRUE(log.contains("Error: Failed to open xml file '" + mDir.file("none.xml") + "'.\n"));
    log.clear();
    EXPECT_FALSE(file.loadFile(mDir.file("bad.xml").c_str(), false));
    EXPECT_TRUE(log.contains("Error: " + mDir.file("bad.xml") + ". ")) << log.all();

    // A file that cannot be read keeps the document already loaded.
    dom_xml_file_test::loadText(file, "<keep v='1'/>");
    EXPECT_TRUE(file.loadFile(mDir.file("none.xml").c_str(), false));
    EXPECT_STREQ(file.getValue("keep#v", false), "1");
}

// Saving into a full disk (a small tmpfs) or past the file-size limit fails and keeps the old file.
TEST_F(DomXMLFileOnDisk, AFailedSaveKeepsThePreviousFileAndReportsFailure)
{
    std::string big(200000, 'x');
    // The message ends with the system's reason.
    auto check = [&](const std::string& path, int reason) {
        const std::string old = "<r><old/></r>";
        ASSERT_TRUE(testutil::writeFileBytes(path, old));
        testutil::CaptureLogSink log;
        DomXMLFile file;
        ASSERT_TRUE(file.loadFile(path.c_str(), true));
        file.setValue("r.big", big.c_str());
        EXPECT_FALSE(file.save());
        EXPECT_EQ(testutil::readFileBytes(path), old);
        EXPECT_TRUE(log.contains("Error: Failed to save xml file '" + path + "'. " + std::strerror(reason) + "\n"))
            << log.all();
    };

    // The file-size limit makes the same write fail without privileges.
    {
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = 100000;
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        check(mDir.file("limited.xml"), EFBIG);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
    }

    const std::string mountPoint = mDir.file("small");
    std::filesystem::create_directory(mountPoint);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (" << std::strerror(errno)
                     << "); the file-size limit above covered the failed write";
    check(mountPoint + "/settings.xml", ENOSPC);
    umount(mountPoint.c_str());
}
