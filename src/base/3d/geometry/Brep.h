#pragma once
// The boundary representation of a triangle mesh, the working form of the geometry operations
// (cutting split shapes, convex parts, simplification, the terrain fill planes): points (positions,
// welded through a hash of exact positions when asked), topological vertices (several may stand at
// one point, linked in the point's vertex list), faces of three half-edges with twin links, optional
// face bounds and per-corner attributes (normal and texture coordinates).
//
// Half-edge numbering: a face takes four equal slots, its header and its three half-edges, so face
// f owns the half-edges 4f+1, 4f+2 and 4f+3. A half-edge runs from the end vertex of the previous
// one to its own end vertex; its twin runs the other way in the neighbouring face (-1 on a border).
// Each vertex registers one outgoing half-edge, the border one when it lies on a border, so that
// rotating forward from it (to the twin of the previous half-edge) meets every face at the vertex.
//
// Points, vertices and attributes are addressed with 16-bit indices in which 0xFFFF means none, so
// a representation holds at most 65535 of each; callers keep to that. The topology edits check
// nothing: their preconditions are the callers'.
#include <cstdint>
#include <vector>

#include "base/misc/RefCounted.h"
#include "base/misc/Vector3.h"

struct BrepPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // First vertex of the point's vertex list (the newest); 0xFFFF for none.
    uint16_t firstVertex = 0xFFFF;
};

struct BrepVertex
{
    uint16_t point = 0xFFFF;
    // Next vertex at the same point; 0xFFFF ends the list.
    uint16_t nextAtPoint = 0xFFFF;
    // The registered outgoing half-edge; -1 for a vertex without faces.
    int32_t halfEdge = -1;
    // Caller data: the input point that made the vertex, or what an edit was given.
    uint16_t tag = 0xFFFF;
};

struct BrepHalfEdge
{
    uint16_t vertex = 0;         // the vertex the half-edge ends at
    uint16_t attribute = 0xFFFF; // the attribute of the corner at that vertex
    int32_t twin = -1;
};

struct BrepFaceHeader
{
    // Bits 0 to 13: connected-component number (0x3FFF unassigned); bit 14: deleted.
    uint16_t flags = 0;
    uint16_t faceTag = 0;
    uint32_t faceData = 0;
};

struct BrepFace
{
    BrepFaceHeader header;
    BrepHalfEdge halfEdges[3];
};
static_assert(sizeof(BrepFaceHeader) == sizeof(BrepHalfEdge), "a face is four equal slots");

struct BrepFaceBounds
{
    float halfExtents[3] = {0.0f, 0.0f, 0.0f};
    float center[3] = {0.0f, 0.0f, 0.0f};
};

struct BrepAttribute
{
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float u = 0.0f;
    float v = 0.0f;
    uint16_t useCount = 0; // half-edges that name it
};

// One input triangle: three point indices, three attribute indices (ignored without attributes),
// and the caller's tag and data, which the face keeps.
struct BrepTriangleInput
{
    uint16_t point[3] = {0, 0, 0};
    uint16_t attribute[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t faceTag = 0;
    uint32_t faceData = 0;
};

class Brep : public RefCounted
{
public:
    static constexpr uint16_t NONE = 0xFFFF;
    static constexpr uint16_t FLAG_COMPONENT_MASK = 0x3FFF;
    static constexpr uint16_t FLAG_DELETED = 0x4000;
    static constexpr uint32_t POINT_HASH_BUCKETS = 500;

    // An empty representation without bounds, welding or attributes.
    Brep() = default;
    // Builds the half-edge topology of a triangle mesh. positions: pointCount x (x, y, z);
    // attributes: attributeCount x (normal x, y, z, u, v), none when attributeCount is 0. With
    // weldPoints, input points at exactly equal positions become one point and one vertex. Every
    // face gets the flags 0x3FFF and its input triangle's tag and data; every vertex registers an
    // outgoing half-edge, a border one when it has one. A mesh in which a directed edge repeats (a
    // non-manifold edge or two neighbours of opposite winding) or a triangle that names a missing
    // point or attribute gives a representation without faces, with an error logged.
    Brep(uint32_t pointCount, const float* positions, uint32_t attributeCount, const float* attributes,
         uint32_t triangleCount, const BrepTriangleInput* triangles, bool hasFaceBounds, bool weldPoints);

    // Appends a point without a vertex (or, with weldPoints, finds one at exactly that position)
    // and returns its index.
    uint16_t addPoint(const Vector3& position) { return findOrAddPoint(position.x, position.y, position.z); }
    uint16_t findOrAddPoint(float x, float y, float z);
    // The point at exactly that position in the point hash; NONE when there is none.
    uint16_t findPoint(float x, float y, float z) const;
    void addPointToHash(uint16_t point);
    static uint32_t getPointHashBucket(float x, float y, float z);
    // With face bounds: the face's box of its three corner points, widened by 0.0005 on every side.
    void updateFaceBounds(uint32_t face);

