// The savegame store as scripts use it: list, info, write, read, delete and the cloud functions
// that a local store answers itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/io/net/GenericSaveGameUtil.h"
#include "support/EngineScriptFixture.h"
#include "support/TestUtil.h"

namespace savegame_script_functions_test
{
class SavegameScriptTest : public testutil::EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        ASSERT_TRUE(run("calls = {}\n"
                        "function cb(...) local parts = {} for i, v in ipairs({...}) do parts[i] = tostring(v) end\n"
                        "  calls[#calls + 1] = table.concat(parts, ' ') end\n"
                        "Slot = {name = 'S'}\n"
                        "function Slot:done(code) calls[#calls + 1] = self.name .. code end\n")
                        .empty());
    }

    std::string calls()
    {
        std::string text = eval("table.concat(calls, '|')");
        run("calls = {}");
        return text;
    }

    std::string slot(int index) const { return mUserFolder + "savegame" + std::to_string(index); }

    void makeSavegame(int index, const std::string& summary)
    {
        std::filesystem::create_directories(slot(index));
        testutil::writeFileBytes(slot(index) + "/careerSavegame.xml", summary);
    }
};
}

using namespace savegame_script_functions_test;

TEST_F(SavegameScriptTest, ListHoldsTheSlotsWithASummaryInSlotOrder)
{
    makeSavegame(7, "<career seven/>");
    makeSavegame(3, "<career three/>");
    // A folder without a summary and a summary outside the slot range are no savegames.
    std::filesystem::create_directories(slot(5));
    makeSavegame(31, "<career/>");
    run("saveUpdateList('cb')");
    EXPECT_EQ(calls(), "0");
    EXPECT_EQ(eval("saveGetNumOfSaveGames()"), "2");
    EXPECT_EQ(eval("saveGetInfo(0)"), "3, <career three/>, , Unused, false");
    EXPECT_EQ(eval("saveGetInfo(1)"), "7, <career seven/>, , Unused, false");
    for (const char* position : {"2", "-1"})
        EXPECT_EQ(eval(std::string("saveGetInfo(") + position + ")"), "-1, , , , false") << position;
    EXPECT_EQ(eval("saveGetInfoById(7)"), "<career seven/>, , Unused, false");
    EXPECT_EQ(eval("saveGetInfoById(5)"), ", , , false");
    // A target gets the call as its method.
    run("saveUpdateList('done', Slot)");
    EXPECT_EQ(calls(), "S0");
}

TEST_F(SavegameScriptTest, WriteGoesIntoAFreshFolderThatReplacesTheSlotOnFinish)
{
    makeSavegame(3, "<old/>");
    testutil::writeFileBytes(slot(3) + "/vehicles.xml", "old vehicles");
    run("saveUpdateList('cb')");
    calls();

    run("saveWriteSavegameStart(3, 'ignored', 0, 'cb')");
    const std::string writeFolder = slot(3) + GenericSaveGameUtil::WRITE_FOLDER_SUFFIX;
    EXPECT_EQ(calls(), "0 " + writeFolder);
    // The old savegame is untouched while the new one is written.
    EXPECT_EQ(testutil::readFileBytes(slot(3) + "/vehicles.xml"), "old vehicles");
    EXPECT_EQ(testutil::listFolder(writeFolder).size(), 0u);
    testutil::writeFileBytes(writeFolder + "/farms.xml", "new farms");

    // Busy until finished.
    run("saveWriteSavegameStart(4, '', 0, 'cb') saveReadSavegameStart(3, 'cb') saveDeleteSavegame(3, 'cb')");
    EXPECT_EQ(calls(), "11|11|11");

    run("saveWriteSavegameFinish('<new/>', '', 'cb')");
    EXPECT_EQ(calls(), "0");
    EXPECT_EQ(testutil::listFolder(slot(3)), (std::vector<std::string>{"careerSavegame.xml", "farms.xml"}));
    EXPECT_EQ(testutil::readFileBytes(slot(3) + "/careerSavegame.xml"), "<new/>");
    EXPECT_FALSE(std::filesystem::exists(writeFolder));
    EXPECT_EQ(eval("saveGetInfoById(3)"), "<new/>, , Unused, false");
    // A new slot is added to the list.
    run("saveWriteSavegameStart(9, '', 0, 'cb') saveWriteSavegameFinish('<nine/>', '', 'cb')");
    EXPECT_EQ(calls(), "0 " + slot(9) + GenericSaveGameUtil::WRITE_FOLDER_SUFFIX + "|0");
    EXPECT_EQ(eval("saveGetNumOfSaveGames(), saveGetInfo(1)"), "2, 9, <nine/>, , Unused, false");
    EXPECT_EQ(testutil::readFileBytes(slot(9) + "/careerSavegame.xml"), "<nine/>");
}

TEST_F(SavegameScriptTest, FinishWithoutStartAndASecondStartAnswerInProgress)
{
    run("saveWriteSavegameFinish('<x/>', '', 'cb')");
    EXPECT_EQ(calls(), "11");
    run("saveWriteSavegameStart(3, '', 0, 'cb')");
    run("saveWriteSavegameStart(3, '', 0, 'cb')");
    EXPECT_EQ(calls(), "0 " + slot(3) + GenericSaveGameUtil::WRITE_FOLDER_SUFFIX + "|11");
    run("saveResolveConflict(3, 1, 'cb')");
    EXPECT_EQ(calls(), "11");
}

