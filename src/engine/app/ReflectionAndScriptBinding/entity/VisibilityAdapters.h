#pragma once
// Entity methods that answer where and whether a node is seen: its distance range with its level
// of detail, whether its bounds lie in a camera's view volume, and where a world point lands on a
// camera's screen. Argument 0 of the invocation is the first argument after the entity id.
class Camera;
class TransformGroup;
struct Matrix4x4;
struct MethodInvocation;

// Results min and max distance: the node's effective range, or for a shape, light or audio source
// in a level-of-detail group the range of its level (from the lowest float for level 0).
void TransformGroup_getClipDistancesWithLOD(TransformGroup* node, MethodInvocation* pArgs);
// The same range scaled by the LOD distance coefficient inside a level-of-detail group, else by the
// view distance coefficient.
void TransformGroup_getEffectiveClipDistancesWithLOD(TransformGroup* node, MethodInvocation* pArgs);
// Arguments camera id, aspect ratio; result whether the bounds of a shape, light or audio source
// meet the camera's frustum (false for other nodes and for an id that names no camera).
void TransformGroup_getIsInCameraFrustum(TransformGroup* node, MethodInvocation* pArgs);
// Arguments x, y, z (a world point), aspect ratio; results the point's screen x and y (0 to 1, y
// upwards) and depth (1 at the near plane). No clipping: points outside the view give values
// outside 0 to 1.
void Camera_projectToCamera(Camera* camera, MethodInvocation* pArgs);

namespace VisibilityAdapters
{
// The camera's projection for an aspect ratio: orthographic, or off-centre perspective with the
// given infinite-far flag; depth 1 at the near plane.
void buildProjection(const Camera& camera, float aspectRatio, bool infiniteFar, Matrix4x4& out);
}
