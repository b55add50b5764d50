#include "base/3d/scene/QsShape.h"

#include <cstdio>
#include <cstring>

#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/SceneChangeQueues.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Streamable.h"
#include "base/misc/StreamingManager.h"

namespace qs_shape_detail
{
bool gSkinBoneTracking = false;

constexpr float MAX_FLOAT = 3.4028235e38f;

void applyShapeChange(ScenegraphNode* node)
{
    static_cast<QsShape*>(node)->applyQueuedUpdate();
}

// Every new shape installs the step again: it is cheap and keeps shapes working wherever the queue
// was given another step meanwhile.
void installShapeQueue()
{
    SceneChangeQueues::getInstance().setApplyFunction(SceneChangeQueues::SHAPES, &applyShapeChange);
}
}

QsShape::QsShape(const char* name, Geometry* geometry) : TransformGroup(name)
{
    addTypeBits(EntityType::QsShape);
    qs_shape_detail::installShapeQueue();
    setGeometry(geometry);
}

QsShape::~QsShape()
{
    // The first bone would otherwise tell a dead shape when it goes.
    dropSkinData();
    for (QsMaterial* material : mMaterials)
        if (material != nullptr)
            material->release();
    mMaterials.clear();
    setGeometry(nullptr);
    SceneChangeQueues::getInstance().remove(SceneChangeQueues::SHAPES, this);
    if ((mFlags & FLAG_IN_CULLING_WORLD) != 0)
    {
        mFlags &= ~FLAG_IN_CULLING_WORLD;
        CullingWorld::getShapeWorld().remove(&mCullingHandle);
    }
    if ((mFlags & FLAG_IN_DECAL_WORLD) != 0)
    {
        mFlags &= ~FLAG_IN_DECAL_WORLD;
        DecalCullingWorld::getInstance().remove(&mDecalCullingHandle);
    }
}

void QsShape::setGeometry(Geometry* geometry)
{
    if (geometry == mGeometry)
        return;
    if (geometry != nullptr)
    {
        geometry->addRef();
        if ((mShapeFlags & SHAPE_OCCLUDER) != 0 && geometry->getTriangleSet() != nullptr)
            geometry->getTriangleSet()->mMeshUsage |= 0x200;
    }
    Geometry* old = mGeometry;
    mGeometry = geometry;
    if (old != nullptr)
        old->release();

    uint32_t flags = mShapeFlags & ~(SHAPE_SKINNED | SHAPE_SINGLE_WEIGHT | SHAPE_SHADER_TYPE_MASK);
    if (geometry != nullptr)
    {
        uint32_t shading = geometry->getShadingFlags();
        if ((shading & Geometry::SHADING_SKINNED) != 0)
        {
            flags |= SHAPE_SKINNED;
            if ((shading & Geometry::SHADING_SINGLE_WEIGHT) != 0)
                flags |= SHAPE_SINGLE_WEIGHT;
        }
        flags |= (geometry->getShaderType() << 2) & SHAPE_SHADER_TYPE_MASK;
    }
    setShapeFlags(flags);
    dropSkinData();
    mFlags |= FLAG_BOUNDS_DIRTY;
    queueUpdate();
}

void QsShape::addMaterial(QsMaterial* material)
{
    if (material != nullptr)
        material->addRef();
    mMaterials.pushBack(material);
    if (material == nullptr)
        return;
    if (material->hasRefractionMap())
        mFlags |= FLAG_REFRACTION_MATERIAL;
    if (material->getReflectionScaling() > 0.0f)
        mFlags |= FLAG_REFLECTION_MATERIAL;
    if (material->isAlphaTested())
        mFlags |= FLAG_ALPHA_TESTED_MATERIAL;
}

void QsShape::setMaterial(QsMaterial* material, uint32_t slot)
{
    if (slot >= mMaterials.size())
        return;
    if (material != nullptr)
        material->addRef();
    QsMaterial* old = mMaterials[slot];
    mMaterials[slot] = material;
    if (old != nullptr)
        old->release();
    updateMaterialFlags();
}

