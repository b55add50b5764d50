#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <memory>
#include <vector>

#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/proceduralplacement/ProceduralPlacementRaycastMasks.h"
#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/QsShape.h"
#include "PlacementTestScene.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/misc/IndexedTriangleSet.h"

using namespace placement_test;

namespace placement_raycast_test
{
// A static unit box in the engine's physics world, in one collision group, for a node of the scene.
class Box
{
public:
    Box(TransformGroup* parent, const Vector3& position, int group)
        : mShape(btVector3(0.5f, 0.5f, 0.5f)), mNode(new TransformGroup("box"))
    {
        parent->insertChild(mNode, Node::APPEND);
        mNode->setTranslation(position);
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &mShape, btVector3(0, 0, 0));
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(btVector3(position.x, position.y, position.z));
        mBody = std::make_unique<btRigidBody>(info);
        mUserData = std::make_unique<Bt2PhysicsUtil::TransformUserData>(mNode, 0);
        mBody->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(mUserData.get()));
        world()->addRigidBody(mBody.get(), group, -1);
    }
    ~Box() { world()->removeRigidBody(mBody.get()); }

    void moveTo(const Vector3& position)
    {
        mNode->setTranslation(position);
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(btVector3(position.x, position.y, position.z));
        mBody->setWorldTransform(transform);
        world()->updateSingleAabb(mBody.get());
    }

private:
    static Bt2World* world() { return Bt2PhysicsContextManager::getContext()->getWorld(); }

    btBoxShape mShape;
    TransformGroup* mNode;
    std::unique_ptr<btRigidBody> mBody;
    std::unique_ptr<Bt2PhysicsUtil::TransformUserData> mUserData;
};

// Cells of value 255, as (column, row).
std::vector<std::pair<uint32_t, uint32_t>> marked(ProceduralPlacementMask& mask)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t y = 0; y < mask.getHeight(); ++y)
    {
        for (uint32_t x = 0; x < mask.getWidth(); ++x)
        {
            if (mask.sampleAt(x, y) == 255.0f)
                out.emplace_back(x, y);
        }
    }
    return out;
}
} // namespace placement_raycast_test

using namespace placement_raycast_test;
using Cells = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(ProceduralPlacementRaycastMaskTest, PhysicsRaysMarkShapesOfTheFirstGroupStandingOnTheTerrain)
{
    // Flat ground at height 2; 32 m wide, so 1 m cells give 32 x 32 and world x = column - 16.
    Scene scene(33, 16, 2);
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    {
        Box standing(scene.root, Vector3(3.0f, 2.5f, 2.0f), 0x1);
        Box buried(scene.root, Vector3(-5.0f, 1.0f, 0.0f), 0x1);
        Box otherGroup(scene.root, Vector3(0.0f, 3.0f, -4.0f), 0x4);
        ProceduralPlacementMask* mask = cache.getRaycastPhysicsMask(0x1, 0x100, 1.0f, 1);
        ASSERT_EQ(mask->getWidth(), 32u);
        EXPECT_EQ(marked(*mask), (Cells{{19, 18}}));

        // With group 4 as the second mask a box of both groups would be hidden; group 1 stays.
        ProceduralPlacementMask* hidden = cache.getRaycastPhysicsMask(0x5, 0x4, 1.0f, 1);
        EXPECT_EQ(marked(*hidden), (Cells{{19, 18}}));

        // Moved boxes show only after the rebuild flag is set.
        standing.moveTo(Vector3(-3.0f, 2.5f, 2.0f));
        EXPECT_EQ(cache.getRaycastPhysicsMask(0x1, 0x100, 1.0f, 1), mask);
        EXPECT_EQ(marked(*mask), (Cells{{19, 18}}));
        cache.markRaycastMasksDirty();
        cache.getRaycastPhysicsMask(0x1, 0x100, 1.0f, 1);
        EXPECT_EQ(marked(*mask), (Cells{{13, 18}}));

        // Four samples cast only through the fourth location, (0.125, 0.375) off the cell point.
        standing.moveTo(Vector3(-3.0f, 2.5f, 2.6f));
        cache.getRaycastPhysicsMask(0x1, 0x100, 1.0f, 1);
        EXPECT_EQ(marked(*mask), (Cells{{13, 19}}));
        EXPECT_EQ(marked(*cache.getRaycastPhysicsMask(0x1, 0x100, 1.0f, 4)), (Cells{{13, 18}}));
    }
    CullingWorld::processChangeQueues();
}

TEST(ProceduralPlacementRaycastMaskTest, ObjectRaysAndProjectionsFollowMovedMeshesAfterARebuild)
{
    Scene scene(33, 16, 0);
    ProceduralPlacementCacheManager& cache = ProceduralPlacementCacheManager::getInstance();
    // An upward-facing triangle (-2, 0, 0) (0, 0, 2) (2, 0, 0) lifted to y = 1.
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(3, 0);
    const float positions[9] = {-2, 0, 0, 0, 0, 2, 2, 0, 0};
    std::copy(positions, positions + 9, set->mPositions.get());
    set->allocateIndices(3);
    for (uint32_t i = 0; i < 3; ++i)
        set->setIndex(i, i);
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, 3, 0, 3, 0.0f, 0.0f, 0.0f, 0.0f));
    QsShape* shape = new QsShape("mesh", new IndexedTriangleSetGeometry("tri", std::move(set), Vector3(), 2.0f, 0,
                                                                        nullptr));
    scene.root->insertChild(shape, Node::APPEND);
    shape->setTranslation(Vector3(0.0f, 1.0f, 0.0f));

    ProceduralPlacementMask* rays = cache.getRaycastObjectsMask({shape}, {}, 1.0f, 1);
    const Cells footprint = marked(*rays);
    ASSERT_FALSE(footprint.empty());
    EXPECT_NE(std::find(footprint.begin(), footprint.end(), std::make_pair(16u, 17u)), footprint.end());
    for (const auto& cell : footprint)
        EXPECT_GE(cell.second, 16u) << "the triangle lies at z >= 0";
    EXPECT_TRUE(marked(*cache.getRaycastObjectsMask({shape}, {shape}, 1.0f, 1)).empty());

    ProceduralPlacementMask* projected = cache.getProjectObjectsMask({shape}, 1.0f);
    const Cells covered = marked(*projected);
    ASSERT_FALSE(covered.empty());
    EXPECT_NE(std::find(covered.begin(), covered.end(), std::make_pair(16u, 16u)), covered.end());

    shape->setTranslation(Vector3(8.0f, 1.0f, 0.0f));
    cache.markRaycastMasksDirty();
    cache.getRaycastObjectsMask({shape}, {}, 1.0f, 1);
    cache.getProjectObjectsMask({shape}, 1.0f);
    EXPECT_EQ(rays->sampleAt(16, 17), 0.0f);
    EXPECT_EQ(rays->sampleAt(24, 17), 255.0f);
    EXPECT_EQ(projected->sampleAt(16, 16), 0.0f);
    EXPECT_EQ(projected->sampleAt(24, 16), 255.0f);

    // After a reset the masks keep their cells until the next rebuild.
    cache.resetDirtyState();
    shape->setTranslation(Vector3(0.0f, 1.0f, 0.0f));
    cache.getProjectObjectsMask({shape}, 1.0f);
    EXPECT_EQ(projected->sampleAt(24, 16), 255.0f);
    CullingWorld::processChangeQueues();
}
