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
#include <memory>
#include <vector>

#include "base/misc/RefCounted.h"
#include "base/misc/Vector3.h"

class BitStream;
class IndexedTriangleSet;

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
    // The input point that made the vertex, or what an edit was given; 0xFFFF for vertices made
    // later without one.
    uint16_t sourceIndex = 0xFFFF;
};

struct BrepHalfEdge
{
    uint16_t vertex = 0;         // the vertex the half-edge ends at
    // The attribute of the corner at that vertex. The simplification keeps the half-edge's place
    // in its collapse queue elsewhere and only uses LOCKED here: a locked half-edge never collapses.
    uint16_t attribute = 0xFFFF;
    int32_t twin = -1;
};

struct BrepTriangleHeader
{
    // Bits 0 to 13: connected-component id (0x3FFF unlabelled); bit 14: deleted; bit 15: excluded
    // (kept by every operation; the simplification weighs such faces but drops them afterwards).
    uint16_t flags = 0;
    // 0 for mesh triangles; cuts give their caps a type of their own.
    uint16_t type = 0;
    // Bit i: the triangle touches convex part i.
    uint32_t convexPartMask = 0;
};

struct BrepTriangle
{
    BrepTriangleHeader header;
    BrepHalfEdge halfEdges[3];
};
static_assert(sizeof(BrepTriangleHeader) == sizeof(BrepHalfEdge), "a triangle is four equal slots");

struct BrepTriangleBounds
{
    float halfExtents[3] = {0.0f, 0.0f, 0.0f};
    float center[3] = {0.0f, 0.0f, 0.0f};
};

struct BrepCornerAttribute
{
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float u = 0.0f;
    float v = 0.0f;
    uint16_t useCount = 0; // half-edges that name it
};

// Sixteen floats per point that a caller keeps with the points (the simplification's error
// quadrics); the representation only stores, copies and moves them.
struct BrepPointPayload
{
    float values[16] = {};
};

// One input triangle: three point indices, three attribute indices (ignored without attributes),
// the type and the convex-part mask, which the triangle keeps.
struct BrepTriangleInput
{
    uint16_t point[3] = {0, 0, 0};
    uint16_t attribute[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    uint16_t type = 0;
    uint32_t convexPartMask = 0;
};

// Narrows the search for a point at an exact position: 500 buckets of point indices, keyed by the
// position rounded to hundredths. Lookups still compare positions exactly.
class BrepWeldGrid
{
public:
    static constexpr uint32_t NUM_BUCKETS = 500;
    static uint32_t getBucket(float x, float y, float z);

    // The point of points at exactly that position; 0xFFFF when the grid holds none.
    uint16_t find(const std::vector<BrepPoint>& points, float x, float y, float z) const;
    void insert(const std::vector<BrepPoint>& points, uint16_t point);
    // Takes the point out of the bucket of its current position.
    void remove(const std::vector<BrepPoint>& points, uint16_t point);
    void clear() { mBuckets.clear(); }

private:
    std::vector<std::vector<uint16_t>> mBuckets; // sized on first insert
};

class Brep : public RefCounted
{
public:
    static constexpr uint16_t NONE = 0xFFFF;
    static constexpr uint16_t FLAG_COMPONENT_MASK = 0x3FFF;
    static constexpr uint16_t FLAG_DELETED = 0x4000;
    static constexpr uint16_t FLAG_EXCLUDED = 0x8000;
    // The largest number of components that get ids of their own (ids 0 to 16382).
    static constexpr uint32_t MAX_COMPONENTS = 16383;

    // An empty representation without bounds, welding or attributes.
    Brep() = default;
    // Builds the half-edge topology of a triangle mesh. positions: pointCount x (x, y, z);
    // attributes: attributeCount x (normal x, y, z, u, v), none when attributeCount is 0. With
    // weldPoints, input points at exactly equal positions become one point and one vertex. The
    // payloads, when given, hold one record per input point. Equal attributes at neighbouring
    // corners of a vertex are shared, unused points, vertices and attributes are dropped and the
    // components are labelled. A mesh in which a directed edge repeats (a non-manifold edge or two
    // neighbours of opposite winding) or a triangle that names a missing point or attribute gives
    // a representation without triangles, with an error logged.
    Brep(uint32_t pointCount, const float* positions, uint32_t attributeCount, const float* attributes,
         uint32_t triangleCount, const BrepTriangleInput* triangles, bool hasTriangleBounds, bool weldPoints,
         const BrepPointPayload* payloadA = nullptr, const BrepPointPayload* payloadB = nullptr,
         const uint8_t* payloadC = nullptr);
    // A deep copy; the copy starts without references.
    Brep(const Brep& other);
    Brep& operator=(const Brep&) = delete;