void QsShape::removeFirstMaterial()
{
    if (mMaterials.empty())
        return;
    QsMaterial* first = mMaterials[0];
    uint32_t count = mMaterials.size();
    if (count > 1)
        std::memmove(mMaterials.data(), mMaterials.data() + 1, (count - 1) * sizeof(QsMaterial*));
    mMaterials.setSize(count - 1);
    if (first != nullptr)
        first->release();
    updateMaterialFlags();
}

void QsShape::updateMaterialFlags()
{
    mFlags &= ~(FLAG_REFRACTION_MATERIAL | FLAG_REFLECTION_MATERIAL | FLAG_ALPHA_TESTED_MATERIAL);
    for (QsMaterial* material : mMaterials)
    {
        if (material == nullptr)
            continue;
        if (material->hasRefractionMap())
            mFlags |= FLAG_REFRACTION_MATERIAL;
        if (material->getReflectionScaling() > 0.0f)
            mFlags |= FLAG_REFLECTION_MATERIAL;
        if (material->isAlphaTested())
            mFlags |= FLAG_ALPHA_TESTED_MATERIAL;
    }
}

void QsShape::setShaderParameter(uint32_t parameter, uint32_t slot, float x, float y, float z, float w)
{
    QsMaterial* material = getMaterial(slot);
    const char* name = getName() != nullptr ? getName() : "";
    if (material == nullptr)
    {
        Log::getInstance().printWarning("Warning: setShaderParameter: material slot %u of shape '%s' does not exist.\n",
                                        slot, name);
        return;
    }
    // Only the parameters the material's variation declares exist; anything beyond would write
    // past the description's values or be dropped by the new material.
    if (parameter >= MaterialDesc::MAX_CUSTOM_PARAMETERS || parameter >= material->getNumCustomParameters())
    {
        Log::getInstance().printWarning(
            "Warning: setShaderParameter: parameter index %u is out of range for material slot %u of shape '%s'.\n",
            parameter, slot, name);
        return;
    }
    MaterialDesc desc;
    material->getDesc(desc);
    desc.customParameters[parameter][0] = x;
    desc.customParameters[parameter][1] = y;
    desc.customParameters[parameter][2] = z;
    desc.customParameters[parameter][3] = w;
    QsMaterial* shared = MaterialManager::getInstance().getMaterial(desc);
    setMaterial(shared, slot);
    shared->release();
}

void QsShape::setShapeFlags(uint32_t flags)
{
    if (flags == mShapeFlags)
        return;
    uint32_t old = mShapeFlags;
    mShapeFlags = flags;
    if ((flags & SHAPE_SKINNED) == 0)
        dropSkinData();
    if (((old ^ flags) & (SHAPE_NON_RENDERABLE | SHAPE_OCCLUDER | SHAPE_TERRAIN_DECAL)) != 0)
        queueUpdate();
    if ((flags & SHAPE_OCCLUDER) != 0 && (old & SHAPE_OCCLUDER) == 0 && mGeometry != nullptr &&
        mGeometry->getTriangleSet() != nullptr)
        mGeometry->getTriangleSet()->mMeshUsage |= 0x200;
}

void QsShape::setFixedLocalSphere(const Vector3& centre, float radius)
{
    mFixedCentre = centre;
    mFixedRadius = radius;
    mFlags |= FLAG_BOUNDS_DIRTY;
    queueUpdate();
}

void QsShape::copyFrom(QsShape* source)
{
    setShapeFlags(source->mShapeFlags);
    for (QsMaterial* material : source->mMaterials)
        addMaterial(material);
    mFixedCentre = source->mFixedCentre;
    mFixedRadius = source->mFixedRadius;
    copyStateFrom(source);
}

