#include "base/3d/physics/Bt2PhysicsColShapeCache.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/BtTriangleInfoMap.h"
#include "base/3d/physics/PhysicsCookingData.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/Vector3.h"

namespace bt2_shape_cache_detail
{
Bt2PhysicsColShapeCache::BaseUserData* cacheDataOf(const btCollisionShape* shape)
{
    if (shape == nullptr || shape->getUserPointer() == nullptr)
        return nullptr;
    return dynamic_cast<Bt2PhysicsColShapeCache::BaseUserData*>(
        static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(shape->getUserPointer()));
}

bool isScaled(const float scale[3])
{
    return scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f;
}

const float UNIT_SCALE[3] = {1.0f, 1.0f, 1.0f};

// The convex cooking block: magic, version, count, margin, volume, centre, inertia, then the points.
struct ConvexCookingHeader
{
    uint16_t magic;
    uint16_t version;
    uint32_t pointCount;
    float margin;
    float volume;
    float centre[3];
    float inertia[9];
};
static_assert(sizeof(ConvexCookingHeader) == Bt2PhysicsSerialization::CONVEX_MESH_HEADER_SIZE);
} // namespace bt2_shape_cache_detail

PhysicsCookingData::~PhysicsCookingData()
{
    if (convexDataSize != 0)
        std::free(convexData);
    else if (convexData != nullptr && shapeCache != nullptr)
        shapeCache->releaseShape(static_cast<btCollisionShape*>(convexData));
    if (triangleDataSize != 0)
        std::free(triangleData);
    else if (triangleData != nullptr && shapeCache != nullptr)
        shapeCache->releaseShape(static_cast<btCollisionShape*>(triangleData));
}

Bt2PhysicsColShapeCache::ConvexUserData::~ConvexUserData()
{
    if (points != nullptr)
        btAlignedFree(points);
}

bool Bt2PhysicsColShapeCache::ShapeKey::operator<(const ShapeKey& other) const
{
    if (id != other.id)
        return id < other.id;
    if (isConvex != other.isConvex)
        return isConvex < other.isConvex;
    if (scaleX != other.scaleX)
        return scaleX < other.scaleX;
    if (scaleY != other.scaleY)
        return scaleY < other.scaleY;
    return scaleZ < other.scaleZ;
}

void Bt2PhysicsColShapeCache::getNodeScale(ScenegraphNode* node, float scale[3])
{
    Vector3 s(1.0f, 1.0f, 1.0f);
    if (node != nullptr)
        Matrix4x4::getScale(ScenegraphNode::getWorldMatrix(node), s);
    const float values[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
        scale[i] = std::fabs(values[i] - 1.0f) <= 1e-5f ? 1.0f : values[i];
}

bool Bt2PhysicsColShapeCache::addReference(btCollisionShape* shape)
{
    BaseUserData* data = bt2_shape_cache_detail::cacheDataOf(shape);
    if (data == nullptr)
        return false;
    ++data->refCount;
    return true;
}

uint32_t Bt2PhysicsColShapeCache::getReferenceCount(const btCollisionShape* shape)
{
    const BaseUserData* data = bt2_shape_cache_detail::cacheDataOf(shape);
    return data != nullptr ? data->refCount : 0;
}

const Bt2PhysicsColShapeCache::ConvexMassProperties*
Bt2PhysicsColShapeCache::getConvexMassProperties(const btCollisionShape* shape)
{
    if (shape == nullptr || shape->getShapeType() != CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE ||
        shape->getUserPointer() == nullptr)
        return nullptr;
    const auto* data =
        dynamic_cast<const ConvexUserData*>(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(shape->getUserPointer()));
    return data != nullptr ? &data->massProperties : nullptr;
}

btCollisionShape* Bt2PhysicsColShapeCache::lookup(uint64_t id, const float scale[3], bool isConvex)
{
    const uint8_t convex = isConvex ? 1 : 0;
    const bool scaled = bt2_shape_cache_detail::isScaled(scale);
    if (scaled)
    {
        auto found = mShapes.find(ShapeKey{id, scale[0], scale[1], scale[2], convex});
        if (found != mShapes.end())
        {
            addReference(found->second);
            return found->second;
        }
    }
    auto base = mShapes.find(ShapeKey{id, 1.0f, 1.0f, 1.0f, convex});
    if (base == mShapes.end())
        return nullptr;
    addReference(base->second);
    if (!scaled)
        return base->second;
    // The reference just taken on the base belongs to the variant.
    return isConvex ? createScaledConvexShape(id, base->second, scale)
                    : createScaledTriangleMeshShape(id, base->second, scale);
}

btCollisionShape* Bt2PhysicsColShapeCache::findShape(uint64_t id, const float scale[3], bool isConvex)
{
    return lookup(id, scale, isConvex);
}

btCollisionShape* Bt2PhysicsColShapeCache::getTriangleMeshShape(ScenegraphNode* node, Geometry* geometry,
                                                                bool warnWhenCooking)
{
    if (geometry == nullptr)
        return nullptr;
    float scale[3];
    getNodeScale(node, scale);
    const uint64_t id = makeId(KIND_TRIANGLE_MESH, geometry->getId());
    if (btCollisionShape* shape = lookup(id, scale, false))
        return shape;

    const char* nodeName = node != nullptr ? node->getName() : "";
    if (warnWhenCooking)
    {
        if (bt2_shape_cache_detail::isScaled(scale))
            Log::getInstance().printWarning("Warning: Mesh cooking '%s' (Scale: %f,%f,%f)\n", nodeName, scale[0],
                                            scale[1], scale[2]);
        else
            Log::getInstance().printWarning("Warning: Mesh cooking '%s'\n", nodeName);
    }
    const IndexedTriangleSet* set = geometry->getTriangleSet();
    if (set == nullptr || !set->mPositions || set->getIndexData() == nullptr)
        return nullptr;
    if (set->mNumVertices > Bt2PhysicsUtil::MAX_TRIANGLE_MESH_VERTICES)
    {
        Log::getInstance().printError("Error: Physics Mesh Cooking failed, due to too many polygons in '%s'.\n",
                                      nodeName);
        return nullptr;
    }
    auto* mesh = new Bt2PhysicsMeshInterface(set->mNumVertices, set->mPositions.get(), set->mNumIndices,
                                             set->getIndices16(), true);
    btBvhTriangleMeshShape* shape = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, nullptr, nullptr);
    btCollisionShape* base = registerTriangleMeshShape(geometry->getId(), shape, geometry->getName());
    if (!bt2_shape_cache_detail::isScaled(scale))
        return base;
    return createScaledTriangleMeshShape(id, base, scale);
}

