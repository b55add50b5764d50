#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/3d/shader/ChunkedBuffer.h"
#include "base/3d/shader/Preprocessor.h"
#include "base/3d/shader/ShaderPreprocessor.h"
#include "support/CaptureLogSink.h"

namespace preprocessor_test
{
// Runs the shader configuration over a text named temp_program.qsl, with includes served from
// a map instead of files.
struct Run
{
    bool ok = false;
    std::string out;
};

Run preprocessText(const std::string& text, const std::map<std::string, std::string>& files = {},
                   bool warnings = false, bool includesOnly = false, const char* outputName = "temp_program.qsl")
{
    PreprocessorOptions options;
    ShaderPreprocessor::fillOptions(options, includesOnly);
    options.inputName = "temp_program.qsl";
    options.outputName = outputName;
    options.inputText = text.data();
    options.inputLength = uint32_t(text.size());
    options.warnings = warnings;
    options.includeCallback = [&files](const char* path, bool, const char*, std::string& out, std::string&) {
        auto it = files.find(path);
        if (it == files.end())
            return false;
        out = it->second;
        return true;
    };
    ChunkedBuffer buffer;
    options.output = &buffer;
    Run run;
    {
        Preprocessor preprocessor(options);
        run.ok = preprocessor.run();
    }
    buffer.moveToString(run.out);
    return run;
}

std::string nestedIfs(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "#if 1\n";
    text += "x\n";
    for (int i = 0; i < count; ++i)
        text += "#endif\n";
    return text;
}

struct Case
{
    const char* name;
    const char* input;
    const char* output;
};
}

TEST(Preprocessor, ExpandsAndPassesTextThrough)
{
    const preprocessor_test::Case cases[] = {
        {"define pads its line", "a\n#define X 1\nX", "a\n\n1"},
        {"directive on first line", "#define X 2\nX", "\n2"},
        {"unknown directive passes", "#pragma once\nx", "#pragma once\nx"},
        {"name glued to parenthesis is no directive", "#if(1)\n", "#if(1)\n"},
        {"macro only at chunk start", "#define X 1\nfooX X", "\nfooX 1"},
        {"no-parameter macro leaves the list as text", "#define X 1\nX(2)", "\n1(2)"},
        {"line comment keeps its newline", "a // note\nb", "a \nb"},
        {"block comment keeps the numbering", "a /* 1\n2 */ b\nc", "a \n b\nc"},
        {"strings pass unchanged", "\"x // y\" 'z'", "\"x // y\" 'z'"},
        {"backslash-newline leaves text, numbering kept", "a\\\nb", "a\nb"},
        {"backslash joins directive arguments", "#define X 1 \\\n+ 2\nX", "\n\n1 + 2"},
        {"backslash elsewhere quotes the next byte", "a\\+b\\", "a+b"},
        {"false block gives empty lines", "#if 0\na\nb\n#endif\nc", "\n\n\n\nc"},
        {"if -1 is false", "#if -1\na\n#else\nb\n#endif", "\n\n\nb\n"},
        {"elif chain", "#if 0\na\n#elif 1\nb\n#else\nc\n#endif", "\n\n\nb\n\n\n"},
        {"else after taken elif keeps skipping", "#if 0\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif", "\n\nb\n\n\n\n\n"},
        {"else in skipped block changes nothing", "#if 0\n#if 1\n#else\na\n#endif\n#endif\nz", "\n\n\n\n\n\nz"},
        {"else without if is ignored", "#else\na", "\na"},
        {"ifdef and ifndef", "#define A\n#ifdef A\n1\n#endif\n#ifndef A\n2\n#endif", "\n\n1\n\n\n\n"},
        {"defined needs parentheses", "#define A\n#if defined(A) && !defined(B)\nyes\n#endif\ndefined B",
         "\n\nyes\n\ndefined B"},
        {"undef", "#define A 1\n#undef A\nA", "\n\nA"},
        {"named parameters", "#define ADD(a, b) ((a)+(b))\nADD(1, x*2)", "\n((1)+( x*2))"},
        {"numbered references", "#define F() [#2|#1]\nF(a,b)", "\n[b|a]"},
        {"missing arguments expand to nothing", "#define F(a,b) <a,b>\nF(1)", "\n<1,>"},
        {"nested calls in arguments", "#define I(a) a\n#define T 3\nI(I(T))", "\n\n3"},
        {"commas inside strings and parentheses", "#define I(a) [a]\nI(\"a,b\") I((c,d))", "\n[\"a,b\"] [(c,d)]"},
        {"eval writes the value", "#define N 4\n#eval N*2+1\n", "\n9\n"},
        {"eval of text writes the expansion", "#define N x\n#eval N y\n", "\nx y\n"},
        {"defeval freezes the expansion", "#define A 1\n#defeval B A\n#undef A\nB", "\n\n\n1"},
        {"defeval of #undefeval keeps the macro", "#define B 7\n#defeval B #undefeval\nB", "\n\n7"},
        {"for writes its body per value", "#for i=1,3 v[i];\n", "v[1];v[2];v[3];\n"},
        {"for counts down", "#for (i=3,1,-1) <i>\n", "<3><2><1>\n"},
        {"for with expanded bounds", "#define N 2\n#for k=0,N k\n", "\n012\n"},
        {"for body in parentheses", "#for i=1,2 (i )\n", "1 2 \n"},
        {"for stops at the top of the range", "#for i=2147483646,2147483647 <i>\n", "<2147483646><2147483647>\n"},
        {"for in a false block", "#if 0\n#for i=1,3 i\n#endif\nz", "\n\n\nz"},
        {"line works in a false block", "a\nb\n#if 0\n#line 2\n#endif\nz",
         "a\nb\n\n#line \"temp_program.qsl\" 1\n\n\nz"},
    };
    for (const auto& c : cases)
    {
        testutil::CaptureLogSink sink;
        preprocessor_test::Run run = preprocessor_test::preprocessText(c.input);
        EXPECT_TRUE(run.ok) << c.name << "\n" << sink.all();
        EXPECT_EQ(run.out, c.output) << c.name;
    }
}

