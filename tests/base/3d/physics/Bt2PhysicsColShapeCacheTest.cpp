#include <gtest/gtest.h>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BodyTestScene.h"
#include "base/3d/physics/Bt2PhysicsColShapeCache.h"
#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/PhysicsCookingData.h"
#include "support/CaptureLogSink.h"

using namespace body_test;

namespace
{
// A provider of custom convex parts: count unit cubes, ids from base.
class CubeParts : public Bt2PhysicsRBObject::CollisionDataProvider
{
public:
    CubeParts(uint32_t count, uint32_t baseId) : mCount(count), mBaseId(baseId) {}
    void release() override { --refs; }
    void addRef() override { ++refs; }
    uint32_t getNumChildren() override { return mCount; }
    uint32_t getChildPointCount(uint32_t) override { return 8; }
    uint32_t getChildId(uint32_t index) override { return mBaseId + index; }
    void getChildPoints(uint32_t index, float* out) override
    {
        for (uint32_t i = 0; i < 8; ++i)
        {
            out[i * 3] = ((i & 1) ? 0.5f : -0.5f) + static_cast<float>(index) * 2.0f;
            out[i * 3 + 1] = (i & 2) ? 0.5f : -0.5f;
            out[i * 3 + 2] = (i & 4) ? 0.5f : -0.5f;
        }
    }
    int refs = 0;

private:
    uint32_t mCount;
    uint32_t mBaseId;
};
} // namespace

TEST(Bt2PhysicsColShapeCache, SharesShapesPerScaleAndDeletesThemWithTheLastReference)
{
    Bt2PhysicsColShapeCache cache;
    TransformGroup root("root");
    Geometry* geometry = makeBoxGeometry("crate", Vector3(0.5f, 0.5f, 0.5f));
    QsShape* a = addShape(root, "a", geometry, Vector3(0, 0, 0), 0);
    QsShape* b = addShape(root, "b", geometry, Vector3(3, 0, 0), 0);
    QsShape* scaled = addShape(root, "scaled", geometry, Vector3(6, 0, 0), 0);
    scaled->setScale(Vector3(2.0f, 2.0f, 2.0f));
    QsShape* almost = addShape(root, "almost", geometry, Vector3(9, 0, 0), 0);
    almost->setScale(Vector3(0.999995f, 0.999995f, 0.999995f));

    for (bool convex : {true, false})
    {
        SCOPED_TRACE(convex);
        auto get = [&](QsShape* node) {
            return convex ? cache.getConvexShape(node, geometry) : cache.getTriangleMeshShape(node, geometry, false);
        };
        btCollisionShape* first = get(a);
        btCollisionShape* second = get(b);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, second);
        EXPECT_EQ(Bt2PhysicsColShapeCache::getReferenceCount(first), 2u);
        btCollisionShape* variant = get(scaled);
        ASSERT_NE(variant, first);
        EXPECT_EQ(Bt2PhysicsColShapeCache::getReferenceCount(first), 3u);
        EXPECT_EQ(Bt2PhysicsColShapeCache::getReferenceCount(variant), 1u);
        EXPECT_FLOAT_EQ(variant->getLocalScaling().x(), 2.0f);
        btCollisionShape* nearOne = get(almost);
        EXPECT_EQ(nearOne, first);
        EXPECT_EQ(cache.getEntryCount(), 2u);
        if (convex)
        {
            // The variant's mass properties are the base's scaled: volume by 8, inertia by 4 per row entry.
            const auto* base = Bt2PhysicsColShapeCache::getConvexMassProperties(first);
            const auto* big = Bt2PhysicsColShapeCache::getConvexMassProperties(variant);
            ASSERT_NE(base, nullptr);
            ASSERT_NE(big, nullptr);
            EXPECT_NEAR(base->volume, 1.0f, 1e-3f);
            EXPECT_NEAR(big->volume, 8.0f, 1e-2f);
            EXPECT_NEAR(big->inertia[0], base->inertia[0] * 2.0f, 1e-4f);
        }
        cache.releaseShape(nearOne);
        cache.releaseShape(second);
        cache.releaseShape(variant);
        EXPECT_EQ(Bt2PhysicsColShapeCache::getReferenceCount(first), 1u);
        EXPECT_EQ(cache.getEntryCount(), 1u);
        cache.releaseShape(first);
        EXPECT_EQ(cache.getEntryCount(), 0u);
    }
}

