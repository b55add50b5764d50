#include "base/3d/lighting/MergedShadow.h"

#include <algorithm>
#include <cmath>

#include "base/misc/EntityManager.h"
#include "base/3d/scene/LightSource.h"
#include "base/misc/GeometryQueries.h"

namespace merged_shadow_detail
{
constexpr float PI = 3.14159265358979f;
constexpr float MAX_FOV_RADIANS = 2.1816618f;

// Plane through a, b and c, oriented so that inside lies on its positive side.
Plane planeThrough(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& inside)
{
    Plane plane;
    Plane::setFromPoints(plane, a, b, c);
    if (plane.getDistance(inside) < 0.0f)
        plane = Plane(-plane.normal.x, -plane.normal.y, -plane.normal.z, -plane.d);
    return plane;
}

// Six planes (near, far, four sides) of the body spanned by a near and a far quad of four corners
// each, corners numbered the same way around both quads.
void buildFrustum(const Vector3 corners[8], Frustum& out)
{
    Vector3 inside;
    for (int i = 0; i < 8; ++i)
        inside += corners[i];
    inside *= 0.125f;
    Plane planes[Frustum::NUM_PLANES];
    planes[0] = planeThrough(corners[0], corners[1], corners[2], inside);
    planes[1] = planeThrough(corners[4], corners[5], corners[6], inside);
    for (int i = 0; i < 4; ++i)
    {
        int j = (i + 1) % 4;
        planes[2 + i] = planeThrough(corners[i], corners[j], corners[4 + i], inside);
    }
    out.setPlanes(planes);
}

// Square of the extent about its centre (the shorter side grown to the longer one).
void makeSquare(float& minU, float& maxU, float& minW, float& maxW)
{
    float side = std::max(maxU - minU, maxW - minW);
    float cu = (minU + maxU) * 0.5f;
    float cw = (minW + maxW) * 0.5f;
    minU = cu - side * 0.5f;
    maxU = cu + side * 0.5f;
    minW = cw - side * 0.5f;
    maxW = cw + side * 0.5f;
}
} // namespace merged_shadow_detail

void MergedShadow::addMember(LightSource* light)
{
    if (light == nullptr || std::find(mMembers.begin(), mMembers.end(), light) != mMembers.end())
        return;
    mMembers.push_back(light);
    light->mMergedShadow = this;
}

void MergedShadow::removeMember(LightSource* light)
{
    auto it = std::find(mMembers.begin(), mMembers.end(), light);
    if (it != mMembers.end())
    {
        *it = mMembers.back();
        mMembers.pop_back();
    }
    if (light != nullptr && light->mMergedShadow == this)
        light->mMergedShadow = nullptr;
    if (mMembers.size() < 2)
    {
        for (LightSource* member : mMembers)
            member->mMergedShadow = nullptr;
        mMembers.clear();
        delete this;
    }
}

bool MergedShadow::setSettingsLight(Entity* entity)
{
    if (entity == nullptr)
    {
        mSettingsLightId = 0;
        return true;
    }
    if (!entity->isOfType(EntityType::LightSource))
        return false;
    mSettingsLightId = entity->getId();
    return true;
}

LightSource* MergedShadow::getSettingsLight() const
{
    if (mSettingsLightId == 0)
        return nullptr;
    Entity* entity = EntityManager::getInstance().getEntity(mSettingsLightId);
    if (entity == nullptr || !entity->isOfType(EntityType::LightSource))
        return nullptr;
    return static_cast<LightSource*>(entity);
}

void MergedShadow::setSettings(float depthMapBias, float slopeScaleBias, float slopeClamp, uint32_t resolution)
{
    mDepthMapBias = depthMapBias;
    mSlopeScaleBias = slopeScaleBias;
    mSlopeClamp = slopeClamp;
    mResolution = resolution;
}

void MergedShadow::addIgnoreShape(QsShape* shape)
{
    if (shape != nullptr && std::find(mIgnoreShapes.begin(), mIgnoreShapes.end(), shape) == mIgnoreShapes.end())
        mIgnoreShapes.push_back(shape);
}

void MergedShadow::removeIgnoreShape(QsShape* shape)
{
    // The list holds each shape once and its order means nothing: the last entry fills the gap.
    auto it = std::find(mIgnoreShapes.begin(), mIgnoreShapes.end(), shape);
    if (it == mIgnoreShapes.end())
        return;
    *it = mIgnoreShapes.back();
    mIgnoreShapes.pop_back();
}

