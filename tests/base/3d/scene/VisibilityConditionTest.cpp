#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/3d/scene/TransformGroup.h"
#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/misc/EngineServices.h"
#include "engine/app/EngineManager.h"

namespace visibility_condition_test
{
VisibilityCondition minuteRange(uint16_t start, uint16_t end)
{
    VisibilityCondition condition;
    condition.minuteOfDayStart = start;
    condition.minuteOfDayEnd = end;
    return condition;
}

// Gives a node a condition value the way the setters do: acquire, hand over, drop the temporary
// reference.
void giveCondition(ScenegraphNode* node, const VisibilityCondition& value)
{
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    VisibilityConditionRecord* record = registry.acquire(value);
    node->setVisibilityCondition(record, false);
    registry.release(record);
}
}

TEST(VisibilityCondition, EvaluateAgainstTheEnvironment)
{
    struct Case
    {
        const char* what;
        VisibilityEnvironment environment;
        VisibilityCondition condition;
        bool visible;
    };
    VisibilityCondition night = visibility_condition_test::minuteRange(1320, 360);
    VisibilityCondition day = visibility_condition_test::minuteRange(480, 1080);
    VisibilityCondition equal = visibility_condition_test::minuteRange(600, 600);
    VisibilityCondition rain;
    rain.weatherRequiredMask = 0x3;
    VisibilityCondition rainNoSnow = rain;
    rainNoSnow.weatherPreventMask = 0x4;
    VisibilityCondition indoors;
    indoors.viewerSpacialityRequiredMask = 0x1;
    VisibilityCondition winter;
    winter.dayOfYearStart = 330;
    winter.dayOfYearEnd = 60;
    VisibilityCondition halfSet = visibility_condition_test::minuteRange(100, 0);

    const Case cases[] = {
        {"night at 1400", {1400, 0, 0, 0, 0}, night, true},
        {"night at 100", {100, 0, 0, 0, 0}, night, true},
        {"night at 700", {700, 0, 0, 0, 0}, night, false},
        {"night with unknown minute", {0, 0, 0, 0, 0}, night, true},
        {"day at its start", {480, 0, 0, 0, 0}, day, true},
        {"day at its end", {1080, 0, 0, 0, 0}, day, true},
        {"day just after", {1081, 0, 0, 0, 0}, day, false},
        {"equal start and end", {1000, 0, 0, 0, 0}, equal, true},
        {"range with only a start", {1000, 0, 0, 0, 0}, halfSet, true},
        {"weather missing a bit", {0, 0, 0x1, 0, 0}, rain, false},
        {"weather with more bits", {0, 0, 0x7, 0, 0}, rain, true},
        {"weather prevented", {0, 0, 0x7, 0, 0}, rainNoSnow, false},
        {"weather unknown", {0, 0, 0, 0, 0}, rainNoSnow, true},
        {"viewer outdoors", {0, 0, 0, 0x2, 0}, indoors, false},
        {"viewer indoors", {0, 0, 0, 0x3, 0}, indoors, true},
        {"winter in december", {0, 350, 0, 0, 0}, winter, true},
        {"winter in january", {0, 20, 0, 0, 0}, winter, true},
        {"winter in july", {0, 200, 0, 0, 0}, winter, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisibilityCondition::evaluate(c.environment, c.condition), c.visible) << c.what;
}

TEST(VisibilityCondition, NodesWithTheSameValueShareOneRecord)
{
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    size_t before = registry.getNumRecords();
    VisibilityCondition value = visibility_condition_test::minuteRange(1320, 360);
    {
        TransformGroup first("first");
        TransformGroup second("second");
        visibility_condition_test::giveCondition(&first, value);
        visibility_condition_test::giveCondition(&second, value);
        ASSERT_NE(first.getVisibilityCondition(), nullptr);
        EXPECT_EQ(first.getVisibilityCondition(), second.getVisibilityCondition());
        EXPECT_EQ(first.getVisibilityCondition()->refCount.load(), 2);
        EXPECT_EQ(registry.getNumRecords(), before + 1);
    }
    EXPECT_EQ(registry.find(value), nullptr);
    EXPECT_EQ(registry.getNumRecords(), before);
}

TEST(VisibilityCondition, ChildrenInheritUnlessTheyHaveTheirOwn)
{
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    VisibilityCondition parentValue = visibility_condition_test::minuteRange(100, 200);
    VisibilityCondition ownValue = visibility_condition_test::minuteRange(300, 400);
    TransformGroup parent("parent");
    TransformGroup* child = new TransformGroup("child");
    TransformGroup* leaf = new TransformGroup("leaf");
    parent.insertChild(child, Node::APPEND);
    child->insertChild(leaf, Node::APPEND);

    visibility_condition_test::giveCondition(&parent, parentValue);
    VisibilityConditionRecord* parentRecord = parent.getVisibilityCondition();
    EXPECT_EQ(child->getVisibilityCondition(), parentRecord);
    EXPECT_EQ(leaf->getVisibilityCondition(), parentRecord);
    EXPECT_EQ(parentRecord->refCount.load(), 3);

    visibility_condition_test::giveCondition(child, ownValue);
    EXPECT_EQ(child->getVisibilityCondition()->value, ownValue);
    EXPECT_EQ(leaf->getVisibilityCondition(), child->getVisibilityCondition());
    EXPECT_EQ(parentRecord->refCount.load(), 1);

    // The empty value is an own "none" that still blocks the parent's condition.
    visibility_condition_test::giveCondition(child, VisibilityCondition());
    EXPECT_EQ(child->getVisibilityCondition(), nullptr);
    EXPECT_EQ(leaf->getVisibilityCondition(), nullptr);
    EXPECT_TRUE(child->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION));
    EXPECT_EQ(registry.find(ownValue), nullptr);

    // Giving it up takes the parent's again; a node inserted elsewhere takes its new parent's.
    child->setVisibilityCondition(nullptr, false);
    EXPECT_EQ(leaf->getVisibilityCondition(), parentRecord);
    TransformGroup other("other");
    other.insertChild(leaf, Node::APPEND);
    EXPECT_EQ(leaf->getVisibilityCondition(), nullptr);
    EXPECT_EQ(parentRecord->refCount.load(), 2);

    // A copy takes the source's own condition.
    TransformGroup copy("copy");
    copy.copyStateFrom(&parent);
    EXPECT_EQ(copy.getVisibilityCondition(), parentRecord);
    EXPECT_EQ(parentRecord->refCount.load(), 3);
}

