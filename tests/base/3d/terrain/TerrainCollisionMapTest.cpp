#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <memory>
#include <vector>

#include "TerrainTestUtil.h"
#include "base/2d/BitmapTileCache.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/terrain/TerrainCollisionMapUtil.h"
#include "base/3d/terrain/TerrainDesc.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "support/CaptureLogSink.h"

namespace terrain_collision_map_test
{
// A static box whose user record names an entity.
struct StaticBox
{
    StaticBox(Bt2ScenegraphPhysicsContext& context, const btVector3& position, const btVector3& half, uint32_t entity)
        : context(context), shape(half)
    {
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(position);
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &shape, btVector3(0, 0, 0));
        info.m_startWorldTransform = transform;
        body = std::make_unique<btRigidBody>(info);
        userNode = std::make_unique<TransformGroup>("user");
        userData = std::make_unique<Bt2PhysicsUtil::TransformUserData>(userNode.get(), 0);
        userData->entityId = entity;
        body->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(userData.get()));
        context.getWorld()->addRigidBody(body.get(), 0xff, 0xff);
        context.getWorld()->updateAabbs();
    }
    ~StaticBox() { context.getWorld()->removeRigidBody(body.get()); }

    Bt2ScenegraphPhysicsContext& context;
    btBoxShape shape;
    std::unique_ptr<TransformGroup> userNode;
    std::unique_ptr<Bt2PhysicsUtil::TransformUserData> userData;
    std::unique_ptr<btRigidBody> body;
};

struct Scene
{
    Scene()
    {
        EXPECT_TRUE(terrain_test::writeFlatHeightMap(folder.file("flat.png"), 257, 0));
        const TerrainDesc desc = terrain_test::describeTerrain(folder, "flat.png", 33);
        terrain = std::make_unique<TerrainTransformGroup>("terrain", desc, 0);
        terrain->stream(nullptr, nullptr, nullptr);
        context.setThreaded(false);
        context.getWorld()->setGravity(btVector3(0, 0, 0));
    }

    std::unique_ptr<DensityMap> makeMap(uint32_t channels)
    {
        DensityMapDesc desc;
        desc.numChannels = channels;
        desc.compressionRangeCount = 1;
        auto map = std::make_unique<DensityMap>("", 1, &desc);
        EXPECT_TRUE(map->create(64, 64, false));
        return map;
    }

    // Terrain-local position of texel (x, z) of a 64-texel map over the 256-unit terrain.
    static btVector3 texel(uint32_t x, uint32_t z) { return btVector3(float(x) * 4.0f - 128.0f, 0.0f, float(z) * 4.0f - 128.0f); }

    uint16_t read(DensityMap& map, uint32_t x, uint32_t z)
    {
        uint16_t value = 0;
        BitmapTileCache::getCurrentThreadCache()->readRect16(&map, 0, map.getNumChannels(), x, z, 1, 1, &value, 1,
                                                             nullptr);
        return value;
    }

    terrain_test::Folder folder;
    std::unique_ptr<TerrainTransformGroup> terrain;
    Bt2ScenegraphPhysicsContext context;
};

TEST(TerrainCollisionMap, ObjectsMarkTheirTexels)
{
    Scene scene;
    TransformGroup tall("tall");
    tall.getUserAttributes().getOrCreate("collisionHeight", UserAttributeValue::TYPE_FLOAT)->value.number = 0.5f;
    TransformGroup plain("plain");
    StaticBox tallBox(scene.context, Scene::texel(10, 20), btVector3(0.5f, 2.0f, 0.5f), tall.getId());
    StaticBox plainBox(scene.context, Scene::texel(30, 20), btVector3(0.5f, 2.0f, 0.5f), plain.getId());
    // A box reported as the terrain itself is no hit.
    StaticBox terrainBox(scene.context, Scene::texel(50, 20), btVector3(0.5f, 2.0f, 0.5f), scene.terrain->getId());

    auto tip = scene.makeMap(2);
    TerrainCollisionMapUtil::generateTipCollisionMap(scene.context, *tip, *scene.terrain, nullptr, 0, 0xff, 0, 0, 64,
                                                     64);
    EXPECT_EQ(scene.read(*tip, 10, 20), 2);
    EXPECT_EQ(scene.read(*tip, 30, 20), 1);
    EXPECT_EQ(scene.read(*tip, 50, 20), 0);
    EXPECT_EQ(scene.read(*tip, 11, 20), 0); // the tip probe is a twentieth of a texel wide

    auto placement = scene.makeMap(1);
    TerrainCollisionMapUtil::generatePlacementCollisionMap(scene.context, *placement, *scene.terrain, nullptr, 0,
                                                           0xff, 0, 0, 64, 64);
    EXPECT_EQ(scene.read(*placement, 10, 20), 1);
    EXPECT_EQ(scene.read(*placement, 30, 20), 1);
    EXPECT_EQ(scene.read(*placement, 50, 20), 0);
    EXPECT_EQ(scene.read(*placement, 5, 5), 0);

    // One channel is too little for the tip map: a warning and nothing written.
    auto narrow = scene.makeMap(1);
    testutil::CaptureLogSink log;
    TerrainCollisionMapUtil::generateTipCollisionMap(scene.context, *narrow, *scene.terrain, nullptr, 0, 0xff, 0, 0,
                                                     64, 64);
    EXPECT_TRUE(log.contains("Warning: Generating tip collision map with invalid density map. At least 2 bits "
                             "required but only 1 are available.\n"));
    EXPECT_EQ(scene.read(*narrow, 10, 20), 0);
    // A rectangle past the map is clamped.
    TerrainCollisionMapUtil::generatePlacementCollisionMap(scene.context, *narrow, *scene.terrain, nullptr, 0, 0xff,
                                                           8, 18, 1000, 1000);
    EXPECT_EQ(scene.read(*narrow, 10, 20), 1);
}
}
