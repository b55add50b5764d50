#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/3d/proceduralplacement/PlacementTypeDistances.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/io/FileManager.h"
#include "PlacementTestScene.h"

using namespace placement_test;
using Rule = ProceduralPlacementRule;

TEST(ProceduralPlacementRuleTest, AutomaticIdsFollowTheLargestId)
{
    CleanManagers clean;
    Rule rule("r", true, 0, 0, 0);
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(rule.addTextureObject(-1, "", "grass", 0, 0, 0, 0, 1)->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));

    Rule other("o", true, 0, 0, 0);
    EXPECT_EQ(other.addTextureObject(10, "", "grass", 0, 0, 0, 0, 1)->id, 10);
    EXPECT_EQ(other.addTextureObject(-1, "", "grass", 0, 0, 0, 0, 1)->id, 11);
}

TEST(ProceduralPlacementRuleTest, DescriptionsTakeTheDistanceTypeOfTheirObjectType)
{
    CleanManagers clean;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    manager.addTextureType("road", "hard");
    manager.addFoliageType("fern", "ferns", 3, "soft");
    manager.addReferenceType("tree", "tree.i3d", "tall");
    Rule rule("r", true, 0, 0, 0);
    EXPECT_EQ(rule.addTextureObject(-1, "", "road", 0, 0, 0, 0, 1)->distanceType, "hard");
    EXPECT_EQ(rule.addTextureObject(-1, "", "mud", 0, 0, 0, 0, 1)->distanceType, "defaultTexture");
    EXPECT_EQ(rule.addFoliageObject(-1, "", "fern", 0, 0, 0, 0, "ferns", 3, 1)->distanceType, "soft");
    EXPECT_EQ(rule.addFoliageObject(-1, "", "fern", 0, 0, 0, 0, "ferns", 4, 1)->distanceType, "defaultFoliage");
    EXPECT_EQ(rule.addReferenceObject(-1, "", "tree", 0, 0, 0, 0, "tree.i3d", 1, 2, 1)->distanceType, "tall");

    // Retyping a texture description as foliage keeps id and weight and takes the default type.
    Rule retyped("t", true, 0, 0, 0);
    retyped.addTextureObject(7, "child", "road", 1, 2, 3, 4, 42);
    ASSERT_TRUE(retyped.setObjectType(0, "fern"));
    const auto& desc = *retyped.mDesc.objects[0];
    EXPECT_EQ(desc.getType(), 1);
    EXPECT_EQ(desc.id, 7);
    EXPECT_EQ(desc.probability, 42);
    EXPECT_EQ(desc.childRule, "child");
    EXPECT_EQ(desc.childMaxRadius, 4);
    EXPECT_EQ(desc.distanceType, "defaultFoliage");
    EXPECT_EQ(static_cast<const Rule::ProceduralPlacementFoliageObjectDesc&>(desc).value, 3u);
    EXPECT_FALSE(retyped.setObjectType(1, "fern"));

    retyped.addTextureObject(-1, "", "road", 0, 0, 0, 0, 1);
    retyped.addTextureObject(-1, "", "road", 0, 0, 0, 0, 1);
    retyped.removeObjectsOfType("road");
    ASSERT_EQ(retyped.mDesc.objects.size(), 1u);
    EXPECT_EQ(retyped.mDesc.objects[0]->objectName, "fern");
}

TEST(ProceduralPlacementRuleTest, ObjectsCountPlacedBeforeParentObjects)
{
    CleanManagers clean;
    Rule rule("r", true, 0, 0, 0);
    auto* desc = rule.addTextureObject(-1, "", "grass", 0, 0, 0, 0, 1);
    rule.addPlacedObject(desc, 1, 2);
    rule.mParentObjects[desc->id].push_back(Rule::PlacedObject{0, 5, 6, desc});
    EXPECT_EQ(rule.getNumObjects(desc->id), 2u);
    ASSERT_NE(rule.getObject(desc->id, 1), nullptr);
    EXPECT_EQ(rule.getObject(desc->id, 1)->x, 5);
    EXPECT_EQ(rule.getObject(desc->id, 2), nullptr);
    EXPECT_EQ(rule.getObject(desc->id, -1), nullptr);
    EXPECT_EQ(rule.getObject(99, 0), nullptr);
}

