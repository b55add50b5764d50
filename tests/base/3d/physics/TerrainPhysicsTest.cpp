#include <gtest/gtest.h>

#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>

#include <memory>
#include <vector>

#include "BodyTestScene.h"
#include "base/2d/MemoryTiledBitmap.h"
#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2SoftBodyHeightfieldCollisionAlgorithm.h"
#include "base/3d/physics/TerrainCollisionData.h"
#include "base/3d/terrain/TerrainDesc.h"
#include "base/3d/terrain/TerrainDisplacementSource.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/3d/terrain/TerrainTestUtil.h"
#include "support/TestUtil.h"

using namespace body_test;

namespace terrain_physics_test
{
Vector3 worldPosition(ScenegraphNode* node)
{
    return ScenegraphNode::getWorldMatrix(node).getTranslation();
}

constexpr uint16_t RAW_20 = 13107; // y = 20 with height scale 100

// A flat terrain node of size x size samples, one unit apart, in physics.
struct TerrainScene
{
    explicit TerrainScene(uint32_t size = 129, uint16_t raw = RAW_20)
    {
        std::vector<uint16_t> heights(size_t(size) * size, raw);
        const std::string path = dir.file("height.png");
        EXPECT_TRUE(BaseTerrain::writeHeightMapImage(path.c_str(), heights.data(), size));
        TerrainDesc desc;
        desc.heightMapFile = path;
        desc.heightScale = 100.0f;
        desc.unitsPerPixel = 1.0f;
        desc.cacheFilenamesPrefix = dir.file("terrain");
        terrain = new TerrainTransformGroup("terrain", desc, Streamable::MODE_SYNCHRONOUS);
        auto* object = new Bt2PhysicsRBObject(terrain);
        object->setFlags(object->getFlags() | PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_STATIC);
        terrain->setPhysicsObject(object);
        scene.root->insertChild(terrain, Node::APPEND);
    }

    void addTerrain() { scene.context.addToPhysics(terrain); }
    TerrainCollisionData* data() { return scene.context.getTerrainCollisionData(); }
    Bt2HeightfieldTerrainShape* shape()
    {
        btRigidBody* body = bodyObject(terrain)->getBody();
        return body != nullptr ? static_cast<Bt2HeightfieldTerrainShape*>(body->getCollisionShape()) : nullptr;
    }
    float rayDown(float x, float z, float fromY, int32_t mask = -1)
    {
        return scene.context.getRayDistance(Vector3(x, fromY, z), Vector3(0, -1, 0), 100.0f, mask);
    }