btCollisionShape* Bt2PhysicsColShapeCache::cookConvex(uint64_t id, uint32_t count, const float* points,
                                                      const char* name, const float scale[3])
{
    uint32_t hullCount = 0;
    btVector3* hullPoints = nullptr;
    ConvexMassProperties mass;
    float margin = 0.0f;
    Vector3 centre;
    // Cooking packs the points it keeps in place; the caller's (often the geometry's) stay as they are.
    std::vector<float> work(points, points + static_cast<size_t>(count) * 3);
    if (!Bt2PhysicsSerialization::cookConvexMesh(count, work.data(), hullCount, hullPoints, margin, mass.volume, centre,
                                                 mass.inertia))
        return nullptr;
    mass.centre[0] = centre.x;
    mass.centre[1] = centre.y;
    mass.centre[2] = centre.z;
    btCollisionShape* base = createConvexShape(id, hullCount, hullPoints, margin, mass, name);
    if (!bt2_shape_cache_detail::isScaled(scale))
        return base;
    return createScaledConvexShape(id, base, scale);
}

btCollisionShape* Bt2PhysicsColShapeCache::getConvexShape(ScenegraphNode* node, Geometry* geometry)
{
    if (geometry == nullptr)
        return nullptr;
    float scale[3];
    getNodeScale(node, scale);
    const uint64_t id = makeId(KIND_CONVEX, geometry->getId());
    if (btCollisionShape* shape = lookup(id, scale, true))
        return shape;
    const IndexedTriangleSet* set = geometry->getTriangleSet();
    const char* nodeName = node != nullptr ? node->getName() : "";
    if (set != nullptr && set->mCpuDataReleased)
        physicsLog(3, "Non-cpu collision mesh for '%s' is being cooked at runtime - this will not work on consoles.\n",
                   nodeName);
    if (set == nullptr || set->mNumVertices < 3 || !set->mPositions)
        return nullptr;
    return cookConvex(id, set->mNumVertices, set->mPositions.get(), geometry->getName(), scale);
}

btCollisionShape* Bt2PhysicsColShapeCache::getCustomConvexShape(ScenegraphNode* node, uint32_t partId,
                                                                uint32_t pointCount, const float* points)
{
    float scale[3];
    getNodeScale(node, scale);
    const uint64_t id = makeId(KIND_CUSTOM_CONVEX, partId);
    if (btCollisionShape* shape = lookup(id, scale, true))
        return shape;
    if (points == nullptr)
        return nullptr;
    return cookConvex(id, pointCount, points, node != nullptr ? node->getName() : "", scale);
}

