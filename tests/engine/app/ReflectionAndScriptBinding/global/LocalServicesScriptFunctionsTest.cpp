// Blocked users, achievements, notifications, the clipboard and the fixed answers of the functions
// for other platforms' services.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/io/FileManager.h"
#include "base/io/net/AchievementStore.h"
#include "base/io/net/NotificationManager.h"
#include "base/platform/PlatformClipboard.h"
#include "support/EngineScriptFixture.h"
#include "support/TestUtil.h"

namespace local_services_test
{
std::u16string gClipboard;
bool gClipboardHasText = false;

bool provideClipboard(std::u16string& text)
{
    text = gClipboard;
    return gClipboardHasText;
}

class LocalServicesTest : public testutil::EngineScriptTest
{
protected:
    void TearDown() override
    {
        platform::setClipboardTextProvider(nullptr);
        NotificationManager::getInstance().clear();
        EngineScriptTest::TearDown();
    }
};

class DiskFullListener : public FileManager::FileErrorListener
{
public:
    void onFileError(const char* path, uint32_t kind) override
    {
        if (kind == FileManager::FILE_ERROR_DISK_FULL)
            paths += std::string(path) + ";";
    }
    std::string paths;
};
}

using namespace local_services_test;

TEST_F(LocalServicesTest, BlockedUsersAndTheCommunicationTheyAllow)
{
    run("setIsUserBlocked('u', 'p', 1, true, 'n')");
    run("setIsUserBlocked('u', 'p', 1, true, 'n')");
    EXPECT_EQ(eval("getNumOfBlockedUsers()"), "1");
    EXPECT_EQ(eval("getIsUserBlocked('u', 'other', 7)"), "true");
    EXPECT_EQ(eval("getAllowTextCommunicationWithUser('u', 'x', 9)"), "0");
    EXPECT_EQ(eval("getAllowVoiceCommunicationWithUser('u', 'x', 9)"), "0");
    EXPECT_EQ(eval("getAllowTextCommunicationWithUser('v', 'x', 9)"), "1");
    EXPECT_EQ(eval("getBlockedUser(0)"), "u, p, 1, n");
    for (const char* index : {"-1", "1"})
        EXPECT_EQ(eval(std::string("getBlockedUser(") + index + ")"), ", , 0, ") << index;
    run("setIsUserBlocked('u', 'p', 1, false, 'n')");
    EXPECT_EQ(eval("getNumOfBlockedUsers(), getIsUserBlocked('u', 'p', 1)"), "0, false");
    EXPECT_EQ(eval("getAllowTextCommunicationWithUser('u', 'x', 9)"), "1");
    EXPECT_EQ(eval("getAllowTextCommunication(), getAllowVoiceCommunication(true)"), "true, true");
}

TEST_F(LocalServicesTest, FixedAnswersOfOtherPlatformsServices)
{
    struct Case
    {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"getNetworkError()", "nil"},
        {"select('#', getNetworkError())", "1"},
        {"imeIsSupported(), imeIsOpen(), imeIsComplete()", "false, false, true, true"},
        {"imeOpen('a', 'b', 'c', 'd', 'text', 5)", "false"},
        {"imeGetLastString(), imeGetCursorPos()", ", 0"},
        {"getMultiplayerAvailability()", "1, false"},
        {"getCrossPlayAvailability(true)", "1, false"},
        {"getModDownloadAvailability()", "1, false"},
        {"getModUseAvailability(false)", "1, false"},
        {"isGameFullyInstalled()", "true"},
        {"hasNativeAchievementGUI(), getIsUserSignedIn()", "false, true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    for (const char* call : {"imeAbort()", "openMpFriendInvitation(1, 2)", "resetMultiplayerChecks()",
                             "showGameInstallProgress()", "syncProfileFiles()", "registerProfileFile('x')",
                             "requestUserSignin()", "userSignout()", "showNetflixButton()", "hideNetflixButton()"})
        EXPECT_EQ(eval(std::string("select('#', ") + call + ")"), "0") << call;
    // The functions that do nothing still check their arguments.
    EXPECT_EQ(eval("select('#', registerProfileFile({}))"), "0");
    EXPECT_TRUE(logged("Warning (script):"));
    mLog.clear();
    run("openNativeHelpMenu()");
    EXPECT_EQ(mLog.all(), "invoked openNativeHelpMenu!\n");
}