TEST(Preprocessor, IncludesOnlyModeLeavesOtherDirectivesAndComments)
{
    std::map<std::string, std::string> files = {{"inc.qsl", "int b;"}};
    preprocessor_test::Run run =
        preprocessor_test::preprocessText("#define X 1\n// c\n#include <inc.qsl>\nX", files, false, true);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "#define X 1\n// c\n\n#line \"inc.qsl\" 1\nint b;\n#line \"temp_program.qsl\" 3\n\nX");
}

TEST(Preprocessor, IncludesWriteMarkersOnEntryAndResume)
{
    std::map<std::string, std::string> files = {{"lib/a.qsl", "#define A 5\r\nint a;\r\n"}};
    preprocessor_test::Run run = preprocessor_test::preprocessText("x\n#include \"lib/a.qsl\"\nA", files);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "x\n\n#line \"lib/a.qsl\" 1\n\nint a;\n#line \"temp_program.qsl\" 2\n\n5");
}

TEST(Preprocessor, LineDirectivesRenameAndRenumber)
{
    preprocessor_test::Run run = preprocessor_test::preprocessText("#line \"other.qsl\" 10\na\n#pushline\n#line 14\nb\n"
                                                                   "#popline\nc");
    ASSERT_TRUE(run.ok);
    // Forward jumps in the same file are padded; backward ones need a marker.
    EXPECT_EQ(run.out, "#line \"other.qsl\" 9\n\na\n\n\n\nb\n#line \"other.qsl\" 10\n\nc");
}

TEST(Preprocessor, OutputNameDifferentFromInputStartsWithAMarker)
{
    preprocessor_test::Run run = preprocessor_test::preprocessText("#define A 1\nA", {}, false, false, "");
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.out, "#line \"temp_program.qsl\" 1\n\n1");
}

TEST(Preprocessor, NestingOfConditionalsIsBounded)
{
    {
        testutil::CaptureLogSink sink;
        preprocessor_test::Run run = preprocessor_test::preprocessText(preprocessor_test::nestedIfs(49));
        EXPECT_TRUE(run.ok) << sink.all();
    }
    testutil::CaptureLogSink sink;
    preprocessor_test::Run run = preprocessor_test::preprocessText(preprocessor_test::nestedIfs(50));
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(sink.all(), "Error: temp_program.qsl(50). too many nested #ifs.\n");
    EXPECT_NE(run.out.find("Preprocessor failed, check log"), std::string::npos);
}