TEST(Bt2PhysicsColShapeCache, CookingWarnsAndRefusesMeshesItCannotBuild)
{
    Bt2PhysicsColShapeCache cache;
    CaptureLogSink log;
    TransformGroup root("root");
    QsShape* plain = addBox(root, "plain", Vector3(1, 1, 1), Vector3(), 0);
    QsShape* big = addBox(root, "big", Vector3(1, 1, 1), Vector3(), 0);
    big->setScale(Vector3(2, 1, 1));
    btCollisionShape* shape = cache.getTriangleMeshShape(plain, plain->getGeometry(), true);
    btCollisionShape* scaledShape = cache.getTriangleMeshShape(big, big->getGeometry(), true);
    EXPECT_EQ(countContaining(log, "Warning: Mesh cooking 'plain'\n"), 1u);
    EXPECT_EQ(countContaining(log, "Warning: Mesh cooking 'big' (Scale: 2.000000,1.000000,1.000000)\n"), 1u);
    cache.releaseShape(shape);
    cache.releaseShape(scaledShape);

    // 65537 vertices are too many for 16-bit indices; 65536 cook.
    for (uint32_t vertices : {65536u, 65537u})
    {
        SCOPED_TRACE(vertices);
        auto set = std::make_unique<IndexedTriangleSet>();
        set->allocateVertices(vertices, 0);
        for (uint32_t i = 0; i < vertices; ++i)
        {
            float* p = set->mPositions.get() + 3 * static_cast<size_t>(i);
            p[0] = static_cast<float>(i % 256);
            p[1] = 0.0f;
            p[2] = static_cast<float>(i / 256);
        }
        set->allocateIndices(3);
        set->setIndex(0, 0);
        set->setIndex(1, 1);
        set->setIndex(256, 2);
        auto* geometry = new IndexedTriangleSetGeometry("grid", std::move(set), Vector3(), 1.0f, 0, nullptr);
        QsShape* node = addShape(root, "grid", geometry, Vector3(), 0);
        log.clear();
        btCollisionShape* mesh = cache.getTriangleMeshShape(node, geometry, false);
        const bool refused = countContaining(log, "Error: Physics Mesh Cooking failed, due to too many polygons in "
                                                  "'grid'.\n") == 1;
        EXPECT_EQ(mesh == nullptr, vertices > 65536u);
        EXPECT_EQ(refused, vertices > 65536u);
        cache.releaseShape(mesh);
    }

    // No triangle set: no shape and no message.
    auto* empty = new IndexedTriangleSetGeometry("empty", nullptr, Vector3(), 1.0f, 0, nullptr);
    QsShape* emptyNode = addShape(root, "empty", empty, Vector3(), 0);
    log.clear();
    EXPECT_EQ(cache.getConvexShape(emptyNode, empty), nullptr);
    EXPECT_TRUE(log.entries().empty());
}

TEST(Bt2PhysicsColShapeCache, CustomCompoundsAreLimitedAndOnePartStaysItself)
{
    Bt2PhysicsColShapeCache cache;
    CaptureLogSink log;
    TransformGroup node("split");
    CubeParts many(41, 100);
    EXPECT_EQ(cache.createCustomCompound(&node, &many), nullptr);
    EXPECT_EQ(countContaining(log, "Error: Failed to create custom compound split with 41 children. Maximum is 40.\n"), 1u);

    CubeParts one(1, 200);
    btCollisionShape* single = cache.createCustomCompound(&node, &one);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->getShapeType(), CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE);

    CubeParts three(3, 300);
    btCollisionShape* compound = cache.createCustomCompound(&node, &three);
    ASSERT_NE(compound, nullptr);
    ASSERT_TRUE(compound->isCompound());
    EXPECT_EQ(static_cast<btCompoundShape*>(compound)->getNumChildShapes(), 3);
    // The parts are cached: a second compound shares them.
    btCollisionShape* again = cache.createCustomCompound(&node, &three);
    EXPECT_EQ(static_cast<btCompoundShape*>(again)->getChildShape(1),
              static_cast<btCompoundShape*>(compound)->getChildShape(1));
    EXPECT_EQ(Bt2PhysicsColShapeCache::getReferenceCount(static_cast<btCompoundShape*>(again)->getChildShape(1)), 2u);
    Bt2ScenegraphPhysicsContext context;
    // The context gives compounds back part by part; these parts belong to the local cache.
    for (btCollisionShape* shape : {compound, again})
    {
        auto* parts = static_cast<btCompoundShape*>(shape);
        for (int i = 0; i < parts->getNumChildShapes(); ++i)
            cache.releaseShape(parts->getChildShape(i));
        delete parts;
    }
    cache.releaseShape(single);
    EXPECT_EQ(cache.getEntryCount(), 0u);
}