TEST_F(LocalServicesTest, AchievementsUnlockOnceWhenComplete)
{
    // Before initAchievements nothing is available.
    run("setAchievementProgress(7, 5, 5)");
    EXPECT_EQ(eval("getAchievement(7), areAchievementsAvailable()"), "false, false, false");
    run("initAchievements('')");
    EXPECT_EQ(eval("areAchievementsAvailable()"), "true, true");
    run("setAchievementProgress(7, 3, 5)");
    EXPECT_EQ(eval("getAchievement(7), getHaveAchievementsChanged()"), "false, false");
    run("setAchievementProgress(7, 5, 5)");
    EXPECT_EQ(eval("getAchievement(7)"), "true");
    EXPECT_EQ(eval("getHaveAchievementsChanged()"), "true");
    EXPECT_EQ(eval("getHaveAchievementsChanged()"), "false");
    run("setAchievementProgress(7, 9, 5)");
    run("setAchievementProgress(300, 2.5, 2)");
    const std::string file = testutil::readFileBytes(mUserFolder + AchievementStore::FILE_NAME);
    ASSERT_EQ(file.size(), 32u);
    EXPECT_EQ(file.substr(0, 16), std::string("\x07\0\0\0", 4) + std::string(12, '\0'));
    EXPECT_EQ(file.substr(16, 4), std::string("\x2c\x01\0\0", 4));
    // A new start reads them back.
    run("initAchievements('x')");
    EXPECT_EQ(eval("getAchievement(7), getAchievement(300), getAchievement(8), getHaveAchievementsChanged()"),
              "true, true, false, false");
}

TEST_F(LocalServicesTest, AchievementOnAFullDiskIsReported)
{
    const std::string path = mUserFolder + AchievementStore::FILE_NAME;
    std::filesystem::create_symlink("/dev/full", path);
    DiskFullListener listener;
    FileManager::getInstance().addFileErrorListener(&listener);
    run("initAchievements('')");
    run("setAchievementProgress(4, 1, 1)");
    FileManager::getInstance().removeFileErrorListener(&listener);
    EXPECT_EQ(listener.paths, path + ";");
    EXPECT_TRUE(logged("Error: Failed to save achievement 4 to '" + path + "'.\n"));
    // Locked, to be tried again at the next report.
    EXPECT_EQ(eval("getAchievement(4), getHaveAchievementsChanged()"), "false, false");
}

TEST_F(LocalServicesTest, AnAppendCutShortIsTakenBackAndLeavesTheAchievementLocked)
{
    run("initAchievements('')");
    run("setAchievementProgress(3, 1, 1)");
    {
        testutil::FileSizeLimit limit(24);
        run("setAchievementProgress(4, 1, 1)");
    }
    EXPECT_EQ(testutil::readFileBytes(mUserFolder + AchievementStore::FILE_NAME).size(), 16u);
    EXPECT_EQ(eval("getAchievement(4)"), "false");
    run("setAchievementProgress(4, 1, 1) setAchievementProgress(5, 1, 1)");
    EXPECT_EQ(testutil::readFileBytes(mUserFolder + AchievementStore::FILE_NAME).size(), 48u);
    run("initAchievements('')");
    EXPECT_EQ(eval("getAchievement(3), getAchievement(4), getAchievement(5)"), "true, true, true");
}

