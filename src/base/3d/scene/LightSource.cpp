#include "base/3d/scene/LightSource.h"

#include <algorithm>
#include <cmath>

#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/lighting/MergedShadow.h"
#include "base/3d/scene/SceneChangeQueues.h"
#include "base/3d/lighting/SpotShadowProjection.h"
#include "base/3d/vulkan/IESProfile.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Resource.h"
#include "base/misc/ResourceManager.h"

namespace light_source_detail
{
constexpr float PI = 3.14159265358979f;

void applyLightChange(ScenegraphNode* node)
{
    static_cast<LightSource*>(node)->processUpdate();
}
} // namespace light_source_detail

LightSource::LightSource(const char* name, uint32_t lightType, const Vector3& color, uint8_t emitDiffuse,
                         uint8_t emitSpecular, uint8_t castShadowMap, float depthMapBias, float depthMapSlopeScaleBias,
                         float depthMapSlopeClamp, uint32_t depthMapResolution, float range, float coneAngle,
                         float dropOff, float shadowFarDistance, float shadowExtrusionDistance,
                         uint32_t numShadowMapSplits, float splitDistanceParameter, uint8_t scattering,
                         float scatteringIntensity, float scatteringConeAngle)
    : TransformGroup(name), mLightType(lightType), mColor(color), mScatteringColor(color),
      mScatteringIntensity(scatteringIntensity), mScatteringConeAngle(scatteringConeAngle), mRange(range),
      mDropOff(dropOff), mConeAngle(std::min(coneAngle, MAX_CONE_ANGLE)), mDepthMapBias(depthMapBias),
      mDepthMapSlopeScaleBias(depthMapSlopeScaleBias), mDepthMapSlopeClamp(depthMapSlopeClamp),
      mDepthMapResolution(depthMapResolution), mShadowFarDistance(shadowFarDistance),
      mShadowExtrusionDistance(shadowExtrusionDistance), mSplitDistanceParameter(splitDistanceParameter)
{
    addTypeBits(EntityType::LightSource);
    // Installed by every light: cheap, and lights keep working wherever the queue got another step.
    SceneChangeQueues::getInstance().setApplyFunction(SceneChangeQueues::LIGHTS, &light_source_detail::applyLightChange);
    mLightFlags = LIGHT_DYNAMIC;
    if (emitDiffuse != 0)
        mLightFlags |= LIGHT_EMIT_DIFFUSE;
    if (emitSpecular != 0)
        mLightFlags |= LIGHT_EMIT_SPECULAR;
    if (castShadowMap != 0)
        mLightFlags |= LIGHT_CAST_SHADOW_MAP;
    if (scattering != 0)
        mLightFlags |= LIGHT_SCATTERING;
    mNumShadowMapSplits = std::clamp(numShadowMapSplits, 1u, MAX_SHADOW_MAP_SPLITS);
    mAutoSplitDistances = 1;
    computeShadowSplitDistances(mShadowFarDistance, mSplitDistanceParameter, mNumShadowMapSplits);
    if (mLightType != TYPE_DIRECTIONAL)
        mNumShadowMapSplits = 1;
    updateConeParameters();
    setScatteringConeAngle(mScatteringConeAngle);
    resetSoftShadowParameters();
}

LightSource::~LightSource()
{
    SceneChangeQueues::getInstance().remove(SceneChangeQueues::LIGHTS, this);
    if ((mFlags & FLAG_IN_CULLING_WORLD) != 0)
    {
        mFlags &= ~FLAG_IN_CULLING_WORLD;
        CullingWorld::getLightWorld().remove(&mCullingHandle);
    }
    splitLightShadow();
    if (mIESProfile != nullptr)
    {
        mIESProfile->release();
        mIESProfile = nullptr;
    }
}

