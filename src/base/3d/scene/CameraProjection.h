#pragma once
// The renderer's projection of a camera for a viewport (reversed depth, view space looking down -z).
class Camera;
struct Matrix4x4;

// Perspective: the off-centre frustum of the field of view, shifted by the projection offset;
// orthographic: a box of the orthographic height and the viewport's aspect. A viewport without area
// counts as square.
void buildCameraProjection(const Camera& camera, float viewportWidth, float viewportHeight, Matrix4x4& out);
