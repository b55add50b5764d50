#pragma once
// The scene node of a directional, point or spot light: colour, range and cone, shadow-map and
// cascade settings, soft-shadow and light-scattering settings and an optional IES profile. Changes are
// not applied at once: a changed light queues itself once in the scene's light change queue, and
// only when the renderer drains the queues are its world bounding sphere and its entry in the lights'
// culling world brought up to date. Spot lights may share one shadow map (MergedShadow).
#include <cstdint>
#include <string>

#include "base/3d/scene/TransformGroup.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/Vector3.h"

class IESProfile;
class LODTransformGroup;
class MergedShadow;

class LightSource : public TransformGroup
{
public:
    enum Type : uint32_t
    {
        TYPE_DIRECTIONAL = 0,
        TYPE_POINT = 1,
        TYPE_SPOT = 2
    };

    // Light flags.
    static constexpr uint32_t LIGHT_DYNAMIC = 0x1;
    static constexpr uint32_t LIGHT_EMIT_DIFFUSE = 0x2;
    static constexpr uint32_t LIGHT_EMIT_SPECULAR = 0x4;
    static constexpr uint32_t LIGHT_CAST_SHADOW_MAP = 0x8;
    static constexpr uint32_t LIGHT_SCATTERING = 0x10;

    static constexpr float MAX_CONE_ANGLE = 179.0f;
    static constexpr uint32_t MAX_SHADOW_MAP_SPLITS = 8;
    // Near plane of the cascade split scheme.
    static constexpr float SPLIT_NEAR_DISTANCE = 0.15f;

    LightSource(const char* name, uint32_t lightType, const Vector3& color, uint8_t emitDiffuse, uint8_t emitSpecular,
                uint8_t castShadowMap, float depthMapBias, float depthMapSlopeScaleBias, float depthMapSlopeClamp,
                uint32_t depthMapResolution, float range, float coneAngle, float dropOff, float shadowFarDistance,
                float shadowExtrusionDistance, uint32_t numShadowMapSplits, float splitDistanceParameter,
                uint8_t scattering, float scatteringIntensity, float scatteringConeAngle);
    // Leaves the change queue, the culling world and its merged shadow; releases the IES profile.
    ~LightSource() override;

    void updateInherited(uint32_t flags, uint32_t source) override;
    // Type, colour, range, cone, shadow and split settings, the flag word, explicit split distances
    // and the fixed split box.
    TransformGroup* createNodeCopy(int32_t streamingMode) override;

    // Marks the light changed and queues it once, but only when it is effectively visible or
    // registered: a light that is not in the live scene is only marked.
    void queueUpdate();
    // The light's step when the change queues are drained: refreshes bounds and the culling entry.
    void processUpdate();
    // Recomputes the world bounding sphere when the bounds are dirty.
    void updateWorldBoundingVolume();
    // Finds and caches the enclosing level-of-detail group and the level this light belongs to.
    void updateLODGroup();
    // Cone cosines and inner cone from coneAngle and dropOff (clamped to 0 to 5); queues the light.
    void updateConeParameters();
    // Automatic cascade splits: a blend of uniform and logarithmic splits from 0.15 to far.
    void computeShadowSplitDistances(float farDistance, float lambda, uint32_t count);
    void resetSoftShadowParameters();

    // Limited to the cone angle, then clamped to 0 to 90 degrees.
    void setScatteringConeAngle(float degrees);
    // Loads the profile through the resource manager (type 5, queued); an empty name drops it.
    void setIESProfile(const char* fileName);