void MergedShadow::getShadowView(ShadowView& view)
{
    LightSource* light = getSettingsLight();
    if (light != nullptr)
    {
        mViewMatrix = ScenegraphNode::getWorldMatrix(light);
        mDepthMapBias = light->getDepthMapBias();
        mSlopeClamp = light->getDepthMapSlopeClamp();
        mLightSize = light->getSoftShadowLightSize();
        view.viewMatrix = &mViewMatrix;
        view.projectionMatrix = nullptr;
        view.fieldOfView = std::min(light->getConeAngle(), MAX_FIELD_OF_VIEW_DEGREES);
        view.farDistance = 0.0f;
        view.isSpot = light->getLightType() == LightSource::TYPE_SPOT;
        view.resolution = light->getDepthMapResolution();
        view.depthBias = mDepthMapBias;
        view.slopeScaleBias = 1.5f;
        view.slopeClamp = mSlopeClamp;
        view.frustum = Frustum();
        for (Vector3& corner : view.corners)
            corner = Vector3();
        // The light would otherwise render a shadow map of its own beside the merged one.
        if (mActive != 0 && light->getVisibility())
            light->setVisibility(false);
        return;
    }
    computeView(view);
}

void MergedShadow::drawDebug(DebugDrawContext& context)
{
    LightSource* light = getSettingsLight();
    if (light != nullptr)
    {
        context.drawLightCone(ScenegraphNode::getWorldMatrix(light), light->getRange(),
                              light->getConeAngle() * merged_shadow_detail::PI / 180.0f, light->getInnerConeAngle(),
                              light->getLightType());
        return;
    }
    ShadowView view;
    if (!computeView(view) || !context.isLineDrawingEnabled())
        return;
    const Vector3 colour(1.0f, 0.5f, 0.0f);
    for (int i = 0; i < 4; ++i)
    {
        int j = (i + 1) % 4;
        context.addLine(mCorners[i], mCorners[j], colour);
        context.addLine(mCorners[4 + i], mCorners[4 + j], colour);
        context.addLine(mCorners[i], mCorners[4 + i], colour);
    }
}