    // Appends a point without a vertex (or, with welding, finds one at exactly that position) and
    // returns its index.
    uint16_t addPoint(const Vector3& position);
    // With triangle bounds: the triangle's box of its three corner points, widened by 0.0005 on
    // every side.
    void updateTriangleBounds(uint32_t triangle);

    // True when every vertex's registered half-edge has a twin (no border anywhere); true when
    // there are no vertices.
    bool isClosed() const;
    // The signed volume enclosed (outward winding gives a positive value), deleted triangles
    // included.
    float computeVolume() const;
    // The box of all points; without points min stays at +FLT_MAX and max at -FLT_MAX.
    void computeBounds(Vector3& outMin, Vector3& outMax) const;
    // Gives every live triangle the id of its edge-connected component and sets the count. Beyond
    // MAX_COMPONENTS components the rest stay unlabelled (0x3FFF) and an error is logged.
    void labelComponents();
    uint32_t getNumComponents() const { return mNumComponents; }
    // A new representation holding the triangles of one component (id 0, count 1).
    Brep* extractComponent(uint32_t componentId) const;
    // Marks the triangle deleted and cuts its twin links; compact removes it.
    void deleteTriangle(uint32_t triangle);
    // Removes unused attributes, vertices without triangles, points without vertices and deleted
    // triangles, moving the last record into each hole. Triangle bounds and point payloads move
    // with their records.
    void compact();

    // Conversions. fromTriangleSet welds the set's positions and gives every set vertex with a
    // normal or UV set 0 an attribute; none for more than 65535 vertices or a non-manifold mesh.
    static Brep* fromTriangleSet(const IndexedTriangleSet& set, bool triangleBounds);
    // One output vertex per distinct (vertex, attribute) pair in order of first use; formatFlags
    // selects normals (0x1) and UV set 0 (0x2) among the arrays allocated. Triangles of type 1 (cut
    // faces) map their UVs by scale and offset. outSourceIndices, when given, receives each output
    // vertex's source index. Deleted triangles are converted too: pass a compacted representation.
    std::unique_ptr<IndexedTriangleSet> toTriangleSet(uint32_t formatFlags, const float cutUvScale[2],
                                                      const float cutUvOffset[2],
                                                      std::vector<uint16_t>* outSourceIndices = nullptr) const;
    // Points, attributes and triangles (mask, type, corner points and attributes) as raw bits;
    // components, twins, bounds and payloads are rebuilt by the reader.
    void writeToStream(BitStream& stream) const;
    // None for a short stream (outInvalid false) or for indices past the counts (outInvalid true).
    static Brep* readFromStream(BitStream& stream, bool& outInvalid);

    // Topology edits. Each keeps twins, registered half-edges, point vertex lists and attribute use
    // counts consistent; new elements are appended.

    // a and b are outgoing half-edges of one vertex v: v gets a second vertex n at its position,
    // which takes the faces met rotating forward from a up to b (b's face not included); zero-area
    // faces along a's and b's edges keep the surface closed. a equal to b splits a's edge at v's
    // position instead. Returns n.
    uint16_t splitVertex(uint32_t a, uint32_t b, uint16_t sourceIndex);
    // Inserts a vertex at the midpoint of h's edge and splits the one or two faces there. h's face
    // keeps its number and becomes (n, end of h, opposite corner), h running from n. Returns n.
    uint16_t splitEdgeAtMidpoint(uint32_t h, uint16_t sourceIndex);
    // Inserts a vertex at position on h's edge and splits the faces there; h's face keeps the start
    // half, and the new faces copy the header of the face they were cut from. Returns n.
    uint16_t splitEdge(uint32_t h, const float position[3], uint16_t sourceIndex);
    // Replaces the edge of h (which has a twin) by the other diagonal of its two faces; h, its
    // twin and their next half-edges keep their numbers and faces.
    void flipEdge(uint32_t h);
    // Removes a vertex that no face uses by moving the last vertex into its slot.
    void removeVertex(uint16_t v);
    // Removes triangle f by moving the last triangle (and its bounds) into its slot, or drops the
    // last triangle when that one is marked deleted (slot f is then left for a later pass).
    void removeFace(uint32_t f);

