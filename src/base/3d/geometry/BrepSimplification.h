#pragma once
// Height-field simplification of a boundary representation by edge collapses in the order of a
// quadric error metric. Built for terrain-like meshes (z up): a collapsed vertex never rises above
// the plane of a face around it, every new triangle faces +z, and vertices on the patch's border
// lines only slide along them.
//
// The caller builds the representation without welding and without attributes and fills, per point,
// payload A (the quadric that places vertices and orders the queue), payload B (the quadric that
// measures the error against the thresholds) and payload C (border bits: 1 maximum-x line, 2
// minimum-x, 4 maximum-y, 8 minimum-y). Half-edges whose attribute field holds LOCKED_HALF_EDGE are
// never collapsed; triangles flagged Brep::FLAG_EXCLUDED weigh in but are removed afterwards by
// removeExcludedFaces.
#include <cstdint>
#include <vector>

#include "base/3d/geometry/QuadricSolvers.h"

class Brep;

constexpr uint16_t LOCKED_HALF_EDGE = 0x8000;

// Collapses edges while their error stays within maxError; once only edges beyond it are left,
// goes on up to forcedMaxError until at most targetFaces faces remain. minDistance keeps a new
// position that far (horizontally) from the surrounding points; maxValence caps the faces around a
// merged vertex. The representation is compacted at the end.
void simplifyBrep(Brep& brep, int targetFaces, float maxError, float forcedMaxError, float minDistance,
                  int maxValence);
// Drops the excluded triangles and the vertices only they used.
void removeExcludedFaces(Brep& brep);
// Removes the end vertex of halfEdge by moving its faces onto the start vertex; the one or two faces
// on the edge are marked deleted. Returns how many (1 on a border edge, 2 otherwise).
uint32_t collapseEdge(Brep& brep, uint32_t halfEdge);

// Binary min-heap of collapse candidates: lower cost first, then lower half-edge index. Each
// half-edge's place is kept in a 32-bit side array, so removal of any candidate is logarithmic and
// the queue is not limited by the 16-bit half-edge fields.
class CollapseHeap
{
public:
    static constexpr uint32_t NOT_QUEUED = 0xFFFFFFFFu;

    struct Entry
    {
        float cost;
        uint32_t halfEdge;
    };

    void reset(uint32_t numHalfEdges);
    void push(float cost, uint32_t halfEdge);
    bool empty() const { return mEntries.empty(); }
    size_t size() const { return mEntries.size(); }
    const Entry& top() const { return mEntries.front(); }
    void popTop();
    // Takes the half-edge out when it is queued.
    void remove(uint32_t halfEdge);
    bool contains(uint32_t halfEdge) const
    {
        return halfEdge < mPositions.size() && mPositions[halfEdge] != NOT_QUEUED;
    }
    void clear();

private:
    static bool before(const Entry& a, const Entry& b)
    {
        return a.cost < b.cost || (a.cost == b.cost && a.halfEdge < b.halfEdge);
    }
    void place(uint32_t slot, const Entry& entry);
    // Fills the root from the last entry.
    void siftDown();

    std::vector<Entry> mEntries;
    std::vector<uint32_t> mPositions;
};

// The steps of the simplification, open for tests.
namespace BrepSimplifierSteps
{
// Appends the constraint planes of the border bits at point p (1, 2, 4, 8 in that order); returns
// how many.
uint32_t addBorderConstraintPlanes(std::vector<float>& outPlanes, uint8_t bits, const Vector3& p);
// False when x lies above a plane (beyond a relative tolerance), comes horizontally closer than
// minDistance to a ring point, or makes a degenerate or not upward-facing triangle with two
// consecutive ring points.
bool isCollapsePositionValid(const Vector3& x, const std::vector<float>& planes, const std::vector<Vector3>& ring,
                             float minDistanceSquared);
// Moves v's registered half-edge off deleted faces, to its border half-edge when it has one.
void updateVertexFirstHalfEdge(Brep& brep, uint16_t v);
}
