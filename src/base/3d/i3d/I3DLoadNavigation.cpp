// Navigation meshes and precipitation shapes of the Shapes section, and particle systems of the
// Dynamics section, with the loader tables they fill.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/animation/particle/ParticleSystem.h"
#include "base/3d/lighting/Precipitation.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/StringUtil.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/CookedCollisionData.h"
#include "base/3d/physics/PhysicsCookingData.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"

namespace i3d_load_navigation_detail
{
// "bool" attributes: false only for "false" in any letter case.
bool readBoolUnlessFalse(const char** attributes, const char* name, bool defaultValue)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return defaultValue;
    return strcasecmp(value, "false") != 0;
}

bool readFloat3(const char** attributes, const char* name, Vector3& out)
{
    const char* text = findXmlAttribute(attributes, name);
    if (!text)
        return false;
    float values[3] = {0.0f, 0.0f, 0.0f};
    parseFloatList(text, values, 3, ' ');
    out = Vector3(values[0], values[1], values[2]);
    return true;
}

bool isFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Infinity and NaN (a number too large for a float reads as infinity) would end in the integer grid
// coordinates the path finder packs the vertices into: the mesh is dropped with its error.
void dropNonFiniteNavigationMesh(const std::string& name, int32_t shapeId, NavigationMesh*& mesh)
{
    Log::getInstance().printError("Error: Non-finite number in navigation mesh '%s' (%d).\n", name.c_str(), shapeId);
    if (mesh)
    {
        mesh->release();
        mesh = nullptr;
    }
}

// Blank-separated 16-bit values ("-1" is 65535); false when the list holds more than maxCount.
bool parseIndexList(const char* text, uint16_t* out, uint32_t maxCount, uint32_t& count)
{
    count = 0;
    const char* p = text;
    while (true)
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (*p == '\0')
            return true;
        int32_t value = 0;
        const char* end = parseInt(p, value);
        if (end == p)
            ++end; // not a number: skip the character
        else
        {
            if (count == maxCount)
                return false;
            out[count++] = static_cast<uint16_t>(value);
        }
        p = end;
    }
}
} // namespace i3d_load_navigation_detail

// --- Tables ---

NavigationMesh* I3DLoad::findNavigationMesh(int32_t shapeId) const
{
    auto it = mNavigationMeshes.find(shapeId);
    return it != mNavigationMeshes.end() ? it->second : nullptr;
}

QsShape* I3DLoad::findDynamic(int32_t dynamicId) const
{
    auto it = mDynamics.find(dynamicId);
    return it != mDynamics.end() ? it->second : nullptr;
}

QsMaterial* I3DLoad::findPrecipitationMaterial(int32_t shapeId) const
{
    auto it = mPrecipitationMaterials.find(shapeId);
    return it != mPrecipitationMaterials.end() ? it->second : nullptr;
}

void I3DLoad::releaseShapeGroupTables()
{
    // The shape cache adopts the cooked data of the loaded geometries, so their bodies need no
    // cooking; a geometry keeps the record of what was adopted. Only a load that completes offers
    // (a failed one, or a loader dropped before it streamed, offers nothing).
    const bool completing = mErrorCode == ERROR_NONE && getStreamingState() == STATE_IN_PROGRESS;
    for (auto& entry : mCookedCollisionData)
    {
        auto* geometry = dynamic_cast<IndexedTriangleSetGeometry*>(entry.first);
        if (completing && geometry != nullptr && entry.second != nullptr && !entry.second->isEmpty())
        {
            auto* record = new PhysicsCookingData();
            const auto copy = [](const std::vector<uint8_t>& bytes, void*& data, uint32_t& size) {
                if (bytes.empty())
                    return;
                data = std::malloc(bytes.size());
                std::memcpy(data, bytes.data(), bytes.size());
                size = static_cast<uint32_t>(bytes.size());
            };
            copy(entry.second->convexData, record->convexData, record->convexDataSize);
            copy(entry.second->hierarchyData, record->triangleData, record->triangleDataSize);
            if (Bt2PhysicsContextManager::getContext()->getShapeCache().loadCookingData(*record, geometry))
                geometry->setCollisionShapeData(record);
            else
                delete record;
        }
        delete entry.second;
    }
    mCookedCollisionData.clear();
    if (mShapeLoadState.navigationMesh)
    {
        mShapeLoadState.navigationMesh->release();
        mShapeLoadState.navigationMesh = nullptr;
    }
    for (auto& entry : mNavigationMeshes)
        entry.second->release();
    mNavigationMeshes.clear();
    for (auto& entry : mDynamics)
        delete entry.second;
    mDynamics.clear();
    mPrecipitationMaterials.clear();
}