QsShape* QsShape::createCopy(const char* name, ScenegraphNode* const* bones, uint32_t boneCount, int32_t streamingMode)
{
    Geometry* geometry = mGeometry;
    Geometry* created = nullptr;
    if (geometry != nullptr &&
        geometry->isOfType(EntityType::ParticleSystem | EntityType::SplineGeometry | EntityType::SplineSurfaceGeometry))
    {
        created = geometry->clone();
        if (created != nullptr)
        {
            if (Streamable* streamable = dynamic_cast<Streamable*>(created))
                StreamingManager::getInstance().addStreamable(streamable, streamingMode);
            geometry = created;
        }
    }
    QsShape* copy = new QsShape(name, geometry);
    copy->copyFrom(this);
    if ((mShapeFlags & SHAPE_SKINNED) != 0 && boneCount != 0)
        copy->setSkinBones(bones, boneCount, false);
    return copy;
}

void QsShape::updateInherited(uint32_t flags, uint32_t source)
{
    RawTransformGroup::updateInherited(flags, source);
    if ((flags & (INHERIT_VISIBILITY | INHERIT_LOD | INHERIT_CLIP_DISTANCES)) != 0)
    {
        if ((flags & INHERIT_LOD) != 0)
        {
            mLODGroup = nullptr;
            mLODLevel = 0;
        }
        queueUpdate();
    }
    if ((flags & INHERIT_WORLD_DIRTY) != 0)
    {
        mFlags |= FLAG_BOUNDS_DIRTY;
        queueUpdate();
    }
}

void QsShape::onNodeReleased(ScenegraphNode*)
{
    dropSkinData();
}

void QsShape::onWorldTransformationDirty(ScenegraphNode*, uint32_t)
{
    mFlags |= FLAG_BOUNDS_DIRTY;
    queueUpdate();
}

void QsShape::onBoundingVolumeDirty()
{
    mFlags |= FLAG_BOUNDS_DIRTY;
    queueUpdate();
}

void QsShape::queueUpdate()
{
    mFlags |= FLAG_CHANGED;
    if ((mFlags & FLAG_QUEUED) != 0)
        return;
    bool visible = (mFlags & FLAG_EFFECTIVELY_VISIBLE) != 0;
    bool needsPlace = visible && ((mShapeFlags & (SHAPE_NON_RENDERABLE | SHAPE_OCCLUDER)) != SHAPE_NON_RENDERABLE ||
                                  (mShapeFlags & SHAPE_TERRAIN_DECAL) != 0);
    if ((mFlags & (FLAG_IN_CULLING_WORLD | FLAG_IN_DECAL_WORLD)) == 0 && !needsPlace)
        return;
    SceneChangeQueues::getInstance().queueUpdate(SceneChangeQueues::SHAPES, this);
}

void QsShape::updateWorldBoundingVolume()
{
    if ((mFlags & FLAG_BOUNDS_DIRTY) == 0)
        return;
    mFlags &= ~FLAG_BOUNDS_DIRTY;
    BoundingSphere local;
    if (mFixedRadius >= 0.0f)
        local = BoundingSphere(mFixedCentre, mFixedRadius);
    else if (mGeometry != nullptr && mGeometry->getBoundingVolume() != nullptr)
        local.copyFrom(*mGeometry->getBoundingVolume());
    if ((mShapeFlags & SHAPE_SKINNED) != 0 && mSkinData && mSkinData->boneCount != 0 && mSkinData->bones[0] != nullptr)
    {
        Matrix4x4 m;
        Matrix4x4::multiplyAffine(m, ScenegraphNode::getWorldMatrix(mSkinData->bones[0]), mSkinData->bindMatrices[0]);
        local.transform(m);
    }
    else
    {
        local.transform(ScenegraphNode::getWorldMatrix(this));
    }
    mWorldSphere = local;
}

