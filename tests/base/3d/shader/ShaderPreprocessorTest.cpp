#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/3d/shader/ShaderPreprocessor.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace shader_preprocessor_test
{
// Makes a folder the working directory for the fixture's lifetime: shader include names are
// relative to the file loaders' root.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::filesystem::path& path) : mPrevious(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingDirectory() { std::filesystem::current_path(mPrevious); }

private:
    std::filesystem::path mPrevious;
};

bool preprocess(const std::string& text, std::string& out)
{
    return ShaderPreprocessor::preprocess(uint32_t(text.size()), text.data(), out, false, "temp_program.qsl",
                                          "temp_program.qsl");
}
}

TEST(ShaderPreprocessor, AppendsResultOnlyOnSuccess)
{
    std::string out = "keep:";
    EXPECT_TRUE(shader_preprocessor_test::preprocess("a\n#define X 1\nX", out));
    EXPECT_EQ(out, "keep:a\n\n1");

    testutil::CaptureLogSink sink;
    out = "keep:";
    EXPECT_FALSE(shader_preprocessor_test::preprocess("#include \"missing.qsl\"\n", out));
    EXPECT_EQ(out, "keep:");
    EXPECT_EQ(sink.all(), "Error: temp_program.qsl(1). #include file not found: missing.qsl.\n");
}

TEST(ShaderPreprocessor, ResolvesQuotedIncludesAgainstTheIncluder)
{
    struct Case
    {
        const char* name;
        bool quoted;
        const char* includer;
        const char* resolved;
    };
    const Case cases[] = {
        {"../common.qsl", true, "shared/shader/lib/a.qsl", "shared/shader/common.qsl"},
        {"../../x.qsl", true, "lib/a.qsl", "../x.qsl"},
        {"b.qsl", true, "shared/shader/a.qsl", "shared/shader/b.qsl"},
        {"b.qsl", true, "a.qsl", "b.qsl"},
        {"../b.qsl", false, "shared/shader/a.qsl", "../b.qsl"},
        {"shared/shader/x.qsl", false, "lib/a.qsl", "shared/shader/x.qsl"},
        {".", true, "shared/a.qsl", "shared/"},
        {"C:/abs.qsl", true, "shared/a.qsl", "C:/abs.qsl"},
        {"\\\\server\\x.qsl", true, "shared/a.qsl", "\\\\server\\x.qsl"},
        {"../../y.qsl", true, "C:/a/b.qsl", "C:/a/../../y.qsl"},
        {"../../../z.qsl", true, "a/b/c.qsl", "../z.qsl"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveShaderIncludePath(c.name, c.quoted, c.includer), c.resolved) << c.name << " from " << c.includer;
}

TEST(ShaderPreprocessor, DollarIncludesUseTheGamePathAndSetTheFlag)
{
    ShaderPreprocessor::setGamePathIncludeFlag(false);
    ShaderPreprocessor::setGameInstallationPath("");
    EXPECT_EQ(resolveShaderIncludePath("$data/x.qsl", true, "a/b.qsl"), "data/x.qsl");
    EXPECT_TRUE(ShaderPreprocessor::getGamePathIncludeFlag());
    ShaderPreprocessor::setGameInstallationPath("/games/demo/");
    EXPECT_EQ(resolveShaderIncludePath("$data/x.qsl", true, "a/b.qsl"), "/games/demo/data/x.qsl");
    ShaderPreprocessor::setGameInstallationPath("");
    ShaderPreprocessor::setGamePathIncludeFlag(false);
}

TEST(ShaderPreprocessor, IncludesFilesRelativeToTheIncluder)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "shared/shader/lib");
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "shared/shader/common.qsl", "#define COMMON 3\r\n"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "shared/shader/lib/a.qsl",
                                         "#include \"../common.qsl\"\nint a = COMMON;\n"));
    shader_preprocessor_test::WorkingDirectory cwd(dir.path());
    std::string out;
    testutil::CaptureLogSink sink;
    ASSERT_TRUE(shader_preprocessor_test::preprocess("#include <shared/shader/lib/a.qsl>\nint b;", out))
        << sink.all();
    EXPECT_EQ(out, "\n#line \"shared/shader/lib/a.qsl\" 1\n"
                   "\n#line \"shared/shader/common.qsl\" 1\n"
                   "\n#line \"shared/shader/lib/a.qsl\" 1\n"
                   "\nint a = 3;\n"
                   "#line \"temp_program.qsl\" 1\n"
                   "\nint b;");
}