namespace
{
std::vector<uint8_t> convexBlob(uint32_t count, uint32_t declaredCount)
{
    std::vector<uint8_t> data(64 + 12 * static_cast<size_t>(count), 0);
    const uint16_t magic = Bt2PhysicsSerialization::CONVEX_MESH_MAGIC;
    const uint16_t version = Bt2PhysicsSerialization::CONVEX_MESH_VERSION;
    std::memcpy(data.data(), &magic, 2);
    std::memcpy(data.data() + 2, &version, 2);
    std::memcpy(data.data() + 4, &declaredCount, 4);
    const float volume = 1.0f;
    std::memcpy(data.data() + 12, &volume, 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float p[3] = {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
        std::memcpy(data.data() + 64 + 12 * i, p, 12);
    }
    return data;
}

// The triangle block in the layout scenes were saved with earlier: the same sections up to the map,
// whose records were 20 bytes (key, flags, three float angles), with no part offsets.
std::vector<uint8_t> earlierTriangleBlock(const std::vector<uint8_t>& block)
{
    auto word = [&block](size_t offset) {
        int32_t value = 0;
        std::memcpy(&value, block.data() + offset, 4);
        return value;
    };
    const size_t indices = static_cast<size_t>(word(12));
    const size_t bvh = 16 + 12 * static_cast<size_t>(word(8)) + 2 * indices + (indices % 2 ? 2 : 0);
    const size_t map = bvh + 72 + 48 * static_cast<size_t>(word(bvh + 56)) + 16 * static_cast<size_t>(word(bvh + 60)) +
                       20 * static_cast<size_t>(word(bvh + 68));
    const int32_t records = word(map + 20);
    std::vector<uint8_t> earlier(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(map + 28));
    std::memset(earlier.data() + map + 24, 0, 4);
    for (int32_t i = 0; i < records; ++i)
    {
        const int32_t record[5] = {i, 0, 0, 0, 0};
        const auto* bytes = reinterpret_cast<const uint8_t*>(record);
        earlier.insert(earlier.end(), bytes, bytes + sizeof(record));
    }
    const uint32_t total = static_cast<uint32_t>(earlier.size());
    std::memcpy(earlier.data() + 4, &total, 4);
    return earlier;
}

void setRaw(void*& target, uint32_t& size, const std::vector<uint8_t>& bytes)
{
    target = std::malloc(bytes.size());
    std::memcpy(target, bytes.data(), bytes.size());
    size = static_cast<uint32_t>(bytes.size());
}
} // namespace

TEST(Bt2PhysicsColShapeCache, CookedDataIsAdoptedOnceAndInvalidDataStaysRaw)
{
    Bt2PhysicsColShapeCache cache;
    CaptureLogSink log;
    TransformGroup root("root");
    QsShape* node = addBox(root, "crate", Vector3(0.5f, 0.5f, 0.5f), Vector3(), 0);
    Geometry* geometry = node->getGeometry();

    // A valid hull and hierarchy are both adopted; the shapes are the cache's entries.
    std::vector<uint8_t> hierarchy;
    {
        const IndexedTriangleSet& set = *geometry->getTriangleSet();
        auto* mesh = new Bt2PhysicsMeshInterface(set.mNumVertices, set.mPositions.get(), set.mNumIndices,
                                                 set.getIndices16(), true);
        btBvhTriangleMeshShape* shape = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, nullptr, nullptr);
        ASSERT_TRUE(Bt2PhysicsSerialization::serializeTriangleMesh(shape, mesh, hierarchy));
        Bt2PhysicsUtil::destroyBvhTriangleMeshShape(shape);
    }
    auto* record = new PhysicsCookingData();
    setRaw(record->convexData, record->convexDataSize, convexBlob(8, 8));
    setRaw(record->triangleData, record->triangleDataSize, hierarchy);
    ASSERT_TRUE(cache.loadCookingData(*record, geometry));
    EXPECT_EQ(record->convexDataSize, 0u);
    EXPECT_EQ(record->triangleDataSize, 0u);
    EXPECT_EQ(record->shapeCache, &cache);
    EXPECT_FALSE(cache.loadCookingData(*record, geometry));
    btCollisionShape* mesh = cache.getTriangleMeshShape(node, geometry, true);
    btCollisionShape* hull = cache.getConvexShape(node, geometry);
    EXPECT_EQ(mesh, record->triangleData);
    EXPECT_EQ(hull, record->convexData);
    EXPECT_EQ(countContaining(log, "Mesh cooking"), 0u);
    cache.releaseShape(mesh);
    cache.releaseShape(hull);
    // The geometry keeps the record; dropping it gives the adopted shapes back.
    static_cast<IndexedTriangleSetGeometry*>(geometry)->setCollisionShapeData(record);
    EXPECT_EQ(cache.getEntryCount(), 2u);
    static_cast<IndexedTriangleSetGeometry*>(geometry)->setCollisionShapeData(nullptr);
    EXPECT_EQ(cache.getEntryCount(), 0u);

