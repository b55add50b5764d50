#include "base/3d/scene/Camera.h"

#include <cmath>

#include "base/3d/scene/CameraProjection.h"
#include "base/misc/MathUtil.h"

Camera::Camera(const char* name, float fovY, float nearClip, float farClip, bool isOrthographic,
               float orthographicHeight, uint16_t fastShadowUpdate)
    : TransformGroup(name), mFovY(fovY), mNearClip(nearClip), mFarClip(farClip),
      mOrthographicHeight(orthographicHeight), mIsOrthographic(isOrthographic ? 1 : 0),
      mInfiniteFarPlane(isOrthographic ? 0 : 1), mFastShadowUpdate(fastShadowUpdate)
{
    addTypeBits(EntityType::Camera);
}

Camera::~Camera() = default;

Camera* Camera::clone()
{
    Camera* copy = new Camera(getName(), mFovY, mNearClip, mFarClip, mIsOrthographic != 0, mOrthographicHeight,
                              mFastShadowUpdate);
    copy->copyStateFrom(this);
    return copy;
}

void buildCameraProjection(const Camera& camera, float viewportWidth, float viewportHeight, Matrix4x4& out)
{
    // An empty viewport (minimised window) gets a square aspect rather than an infinite one.
    float aspect = viewportHeight > 0.0f && viewportWidth > 0.0f ? viewportWidth / viewportHeight : 1.0f;
    if (camera.isOrthographic())
    {
        float h = camera.getOrthographicHeight() * 0.5f;
        Matrix4x4::setOrthographicOffCenter(-h * aspect, h * aspect, -h, h, camera.getNearClip(), camera.getFarClip(),
                                            out);
        return;
    }
    float t = std::tan(camera.getFovY() * 0.5f);
    const Vector2& offset = camera.getProjectionOffset();
    float left = t * aspect * (2.0f * offset.x - 1.0f);
    float right = t * aspect * (2.0f * offset.x + 1.0f);
    float bottom = t * (2.0f * offset.y - 1.0f);
    float top = t * (2.0f * offset.y + 1.0f);
    Matrix4x4::setPerspectiveOffCenter(left, right, bottom, top, camera.getNearClip(), camera.getFarClip(),
                                       camera.hasInfiniteFarPlane(), out);
}

namespace node_placement_detail
{
// Euler angles of a rotation without scale, with its own threshold for looking straight along x.
Vector3 eulerFromRotation(const Matrix4x4& l)
{
    float s = -l.m[0][2];
    float rest = 1.0f - s * s;
    if (rest > 0.00001f)
    {
        float c = std::sqrt(rest);
        return Vector3(std::atan2(l.m[1][2] / c, l.m[2][2] / c), std::atan2(s, c),
                       std::atan2(l.m[0][1] / c, l.m[0][0] / c));
    }
    return Vector3(std::atan2(-l.m[2][1], l.m[1][1]), std::atan2(s, 0.0f), 0.0f);
}

// Rotation part of world turned by pitch about its own x axis and then by yaw about the world y
// axis; translation untouched.
Matrix4x4 yawPitchRotation(const Matrix4x4& world, float yaw, float pitch)
{
    Matrix4x4 yawMatrix;
    Matrix4x4::setRotationFromAxisAngle(yawMatrix, yaw, Vector3(0.0f, 1.0f, 0.0f));
    Matrix4x4 pitchMatrix;
    Vector3 axis = world.getRow(0);
    if (axis.lengthSquared() > 0.0f)
    {
        axis *= 1.0f / axis.length();
        float half = -pitch * 0.5f;
        float sinHalf = std::sin(half);
        Quaternion q(std::cos(half), axis.x * sinHalf, axis.y * sinHalf, axis.z * sinHalf);
        Matrix4x4::setRotationFromQuaternion(pitchMatrix, q);
    }
    Matrix4x4 turn;
    Matrix4x4::multiplyAffine(turn, yawMatrix, pitchMatrix);
    return turn;
}
}