void QsShape::updateLODGroup()
{
    if ((mFlags & FLAG_IN_LOD_GROUP) == 0 || mLODGroup != nullptr)
        return;
    LODTransformGroup* group = nullptr;
    uint32_t level = 0;
    if (!LODTransformGroup::findEnclosingGroup(this, group, level))
        return;
    if (group->isLevelUsed(level))
    {
        mLODGroup = group;
        mLODLevel = static_cast<uint16_t>(level);
    }
    else
    {
        mFlags &= ~FLAG_IN_LOD_GROUP;
    }
}

void QsShape::applyQueuedUpdate()
{
    mFlags &= ~FLAG_QUEUED;
    if ((mFlags & FLAG_CHANGED) == 0)
        return;
    mFlags &= ~FLAG_CHANGED;
    bool visible = (mFlags & FLAG_EFFECTIVELY_VISIBLE) != 0;
    bool inGrid = visible && (mShapeFlags & (SHAPE_NON_RENDERABLE | SHAPE_OCCLUDER)) != SHAPE_NON_RENDERABLE;
    bool inDecals = visible && (mShapeFlags & SHAPE_TERRAIN_DECAL) != 0;
    if (inGrid || inDecals)
    {
        updateWorldBoundingVolume();
        if (mWorldSphere.mRadius <= 0.0f)
        {
            inGrid = false;
            inDecals = false;
        }
        else
        {
            updateLODGroup();
            Vector3 centre;
            float radius;
            float maxDistance = mEffectiveClipDistance;
            float minDistance;
            bool lod = mLODGroup != nullptr;
            if (lod)
            {
                centre = ScenegraphNode::getWorldMatrix(mLODGroup).getTranslation();
                radius = mLODGroup->isBlendingEnabled() ? 1.5f : 0.0f;
                uint32_t next = mLODLevel + 1u;
                if (next < LODTransformGroup::NUM_LEVELS && next < mLODGroup->getNumChildren())
                {
                    float distance = mLODGroup->getLODDistance(next);
                    if (distance != 0.0f && distance < maxDistance)
                        maxDistance = distance;
                }
                minDistance = mLODLevel == 0  ? -qs_shape_detail::MAX_FLOAT
                              : mLODLevel <= 3 ? mLODGroup->getLODDistance(mLODLevel)
                                               : 0.0f;
            }
            else
            {
                centre = mWorldSphere.mCentre;
                radius = mWorldSphere.mRadius + ((mShapeFlags & SHAPE_DISTANCE_BLENDING) != 0 ? 3.0f : 0.0f);
                minDistance = mEffectiveMinClipDistance;
            }
            if (inGrid)
            {
                const BoundingSphere* sphere = (mFlags & FLAG_UNBOUNDED) != 0 ? nullptr : &mWorldSphere;
                CullingWorld& world = CullingWorld::getShapeWorld();
                if ((mFlags & FLAG_IN_CULLING_WORLD) != 0)
                {
                    world.update(&mCullingHandle, sphere, centre, radius, maxDistance, minDistance, lod);
                }
                else
                {
                    mFlags |= FLAG_IN_CULLING_WORLD;
                    world.insert(&mCullingHandle, sphere, centre, radius, maxDistance, minDistance, lod);
                }
            }
            if (inDecals)
            {
                float r = mWorldSphere.mRadius;
                float rect[4] = {mWorldSphere.mCentre.x - r, mWorldSphere.mCentre.z - r, mWorldSphere.mCentre.x + r,
                                 mWorldSphere.mCentre.z + r};
                if ((mFlags & FLAG_UNBOUNDED) != 0)
                {
                    rect[0] = rect[1] = -qs_shape_detail::MAX_FLOAT;
                    rect[2] = rect[3] = qs_shape_detail::MAX_FLOAT;
                }
                DecalCullingWorld& decals = DecalCullingWorld::getInstance();
                if ((mFlags & FLAG_IN_DECAL_WORLD) != 0)
                {
                    decals.update(&mDecalCullingHandle, rect[0], rect[1], rect[2], rect[3]);
                }
                else
                {
                    mFlags |= FLAG_IN_DECAL_WORLD;
                    decals.insert(&mDecalCullingHandle, rect[0], rect[1], rect[2], rect[3]);
                }
            }
        }
    }
    if (!inGrid && (mFlags & FLAG_IN_CULLING_WORLD) != 0)
    {
        mFlags &= ~FLAG_IN_CULLING_WORLD;
        CullingWorld::getShapeWorld().remove(&mCullingHandle);
    }
    if (!inDecals && (mFlags & FLAG_IN_DECAL_WORLD) != 0)
    {
        mFlags &= ~FLAG_IN_DECAL_WORLD;
        DecalCullingWorld::getInstance().remove(&mDecalCullingHandle);
    }
}