    terrain_test::Folder dir;
    CaptureLogSink log;
    Scene scene;
    TerrainTransformGroup* terrain = nullptr;
};

// A Bullet body straight in the world with its own filter, taken out again at the end.
struct RawBody
{
    RawBody(Bt2ScenegraphPhysicsContext& context, btCollisionShape* shape, const btVector3& position, int group,
            int mask)
        : context(context), shape(shape)
    {
        btVector3 inertia;
        shape->calculateLocalInertia(1.0f, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shape, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(position);
        body = std::make_unique<btRigidBody>(info);
        context.getWorld()->addRigidBody(body.get(), group, mask);
    }
    ~RawBody() { context.getWorld()->removeRigidBody(body.get()); }

    Bt2ScenegraphPhysicsContext& context;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btRigidBody> body;
};

PhysicsCommand::SetTerrainDetailLayer detailLayer(uint8_t* grid, uint32_t size, float heightScale)
{
    PhysicsCommand::SetTerrainDetailLayer layer{};
    layer.grid = grid;
    layer.gridWidth = size;
    layer.gridHeight = size;
    layer.heightScale = heightScale;
    layer.detailFilterMask = 0x100;
    layer.detailFilterGroup = 0x100;
    layer.displacementFilterMask = 0x200;
    layer.displacementFilterGroup = 0x200;
    return layer;
}
} // namespace terrain_physics_test

using namespace terrain_physics_test;

TEST(TerrainPhysics, ABoxRestsOnTheTerrainAndSlidesAcrossItsSeamsWithoutCatching)
{
    TerrainScene ts;
    QsShape* box = addBox(*ts.scene.root, "box", Vector3(0.5f, 0.5f, 0.5f), Vector3(-10.3f, 25.0f, 0.4f), DYNAMIC);
    ts.scene.context.addToPhysics(ts.scene.root.get());
    ASSERT_NE(ts.data(), nullptr) << ts.log.all();
    ASSERT_NE(ts.shape(), nullptr);
    EXPECT_EQ(ts.shape()->getShapeType(), 29);
    btRigidBody* body = bodyObject(box)->getBody();
    ts.scene.run(240);
    EXPECT_NEAR(worldPosition(box).y, 20.5f, 0.02f);

    // Pushed at 3 units per second across 20 cells.
    body->setFriction(0.0f);
    const float startX = body->getWorldTransform().getOrigin().x();
    float lowest = 1e9f, highest = -1e9f, sideways = 0.0f;
    int steps = 0;
    while (body->getWorldTransform().getOrigin().x() < startX + 20.0f && steps < 1000)
    {
        body->activate(true);
        body->setLinearVelocity(btVector3(3.0f, body->getLinearVelocity().y(), 0.0f));
        ts.scene.run(1);
        ++steps;
        const btVector3 p = body->getWorldTransform().getOrigin();
        lowest = std::min(lowest, p.y());
        highest = std::max(highest, p.y());
        sideways = std::max(sideways, std::fabs(body->getLinearVelocity().z()));
    }
    EXPECT_GE(body->getWorldTransform().getOrigin().x(), startX + 20.0f);
    EXPECT_NEAR(lowest, 20.5f, 0.01f);
    EXPECT_NEAR(highest, 20.5f, 0.01f);
    EXPECT_LT(sideways, 0.01f);
}

TEST(TerrainPhysics, OnlyWheelsAndCapsulesSeeTheDisplacementLevel)
{
    TerrainScene ts;
    ts.addTerrain();
    auto layer = detailLayer(nullptr, 0, 0.0f);
    ts.scene.context.setTerrainDetailLayer(ts.terrain, layer);
    const int group = 0x200 | 0x100 | 0x1;
    const int mask = 0x200 | 0x100 | 0xFF;
    struct Case
    {
        const char* name;
        btCollisionShape* shape;
        uint32_t level;
    };
    const Case cases[] = {{"box", new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), 1},
                          {"sphere", new btSphereShape(0.5f), 1},
                          {"capsule", new btCapsuleShape(0.3f, 0.6f), 2}};
    for (const Case& c : cases)
    {
        RawBody body(ts.scene.context, c.shape, btVector3(3.0f, 20.55f, 3.0f), group, mask);
        ts.data()->getMainThreadCache()->resetStatistics(true);
        ts.scene.run(3);
        const auto& stats = ts.data()->getMainThreadCache()->getStatistics();
        EXPECT_GT(stats.requestsPerLevel[c.level], 0u) << c.name;
        for (uint32_t l = c.level + 1; l < 3; ++l)
            EXPECT_EQ(stats.requestsPerLevel[l], 0u) << c.name;
    }
}

TEST(TerrainPhysics, RaysMeasureTheirDistanceToTheTerrainAndItsDetailLayer)
{
    TerrainScene ts(257);
    ts.addTerrain();
    EXPECT_NEAR(ts.rayDown(3.3f, -7.6f, 30.0f), 10.0f, 1e-4f);
    // Nothing below: exactly the length.
    EXPECT_EQ(ts.scene.context.getRayDistance(Vector3(0, 30, 0), Vector3(0, 1, 0), 55.0f, -1), 55.0f);
    EXPECT_EQ(ts.scene.context.getRayDistance(Vector3(500, 30, 0), Vector3(0, -1, 0), 55.0f, -1), 55.0f);

    std::vector<uint8_t> grid(513 * 513, 255);
    auto layer = detailLayer(grid.data(), 513, 2.0f);
    ts.scene.context.setTerrainDetailLayer(ts.terrain, layer);
    EXPECT_EQ(ts.data()->levels[1].quadsX, 2u);
    EXPECT_EQ(ts.data()->levels[1].quadsZ, 2u);
    EXPECT_NEAR(ts.rayDown(3.3f, -7.6f, 30.0f, 0x100 | 0x1), 8.0f, 1e-4f);
    EXPECT_NEAR(ts.rayDown(3.3f, -7.6f, 30.0f, 0x1), 10.0f, 1e-4f);

    // A grid that is not a power-of-two multiple gives one quad per cell.
    std::vector<uint8_t> coarse(300 * 300, 0);
    layer = detailLayer(coarse.data(), 300, 2.0f);
    ts.scene.context.setTerrainDetailLayer(ts.terrain, layer);
    EXPECT_EQ(ts.data()->levels[1].quadsX, 1u);
    EXPECT_NEAR(ts.rayDown(3.3f, -7.6f, 30.0f, 0x100 | 0x1), 10.0f, 1e-4f);
}

