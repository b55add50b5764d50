#pragma once
// The numerical kernel of the mesh simplification: the point that minimises an error quadric, free,
// on a line or on a plane; three-plane intersections; and the merge of two error quadrics into one
// that bounds both. Single precision throughout. Each solver measures how well conditioned its system
// is and, rather than returning a wild point, either fails (strict) or falls back to the point of
// its line or plane nearest the origin (the origin itself for the free case). Callers translate
// their quadrics and planes to a local centre first, so that fallback lands near the work.
//
// An error quadric is a symmetric 4x4 matrix of 16 floats, row by row: the error of point x is
// (x, 1) Q (x, 1)^T = x.A.x + 2 b.x + c with A the upper-left 3x3 block, b row 3 (equal to column 3)
// and c the last entry. A plane is (nx, ny, nz, d) with n.p + d = 0 on it. A line is six floats
// interleaved as (dx, mx, dy, my, dz, mz): direction d and moment m.
#include "base/misc/Vector3.h"

struct Quadric
{
    float m[16] = {};

    // The quadric of squared distance to a plane, scaled by weight (n need not be unit length).
    static Quadric fromPlane(const float plane[4], float weight = 1.0f);
    float evaluate(const Vector3& x) const;
    // The same error function seen from origin: result(y) = this(y + origin).
    Quadric translated(const Vector3& origin) const;
    Quadric& operator+=(const Quadric& other);
};

// The line in which two planes meet: direction na x nb, moment da nb - db na.
void lineFromPlanes(float outLine[6], const float a[4], const float b[4]);
// The plane moved so that origin becomes (0, 0, 0).
void translatePlane(float outPlane[4], const float plane[4], const Vector3& origin);

bool minimizeQuadric(Vector3& outPoint, const Quadric& quadric, bool strict);
bool minimizeQuadricOnLine(Vector3& outPoint, const Quadric& quadric, const float line[6], bool strict);
bool minimizeQuadricOnPlane(Vector3& outPoint, const Quadric& quadric, const float plane[4], bool strict);
bool intersectThreePlanes(Vector3& outPoint, const float a[4], const float b[4], const float c[4]);
// A quadric that is diagonal in the singular frame of qa + qb, centred on its least-squares minimum,
// whose per-axis weights bound those of both inputs and whose constant is the smaller input error
// there.
Quadric& combineBoundingQuadric(Quadric& out, const Quadric& qa, const Quadric& qb);
// matrix = U diag(singular) V^T for a row-major 3x3 matrix; singular values non-negative and sorted
// in decreasing order, with the columns of U and V (row-major 3x3 as well) sorted alongside.
void computeSvd3x3(const float matrix[9], float outU[9], float outSingular[3], float outV[9]);
