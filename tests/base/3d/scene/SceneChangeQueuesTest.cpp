#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/scene/SceneChangeQueues.h"
#include "base/3d/scene/TransformGroup.h"

namespace scene_change_queues_test
{
std::vector<std::string> gApplied;

class QueuedNode : public TransformGroup
{
public:
    using TransformGroup::TransformGroup;
    void clearQueueFlags() { mFlags &= ~(FLAG_CHANGED | FLAG_QUEUED); }
};

void applyShape(ScenegraphNode* node)
{
    gApplied.push_back("shape " + std::string(node->getName()));
    static_cast<QueuedNode*>(node)->clearQueueFlags();
}

void applyLight(ScenegraphNode* node)
{
    gApplied.push_back("light " + std::string(node->getName()));
    static_cast<QueuedNode*>(node)->clearQueueFlags();
}
}

TEST(SceneChangeQueues, NodesQueueOnceAndFlushKindByKind)
{
    SceneChangeQueues& queues = SceneChangeQueues::getInstance();
    queues.setApplyFunction(SceneChangeQueues::SHAPES, scene_change_queues_test::applyShape);
    queues.setApplyFunction(SceneChangeQueues::LIGHTS, scene_change_queues_test::applyLight);
    scene_change_queues_test::gApplied.clear();

    scene_change_queues_test::QueuedNode lamp("lamp");
    scene_change_queues_test::QueuedNode box("box");
    scene_change_queues_test::QueuedNode crate("crate");
    scene_change_queues_test::QueuedNode gone("gone");
    queues.queueUpdate(SceneChangeQueues::LIGHTS, &lamp);
    queues.queueUpdate(SceneChangeQueues::SHAPES, &box);
    queues.queueUpdate(SceneChangeQueues::SHAPES, &gone);
    queues.queueUpdate(SceneChangeQueues::SHAPES, &crate);
    queues.queueUpdate(SceneChangeQueues::SHAPES, &box);
    EXPECT_TRUE(box.hasFlags(ScenegraphNode::FLAG_CHANGED | ScenegraphNode::FLAG_QUEUED));
    EXPECT_EQ(queues.getNumQueued(SceneChangeQueues::SHAPES), 3u);

    // A destroyed node leaves its queue; the last entry takes its place.
    queues.remove(SceneChangeQueues::SHAPES, &gone);
    EXPECT_FALSE(gone.hasFlags(ScenegraphNode::FLAG_QUEUED));

    queues.flush();
    EXPECT_EQ(scene_change_queues_test::gApplied,
              (std::vector<std::string>{"shape box", "shape crate", "light lamp"}));
    EXPECT_EQ(queues.getNumQueued(SceneChangeQueues::SHAPES), 0u);
    EXPECT_EQ(queues.getNumQueued(SceneChangeQueues::LIGHTS), 0u);
    EXPECT_FALSE(box.hasFlags(ScenegraphNode::FLAG_QUEUED));

    // Without an apply step the flags are still cleared.
    scene_change_queues_test::QueuedNode speaker("speaker");
    queues.queueUpdate(SceneChangeQueues::AUDIO_SOURCES, &speaker);
    queues.flush();
    EXPECT_EQ(speaker.getFlags() & (ScenegraphNode::FLAG_CHANGED | ScenegraphNode::FLAG_QUEUED), 0u);
    queues.setApplyFunction(SceneChangeQueues::SHAPES, nullptr);
    queues.setApplyFunction(SceneChangeQueues::LIGHTS, nullptr);
}