// --- Navigation meshes ---

void I3DLoad::startNavigationMeshShape(I3DLoad* loader, const char*, const char** attributes)
{
    ShapeLoadState& state = loader->mShapeLoadState;
    if (state.navigationMesh)
    {
        state.navigationMesh->release();
        state.navigationMesh = nullptr;
    }
    const char* name = findXmlAttribute(attributes, "name");
    const char* shapeId = findXmlAttribute(attributes, "shapeId");
    float cellSize = 0.0f;
    float cellHeight = 0.0f;
    Vector3 gridMin;
    Vector3 gridMax;
    uint32_t vertices = 0;
    uint32_t nodes = 0;
    uint32_t edges = 0;
    using namespace i3d_load_navigation_detail;
    if (!name || !shapeId || !getXmlFloatAttribute(attributes, "cellSize", cellSize) ||
        !getXmlFloatAttribute(attributes, "cellHeight", cellHeight) ||
        !readFloat3(attributes, "gridMinBound", gridMin) || !readFloat3(attributes, "gridMaxBound", gridMax) ||
        !getXmlUIntAttribute(attributes, "vertices", vertices) || !getXmlUIntAttribute(attributes, "nodes", nodes) ||
        !getXmlUIntAttribute(attributes, "edges", edges))
        return;
    state.name = name;
    int32_t id = 0;
    parseInt(shapeId, id);
    state.shapeId = id;
    if (!std::isfinite(cellSize) || !std::isfinite(cellHeight) || !isFinite(gridMin) || !isFinite(gridMax))
    {
        dropNonFiniteNavigationMesh(state.name, state.shapeId, state.navigationMesh);
        return;
    }
    state.navigationMesh = new NavigationMesh(cellSize, cellHeight, gridMin, gridMax, vertices, nodes, edges);
    state.navigationMesh->addRef();
}

void I3DLoad::startNavigationMeshVertex(I3DLoad* loader, const char*, const char** attributes)
{
    NavigationMesh* mesh = loader->mShapeLoadState.navigationMesh;
    Vector3 p;
    if (!mesh || !i3d_load_navigation_detail::readFloat3(attributes, "p", p))
        return;
    if (!i3d_load_navigation_detail::isFinite(p))
    {
        ShapeLoadState& state = loader->mShapeLoadState;
        i3d_load_navigation_detail::dropNonFiniteNavigationMesh(state.name, state.shapeId, state.navigationMesh);
        return;
    }
    mesh->addVertex(p);
}

