#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/io/net/ModDownloadManager.h"

TEST(ModDownloadManager, StartWithoutAnAddressDoesNothing)
{
    ModDownloadManager& manager = ModDownloadManager::getInstance();
    manager.stop();
    manager.start("", true);
    EXPECT_FALSE(manager.isStarted());
    EXPECT_TRUE(manager.getCategoryNames().empty());
    EXPECT_EQ(manager.getListUrl(), "");
}

TEST(ModDownloadManager, PrefabStartKeepsItsListUntilStopped)
{
    ModDownloadManager& manager = ModDownloadManager::getInstance();
    manager.stop();
    manager.start("https://portal.test/api/tw2025_prefab_mods_v1.xml.gz.aes", true);
    EXPECT_TRUE(manager.isStarted());
    EXPECT_TRUE(manager.isPrefabList());
    EXPECT_EQ(manager.getListUrl(), "https://portal.test/api/tw2025_prefab_mods_v1.xml.gz.aes");
    EXPECT_EQ(manager.getCategoryNames(),
              (std::vector<std::string>{"All", "Building", "Furniture", "Industrial", "Tool", "Fence", "Nature",
                                        "Transportation", "Sign", "Static", "Dynamic", "Other"}));
    // A second start while started changes nothing.
    manager.start("https://other.test/list", false);
    EXPECT_EQ(manager.getListUrl(), "https://portal.test/api/tw2025_prefab_mods_v1.xml.gz.aes");
    EXPECT_TRUE(manager.isPrefabList());

    manager.stop();
    EXPECT_FALSE(manager.isStarted());
    EXPECT_EQ(manager.getListUrl(), "");
    EXPECT_TRUE(manager.getCategoryNames().empty());
    manager.start("https://other.test/list", false);
    EXPECT_TRUE(manager.isStarted());
    EXPECT_FALSE(manager.isPrefabList());
    manager.stop();
}
