#include "engine/app/ReflectionAndScriptBinding/entity/VisibilityAdapters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/QsShape.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/Frustum.h"
#include "base/misc/MathUtil.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptBinding.h"
#include "engine/app/EngineManager.h"

namespace visibility_adapters_detail
{
struct DistanceRange
{
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    bool inLODGroup = false;
};

// Shapes, audio sources and lights find (and cache) the level-of-detail group they are drawn by.
LODTransformGroup* refreshLODGroup(TransformGroup* node, uint32_t& level)
{
    if (node->isOfType(EntityType::QsShape))
    {
        QsShape* shape = static_cast<QsShape*>(node);
        shape->updateLODGroup();
        level = shape->getLODLevel();
        return shape->getLODGroup();
    }
    if (node->isOfType(EntityType::AudioSource))
    {
        AudioSource* source = static_cast<AudioSource*>(node);
        source->updateLODGroup();
        level = source->getLODIndex();
        return source->getLODGroup();
    }
    if (node->isOfType(EntityType::LightSource))
    {
        LightSource* light = static_cast<LightSource*>(node);
        light->updateLODGroup();
        level = light->getLODIndex();
        return light->getLODGroup();
    }
    return nullptr;
}

DistanceRange getDistanceRange(TransformGroup* node)
{
    DistanceRange range;
    float clip = node->getEffectiveClipDistance();
    range.minDistance = node->getEffectiveMinClipDistance();
    range.maxDistance = clip;
    uint32_t level = 0;
    LODTransformGroup* group = refreshLODGroup(node, level);
    if (group == nullptr)
        return range;
    range.inLODGroup = true;
    uint32_t next = level + 1;
    float nextDistance = group->getLODDistance(next);
    if (next < LODTransformGroup::NUM_LEVELS && nextDistance != 0.0f && group->getNumChildren() > next)
        range.maxDistance = std::min(nextDistance, clip);
    range.minDistance = level == 0 ? -FLT_MAX : group->getLODDistance(level);
    return range;
}

const BoundingSphere* refreshWorldBounds(TransformGroup* node)
{
    if (node->isOfType(EntityType::QsShape))
    {
        QsShape* shape = static_cast<QsShape*>(node);
        shape->updateWorldBoundingVolume();
        return &shape->getWorldBoundingSphere();
    }
    if (node->isOfType(EntityType::LightSource))
    {
        LightSource* light = static_cast<LightSource*>(node);
        light->updateWorldBoundingVolume();
        return &light->getWorldBoundingSphere();
    }
    if (node->isOfType(EntityType::AudioSource))
    {
        AudioSource* source = static_cast<AudioSource*>(node);
        source->updateWorldBoundingVolume();
        return &source->getWorldBoundingSphere();
    }
    return nullptr;
}
}

void VisibilityAdapters::buildProjection(const Camera& camera, float aspectRatio, bool infiniteFar, Matrix4x4& out)
{
    if (camera.isOrthographic())
    {
        float h = camera.getOrthographicHeight() * 0.5f;
        Matrix4x4::setOrthographicOffCenter(-h * aspectRatio, h * aspectRatio, -h, h, camera.getNearClip(),
                                            camera.getFarClip(), out);
        return;
    }
    float t = std::tan(camera.getFovY() * 0.5f);
    float s = t * aspectRatio;
    const Vector2& offset = camera.getProjectionOffset();
    float cx = 2.0f * s * offset.x;
    float cy = 2.0f * t * offset.y;
    Matrix4x4::setPerspectiveOffCenter(cx - s, cx + s, cy - t, cy + t, camera.getNearClip(), camera.getFarClip(),
                                       infiniteFar, out);
}

void TransformGroup_getClipDistancesWithLOD(TransformGroup* node, MethodInvocation* pArgs)
{
    visibility_adapters_detail::DistanceRange range = visibility_adapters_detail::getDistanceRange(node);
    pArgs->results[0].setFloat(range.minDistance);
    pArgs->results[1].setFloat(range.maxDistance);
}

void TransformGroup_getEffectiveClipDistancesWithLOD(TransformGroup* node, MethodInvocation* pArgs)
{
    visibility_adapters_detail::DistanceRange range = visibility_adapters_detail::getDistanceRange(node);
    const HardwareScalability::HardwareSettings& settings =
        EngineManager::getInstance().getHardwareScalability().getSettings();
    float coefficient = range.inLODGroup ? settings.m_LODDistanceCoeff : settings.m_viewDistanceCoeff;
    pArgs->results[0].setFloat(range.minDistance * coefficient);
    pArgs->results[1].setFloat(range.maxDistance * coefficient);
}

void TransformGroup_getIsInCameraFrustum(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(false);
    const uint64_t boundedKinds = EntityType::QsShape | EntityType::LightSource | EntityType::AudioSource;
    if (!node->isOfType(boundedKinds))
        return;
    Entity* entity = ScriptBinding::getEntityChecked(pArgs->arguments[0].data.u32, EntityType::Camera,
                                                     "getIsInCameraFrustum", "cameraId");
    if (entity == nullptr)
        return;
    Camera* camera = static_cast<Camera*>(entity);
    Matrix4x4 cameraWorld = ScenegraphNode::getWorldMatrix(camera);
    Matrix4x4::orthonormalize(cameraWorld);
    Matrix4x4 view;
    if (!MathUtil::invertAffineMatrix4x4(view, cameraWorld))
        view.setIdentity();
    Matrix4x4 projection;
    VisibilityAdapters::buildProjection(*camera, pArgs->arguments[1].data.f32, false, projection);
    Matrix4x4 viewProjection;
    MathUtil::multiplyMatrix4x4(viewProjection, projection, view);
    Frustum frustum;
    frustum.setFromViewProjection(viewProjection, camera->getFarClip());
    const BoundingSphere* bounds = visibility_adapters_detail::refreshWorldBounds(node);
    pArgs->results[0].setBool(bounds != nullptr && bounds->intersectsCullingBody(frustum));
}

void Camera_projectToCamera(Camera* camera, MethodInvocation* pArgs)
{
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(camera);
    Vector3 point(pArgs->arguments[0].data.f32, pArgs->arguments[1].data.f32, pArgs->arguments[2].data.f32);
    Vector3 d = point - world.getTranslation();
    // The camera is taken to be unscaled: its axes are the rows as they stand.
    float v[4] = {d.dot(world.getRow(0)), d.dot(world.getRow(1)), d.dot(world.getRow(2)), 1.0f};
    Matrix4x4 projection;
    VisibilityAdapters::buildProjection(*camera, pArgs->arguments[3].data.f32, camera->hasInfiniteFarPlane(),
                                        projection);
    float clip[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            clip[c] += v[k] * projection.m[k][c];
    pArgs->results[0].setFloat((clip[0] / clip[3] + 1.0f) * 0.5f);
    pArgs->results[1].setFloat((clip[1] / clip[3] + 1.0f) * 0.5f);
    pArgs->results[2].setFloat((clip[2] / clip[3] + 1.0f) * 0.5f);
}