TEST(Preprocessor, ErrorsFailTheRunWithTheirLine)
{
    const preprocessor_test::Case cases[] = {
        {"missing include", "#include \"missing.qsl\"\n",
         "Error: temp_program.qsl(1). #include file not found: missing.qsl.\n"},
        {"endif without if", "a\n#endif\n", "Error: temp_program.qsl(2). #endif without #if.\n"},
        {"elif without if", "#elif 1\n", "Error: temp_program.qsl(1). #elif without #if.\n"},
        {"bad condition", "\n\n#if foo bar\n#endif\n",
         "Error: temp_program.qsl(3). failed to compute arithmetic evalulation: foo bar.\n"},
        {"define without identifier", "#define +x 2\n", "Error: temp_program.qsl(1). #define requires an identifier.\n"},
        {"define with bad parameter", "#define F(a, +) a\n",
         "Error: temp_program.qsl(1). #define with named args needs identifiers as arg names.\n"},
        {"undef without identifier", "#undef (x)\n", "Error: temp_program.qsl(1). #undef requires an identififier.\n"},
        {"ifdef without identifier", "#ifdef a+b\n#endif\n",
         "Error: temp_program.qsl(1). #ifdef requires an identififier.\n"},
        {"missing argument", "#ifdef\n#endif\n",
         "Error: temp_program.qsl(1). missing argument in meta macro.\n"
         "Error: temp_program.qsl(1). #ifdef requires an identififier.\n"},
        {"for with one parameter", "#for i=1,2\n",
         "Error: temp_program.qsl(1). #for needs 2 parameters.\n"},
        {"for with step 0", "#for i=1,2,0 x\n", "Error: temp_program.qsl(1). #for invalid param format.\n"},
        {"for without comma", "#for i=1 x\n", "Error: temp_program.qsl(1). #for invalid param format.\n"},
        {"popline without pushline", "#popline\n", "Error: temp_program.qsl(1). #popline is mismatched.\n"},
        {"unfinished string", "a\n\"abc", "Error: temp_program.qsl(2). input ended while scanning a comment/string.\n"},
        {"unfinished directive argument", "#if (1\n", "Error: temp_program.qsl(1). unfinished macro argument.\n"},
        {"recursive macro", "#define X X\nX", "Error: temp_program.qsl(2). macro or include nesting too deep.\n"},
        {"include path ends at a blank", "#include \"my file.qsl\"\n",
         "Error: temp_program.qsl(1). #include file not found: my.\n"},
    };
    for (const auto& c : cases)
    {
        testutil::CaptureLogSink sink;
        preprocessor_test::Run run = preprocessor_test::preprocessText(c.input);
        EXPECT_FALSE(run.ok) << c.name;
        EXPECT_EQ(sink.all(), c.output) << c.name;
        EXPECT_NE(run.out.find("Preprocessor failed, check log"), std::string::npos) << c.name;
    }
}

TEST(Preprocessor, ErrorInsideIncludeLeavesFailureTextTwice)
{
    std::map<std::string, std::string> files = {{"bad.qsl", "ok\n#endif\n"}};
    testutil::CaptureLogSink sink;
    preprocessor_test::Run run = preprocessor_test::preprocessText("#include <bad.qsl>\nafter", files);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(sink.all(), "Error: bad.qsl(2). #endif without #if.\n");
    size_t first = run.out.find("Preprocessor failed, check log");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(run.out.find("Preprocessor failed, check log", first + 1), std::string::npos);
    EXPECT_EQ(run.out.find("after"), std::string::npos);
}

TEST(Preprocessor, IncludeOfItselfFailsInsteadOfRecursingForever)
{
    std::map<std::string, std::string> files = {{"self.qsl", "x\n#include <self.qsl>\n"}};
    testutil::CaptureLogSink sink;
    preprocessor_test::Run run = preprocessor_test::preprocessText("#include <self.qsl>\n", files);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(sink.all(), "Error: self.qsl(2). macro or include nesting too deep.\n");
}

