#include <gtest/gtest.h>

#include "base/3d/foliage/placement/ProceduralPlacementManager.h"

TEST(ProceduralPlacementManagerTest, DuplicatesByNameGoAndTheFirstOfEachNameStays)
{
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    manager.clear();
    manager.addRule("grass", true, 1.0f, 0.0f, 1.0f);
    manager.addRule("rocks", false, 2.0f, 0.0f, 1.0f);
    manager.addRule("grass", false, 9.0f, 0.0f, 1.0f);
    manager.addMask(new ProceduralPlacementMask("m", "a.png", "terrain"));
    manager.addMask(new ProceduralPlacementMask("m", "b.png", "terrain"));
    manager.addFoliageObject("fern");
    manager.addFoliageObject("fern");
    manager.addReferenceObject("tree", "tree.i3d");
    manager.addReferenceObject("tree", "other.i3d");

    manager.removeDuplicateEntries();

    ASSERT_EQ(manager.mRules.size(), 2u);
    EXPECT_EQ(manager.mRules[0]->getName(), "grass");
    EXPECT_EQ(manager.mRules[0]->getObjectMinDistance(), 1.0f);
    EXPECT_EQ(manager.mRules[1]->getName(), "rocks");
    ASSERT_EQ(manager.mMasks.size(), 1u);
    EXPECT_EQ(manager.mMasks[0]->getFileName(), "a.png");
    EXPECT_EQ(manager.mFoliageObjects.size(), 1u);
    ASSERT_EQ(manager.mReferenceObjects.size(), 1u);
    EXPECT_EQ(manager.mReferenceObjects[0].fileName, "tree.i3d");
    EXPECT_EQ(manager.getObjectTypeCategory("fern"), 1);
    EXPECT_EQ(manager.getObjectTypeCategory("tree"), 2);
    EXPECT_EQ(manager.getObjectTypeCategory("grass"), 0);
    manager.clear();
}