    void setRange(float range);
    // At most 179 degrees.
    void setConeAngle(float degrees);
    void setDropOff(float dropOff);
    void setColor(const Vector3& color) { mColor = color; }
    void setScatteringIntensity(float intensity) { mScatteringIntensity = intensity; }
    void setScatteringColor(const Vector3& color) { mScatteringColor = color; }
    // All zero: the node's z axis gives the direction.
    void setScatteringDirection(const Vector3& direction) { mScatteringDirection = direction; }
    // Which lights keep their shadow maps when there are more than the renderer can give.
    float getShadowPriority() const { return mShadowPriority; }
    void setShadowPriority(float priority) { mShadowPriority = priority; }
    void setShadowFarDistance(float distance);
    void setSplitDistanceParameter(float lambda);
    // Clamped to 1 to 8; always 1 for point and spot lights.
    void setNumShadowMapSplits(uint32_t count);
    void setAutoSplitDistances(bool automatic);
    // Taken only while the split distances are not automatic; index 0 to 7.
    void setSplitDistance(uint32_t index, float distance);
    // Puts back the split switch and all eight distances exactly as they were (the editor's undo),
    // without recomputing them.
    void restoreSplitDistances(bool automatic, const float distances[MAX_SHADOW_MAP_SPLITS])
    {
        mAutoSplitDistances = automatic ? 1 : 0;
        for (uint32_t i = 0; i < MAX_SHADOW_MAP_SPLITS; ++i)
            mSplitDistances[i] = distances[i];
    }
    void setDepthMapSettings(float bias, float slopeScaleBias, float slopeClamp, uint32_t resolution);
    void setFixedSplitBox(bool enabled, const Vector3& minimum, const Vector3& maximum);
    void setLightFlags(uint32_t flags);
    // Stores the type alone; callers keep the dependent settings (splits, soft-shadow defaults,
    // cone) consistent themselves.
    void setLightType(uint32_t type) { mLightType = type; }
    void setShadowExtrusionDistance(float distance) { mShadowExtrusionDistance = distance; }

    // Merged shadows: joins the other lights to this light's shared shadow record (creating it when
    // neither has one); lights that already belong to a record keep it.
    void mergeLightShadows(LightSource* const* others, uint32_t count);
    // Leaves the merged shadow; the record goes when fewer than two members remain.
    void splitLightShadow();
    // Every shape of node's subtree (node included, depth first in child order) joins the merged
    // shadow's ignore list, each once; nothing without a merged shadow.
    void addMergedShadowIgnoreShapes(Node* node);
    // Every shape of node's subtree leaves the ignore list (the list's order is not kept).
    void removeMergedShadowIgnoreShapes(Node* node);
    // The eight world corners of the light's spot shadow frustum: the near plane, then the plane at
    // range, each in the order of the viewport corners (-1,-1), (1,-1), (1,1), (-1,1).
    void getShadowFrustumCorners(Vector3 outCorners[8]);

    uint32_t getLightType() const { return mLightType; }
    const Vector3& getColor() const { return mColor; }
    float getRange() const { return mRange; }
    float getConeAngle() const { return mConeAngle; }
    float getInnerConeAngle() const { return mInnerConeAngle; }
    float getCosHalfConeAngle() const { return mCosHalfConeAngle; }
    float getCosHalfInnerConeAngle() const { return mCosHalfInnerConeAngle; }
    float getDropOff() const { return mDropOff; }
    float getScatteringConeAngle() const { return mScatteringConeAngle; }
    float getCosHalfScatteringConeAngle() const { return mCosHalfScatteringConeAngle; }
    float getScatteringIntensity() const { return mScatteringIntensity; }
    const Vector3& getScatteringColor() const { return mScatteringColor; }
    const Vector3& getScatteringDirection() const { return mScatteringDirection; }
    uint32_t getLightFlags() const { return mLightFlags; }
    float getDepthMapBias() const { return mDepthMapBias; }
    float getDepthMapSlopeScaleBias() const { return mDepthMapSlopeScaleBias; }
    float getDepthMapSlopeClamp() const { return mDepthMapSlopeClamp; }
    uint32_t getDepthMapResolution() const { return mDepthMapResolution; }
    float getShadowFarDistance() const { return mShadowFarDistance; }
    float getShadowExtrusionDistance() const { return mShadowExtrusionDistance; }
    uint32_t getNumShadowMapSplits() const { return mNumShadowMapSplits; }
    bool hasAutoSplitDistances() const { return mAutoSplitDistances != 0; }
    float getSplitDistanceParameter() const { return mSplitDistanceParameter; }
    float getSplitDistance(uint32_t index) const { return index < MAX_SHADOW_MAP_SPLITS ? mSplitDistances[index] : 0.0f; }
    bool hasFixedSplitBox() const { return mHasFixedSplitBox != 0; }
    const Vector3& getFixedSplitBoxMin() const { return mFixedSplitBoxMin; }
    const Vector3& getFixedSplitBoxMax() const { return mFixedSplitBoxMax; }
    const BoundingSphere& getWorldBoundingSphere() const { return mWorldBoundingSphere; }
    const std::string& getIESProfileFile() const { return mIESProfileFile; }
    // The loaded IES profile resource (type 5), null for none.
    IESProfile* getIESProfile() const { return mIESProfile; }
    MergedShadow* getMergedShadow() const { return mMergedShadow; }
    LODTransformGroup* getLODGroup() const { return mLODGroup; }
    uint32_t getLODIndex() const { return mLODIndex; }
    const uint32_t* getCullingHandle() const { return &mCullingHandle; }