void LightSource::updateInherited(uint32_t flags, uint32_t source)
{
    RawTransformGroup::updateInherited(flags, source);
    if ((flags & (INHERIT_LOD | INHERIT_CLIP_DISTANCES)) != 0)
    {
        // A cached group may be gone or no longer enclose the light once membership changed.
        if ((flags & INHERIT_LOD) != 0)
        {
            mLODGroup = nullptr;
            mLODIndex = 0;
        }
        queueUpdate();
    }
    if ((flags & (INHERIT_WORLD_DIRTY | INHERIT_VISIBILITY)) != 0)
    {
        mFlags |= FLAG_BOUNDS_DIRTY;
        queueUpdate();
    }
}

void LightSource::queueUpdate()
{
    mFlags |= FLAG_CHANGED;
    if ((mFlags & FLAG_QUEUED) != 0)
        return;
    if ((mFlags & (FLAG_EFFECTIVELY_VISIBLE | FLAG_IN_CULLING_WORLD)) == 0)
        return;
    SceneChangeQueues::getInstance().queueUpdate(SceneChangeQueues::LIGHTS, this);
}

void LightSource::updateConeParameters()
{
    float half = mConeAngle * light_source_detail::PI / 360.0f;
    mCosHalfConeAngle = std::cos(half);
    mDropOff = std::clamp(mDropOff, 0.0f, 5.0f);
    float inner = half - half * 0.2f * mDropOff;
    mCosHalfInnerConeAngle = std::cos(inner);
    mInnerConeAngle = 2.0f * inner;
    mFlags |= FLAG_BOUNDS_DIRTY;
    queueUpdate();
}

void LightSource::setScatteringConeAngle(float degrees)
{
    float value = std::min(degrees, mConeAngle);
    value = std::clamp(value, 0.0f, 90.0f);
    mScatteringConeAngle = value;
    mCosHalfScatteringConeAngle = std::cos(value * light_source_detail::PI / 360.0f);
}

void LightSource::setIESProfile(const char* fileName)
{
    const char* name = fileName != nullptr ? fileName : "";
    if (mIESProfileFile == name)
        return;
    if (mIESProfile != nullptr)
    {
        mIESProfile->release();
        mIESProfile = nullptr;
    }
    if (*name != '\0')
    {
        ScopedLock lock(gResourceManager.getLock());
        mIESProfile = static_cast<IESProfile*>(gResourceManager.loadResource(
            name, Resource::TYPE_IES_PROFILE, nullptr, Streamable::MODE_QUEUED, true, true, nullptr));
    }
    mIESProfileFile = name;
}

void LightSource::setRange(float range)
{
    mRange = range;
    updateConeParameters();
}

void LightSource::setConeAngle(float degrees)
{
    mConeAngle = std::min(degrees, MAX_CONE_ANGLE);
    updateConeParameters();
}

void LightSource::setDropOff(float dropOff)
{
    mDropOff = dropOff;
    updateConeParameters();
}

void LightSource::setShadowFarDistance(float distance)
{
    mShadowFarDistance = distance;
    if (mAutoSplitDistances != 0)
        computeShadowSplitDistances(mShadowFarDistance, mSplitDistanceParameter, mNumShadowMapSplits);
}

void LightSource::setSplitDistanceParameter(float lambda)
{
    mSplitDistanceParameter = lambda;
    if (mAutoSplitDistances != 0)
        computeShadowSplitDistances(mShadowFarDistance, mSplitDistanceParameter, mNumShadowMapSplits);
}

void LightSource::setNumShadowMapSplits(uint32_t count)
{
    mNumShadowMapSplits = mLightType == TYPE_DIRECTIONAL ? std::clamp(count, 1u, MAX_SHADOW_MAP_SPLITS) : 1u;
    if (mAutoSplitDistances != 0)
        computeShadowSplitDistances(mShadowFarDistance, mSplitDistanceParameter, mNumShadowMapSplits);
}

void LightSource::setAutoSplitDistances(bool automatic)
{
    mAutoSplitDistances = automatic ? 1 : 0;
    if (automatic)
        computeShadowSplitDistances(mShadowFarDistance, mSplitDistanceParameter, mNumShadowMapSplits);
}

