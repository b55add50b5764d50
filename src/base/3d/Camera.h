#pragma once
// The scene node a view is rendered from: a transform group with a vertical field of view, clip
// distances, an off-centre projection offset and an orthographic mode. It looks down its local
// negative z axis.
#include <cstdint>

#include "base/3d/TransformGroup.h"

class Camera : public TransformGroup
{
public:
    // fovY in radians.
    Camera(const char* name, float fovY, float nearClip, float farClip, bool isOrthographic,
           float orthographicHeight, uint16_t fastShadowUpdate = 0);
    ~Camera() override;

    // A new camera with the same projection settings (projection offset 0) and transform state.
    Camera* clone();
    TransformGroup* createNodeCopy(int32_t streamingMode) override;

    float getFovY() const { return mFovY; }
    float getNearClip() const { return mNearClip; }
    float getFarClip() const { return mFarClip; }
    float getOrthographicHeight() const { return mOrthographicHeight; }
    bool isOrthographic() const { return mIsOrthographic != 0; }
    bool hasInfiniteFarPlane() const { return mInfiniteFarPlane != 0; }
    uint16_t getFastShadowUpdate() const { return mFastShadowUpdate; }
    const Vector2& getProjectionOffset() const { return mProjectionOffset; }

    void setFovY(float fovY) { mFovY = fovY; }
    void setNearClip(float nearClip) { mNearClip = nearClip; }
    void setFarClip(float farClip) { mFarClip = farClip; }
    void setOrthographicHeight(float height) { mOrthographicHeight = height; }
    void setOrthographic(bool orthographic) { mIsOrthographic = orthographic ? 1 : 0; }
    void setInfiniteFarPlane(bool infinite) { mInfiniteFarPlane = infinite ? 1 : 0; }
    void setFastShadowUpdate(uint16_t value) { mFastShadowUpdate = value; }
    void setProjectionOffset(const Vector2& offset) { mProjectionOffset = offset; }

private:
    float mFovY;
    float mNearClip;
    float mFarClip;
    Vector2 mProjectionOffset;
    float mOrthographicHeight;
    uint8_t mIsOrthographic;
    uint8_t mInfiniteFarPlane;
    uint16_t mFastShadowUpdate;
};
