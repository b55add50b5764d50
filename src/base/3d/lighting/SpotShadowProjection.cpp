#include "base/3d/lighting/SpotShadowProjection.h"

#include <cmath>

#include "base/misc/Matrix4x4.h"

void computeSpotShadowViewProjection(const Matrix4x4& lightWorld, uint32_t resolution, float coneAngle, float range,
                                     bool infiniteFar, Matrix4x4& outView, Matrix4x4& outProjection)
{
    Vector3 position = lightWorld.getTranslation();
    Vector3 direction = -lightWorld.getRow(2);
    direction.normalize();
    // The up axis is the one the direction is least aligned with, so the view basis never degenerates.
    float ax = std::fabs(direction.x);
    float ay = std::fabs(direction.y);
    float az = std::fabs(direction.z);
    Vector3 up(1.0f, 0.0f, 0.0f);
    if (ay < ax && ay <= az)
        up = Vector3(0.0f, 1.0f, 0.0f);
    else if (az < ax && az < ay)
        up = Vector3(0.0f, 0.0f, 1.0f);
    Matrix4x4::setLookAtView(outView, position, direction, up);

    constexpr float PI = 3.14159265358979f;
    float n = resolution != 0 ? static_cast<float>(resolution) : 1.0f;
    float halfCone = coneAngle * PI / 360.0f;
    float fieldOfView = 2.0f * std::atan(std::tan(halfCone) * (n + 4.0f) / n);
    Matrix4x4::setPerspective(fieldOfView, 0.2f, range, infiniteFar, outProjection);
}
