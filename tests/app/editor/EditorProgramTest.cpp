// Runs the real editor program on the virtual display, each time with a fresh home and XDG folders
// and its own program folder, and looks at it the way a person would: its windows by title through
// xdotool, its profile files and its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/editor/EditorProgram.h"
#include "app/editor/core/QsEditor.h"
#include "support/EditorHarness.h"
#include "support/TestUtil.h"

namespace editor_program_test
{
class EditorProgram : public editor_harness::EditorProgramTest
{
};

std::string settingsWithLanguage(const std::string& value)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<editor>\n    <language language=\"" + value +
           "\"/>\n</editor>\n";
}

const std::vector<std::string>& QUIET_START = editor_harness::quietStart();
const char* const FRAME_TITLE = editor_harness::FRAME_TITLE;
const char* const REPLACE_TITLE = "^Replace profile editor\\.xml$";
}

using editor_program_test::EditorProgram;
using editor_harness::ProgramRun;

TEST_F(EditorProgram, FirstStartCopiesTheTemplateAndTheSecondAsksNothing)
{
    ProgramRun& first = start(editor_program_test::QUIET_START);
    ASSERT_FALSE(waitForWindow(first, editor_program_test::FRAME_TITLE).empty()) << output(first.err);
    EXPECT_EQ(testutil::readFileBytes(profileFile()), testutil::readFileBytes(templateFile()));
    // The copy keeps the template's time, so the next start has nothing to offer.
    EXPECT_EQ(std::filesystem::last_write_time(profileFile()), std::filesystem::last_write_time(templateFile()));
    EXPECT_TRUE(std::filesystem::is_directory(work.path() / "data" / "VantorPackageRegistry"));
    // Every log message reaches the standard streams, errors on standard error; without the outside
    // texture module installed its absence is reported.
    EXPECT_NE(output(first.err).find("[ZARAModuleManager] Failed to load ZARA.dll\n"), std::string::npos);
    EXPECT_NE(output(first.out).find("Failed to enable ZARA features.\n"), std::string::npos);
    stop(first);

    // A question would block the start before the main window, so the window shows that none came.
    ProgramRun& second = start(editor_program_test::QUIET_START);
    ASSERT_FALSE(waitForWindow(second, editor_program_test::FRAME_TITLE).empty()) << output(second.err);
    EXPECT_FALSE(windowExists(editor_program_test::REPLACE_TITLE));
    stop(second);
    EXPECT_EQ(testutil::readFileBytes(profileFile()), testutil::readFileBytes(templateFile()));
}

TEST_F(EditorProgram, ANewerTemplateIsOfferedAndNoKeepsTheProfileFile)
{
    const std::string mine = editor_program_test::settingsWithLanguage("");
    writeProfile(mine);
    const auto newer = std::filesystem::last_write_time(profileFile()) + std::chrono::seconds(100);
    std::filesystem::last_write_time(templateFile(), newer);
    const auto profileTime = std::filesystem::last_write_time(profileFile());

    ProgramRun& refused = start(editor_program_test::QUIET_START);
    const std::string question = waitForWindow(refused, editor_program_test::REPLACE_TITLE);
    ASSERT_FALSE(question.empty()) << output(refused.err);
    EXPECT_TRUE(answerWindow(question, editor_program_test::REPLACE_TITLE, "n"));
    ASSERT_FALSE(waitForWindow(refused, editor_program_test::FRAME_TITLE).empty()) << output(refused.err);
    EXPECT_EQ(testutil::readFileBytes(profileFile()), mine);
    EXPECT_EQ(std::filesystem::last_write_time(profileFile()), profileTime);
    stop(refused);

    // Still older: asked again, and Yes takes the template.
    ProgramRun& accepted = start(editor_program_test::QUIET_START);
    const std::string again = waitForWindow(accepted, editor_program_test::REPLACE_TITLE);
    ASSERT_FALSE(again.empty()) << output(accepted.err);
    EXPECT_TRUE(answerWindow(again, editor_program_test::REPLACE_TITLE, "y"));
    ASSERT_FALSE(waitForWindow(accepted, editor_program_test::FRAME_TITLE).empty()) << output(accepted.err);
    EXPECT_EQ(testutil::readFileBytes(profileFile()), testutil::readFileBytes(templateFile()));
    stop(accepted);
}

