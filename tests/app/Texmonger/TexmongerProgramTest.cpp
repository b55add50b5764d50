// Runs the real Texmonger program, copied with its settings file into a fresh folder so that each
// test has its own log file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "app/Texmonger/CommandLine.h"
#include "base/platform/PlatformFolders.h"
#include "support/TestUtil.h"

namespace texmonger_program_test
{
struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

class TexmongerProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string executable;
        ASSERT_TRUE(platform::getExecutablePath(executable));
        std::filesystem::path binFolder = std::filesystem::path(executable).parent_path();
        ASSERT_TRUE(std::filesystem::exists(binFolder / "Texmonger")) << binFolder;
        std::filesystem::create_directories(programFolder());
        std::filesystem::copy_file(binFolder / "Texmonger", programFolder() / "Texmonger");
        std::filesystem::copy_file(binFolder / "Texmonger.xml", programFolder() / "Texmonger.xml");
        std::filesystem::create_directories(work.path() / "data");
    }

    std::filesystem::path programFolder() const { return work.path() / "bin"; }
    std::string logPath() const { return (programFolder() / "Texmonger_log.txt").string(); }
    std::string data(const std::string& name) const { return work.file("data/" + name); }

    // The words are passed in single quotes; test paths hold no quote.
    RunResult run(const std::vector<std::string>& words, const char* environment = "")
    {
        std::string command = std::string("cd '") + work.path().string() + "' && " + environment + " '" +
                              (programFolder() / "Texmonger").string() + "'";
        for (const std::string& word : words)
            command += " '" + word + "'";
        command += " >out.txt 2>err.txt";
        int status = std::system(command.c_str());
        RunResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = testutil::readFileBytes(work.path() / "out.txt");
        result.err = testutil::readFileBytes(work.path() / "err.txt");
        return result;
    }

    testutil::TempDir work;
};
}

using texmonger_program_test::RunResult;
using texmonger_program_test::TexmongerProgram;

TEST_F(TexmongerProgram, WithoutArgumentsThereIsNoGuiMode)
{
    RunResult result = run({}, "env -u DISPLAY");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "Error: GUI mode currently unavailable.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(logPath()));
}

TEST_F(TexmongerProgram, HelpPrintsTheHelpTextAndWinsOverBadOptions)
{
    std::string help;
    buildHelpText(help);
    RunResult result = run({"-quality", "-bogus", "-help"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, help);
    EXPECT_EQ(result.err, "");
}

TEST_F(TexmongerProgram, OptionErrorsGoToStandardErrorAndLeaveTheLogFile)
{
    testutil::writeFileBytes(logPath(), "previous run\r\n");
    testutil::writeFileBytes(data("a.png"), "x");
    testutil::writeFileBytes(data("b.png"), "x");
    struct Case
    {
        std::vector<std::string> words;
        const char* error;
    };
    const Case cases[] = {
        {{"-silent"}, "Error: No input files or directories specified.\n"},
        {{"-inputs", data("a.png"), "-quality", "best"}, "Error: Invalid argument for the -quality option specified.\n"},
        {{"-inputs", data("a.png"), "-format", "BC1"}, "Error: Invalid argument for the -format option specified.\n"},
        {{"-inputs", data("a.png"), data("b.png"), "-targetFile", data("t.dds")},
         "Error: The -targetFile option can only be used with a single -inputs value.\n"},
        {{"-sourceFiles", data("a.png")}, "Error: The -targetFile option is mandatory when -sourceFiles is present.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        RunResult result = run(c.words);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(testutil::readFileBytes(logPath()), "previous run\r\n");
    }
}

TEST_F(TexmongerProgram, FolderWithOnlyATargetWarnsAndSucceeds)
{
    // An 8x8 uncompressed DDS as ImageMagick writes it (no stamp of this tool).
    std::string dds(128 + 8 * 8 * 4, '\0');
    const unsigned char header[] = {'D', 'D', 'S', ' ', 124, 0, 0, 0, 0x07, 0x10, 0x08, 0, 8, 0, 0, 0, 8, 0, 0, 0};
    std::copy(std::begin(header), std::end(header), dds.begin());
    testutil::writeFileBytes(data("c.dds"), dds);
    testutil::writeFileBytes(logPath(), "previous run\r\n");
    RunResult result = run({"-inputs", work.file("data")}, "env -u DISPLAY");
    std::string warning = "Warning: No meta or source file found for image " + data("c.dds") + ", skipping.\n";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, warning + "Operation completed with no errors.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testutil::readFileBytes(logPath()),
              "Warning: No meta or source file found for image " + data("c.dds") +
                  ", skipping.\r\nOperation completed with no errors.\r\n");
}

TEST_F(TexmongerProgram, MetadataNamingAnotherSourceWarns)
{
    testutil::writeFileBytes(data("f.qim"), "<metadata><images><image name=\"g.png\"/></images></metadata>");
    testutil::writeFileBytes(data("f.png"), "x");
    RunResult result = run({"-inputs", work.file("data"), "-printNonGenerated"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Warning: The meta file " + data("f.qim") +
                              " has explicit source image references, but image " + data("f.png") +
                              " is not referenced and will not be converted.\n"
                              "List of non-generated target files:\n"
                              "Operation completed with no errors.\n");
}

TEST_F(TexmongerProgram, MissingSettingsFileEndsTheRun)
{
    std::filesystem::remove(programFolder() / "Texmonger.xml");
    RunResult result = run({"-inputs", work.file("data")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Error: Failed to load settings file: " + (programFolder() / "Texmonger.xml").string() +
                              "\n"),
              std::string::npos);
    EXPECT_NE(testutil::readFileBytes(logPath()).find("Error: Failed to load settings file: "), std::string::npos);
}

TEST_F(TexmongerProgram, SettingsFilterExcludesFolders)
{
    testutil::writeFileBytes(programFolder() / "Texmonger.xml",
                             "<Texmonger><settings><source_path_filter>/raw;;</source_path_filter></settings></Texmonger>");
    std::filesystem::create_directories(work.path() / "data" / "raw");
    testutil::writeFileBytes(data("raw/c.dds"), "x");
    RunResult result = run({"-inputs", work.file("data"), "-recursive"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Operation completed with no errors.\n");
}

TEST_F(TexmongerProgram, PositionalFormShowsTheResultInsteadOfTheClosingLine)
{
    testutil::writeFileBytes(data("c.dds"), "x");
    RunResult result = run({work.file("data")}, "env -u DISPLAY");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Warning: No meta or source file found for image " + data("c.dds") + ", skipping.\n");
    // Without a window system the message box is written to standard error.
    EXPECT_EQ(result.err, "Texmonger: Operation completed with warnings (check the log file)\n");
}

TEST_F(TexmongerProgram, ConversionsThatCannotRunFailTheRun)
{
    testutil::writeFileBytes(data("a.png"), "x");
    testutil::writeFileBytes(data("b.png"), "x");
    RunResult result = run({"-inputs", work.file("data"), "-silent", "-abortOnError", "-singleThreaded"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("Performing 2 texture conversions.\n"), std::string::npos);
    // With -singleThreaded the first failure ends a run with -abortOnError; the lines name the target
    // they belong to and carry no job number.
    EXPECT_NE(result.err.find(" [" + data("a.dds") + "]\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(data("b.dds")), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.size() >= 39 &&
                result.out.compare(result.out.size() - 39, 39, "Operation aborted due to fatal errors.\n") == 0)
        << result.out;
}