TEST_F(SavegameScriptTest, AnAbandonedOrFailedWriteLeavesTheOldSavegame)
{
    const std::string career(4096, 'c');
    makeSavegame(3, career);
    testutil::writeFileBytes(slot(3) + "/vehicles.xml", "old vehicles");
    run("saveUpdateList('cb')");
    calls();

    // Abandoned: started, files written, never finished.
    run("saveWriteSavegameStart(3, '', 0, 'cb')");
    testutil::writeFileBytes(slot(3) + GenericSaveGameUtil::WRITE_FOLDER_SUFFIX + "/vehicles.xml", "half");
    EXPECT_EQ(testutil::readFileBytes(slot(3) + "/careerSavegame.xml"), career);
    EXPECT_EQ(testutil::readFileBytes(slot(3) + "/vehicles.xml"), "old vehicles");

    // The disk fills up while the summary is written.
    {
        testutil::FileSizeLimit limit(1024);
        run("saveWriteSavegameFinish('" + std::string(2048, 'n') + "', '', 'cb')");
    }
    EXPECT_EQ(calls(), "0 " + slot(3) + GenericSaveGameUtil::WRITE_FOLDER_SUFFIX + "|7");
    EXPECT_EQ(testutil::listFolder(slot(3)), (std::vector<std::string>{"careerSavegame.xml", "vehicles.xml"}));
    EXPECT_EQ(testutil::readFileBytes(slot(3) + "/careerSavegame.xml"), career);
    EXPECT_EQ(testutil::readFileBytes(slot(3) + "/vehicles.xml"), "old vehicles");
    EXPECT_FALSE(std::filesystem::exists(slot(3) + GenericSaveGameUtil::WRITE_FOLDER_SUFFIX));
    EXPECT_EQ(eval("saveGetInfoById(3)"), career + ", , Unused, false");
    EXPECT_TRUE(logged("Error: Failed to save savegame '" + slot(3) + "'.\n"));
    // The store is free again.
    run("saveReadSavegameStart(3, 'cb')");
    EXPECT_EQ(calls(), "0 " + slot(3));
}

TEST_F(SavegameScriptTest, ReadsNeedAListedSlot)
{
    makeSavegame(3, "<three/>");
    std::filesystem::create_directories(slot(4));
    testutil::writeFileBytes(slot(4) + "/other.xml", "x");
    run("saveUpdateList('cb')");
    calls();
    run("saveReadSavegameStart(4, 'cb')");
    EXPECT_EQ(calls(), "4");
    run("saveReadSavegameFinish('cb')");
    EXPECT_EQ(calls(), "11");
    run("saveReadSavegameStart(3, 'done', Slot)");
    run("saveReadSavegameStart(3, 'cb')");
    EXPECT_EQ(calls(), "S0|11");
    EXPECT_EQ(eval("saveReadSavegameHasProgress(), saveReadSavegameGetProgress()"), "false, 0");
    run("saveReadSavegameFinish('cb')");
    run("saveReadSavegameFinish('cb')");
    EXPECT_EQ(calls(), "0|11");
}

TEST_F(SavegameScriptTest, DeleteRemovesFolderAndEntry)
{
    makeSavegame(3, "<three/>");
    makeSavegame(5, "<five/>");
    run("saveUpdateList('cb')");
    calls();
    run("saveDeleteSavegame(3, 'cb') saveDeleteSavegame(3, 'cb') saveDeleteSavegame(12, 'cb')");
    EXPECT_EQ(calls(), "0|4|4");
    EXPECT_FALSE(std::filesystem::exists(slot(3)));
    EXPECT_EQ(eval("saveGetNumOfSaveGames(), saveGetInfo(0)"), "1, 5, <five/>, , Unused, false");
}

TEST_F(SavegameScriptTest, AFolderThatCannotBeDeletedKeepsItsEntry)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not stop the superuser";
    makeSavegame(5, "<five/>");
    run("saveUpdateList('cb')");
    calls();
    // A folder that refuses changes keeps its files.
    namespace fs = std::filesystem;
    fs::permissions(slot(5), fs::perms::owner_write, fs::perm_options::remove);
    run("saveDeleteSavegame(5, 'cb')");
    fs::permissions(slot(5), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(calls(), "7");
    EXPECT_EQ(eval("saveGetNumOfSaveGames(), saveGetInfoById(5)"), "1, <five/>, , Unused, false");
    EXPECT_EQ(testutil::readFileBytes(slot(5) + "/careerSavegame.xml"), "<five/>");
}

TEST_F(SavegameScriptTest, CloudFunctionsAnswerForTheLocalStore)
{
    EXPECT_EQ(eval("saveGetHasSpaceForSaveGame(1, 1000000)"), "true");
    EXPECT_EQ(eval("saveGetUploadState(3)"), "0");
    run("saveResolveConflict(3, 1, 'cb')");
    EXPECT_EQ(calls(), "13");
    for (const char* call : {"saveCancelUpdateList()", "saveSetFixedSavegame('x')", "saveReadSavegameCancel()",
                             "saveResetStorageDeviceSelection()"})
        EXPECT_EQ(eval(std::string("select('#', ") + call + ")"), "0") << call;
    // Storing and clearing the cloud-error callback (nothing reports cloud errors here).
    EXPECT_EQ(eval("select('#', saveSetCloudErrorCallback('cb', Slot))"), "0");
    EXPECT_EQ(eval("select('#', saveSetCloudErrorCallback(''))"), "0");
    EXPECT_EQ(eval("select('#', saveSetCloudErrorCallback(nil))"), "0");
    EXPECT_EQ(mLog.all(), "");
}