TEST(ProceduralPlacementManagerTest, RulesAreDuplicatedUnderAFreeNameAndFoundByTheirLastName)
{
    CleanManagers clean;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    Rule* rocks = manager.addRule("Rocks", true, 3, 0, 10);
    rocks->addReferenceObject(-1, "", "stone", 0, 0, 0, 0, "stone.i3d", 0.5f, 2.0f, 4);
    rocks->addPlacedObject(rocks->mDesc.objects[0].get(), 1, 1);
    rocks->mDesc.objects[0]->share = 0.5f;
    manager.addRule("Rocks (0)", false, 0, 0, 0);

    Rule* copy = manager.duplicateRule(0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getName(), "Rocks (1)");
    EXPECT_EQ(copy->mDesc.objectMinDistance, 3);
    ASSERT_EQ(copy->mDesc.objects.size(), 1u);
    EXPECT_EQ(copy->mDesc.objects[0]->getType(), 2);
    EXPECT_EQ(copy->mDesc.objects[0]->scaleMax, 2.0f);
    EXPECT_EQ(copy->mDesc.objects[0]->distanceType, "defaultReference");
    EXPECT_EQ(copy->mDesc.objects[0]->share, 0.0f);
    EXPECT_TRUE(copy->mPlacedObjects.empty());
    EXPECT_EQ(copy->mRandomState, Rule::RANDOM_START);
    EXPECT_EQ(manager.duplicateRule(5), nullptr);

    Rule* later = manager.addRule("A", true, 0, 0, 0);
    manager.addRule("B", true, 0, 0, 0);
    Rule* last = manager.addRule("A", false, 0, 0, 0);
    EXPECT_EQ(manager.findRule("A"), last);
    EXPECT_NE(later, last);
    EXPECT_EQ(manager.findRule("none"), nullptr);
}

TEST(ProceduralPlacementManagerTest, TypesAreFoundByNameInTextureFoliageReferenceOrder)
{
    CleanManagers clean;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    manager.addTextureType("a", "defaultTexture");
    manager.addFoliageType("b", "layer", 1, "defaultFoliage");
    manager.addReferenceType("c", "c.i3d", "defaultReference");
    manager.addFoliageType("a", "layer", 2, "defaultFoliage");
    EXPECT_EQ(manager.getObjectTypeCategory("a"), 0);
    EXPECT_EQ(manager.getObjectTypeCategory("b"), 1);
    EXPECT_EQ(manager.getObjectTypeCategory("c"), 2);
    EXPECT_EQ(manager.getObjectTypeCategory("nosuch"), 0);
    EXPECT_FALSE(manager.isTypeNameFree("c"));
    EXPECT_TRUE(manager.isTypeNameFree("C"));
}

TEST(ProceduralPlacementManagerTest, DuplicatesAfterALoadGoAndTheFirstOfEachKeyStays)
{
    CleanManagers clean;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    ProceduralPlacementMask* x = manager.addMask(std::make_unique<ProceduralPlacementMask>("x", "x.png", "t"));
    ProceduralPlacementMask* y = manager.addMask(std::make_unique<ProceduralPlacementMask>("y", "y.png", "t"));
    manager.addMask(std::make_unique<ProceduralPlacementMask>("x again", "x.png", "t"));
    manager.addRule("grass", true, 1, 0, 1);
    manager.addRule("grass", false, 9, 0, 1);
    manager.addReferenceType("tree", "tree.i3d", "defaultReference");
    manager.addReferenceType("tree", "other.i3d", "defaultReference");

    manager.removeDuplicates();

    ASSERT_EQ(manager.mMasks.size(), 2u);
    EXPECT_EQ(manager.mMasks[0].get(), x);
    EXPECT_EQ(manager.mMasks[1].get(), y);
    ASSERT_EQ(manager.mRules.size(), 1u);
    EXPECT_EQ(manager.mRules[0]->mDesc.objectMinDistance, 1);
    ASSERT_EQ(manager.mReferenceTypes.size(), 1u);
    EXPECT_EQ(manager.mReferenceTypes[0]->referenceFile, "tree.i3d");
}