btCollisionShape* Bt2PhysicsColShapeCache::createCustomCompound(ScenegraphNode* node,
                                                               Bt2PhysicsRBObject::CollisionDataProvider* provider)
{
    if (provider == nullptr)
        return nullptr;
    const uint32_t count = provider->getNumChildren();
    const char* nodeName = node != nullptr ? node->getName() : "";
    if (count > MAX_CUSTOM_PARTS)
    {
        Log::getInstance().printError("Error: Failed to create custom compound %s with %u children. Maximum is %u.\n",
                                      nodeName, count, MAX_CUSTOM_PARTS);
        return nullptr;
    }
    float scale[3];
    getNodeScale(node, scale);
    std::vector<btCollisionShape*> parts;
    std::vector<float> points;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t partId = provider->getChildId(i);
        btCollisionShape* shape = lookup(makeId(KIND_CUSTOM_CONVEX, partId), scale, true);
        if (shape == nullptr)
        {
            const uint32_t pointCount = provider->getChildPointCount(i);
            points.assign(static_cast<size_t>(pointCount) * 3, 0.0f);
            if (pointCount > 0)
                provider->getChildPoints(i, points.data());
            shape = getCustomConvexShape(node, partId, pointCount, points.data());
        }
        if (shape != nullptr)
            parts.push_back(shape);
    }
    if (parts.empty())
        return nullptr;
    if (parts.size() == 1)
        return parts[0];
    auto* compound = new btCompoundShape(true, static_cast<int>(parts.size()));
    btTransform identity;
    identity.setIdentity();
    for (btCollisionShape* part : parts)
        compound->addChildShape(identity, part);
    return compound;
}

btCollisionShape* Bt2PhysicsColShapeCache::registerTriangleMeshShape(uint32_t geometryId, btCollisionShape* shape,
                                                                     const char* name)
{
    auto entry = mShapes.insert_or_assign(ShapeKey{makeId(KIND_TRIANGLE_MESH, geometryId), 1.0f, 1.0f, 1.0f, 0}, shape)
                     .first;
    shape->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(new BaseUserData(name, nullptr, entry)));
    return shape;
}

btCollisionShape* Bt2PhysicsColShapeCache::createScaledTriangleMeshShape(uint64_t id, btCollisionShape* base,
                                                                         const float scale[3])
{
    auto* shape = new btScaledBvhTriangleMeshShape(static_cast<btBvhTriangleMeshShape*>(base),
                                                   btVector3(scale[0], scale[1], scale[2]));
    auto entry = mShapes.insert_or_assign(ShapeKey{id, scale[0], scale[1], scale[2], 0}, shape).first;
    const BaseUserData* baseData = bt2_shape_cache_detail::cacheDataOf(base);
    shape->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(
        new BaseUserData(baseData != nullptr ? baseData->name.c_str() : "", base, entry)));
    return shape;
}

btCollisionShape* Bt2PhysicsColShapeCache::createConvexShape(uint64_t id, uint32_t count, btVector3* points16,
                                                             float margin, const ConvexMassProperties& massProperties,
                                                             const char* name)
{
    auto* shape = new btConvexPointCloudShape(points16, static_cast<int>(count), btVector3(1.0f, 1.0f, 1.0f));
    shape->setMargin(margin);
    // With its faces known, a hull meets flat ground with a full contact manifold at once instead of
    // one point a step, so a box landing flat stays flat. The faces include the margin.
    shape->initializePolyhedralFeatures(1);
    auto entry = mShapes.insert_or_assign(ShapeKey{id, 1.0f, 1.0f, 1.0f, 1}, shape).first;
    shape->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(
        new ConvexUserData(name, nullptr, entry, points16, massProperties)));
    return shape;
}

btCollisionShape* Bt2PhysicsColShapeCache::createConvexShapeFromPackedPoints(uint64_t id, uint32_t count,
                                                                             const float* packed, float margin,
                                                                             const ConvexMassProperties& massProperties,
                                                                             const char* name)
{
    auto* points = static_cast<btVector3*>(btAlignedAlloc(sizeof(btVector3) * (count > 0 ? count : 1), 16));
    for (uint32_t i = 0; i < count; ++i)
        points[i] = btVector3(packed[i * 3], packed[i * 3 + 1], packed[i * 3 + 2]);
    return createConvexShape(id, count, points, margin, massProperties, name);
}