// Skinning.

void QsShape::setSkinBoneTracking(bool enabled)
{
    qs_shape_detail::gSkinBoneTracking = enabled;
}

bool QsShape::isSkinBoneTracking()
{
    return qs_shape_detail::gSkinBoneTracking;
}

QsShape::SkinBoneMap& QsShape::getSkinBoneMap()
{
    static SkinBoneMap map;
    return map;
}

size_t QsShape::eraseSkinBoneRange(SkinBoneMap::iterator first, SkinBoneMap::iterator end)
{
    SkinBoneMap& map = getSkinBoneMap();
    if (first == map.begin() && end == map.end())
    {
        size_t count = map.size();
        map.clear();
        return count;
    }
    size_t count = static_cast<size_t>(std::distance(first, end));
    map.erase(first, end);
    return count;
}

void QsShape::untrackSkinBones()
{
    if (!mSkinData)
        return;
    SkinBoneMap& map = getSkinBoneMap();
    for (ScenegraphNode* bone : mSkinData->bones)
    {
        auto range = map.equal_range(bone);
        eraseSkinBoneRange(range.first, range.second);
    }
}

void QsShape::dropSkinData()
{
    if (!mSkinData)
        return;
    ScenegraphNode* first = mSkinData->boneCount != 0 ? mSkinData->bones[0] : nullptr;
    if (first != nullptr)
    {
        first->removeWorldTransformationDirtyListener(this);
        if ((first->getFlags() & FLAG_SUBTREE_HAS_LISTENERS) != 0)
            first->updateSubtreeFlags(1);
    }
    if (qs_shape_detail::gSkinBoneTracking)
        untrackSkinBones();
    mSkinData.reset();
}

