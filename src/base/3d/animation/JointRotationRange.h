#pragma once
// The rotation range of one joint of an inverse-kinematics chain: the rotation at the middle of the
// allowed ranges and, per axis, the sine of a quarter of the range, which bounds the vector part of
// the deviation from that middle (quaternion half-angle units).
#include "base/misc/Quaternion.h"

struct JointRotationRange
{
    float lowX = 0.0f;
    float highX = 0.0f;
    Quaternion centre;
    float limitY = 0.0f;
    float limitZ = 0.0f;

    // Angles in radians; the middle rotation is base, then x, then y, then z about the middle angles.
    JointRotationRange& set(float minX, float maxX, float minY, float maxY, float minZ, float maxZ,
                            const Quaternion& base);
};