void I3DLoad::startNavigationMeshNode(I3DLoad* loader, const char*, const char** attributes)
{
    NavigationMesh* mesh = loader->mShapeLoadState.navigationMesh;
    if (!mesh)
        return;
    const char* vi = findXmlAttribute(attributes, "vi");
    const char* ci = findXmlAttribute(attributes, "ci");
    if (!vi || !ci)
        return;
    uint16_t vertexIndices[MAX_NAVIGATION_NODE_INDICES];
    uint16_t neighbourIndices[MAX_NAVIGATION_NODE_INDICES];
    uint32_t vertexCount = 0;
    uint32_t neighbourCount = 0;
    if (!i3d_load_navigation_detail::parseIndexList(vi, vertexIndices, MAX_NAVIGATION_NODE_INDICES, vertexCount) ||
        !i3d_load_navigation_detail::parseIndexList(ci, neighbourIndices, MAX_NAVIGATION_NODE_INDICES,
                                                    neighbourCount))
    {
        Log::getInstance().printError(
            "Error: Navigation mesh '%s' has a node with more than %u indices. The node is dropped.\n",
            loader->mShapeLoadState.name.c_str(), MAX_NAVIGATION_NODE_INDICES);
        return;
    }
    if (vertexCount != neighbourCount)
        return;
    if (!mesh->areVertexIndicesValid(vertexIndices, vertexCount))
    {
        Log::getInstance().printError("Error: Navigation mesh '%s' has a node with a vertex index out of range. The node is "
                                      "dropped.\n",
                                      loader->mShapeLoadState.name.c_str());
        return;
    }
    mesh->addNode(vertexIndices, neighbourIndices, vertexCount);
}

void I3DLoad::endNavigationMeshShape(I3DLoad* loader, const char*)
{
    ShapeLoadState& state = loader->mShapeLoadState;
    NavigationMesh* mesh = state.navigationMesh;
    if (!mesh)
        return;
    state.navigationMesh = nullptr;
    // The state's reference goes to the table, or is dropped when the id is taken.
    if (!loader->mNavigationMeshes.emplace(state.shapeId, mesh).second)
        mesh->release();
}

// --- Precipitation ---

void I3DLoad::startPrecipitation(I3DLoad* loader, const char*, const char** attributes)
{
    const char* name = findXmlAttribute(attributes, "name");
    uint32_t shapeId = 0;
    getXmlUIntAttribute(attributes, "shapeId", shapeId);
    QsMaterial* material = nullptr;
    if (const char* materialText = findXmlAttribute(attributes, "dropMaterialId"))
    {
        int32_t materialId = 0;
        parseInt(materialText, materialId);
        material = loader->findMaterial(materialId);
    }
    if (!name || !material || shapeId == 0)
        return;

    PrecipitationDesc desc;
    desc.setDefaults();
    desc.name = name;
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    const uint32_t velocityCount = getXmlFloatListAttribute(attributes, "spawnVelocity", velocity, 3, ' ');
    if (velocityCount >= 3)
        desc.spawnVelocity = Vector3(velocity[0], velocity[1], velocity[2]);
    else if (velocityCount > 0)
        desc.spawnVelocity = Vector3(0.0f, velocity[0], 0.0f);
    const struct
    {
        const char* name;
        float PrecipitationDesc::*field;
    } floatFields[] = {
        {"windForceX", &PrecipitationDesc::windForceX},
        {"windForceY", &PrecipitationDesc::windForceY},
        {"turbulence", &PrecipitationDesc::turbulence},
        {"turbulenceTimeScale", &PrecipitationDesc::turbulenceTimeScale},
        {"turbulencePulseDuration", &PrecipitationDesc::turbulencePulseDuration},
        {"turbulenceFrequency", &PrecipitationDesc::turbulenceFrequency},
        {"cameraVelocityMultiplier", &PrecipitationDesc::cameraVelocityMultiplier},
        {"rainSpawnHeight", &PrecipitationDesc::rainSpawnHeight},
        {"rainSpawnBoxWidth", &PrecipitationDesc::rainSpawnBoxWidth},
        {"rainSpawnBoxDepth", &PrecipitationDesc::rainSpawnBoxDepth},
        {"maxRainDropsMultiplier", &PrecipitationDesc::maxRainDropsMultiplier},
        {"activeRainDropsMultiplier", &PrecipitationDesc::activeRainDropsMultiplier},
        {"behindCameraBufferForMirrors", &PrecipitationDesc::behindCameraBufferForMirrors},
        {"mostConcentratedRainDistance", &PrecipitationDesc::mostConcentratedRainDistance},
        {"rainDistributionPower", &PrecipitationDesc::rainDistributionPower},
        {"randomOffset", &PrecipitationDesc::randomOffset},
        {"bounceRandomFactor", &PrecipitationDesc::bounceRandomFactor},
        {"bounceRestitution", &PrecipitationDesc::bounceRestitution},
        {"fakeSplashesRatio", &PrecipitationDesc::fakeSplashesRatio},
        {"splashMaxLifetime", &PrecipitationDesc::splashMaxLifetime},
    };
    for (const auto& entry : floatFields)
        getXmlFloatAttribute(attributes, entry.name, desc.*entry.field);
    getXmlUIntAttribute(attributes, "maxBounces", desc.maxBounces);

    auto* precipitation = new Precipitation(desc, loader->mLoadStreamingMode);
    precipitation->setDropMaterial(material);
    precipitation->addRef();
    StreamingManager::getInstance().addStreamable(precipitation, loader->mLoadStreamingMode);
    if (loader->registerShapeGeometry(shapeId, precipitation))
        loader->mPrecipitationMaterials.emplace(static_cast<int32_t>(shapeId), material);
    precipitation->release();
}