    static uint32_t next(uint32_t h) { return (h & 3u) == 3u ? h - 2 : h + 1; }
    static uint32_t prev(uint32_t h) { return (h & 3u) == 1u ? h + 2 : h - 1; }

    BrepHalfEdge& getHalfEdge(uint32_t h) { return mTriangles[h >> 2].halfEdges[(h & 3u) - 1]; }
    const BrepHalfEdge& getHalfEdge(uint32_t h) const { return mTriangles[h >> 2].halfEdges[(h & 3u) - 1]; }
    // The vertex a half-edge starts at.
    uint16_t getStartVertex(uint32_t h) const { return getHalfEdge(prev(h)).vertex; }

    uint32_t getNumPoints() const { return static_cast<uint32_t>(mPoints.size()); }
    const BrepPoint* getPoints() const { return mPoints.data(); }
    const BrepPoint& getPoint(uint32_t index) const { return mPoints[index]; }
    uint32_t getNumVertices() const { return static_cast<uint32_t>(mVertices.size()); }
    const BrepVertex& getVertex(uint32_t index) const { return mVertices[index]; }
    BrepVertex& getVertex(uint32_t index) { return mVertices[index]; }
    uint32_t getNumTriangles() const { return static_cast<uint32_t>(mTriangles.size()); }
    const BrepTriangle& getTriangle(uint32_t index) const { return mTriangles[index]; }
    BrepTriangle& getTriangle(uint32_t index) { return mTriangles[index]; }
    uint32_t getNumTriangleBounds() const { return static_cast<uint32_t>(mTriangleBounds.size()); }
    const BrepTriangleBounds& getTriangleBounds(uint32_t face) const { return mTriangleBounds[face]; }
    uint32_t getNumAttributes() const { return static_cast<uint32_t>(mAttributes.size()); }
    const BrepCornerAttribute& getAttribute(uint32_t index) const { return mAttributes[index]; }

    // The caller's per-point records; empty when the representation was built without them.
    const std::vector<BrepPointPayload>& getPayloadA() const { return mPayloadA; }
    const std::vector<BrepPointPayload>& getPayloadB() const { return mPayloadB; }
    const std::vector<uint8_t>& getPayloadC() const { return mPayloadC; }

    bool hasTriangleBounds() const { return mHasTriangleBounds; }
    bool weldsPoints() const { return mWeldPoints; }
    bool hasAttributes() const { return mHasAttributes; }

private:
    friend class BrepSimplifier;

    void addUse(uint16_t attribute);
    void removeUse(uint16_t attribute);
    // A new attribute between two corner attributes at weight t (normal made unit length); NONE
    // without attributes.
    uint16_t addBlendedAttribute(uint16_t a, uint16_t b, float t);
    // Appends count zero triangles (header included) and their bounds records; returns the first.
    uint32_t appendZeroTriangles(uint32_t count);
    uint16_t appendVertex(uint16_t point, uint16_t sourceIndex, int32_t halfEdge);
    bool buildTopology(const BrepTriangleInput* triangles, uint32_t triangleCount, const std::vector<uint16_t>& map,
                       uint32_t pointCount, uint32_t attributeCount);
    void mergeEqualAttributes();
    void clearAll();

    BrepWeldGrid mWeldGrid;
    std::vector<BrepPoint> mPoints;
    std::vector<BrepPointPayload> mPayloadA;
    std::vector<BrepPointPayload> mPayloadB;
    std::vector<uint8_t> mPayloadC;
    std::vector<BrepVertex> mVertices;
    std::vector<BrepTriangle> mTriangles;
    std::vector<BrepTriangleBounds> mTriangleBounds;
    std::vector<BrepCornerAttribute> mAttributes;
    uint32_t mNumComponents = 0;
    bool mHasTriangleBounds = false;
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