    // Another cache's record is left alone.
    Bt2PhysicsColShapeCache other;
    PhysicsCookingData foreign;
    foreign.shapeCache = &other;
    setRaw(foreign.convexData, foreign.convexDataSize, convexBlob(8, 8));
    EXPECT_FALSE(cache.loadCookingData(foreign, geometry));
    EXPECT_NE(foreign.convexDataSize, 0u);
    foreign.shapeCache = nullptr;

    struct Case
    {
        const char* label;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> longer = convexBlob(8, 8);
    longer.push_back(0);
    std::vector<uint8_t> badMagic = convexBlob(8, 8);
    badMagic[0] = 'x';
    // 64 + 12 N wraps to 64 + 12 x 8 in 32 bits for this N; 64 bits see the lie.
    const uint32_t wrapping = 8u + 0x40000000u;
    const Case cases[] = {{"one byte longer", longer},
                          {"bad magic", badMagic},
                          {"no points", convexBlob(0, 0)},
                          {"wrapping count", convexBlob(8, wrapping)},
                          {"short header", std::vector<uint8_t>(20, 0)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        log.clear();
        PhysicsCookingData data;
        setRaw(data.convexData, data.convexDataSize, c.data);
        EXPECT_FALSE(cache.loadCookingData(data, geometry));
        EXPECT_EQ(data.convexDataSize, c.data.size());
        EXPECT_EQ(data.shapeCache, nullptr);
        EXPECT_EQ(countContaining(log, "Warning: Invalid convex cooking data for 'crate'.\n"), 1u);
    }
    log.clear();
    PhysicsCookingData badTriangles;
    setRaw(badTriangles.triangleData, badTriangles.triangleDataSize, std::vector<uint8_t>(40, 1));
    EXPECT_FALSE(cache.loadCookingData(badTriangles, geometry));
    EXPECT_EQ(countContaining(log, "Warning: Invalid triangle cooking data for 'crate'.\n"), 1u);
    EXPECT_EQ(cache.getEntryCount(), 0u);

    // A block of the earlier record layout is refused the same way; the shape is cooked at run time.
    log.clear();
    PhysicsCookingData earlier;
    setRaw(earlier.triangleData, earlier.triangleDataSize, earlierTriangleBlock(hierarchy));
    EXPECT_FALSE(cache.loadCookingData(earlier, geometry));
    EXPECT_NE(earlier.triangleDataSize, 0u);
    EXPECT_EQ(countContaining(log, "Warning: Invalid triangle cooking data for 'crate'.\n"), 1u);
    btCollisionShape* cooked = cache.getTriangleMeshShape(node, geometry, true);
    ASSERT_NE(cooked, nullptr);
    EXPECT_EQ(countContaining(log, "Mesh cooking"), 1u);
    cache.releaseShape(cooked);
    EXPECT_EQ(cache.getEntryCount(), 0u);
}
