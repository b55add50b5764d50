#include <gtest/gtest.h>

#include "base/3d/renderer/NativeTextureFilename.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

TEST(NativeTextureFilename, ReplacesTheExtensionWhenTheNativeFileExists)
{
    testutil::TempDir dir;
    std::string root = dir.file("") + "/";
    auto* native = new NativeFileLoader(0, root.c_str());
    FileManager::getInstance().addFileLoader(native);
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "grass.dds", "DDS "));

    struct Case
    {
        std::string name;
        bool found;
        std::string native;
    };
    const Case cases[] = {
        {root + "grass.png", true, root + "grass.dds"},
        {root + "grass.dds", true, root + "grass.dds"},
        {root + "stone.png", false, root + "stone.png"},
        {root + "grass", false, root + "grass"},
    };
    for (const Case& c : cases)
    {
        std::string out = "unchanged";
        EXPECT_EQ(findNativeTextureFilename(c.name.c_str(), out), c.found) << c.name;
        EXPECT_EQ(out, c.found ? c.native : std::string("unchanged")) << c.name;
        EXPECT_EQ(getNativeTextureFilename(c.name.c_str()), c.native) << c.name;
    }
    FileManager::getInstance().removeFileLoader(native);
    delete native;
}
