#include <gtest/gtest.h>

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/net/BlockedUserManager.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

TEST(BlockedUserManager, BlockingKeepsOrderAndAnswersByUniqueIdAlone)
{
    BlockedUserManager manager;
    manager.setIsUserBlocked("u1", "p1", 1, true, "One");
    manager.setIsUserBlocked("u2", "p2", 2, true, "Two");
    manager.setIsUserBlocked("u3", "p3", 3, true, "Three");
    // Blocking a blocked user again changes nothing, even with other details.
    manager.setIsUserBlocked("u2", "other", 9, true, "Other");
    ASSERT_EQ(manager.getNumBlockedUsers(), 3u);
    EXPECT_EQ(manager.getBlockedUser(1)->displayName, "Two");

    EXPECT_TRUE(manager.isBlocked("u2", "unrelated", 77));
    EXPECT_FALSE(manager.isUserAllowed("u2"));
    EXPECT_TRUE(manager.isUserAllowed("u4"));

    manager.setIsUserBlocked("u2", "", 0, false, "");
    manager.setIsUserBlocked("u4", "", 0, false, "");
    ASSERT_EQ(manager.getNumBlockedUsers(), 2u);
    EXPECT_EQ(manager.getBlockedUser(0)->uniqueUserId, "u1");
    EXPECT_EQ(manager.getBlockedUser(1)->uniqueUserId, "u3");
    EXPECT_EQ(manager.getBlockedUser(2), nullptr);
    EXPECT_TRUE(manager.isUserAllowed("u2"));
}

TEST(BlockedUserManager, LoadWithoutFileLeavesTheListEmpty)
{
    testutil::TempDir dir;
    BlockedUserManager manager;
    manager.setIsUserBlocked("u1", "p1", 1, true, "One");
    manager.load(dir.file("") + "/");
    EXPECT_EQ(manager.getFolder(), dir.file("") + "/");
    EXPECT_EQ(manager.getNumBlockedUsers(), 0u);
}

TEST(BlockedUserManager, LoadReadsValidEntriesAndSkipsInvalidOnesWithWarnings)
{
    testutil::TempDir dir;
    std::string folder = dir.file("") + "/";
    auto* native = new NativeFileLoader(0, folder.c_str());
    FileManager::getInstance().addFileLoader(native);
    const char* xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<blockedUserIds>\n"
                      "  <user uniqueUserId=\"a\" platformUserId=\"pa\" platformId=\"1\" displayName=\"Anna\"/>\n"
                      "  <user platformUserId=\"pb\" platformId=\"1\" displayName=\"NoId\"/>\n"
                      "  <user uniqueUserId=\"c\" platformUserId=\"pc\" platformId=\"abc\" displayName=\"C\"/>\n"
                      "  <user uniqueUserId=\"d\" platformUserId=\"pd\" platformId=\"0\" displayName=\"D\"/>\n"
                      "  <user uniqueUserId=\"e\" platformUserId=\"\" platformId=\"0x10\" displayName=\"\"/>\n"
                      "  <user uniqueUserId=\"f\" platformUserId=\"pf\" platformId=\"7.5\"/>\n"
                      "  <user uniqueUserId=\"g\" platformUserId=\"pg\" platformId=\"7.5\" displayName=\"G\"/>\n"
                      "</blockedUserIds>\n";
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "blockedUserIds.xml", xml));

    testutil::CaptureLogSink log;
    BlockedUserManager manager;
    manager.load(folder);
    FileManager::getInstance().removeFileLoader(native);
    delete native;

    ASSERT_EQ(manager.getNumBlockedUsers(), 3u);
    EXPECT_EQ(manager.getBlockedUser(0)->displayName, "Anna");
    EXPECT_EQ(manager.getBlockedUser(1)->uniqueUserId, "e");
    EXPECT_EQ(manager.getBlockedUser(1)->platformId, 16);
    EXPECT_EQ(manager.getBlockedUser(2)->platformId, 7);
    EXPECT_EQ(log.all(), "[BlockedUserManager] Missing attribute 'uniqueUserId' in blocked user index 1\n"
                         "[BlockedUserManager] Skipped invalid blocked user details at index 1\n"
                         "[BlockedUserManager] Missing attribute 'platformId' in blocked user index 2\n"
                         "[BlockedUserManager] Skipped invalid blocked user details at index 2\n"
                         "[BlockedUserManager] Missing attribute 'platformId' in blocked user index 3\n"
                         "[BlockedUserManager] Skipped invalid blocked user details at index 3\n"
                         "[BlockedUserManager] Missing attribute 'displayName' in blocked user index 5\n"
                         "[BlockedUserManager] Skipped invalid blocked user details at index 5\n");
}

TEST(BlockedUserManager, ProfileFileChangeWritesTheCopyAndReloads)
{
    testutil::TempDir dir;
    std::string folder = dir.file("") + "/";
    auto* native = new NativeFileLoader(0, folder.c_str());
    FileManager::getInstance().addFileLoader(native);
    BlockedUserManager manager;
    manager.load(folder);
    ASSERT_EQ(manager.getNumBlockedUsers(), 0u);

    const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<blockedUserIds>\n"
                            "  <user uniqueUserId=\"a\" platformUserId=\"pa\" platformId=\"1\" displayName=\"A\"/>\n"
                            "  <user uniqueUserId=\"b\" platformUserId=\"pb\" platformId=\"2\"/>\n"
                            "  <user uniqueUserId=\"c\" platformUserId=\"pc\" platformId=\"3\" displayName=\"C\"/>\n"
                            "</blockedUserIds>\n";
    const std::string path = folder + BlockedUserManager::FILE_NAME;
    {
        testutil::CaptureLogSink log;
        manager.onProfileFileChanged(5, path.c_str(), reinterpret_cast<const uint8_t*>(xml.data()),
                                     static_cast<uint32_t>(xml.size()));
        EXPECT_EQ(log.all(), "[BlockedUserManager] Missing attribute 'displayName' in blocked user index 1\n"
                             "[BlockedUserManager] Skipped invalid blocked user details at index 1\n");
    }
    EXPECT_EQ(testutil::readFileBytes(dir.path() / BlockedUserManager::FILE_NAME), xml);
    ASSERT_EQ(manager.getNumBlockedUsers(), 2u);

    // Without data the file is only read again: changes made meanwhile go.
    manager.setIsUserBlocked("z", "pz", 9, true, "Z");
    manager.onProfileFileChanged(5, path.c_str(), nullptr, 0);
    ASSERT_EQ(manager.getNumBlockedUsers(), 2u);

    manager.setIsUserBlocked("d", "pd", 4, true, "D");
    manager.setIsUserBlocked("a", "", 0, false, "");
    ASSERT_EQ(manager.getNumBlockedUsers(), 2u);
    EXPECT_EQ(manager.getBlockedUser(0)->uniqueUserId, "c");
    EXPECT_EQ(manager.getBlockedUser(1)->uniqueUserId, "d");
    FileManager::getInstance().removeFileLoader(native);
    delete native;
}