TEST(ProceduralPlacementManagerTest, AnEmptyBlockMaskPathLeavesNoBlockMask)
{
    Scene scene;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    manager.mInitialized = true;
    const std::string path = scene.dir.file("block.png");
    ASSERT_TRUE(writeImage(path, 2, 2, 1, false, {0, 1, 2, 4}));
    manager.createBlockMask(path.c_str(), "ctx");
    ASSERT_NE(manager.mBlockMask, nullptr);
    EXPECT_EQ(manager.mBlockMask->getName(), "BLOCKMASK");
    EXPECT_EQ(manager.mBlockMask->sampleAt(1, 1), 4.0f);
    // Without unprocessed heights the block mask does not act.
    EXPECT_FALSE(manager.isBlockMaskActive());

    manager.createBlockMask("", "ctx");
    EXPECT_EQ(manager.mBlockMask, nullptr);
    EXPECT_FALSE(manager.isBlockMaskActive());
}

TEST(ProceduralPlacementManagerTest, UnprocessedHeightsAreCopiedFromTheTerrainAndSavedWithTheMasks)
{
    Scene scene(33, 16, 100);
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    manager.mInitialized = true;
    const std::string unprocessed = scene.dir.file("unprocessed.png");
    ASSERT_TRUE(manager.setUnprocessedHeightMapPath(unprocessed.c_str()));
    EXPECT_TRUE(std::filesystem::exists(unprocessed));
    ASSERT_TRUE(scene.data().hasUnprocessedHeights());
    EXPECT_EQ(scene.data().getUnprocessedHeightData()[0], 100);

    const std::string blockPath = scene.dir.file("block.png");
    ASSERT_TRUE(writeImage(blockPath, 2, 2, 1, false, {0, 1, 2, 4}));
    manager.createBlockMask(blockPath.c_str(), "ctx");
    ASSERT_TRUE(manager.isBlockMaskActive());
    const float raised[1] = {250.0f};
    scene.data().setUnprocessedHeights(3, 3, 1, 1, raised);
    manager.addMask(std::make_unique<ProceduralPlacementMask>("unloaded", scene.dir.file("u.png").c_str(), "t"));
    // The mask without grid fails the save, the others are still written.
    EXPECT_FALSE(manager.saveMasks());
    EXPECT_FALSE(std::filesystem::exists(scene.dir.file("u.png")));
    manager.mMasks.clear();
    EXPECT_TRUE(manager.saveMasks());
    std::vector<uint16_t> heights;
    uint32_t size = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE(BaseTerrain::readHeightMapImage(unprocessed.c_str(), heights, size, minimum, maximum));
    EXPECT_EQ(heights[3 * 33 + 3], 250);
}

TEST(ProceduralPlacementManagerTest, SavingOneMaskReloadsTheMasksOfThatFile)
{
    CleanManagers clean;
    Folder dir;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    const std::string path = dir.file("shared.png");
    ASSERT_TRUE(writeImage(path, 2, 1, 1, false, {1, 2}));
    auto reader = std::make_unique<ProceduralPlacementMask>("reader", path.c_str(), "t");
    ASSERT_TRUE(reader->loadFromFile());
    ProceduralPlacementMask* listed = manager.addMask(std::move(reader));
    manager.mArea = MaskRect{0, 2, 0, 1};
    auto writer = makeMask(dir, "writer", 2, 1, {7, 8});
    ASSERT_TRUE(manager.saveMask((dir.path().string() + "/./sub/../shared.png").c_str(), *writer));
    EXPECT_EQ(cells(*listed), (std::vector<float>{7, 8}));
    EXPECT_EQ(listed->getDirtyRect(), (MaskRect{0, 2, 0, 1}));
}