void ScenegraphNode::setWorldRotationAndTranslation(const Matrix4x4& world)
{
    if (!isOfType(EntityType::TransformGroup))
        return;
    TransformGroup* group = static_cast<TransformGroup*>(this);
    Matrix4x4 local = world;
    Vector3 rotation;
    ScenegraphNode* parent = getSceneParent();
    if (parent != nullptr)
    {
        Matrix4x4 inverseParent;
        if (!MathUtil::invertAffineMatrix4x4(inverseParent, getWorldMatrix(parent)))
            inverseParent.setIdentity();
        Matrix4x4::multiplyAffine(local, inverseParent, world);
        rotation = node_placement_detail::eulerFromRotation(local);
    }
    else
    {
        Matrix4x4::getEulerAngles(world, rotation);
    }
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        updateTransformComponents(this);
    group->mRotation = rotation;
    group->updateLocalMatrix();
    group->mTranslation = local.getTranslation();
    group->updateLocalMatrix();
}

void ScenegraphNode::rotateYawPitch(float yaw, float pitch)
{
    if (!isOfType(EntityType::TransformGroup))
        return;
    TransformGroup* group = static_cast<TransformGroup*>(this);
    Matrix4x4 world = getWorldMatrix(this);
    Matrix4x4 turn = node_placement_detail::yawPitchRotation(world, yaw, pitch);
    Vector3 translation = world.getTranslation();
    world.setTranslation(Vector3());
    Matrix4x4 turned;
    Matrix4x4::multiplyAffine(turned, turn, world);
    turned.setTranslation(translation);
    Matrix4x4 local = turned;
    ScenegraphNode* parent = getSceneParent();
    if (parent != nullptr)
    {
        Matrix4x4 inverseParent;
        if (!MathUtil::invertAffineMatrix4x4(inverseParent, getWorldMatrix(parent)))
            inverseParent.setIdentity();
        Matrix4x4::multiplyAffine(local, inverseParent, turned);
    }
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        updateTransformComponents(this);
    group->mRotation = node_placement_detail::eulerFromRotation(local);
    group->updateLocalMatrix();
}

void ScenegraphNode::orbitAroundPoint(float yaw, float pitch, const Vector3& pivot)
{
    if (!isOfType(EntityType::TransformGroup))
        return;
    const Matrix4x4& world = getWorldMatrix(this);
    Matrix4x4 turn = node_placement_detail::yawPitchRotation(world, yaw, pitch);
    Matrix4x4 aboutPivot;
    Matrix4x4::wrapWithTranslations(pivot, turn, -pivot, aboutPivot);
    Matrix4x4 moved;
    Matrix4x4::multiplyAffine(moved, aboutPivot, world);
    setWorldRotationAndTranslation(moved);
}

void ScenegraphNode::placeAtDistance(const Vector3& point, float distance)
{
    if (!isOfType(EntityType::TransformGroup))
        return;
    Matrix4x4 world = getWorldMatrix(this);
    Vector3 axis = world.getRow(2);
    float length = axis.length();
    if (length >= 0.001f)
        axis *= 1.0f / length;
    world.setTranslation(point + axis * distance);
    setWorldRotationAndTranslation(world);
}

void Camera::getViewInfo(Camera* camera, float aspectRatio, ScenegraphNode* referenceNode, CameraViewInfo& out)
{
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(camera);
    Vector3 position = world.getTranslation();
    Vector3 xAxis = world.getRow(0);
    Vector3 yAxis = world.getRow(1);
    Vector3 zAxis = world.getRow(2);
    if (referenceNode != nullptr)
    {
        Matrix4x4 inverse;
        if (MathUtil::invertAffineMatrix4x4(inverse, ScenegraphNode::getWorldMatrix(referenceNode)))
        {
            position = inverse.transformPoint(position);
            xAxis = inverse.transformDirection(xAxis);
            yAxis = inverse.transformDirection(yAxis);
            zAxis = inverse.transformDirection(zAxis);
        }
    }
    out.position = position;
    out.viewDirection = -zAxis;
    out.horizontalViewDirection = Vector2(out.viewDirection.x, out.viewDirection.z);
    out.horizontalViewDirection.normalize();
    out.xAxis = xAxis;
    out.yAxis = yAxis;
    out.aspectRatio = aspectRatio;
    out.verticalFov = camera->getFovY();
    out.horizontalFov = 2.0f * std::atan(std::tan(out.verticalFov * 0.5f) * aspectRatio);
    out.nearClip = camera->getNearClip();
}
