#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/misc/PathUtil.h"
#include "support/TestUtil.h"

namespace path_util_test
{
struct TextCase
{
    const char* input;
    const char* expected;
};

// Sets an environment variable for the test's lifetime.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : mName(name)
    {
        const char* old = std::getenv(name);
        mHadOld = old != nullptr;
        if (mHadOld)
            mOld = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (mHadOld)
            setenv(mName.c_str(), mOld.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName;
    std::string mOld;
    bool mHadOld = false;
};
}

TEST(PathUtil, AbsolutePathKinds)
{
    EXPECT_TRUE(isAbsolutePath("C:/a"));
    EXPECT_TRUE(isAbsolutePath("d:"));
    EXPECT_TRUE(isAbsolutePath("\\\\server\\share"));
    EXPECT_TRUE(isAbsolutePath("/usr/share"));
    EXPECT_FALSE(isAbsolutePath("data/x.dds"));
    EXPECT_FALSE(isAbsolutePath("\\data"));
    EXPECT_FALSE(isAbsolutePath(""));
}

TEST(PathUtil, ConvertToSlashes)
{
    const path_util_test::TextCase cases[] = {
        {"\\\\server\\share\\x", "\\\\server/share/x"},
        {"C:foo", "C:/foo"},
        {"C:", "C:"},
        {"C:\\a\\b", "C:/a/b"},
        {"a\\b/c", "a/b/c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convertToSlashes(c.input), c.expected) << c.input;

    char buffer[] = "C:foo\\bar";
    convertToSlashesInBuffer(buffer);
    EXPECT_STREQ(buffer, "foo/bar");
    char unc[] = "\\\\srv\\x";
    convertToSlashesInBuffer(unc);
    EXPECT_STREQ(unc, "\\\\srv/x");
}

TEST(PathUtil, CanonicalizePath)
{
    const path_util_test::TextCase cases[] = {
        {"C:\\a\\..\\..\\b", "C:/b"},
        {"/..", "/"},
        {"a/../..", ".."},
        {"a/b/", "a/b"},
        {".", "."},
        {"./", "."},
        {"", ""},
        {"\\\\server\\share\\x\\..\\y", "\\\\server/share/y"},
        {"a//b/./c", "a/b/c"},
        {"../../a", "../../a"},
        {"/a/b/../../../c", "/c"},
        {"a/b/../../c/../..", ".."},
    };
    for (const auto& c : cases)
    {
        std::string out = "stale";
        canonicalizePath(c.input, out);
        EXPECT_EQ(out, c.expected) << c.input;
    }
}

TEST(PathUtil, NormalizeFoldsOnlyParentStepsAfterAFolder)
{
    const path_util_test::TextCase cases[] = {
        {"/a/../b", "/b"},
        {"a/../b", "a/../b"},
        {"/a/.b/../c", "/a/.b/../c"},
        {"C:\\x\\y\\..\\z", "C:/x/z"},
        {"/a/b/../../c", "/c"},
    };
    for (const auto& c : cases)
    {
        std::string out;
        normalizePath(c.input, out);
        EXPECT_EQ(out, c.expected) << c.input;
        std::string inPlace = c.input;
        normalizePathInPlace(inPlace);
        EXPECT_EQ(inPlace, c.expected) << c.input;
    }
}

TEST(PathUtil, RemoveParentSteps)
{
    std::string path = "x/name/../y";
    EXPECT_TRUE(removeParentSteps(path));
    EXPECT_EQ(path, "x/y");
    path = "name/../y";
    EXPECT_TRUE(removeParentSteps(path));
    EXPECT_EQ(path, "y");
    path = "../y";
    EXPECT_FALSE(removeParentSteps(path));
    path = "a/b/../../c";
    EXPECT_TRUE(removeParentSteps(path));
    EXPECT_EQ(path, "c");
    path = "a/b../c";
    EXPECT_FALSE(removeParentSteps(path));
}

TEST(PathUtil, ResolveRelativePath)
{
    struct Case
    {
        const char* base;
        const char* relative;
        const char* expected;
    };
    const Case cases[] = {
        {"a/b", "../../../x", "../x"},
        {"C:/a/", "../../x", "C:/a/../../x"},
        {"C:/a/b/", "../c", "C:/a/c"},
        {"C:/a/b/", "./x", "C:/a/b/./x"},
        {"C:/a/b/", ".", "C:/a/b/"},
        {"C:/a/b/", "D:/x", "D:/x"},
        {"/home/u/", "/etc/x", "/etc/x"},
        {"", "x/y", "x/y"},
        {"/data/mods/", "../shared/a.png", "/data/shared/a.png"},
    };
    for (const auto& c : cases)
    {
        std::string out;
        resolveRelativePath(c.base, c.relative, out);
        EXPECT_EQ(out, c.expected) << c.base << " + " << c.relative;
    }
}

TEST(PathUtil, MakeAndRebaseRelativePaths)
{
    std::string out;
    EXPECT_TRUE(makeRelativePath("C:/a/b/", "C:/a/c/d", out));
    EXPECT_EQ(out, "../c/d");
    EXPECT_TRUE(makeRelativePath("C:/a/", "C:/a/x.i3d", out));
    EXPECT_EQ(out, "x.i3d");
    out = "unchanged";
    EXPECT_FALSE(makeRelativePath("C:/a/", "D:/a/x", out));
    EXPECT_FALSE(makeRelativePath("C:/a/", "", out));
    EXPECT_FALSE(makeRelativePath("/a/", "/b/x", out));
    EXPECT_EQ(out, "unchanged");

    EXPECT_TRUE(rebasePath("/old/maps/", "/new/maps/", "/old/textures/t.png", out));
    EXPECT_EQ(out, "/new/textures/t.png");
    out = "unchanged";
    EXPECT_FALSE(rebasePath("C:/old/", "/new/", "D:/x", out));
    EXPECT_EQ(out, "unchanged");
}

TEST(PathUtil, TakingPathsApart)
{
    std::string out;
    getPathFileName("/x/archive.tar.gz", out, false);
    EXPECT_EQ(out, "archive.tar");
    getPathFileName("/x/archive.tar.gz", out, true);
    EXPECT_EQ(out, "archive.tar.gz");
    getPathFileName("/x/.hidden", out, false);
    EXPECT_EQ(out, "");
    getPathFileName("name", out, true);
    EXPECT_EQ(out, "name");

    getPathExtension("/x.y/file", out);
    EXPECT_EQ(out, "");
    getPathExtension("a/b.dds", out);
    EXPECT_EQ(out, ".dds");
    removePathExtension("/x.y/file", out);
    EXPECT_EQ(out, "/x");
    removePathExtension("file", out);
    EXPECT_EQ(out, "file");

    out = "kept";
    getPathDirectory("/file", out);
    EXPECT_EQ(out, "kept");
    getPathDirectory("a/b/c", out);
    EXPECT_EQ(out, "a/b/");
    getPathDirectoryOrEmpty("/file", out);
    EXPECT_EQ(out, "/");
    getPathDirectoryOrEmpty("file", out);
    EXPECT_EQ(out, "");
}

TEST(PathUtil, ConcatPath)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* expected;
    };
    const Case cases[] = {
        {"a/", "/b", "a/b"}, {"", "/b", "b"}, {"a", "b", "a/b"}, {"a\\", "b", "a\\b"}, {"a", "", "a"}, {"", "", ""},
    };
    for (const auto& c : cases)
    {
        std::string out;
        concatPath(out, c.first, c.second);
        EXPECT_EQ(out, c.expected) << c.first << " + " << c.second;
    }
}

TEST(PathUtil, ProgramFolderDropsPlatformOutputFolder)
{
    EXPECT_EQ(getProgramFolderOfExecutable("/opt/vantor/bin/x64/editor"), "/opt/vantor/bin/");
    EXPECT_EQ(getProgramFolderOfExecutable("/opt/vantor/bin/X86/editor"), "/opt/vantor/bin/");
    EXPECT_EQ(getProgramFolderOfExecutable("/opt/vantor/x640/editor"), "/opt/vantor/x640/");
    EXPECT_EQ(getProgramFolderOfExecutable("/opt/vantor/bin/editor"), "/opt/vantor/bin/");

    std::string folder;
    ASSERT_TRUE(getApplicationDirectory(folder));
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    ASSERT_TRUE(getCurrentDirectory(folder));
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.find("//"), std::string::npos);
}