TEST(TerrainPhysics, DetailLayerChangesReachBothCachesAndRemovalResetsLevel1)
{
    TerrainScene ts(257);
    ts.addTerrain();
    std::vector<uint8_t> grid(513 * 513, 0);
    grid[10 * 513 + 10] = 40;
    auto layer = detailLayer(grid.data(), 513, 2.0f);
    ts.scene.context.setTerrainDetailLayer(ts.terrain, layer);
    TerrainCollisionData* data = ts.data();
    for (TerrainPhysicsCellCache* cache : {data->getMainThreadCache(), data->getOtherThreadCache()})
    {
        TerrainPhysicsCellCache::releaseCell(cache->acquireCell(5, 5, 1));
        TerrainPhysicsCellCache::releaseCell(cache->acquireCell(40, 40, 1));
    }
    PhysicsCommand::InvalidateTerrainDetailRegion region{8, 8, 12, 12};
    ts.scene.context.invalidateTerrainDetailRegion(ts.terrain, region);
    for (TerrainPhysicsCellCache* cache : {data->getMainThreadCache(), data->getOtherThreadCache()})
    {
        EXPECT_EQ(cache->getStatistics().invalidCells, 1u) << cache->getName();
        EXPECT_TRUE(cache->peekCell(5, 5)->invalid);
        EXPECT_FALSE(cache->peekCell(40, 40)->invalid);
    }

    // Removal through the queue: the queue frees the grid it owns, also for a node without body.
    auto* owned = new uint8_t[16];
    PhysicsCommand::SetTerrainDetailLayer removal = detailLayer(owned, 4, 1.0f);
    removal.release = 1;
    ts.scene.context.getCommandQueue().push(
        PhysicsCommand::make(ts.terrain, PhysicsCommand::SET_TERRAIN_DETAIL_LAYER, removal));
    ts.scene.context.processCommands();
    EXPECT_EQ(data->levels[1].quadsX, 1u);
    EXPECT_EQ(data->offsets, nullptr);
    EXPECT_EQ(data->levels[1].vertexCount, 4u);
    auto* orphan = new uint8_t[16];
    removal.grid = orphan;
    ts.scene.context.getCommandQueue().push(
        PhysicsCommand::make(ts.scene.root.get(), PhysicsCommand::SET_TERRAIN_DETAIL_LAYER, removal));
    ts.scene.context.processCommands();
    EXPECT_EQ(ts.scene.context.getCommandQueue().getCount(), 0u);
}

TEST(TerrainPhysics, TheTerrainBodyOwnsGivenUpHeightsAndFreesItsData)
{
    MemoryTiledBitmap soil(256, 256, 64, 8, 100);
    MemoryTiledBitmap displacement(256, 256, 64, 32, 128);
    TerrainDisplacementSource source;
    source.soilLevelMap = &soil;
    source.displacementMap = &displacement;
    for (bool releaseFirst : {true, false})
    {
        TerrainScene ts;
        ts.terrain->getTerrain().setDisplacementSource(&source);
        ts.addTerrain();
        ASSERT_NE(ts.data(), nullptr);
        EXPECT_EQ(ts.data()->getMainThreadCache()->getWatchedMap(), &displacement);
        btRigidBody* body = bodyObject(ts.terrain)->getBody();
        auto* userData = dynamic_cast<Bt2PhysicsUtil::TerrainUserData*>(
            static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(body->getUserPointer()));
        ASSERT_NE(userData, nullptr);
        EXPECT_EQ(userData->flags, 17u);
        EXPECT_EQ(ts.terrain->getTerrain().getHeightmapDataOwner(), userData);
        const uint16_t* heights = ts.terrain->getTerrain().getHeights();
        if (releaseFirst)
        {
            ts.terrain->getTerrain().releaseHeights();
            EXPECT_FALSE(ts.terrain->getTerrain().hasHeights());
            EXPECT_TRUE(userData->heightsReleased);
            EXPECT_EQ(userData->releasedHeights.data(), heights);
            // The body still collides with the heights it now owns.
            EXPECT_NEAR(ts.rayDown(1.0f, 1.0f, 30.0f), 10.0f, 1e-4f);
        }
        ts.scene.context.removeFromPhysics(ts.terrain);
        EXPECT_EQ(ts.scene.context.getTerrainCollisionData(), nullptr);
        EXPECT_EQ(ts.scene.context.getTerrainNodeId(), 0u);
        EXPECT_EQ(ts.terrain->getTerrain().getHeightmapDataOwner(), nullptr);
        EXPECT_EQ(ts.terrain->getTerrain().hasHeights(), !releaseFirst);
        // No freed cache hears of this any more.
        displacement.markDirty(0, 0, 8, 8, 0xFF, 0, false, 0);
    }
}

