#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "BodyTestScene.h"
#include "base/3d/physics/Bt2PhysicsOverlapCallback.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/PhysicsReports.h"

using namespace body_test;

namespace
{
struct Event
{
    ScenegraphNode* trigger;
    ScenegraphNode* other;
    uint32_t bits;
};

struct RecordingTrigger : ITriggerReport
{
    bool onTrigger(ScenegraphNode* trigger, ScenegraphNode* other, ScenegraphNode*, uint32_t bits, int32_t) override
    {
        events.push_back(Event{trigger, other, bits});
        if (onEnter && bits == EVENT_ENTER)
            onEnter(other);
        return handled;
    }
    size_t count(uint32_t bits) const
    {
        size_t n = 0;
        for (const Event& e : events)
            n += e.bits == bits ? 1 : 0;
        return n;
    }
    std::vector<Event> events;
    bool handled = false;
    std::function<void(ScenegraphNode*)> onEnter;
};

// A static trigger slab at the origin; what falls from above passes through it.
QsShape* addTriggerSlab(Scene& scene, bool stay)
{
    QsShape* trigger =
        addBox(*scene.root, "trigger", Vector3(2, 0.5f, 2), Vector3(0, 0, 0), STATIC | PhysicsObject::FLAG_TRIGGER);
    if (stay)
        bodyObject(trigger)->setFlags(bodyObject(trigger)->getFlags() | PhysicsObject::FLAG_TRIGGER_STAY);
    return trigger;
}

void setStayOption(QsShape* trigger)
{
    auto* data = static_cast<Bt2PhysicsUtil::PhysicsUserData*>(
        static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(bodyObject(trigger)->getBody()->getUserPointer()));
    data->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER_REPORT_STATICS;
}
} // namespace

TEST(Bt2TriggerReport, FallingBodyEntersOnceAndLeavesOnceWithStaysBetween)
{
    for (bool stay : {false, true})
    {
        Scene scene;
        QsShape* trigger = addTriggerSlab(scene, stay);
        QsShape* falling = addBox(*scene.root, "falling", Vector3(0.2f, 0.2f, 0.2f), Vector3(0, 2, 0), DYNAMIC);
        scene.context.addToPhysics(scene.root.get());
        if (stay)
            setStayOption(trigger);
        RecordingTrigger listener;
        RecordingTrigger later;
        scene.context.addTriggerReport(&listener);
        scene.context.addTriggerReport(&later);
        scene.run(120);
        EXPECT_EQ(listener.count(ITriggerReport::EVENT_ENTER), 1u);
        EXPECT_EQ(listener.count(ITriggerReport::EVENT_LEAVE), 1u);
        if (stay)
            EXPECT_GT(listener.count(ITriggerReport::EVENT_STAY), 0u);
        else
            EXPECT_EQ(listener.count(ITriggerReport::EVENT_STAY), 0u);
        ASSERT_FALSE(listener.events.empty());
        EXPECT_EQ(listener.events.front().trigger, trigger);
        EXPECT_EQ(listener.events.front().other, falling);
        EXPECT_EQ(listener.events.front().bits, ITriggerReport::EVENT_ENTER);
        EXPECT_EQ(listener.events.back().bits, ITriggerReport::EVENT_LEAVE);
        // Not handled by the first listener: the second gets the same reports.
        EXPECT_EQ(later.events.size(), listener.events.size());
    }
}

TEST(Bt2TriggerReport, HandledReportsDoNotReachLaterListeners)
{
    Scene scene;
    addTriggerSlab(scene, false);
    addBox(*scene.root, "falling", Vector3(0.2f, 0.2f, 0.2f), Vector3(0, 2, 0), DYNAMIC);
    scene.context.addToPhysics(scene.root.get());
    RecordingTrigger first;
    first.handled = true;
    RecordingTrigger second;
    scene.context.addTriggerReport(&first);
    scene.context.addTriggerReport(&second);
    scene.run(120);
    EXPECT_EQ(first.events.size(), 2u);
    EXPECT_TRUE(second.events.empty());
}

TEST(Bt2TriggerReport, ManyBodiesInsideOneTriggerAreAllReported)
{
    Scene scene(false);
    addBox(*scene.root, "trigger", Vector3(40, 2, 40), Vector3(0, 0, 0), KINEMATIC | PhysicsObject::FLAG_TRIGGER);
    constexpr int COUNT = 1100;
    for (int i = 0; i < COUNT; ++i)
    {
        const float x = static_cast<float>(i % 34) * 2.0f - 33.0f;
        const float z = static_cast<float>(i / 34) * 2.0f - 33.0f;
        addBox(*scene.root, "inside", Vector3(0.3f, 0.3f, 0.3f), Vector3(x, 0, z), DYNAMIC);
    }
    scene.context.addToPhysics(scene.root.get());
    RecordingTrigger listener;
    scene.context.addTriggerReport(&listener);
    scene.run(2);
    EXPECT_EQ(listener.count(ITriggerReport::EVENT_ENTER), static_cast<size_t>(COUNT));
    EXPECT_GE(scene.context.getOverlapCallback()->getCapacity(), 2048u);
    EXPECT_EQ(scene.context.getOverlapCallback()->getReportedPairCount(), static_cast<size_t>(COUNT));
}

TEST(Bt2TriggerReport, ListenerDeletingTheEnteringNodeGetsNoLeftReport)
{
    Scene scene;
    addTriggerSlab(scene, true);
    addBox(*scene.root, "falling", Vector3(0.2f, 0.2f, 0.2f), Vector3(0, 2, 0), DYNAMIC);
    scene.context.addToPhysics(scene.root.get());
    RecordingTrigger listener;
    RecordingTrigger later;
    listener.onEnter = [&scene](ScenegraphNode* other) {
        auto* node = static_cast<TransformGroup*>(other);
        scene.context.removeFromPhysics(node, false);
        delete node;
    };
    scene.context.addTriggerReport(&listener);
    scene.context.addTriggerReport(&later);
    scene.run(120);
    EXPECT_EQ(listener.count(ITriggerReport::EVENT_ENTER), 1u);
    EXPECT_EQ(listener.count(ITriggerReport::EVENT_LEAVE), 0u);
    // The removal asked for by the first listener hides the report from the second.
    EXPECT_TRUE(later.events.empty());
    EXPECT_EQ(scene.context.getOverlapCallback()->getReportedPairCount(), 0u);
    EXPECT_EQ(scene.context.getDeferredDestructionCount(), 0u);
}
