#include "base/3d/navigation/Obstacle.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool ObstaclePath::getPoseAtTime(float t, ObstaclePose& out) const
{
    if (poses.empty())
        return false;
    size_t next = 1;
    while (next < poses.size() && !(poses[next].time > t))
        ++next;
    if (next >= poses.size())
    {
        out = poses.back();
        out.time = t;
        return true;
    }
    const ObstaclePose& p0 = poses[next - 1];
    const ObstaclePose& p1 = poses[next];
    const float f = getSegmentFraction(next - 1, t);
    const float g = 1.0f - f;
    const float h00 = (1.0f + 2.0f * f) * g * g;
    const float h10 = f * g * g;
    const float h01 = f * f * (3.0f - 2.0f * f);
    const float h11 = f * f * (f - 1.0f);
    const float d00 = 6.0f * f * f - 6.0f * f;
    const float d10 = 3.0f * f * f - 4.0f * f + 1.0f;
    const float d01 = -d00;
    const float d11 = 3.0f * f * f - 2.0f * f;
    out.time = t;
    out.positionX = h00 * p0.positionX + h10 * p0.tangentX + h01 * p1.positionX + h11 * p1.tangentX;
    out.positionZ = h00 * p0.positionZ + h10 * p0.tangentZ + h01 * p1.positionZ + h11 * p1.tangentZ;
    out.tangentX = d00 * p0.positionX + d10 * p0.tangentX + d01 * p1.positionX + d11 * p1.tangentX;
    out.tangentZ = d00 * p0.positionZ + d10 * p0.tangentZ + d01 * p1.positionZ + d11 * p1.tangentZ;
    out.value = p0.value + f * (p1.value - p0.value);
    return true;
}

float ObstaclePath::getCurvatureAtTime(float t) const
{
    if (poses.size() < 2)
        return 0.0f;
    t = std::min(t, poses.back().time);
    size_t end = 1;
    while (end + 1 < poses.size() && poses[end].time < t)
        ++end;
    const ObstaclePose& p0 = poses[end - 1];
    const ObstaclePose& p1 = poses[end];
    const float f = getSegmentFraction(end - 1, t);
    const float d00 = 6.0f * f * f - 6.0f * f;
    const float d10 = 3.0f * f * f - 4.0f * f + 1.0f;
    const float d11 = 3.0f * f * f - 2.0f * f;
    const float s00 = 12.0f * f - 6.0f;
    const float s10 = 6.0f * f - 4.0f;
    const float s11 = 6.0f * f - 2.0f;
    const float dx = d00 * (p0.positionX - p1.positionX) + d10 * p0.tangentX + d11 * p1.tangentX;
    const float dz = d00 * (p0.positionZ - p1.positionZ) + d10 * p0.tangentZ + d11 * p1.tangentZ;
    const float sx = s00 * (p0.positionX - p1.positionX) + s10 * p0.tangentX + s11 * p1.tangentX;
    const float sz = s00 * (p0.positionZ - p1.positionZ) + s10 * p0.tangentZ + s11 * p1.tangentZ;
    const float speedSq = dx * dx + dz * dz;
    if (speedSq == 0.0f)
        return std::numeric_limits<float>::infinity();
    return (dx * sz - dz * sx) / std::pow(speedSq, 1.5f);
}

float ObstaclePath::getSegmentFraction(size_t p0, float t) const
{
    const ObstaclePose& pose = poses[p0];
    const float tangentLength = std::sqrt(pose.tangentX * pose.tangentX + pose.tangentZ * pose.tangentZ);
    // A standing object (zero tangent) has travelled nothing; dividing would give 0/0.
    if (tangentLength == 0.0f)
        return 0.0f;
    const float b = t - pose.time;
    const float total = poses.back().time - pose.time;
    const float a = deceleration;
    const float f = (total * a * b - a * b * b * 0.5f) / tangentLength;
    if (!(f > 0.0f))
        return 0.0f;
    return std::min(f, 1.0f);
}

Obstacle::Obstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category_, int32_t kind_)
    : category(category_), kind(kind_)
{
    ObstacleShape shape;
    shape.halfWidth = halfWidth;
    shape.halfLength = halfLength;
    shapes.assign(shapeCount, shape);
}

void Obstacle::getBounds(float out[4]) const
{
    const float inf = std::numeric_limits<float>::infinity();
    out[0] = inf;
    out[1] = inf;
    out[2] = -inf;
    out[3] = -inf;
    for (const ObstacleShape& s : shapes)
    {
        const float extentX = std::fabs(s.directionZ) * s.halfWidth + std::fabs(s.directionX) * s.halfLength + s.margin;
        const float extentZ = std::fabs(s.directionX) * s.halfWidth + std::fabs(s.directionZ) * s.halfLength + s.margin;
        out[0] = std::min(out[0], s.centerX - extentX);
        out[1] = std::min(out[1], s.centerZ - extentZ);
        out[2] = std::max(out[2], s.centerX + extentX);
        out[3] = std::max(out[3], s.centerZ + extentZ);
    }
}

StaticObstacle::StaticObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category_)
    : Obstacle(shapeCount, halfWidth, halfLength, category_, KIND_STATIC)
{
}

DynamicObstacle::DynamicObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category_,
                                 int32_t kind_)
    : Obstacle(shapeCount, halfWidth, halfLength, category_, kind_), paths(shapeCount)
{
}

FixedPathObstacle::FixedPathObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category_)
    : DynamicObstacle(shapeCount, halfWidth, halfLength, category_, KIND_FIXED_PATH)
{
}

StoppableObstacle::StoppableObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category_,
                                     int32_t kind_)
    : DynamicObstacle(shapeCount, halfWidth, halfLength, category_, kind_)
{
}

FixedPathStoppableObstacle::FixedPathStoppableObstacle(uint32_t shapeCount, float halfWidth, float halfLength,
                                                       int32_t category_)
    : StoppableObstacle(shapeCount, halfWidth, halfLength, category_, KIND_FIXED_PATH_STOPPABLE)
{
}

EvasiveObstacle::EvasiveObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category_)
    : StoppableObstacle(shapeCount, halfWidth, halfLength, category_, KIND_EVASIVE)
{
}