TEST(TerrainPhysics, ARopeLyingOnTheTerrainBuildsEachSlabOnce)
{
    TerrainScene ts(33);
    ts.addTerrain();
    Bt2World* world = ts.scene.context.getWorld();
    btSoftBodyWorldInfo& info = world->getSoftBodyWorldInfo();
    info.m_gravity = world->getGravity();
    btSoftBody* rope = btSoftBodyHelpers::CreateRope(info, btVector3(-4.7f, 20.1f, 0.3f), btVector3(4.6f, 20.1f, 0.3f),
                                                     18, 0); // 20 nodes
    rope->m_cfg.kDF = 0.5f;
    rope->getCollisionShape()->setMargin(0.05f);
    world->addSoftBody(rope, 0xFF, 0xFF);
    float lowest = 1e9f;
    const Bt2SoftBodyHeightfieldCollisionAlgorithm* algorithm = nullptr;
    for (int step = 0; step < 100; ++step)
    {
        ts.scene.run(1);
        for (int i = 0; i < rope->m_nodes.size(); ++i)
            lowest = std::min(lowest, rope->m_nodes[i].m_x.y());
        btOverlappingPairCache* pairs = world->getBroadphase()->getOverlappingPairCache();
        for (int i = 0; i < pairs->getNumOverlappingPairs(); ++i)
        {
            if (auto* found =
                    dynamic_cast<Bt2SoftBodyHeightfieldCollisionAlgorithm*>(pairs->getOverlappingPairArray()[i].m_algorithm))
                algorithm = found;
        }
    }
    EXPECT_EQ(rope->m_nodes.size(), 20);
    EXPECT_GT(lowest, 20.0f - 0.06f);
    ASSERT_NE(algorithm, nullptr);
    const auto& callback = algorithm->getTriangleCallback();
    EXPECT_GT(callback.getSlabCount(), 0);
    EXPECT_EQ(callback.getSlabsBuilt(), static_cast<uint64_t>(callback.getSlabCount()));

    // Moved far along x: the old slabs age out after 11 passes.
    const uint64_t before = callback.getSlabsBuilt();
    for (int i = 0; i < rope->m_nodes.size(); ++i)
    {
        rope->m_nodes[i].m_x += btVector3(8.0f, 0, 8.0f);
        rope->m_nodes[i].m_q = rope->m_nodes[i].m_x;
    }
    ts.scene.run(12);
    EXPECT_GT(callback.getSlabsBuilt(), before);
    EXPECT_LE(static_cast<uint64_t>(callback.getSlabCount()), callback.getSlabsBuilt() - before);

    // Soft bodies moving less than their threshold need no sweep.
    rope->setCcdMotionThreshold(1.0f);
    btTransform moved = rope->getWorldTransform();
    rope->setInterpolationWorldTransform(moved);
    btCollisionObject* terrainBody = bodyObject(ts.terrain)->getBody();
    Bt2SoftBodyHeightfieldCollisionAlgorithm* toi = const_cast<Bt2SoftBodyHeightfieldCollisionAlgorithm*>(algorithm);
    ts.data()->getMainThreadCache()->resetStatistics(true);
    EXPECT_EQ(toi->calculateTimeOfImpact(rope, terrainBody, btDispatcherInfo(), nullptr), 1.0f);
    EXPECT_EQ(ts.data()->getMainThreadCache()->getStatistics().requests, 0u);

    world->removeCollisionObject(rope);
    delete rope;
}