TEST_F(LocalServicesTest, ATornRecordFromAnEarlierRunIsOverwrittenByTheNext)
{
    const std::string path = mUserFolder + AchievementStore::FILE_NAME;
    ASSERT_TRUE(testutil::writeFileBytes(path, std::string("\x07\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x07\0\0\0\0\0\0\0", 24)));
    run("initAchievements('')");
    EXPECT_EQ(eval("getAchievement(7)"), "true");
    run("setAchievementProgress(5, 1, 1)");
    EXPECT_EQ(testutil::readFileBytes(path).size(), 32u);
    run("initAchievements('')");
    EXPECT_EQ(eval("getAchievement(7), getAchievement(5)"), "true, true");
}

TEST_F(LocalServicesTest, AchievementsLoadTheFirstRecordOfAnIdAndNeedTheWholeTarget)
{
    const std::string path = mUserFolder + AchievementStore::FILE_NAME;
    std::string bytes(32, '\0');
    bytes[0] = 7;
    bytes[16] = 7;
    ASSERT_TRUE(testutil::writeFileBytes(path, bytes));
    run("initAchievements('')");
    EXPECT_EQ(eval("getAchievement(7)"), "true");
    run("setAchievementProgress(9, 0.99, 1)");
    EXPECT_EQ(eval("getAchievement(9), getHaveAchievementsChanged()"), "false, false");
    EXPECT_EQ(testutil::readFileBytes(path).size(), 32u);
}

TEST_F(LocalServicesTest, NotificationsStayEmptyAndKeepTheirFilters)
{
    EXPECT_EQ(eval("notificationsLoaded(), getNumOfNotifications()"), "false, 0");
    EXPECT_EQ(eval("getNotification(0)"), ", , , , , 0");
    run("addNotificationFilter('0', '1.0.0.0') addNotificationFilter('zz', '1.0.0.0')");
    run("addNotificationFilter('1a', '1.2.0.0') addNotificationFilter('1A', '9.0.0.0')");

    // With entries (as the notification download would give them) the filters apply.
    NotificationManager::Entry unversioned;
    unversioned.id = 11;
    unversioned.key = 0x99;
    unversioned.texts[0] = "always";
    NotificationManager::Entry newer;
    newer.id = 12;
    newer.key = 0x1a;
    newer.version = 0x01030000;
    newer.versioned = true;
    newer.texts[4] = "newer";
    NotificationManager::Entry seen = newer;
    seen.id = 13;
    seen.version = 0x01020000;
    NotificationManager::Entry unfiltered = newer;
    unfiltered.id = 14;
    unfiltered.key = 0x55;
    NotificationManager::getInstance().setEntries({unversioned, newer, seen, unfiltered});
    EXPECT_EQ(eval("notificationsLoaded(), getNumOfNotifications()"), "true, 2");
    EXPECT_EQ(eval("getNotification(0)"), "always, , , , , 11");
    EXPECT_EQ(eval("getNotification(1)"), ", , , , newer, 12");
    EXPECT_EQ(eval("getNotification(2)"), ", , , , , 0");
}

TEST_F(LocalServicesTest, ClipboardTextBecomesUtf8)
{
    EXPECT_EQ(eval("getClipboard()"), "");
    platform::setClipboardTextProvider(&provideClipboard);
    gClipboardHasText = false;
    EXPECT_EQ(eval("getClipboard()"), "");

    gClipboardHasText = true;
    // A surrogate pair is one supplementary character; an unpaired surrogate is taken as it is.
    gClipboard = u"a\u00e9\U0001F600b";
    EXPECT_EQ(eval("getClipboard()"), "a\xC3\xA9\xF0\x9F\x98\x80" "b");
    gClipboard = std::u16string(1, char16_t(0xD83D)) + u"x";
    EXPECT_EQ(eval("getClipboard()"), "\xED\xA0\xBDx");
    // The text is cut at a character boundary while fewer than 5 of 256 bytes remain.
    gClipboard = std::u16string(300, u'q');
    EXPECT_EQ(eval("getClipboard()"), std::string(252, 'q'));
    gClipboard = std::u16string(100, u'\u20ac');
    EXPECT_EQ(eval("#getClipboard()"), "252");
}