void LightSource::setSplitDistance(uint32_t index, float distance)
{
    if (mAutoSplitDistances == 0 && index < MAX_SHADOW_MAP_SPLITS)
        mSplitDistances[index] = distance;
}

void LightSource::setDepthMapSettings(float bias, float slopeScaleBias, float slopeClamp, uint32_t resolution)
{
    mDepthMapBias = bias;
    mDepthMapSlopeScaleBias = slopeScaleBias;
    mDepthMapSlopeClamp = slopeClamp;
    mDepthMapResolution = resolution;
}

void LightSource::setFixedSplitBox(bool enabled, const Vector3& minimum, const Vector3& maximum)
{
    mHasFixedSplitBox = enabled ? 1 : 0;
    mFixedSplitBoxMin = minimum;
    mFixedSplitBoxMax = maximum;
}

void LightSource::setLightFlags(uint32_t flags)
{
    if (flags == mLightFlags)
        return;
    mLightFlags = flags;
    // Only dynamic lights are registered, so a change of that bit must reach the culling world.
    queueUpdate();
}

void LightSource::computeShadowSplitDistances(float farDistance, float lambda, uint32_t count)
{
    uint32_t n = std::clamp(count, 1u, MAX_SHADOW_MAP_SPLITS);
    const float nearDistance = SPLIT_NEAR_DISTANCE;
    for (uint32_t i = 1; i < n; ++i)
    {
        float t = static_cast<float>(i) / static_cast<float>(n);
        float uniform = nearDistance + (farDistance - nearDistance) * t;
        float logarithmic = nearDistance * std::pow(farDistance / nearDistance, t);
        mSplitDistances[i - 1] = (logarithmic - uniform) * lambda + uniform;
    }
    for (uint32_t i = n - 1; i < MAX_SHADOW_MAP_SPLITS; ++i)
        mSplitDistances[i] = farDistance;
}

void LightSource::resetSoftShadowParameters()
{
    bool spot = mLightType == TYPE_SPOT;
    mIsSoftShadow = 1;
    mSoftShadowLightSize = spot ? 0.01f : 0.5f;
    mSoftShadowLightDistance = 15.0f;
    mSoftShadowDepthBiasFactor = spot ? 5.0f : 1.0f;
    mSoftShadowMaxPenumbraSize = 0.5f;
    mPcssBlockerSamplesPerDimension = 32;
    mPcssPcfSamplesPerDimension = 32;
}

void LightSource::updateWorldBoundingVolume()
{
    if ((mFlags & FLAG_BOUNDS_DIRTY) == 0)
        return;
    mFlags &= ~FLAG_BOUNDS_DIRTY;
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(this);
    Vector3 position = world.getTranslation();
    if (mLightType == TYPE_SPOT)
    {
        Vector3 direction = -world.getRow(2);
        direction.normalize();
        float radius;
        float distance;
        if (mConeAngle > 90.0f)
        {
            radius = std::sin(mConeAngle * light_source_detail::PI / 360.0f) * mRange;
            distance = mCosHalfConeAngle * mRange;
        }
        else
        {
            radius = mRange * 0.5f / mCosHalfConeAngle;
            distance = radius;
        }
        mWorldBoundingSphere = BoundingSphere(position + direction * distance, radius);
    }
    else
    {
        mWorldBoundingSphere = BoundingSphere(position, mRange);
    }
}

void LightSource::updateLODGroup()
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
        mLODIndex = level;
    }
    else
    {
        mFlags &= ~FLAG_IN_LOD_GROUP;
    }
}

