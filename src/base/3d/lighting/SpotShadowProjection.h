#pragma once
// The shadow view of a spot light as the renderer's lighting builds it; merged light shadows need the
// same frusta to bound their members.
#include <cstdint>

struct Matrix4x4;

// View from the light's world position along its negative z axis; perspective over the cone widened
// by a border of two texels on each side of an n x n map, near plane 0.2, far plane at range.
// coneAngle is in degrees.
void computeSpotShadowViewProjection(const Matrix4x4& lightWorld, uint32_t resolution, float coneAngle, float range,
                                     bool infiniteFar, Matrix4x4& outView, Matrix4x4& outProjection);