TEST(Preprocessor, WarningsOnlyWhenEnabled)
{
    const preprocessor_test::Case cases[] = {
        {"undef", "#define A 1\n#undef A B\n", "Warning: temp_program.qsl(2). extra argument to #undef ignored.\n"},
        {"ifdef", "#ifdef A B\n#endif\n", "Warning: temp_program.qsl(1). extra argument to #ifdef ignored.\n"},
        {"ifndef", "#ifndef A B\n#endif\n", "Warning: temp_program.qsl(1). extra argument to #ifndef ignored.\n"},
        {"endif", "#if 1\n#endif x\n", "Warning: temp_program.qsl(2). extra argument to #endif ignored.\n"},
        {"else", "#if 1\n#else x\n#endif\n", "Warning: temp_program.qsl(2). extra argument to #else ignored.\n"},
        {"defined redefined", "#define defined 1\n#if 1\n#endif\n",
         "Warning: temp_program.qsl(2). macro defined() already defined.\n"},
        {"unclosed character literal", "it's\nx\n",
         "Warning: temp_program.qsl(1). possible comment/string termination problem.\n"},
    };
    for (const auto& c : cases)
    {
        {
            testutil::CaptureLogSink sink;
            EXPECT_TRUE(preprocessor_test::preprocessText(c.input).ok) << c.name;
            EXPECT_EQ(sink.all(), "") << c.name;
        }
        testutil::CaptureLogSink sink;
        EXPECT_TRUE(preprocessor_test::preprocessText(c.input, {}, true).ok) << c.name;
        EXPECT_EQ(sink.all(), c.output) << c.name;
    }
}

TEST(Preprocessor, NoInputFailsWithoutOutput)
{
    PreprocessorOptions options;
    ShaderPreprocessor::fillOptions(options, false);
    options.inputName = "none.qsl";
    ChunkedBuffer buffer;
    options.output = &buffer;
    testutil::CaptureLogSink sink;
    Preprocessor preprocessor(options);
    EXPECT_FALSE(preprocessor.run());
    EXPECT_EQ(sink.all(), "Error: none.qsl(1). no input data set.\n");
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(CharSet, BuildsRangesAndRejectsClasses)
{
    CharSet set;
    EXPECT_TRUE(set.build("a-c_\x07"));
    for (unsigned char c : std::string("abc_0123456789"))
        EXPECT_TRUE(set.contains(c)) << c;
    EXPECT_FALSE(set.contains('d'));
    testutil::CaptureLogSink sink;
    CharSet bad;
    EXPECT_FALSE(bad.build("\x02"));
    EXPECT_FALSE(bad.build("\x81"));
    EXPECT_EQ(sink.all(), "Warning: Special sequence not allowed in charset specifications.\n"
                          "Warning: Negated special sequences not allowed in charset specifications.\n");
}

TEST(Preprocessor, ArbitraryInputEndsWithoutCrashing)
{
    // Fragments chosen to hit directives, calls, comments, strings and quotes in odd orders.
    const char* fragments[] = {"#define ", "#undef ", "#if ", "#elif ", "#else", "#endif", "#for ", "#eval ",
                               "#defeval ", "#line ", "#pushline", "#popline", "#include ", "X", "F", "(", ")",
                               ",", "\\", "\n", "\"", "'", "/*", "*/", "//", " ", "#1", "#", "1", "i=0,2",
                               "defined", "<", ">", "-", "0x", "a"};
    const size_t fragmentCount = sizeof(fragments) / sizeof(fragments[0]);
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    testutil::CaptureLogSink sink; // keeps the expected error messages out of the test output
    for (int round = 0; round < 3000; ++round)
    {
        std::string text = "#define F(a,b) a b #1\n#define X F(1,2)\n";
        uint32_t length = 1 + next() % 40;
        for (uint32_t i = 0; i < length; ++i)
            text += fragments[next() % fragmentCount];
        preprocessor_test::Run run = preprocessor_test::preprocessText(text);
        if (!run.ok)
        {
            EXPECT_NE(run.out.find("Preprocessor failed, check log"), std::string::npos) << text;
        }
        sink.clear();
    }
}