TEST(PathUtil, DocumentsFolderFindsMyGamesInAnyCase)
{
    testutil::TempDir home;
    path_util_test::ScopedEnv homeEnv("HOME", home.path().string());
    path_util_test::ScopedEnv configEnv("XDG_CONFIG_HOME", home.file("config"));
    path_util_test::ScopedEnv dataEnv("XDG_DATA_HOME", home.file("data"));
    std::filesystem::create_directories(home.path() / "config");
    ASSERT_TRUE(testutil::writeFileBytes(home.path() / "config/user-dirs.dirs",
                                         "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"));

    std::string out;
    ASSERT_TRUE(getUserDocumentsDirectory(out, true, true));
    EXPECT_EQ(out, home.file("data") + "/");

    ASSERT_TRUE(getUserDocumentsDirectory(out, false, false));
    EXPECT_EQ(out, home.file("Dokumente") + "/My Games/");
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Dokumente/My Games"));

    ASSERT_TRUE(getUserDocumentsDirectory(out, false, true));
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "Dokumente/My Games"));

    std::filesystem::rename(home.path() / "Dokumente/My Games", home.path() / "Dokumente/my games");
    ASSERT_TRUE(getUserDocumentsDirectory(out, false, true));
    EXPECT_EQ(out, home.file("Dokumente") + "/my games/");
}

TEST(PathUtil, GameInstallFolderFromEnvironment)
{
    path_util_test::ScopedEnv env("TILLWRIGHT2025_INSTALL_LOCATION", "/games/Tillwright 2025");
    std::string out;
    ASSERT_TRUE(getGameInstallDirectory(out));
    EXPECT_EQ(out, "/games/Tillwright 2025/");
    unsetenv("TILLWRIGHT2025_INSTALL_LOCATION");
    out = "unchanged";
    EXPECT_FALSE(getGameInstallDirectory(out));
    EXPECT_EQ(out, "unchanged");
}
