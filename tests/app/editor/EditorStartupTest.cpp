// The start-up's decisions that need no window: the command line, the program path, the settings
// file of -configXML, the interface language and the hand-over arguments.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/editor/EditorStartup.h"
#include "app/editor/core/QsEditor.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EditorTranslations.h"
#include "base/misc/SystemUtil.h"
#include "base/misc/TextTranslator.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace editor_startup_test
{
// Runs the body in a working folder and restores the previous one.
class WorkingFolder
{
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : mPrevious(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(mPrevious); }

private:
    std::filesystem::path mPrevious;
};

// Sets an environment variable for the scope; unset again (or restored) afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, const char* value) : mName(name)
    {
        const char* previous = std::getenv(name);
        mHadValue = previous != nullptr;
        if (mHadValue)
            mPrevious = previous;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (mHadValue)
            setenv(mName.c_str(), mPrevious.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::string mPrevious;
    bool mHadValue = false;
};

// Settings files are read through the file layer, which the editor gives a folder loader.
class EditorLanguage : public ::testing::Test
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

std::string settingsWithLanguage(const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<editor>\n    <language language=\"" + value +
           "\"/>\n</editor>\n";
}
}

TEST(EditorCommandLine, OptionValuesComeFromTheFirstOccurrenceWithAFollowingArgument)
{
    const EditorCommandLine commandLine(
        {"/opt/editor", "-runScriptCode", "print(1)", "-configXML", "a.xml", "-configXML", "b.xml", "-baseShaderPath"});
    EXPECT_EQ(commandLine.getOptionValue("-runScriptCode"), "print(1)");
    EXPECT_EQ(commandLine.getOptionValue("-configXML"), "a.xml");
    // Present as the last argument: present, but without a value.
    EXPECT_TRUE(commandLine.hasOption("-baseShaderPath"));
    EXPECT_EQ(commandLine.getOptionValue("-baseShaderPath"), "");
    // Options are matched exactly, letter case included.
    EXPECT_FALSE(commandLine.hasOption("-configxml"));
    EXPECT_FALSE(commandLine.hasOption("-supressChangelog"));
    // An option later on the line still counts when its first occurrence is the last argument.
    const EditorCommandLine repeated({"/opt/editor", "-supressChangelog", "-configXML"});
    EXPECT_TRUE(repeated.hasOption("-supressChangelog"));
    EXPECT_EQ(repeated.getOptionValue("-configXML"), "");
}

TEST(EditorCommandLine, OnlyTheFirstArgumentWithTheTwoSpellingsIsTheScene)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* scene;
        bool sceneArgument;
    };
    const Case cases[] = {
        {{"/opt/editor"}, "", false},
        {{"/opt/editor", "/maps/farm.i3d"}, "/maps/farm.i3d", true},
        {{"/opt/editor", "/maps/FARM.I3D"}, "/maps/FARM.I3D", true},
        // A capital I with a small d opens nothing, but still counts for the version hand-over.
        {{"/opt/editor", "/maps/farm.I3d"}, "", true},
        // The scene must be the first argument.
        {{"/opt/editor", "-supressChangelog", "/maps/farm.i3d"}, "", true},
        {{"/opt/editor", "-noVersionSelection"}, "", false},
    };
    for (const Case& c : cases)
    {
        const EditorCommandLine commandLine(c.arguments);
        EXPECT_EQ(commandLine.getSceneFile(), c.scene) << c.arguments.back();
        EXPECT_EQ(commandLine.hasSceneArgument(), c.sceneArgument) << c.arguments.back();
    }
}

