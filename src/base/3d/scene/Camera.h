#pragma once
// The scene node a view is rendered from: a transform group with a vertical field of view, clip
// distances, an off-centre projection offset and an orthographic mode. It looks down its local
// negative z axis.
#include <cstdint>

#include "base/3d/scene/TransformGroup.h"

// What the renderer and the terrain code need of a camera for one frame: its place and axes (in world
// space, or in a reference node's space) and its projection angles. Angles in radians.
struct CameraViewInfo
{
    Vector3 position;
    // The negated z axis.
    Vector3 viewDirection;
    // x and z of the view direction, normalised (left as they are when nearly vertical).
    Vector2 horizontalViewDirection;
    Vector3 xAxis;
    Vector3 yAxis;
    float aspectRatio = 1.0f;
    float horizontalFov = 0.0f;
    float verticalFov = 0.0f;
    float nearClip = 0.0f;
};

class Camera : public TransformGroup
{
public:
    // With referenceNode set, position and axes are expressed in that node's space.
    static void getViewInfo(Camera* camera, float aspectRatio, ScenegraphNode* referenceNode, CameraViewInfo& out);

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
