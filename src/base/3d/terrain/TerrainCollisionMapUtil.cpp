#include "base/3d/terrain/TerrainCollisionMapUtil.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/2d/BitmapTileCache.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/Entity.h"
#include "base/misc/EntityManager.h"
#include "base/misc/HeightGridMath.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"

namespace terrain_collision_map_detail
{
constexpr float PROBE_HALF_HEIGHT = 40.0f;
constexpr float TIP_PROBE_HALF_WIDTH = 0.05f;
constexpr float PLACEMENT_PROBE_HALF_WIDTH = 0.55f;

struct InfoLayerRead
{
    bool used = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bit = 0;
    // The read rectangle, clipped to the layer's map.
    uint32_t rx0 = 0;
    uint32_t rz0 = 0;
    uint32_t rx1 = 0;
    uint32_t rz1 = 0;
    std::vector<uint16_t> values;

    bool isSet(uint32_t x, uint32_t z) const
    {
        if (x < rx0 || x >= rx1 || z < rz0 || z >= rz1)
            return false;
        return ((values[size_t(z - rz0) * (rx1 - rx0) + (x - rx0)] >> bit) & 1u) != 0;
    }
};

DensityMap* findInfoLayerMap(const BaseTerrain& terrain, const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    const int32_t index = terrain.getInfoLayerIndex(name);
    if (index < 0)
        return nullptr;
    return terrain.getInfoLayers()[size_t(index)].getDensityMap();
}

void readInfoLayer(BitmapTileCache& cache, DensityMap& layer, InfoLayerRead& read, int64_t x0, int64_t z0, int64_t x1,
                   int64_t z1)
{
    read.rx0 = uint32_t(std::clamp<int64_t>(x0, 0, read.width));
    read.rz0 = uint32_t(std::clamp<int64_t>(z0, 0, read.height));
    read.rx1 = uint32_t(std::clamp<int64_t>(x1, read.rx0, read.width));
    read.rz1 = uint32_t(std::clamp<int64_t>(z1, read.rz0, read.height));
    const uint32_t w = read.rx1 - read.rx0;
    const uint32_t h = read.rz1 - read.rz0;
    read.values.assign(size_t(w) * h, 0);
    if (w != 0 && h != 0)
        cache.readRect16(&layer, 0, layer.getNumChannels(), read.rx0, read.rz0, w, h, read.values.data(), w, nullptr);
}

// One probe: the box above the texel, oriented like the terrain node.
TerrainCollisionMapUtil::PhysicsEntityReport probe(Bt2ScenegraphPhysicsContext& context, const Matrix4x4& world,
                                                   const BaseTerrain& terrain, float u, float v, float halfWidth,
                                                   uint32_t collisionMask)
{
    const float size = terrain.getWorldSize();
    const uint32_t n = terrain.getSize();
    const float last = float(n > 0 ? n - 1 : 0);
    const float gx = std::clamp(u * last, 0.0f, last);
    const float gz = std::clamp(v * last, 0.0f, last);
    const float height = MathUtil::sampleHeightU16(terrain.getHeights(), n, terrain.getHeightMultiplier(), gx, gz);
    const float lx = u * size - size * 0.5f;
    const float lz = v * size - size * 0.5f;
    Matrix4x4 transform = world;
    const auto& m = world.m;
    transform.m[3][0] = lx * m[0][0] + height * m[1][0] + lz * m[2][0] + m[3][0];
    transform.m[3][1] = lx * m[0][1] + height * m[1][1] + lz * m[2][1] + m[3][1];
    transform.m[3][2] = lx * m[0][2] + height * m[1][2] + lz * m[2][2] + m[3][2];
    TerrainCollisionMapUtil::PhysicsEntityReport report(0);
    context.overlapBox(transform, Vector3(halfWidth, PROBE_HALF_HEIGHT, halfWidth), &report, collisionMask, false,
                       false, true, true, 0);
    return report;
}

void generate(Bt2ScenegraphPhysicsContext& context, DensityMap& map, TerrainTransformGroup& terrainNode,
              const char* infoLayerName, uint32_t infoLayerChannel, uint32_t collisionMask, uint32_t x0, uint32_t z0,
              uint32_t x1, uint32_t z1, bool tip)
{
    const BaseTerrain& terrain = terrainNode.getTerrain();
    const uint32_t mapWidth = map.getWidth();
    const uint32_t mapHeight = map.getHeight();
    x1 = std::min(x1, mapWidth);
    z1 = std::min(z1, mapHeight);
    if (x0 >= x1 || z0 >= z1 || mapWidth == 0 || terrain.getHeights() == nullptr)
        return;
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    if (cache == nullptr)
        return;
    const float texel = terrain.getWorldSize() / float(mapWidth);
    const float halfWidth = (tip ? TIP_PROBE_HALF_WIDTH : PLACEMENT_PROBE_HALF_WIDTH) * texel;

    InfoLayerRead info;
    float sx = 0.0f, sz = 0.0f;
    if (DensityMap* layer = findInfoLayerMap(terrain, infoLayerName))
    {
        const uint32_t channels = layer->getNumChannels();
        if (channels != 0 && (tip || infoLayerChannel < channels))
        {
            info.used = true;
            info.width = layer->getWidth();
            info.height = layer->getHeight();
            info.bit = std::min(infoLayerChannel, channels - 1);
            sx = float(info.width) / float(mapWidth);
            sz = float(info.height) / float(mapHeight);
            if (tip)
                readInfoLayer(*cache, *layer, info, int64_t(std::floor(x0 * sx)) - 1, int64_t(std::floor(z0 * sz)) - 1,
                              int64_t(std::ceil(x1 * sx)) + 1, int64_t(std::ceil(z1 * sz)) + 1);
            else
                readInfoLayer(*cache, *layer, info, int64_t(std::floor(x0 * sx)), int64_t(std::floor(z0 * sz)),
                              int64_t(std::ceil(x1 * sx)), int64_t(std::ceil(z1 * sz)));
        }
    }

    const uint32_t w = x1 - x0;
    const uint32_t h = z1 - z0;
    std::vector<uint16_t> values(size_t(w) * h, 0);
    const uint32_t channels = map.getNumChannels();
    cache->readRect16(&map, 0, channels, x0, z0, w, h, values.data(), w, nullptr);
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(&terrainNode);
    for (uint32_t z = z0; z < z1; ++z)
    {
        for (uint32_t x = x0; x < x1; ++x)
        {
            // The map is square: both axes divide by its width.
            const float u = float(x) / float(mapWidth);
            const float v = float(z) / float(mapWidth);
            uint16_t value = 0;
            if (!tip && info.used && info.isSet(uint32_t(float(x) * sx), uint32_t(float(z) * sz)))
            {
                value = 1;
            }
            else
            {
                const TerrainCollisionMapUtil::PhysicsEntityReport report =
                    probe(context, world, terrain, u, v, halfWidth, collisionMask);
                if (tip && report.getCollisionHeight() > 0.0f)
                    value = 2;
                else if (report.hit())
                    value = 1;
                else if (tip && info.used)
                {
                    const float px = float(x) * sx;
                    const float pz = float(z) * sz;
                    const uint32_t ix = uint32_t(px);
                    const uint32_t iz = uint32_t(pz);
                    const float fx = px - float(ix);
                    const float fz = pz - float(iz);
                    uint32_t nx = ix;
                    if (fx < 0.01f)
                        nx = ix == 0 ? ix : ix - 1;
                    else if (fx > 0.99f && ix + 1 < info.width)
                        nx = ix + 1;
                    uint32_t nz = iz;
                    if (fz < 0.01f)
                        nz = iz == 0 ? iz : iz - 1;
                    else if (fz > 0.99f && iz + 1 < info.height)
                        nz = iz + 1;
                    value = info.isSet(ix, iz) || info.isSet(nx, iz) || info.isSet(ix, nz) || info.isSet(nx, nz) ? 1 : 0;
                }
            }
            values[size_t(z - z0) * w + (x - x0)] = value;
        }
    }
    cache->writeRect16(&map, 0, channels, x0, z0, w, h, values.data(), w);
}
}