// --- Particle systems ---

void I3DLoad::readParticleSystemAttributes(const char** attributes, I3DLoad* loader, ParticleSystemDesc& desc)
{
    using namespace i3d_load_navigation_detail;
    if (const char* name = findXmlAttribute(attributes, "name"))
        desc.name = name;
    if (const char* dynamicId = findXmlAttribute(attributes, "dynamicId"))
    {
        int32_t id = 0;
        parseInt(dynamicId, id);
        desc.dynamicId = static_cast<uint32_t>(id);
    }
    if (const char* shapeIdText = findXmlAttribute(attributes, "particleShapeId"))
    {
        int32_t shapeId = 0;
        parseInt(shapeIdText, shapeId);
        Geometry* geometry = loader->findShapeGeometry(static_cast<uint32_t>(shapeId));
        const IndexedTriangleSet* set = geometry ? geometry->getTriangleSet() : nullptr;
        // A copy: the geometry may drop its CPU arrays once uploaded.
        if (set && set->mPositions && !set->mCpuDataReleased)
            desc.emitterShape = std::shared_ptr<const IndexedTriangleSet>(set->clone());
    }
    if (const char* maxCount = findXmlAttribute(attributes, "maxCount"))
    {
        const bool negative = maxCount[0] == '-';
        const uint32_t value = toUInt(negative ? maxCount + 1 : maxCount);
        desc.maxCount = negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
    }
    const struct
    {
        const char* name;
        float ParticleSystemDesc::*field;
    } floatFields[] = {
        {"rate", &ParticleSystemDesc::rate},
        {"emitStartTime", &ParticleSystemDesc::emitStartTime},
        {"emitStopTime", &ParticleSystemDesc::emitStopTime},
        {"lifespan", &ParticleSystemDesc::lifespan},
        {"speed", &ParticleSystemDesc::speed},
        {"speedRandom", &ParticleSystemDesc::speedRandom},
        {"tangentSpeed", &ParticleSystemDesc::tangentSpeed},
        {"normalSpeed", &ParticleSystemDesc::normalSpeed},
        {"spriteScaleX", &ParticleSystemDesc::spriteScaleX},
        {"spriteScaleY", &ParticleSystemDesc::spriteScaleY},
        {"blendFactor", &ParticleSystemDesc::blendFactor},
        {"blendInFactor", &ParticleSystemDesc::blendInFactor},
        {"blendOutFactor", &ParticleSystemDesc::blendOutFactor},
        {"spriteScaleXGain", &ParticleSystemDesc::spriteScaleXGain},
        {"spriteScaleYGain", &ParticleSystemDesc::spriteScaleYGain},
        {"emitterShapeVelocityScale", &ParticleSystemDesc::emitterShapeVelocityScale},
        {"damping", &ParticleSystemDesc::damping},
        {"deltaRotateMin", &ParticleSystemDesc::deltaRotateMin},
        {"deltaRotateMax", &ParticleSystemDesc::deltaRotateMax},
        {"emitTrianglesLifespan", &ParticleSystemDesc::emitTrianglesLifespan},
    };
    for (const auto& entry : floatFields)
        getXmlFloatAttribute(attributes, entry.name, desc.*entry.field);
    getXmlUIntAttribute(attributes, "maxEmit", desc.maxEmit);
    desc.lifespanInfinite = readBoolUnlessFalse(attributes, "lifespanInfinite", false);
    desc.depthSort = readBoolUnlessFalse(attributes, "depthSort", false);
    desc.buildTangents = readBoolUnlessFalse(attributes, "buildTangents", false);
    desc.randomInitRotation = readBoolUnlessFalse(attributes, "randomInitRotation", false);
    if (!getXmlUIntAttribute(attributes, "textureAtlasSizeX", desc.textureAtlasSizeX))
        getXmlUIntAttribute(attributes, "textureAtlasSize", desc.textureAtlasSizeX);
    getXmlUIntAttribute(attributes, "textureAtlasSizeY", desc.textureAtlasSizeY);
    if (readBoolUnlessFalse(attributes, "emitDestructionCollision", false))
        desc.destructionFlags |= ParticleSystemDesc::DESTRUCTION_EMIT_ON_COLLISION;
    if (readBoolUnlessFalse(attributes, "emitDestructionBreak", false))
        desc.destructionFlags |= ParticleSystemDesc::DESTRUCTION_EMIT_ON_BREAK;
    if (readBoolUnlessFalse(attributes, "emitDestructionChunkDelete", false))
        desc.destructionFlags |= ParticleSystemDesc::DESTRUCTION_EMIT_ON_CHUNK_DELETE;
}

