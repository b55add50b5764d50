// The named bit flags of the game's data files: bit names, presets by value or by flags, and the
// lists left as they were when the file cannot be read.
#include <gtest/gtest.h>

#include "app/editor/core/EditorFlagDefinitions.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

namespace editor_flag_definitions_test
{
class FlagDefinitions : public ::testing::Test
{
protected:
    void SetUp() override { FileManager::getInstance().addFileLoader(&loader); }
    void TearDown() override { FileManager::getInstance().removeFileLoader(&loader); }

    // Reads the definition below "flags" of a file holding the given elements.
    bool load(const std::string& elements)
    {
        const std::filesystem::path path = folder.path() / "flags.xml";
        EXPECT_TRUE(testutil::writeFileBytes(path, "<root><flags>" + elements + "</flags></root>"));
        return EditorUtil::loadFlagDefinitions(path.string().c_str(), "root.flags", names, presets);
    }

    testutil::TempDir folder;
    NativeFileLoader loader{0, ""};
    std::vector<std::string> names;
    std::vector<FlagPreset> presets;
};

TEST_F(FlagDefinitions, BitsAreNamedByAcceptedNumbersBelow32)
{
    ASSERT_TRUE(load("<flag bit=\"0\" name=\"A\"/><flag bit=\"32\" name=\"B\"/><flag bit=\"-1\" name=\"C\"/>"
                     "<flag bit=\"abc\" name=\"D\"/><flag bit=\"0x1F\" name=\"E\"/><flag bit=\"3.0\" name=\"F\"/>"
                     "<flag bit=\"4x\" name=\"G\"/><flag bit=\"5\"/><flag bit=\"0\" name=\"A2\"/>"));
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(names[0], "A2");
    EXPECT_EQ(names[31], "E");
    EXPECT_EQ(names[3], "F");
    EXPECT_EQ(names[4], "");
    EXPECT_EQ(names[5], "");
    EXPECT_TRUE(presets.empty());
}

TEST_F(FlagDefinitions, PresetsTakeTheirSetsFromValuesOrFlags)
{
    ASSERT_TRUE(load("<flag bit=\"1\" name=\"ONE\"/><flag bit=\"2\" name=\"TWO\"/>"
                     "<preset name=\"byValue\"><group value=\"0xFF00FF\"><flag bit=\"1\"/></group>"
                     "<mask value=\"3\"/></preset>"
                     "<preset><group value=\"1\"/><mask value=\"1\"/></preset>"
                     "<preset name=\"byFlags\"><group><flag name=\"nobody\"/><flag bit=\"33\"/></group>"
                     "<mask><flag name=\"TWO\"/><flag name=\"ONE\"/></mask></preset>"
                     "<preset name=\"noMask\"><group value=\"1\"/></preset>"
                     "<preset name=\"last\"><group><flag name=\"ONE\"/></group><mask value=\"0\"/></preset>"));
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_EQ(presets[0].name, "byValue");
    EXPECT_EQ(presets[0].group, 0xFF00FFu);
    EXPECT_EQ(presets[0].mask, 3u);
    // Bit 33 is bit 1; the unresolved name before it does not matter since the last one resolved.
    EXPECT_EQ(presets[1].name, "byFlags");
    EXPECT_EQ(presets[1].group, 0x2u);
    EXPECT_EQ(presets[1].mask, 0x6u);
    EXPECT_EQ(presets[2].name, "last");
    EXPECT_EQ(presets[2].group, 0x2u);
}

TEST_F(FlagDefinitions, AnUnresolvedLastGroupFlagEndsThePresetList)
{
    ASSERT_TRUE(load("<flag bit=\"1\" name=\"ONE\"/>"
                     "<preset name=\"first\"><group value=\"1\"/><mask value=\"1\"/></preset>"
                     "<preset name=\"broken\"><group><flag bit=\"1\"/><flag name=\"nobody\"/></group>"
                     "<mask value=\"1\"/></preset>"
                     "<preset name=\"after\"><group value=\"1\"/><mask value=\"1\"/></preset>"));
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0].name, "first");
}

TEST_F(FlagDefinitions, ASecondCallAppendsPresetsAndKeepsNamesTheFileLacks)
{
    ASSERT_TRUE(load("<flag bit=\"1\" name=\"ONE\"/><preset name=\"p\"><group value=\"1\"/><mask value=\"2\"/>"
                     "</preset>"));
    ASSERT_TRUE(load("<flag bit=\"2\" name=\"TWO\"/><preset name=\"p\"><group value=\"1\"/><mask value=\"2\"/>"
                     "</preset>"));
    EXPECT_EQ(names[1], "ONE");
    EXPECT_EQ(names[2], "TWO");
    EXPECT_EQ(presets.size(), 2u);

    names = {"kept"};
    presets.clear();
    const std::string missing = (folder.path() / "missing.xml").string();
    EXPECT_FALSE(EditorUtil::loadFlagDefinitions(missing.c_str(), "root.flags", names, presets));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    EXPECT_TRUE(presets.empty());
}
} // namespace editor_flag_definitions_test