bool MergedShadow::computeView(ShadowView& view)
{
    using namespace merged_shadow_detail;
    if (mMembers.size() < 2)
        return false;

    // 1. Frame: d along the members' mean light direction, u and w across it.
    Vector3 d;
    for (LightSource* member : mMembers)
        d += ScenegraphNode::getWorldMatrix(member).getRow(2);
    d = -d * (1.0f / static_cast<float>(mMembers.size()));
    if (d.length() > 0.001f)
        d = d * (1.0f / d.length());
    Vector3 u;
    if (std::fabs(d.z) > 1e-6f)
        u = Vector3(1.0f, 1.0f, (-d.x - d.y) / d.z);
    else if (std::fabs(d.x) > 1e-6f || std::fabs(d.y) > 1e-6f)
        u = Vector3(-d.y, d.x, 0.0f); // horizontal d: (1, 1, c) has no solution
    else
        u = Vector3(1.0f, 0.0f, 0.0f);
    u.normalize();
    Vector3 w = d.cross(u);
    w.normalize();

    // 2. Box of every member's shadow frustum in the (u, w, d) frame.
    const float big = 3.4028235e38f;
    float minU = big, maxU = -big, minW = big, maxW = -big, dMin = big, dMax = -big, farMin = big;
    float nearMinU = big, nearMaxU = -big, nearMinW = big, nearMaxW = -big;
    for (LightSource* member : mMembers)
    {
        Vector3 corners[8];
        member->getShadowFrustumCorners(corners);
        for (int i = 0; i < 8; ++i)
        {
            float pu = corners[i].dot(u);
            float pw = corners[i].dot(w);
            float pd = corners[i].dot(d);
            minU = std::min(minU, pu);
            maxU = std::max(maxU, pu);
            minW = std::min(minW, pw);
            maxW = std::max(maxW, pw);
            dMin = std::min(dMin, pd);
            dMax = std::max(dMax, pd);
            if (i >= 4)
            {
                farMin = std::min(farMin, pd);
            }
            else
            {
                nearMinU = std::min(nearMinU, pu);
                nearMaxU = std::max(nearMaxU, pu);
                nearMinW = std::min(nearMinW, pw);
                nearMaxW = std::max(nearMaxW, pw);
            }
        }
    }

    // 3. Near square at dMin. Corners 0 to 3 run around the square: (min, min), (max, min),
    // (max, max), (min, max) in (u, w).
    makeSquare(nearMinU, nearMaxU, nearMinW, nearMaxW);
    const float nearU[4] = {nearMinU, nearMaxU, nearMaxU, nearMinU};
    const float nearW[4] = {nearMinW, nearMinW, nearMaxW, nearMaxW};
    const float boxU[4] = {minU, maxU, maxU, minU};
    const float boxW[4] = {minW, minW, maxW, maxW};

    // 4. Far square: rays from the near corners through the box corners at farMin, cut at dMax.
    float denominator = std::max(farMin - dMin, 0.01f);
    float t = (dMax - dMin) / denominator;
    float farMinU = big, farMaxU = -big, farMinW = big, farMaxW = -big;
    for (int i = 0; i < 4; ++i)
    {
        float pu = nearU[i] + (boxU[i] - nearU[i]) * t;
        float pw = nearW[i] + (boxW[i] - nearW[i]) * t;
        farMinU = std::min(farMinU, pu);
        farMaxU = std::max(farMaxU, pu);
        farMinW = std::min(farMinW, pw);
        farMaxW = std::max(farMaxW, pw);
    }
    makeSquare(farMinU, farMaxU, farMinW, farMaxW);
    const float farU[4] = {farMinU, farMaxU, farMaxU, farMinU};
    const float farW[4] = {farMinW, farMinW, farMaxW, farMaxW};

    Vector3 nearCorners[4];
    Vector3 farCorners[4];
    for (int i = 0; i < 4; ++i)
    {
        nearCorners[i] = u * nearU[i] + w * nearW[i] + d * dMin;
        farCorners[i] = u * farU[i] + w * farW[i] + d * dMax;
    }

    // 5. Apex where the sides through corners 3 and 2 meet.
    Vector3 apex;
    Vector3 other;
    MathUtil::getClosestPointsOnLines(farCorners[3], nearCorners[3] - farCorners[3], farCorners[2],
                                      nearCorners[2] - farCorners[2], apex, other);

    // 6. View and projection.
    mViewMatrix.setRow(0, -w, 0.0f);
    mViewMatrix.setRow(1, -u, 0.0f);
    mViewMatrix.setRow(2, -d, 0.0f);
    mViewMatrix.setRow(3, apex, 1.0f);
    float apexD = apex.dot(d);
    float farDistance = std::fabs(apexD - dMin) + (dMax - dMin);
    float halfSide = (farMaxU - farMinU) * 0.5f;
    float fov = 2.0f * std::atan(halfSide / farDistance);

    // Bounds seen from the apex: view x runs along -w, view y along -u.
    float depth = std::max(dMax - apexD, 1e-6f);
    float apexU = apex.dot(u);
    float apexW = apex.dot(w);
    float left = -(farMaxW - apexW) / depth;
    float right = -(farMinW - apexW) / depth;
    float bottom = -(farMaxU - apexU) / depth;
    float top = -(farMinU - apexU) / depth;
    if (fov > MAX_FOV_RADIANS)
    {
        float shift = (fov - MAX_FOV_RADIANS) * 0.5f;
        left = std::tan(std::atan(left) + shift);
        right = std::tan(std::atan(right) - shift);
        bottom = std::tan(std::atan(bottom) + shift);
        top = std::tan(std::atan(top) - shift);
    }
    bool spot = mMembers[0]->getLightType() == LightSource::TYPE_SPOT;
    Matrix4x4::setPerspectiveOffCenter(left, right, bottom, top, mNearPlaneOffset + 0.2f, farDistance, spot,
                                       mProjectionMatrix);

    // 7. Frustum of the two squares.
    for (int i = 0; i < 4; ++i)
    {
        mCorners[i] = nearCorners[i];
        mCorners[4 + i] = farCorners[i];
    }
    buildFrustum(mCorners, mFrustum);

    view.viewMatrix = &mViewMatrix;
    view.projectionMatrix = &mProjectionMatrix;
    view.fieldOfView = std::min(fov * 180.0f / PI, MAX_FIELD_OF_VIEW_DEGREES);
    view.farDistance = farDistance;
    view.isSpot = spot;
    view.resolution = mResolution;
    view.depthBias = mDepthMapBias;
    view.slopeScaleBias = mSlopeScaleBias;
    view.slopeClamp = mSlopeClamp;
    view.frustum = mFrustum;
    for (int i = 0; i < 8; ++i)
        view.corners[i] = mCorners[i];
    return true;
}
