#include <gtest/gtest.h>

#include <cfloat>
#include <sstream>
#include <string>
#include <vector>

#include "app/Texmonger/CommandLine.h"
#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "support/TestUtil.h"

namespace command_line_test
{
ArgumentList withProgram(std::vector<std::string> words)
{
    words.insert(words.begin(), "Texmonger");
    return words;
}

bool parse(const std::vector<std::string>& words, ConversionOptions& options, std::string& error)
{
    return parseOptions(withProgram(words), options, error);
}
}

TEST(TexmongerCommandLine, OptionErrorsGiveTheirExactMessage)
{
    testutil::TempDir dir;
    std::string a = dir.file("a.png");
    std::string b = dir.file("b.png");
    testutil::writeFileBytes(a, "x");
    testutil::writeFileBytes(b, "x");
    struct Case
    {
        std::vector<std::string> words;
        std::string error;
    };
    const Case cases[] = {
        {{"-silent"}, "Error: No input files or directories specified.\n"},
        {{"-inputs", "-silent"}, "Error: No input files or directories specified.\n"},
        {{"-inputs"}, "Error: Missing arguments for the -inputs option\n"},
        {{"-inputs", a, "-sourceFiles", b}, "Error: The -inputs and -sourceFiles options are mutually exclusive.\n"},
        {{"-inputs", a, b, "-targetFile", "t.dds"},
         "Error: The -targetFile option can only be used with a single -inputs value.\n"},
        {{"-inputs", dir.path().string(), "-targetFile", "t.dds"},
         "Error: The -targetFile option can only be used with a single -inputs value.\n"},
        {{"-inputs", dir.file("missing.png"), "-targetFile", "t.dds"},
         "Error: The input '" + dir.file("missing.png") + "' does not exist.\n"},
        {{"-inputs", dir.file("missing.png"), dir.file("other.png"), "-targetFile", "t.dds"},
         "Error: The -targetFile option can only be used with a single -inputs value.\n"},
        {{"-sourceFiles", a}, "Error: The -targetFile option is mandatory when -sourceFiles is present.\n"},
        {{"-sourceFiles", a, "-targetFile"}, "Error: The -targetFile option is mandatory when -sourceFiles is present.\n"},
        {{"-inputs", a, "-arch", "ASTC"}, "Error: No valid architecture specified.\n"},
        {{"-inputs", a, "-quality", "-silent"}, "Error: Invalid argument for the -quality option specified.\n"},
        {{"-inputs", a, "-quality", "best"}, "Error: Invalid argument for the -quality option specified.\n"},
        {{"-inputs", a, "-quality"}, "Error: Missing argument for the -quality option\n"},
        {{"-inputs", a, "-format", "BC1"}, "Error: Invalid argument for the -format option specified.\n"},
        {{"-inputs", a, "-format"}, "Error: Missing argument for the -format option\n"},
        {{"-inputs", a, "-normalMapFiles", b},
         "Error: -normalMapFile[s] option specified but -roughnessChannel set to none or left unspecified.\n"},
        {{"-inputs", a, "-roughnessChannel", "g"},
         "Error: -roughnessChannel set to [r/g/b/a] but -normalMapFile[s] option not specified.\n"},
        {{"-inputs", a, "-numMipmaps"}, "Error: Missing argument for the -numMipmaps option\n"},
        {{"-inputs", a, "-normalMapFormat", "xyz"}, "Error: Invalid argument for the -normalMapFormat option specified.\n"},
        {{"-inputs", a, "-sourceNormalMapFormat"}, "Error: Missing argument for the -sourceNormalMapFormat option\n"},
        {{"-inputs", a, "-skipMipsExcludePaths", dir.file("none.txt")},
         "Error: Can't open file '" + dir.file("none.txt") + "'.\n"},
        {{"-inputs", a, "-preferZeroAlpha", "TRUE"}, "Error: Invalid argument for the -preferZeroAlpha option specified.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[c.words.size() - 2] + " " + c.words.back() : c.words[0]);
        ConversionOptions options;
        std::string error;
        EXPECT_FALSE(command_line_test::parse(c.words, options, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(TexmongerCommandLine, ValuesAndDefaults)
{
    testutil::TempDir dir;
    std::string a = dir.file("a.png");
    testutil::writeFileBytes(a, "x");
    std::string list = dir.file("exclude.txt");
    testutil::writeFileBytes(list, "# comment\n  maps/trees \r\n\n\tmaps/rocks\n");
    ConversionOptions options;
    std::string error;
    ASSERT_TRUE(command_line_test::parse({"-inputs", a, "-targetFile", dir.file("x/../t.dds"), "-arch", "astc",
                                          "-format", "bc7", "-quality", "low", "-textureType", "cube",
                                          "-hasExistingMipmaps", "true", "-mipmapAlphaBoost", "false",
                                          "-numMipmaps", "5x", "-signedDistanceWidth", "2.5",
                                          "-skipMipsExcludePaths", list + ";;", "-silent", "unrelated"},
                                         options, error))
        << error;
    EXPECT_TRUE(options.silent);
    EXPECT_FALSE(options.recursive);
    ASSERT_EQ(options.inputs.size(), 1u);
    EXPECT_EQ(options.inputs[0], a);
    EXPECT_EQ(options.targetFile, dir.file("t.dds"));
    EXPECT_EQ(options.arch->id, TARGET_TYPE_ASTC);
    EXPECT_EQ(options.formatId, 8);
    EXPECT_EQ(options.quality, 1);
    EXPECT_EQ(options.textureType, 4);
    EXPECT_EQ(options.hasExistingMipmaps, 2);
    EXPECT_EQ(options.mipmapAlphaBoost, 2);
    EXPECT_TRUE(options.numMipmapsGiven);
    EXPECT_EQ(options.numMipmaps, 5);
    EXPECT_FLOAT_EQ(options.signedDistanceWidth, 2.5f);
    EXPECT_EQ(options.downScaleFactor, FLT_MAX);
    EXPECT_EQ(options.skipMipsExcludeList, (std::vector<std::string>{"maps/trees", "maps/rocks"}));

    struct NumberCase
    {
        std::vector<std::string> words;
        int32_t numMipmaps;
        float signedDistanceWidth;
        float downScaleFactor;
    };
    const NumberCase numbers[] = {
        {{"-numMipmaps", "x"}, 0, FLT_MAX, FLT_MAX},
        {{"-numMipmaps", "max"}, -1, FLT_MAX, FLT_MAX},
        {{"-signedDistanceWidth"}, -1, 0.0f, FLT_MAX},
        {{"-downScaleFactor"}, -1, FLT_MAX, 1.0f},
        {{"-downScaleFactor", "abc"}, -1, FLT_MAX, 0.0f},
    };
    for (const NumberCase& c : numbers)
    {
        std::vector<std::string> words = {"-inputs", a};
        words.insert(words.end(), c.words.begin(), c.words.end());
        ConversionOptions parsed;
        ASSERT_TRUE(command_line_test::parse(words, parsed, error)) << error;
        EXPECT_EQ(parsed.numMipmaps, c.numMipmaps);
        EXPECT_EQ(parsed.signedDistanceWidth, c.signedDistanceWidth);
        EXPECT_EQ(parsed.downScaleFactor, c.downScaleFactor);
    }
}

TEST(TexmongerCommandLine, PositionalFormConvertsFoldersWithDialogs)
{
    ConversionOptions options;
    parsePositionalInputs(command_line_test::withProgram({"a\\b\\..\\c.png", "X:name.png", "//server/x.png"}),
                          options);
    EXPECT_EQ(options.inputs, (std::vector<std::string>{"a/c.png", "name.png", "\\\\server/x.png"}));
    ASSERT_NE(options.arch, nullptr);
    EXPECT_EQ(options.arch->id, TARGET_TYPE_DDS);
    EXPECT_TRUE(options.showDialogs);
    EXPECT_TRUE(options.ignoreTimestamp);
    EXPECT_FALSE(options.recursive);
}

TEST(TexmongerCommandLine, HelpListsEveryOptionValueAndTableRow)
{
    std::string help;
    buildHelpText(help);
    EXPECT_EQ(help.rfind("\nVERSION\n       9.0.0\n\nOPTIONS\n", 0), 0u);
    EXPECT_EQ(help.back(), '\n');
    // Every option of the parser has a line, except -sourceNormalMapFormat, which the help leaves out.
    const char* options[] = {"-help", "-silent", "-abortOnError", "-targetFile <file>", "-inputs <filesOrDirs>",
                             "-recursive", "-sourceFiles <files>", "-arch <arch>", "-textureType <type>",
                             "-format <format>", "-quality <quality>", "-numMipmaps <mipmaps>",
                             "-colorSpace <colorspace>", "-idealOrigin <origin>", "-roughnessChannel <channel>",
                             "-normalMapFiles <files>", "-disableCacheServer", "-singleThreaded",
                             "-mipmapAlphaBoost <bool>", "-signedDistanceWidth <width>", "-downScaleFactor <float>",
                             "-hasExistingMipmaps <bool>", "-skipFirstMipmap", "-ignoreSkipMipmap",
                             "-normalMapFormat <nmFormat>", "-normalizeImage <bool>", "-normalizeMipmaps <bool>",
                             "-preferZeroAlpha <bool>", "-ignoreTimestamp", "-ignoreHash", "-storeWithIdealOrigin",
                             "-skipMipsExcludePaths <list>", "-overwriteNonGenerated", "-printNonGenerated",
                             "-showDialogs"};
    size_t position = 0;
    for (const char* cell : options)
    {
        std::string padded = std::string("\n       ") + cell + std::string(29 - std::string(cell).size(), ' ');
        size_t found = help.find(padded, position);
        ASSERT_NE(found, std::string::npos) << cell;
        position = found + 1;
    }
    EXPECT_EQ(help.find("-sourceNormalMapFormat"), std::string::npos);
    EXPECT_NE(help.find("\n       -help                        print help text\n"), std::string::npos);
    for (const TargetTextureType& type : targetTextureTypes)
    {
        std::string cell = type.name;
        EXPECT_NE(help.find("\n       " + cell + std::string(29 - cell.size(), ' ') + type.description + "\n"),
                  std::string::npos);
    }
    for (const TargetFormat& format : targetFormats)
    {
        std::string cell = format.name;
        EXPECT_NE(help.find("\n       " + cell + std::string(29 - cell.size(), ' ') + format.description + "\n"),
                  std::string::npos);
    }
    EXPECT_NE(help.find("\nSUPPORTED ARGUMENTS FOR -textureType\n       2d\n       2darray\n       3d\n       cube\n"),
              std::string::npos);
    EXPECT_NE(help.find("\nSUPPORTED ARGUMENTS FOR -colorspace\n       srgb\n       linear\n"), std::string::npos);
    EXPECT_NE(help.find("\nCOPYRIGHT\n       "), std::string::npos);
    // Every line of the option section is indented by seven blanks.
    std::istringstream lines(help);
    std::string line;
    while (std::getline(lines, line))
    {
        if (!line.empty() && line[0] == ' ')
        {
            EXPECT_EQ(line.find_first_not_of(' '), 7u) << line;
        }
    }
}

TEST(TexmongerCommandLine, HelpWordIsFoundAnywhere)
{
    EXPECT_TRUE(hasHelpOption(command_line_test::withProgram({"-bogus", "-quality", "-help"})));
    EXPECT_FALSE(hasHelpOption(command_line_test::withProgram({"-Help", "help"})));
}
