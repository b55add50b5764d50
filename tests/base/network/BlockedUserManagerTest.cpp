#include <gtest/gtest.h>

#include "base/network/BlockedUserManager.h"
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
