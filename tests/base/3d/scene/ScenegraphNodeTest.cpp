#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/misc/EntityManager.h"
#include "base/3d/scene/TransformGroup.h"
#include "support/CaptureLogSink.h"

namespace scenegraph_node_test
{
// Records what a listener is told, in order.
class RecordingListener : public ScenegraphNode::WorldTransformationDirtyListener
{
public:
    void onNodeReleased(ScenegraphNode* node) override { events.push_back("released " + std::string(node->getName())); }
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override
    {
        events.push_back("dirty " + std::string(node->getName()) + " " + std::to_string(source));
    }

    std::vector<std::string> events;
};

std::vector<std::string> childNames(const Node& node)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < node.getNumChildren(); ++i)
        names.push_back(node.getChildAt(i)->getName());
    return names;
}
}

TEST(ScenegraphNode, InsertPlacesAtPositionOrAppends)
{
    TransformGroup parent("parent");
    TransformGroup* a = new TransformGroup("a");
    TransformGroup* b = new TransformGroup("b");
    TransformGroup* c = new TransformGroup("c");
    EXPECT_EQ(parent.insertChild(a, 0), 0u);
    EXPECT_EQ(parent.insertChild(b, 7), 1u);
    EXPECT_EQ(parent.insertChild(c, 0), 0u);
    EXPECT_EQ(scenegraph_node_test::childNames(parent), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(a->getParent(), &parent);
    EXPECT_EQ(parent.insertChild(new TransformGroup("d"), Node::APPEND), 3u);
}

TEST(ScenegraphNode, ReinsertingIntoTheSameParentMovesWithoutDuplicating)
{
    TransformGroup parent("parent");
    TransformGroup* a = new TransformGroup("a");
    parent.insertChild(a, Node::APPEND);
    parent.insertChild(new TransformGroup("b"), Node::APPEND);
    parent.insertChild(new TransformGroup("c"), Node::APPEND);

    EXPECT_EQ(parent.insertChild(a, 2), 2u);
    EXPECT_EQ(scenegraph_node_test::childNames(parent), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(parent.insertChild(a, 0), 0u);
    EXPECT_EQ(scenegraph_node_test::childNames(parent), (std::vector<std::string>{"a", "b", "c"}));

    TransformGroup other("other");
    other.insertChild(a, Node::APPEND);
    EXPECT_EQ(scenegraph_node_test::childNames(parent), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(a->getParent(), &other);
}

TEST(ScenegraphNode, InsertingBelowItselfIsRefused)
{
    testutil::CaptureLogSink log;
    TransformGroup* root = new TransformGroup("root");
    TransformGroup* child = new TransformGroup("child");
    root->insertChild(child, Node::APPEND);
    EXPECT_EQ(child->insertChild(root, Node::APPEND), Node::APPEND);
    EXPECT_EQ(root->insertChild(root, Node::APPEND), Node::APPEND);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(child->getNumChildren(), 0u);
    EXPECT_TRUE(log.contains("Error: Can't insert node 'root' below itself.\n"));
    delete root;
}

TEST(ScenegraphNode, DestroyingANodeDestroysItsSubtree)
{
    EntityManager& manager = EntityManager::getInstance();
    TransformGroup root("root");
    TransformGroup* middle = new TransformGroup("middle");
    TransformGroup* leaf = new TransformGroup("leaf");
    TransformGroup* sibling = new TransformGroup("sibling");
    root.insertChild(middle, Node::APPEND);
    root.insertChild(sibling, Node::APPEND);
    middle->insertChild(leaf, Node::APPEND);
    middle->insertChild(new TransformGroup("leaf2"), Node::APPEND);
    uint32_t middleId = middle->getId();
    uint32_t leafId = leaf->getId();

    delete middle;
    EXPECT_EQ(manager.getEntity(middleId), nullptr);
    EXPECT_EQ(manager.getEntity(leafId), nullptr);
    EXPECT_EQ(scenegraph_node_test::childNames(root), (std::vector<std::string>{"sibling"}));
}

TEST(ScenegraphNode, FindChildByIndexPath)
{
    TransformGroup root("root");
    TransformGroup* c0 = new TransformGroup("c0");
    TransformGroup* c1 = new TransformGroup("c1");
    root.insertChild(c0, Node::APPEND);
    root.insertChild(c1, Node::APPEND);
    TransformGroup* c10 = new TransformGroup("c10");
    TransformGroup* c11 = new TransformGroup("c11");
    c1->insertChild(c10, Node::APPEND);
    c1->insertChild(c11, Node::APPEND);
    TransformGroup* c110 = new TransformGroup("c110");
    c11->insertChild(c110, Node::APPEND);

    struct Case
    {
        const char* path;
        ScenegraphNode* expected;
    };
    const Case cases[] = {
        {"", &root},          {"x", &root},        {"0", c0},           {"1>1|0", c110}, {"1|1>0", c110},
        {"0>", c0},           {"0x", c0},          {"1>0x>1", c10},     {"2", nullptr},  {"1>2", nullptr},
        {"0>0", nullptr},     {"4294967296", nullptr}, {"01", c1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(root.findChildByIndexPath(c.path), c.expected) << "path '" << c.path << "'";
}

TEST(ScenegraphNode, ListenersHearDirtyWorldAndReleaseAndMarkTheSubtree)
{
    scenegraph_node_test::RecordingListener listener;
    TransformGroup root("root");
    TransformGroup* child = new TransformGroup("child");
    TransformGroup* leaf = new TransformGroup("leaf");
    root.insertChild(child, Node::APPEND);
    child->insertChild(leaf, Node::APPEND);

    leaf->addWorldTransformationDirtyListener(&listener);
    EXPECT_TRUE(leaf->hasFlags(ScenegraphNode::FLAG_SUBTREE_HAS_LISTENERS));
    EXPECT_TRUE(child->hasFlags(ScenegraphNode::FLAG_SUBTREE_HAS_LISTENERS));
    EXPECT_TRUE(root.hasFlags(ScenegraphNode::FLAG_SUBTREE_HAS_LISTENERS));

    // The whole chain is dirty already, yet the listener must still hear that its node moved.
    root.setTranslation(Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"dirty leaf 0"}));
    listener.events.clear();

    // Moved out of the subtree, the listener's flag leaves the old ancestors.
    TransformGroup other("other");
    other.insertChild(leaf, Node::APPEND);
    EXPECT_FALSE(child->hasFlags(ScenegraphNode::FLAG_SUBTREE_HAS_LISTENERS));
    EXPECT_FALSE(root.hasFlags(ScenegraphNode::FLAG_SUBTREE_HAS_LISTENERS));
    EXPECT_TRUE(other.hasFlags(ScenegraphNode::FLAG_SUBTREE_HAS_LISTENERS));

    listener.events.clear();
    delete leaf;
    EXPECT_EQ(listener.events, (std::vector<std::string>{"released leaf"}));
    EXPECT_FALSE(other.hasFlags(ScenegraphNode::FLAG_SUBTREE_HAS_LISTENERS));
    EXPECT_EQ(other.getNumChildren(), 0u);

    scenegraph_node_test::RecordingListener second;
    root.addWorldTransformationDirtyListener(&second);
    EXPECT_TRUE(root.removeWorldTransformationDirtyListener(&second));
    EXPECT_FALSE(root.removeWorldTransformationDirtyListener(&second));
    EXPECT_FALSE(root.hasFlags(ScenegraphNode::FLAG_SUBTREE_HAS_LISTENERS));
}

namespace scenegraph_node_test
{
// Deletes another node when its own node goes, as an owner of paired objects might.
class SiblingDeleter : public ScenegraphNode::WorldTransformationDirtyListener
{
public:
    explicit SiblingDeleter(Node* sibling) : mSibling(sibling) {}
    void onNodeReleased(ScenegraphNode*) override { delete mSibling; }
    void onWorldTransformationDirty(ScenegraphNode*, uint32_t) override {}

private:
    Node* mSibling;
};
}

TEST(ScenegraphNode, SiblingDeletedWhileItsParentIsDestroyedGoesOnce)
{
    EntityManager& manager = EntityManager::getInstance();
    TransformGroup* parent = new TransformGroup("parent");
    TransformGroup* first = new TransformGroup("first");
    TransformGroup* second = new TransformGroup("second");
    TransformGroup* third = new TransformGroup("third");
    parent->insertChild(first, Node::APPEND);
    parent->insertChild(second, Node::APPEND);
    parent->insertChild(third, Node::APPEND);
    scenegraph_node_test::SiblingDeleter deleter(second);
    first->addWorldTransformationDirtyListener(&deleter);
    uint32_t ids[] = {parent->getId(), first->getId(), second->getId(), third->getId()};
    delete parent;
    for (uint32_t id : ids)
        EXPECT_EQ(manager.getEntity(id), nullptr);
}
