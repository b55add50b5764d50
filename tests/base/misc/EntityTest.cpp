#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/3d/scene/Camera.h"
#include "base/misc/EntityManager.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/TransformGroup.h"

namespace entity_test
{
bool contains(const std::vector<Entity*>& list, const Entity* entity)
{
    return std::find(list.begin(), list.end(), entity) != list.end();
}
}

// In a fresh process (the death-test child re-runs the program for this test alone) the first
// entities get ids 1, 2 and 3.
TEST(EntityDeathTest, FirstIdsOfAProcessAreOneTwoThree)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Entity first("first", true);
            TransformGroup second("second");
            Entity third(nullptr, false);
            bool ok = first.getId() == 1 && second.getId() == 2 && third.getId() == 3;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Entity, IdsIncreaseByOneAndAreNeverReused)
{
    EntityManager& manager = EntityManager::getInstance();
    auto first = std::make_unique<Entity>("first", true);
    auto second = std::make_unique<Entity>(nullptr, false);
    auto third = std::make_unique<Entity>("third", true);
    EXPECT_EQ(second->getId(), first->getId() + 1);
    EXPECT_EQ(third->getId(), first->getId() + 2);

    uint32_t firstId = first->getId();
    EXPECT_EQ(manager.getEntity(firstId), first.get());
    first.reset();
    EXPECT_EQ(manager.getEntity(firstId), nullptr);
    Entity later("later", true);
    EXPECT_GT(later.getId(), third->getId());
}

TEST(Entity, LookupsOfZeroAndUnregisteredIdsAreNull)
{
    EntityManager& manager = EntityManager::getInstance();
    Entity unregistered("hidden", false);
    EXPECT_EQ(manager.getEntity(0), nullptr);
    EXPECT_EQ(manager.getEntity(unregistered.getId()), nullptr);
    EXPECT_NE(unregistered.getId(), 0u);
}

TEST(Entity, NameIsCopiedAndNullStaysNull)
{
    char name[] = "original";
    Entity named(name, false);
    name[0] = 'X';
    EXPECT_STREQ(named.getName(), "original");
    Entity unnamed(nullptr, false);
    EXPECT_EQ(unnamed.getName(), nullptr);
}

TEST(Entity, NodeClassesCarryTheirBasesBits)
{
    TransformGroup group("group");
    EXPECT_EQ(group.getTypeMask(), 0x4u | 0x8u | 0x10u | 0x20u);
    LODTransformGroup lod("lod", nullptr, 0, false);
    EXPECT_EQ(lod.getTypeMask(), 0x4u | 0x8u | 0x10u | 0x20u | 0x40u);
    Camera camera("camera", 1.0f, 0.1f, 100.0f, false, 1.0f, 0);
    EXPECT_EQ(camera.getTypeMask(), 0x4u | 0x8u | 0x10u | 0x20u | 0x10000u);
}

TEST(Entity, ListingByTypeAppendsMatchingEntities)
{
    EntityManager& manager = EntityManager::getInstance();
    TransformGroup group("group");
    LODTransformGroup lod("lod", nullptr, 0, false);
    Camera camera("camera", 1.0f, 0.1f, 100.0f, false, 1.0f, 0);
    Entity plain("plain", true);

    Entity marker("marker", false);
    std::vector<Entity*> transformGroups{&marker};
    manager.getEntitiesByType(0x20, transformGroups);
    ASSERT_FALSE(transformGroups.empty());
    EXPECT_EQ(transformGroups.front(), &marker);
    EXPECT_TRUE(entity_test::contains(transformGroups, &group));
    EXPECT_TRUE(entity_test::contains(transformGroups, &lod));
    EXPECT_TRUE(entity_test::contains(transformGroups, &camera));
    EXPECT_FALSE(entity_test::contains(transformGroups, &plain));
    for (size_t i = 1; i < transformGroups.size(); ++i)
        EXPECT_TRUE(transformGroups[i]->isOfType(0x20));

    std::vector<Entity*> none;
    manager.getEntitiesByType(0, none);
    EXPECT_TRUE(none.empty());

    std::vector<Entity*> all{&marker};
    manager.getEntities(all);
    EXPECT_EQ(all.front(), &marker);
    EXPECT_TRUE(entity_test::contains(all, &plain));
    EXPECT_TRUE(entity_test::contains(all, &camera));
}
