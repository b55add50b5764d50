#pragma once
// One shadow map shared by several spot lights close together (scripts group them with
// "mergeLightShadows"). The record is owned jointly by its member lights: the first merge creates
// it and it deletes itself when fewer than two members remain. It yields one shadow view whose
// frustum contains the shadow frusta of all members, either taken from a designated settings light
// or computed from the members.
#include <atomic>
#include <cstdint>
#include <vector>

#include "base/misc/Frustum.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/Vector3.h"

class Entity;
class LightSource;
class QsShape;

class MergedShadow
{
public:
    static constexpr float MAX_FIELD_OF_VIEW_DEGREES = 125.0f;

    // What the renderer's culling and shadow passes take from the record.
    struct ShadowView
    {
        const Matrix4x4* viewMatrix = nullptr;
        // Null when a settings light gives the view: the renderer derives it from that light.
        const Matrix4x4* projectionMatrix = nullptr;
        float fieldOfView = 0.0f; // degrees, at most 125
        float farDistance = 0.0f;
        bool isSpot = false;
        uint32_t resolution = 0;
        float depthBias = 0.0f;
        float slopeScaleBias = 0.0f;
        float slopeClamp = 0.0f;
        Frustum frustum;
        // Near square, then far square, in the same corner order; all zero for an empty frustum.
        Vector3 corners[8];
    };

    // What the renderer's debug drawing offers the record.
    class DebugDrawContext
    {
    public:
        virtual ~DebugDrawContext() = default;
        virtual bool isLineDrawingEnabled() const = 0;
        virtual void addLine(const Vector3& from, const Vector3& to, const Vector3& colour) = 0;
        // The cone of a light: range, cone angle and inner cone angle in radians, light type.
        virtual void drawLightCone(const Matrix4x4& world, float range, float coneAngle, float innerConeAngle,
                                   uint32_t lightType) = 0;
    };

    MergedShadow() { sLiveCount.fetch_add(1, std::memory_order_relaxed); }
    MergedShadow(const MergedShadow&) = delete;
    MergedShadow& operator=(const MergedShadow&) = delete;

    // Records that exist now: deleting a subtree looks for merged shadows only when there are any.
    static uint32_t getLiveCount() { return sLiveCount.load(std::memory_order_relaxed); }

    // Appends the light and points it at this record.
    void addMember(LightSource* light);
    // Takes the light out (the last member takes its place); with fewer than two members left the
    // remaining light is released from the record and the record deletes itself.
    void removeMember(LightSource* light);

    // Fills view from the settings light or from the members; with fewer than two members and no
    // settings light the previous view is kept.
    void getShadowView(ShadowView& view);

    // With a settings light its cone; otherwise the edges of the members' merged frustum (near
    // square, far square, sides) while line drawing is enabled.
    void drawDebug(DebugDrawContext& context);

    // Accepted only for entities of the light class (null clears it); false when refused.
    bool setSettingsLight(Entity* entity);
    // The settings light while it exists, else null.
    LightSource* getSettingsLight() const;
    // Id of the settings light, 0 for none.
    uint32_t getSettingsLightId() const { return mSettingsLightId; }

    void setSettings(float depthMapBias, float slopeScaleBias, float slopeClamp, uint32_t resolution);
    void setActive(bool active) { mActive = active ? 1 : 0; }
    bool isActive() const { return mActive != 0; }
    void setLightSize(float size) { mLightSize = size; }
    void setNearPlaneOffset(float offset) { mNearPlaneOffset = offset; }
    void addIgnoreShape(QsShape* shape);
    void removeIgnoreShape(QsShape* shape);
    void clearIgnoreShapes() { mIgnoreShapes.clear(); }

    const std::vector<LightSource*>& getMembers() const { return mMembers; }
    const std::vector<QsShape*>& getIgnoreShapes() const { return mIgnoreShapes; }
    float getDepthMapBias() const { return mDepthMapBias; }
    float getSlopeScaleBias() const { return mSlopeScaleBias; }
    float getSlopeClamp() const { return mSlopeClamp; }
    float getLightSize() const { return mLightSize; }
    float getNearPlaneOffset() const { return mNearPlaneOffset; }
    uint32_t getResolution() const { return mResolution; }
    const Matrix4x4& getViewMatrix() const { return mViewMatrix; }
    const Matrix4x4& getProjectionMatrix() const { return mProjectionMatrix; }

private:
    ~MergedShadow() { sLiveCount.fetch_sub(1, std::memory_order_relaxed); }
    // Steps 1 to 7 of the computed view; false when there are fewer than two members.
    bool computeView(ShadowView& view);

    std::vector<LightSource*> mMembers;
    std::vector<QsShape*> mIgnoreShapes;
    uint8_t mActive = 1;
    float mDepthMapBias = 0.0012f;
    float mSlopeScaleBias = 1.5f;
    float mSlopeClamp = 0.02f;
    float mLightSize = 0.00025f;
    float mNearPlaneOffset = 0.0f;
    uint32_t mResolution = 512;
    Matrix4x4 mViewMatrix;
    Matrix4x4 mProjectionMatrix;
    // The corners and planes of the last computed view.
    Vector3 mCorners[8];
    Frustum mFrustum;
    // Kept by id and looked up on use: the settings light need not be a member, so nothing tells the
    // record when it is destroyed.
    uint32_t mSettingsLightId = 0;
    static inline std::atomic<uint32_t> sLiveCount{0};
};