TEST_F(EditorProgram, ASettingsFileOnTheCommandLineIsUsedAndItsErrorsReported)
{
    // The profile is older than the template, but a settings file of the command line asks nothing
    // and gives the language.
    writeProfile(editor_program_test::settingsWithLanguage(""));
    std::filesystem::last_write_time(templateFile(),
                                     std::filesystem::last_write_time(profileFile()) + std::chrono::seconds(100));
    ASSERT_TRUE(testutil::writeFileBytes(work.path() / "polish.xml", editor_program_test::settingsWithLanguage("3")));
    ProgramRun& named = start({"-configXML", "polish.xml", "-supressChangelog", "-noVersionSelection"});
    ASSERT_FALSE(waitForWindow(named, "^Uruchamianie\\.\\.\\.$").empty()) << output(named.err);
    stop(named);
    EXPECT_EQ(output(named.err).find("Can't open config file"), std::string::npos) << output(named.err);

    struct Case
    {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{"-supressChangelog", "-noVersionSelection", "-configXML", "nothere.xml"},
         "Can't open config file specified with -configXML: nothere.xml.\n"},
        {{"-supressChangelog", "-noVersionSelection", "-configXML"},
         "Can't open config file specified with -configXML: .\n"},
    };
    for (const Case& c : cases)
    {
        // The profile's settings are used instead, whose question is answered with No.
        ProgramRun& run = start(c.arguments);
        const std::string question = waitForWindow(run, editor_program_test::REPLACE_TITLE);
        ASSERT_FALSE(question.empty()) << output(run.err);
        EXPECT_TRUE(answerWindow(question, editor_program_test::REPLACE_TITLE, "n"));
        ASSERT_FALSE(waitForWindow(run, editor_program_test::FRAME_TITLE).empty()) << output(run.err);
        stop(run);
        EXPECT_NE(output(run.err).find(c.error), std::string::npos) << output(run.err);
    }
}

TEST_F(EditorProgram, TheWindowSpeaksTheChosenLanguage)
{
    struct Case
    {
        const char* setting;
        const char* locale;
        const char* title;
    };
    const Case cases[] = {
        {"3", "C.UTF-8", "^Uruchamianie\\.\\.\\.$"},
        {"3.0", "C.UTF-8", "^Uruchamianie\\.\\.\\.$"},
        {"x", "de_DE.UTF-8", "^Wird gestartet\\.\\.\\.$"},
    };
    for (const Case& c : cases)
    {
        writeProfile(editor_program_test::settingsWithLanguage(c.setting));
        environment["LANG"] = c.locale;
        ProgramRun& run = start(editor_program_test::QUIET_START);
        EXPECT_FALSE(waitForWindow(run, c.title).empty()) << c.setting << " " << output(run.err);
        stop(run);
    }
}

TEST_F(EditorProgram, TheExitHookEndsTheProcessWithItsCode)
{
    ProgramRun& run = start(editor_program_test::QUIET_START, "editor_exit_helper");
    EXPECT_EQ(waitForExit(run), 7) << output(run.err);
}

TEST_F(EditorProgram, VersionAndHelpAnswerWithoutADisplay)
{
    environment.erase("DISPLAY");
    ProgramRun& version = start({"--version"});
    EXPECT_EQ(waitForExit(version), 0);
    EXPECT_EQ(output(version.out).rfind("Vantor Editor " + QsEditor::getVersionString() + " (revision ", 0), 0u)
        << output(version.out);
    EXPECT_EQ(output(version.err), "");

    ProgramRun& help = start({"-noVersionSelection", "--help"});
    EXPECT_EQ(waitForExit(help), 0);
    EXPECT_EQ(output(help.out), getEditorHelpText());
    EXPECT_EQ(output(help.err), "");
    // Nothing of the start-up ran: no profile was made.
    EXPECT_FALSE(std::filesystem::exists(profileFolder()));
}