    bool isSoftShadow() const { return mIsSoftShadow != 0; }
    void setSoftShadow(bool soft) { mIsSoftShadow = soft ? 1 : 0; }
    float getSoftShadowLightSize() const { return mSoftShadowLightSize; }
    void setSoftShadowLightSize(float size) { mSoftShadowLightSize = size; }
    float getSoftShadowLightDistance() const { return mSoftShadowLightDistance; }
    void setSoftShadowLightDistance(float distance) { mSoftShadowLightDistance = distance; }
    float getSoftShadowDepthBiasFactor() const { return mSoftShadowDepthBiasFactor; }
    void setSoftShadowDepthBiasFactor(float factor) { mSoftShadowDepthBiasFactor = factor; }
    float getSoftShadowMaxPenumbraSize() const { return mSoftShadowMaxPenumbraSize; }
    void setSoftShadowMaxPenumbraSize(float size) { mSoftShadowMaxPenumbraSize = size; }
    uint32_t getPcssBlockerSamplesPerDimension() const { return mPcssBlockerSamplesPerDimension; }
    uint32_t getPcssPcfSamplesPerDimension() const { return mPcssPcfSamplesPerDimension; }
    void setPcssBlockerSamplesPerDimension(uint32_t samples) { mPcssBlockerSamplesPerDimension = samples; }
    void setPcssPcfSamplesPerDimension(uint32_t samples) { mPcssPcfSamplesPerDimension = samples; }

private:
    friend class MergedShadow;

    // Handle of the light's entry in the lights' culling world, valid while flag 0x8000 is set.
    uint32_t mCullingHandle = 0;
    MergedShadow* mMergedShadow = nullptr;
    LODTransformGroup* mLODGroup = nullptr;
    uint32_t mLODIndex = 0;
    uint32_t mLightType;
    Vector3 mColor;
    Vector3 mScatteringDirection;
    Vector3 mScatteringColor;
    float mScatteringIntensity;
    float mScatteringConeAngle;
    float mCosHalfScatteringConeAngle = 1.0f;
    float mRange;
    float mDropOff;
    float mConeAngle;
    // Radians, the full inner cone.
    float mInnerConeAngle = 0.0f;
    float mCosHalfConeAngle = 1.0f;
    float mCosHalfInnerConeAngle = 1.0f;
    std::string mIESProfileFile;
    IESProfile* mIESProfile = nullptr;
    float mDepthMapBias;
    float mDepthMapSlopeScaleBias;
    float mDepthMapSlopeClamp;
    uint32_t mDepthMapResolution;
    float mShadowFarDistance;
    float mShadowExtrusionDistance;
    uint32_t mNumShadowMapSplits = 1;
    uint8_t mAutoSplitDistances = 1;
    float mSplitDistanceParameter;
    float mSplitDistances[MAX_SHADOW_MAP_SPLITS] = {};
    uint8_t mHasFixedSplitBox = 0;
    Vector3 mFixedSplitBoxMin;
    Vector3 mFixedSplitBoxMax;
    uint32_t mLightFlags = LIGHT_DYNAMIC;
    BoundingSphere mWorldBoundingSphere;
    uint8_t mIsSoftShadow = 1;
    float mSoftShadowLightSize = 0.5f;
    float mSoftShadowLightDistance = 15.0f;
    float mSoftShadowDepthBiasFactor = 1.0f;
    float mSoftShadowMaxPenumbraSize = 0.5f;
    float mShadowPriority = 0.0f;
    uint32_t mPcssBlockerSamplesPerDimension = 32;
    uint32_t mPcssPcfSamplesPerDimension = 32;
};