void LightSource::processUpdate()
{
    mFlags &= ~FLAG_QUEUED;
    if ((mFlags & FLAG_CHANGED) == 0)
        return;
    mFlags &= ~FLAG_CHANGED;
    updateWorldBoundingVolume();
    CullingWorld& world = CullingWorld::getLightWorld();
    if ((mFlags & FLAG_EFFECTIVELY_VISIBLE) != 0 && (mLightFlags & LIGHT_DYNAMIC) != 0)
    {
        updateLODGroup();
        const BoundingSphere* sphere = (mFlags & FLAG_UNBOUNDED) != 0 ? nullptr : &mWorldBoundingSphere;
        bool inWorld = (mFlags & FLAG_IN_CULLING_WORLD) != 0;
        world.placeNodeEntry(&mCullingHandle, inWorld, sphere, mWorldBoundingSphere, mLODGroup, mLODIndex,
                             mEffectiveClipDistance, mEffectiveMinClipDistance);
        mFlags |= FLAG_IN_CULLING_WORLD;
    }
    else if ((mFlags & FLAG_IN_CULLING_WORLD) != 0)
    {
        mFlags &= ~FLAG_IN_CULLING_WORLD;
        world.remove(&mCullingHandle);
    }
}

void LightSource::mergeLightShadows(LightSource* const* others, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        LightSource* other = others[i];
        if (other == nullptr || other == this)
            continue;
        MergedShadow* mine = mMergedShadow;
        MergedShadow* theirs = other->mMergedShadow;
        if (mine == nullptr && theirs != nullptr)
        {
            theirs->addMember(this);
        }
        else if (mine == nullptr && theirs == nullptr)
        {
            MergedShadow* record = new MergedShadow();
            record->addMember(this);
            record->addMember(other);
        }
        else if (mine != nullptr && theirs == nullptr)
        {
            mine->addMember(other);
        }
    }
}

void LightSource::splitLightShadow()
{
    MergedShadow* record = mMergedShadow;
    if (record == nullptr)
        return;
    mMergedShadow = nullptr;
    record->removeMember(this);
}

void LightSource::addMergedShadowIgnoreShapes(Node* node)
{
    if (mMergedShadow == nullptr || node == nullptr)
        return;
    if (node->isOfType(EntityType::QsShape))
        mMergedShadow->addIgnoreShape(static_cast<QsShape*>(node));
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        addMergedShadowIgnoreShapes(node->getChildAt(i));
}

void LightSource::removeMergedShadowIgnoreShapes(Node* node)
{
    if (mMergedShadow == nullptr || node == nullptr)
        return;
    if (node->isOfType(EntityType::QsShape))
        mMergedShadow->removeIgnoreShape(static_cast<QsShape*>(node));
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        removeMergedShadowIgnoreShapes(node->getChildAt(i));
}

void LightSource::getShadowFrustumCorners(Vector3 outCorners[8])
{
    Matrix4x4 view;
    Matrix4x4 projection;
    computeSpotShadowViewProjection(ScenegraphNode::getWorldMatrix(this), mDepthMapResolution, mConeAngle, mRange,
                                    mLightType == TYPE_SPOT, view, projection);
    Matrix4x4 viewProjection;
    MathUtil::multiplyMatrix4x4(viewProjection, projection, view);
    Matrix4x4 inverse;
    MathUtil::invertMatrix4x4(inverse, viewProjection);
    // The depth the projection gives to a point at distance range in front of the light.
    float z = -mRange;
    float clipZ = z * projection.m[2][2] + projection.m[3][2];
    float clipW = z * projection.m[2][3] + projection.m[3][3];
    float farDepth = clipW != 0.0f ? clipZ / clipW : 0.0f;
    const float xs[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float ys[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    for (int plane = 0; plane < 2; ++plane)
    {
        float depth = plane == 0 ? 1.0f : farDepth;
        for (int i = 0; i < 4; ++i)
        {
            float p[4] = {xs[i], ys[i], depth, 1.0f};
            float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k)
                    r[c] += p[k] * inverse.m[k][c];
            float w = r[3] != 0.0f ? r[3] : 1.0f;
            outCorners[plane * 4 + i] = Vector3(r[0] / w, r[1] / w, r[2] / w);
        }
    }
}
