#include "base/3d/animation/JointRotationRange.h"

#include <cmath>

JointRotationRange& JointRotationRange::set(float minX, float maxX, float minY, float maxY, float minZ, float maxZ,
                                            const Quaternion& base)
{
    const float midX = (minX + maxX) * 0.5f;
    const float midY = (minY + maxY) * 0.5f;
    const float midZ = (minZ + maxZ) * 0.5f;
    Quaternion qx, qy, qz;
    Quaternion::fromAxisAngle(qx, midX, Vector3(1.0f, 0.0f, 0.0f));
    Quaternion::fromAxisAngle(qy, midY, Vector3(0.0f, 1.0f, 0.0f));
    Quaternion::fromAxisAngle(qz, midZ, Vector3(0.0f, 0.0f, 1.0f));
    centre = base;
    centre *= qx;
    centre *= qy;
    centre *= qz;
    highX = std::sin((maxX - midX) * 0.5f);
    lowX = -highX;
    limitY = std::sin((maxY - midY) * 0.5f);
    limitZ = std::sin((maxZ - midZ) * 0.5f);
    return *this;
}
