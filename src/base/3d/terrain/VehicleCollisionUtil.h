#pragma once
// The volume a vehicle of a given width and height sweeps along a path of points: an oriented box
// when the path is straight, else an upright prism over the 2D convex hull of the vehicle's side
// points along the path, with the corner at the end of a turn cut back so that the hull does not
// balloon outwards. Also the per-point directions of a path and the debug drawing of the volume.
#include <cstdint>
#include <vector>

#include "base/misc/Matrix4x4.h"
#include "base/misc/Vector3.h"

class DebugRenderer;

namespace VehicleCollisionUtil
{
// outDirections gets n directions: the first is startDirection as passed, every later one the mean
// of the unit directions into and out of its point (the last one the direction into it).
// outStraight stays set while every direction has a dot product of at least 0.99875 with the start
// direction. Returns the length of the first segment.
float buildPathFrames(uint32_t n, const Vector3* points, const Vector3& startDirection,
                      std::vector<Vector3>& outDirections, bool& outStraight);

struct StraightBox
{
    // Rows 0 to 2: across, up, forward; row 3: the centre.
    Matrix4x4 transform;
    Vector3 centre;
    Vector3 halfExtents;
    // The face at the path's start, in box coordinates.
    Vector3 startFace[4];
};

struct SweptHull
{
    // The top ring (k points), then the bottom ring (the same k points lower).
    std::vector<Vector3> points;
    // The first point's side points at its bottom and top.
    Vector3 referenceFace[4];
};

StraightBox buildStraightBox(uint32_t n, const Vector3* points, const Vector3* directions, float width, float height);
SweptHull buildSweptHull(uint32_t n, const Vector3* points, const Vector3* directions, float width, float height);
// Draws the volume as blue lines into the target's current line list.
void debugDraw(uint32_t n, const Vector3* points, const Vector3* directions, float width, float height,
               DebugRenderer& target, bool straight);
// A prism given as a top ring and a bottom ring of count / 2 points each: three lines per point.
void drawPrism(uint32_t count, const Vector3* points, DebugRenderer& target);
}
