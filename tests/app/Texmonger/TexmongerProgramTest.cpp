// Runs the real Texmonger program, copied with its settings file into a fresh folder so that each
// test has its own log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "app/Texmonger/CommandLine.h"
#include "base/2d/BC7Decoder.h"
#include "base/2d/BCDecoder.h"
#include "base/2d/Qs2dFile.h"
#include "base/2d/ImageUtil.h"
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

    // Runs ImageMagick in the work folder; the tests build their sources with it and read the
    // targets back through it.
    void magick(const std::string& arguments)
    {
        std::string command = "cd '" + work.path().string() + "' && convert " + arguments + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    testutil::TempDir work;
};

uint32_t wordAt(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// A Radiance file of width x 1 pixels, each given as mantissas and a shared exponent, written flat
// (no run-length rows) so ImageMagick is not needed for values above 1.0.
std::string makeRgbeFile(const std::vector<std::array<uint8_t, 4>>& pixels)
{
    std::string bytes = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X " + std::to_string(pixels.size()) + "\n";
    for (const auto& pixel : pixels)
        bytes.append(reinterpret_cast<const char*>(pixel.data()), 4);
    return bytes;
}
}

using texmonger_program_test::makeRgbeFile;
using texmonger_program_test::wordAt;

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
        std::string error;
    };
    const Case cases[] = {
        {{"-silent"}, "Error: No input files or directories specified.\n"},
        {{"-inputs", data("missing.png"), "-targetFile", data("x.dds")},
         "Error: The input '" + data("missing.png") + "' does not exist.\n"},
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

TEST_F(TexmongerProgram, Rgba32TargetHoldsTheSourceAndIsLeftAloneWhenUpToDate)
{
    // Colours and alpha all vary, so a swapped or rounded channel shows.
    magick("-size 128x128 plasma:fractal -alpha set -channel A -fx 'i/w' +channel -depth 8 PNG32:data/a.png");
    magick("data/a.png -depth 8 RGBA:source.raw");
    const std::string target = data("a.dds");
    RunResult first = run({"-inputs", data("a.png"), "-format", "rgba32", "-singleThreaded"});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    std::string dds = testutil::readFileBytes(target);
    ASSERT_EQ(dds.size(), 87488u);
    const uint32_t expectedHeader[][2] = {
        {0, 0x20534444},  {4, 124},        {8, 0x21007},    {12, 128},       {16, 128},
        {20, 0},          {24, 0},         {28, 6},         {32, 0x288AE8D9}, {36, 0},
        {40, 2 | 8},      {76, 32},        {80, 0x41},      {84, 0},         {88, 32},
        {92, 0xFF},       {96, 0xFF00},    {100, 0xFF0000}, {104, 0xFF000000u}, {108, 0x401000},
        {112, 0},
    };
    for (const auto& field : expectedHeader)
        EXPECT_EQ(wordAt(dds, field[0]), field[1]) << "offset " << field[0];
    const std::string source = testutil::readFileBytes(work.path() / "source.raw");
    EXPECT_EQ(dds.substr(128, source.size()), source);
    // ImageMagick reads 32-bit DDS data as B, G, R, A.
    magick("data/a.dds[0] -depth 8 RGBA:target.raw");
    std::string read = testutil::readFileBytes(work.path() / "target.raw");
    for (size_t i = 0; i + 3 < read.size(); i += 4)
        std::swap(read[i], read[i + 2]);
    EXPECT_EQ(read, source);

    auto writeTime = std::filesystem::last_write_time(target);
    for (const char* option : {"-singleThreaded", "-ignoreTimestamp"})
    {
        SCOPED_TRACE(option);
        // The second form gets past the time test and stops at the content hash.
        RunResult again = run({"-inputs", data("a.png"), "-format", "rgba32", "-singleThreaded", option});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(testutil::readFileBytes(target), dds);
        EXPECT_EQ(std::filesystem::last_write_time(target), writeTime);
    }
    // A different setting changes the hash, so the target is written again.
    RunResult changed = run({"-inputs", data("a.png"), "-format", "bgra32", "-singleThreaded", "-ignoreTimestamp"});
    EXPECT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_NE(testutil::readFileBytes(target), dds);
}

TEST_F(TexmongerProgram, TargetWrittenByAnotherProgramIsKeptUnlessOverwritingIsAsked)
{
    magick("-size 16x16 gradient:red-blue PNG24:data/a.png");
    magick("data/a.png -define dds:compression=none -define dds:mipmaps=0 data/a.dds");
    const std::string foreign = testutil::readFileBytes(data("a.dds"));
    // The source is newer, so only the stamp protects the file.
    std::filesystem::last_write_time(data("a.png"), std::filesystem::last_write_time(data("a.dds")) +
                                                        std::chrono::seconds(10));
    RunResult kept = run({"-inputs", data("a.png"), "-format", "rgba32", "-singleThreaded"});
    EXPECT_EQ(kept.exitCode, 0);
    EXPECT_NE(kept.out.find("Warning: skipping conversion to prevent overwriting non-generated target file. [" +
                            data("a.dds") + "]\n"),
              std::string::npos)
        << kept.out;
    EXPECT_EQ(testutil::readFileBytes(data("a.dds")), foreign);

    RunResult replaced =
        run({"-inputs", data("a.png"), "-format", "rgba32", "-singleThreaded", "-overwriteNonGenerated"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    std::string written = testutil::readFileBytes(data("a.dds"));
    ASSERT_GE(written.size(), 128u);
    EXPECT_EQ(wordAt(written, 32), 0x288AE8D9u);
}

TEST_F(TexmongerProgram, TargetBesideAnotherOfOtherCaseIsWrittenUnderItsOwnName)
{
    magick("-size 16x16 gradient:red-blue PNG24:data/treeH.png");
    magick("-size 16x16 gradient:green-yellow PNG24:data/treeh.png");
    RunResult first = run({"-inputs", data("treeH.png"), "-format", "rgba32", "-singleThreaded"});
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const std::string other = testutil::readFileBytes(data("treeH.dds"));
    ASSERT_GE(other.size(), 128u);
    const auto otherTime = std::filesystem::last_write_time(data("treeH.dds"));
    // The source is newer than the other target, so neither its time nor its stamp can stop the
    // conversion: only the target's own name decides where the bytes go.
    std::filesystem::last_write_time(data("treeh.png"), otherTime + std::chrono::seconds(10));

    RunResult second = run({"-inputs", data("treeh.png"), "-format", "rgba32", "-singleThreaded"});
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("invalid case"), std::string::npos) << second.out;
    const std::string own = testutil::readFileBytes(data("treeh.dds"));
    ASSERT_EQ(own.size(), other.size());
    EXPECT_NE(own, other);
    EXPECT_EQ(testutil::readFileBytes(data("treeH.dds")), other);
    EXPECT_EQ(std::filesystem::last_write_time(data("treeH.dds")), otherTime);
}

TEST_F(TexmongerProgram, FailedSaveSaysWhy)
{
    magick("-size 16x16 gradient:red-blue PNG24:data/a.png");
    const std::string target = work.file("missing/a.dds");
    RunResult result =
        run({"-inputs", data("a.png"), "-targetFile", target, "-format", "rgba32", "-singleThreaded"});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("Error: Failed to save image: " + target + ": " + std::strerror(ENOENT) + " [" +
                              target + "]\n"),
              std::string::npos)
        << result.out << result.err;
    EXPECT_FALSE(std::filesystem::exists(work.path() / "missing"));
}

TEST_F(TexmongerProgram, NonPowerOfTwoSourceConvertsOnlyWithoutMipmaps)
{
    magick("-size 300x300 plasma:fractal PNG24:data/a.png");
    RunResult refused = run({"-inputs", data("a.png"), "-format", "rgba32", "-singleThreaded"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Error: Dimensions must be power of two when mipmaps are present or to be created. "
                           "(a.png) [" + data("a.dds") + "]\n");
    EXPECT_NE(testutil::readFileBytes(logPath())
                  .find("Error: Dimensions must be power of two when mipmaps are present or to be created. (a.png)"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(data("a.dds")));

    RunResult converted = run({"-inputs", data("a.png"), "-format", "rgba32", "-singleThreaded", "-numMipmaps", "0"});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    std::string dds = testutil::readFileBytes(data("a.dds"));
    EXPECT_EQ(dds.size(), 128u + 300 * 300 * 4);
    EXPECT_EQ(wordAt(dds, 28), 1u);
    // Above 16384 texels the small-uncompressed stamp flag is not set; the hash flag is.
    EXPECT_EQ(wordAt(dds, 40), 8u);
}

TEST_F(TexmongerProgram, HdrSourceKeepsItsFloatsInAnRgba128fTarget)
{
    // 8.0, 0.5 and 1/256 in the first pixel; a value with a full mantissa in the second.
    const std::vector<std::array<uint8_t, 4>> pixels = {{128, 128, 1, 132}, {255, 3, 200, 130}, {0, 0, 0, 0},
                                                        {64, 32, 16, 129}};
    testutil::writeFileBytes(data("h.hdr"), makeRgbeFile(pixels));
    // An .hdr input has no target of its own name; it is named explicitly.
    RunResult result = run({"-inputs", data("h.hdr"), "-targetFile", data("h.dds"), "-format", "rgba128f",
                            "-singleThreaded", "-numMipmaps", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    std::string dds = testutil::readFileBytes(data("h.dds"));
    ASSERT_EQ(dds.size(), 128u + 4 * 16);
    EXPECT_EQ(wordAt(dds, 84), 116u);
    std::vector<float> expected;
    for (const auto& pixel : pixels)
    {
        float rgb[3];
        rgbeToFloat(pixel.data(), rgb);
        expected.insert(expected.end(), {rgb[0], rgb[1], rgb[2], 1.0f});
    }
    EXPECT_EQ(expected[0], 8.0f);
    std::vector<float> stored(16);
    std::memcpy(stored.data(), dds.data() + 128, 64);
    EXPECT_EQ(stored, expected);
}

TEST_F(TexmongerProgram, AttachedMipmapsOfADdsSourceAreKeptDownToFourPixels)
{
    magick("-size 64x64 plasma:fractal -alpha set -channel A -fx 'j/h' +channel PNG32:data/m.png");
    // ImageMagick stores the whole chain down to 1 x 1 (7 levels), 32-bit B, G, R, A.
    magick("data/m.png -define dds:compression=none data/s.dds");
    const std::string source = testutil::readFileBytes(data("s.dds"));
    ASSERT_EQ(wordAt(source, 28), 7u);
    RunResult result = run({"-sourceFiles", data("s.dds"), "-targetFile", data("t.dds"), "-format", "rgba32",
                            "-singleThreaded"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string dds = testutil::readFileBytes(data("t.dds"));
    const size_t levelBytes = 4 * (64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4);
    ASSERT_EQ(dds.size(), 128 + levelBytes);
    EXPECT_EQ(wordAt(dds, 28), 5u);
    // The file's own levels are used, not regenerated.
    std::string expected = source.substr(128, levelBytes);
    for (size_t i = 0; i + 3 < expected.size(); i += 4)
        std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(dds.substr(128), expected);

    RunResult mismatch = run({"-sourceFiles", data("s.dds"), "-targetFile", data("u.dds"), "-format", "rgba32",
                              "-singleThreaded", "-numMipmaps", "3"});
    EXPECT_EQ(mismatch.exitCode, 1);
    EXPECT_NE(mismatch.err.find("Error: Number of specified mipmaps does not match the number of attached mipmaps "
                                "found."),
              std::string::npos)
        << mismatch.err;
    EXPECT_FALSE(std::filesystem::exists(data("u.dds")));
}

namespace texmonger_program_test
{
double rawPsnr(const std::string& a, const std::string& b, size_t channels, size_t strideA, size_t strideB)
{
    const size_t count = std::min(a.size() / strideA, b.size() / strideB);
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < channels; ++c)
        {
            double d = double(uint8_t(a[i * strideA + c])) - double(uint8_t(b[i * strideB + c]));
            sum += d * d;
        }
    double mse = sum / double(count * channels);
    return mse <= 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
}

using texmonger_program_test::rawPsnr;

TEST_F(TexmongerProgram, RgbGradientBecomesBc1AsGoodAsImageMagicksOwn)
{
    magick("-size 256x256 gradient:'#ff2000'-'#0040ff' \\( -size 256x256 gradient:black-lime -rotate 90 \\) "
           "-compose plus -composite -depth 8 PNG24:data/g.png");
    RunResult result = run({"-inputs", data("g.png")});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string dds = testutil::readFileBytes(data("g.dds"));
    ASSERT_GE(dds.size(), 128u + 32768u);
    const uint32_t expectedHeader[][2] = {
        {0, 0x20534444}, {4, 124}, {8, 0xA1007}, {12, 256}, {16, 256}, {20, 32768}, {32, 0x288AE8D9},
        {40, 8},         {76, 32}, {80, 4},      {84, 0x31545844}, {88, 0},
    };
    for (const auto& field : expectedHeader)
        EXPECT_EQ(wordAt(dds, field[0]), field[1]) << "offset " << field[0];

    magick("data/g.png -depth 8 RGB:source.raw");
    magick("data/g.dds[0] -depth 8 RGB:ours.raw");
    magick("data/g.png -define dds:compression=dxt1 -define dds:mipmaps=0 theirs.dds");
    magick("theirs.dds -depth 8 RGB:theirs.raw");
    const std::string source = testutil::readFileBytes(work.path() / "source.raw");
    double ours = rawPsnr(source, testutil::readFileBytes(work.path() / "ours.raw"), 3, 3, 3);
    double theirs = rawPsnr(source, testutil::readFileBytes(work.path() / "theirs.raw"), 3, 3, 3);
    EXPECT_GE(ours, theirs - 1.0) << ours << " " << theirs;
}

TEST_F(TexmongerProgram, RgbaSourceBecomesBc7AtLeastAsGoodAsBc3)
{
    magick("-seed 11 -size 128x128 plasma:fractal -alpha set -channel A -fx 'i/w' +channel -depth 8 PNG32:data/a.png");
    magick("data/a.png -depth 8 RGBA:source.raw");
    RunResult bc7 = run({"-inputs", data("a.png")});
    ASSERT_EQ(bc7.exitCode, 0) << bc7.out << bc7.err;
    RunResult bc3 = run({"-inputs", data("a.png"), "-format", "bc3", "-targetFile", data("a3.dds")});
    ASSERT_EQ(bc3.exitCode, 0) << bc3.out << bc3.err;
    const std::string bc7File = testutil::readFileBytes(data("a.dds"));
    const std::string bc3File = testutil::readFileBytes(data("a3.dds"));
    ASSERT_GE(bc7File.size(), 148u + 16384u);
    ASSERT_GE(bc3File.size(), 128u + 16384u);
    EXPECT_EQ(wordAt(bc7File, 84), 0x30315844u);
    EXPECT_EQ(wordAt(bc7File, 128), 98u);
    // Alpha with BC7: stamp flag 4 beside the hash.
    EXPECT_EQ(wordAt(bc7File, 40), 4u | 8u);
    EXPECT_EQ(wordAt(bc3File, 84), 0x35545844u);

    std::string bc7Texels(128 * 128 * 4, '\0');
    for (uint32_t by = 0; by < 32; ++by)
        for (uint32_t bx = 0; bx < 32; ++bx)
        {
            uint8_t tile[64];
            decodeBC7Block(reinterpret_cast<const uint8_t*>(bc7File.data()) + 148 + 16 * (by * 32 + bx), tile);
            for (uint32_t y = 0; y < 4; ++y)
                std::memcpy(&bc7Texels[((by * 4 + y) * 128 + bx * 4) * 4], tile + 16 * y, 16);
        }
    std::string bc3Texels(128 * 128 * 4, '\0');
    decodeBC3Image(reinterpret_cast<const uint8_t*>(bc3File.data()) + 128, 128, 128,
                   reinterpret_cast<uint8_t*>(bc3Texels.data()));
    const std::string source = testutil::readFileBytes(work.path() / "source.raw");
    double bc7Psnr = rawPsnr(source, bc7Texels, 4, 4, 4);
    double bc3Psnr = rawPsnr(source, bc3Texels, 4, 4, 4);
    EXPECT_GE(bc7Psnr, bc3Psnr - 0.5) << bc7Psnr << " " << bc3Psnr;
}

TEST_F(TexmongerProgram, AstcTargetDecodesWithTheEncodersOwnTool)
{
    magick("-seed 5 -size 128x128 plasma:fractal -alpha set -channel A -fx 'j/h' +channel -depth 8 PNG32:data/p.png");
    RunResult result = run({"-inputs", data("p.png"), "-arch", "astc"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string file = testutil::readFileBytes(data("p.ast"));
    ImageDesc image;
    ASSERT_TRUE(ImageUtil::loadQs2dFromMemory("p.ast", reinterpret_cast<const uint8_t*>(file.data()),
                                              static_cast<uint32_t>(file.size()), false, image, 0, true, true));
    EXPECT_EQ(image.format, IF_ASTC6x6);
    ASSERT_EQ(image.width, 128u);
    ASSERT_EQ(image.height, 128u);
    // The base level, re-wrapped in the encoder's own ".astc" header.
    const uint32_t levelSize = 22 * 22 * 16;
    ASSERT_GE(image.dataSize, levelSize);
    std::string astc = {'\x13', '\xAB', '\xA1', '\x5C', 6, 6, 1, '\x80', 0, 0, '\x80', 0, 0, 1, 0, 0};
    astc.append(reinterpret_cast<const char*>(image.data), levelSize);
    delete[] image.data;
    delete[] image.compressedSizes;
    testutil::writeFileBytes(work.path() / "ours.astc", astc);

    auto astcenc = [&](const std::string& arguments) {
        std::string command = "cd '" + work.path().string() + "' && astcenc " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    astcenc("-dl ours.astc ours.png");
    astcenc("-cl data/p.png theirs.astc 6x6 -medium");
    astcenc("-dl theirs.astc theirs.png");
    magick("data/p.png -depth 8 RGBA:source.raw");
    magick("ours.png -depth 8 RGBA:ours.raw");
    magick("theirs.png -depth 8 RGBA:theirs.raw");
    const std::string source = testutil::readFileBytes(work.path() / "source.raw");
    double ours = rawPsnr(source, testutil::readFileBytes(work.path() / "ours.raw"), 4, 4, 4);
    double theirs = rawPsnr(source, testutil::readFileBytes(work.path() / "theirs.raw"), 4, 4, 4);
    EXPECT_GE(ours, theirs - 0.5) << ours << " " << theirs;
}

TEST_F(TexmongerProgram, FolderConvertsInParallelAndAbortStopsAtATruncatedSource)
{
    for (int i = 0; i < 4; ++i)
        magick("-seed " + std::to_string(i + 1) + " -size 64x64 plasma:fractal -depth 8 PNG24:data/s" +
               std::to_string(i) + ".png");
    RunResult result = run({"-inputs", work.file("data")});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Performing 4 texture conversions.\n"), std::string::npos);
    // Every job reports its progress line once, numbered 1 to 4 in some order, naming its target.
    std::vector<int> jobs;
    for (int i = 0; i < 4; ++i)
    {
        const std::string target = data("s" + std::to_string(i) + ".dds");
        const std::string tail = "Conversion in progress. [" + target + "]\n";
        size_t at = result.out.find(tail);
        ASSERT_NE(at, std::string::npos) << result.out;
        EXPECT_EQ(result.out.find(tail, at + 1), std::string::npos) << result.out;
        size_t lineStart = result.out.rfind('\n', at);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        jobs.push_back(std::atoi(result.out.substr(lineStart, at - lineStart).c_str()));
        EXPECT_TRUE(std::filesystem::exists(target));
    }
    std::sort(jobs.begin(), jobs.end());
    EXPECT_EQ(jobs, (std::vector<int>{1, 2, 3, 4}));

    // A truncated source fails its job; the run stops with the closing line of an aborted run.
    const std::string whole = testutil::readFileBytes(data("s0.png"));
    testutil::writeFileBytes(data("s0.png"), whole.substr(0, whole.size() / 2));
    RunResult aborted = run({"-inputs", work.file("data"), "-abortOnError", "-ignoreTimestamp"});
    EXPECT_EQ(aborted.exitCode, 1);
    EXPECT_NE(aborted.err.find("Error: Failed to load source image file: " + data("s0.png")), std::string::npos)
        << aborted.err;
    EXPECT_TRUE(aborted.out.size() >= 39 &&
                aborted.out.compare(aborted.out.size() - 39, 39, "Operation aborted due to fatal errors.\n") == 0)
        << aborted.out;
}