void QsShape::setSkinBones(ScenegraphNode* const* bones, uint32_t count, bool keepBind)
{
    if (mSkinData)
    {
        if (mSkinData->boneCount != 0 && mSkinData->bones[0] != nullptr)
            mSkinData->bones[0]->removeWorldTransformationDirtyListener(this);
        if (count != mSkinData->boneCount)
            dropSkinData();
    }
    if (count == 0)
    {
        if ((mShapeFlags & (SHAPE_SKINNED | SHAPE_SINGLE_WEIGHT)) != 0)
            setShapeFlags(mShapeFlags & ~(SHAPE_SKINNED | SHAPE_SINGLE_WEIGHT));
        return;
    }
    uint32_t limit = (mShapeFlags & SHAPE_SINGLE_WEIGHT) != 0 ? MAX_BONES_SINGLE_WEIGHT : MAX_BONES_FOUR_WEIGHTS;
    if (count > limit)
        Log::getInstance().printWarning("Warning (performance): '%s' uses many bones (%u). Reduce to %u to avoid warning.\n",
                                        getName() != nullptr ? getName() : "", count, limit);
    if (!mSkinData)
    {
        mSkinData = std::make_unique<SkinData>();
        mSkinData->boneCount = count;
        mSkinData->bones.assign(count, nullptr);
        Matrix4x4 zero;
        std::memset(zero.m, 0, sizeof(zero.m));
        mSkinData->bindMatrices.assign(count, zero);
        mSkinData->skinMatrices.assign(count, zero);
        BoneRecord cleared;
        cleared.rotation[0] = 0.0f;
        mSkinData->current.assign(count, cleared);
        mSkinData->previous.assign(count, cleared);
        mSkinData->noBind =
            mGeometry != nullptr && (mGeometry->getShadingFlags() & Geometry::SHADING_NO_BIND_POSE) != 0 ? 1 : 0;
        keepBind = false;
    }
    Matrix4x4 shapeInverse;
    MathUtil::invertAffineMatrix4x4(shapeInverse, ScenegraphNode::getWorldMatrix(this));
    for (uint32_t i = 0; i < count; ++i)
    {
        if (bones[i] == nullptr)
        {
            if ((mShapeFlags & (SHAPE_SKINNED | SHAPE_SINGLE_WEIGHT)) != 0)
                setShapeFlags(mShapeFlags & ~(SHAPE_SKINNED | SHAPE_SINGLE_WEIGHT));
            dropSkinData();
            return;
        }
        mSkinData->bones[i] = bones[i];
        if (!keepBind)
        {
            Matrix4x4 relative;
            Matrix4x4::multiplyAffine(relative, shapeInverse, ScenegraphNode::getWorldMatrix(bones[i]));
            MathUtil::invertAffineMatrix4x4(mSkinData->bindMatrices[i], relative);
        }
    }
    if (qs_shape_detail::gSkinBoneTracking)
        for (uint32_t i = 0; i < count; ++i)
            getSkinBoneMap().emplace(bones[i], this);
    ScenegraphNode* first = mSkinData->bones[0];
    first->addWorldTransformationDirtyListener(this);
    if ((first->getFlags() & FLAG_SUBTREE_HAS_LISTENERS) == 0)
        first->updateSubtreeFlags(1);
}

void QsShape::setSkinBindNodes(ScenegraphNode* const* bones, uint32_t count, int32_t)
{
    setSkinBones(bones, count, false);
}

bool QsShape::shareSkinBones(QsShape* source)
{
    if (source == this)
        return true;
    if (source == nullptr || !mSkinData || !source->mSkinData || mSkinData->boneCount != source->mSkinData->boneCount)
        return false;
    ScenegraphNode* oldFirst = mSkinData->boneCount != 0 ? mSkinData->bones[0] : nullptr;
    if (oldFirst != nullptr)
        oldFirst->removeWorldTransformationDirtyListener(this);
    mSkinData->bones = source->mSkinData->bones;
    mSkinData->bindMatrices = source->mSkinData->bindMatrices;
    mSkinData->current = source->mSkinData->current;
    mSkinData->previous = source->mSkinData->previous;
    ScenegraphNode* first = mSkinData->boneCount != 0 ? mSkinData->bones[0] : nullptr;
    if (first != nullptr)
    {
        first->addWorldTransformationDirtyListener(this);
        if ((first->getFlags() & FLAG_SUBTREE_HAS_LISTENERS) == 0)
            first->updateSubtreeFlags(1);
    }
    return true;
}

void QsShape::updateSkinning(float argument)
{
    if (mGeometry != nullptr)
        mGeometry->onShapeUpdate(argument, ScenegraphNode::getWorldMatrix(this));
    if (!mSkinData)
        return;
    for (uint32_t i = 0; i < mSkinData->boneCount; ++i)
    {
        ScenegraphNode* bone = mSkinData->bones[i];
        const Matrix4x4& world = ScenegraphNode::getWorldMatrix(bone);
        Matrix4x4& skin = mSkinData->skinMatrices[i];
        if (mSkinData->noBind != 0)
            skin = world;
        else
            Matrix4x4::multiplyAffine(skin, world, mSkinData->bindMatrices[i]);
        Quaternion q;
        MathUtil::matrixToQuaternion(q, skin);
        BoneRecord& record = mSkinData->current[i];
        record.rotation[0] = q.w;
        record.rotation[1] = q.x;
        record.rotation[2] = q.y;
        record.rotation[3] = q.z;
        record.translation[0] = skin.m[3][0];
        record.translation[1] = skin.m[3][1];
        record.translation[2] = skin.m[3][2];
        record.visibility = (bone->getFlags() & FLAG_EFFECTIVELY_VISIBLE) != 0 ? 1.0f : 0.0f;
    }
}

