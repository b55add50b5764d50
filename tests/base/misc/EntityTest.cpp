#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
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

// Short names live in the entity, long ones on the heap; renaming from the entity's own name (or a
// part of it) must read the old name before it is replaced, in both places and between them.
TEST(Entity, RenamingKeepsTheTextAcrossShortAndLongNames)
{
    const std::string longName = "a name longer than the inline room";
    struct Case
    {
        const char* label;
        std::string initial;
        size_t offset; // rename to the current name from this offset
        std::string expected;
    } cases[] = {
        {"short to itself", "short", 0, "short"},
        {"short to its tail", "short", 2, "ort"},
        {"fifteen characters to itself", "fifteen-chars..", 0, "fifteen-chars.."},
        {"sixteen characters to its tail", "sixteen-chars...", 1, "ixteen-chars..."},
        {"long to itself", longName, 0, longName},
        {"long to a short tail", longName, longName.size() - 4, "room"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Entity entity(c.initial.c_str(), false);
        EXPECT_EQ(std::string(entity.getName()), c.initial);
        entity.setName(entity.getName() + c.offset);
        EXPECT_EQ(std::string(entity.getName()), c.expected);
        entity.setName(longName.c_str());
        EXPECT_EQ(std::string(entity.getName()), longName);
        entity.setName("tiny");
        EXPECT_STREQ(entity.getName(), "tiny");
        entity.setName(nullptr);
        EXPECT_EQ(entity.getName(), nullptr);
    }
}

// The registry is cut into pages of ids: entities spread over several pages are found, and once a
// page has emptied and gone its ids are unknown while the pages around it still answer.
TEST(Entity, RegistryFindsEntitiesAcrossPagesThatEmptyAndGo)
{
    EntityManager& manager = EntityManager::getInstance();
    std::vector<std::unique_ptr<Entity>> entities;
    for (int i = 0; i < 3000; ++i)
        entities.push_back(std::make_unique<Entity>("e", true));
    Entity keeper("keeper", true);
    for (const auto& entity : entities)
        ASSERT_EQ(manager.getEntity(entity->getId()), entity.get());

    std::vector<uint32_t> ids;
    for (const auto& entity : entities)
        ids.push_back(entity->getId());
    // Every second one first, then the rest: pages empty only at the end.
    for (size_t i = 0; i < entities.size(); i += 2)
        entities[i].reset();
    for (size_t i = 1; i < entities.size(); i += 2)
        EXPECT_EQ(manager.getEntity(ids[i]), entities[i].get());
    entities.clear();
    for (uint32_t id : ids)
        EXPECT_EQ(manager.getEntity(id), nullptr);
    EXPECT_EQ(manager.getEntity(keeper.getId()), &keeper);
    EXPECT_EQ(manager.getEntity(keeper.getId() + 100000), nullptr);

    std::vector<Entity*> all;
    manager.getEntities(all);
    EXPECT_TRUE(entity_test::contains(all, &keeper));
    Entity later("later", true);
    EXPECT_EQ(manager.getEntity(later.getId()), &later);
}

// Inside a batch scope ids come from reserved blocks; on one thread they still rise by one, across
// block ends and nested scopes, and the unused rest of the last block is handed back.
TEST(Entity, IdsFromBatchScopesRiseByOneAndContinueAfterwards)
{
    auto before = std::make_unique<Entity>("before", true);
    std::vector<std::unique_ptr<Entity>> made;
    {
        EntityManager::IdBatchScope scope;
        for (int i = 0; i < 100; ++i)
            made.push_back(std::make_unique<Entity>("in", i % 2 == 0));
        EntityManager::IdBatchScope nested;
        made.push_back(std::make_unique<Entity>("nested", true));
    }
    auto after = std::make_unique<Entity>("after", true);
    uint32_t expected = before->getId() + 1;
    for (const auto& entity : made)
        EXPECT_EQ(entity->getId(), expected++);
    EXPECT_EQ(after->getId(), expected);
    EXPECT_EQ(EntityManager::getInstance().getEntity(made.back()->getId()), made.back().get());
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