btCollisionShape* Bt2PhysicsColShapeCache::createScaledConvexShape(uint64_t id, btCollisionShape* base,
                                                                   const float scale[3])
{
    auto* baseShape = static_cast<btConvexPointCloudShape*>(base);
    const ConvexUserData* baseData = dynamic_cast<ConvexUserData*>(bt2_shape_cache_detail::cacheDataOf(base));
    // The hull was shrunk by the margin in its own units; the largest axis scale grows the margin as
    // the hull grows (the length of the scale vector would lift a uniformly scaled body by
    // (sqrt(3) - 1) margins above what it rests on).
    const float scaleLength =
        std::max(std::fabs(scale[0]), std::max(std::fabs(scale[1]), std::fabs(scale[2])));
    auto* shape = new btConvexPointCloudShape(baseShape->getUnscaledPoints(), baseShape->getNumPoints(),
                                              btVector3(scale[0], scale[1], scale[2]));
    shape->setMargin(baseShape->getMargin() * scaleLength);
    shape->initializePolyhedralFeatures(1);
    auto entry = mShapes.insert_or_assign(ShapeKey{id, scale[0], scale[1], scale[2], 1}, shape).first;

    ConvexMassProperties mass;
    if (baseData != nullptr)
    {
        const ConvexMassProperties& from = baseData->massProperties;
        mass.volume = from.volume * scale[0] * scale[1] * scale[2];
        for (int i = 0; i < 3; ++i)
            mass.centre[i] = from.centre[i] * scale[i];
        for (int row = 0; row < 3; ++row)
        {
            for (int col = 0; col < 3; ++col)
                mass.inertia[row * 3 + col] = from.inertia[row * 3 + col] * scale[col];
        }
    }
    shape->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(
        new ConvexUserData(baseData != nullptr ? baseData->name.c_str() : "", base, entry, nullptr, mass)));
    return shape;
}

bool Bt2PhysicsColShapeCache::loadCookingData(PhysicsCookingData& data, Geometry* geometry)
{
    using namespace bt2_shape_cache_detail;
    if (geometry == nullptr || (data.shapeCache != nullptr && data.shapeCache != this))
        return false;
    bool adopted = false;
    if (data.convexDataSize != 0)
    {
        const auto* bytes = static_cast<const uint8_t*>(data.convexData);
        ConvexCookingHeader header{};
        bool valid = data.convexDataSize >= sizeof(ConvexCookingHeader);
        if (valid)
        {
            std::memcpy(&header, bytes, sizeof(header));
            // In 64 bits: a crafted count must not wrap the product and let a short block pass.
            const uint64_t expected =
                static_cast<uint64_t>(sizeof(ConvexCookingHeader)) + 12ull * static_cast<uint64_t>(header.pointCount);
            valid = header.magic == Bt2PhysicsSerialization::CONVEX_MESH_MAGIC &&
                    header.version == Bt2PhysicsSerialization::CONVEX_MESH_VERSION && header.pointCount != 0 &&
                    expected == data.convexDataSize;
        }
        if (valid)
        {
            ConvexMassProperties mass;
            mass.volume = header.volume;
            std::memcpy(mass.centre, header.centre, sizeof(mass.centre));
            std::memcpy(mass.inertia, header.inertia, sizeof(mass.inertia));
            std::vector<float> packed(static_cast<size_t>(header.pointCount) * 3);
            std::memcpy(packed.data(), bytes + sizeof(ConvexCookingHeader), packed.size() * sizeof(float));
            btCollisionShape* shape =
                createConvexShapeFromPackedPoints(makeId(KIND_CONVEX, geometry->getId()), header.pointCount,
                                                  packed.data(), header.margin, mass, geometry->getName());
            std::free(data.convexData);
            data.convexData = shape;
            data.convexDataSize = 0;
            data.shapeCache = this;
            adopted = true;
        }
        else
        {
            Log::getInstance().printWarning("Warning: Invalid convex cooking data for '%s'.\n", geometry->getName());
        }
    }
    if (data.triangleDataSize != 0)
    {
        Bt2PhysicsMeshInterface* mesh = nullptr;
        btOptimizedBvh* bvh = nullptr;
        BtTriangleInfoMap* map = nullptr;
        if (!Bt2PhysicsSerialization::deserializeTriangleMesh(data.triangleData, data.triangleDataSize, mesh, bvh, map))
        {
            Log::getInstance().printWarning("Warning: Invalid triangle cooking data for '%s'.\n", geometry->getName());
            return adopted;
        }
        btBvhTriangleMeshShape* shape = Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, bvh, map);
        registerTriangleMeshShape(geometry->getId(), shape, geometry->getName());
        std::free(data.triangleData);
        data.triangleData = shape;
        data.triangleDataSize = 0;
        data.shapeCache = this;
        return true;
    }
    return adopted;
}

void Bt2PhysicsColShapeCache::releaseShape(btCollisionShape* shape)
{
    while (shape != nullptr)
    {
        BaseUserData* data = bt2_shape_cache_detail::cacheDataOf(shape);
        if (data == nullptr)
        {
            delete shape;
            return;
        }
        if (data->refCount > 1)
        {
            --data->refCount;
            return;
        }
        btCollisionShape* base = data->base;
        mShapes.erase(data->entry);
        delete data;
        shape->setUserPointer(nullptr);
        if (shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
            Bt2PhysicsUtil::destroyBvhTriangleMeshShape(static_cast<btBvhTriangleMeshShape*>(shape));
        else
            delete shape;
        shape = base;
    }
}