TEST(VisibilityCondition, ReevaluationFollowsTheEnvironmentCounter)
{
    EngineManager& engine = EngineManager::getInstance();
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    engine.setCurrentMinuteOfDay(700);
    registry.refresh();
    VisibilityConditionRecord* record = registry.acquire(visibility_condition_test::minuteRange(1320, 360));
    EXPECT_EQ(record->result, 0);
    engine.setCurrentMinuteOfDay(1400);
    registry.refresh();
    EXPECT_EQ(record->result, 1);
    // Without a change of the counter the records are left alone.
    record->result = 7;
    registry.refresh();
    EXPECT_EQ(record->result, 7);
    engine.setCurrentMinuteOfDay(0);
    registry.refresh();
    EXPECT_EQ(record->result, 1);
    registry.release(record);
}

TEST(VisibilityCondition, ConcurrentAcquireKeepsARecordAlive)
{
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    VisibilityCondition value;
    value.weatherRequiredMask = 0x8000;
    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    auto worker = [&]() {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 20000; ++i)
        {
            VisibilityConditionRecord* record = registry.acquire(value);
            if (record->refCount.load() < 1 || !(record->value == value))
                failures.fetch_add(1);
            registry.release(record);
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    go.store(true);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(registry.find(value), nullptr);
}