TEST(ProceduralPlacementManagerTest, TimingLinesShowTheElapsedTimeAndTheMessageLiterally)
{
    EXPECT_EQ(ProceduralPlacementManager::formatElapsed(90061.5), "1 days, 01:01:01");
    EXPECT_EQ(ProceduralPlacementManager::formatElapsed(3.25), "00:00:03.250000");
    testutil::CaptureLogSink log;
    ProceduralPlacementManager::getInstance().logTiming("100% %s done");
    EXPECT_TRUE(log.contains(": 100% %s done\n")) << log.all();
}

TEST(ProceduralPlacementManagerTest, PathsResolveAgainstTheBaseFolderOrTheGameInstallation)
{
    CleanManagers clean;
    ProceduralPlacementManager& manager = ProceduralPlacementManager::getInstance();
    manager.mBaseFolder = "/scenes/map";
    const std::string previousRoot = FileManager::getInstance().getGameRootPath();
    FileManager::getInstance().setGameRootPath("/game/");
    FileManager::gameInstallationPathUsed = false;
    struct Case
    {
        const char* path;
        const char* expected;
        bool usesInstallation;
    };
    const Case cases[] = {
        {"masks/a.png", "/scenes/map/masks/a.png", false},
        {"../b.png", "/scenes/b.png", false},
        {"/abs/c.png", "/abs/c.png", false},
        {"C:/d.png", "C:/d.png", false},
        {"\\\\server\\e.png", "\\\\server\\e.png", false},
        {"$data/f.png", "/game/data/f.png", true},
    };
    for (const Case& c : cases)
    {
        FileManager::gameInstallationPathUsed = false;
        EXPECT_EQ(manager.resolvePath(c.path), c.expected) << c.path;
        EXPECT_EQ(FileManager::gameInstallationPathUsed.load(), c.usesInstallation) << c.path;
    }
    FileManager::getInstance().setGameRootPath(previousRoot);
    FileManager::gameInstallationPathUsed = false;
}

TEST(PlacementTypeDistancesTest, DistancesAreSymmetricAndKeepTheirFirstValue)
{
    PlacementTypeDistances table;
    table.addType("defaultFoliage");
    table.setDistance("A", "B", 5);
    table.setDistance("A", "B", 9);
    ASSERT_NE(table.findType("A"), nullptr);
    EXPECT_EQ(PlacementTypeDistances::getDistance(*table.findType("A"), "B"), 5);
    EXPECT_EQ(PlacementTypeDistances::getDistance(*table.findType("B"), "A"), 5);
    EXPECT_EQ(table.findType("A")->maxDistance, 5.0f);
    EXPECT_EQ(PlacementTypeDistances::getDistance(*table.findType("A"), "nobody"), 0);

    table.removeType("defaultFoliage");
    EXPECT_NE(table.findType("defaultFoliage"), nullptr);
    table.removeType("B");
    EXPECT_EQ(table.findType("B"), nullptr);
    EXPECT_TRUE(table.findType("A")->distances.empty());
    EXPECT_EQ(table.findType("A")->maxDistance, 5.0f);

    // Name order: "A" before "defaultFoliage".
    EXPECT_EQ(table.getTypeAt(0)->name, "A");
    EXPECT_EQ(table.getTypeAt(1)->name, "defaultFoliage");
    EXPECT_EQ(table.getTypeAt(2), nullptr);

    PlacementDistanceType edited;
    PlacementTypeDistances::setOrAddDistance(edited, "x", 3);
    EXPECT_EQ(edited.maxDistance, 0.0f);
    PlacementDistanceType copy;
    PlacementTypeDistances::copyType(copy, edited);
    EXPECT_EQ(copy.maxDistance, 3.0f);
}
