#pragma once
// The convex outline of eight points in a plane (the corners of a volume projected by the shadow
// set-up), by the monotone chain.
#include <cstdint>

// points holds eight (x, y) pairs. The hull, counter-clockwise for a y axis pointing up and starting
// at the point of smallest x (smallest y on ties), is written to the front of points; the entries
// after it keep their contents. Collinear and repeated points are left out. Returns the hull's
// point count.
int32_t computeEightPointHull(float points[16]);
