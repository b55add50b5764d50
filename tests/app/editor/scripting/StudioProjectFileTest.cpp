// The studio's project file: written new with the editor's script folders, completed (never
// rewritten) when it exists, and replaced when it is not XML.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/editor/scripting/StudioProjectFile.h"
#include "base/io/DomXMLFile.h"
#include "support/TestUtil.h"

namespace studio_project_file_test
{
class StudioProjectFileTest : public ::testing::Test
{
protected:
    std::string projectPath() const { return (work.path() / "EditorScripts.qsp").string(); }
    bool load(DomXMLFile& project) const
    {
        const std::string text = testutil::readFileBytes(projectPath());
        return project.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "EditorScripts.qsp", true);
    }
    std::vector<std::string> listedSources()
    {
        DomXMLFile project;
        std::vector<std::string> sources;
        if (!load(project))
            return sources;
        const uint32_t count = project.getNumChildElements("vantorStudioProject.projectSources");
        for (uint32_t k = 0; k < count; ++k)
        {
            const std::string key = "vantorStudioProject.projectSources.source(" + std::to_string(k) + ")#path";
            const char* value = project.getValue(key.c_str(), false);
            sources.push_back(value != nullptr ? value : "<missing>");
        }
        return sources;
    }

    testutil::TempDir work;
    const std::vector<std::string> sources{"/opt/vantor/scripts/", "/home/u/profile/scripts/", "/data/linked"};
};

TEST_F(StudioProjectFileTest, ANewFileListsTheSourcesAndTheProgramFolder)
{
    ASSERT_TRUE(StudioProjectFile::update(projectPath(), sources, "/opt/vantor/"));
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"no\" ?>\n"
        "<vantorStudioProject type=\"editor\">\n"
        "    <projectName>Vantor Editor</projectName>\n"
        "    <projectSources>\n"
        "        <source path=\"/opt/vantor/scripts/\" />\n"
        "        <source path=\"/home/u/profile/scripts/\" />\n"
        "        <source path=\"/data/linked\" />\n"
        "    </projectSources>\n"
        "    <excludePaths></excludePaths>\n"
        "    <gameUserProfileAppDirectory></gameUserProfileAppDirectory>\n"
        "    <gameSourceDirectory></gameSourceDirectory>\n"
        "    <scriptBinding>/opt/vantor/scriptBinding.xml</scriptBinding>\n"
        "    <launchWorkingDirectory>/opt/vantor/</launchWorkingDirectory>\n"
        "    <launchExecutable>/opt/vantor/editor.exe</launchExecutable>\n"
        "    <launchProfiles></launchProfiles>\n"
        "</vantorStudioProject>";
    EXPECT_EQ(testutil::readFileBytes(projectPath()), expected);
}

TEST_F(StudioProjectFileTest, ASecondRunAddsNothingAndLeavesTheFileAlone)
{
    ASSERT_TRUE(StudioProjectFile::update(projectPath(), sources, "/opt/vantor/"));
    const std::string first = testutil::readFileBytes(projectPath());
    const auto written = std::filesystem::last_write_time(projectPath());
    ASSERT_TRUE(StudioProjectFile::update(projectPath(), sources, "/opt/vantor/"));
    EXPECT_EQ(testutil::readFileBytes(projectPath()), first);
    EXPECT_EQ(std::filesystem::last_write_time(projectPath()), written);
}

TEST_F(StudioProjectFileTest, AnExistingFileKeepsItsEntriesAndGetsTheMissingSourcesAppended)
{
    // The user's own source and one of the editor's folders are listed already.
    ASSERT_TRUE(testutil::writeFileBytes(projectPath(),
                                         "<?xml version=\"1.0\" ?>\n<vantorStudioProject type=\"editor\">"
                                         "<projectSources><source path=\"/mine/\" /><source "
                                         "path=\"/home/u/profile/scripts/\" /></projectSources>"
                                         "<excludePaths>/mine/old/</excludePaths></vantorStudioProject>"));
    ASSERT_TRUE(StudioProjectFile::update(projectPath(), sources, "/opt/vantor/"));
    EXPECT_EQ(listedSources(), (std::vector<std::string>{"/mine/", "/home/u/profile/scripts/", "/opt/vantor/scripts/",
                                                         "/data/linked"}));
    DomXMLFile project;
    ASSERT_TRUE(load(project));
    EXPECT_STREQ(project.getValue("vantorStudioProject.excludePaths", false), "/mine/old/");
}

TEST_F(StudioProjectFileTest, AFileThatIsNoXmlIsReplaced)
{
    ASSERT_TRUE(testutil::writeFileBytes(projectPath(), "<vantorStudioProject><projectSources>"));
    ASSERT_TRUE(StudioProjectFile::update(projectPath(), sources, "/opt/vantor/"));
    EXPECT_EQ(listedSources(), sources);
}
}