    // Topology edits. Each keeps twins, registered half-edges, point vertex lists and attribute use
    // counts consistent; new elements are appended.

    // a and b are outgoing half-edges of one vertex v: v gets a second vertex n at its position,
    // which takes the faces met rotating forward from a up to b (b's face not included); zero-area
    // faces along a's and b's edges keep the surface closed. a equal to b splits a's edge at v's
    // position instead. Returns n.
    uint16_t splitVertex(uint32_t a, uint32_t b, uint16_t tag);
    // Inserts a vertex at the midpoint of h's edge and splits the one or two faces there. h's face
    // keeps its number and becomes (n, end of h, opposite corner), h running from n. Returns n.
    uint16_t splitEdgeAtMidpoint(uint32_t h, uint16_t tag);
    // Inserts a vertex at position on h's edge and splits the faces there; h's face keeps the start
    // half, and the new faces copy the header of the face they were cut from. Returns n.
    uint16_t splitEdge(uint32_t h, const float position[3], uint16_t tag);
    // Replaces the edge of h (which has a twin) by the other diagonal of its two faces; h, its
    // twin and their next half-edges keep their numbers and faces.
    void flipEdge(uint32_t h);
    // Removes a vertex that no face uses by moving the last vertex into its slot.
    void removeVertex(uint16_t v);
    // Removes face f by moving the last face into its slot, or drops the last face when that one
    // is marked deleted (slot f is then left for a later pass). Face bounds do not move.
    void removeFace(uint32_t f);

    static uint32_t next(uint32_t h) { return (h & 3u) == 3u ? h - 2 : h + 1; }
    static uint32_t prev(uint32_t h) { return (h & 3u) == 1u ? h + 2 : h - 1; }

    BrepHalfEdge& getHalfEdge(uint32_t h) { return mFaces[h >> 2].halfEdges[(h & 3u) - 1]; }
    const BrepHalfEdge& getHalfEdge(uint32_t h) const { return mFaces[h >> 2].halfEdges[(h & 3u) - 1]; }
    // The vertex a half-edge starts at.
    uint16_t getStartVertex(uint32_t h) const { return getHalfEdge(prev(h)).vertex; }

    uint32_t getNumPoints() const { return static_cast<uint32_t>(mPoints.size()); }
    const BrepPoint* getPoints() const { return mPoints.data(); }
    const BrepPoint& getPoint(uint32_t index) const { return mPoints[index]; }
    uint32_t getNumVertices() const { return static_cast<uint32_t>(mVertices.size()); }
    const BrepVertex& getVertex(uint32_t index) const { return mVertices[index]; }
    BrepVertex& getVertex(uint32_t index) { return mVertices[index]; }
    uint32_t getNumFaces() const { return static_cast<uint32_t>(mFaces.size()); }
    const BrepFace& getFace(uint32_t index) const { return mFaces[index]; }
    BrepFace& getFace(uint32_t index) { return mFaces[index]; }
    uint32_t getNumFaceBounds() const { return static_cast<uint32_t>(mFaceBounds.size()); }
    const BrepFaceBounds& getFaceBounds(uint32_t face) const { return mFaceBounds[face]; }
    uint32_t getNumAttributes() const { return static_cast<uint32_t>(mAttributes.size()); }
    const BrepAttribute& getAttribute(uint32_t index) const { return mAttributes[index]; }

    bool hasFaceBounds() const { return mHasFaceBounds; }
    bool weldsPoints() const { return mWeldPoints; }
    bool hasAttributes() const { return mHasAttributes; }

private:
    void addUse(uint16_t attribute);
    void removeUse(uint16_t attribute);
    // A new attribute between two corner attributes at weight t (normal made unit length); NONE
    // without attributes.
    uint16_t addBlendedAttribute(uint16_t a, uint16_t b, float t);
    // Appends count zero faces (header included) and their bounds records; returns the first.
    uint32_t appendZeroFaces(uint32_t count);
    uint16_t appendVertex(uint16_t point, uint16_t tag, int32_t halfEdge);
    bool buildTopology(const BrepTriangleInput* triangles, uint32_t triangleCount, const std::vector<uint16_t>& map,
                       uint32_t pointCount, uint32_t attributeCount);

    std::vector<std::vector<uint16_t>> mPointHash;
    std::vector<BrepPoint> mPoints;
    std::vector<BrepVertex> mVertices;
    std::vector<BrepFace> mFaces;
    std::vector<BrepFaceBounds> mFaceBounds;
    std::vector<BrepAttribute> mAttributes;
    bool mHasFaceBounds = false;
    bool mWeldPoints = false;
    bool mHasAttributes = false;
};

struct Matrix4x4;

namespace MathUtil
{
// Oriented box around the vertex positions of brep: rows 0 to 2 of outMatrix are the box axes, row 3
// its centre, plus the half extents. Enclosing, not always the tightest.
void computeOrientedBoundingBox(const Brep& brep, Matrix4x4& outMatrix, float outHalfExtents[3]);
}