void I3DLoad::startParticleSystem(I3DLoad* loader, const char*, const char** attributes)
{
    loader->mParticleSystemDesc.setDefaults();
    readParticleSystemAttributes(attributes, loader, loader->mParticleSystemDesc);
}

void I3DLoad::startGravity(I3DLoad* loader, const char*, const char** attributes)
{
    float force[3] = {0.0f, 0.0f, 0.0f};
    if (getXmlFloatListAttribute(attributes, "force", force, 3, ' ') < 3)
        return;
    Vector3& gravity = loader->mParticleSystemDesc.gravity;
    gravity = Vector3(gravity.x + force[0], gravity.y + force[1], gravity.z + force[2]);
}

void I3DLoad::startAir(I3DLoad* loader, const char*, const char** attributes)
{
    float velocity[3] = {0.0f, 0.0f, 0.0f};
    if (getXmlFloatListAttribute(attributes, "velocity", velocity, 3, ' ') < 3)
        return;
    if (velocity[0] != 0.0f || velocity[1] != 0.0f || velocity[2] != 0.0f)
        Log::getInstance().printWarning("Warning: '%s' air feature is not supported anymore. Use gravity instead.\n",
                                        loader->mParticleSystemDesc.name.c_str());
}

void I3DLoad::endParticleSystem(I3DLoad* loader, const char*)
{
    const ParticleSystemDesc& desc = loader->mParticleSystemDesc;
    if (desc.dynamicId == 0)
        return;
    const int32_t dynamicId = static_cast<int32_t>(desc.dynamicId);
    if (loader->mDynamics.find(dynamicId) != loader->mDynamics.end())
        return;
    auto* particleSystem = new ParticleSystem(desc);
    particleSystem->addRef();
    StreamingManager::getInstance().addStreamable(particleSystem, loader->mLoadStreamingMode);
    const std::string prototypeName = desc.name + "_Prototype";
    loader->mDynamics.emplace(dynamicId, new QsShape(prototypeName.c_str(), particleSystem));
    particleSystem->release();
}