bool TerrainCollisionMapUtil::PhysicsEntityReport::onEntity(uint32_t entityId, int32_t, const btCollisionObject*,
                                                            bool)
{
    Entity* entity = EntityManager::getInstance().getEntity(entityId);
    if (entity == nullptr || entity->isOfType(EntityType::TerrainTransformGroup))
        return true;
    mHit = 1;
    if (auto* node = dynamic_cast<ScenegraphNode*>(entity))
    {
        const UserAttributeValue* attribute = node->getUserAttributes().find("collisionHeight");
        if (attribute != nullptr && attribute->type == UserAttributeValue::TYPE_FLOAT &&
            attribute->value.number > mCollisionHeight)
            mCollisionHeight = attribute->value.number;
    }
    if (mStopRule == 0)
        return !(mCollisionHeight > 0.0f);
    return mStopRule != 1;
}

void TerrainCollisionMapUtil::generateTipCollisionMap(Bt2ScenegraphPhysicsContext& context, DensityMap& map,
                                                      TerrainTransformGroup& terrain, const char* infoLayerName,
                                                      uint32_t infoLayerChannel, uint32_t collisionMask, uint32_t x0,
                                                      uint32_t z0, uint32_t x1, uint32_t z1)
{
    if (map.getNumChannels() < 2)
    {
        Log::getInstance().printWarning(
            "Warning: Generating tip collision map with invalid density map. At least 2 bits required but only %u "
            "are available.\n",
            map.getNumChannels());
        return;
    }
    terrain_collision_map_detail::generate(context, map, terrain, infoLayerName, infoLayerChannel, collisionMask, x0,
                                           z0, x1, z1, true);
}

void TerrainCollisionMapUtil::generatePlacementCollisionMap(Bt2ScenegraphPhysicsContext& context, DensityMap& map,
                                                            TerrainTransformGroup& terrain, const char* infoLayerName,
                                                            uint32_t infoLayerChannel, uint32_t collisionMask,
                                                            uint32_t x0, uint32_t z0, uint32_t x1, uint32_t z1)
{
    terrain_collision_map_detail::generate(context, map, terrain, infoLayerName, infoLayerChannel, collisionMask, x0,
                                           z0, x1, z1, false);
}
