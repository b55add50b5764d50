#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/3d/shader/ChunkedBuffer.h"
#include "base/3d/shader/Preprocessor.h"
#include "base/3d/shader/ShaderPreprocessor.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestMemoryFiles.h"
#include "support/TestUtil.h"

namespace shader_preprocessor_test
{
// Serves shader files from a folder for the fixture's lifetime: include names are relative to the
// file loaders' roots.
class FolderLoader
{
public:
    explicit FolderLoader(const std::string& root) : mLoader(new NativeFileLoader(0, root.c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~FolderLoader()
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

private:
    NativeFileLoader* mLoader;
};

// A file that claims more bytes than it delivers.
class ShortFile : public File
{
public:
    bool isOpen() override { return true; }
    uint32_t getType() override { return TYPE_STREAM; }
    uint32_t read(void* buffer, uint32_t size) override
    {
        uint32_t n = mDelivered ? 0 : (size < 3 ? size : 3);
        std::memcpy(buffer, "abc", n);
        mDelivered = true;
        return n;
    }
    uint32_t write(const void*, uint32_t) override { return IO_ERROR; }
    bool seek(uint64_t) override { return false; }
    int64_t tell() override { return 0; }
    int64_t getSize() override { return 10; }
    bool isEof() override { return mDelivered; }
    int64_t getModificationTime() override { return 0; }

private:
    bool mDelivered = false;
};

class ShortFileLoader : public testutil::MemoryLoaderBase
{
public:
    File* openFile(const char* path, int32_t, bool, bool) override
    {
        return std::strcmp(path, "short.qsl") == 0 ? new ShortFile() : nullptr;
    }
    bool fileExists(const char* path, bool) override { return std::strcmp(path, "short.qsl") == 0; }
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
        {"/abs/x.qsl", true, "shared/a.qsl", "/abs/x.qsl"},
        {"../../y.qsl", true, "/abs/b.qsl", "/abs/../../y.qsl"},
        {"../y.qsl", true, "/abs/sub/b.qsl", "/abs/y.qsl"},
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
    shader_preprocessor_test::FolderLoader loader(dir.file(""));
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

TEST(ShaderPreprocessor, IncompletelyReadFileFailsTheInclude)
{
    auto* loader = new shader_preprocessor_test::ShortFileLoader();
    FileManager::getInstance().addFileLoader(loader);
    std::string text;
    EXPECT_FALSE(loadShaderSourceFile("short.qsl", text));
    EXPECT_EQ(text, "");
    testutil::CaptureLogSink sink;
    std::string out;
    EXPECT_FALSE(shader_preprocessor_test::preprocess("#include <short.qsl>\n", out));
    EXPECT_EQ(sink.all(), "Error: temp_program.qsl(1). #include file not found: short.qsl.\n");
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;
}

TEST(ShaderPreprocessor, FileInputLosesCarriageReturnsMemoryInputKeepsThem)
{
    testutil::TempDir dir;
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "in.qsl", "a\r\n#define X 1\r\nX\r\n"));
    shader_preprocessor_test::FolderLoader loader(dir.file(""));
    std::unique_ptr<File> file(FileManager::getInstance().openFile("in.qsl", 0, false));
    ASSERT_TRUE(file);

    for (bool fromFile : {true, false})
    {
        PreprocessorOptions options;
        ShaderPreprocessor::fillOptions(options, false);
        options.inputName = options.outputName = "in.qsl";
        const std::string memory = "a\r\nb\r\n";
        if (fromFile)
            options.inputFile = file.get();
        else
        {
            options.inputText = memory.data();
            options.inputLength = uint32_t(memory.size());
        }
        ChunkedBuffer buffer;
        options.output = &buffer;
        std::string out;
        {
            Preprocessor preprocessor(options);
            ASSERT_TRUE(preprocessor.run());
        }
        buffer.moveToString(out);
        EXPECT_EQ(out, fromFile ? "a\n\n1\n" : "a\r\nb\r\n");
    }
}