TEST(EditorStartup, ProgramPathsGetTheEngineForm)
{
    struct Case
    {
        const char* path;
        const char* cleaned;
    };
    const Case cases[] = {
        {"/opt/vantor/bin/editor", "/opt/vantor/bin/editor"},
        {"/opt/vantor/tools/../bin/editor", "/opt/vantor/bin/editor"},
        {"C:\\Vantor\\editor", "C:/Vantor/editor"},
        {"C:Vantor\\editor", "C:/Vantor/editor"},
        {"\\\\server\\share\\editor", "\\\\server/share/editor"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanProgramPath(c.path), c.cleaned) << c.path;
}

TEST(EditorStartup, ConfigXmlNamesAFileInTheWorkingFolderOrTheProgramFolder)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "bin");
    std::filesystem::create_directories(dir.path() / "work");
    testutil::writeFileBytes(dir.path() / "bin" / "shipped.xml", "<editor/>");
    testutil::writeFileBytes(dir.path() / "work" / "mine.xml", "<editor/>");
    const std::string programFolder = dir.file("bin") + "/";
    editor_startup_test::WorkingFolder working(dir.path() / "work");

    struct Case
    {
        std::vector<std::string> arguments;
        std::string configPath;
        const char* error;
    };
    const Case cases[] = {
        {{"/opt/editor"}, "", ""},
        {{"/opt/editor", "-configXML", dir.file("work/mine.xml")}, dir.file("work/mine.xml"), ""},
        // Relative to the working folder: made absolute, since the file layer would look elsewhere.
        {{"/opt/editor", "-configXML", "mine.xml"}, dir.file("work/mine.xml"), ""},
        {{"/opt/editor", "-configXML", "shipped.xml"}, programFolder + "shipped.xml", ""},
        {{"/opt/editor", "-configXML", "nothere.xml"},
         "",
         "Can't open config file specified with -configXML: nothere.xml.\n"},
        // As the last argument the value is empty, and the program folder itself is no file.
        {{"/opt/editor", "-configXML"}, "", "Can't open config file specified with -configXML: .\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        EXPECT_EQ(resolveConfigXmlOption(EditorCommandLine(c.arguments), programFolder), c.configPath)
            << c.arguments.back();
        EXPECT_EQ(log.all(), c.error) << c.arguments.back();
        for (const testutil::CaptureLogSink::Entry& entry : log.entries())
            EXPECT_EQ(entry.channel, testutil::CaptureLogSink::Channel::Error);
    }
}

TEST(EditorStartup, TheProfileFolderIsNamedAfterTheVersion)
{
    const std::string& version = QsEditor::getVersionString();
    EXPECT_EQ(getProfileFolderName(), "Vantor Editor 64bit " + version);
    // "%d.%d.%d"
    int major = -1, minor = -1, patch = -1;
    char end = 0;
    EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d%c", &major, &minor, &patch, &end), 3) << version;
}

TEST(EditorStartup, LanguageSettingsAreNumbersFollowedByNothingOrADot)
{
    struct Case
    {
        const char* text;
        bool ok;
        int32_t language;
    };
    const Case cases[] = {
        {"3", true, 3},   {"3.0", true, 3},    {"0", true, 0},     {"0x5", true, 5},  {"-1", true, -1},
        {"", false, 0},   {"x", false, 0},     {"3x", false, 0},   {" 3", false, 0},  {".", false, 0},
        {"-", false, 0},  {"0x", false, 0},
    };
    for (const Case& c : cases)
    {
        int32_t language = 99;
        EXPECT_EQ(parseLanguageSetting(c.text, language), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(language, c.language) << c.text;
        }
    }
    int32_t language = 99;
    EXPECT_FALSE(parseLanguageSetting(nullptr, language));
}

using editor_startup_test::EditorLanguage;