void QsShape::writeSkinningConstants(float* buffer, const SkinningConstantLayout& layout, const float reference[3]) const
{
    if (mSkinData && layout.boneOffset != NO_CONSTANT)
    {
        float* out = buffer + layout.boneOffset;
        bool single = (mShapeFlags & SHAPE_SINGLE_WEIGHT) != 0;
        for (uint32_t i = 0; i < mSkinData->boneCount; ++i)
        {
            for (const BoneRecord* record : {&mSkinData->current[i], &mSkinData->previous[i]})
            {
                const float* q = record->rotation;
                float tx = record->translation[0] - reference[0];
                float ty = record->translation[1] - reference[1];
                float tz = record->translation[2] - reference[2];
                if (single)
                {
                    float values[8] = {q[0], q[1], q[2], q[3], tx, ty, tz, record->visibility};
                    std::memcpy(out, values, sizeof(values));
                }
                else
                {
                    float w = q[0], x = q[1], y = q[2], z = q[3];
                    float values[8] = {w,
                                       x,
                                       y,
                                       z,
                                       -0.5f * (tx * x + ty * y + tz * z),
                                       0.5f * (tx * w + ty * z - tz * y),
                                       0.5f * (ty * w + tz * x - tx * z),
                                       0.5f * (tz * w + tx * y - ty * x)};
                    std::memcpy(out, values, sizeof(values));
                }
                out += 8;
            }
        }
    }
    if (layout.lodLevelOffset != NO_CONSTANT)
        buffer[layout.lodLevelOffset] = static_cast<float>(mLODLevel);
}

void printShapeFlagsDiff(uint32_t a, uint32_t b, std::string& out)
{
    char line[128];
    const char* prefix = "";
    if (a == 19 || b == 19)
    {
        std::snprintf(line, sizeof(line), "%s%c VALUE_SHAPEHASH_TILESHADER\n", prefix,
                      a == 19 ? (b == 19 ? '*' : '+') : '-');
        out += line;
        return;
    }
    static const struct
    {
        uint32_t bit;
        const char* name;
    } ITEMS[] = {{QsShape::SHAPE_SKINNED, "FLAG_SKINNING"},
                 {QsShape::SHAPE_SINGLE_WEIGHT, "FLAG_SKINNING_SINGLE_WEIGHT"},
                 {QsShape::SHAPE_VIRTUAL_TEXTURE, "FLAG_VIRTUAL_TEXTURE"},
                 {QsShape::SHAPE_DOUBLE_SIDED, "FLAG_DOUBLE_SIDED"}};
    for (const auto& item : ITEMS)
    {
        bool inA = (a & item.bit) != 0;
        bool inB = (b & item.bit) != 0;
        if (!inA && !inB)
            continue;
        std::snprintf(line, sizeof(line), "%s%c %s\n", prefix, inA ? (inB ? '*' : '+') : '-', item.name);
        out += line;
    }
    uint32_t typeA = (a & QsShape::SHAPE_SHADER_TYPE_MASK) >> 2;
    uint32_t typeB = (b & QsShape::SHAPE_SHADER_TYPE_MASK) >> 2;
    std::snprintf(line, sizeof(line), "%s%c GEOMETRY_%s\n", prefix, typeA == typeB ? '*' : '+',
                  getShaderTypeName(static_cast<int32_t>(typeA)));
    out += line;
}