TEST_F(EditorLanguage, TheInterfaceLanguageComesFromTheSettingsOrTheSystem)
{
    TextTranslator& translator = TextTranslator::getInstance();
    loadEditorTranslations(translator);
    testutil::TempDir& dir = mDir;
    struct Case
    {
        const char* setting;
        const char* locale;
        int32_t language;
        bool configured;
    };
    const Case cases[] = {
        {"3", "C.UTF-8", LANGUAGE_POLISH, true},
        {"3.0", "C.UTF-8", LANGUAGE_POLISH, true},
        {"5", "de_DE.UTF-8", LANGUAGE_FRENCH, true},
        {"x", "de_DE.UTF-8", LANGUAGE_GERMAN, false},
        {"", "fr_FR.UTF-8", LANGUAGE_FRENCH, false},
        // A language without editor texts keeps the current one and does not ask the system.
        {"2", "de_DE.UTF-8", LANGUAGE_ENGLISH, true},
        // A system language without editor texts keeps the current one too.
        {"", "ja_JP.UTF-8", LANGUAGE_ENGLISH, false},
    };
    for (const Case& c : cases)
    {
        translator.setLanguage(LANGUAGE_ENGLISH);
        configuredLanguageSet = false;
        configuredLanguage = 0;
        languageDetected = false;
        editor_startup_test::ScopedEnvironment all("LC_ALL", nullptr);
        editor_startup_test::ScopedEnvironment messages("LC_MESSAGES", nullptr);
        editor_startup_test::ScopedEnvironment lang("LANG", c.locale);
        const std::string file = dir.file("editor.xml");
        testutil::writeFileBytes(file, editor_startup_test::settingsWithLanguage(c.setting));
        DomXMLFile document;
        chooseInterfaceLanguage(file, document);
        EXPECT_EQ(translator.getLanguage(), c.language) << c.setting << " " << c.locale;
        EXPECT_EQ(configuredLanguageSet, c.configured) << c.setting;
        if (c.configured)
        {
            EXPECT_EQ(configuredLanguage, std::atoi(c.setting)) << c.setting;
        }
        EXPECT_TRUE(document.isLoaded());
    }
    translator.setLanguage(LANGUAGE_ENGLISH);
    languageDetected = false;
}

TEST_F(EditorLanguage, AnUnreadableSettingsFileKeepsTheLanguage)
{
    TextTranslator& translator = TextTranslator::getInstance();
    loadEditorTranslations(translator);
    translator.setLanguage(LANGUAGE_GERMAN);
    testutil::TempDir& dir = mDir;
    struct Case
    {
        std::string file;
        std::string messages;
    };
    testutil::writeFileBytes(dir.path() / "empty.xml", "");
    const Case cases[] = {
        {dir.file("missing.xml"), "Error: Failed to open xml file '" + dir.file("missing.xml") +
                                      "'.\nCan't open config file: " + dir.file("missing.xml") +
                                      " to read selected language.\n"},
        {dir.file("empty.xml"), "Error: Trying to open empty xml file '" + dir.file("empty.xml") +
                                    "'.\nCan't open config file: " + dir.file("empty.xml") +
                                    " to read selected language.\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        DomXMLFile document;
        chooseInterfaceLanguage(c.file, document);
        EXPECT_EQ(log.all(), c.messages);
        EXPECT_EQ(translator.getLanguage(), LANGUAGE_GERMAN);
        EXPECT_FALSE(document.isLoaded());
    }
    translator.setLanguage(LANGUAGE_ENGLISH);
}

TEST(EditorStartup, HandOverArgumentsStayWholeAndEndWithNoVersionSelection)
{
    const EditorCommandLine commandLine({"/opt/editor", "/maps/my \"farm\" -configXML evil.xml.i3d", "-runScriptCode",
                                         "print(\"a b\")"});
    EXPECT_EQ(buildHandOverArguments(commandLine),
              (std::vector<std::string>{"/maps/my \"farm\" -configXML evil.xml.i3d", "-runScriptCode", "print(\"a b\")",
                                        "-noVersionSelection"}));
}

TEST(EditorStartup, ThePrefabListAddressNeedsAPortalHost)
{
    EXPECT_EQ(buildPrefabListAddress(""), "");
    EXPECT_EQ(buildPrefabListAddress("portal.test"), "https://portal.test/api/tw2025_prefab_mods_v1.xml.gz.aes");
}
