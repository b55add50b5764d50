#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/3d/geometry/Brep.h"
#include "support/CaptureLogSink.h"

namespace brep_topology_test
{
struct Mesh
{
    std::vector<float> positions;
    std::vector<float> attributes;
    std::vector<BrepTriangleInput> triangles;

    std::unique_ptr<Brep> build(bool bounds = false, bool weld = true) const
    {
        return std::make_unique<Brep>(uint32_t(positions.size() / 3), positions.data(),
                                      uint32_t(attributes.size() / 5), attributes.data(), uint32_t(triangles.size()),
                                      triangles.data(), bounds, weld);
    }

    void add(uint16_t a, uint16_t b, uint16_t c, uint16_t tag = 0, uint32_t data = 0)
    {
        BrepTriangleInput t;
        t.point[0] = a;
        t.point[1] = b;
        t.point[2] = c;
        t.attribute[0] = a;
        t.attribute[1] = b;
        t.attribute[2] = c;
        t.type = tag;
        t.convexPartMask = data;
        triangles.push_back(t);
    }

    // One attribute per point: the normal points away from the origin, uv is (x, z).
    void addPointAttributes()
    {
        attributes.clear();
        for (size_t i = 0; i < positions.size(); i += 3)
        {
            Vector3 n(positions[i], positions[i + 1] + 0.5f, positions[i + 2]);
            n.normalize();
            attributes.insert(attributes.end(), {n.x, n.y, n.z, positions[i], positions[i + 2]});
        }
    }
};

// A closed octahedron: points +x, -x, +y, -y, +z, -z; outward winding.
Mesh octahedron()
{
    Mesh m;
    m.positions = {1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1, 0, 0, -1};
    const uint16_t faces[8][3] = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                  {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (uint16_t f = 0; f < 8; ++f)
        m.add(faces[f][0], faces[f][1], faces[f][2], uint16_t(100 + f), 1000u + f);
    return m;
}

// An open 3 x 3 grid of points in the xz plane (point i at x = i % 3, z = i / 3), two triangles
// per cell: border vertices around one interior vertex (4).
Mesh grid()
{
    Mesh m;
    for (int i = 0; i < 9; ++i)
        m.positions.insert(m.positions.end(), {float(i % 3), 0.0f, float(i / 3)});
    for (uint16_t cz = 0; cz < 2; ++cz)
    {
        for (uint16_t cx = 0; cx < 2; ++cx)
        {
            const uint16_t a = uint16_t(cz * 3 + cx);
            m.add(a, uint16_t(a + 3), uint16_t(a + 1));
            m.add(uint16_t(a + 1), uint16_t(a + 3), uint16_t(a + 4));
        }
    }
    return m;
}

// Every invariant the edits promise; an empty string when all hold.
std::string checkConsistency(const Brep& brep)
{
    std::string problems;
    auto fail = [&](const std::string& what) { problems += what + "\n"; };
    const uint32_t faceCount = brep.getNumTriangles();
    std::set<std::pair<uint32_t, uint32_t>> directed;
    std::vector<uint32_t> uses(brep.getNumAttributes(), 0);
    std::vector<uint32_t> facesAtVertex(brep.getNumVertices(), 0);
    std::vector<bool> borderAtVertex(brep.getNumVertices(), false);
    for (uint32_t f = 0; f < faceCount; ++f)
    {
        for (uint32_t h = 4 * f + 1; h <= 4 * f + 3; ++h)
        {
            const BrepHalfEdge& he = brep.getHalfEdge(h);
            const uint32_t start = brep.getStartVertex(h);
            if (he.vertex >= brep.getNumVertices())
            {
                fail("half-edge " + std::to_string(h) + " ends at a missing vertex");
                continue;
            }
            ++facesAtVertex[he.vertex];
            if (!directed.insert({start, he.vertex}).second)
                fail("directed edge repeats at " + std::to_string(h));
            if (he.attribute != Brep::NONE)
            {
                if (he.attribute >= uses.size())
                    fail("missing attribute at " + std::to_string(h));
                else
                    ++uses[he.attribute];
            }
            if (he.twin == -1)
            {
                borderAtVertex[start] = true;
                continue;
            }
            if (uint32_t(he.twin) >= 4 * faceCount || (he.twin & 3) == 0)
            {
                fail("twin of " + std::to_string(h) + " out of range");
                continue;
            }
            const BrepHalfEdge& twin = brep.getHalfEdge(uint32_t(he.twin));
            if (twin.twin != int32_t(h))
                fail("twin of twin of " + std::to_string(h) + " is not itself");
            if (twin.vertex != start || brep.getStartVertex(uint32_t(he.twin)) != he.vertex)
                fail("twin of " + std::to_string(h) + " runs along another edge");
        }
    }
    for (uint32_t i = 0; i < uses.size(); ++i)
    {
        if (uses[i] != brep.getAttribute(i).useCount)
            fail("attribute " + std::to_string(i) + " use count " + std::to_string(brep.getAttribute(i).useCount) +
                 ", used " + std::to_string(uses[i]));
    }
    for (uint32_t v = 0; v < brep.getNumVertices(); ++v)
    {
        const BrepVertex& vertex = brep.getVertex(v);
        if (vertex.halfEdge == -1)
        {
            if (facesAtVertex[v] != 0)
                fail("vertex " + std::to_string(v) + " has faces but registers none");
            continue;
        }
        const uint32_t registered = uint32_t(vertex.halfEdge);
        if (registered >= 4 * faceCount || (registered & 3) == 0 || brep.getStartVertex(registered) != v)
        {
            fail("vertex " + std::to_string(v) + " registers a half-edge that does not start at it");
            continue;
        }
        if (borderAtVertex[v] && brep.getHalfEdge(registered).twin != -1)
            fail("border vertex " + std::to_string(v) + " registers an interior half-edge");
        // Forward rotation from the registered half-edge meets every face at the vertex.
        uint32_t visited = 0;
        int32_t cur = int32_t(registered);
        do
        {
            ++visited;
            cur = brep.getHalfEdge(Brep::prev(uint32_t(cur))).twin;
        } while (cur != -1 && cur != int32_t(registered) && visited <= faceCount);
        if (visited != facesAtVertex[v])
            fail("rotation at vertex " + std::to_string(v) + " meets " + std::to_string(visited) + " of " +
                 std::to_string(facesAtVertex[v]) + " faces");
    }
    std::vector<uint32_t> listed(brep.getNumVertices(), 0);
    for (uint32_t p = 0; p < brep.getNumPoints(); ++p)
    {
        uint32_t steps = 0;
        for (uint16_t v = brep.getPoint(p).firstVertex; v != Brep::NONE && steps <= brep.getNumVertices();
             v = brep.getVertex(v).nextAtPoint, ++steps)
        {
            if (brep.getVertex(v).point != p)
                fail("vertex " + std::to_string(v) + " is in the list of another point");
            ++listed[v];
        }
    }
    for (uint32_t v = 0; v < brep.getNumVertices(); ++v)
    {
        if (listed[v] != 1)
            fail("vertex " + std::to_string(v) + " is listed " + std::to_string(listed[v]) + " times");
    }
    return problems;
}

Vector3 position(const Brep& brep, uint16_t vertex)
{
    const BrepPoint& p = brep.getPoint(brep.getVertex(vertex).point);
    return Vector3(p.x, p.y, p.z);
}

// Twice the area of a face.
float doubleArea(const Brep& brep, uint32_t f)
{
    const Vector3 a = position(brep, brep.getTriangle(f).halfEdges[0].vertex);
    const Vector3 b = position(brep, brep.getTriangle(f).halfEdges[1].vertex);
    const Vector3 c = position(brep, brep.getTriangle(f).halfEdges[2].vertex);
    const Vector3 u(b.x - a.x, b.y - a.y, b.z - a.z);
    const Vector3 w(c.x - a.x, c.y - a.y, c.z - a.z);
    const Vector3 n(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
    return n.length();
}

std::vector<uint16_t> cornerVertices(const Brep& brep, uint32_t f)
{
    return {brep.getTriangle(f).halfEdges[0].vertex, brep.getTriangle(f).halfEdges[1].vertex,
            brep.getTriangle(f).halfEdges[2].vertex};
}

// The outgoing half-edges of a vertex in forward rotation from its registered one.
std::vector<uint32_t> outgoing(const Brep& brep, uint16_t v)
{
    std::vector<uint32_t> out;
    int32_t cur = brep.getVertex(v).halfEdge;
    while (cur != -1)
    {
        out.push_back(uint32_t(cur));
        cur = brep.getHalfEdge(Brep::prev(uint32_t(cur))).twin;
        if (cur == brep.getVertex(v).halfEdge)
            break;
    }
    return out;
}

// The half-edge from vertex a to vertex b.
uint32_t findHalfEdge(const Brep& brep, uint16_t a, uint16_t b)
{
    for (uint32_t f = 0; f < brep.getNumTriangles(); ++f)
        for (uint32_t h = 4 * f + 1; h <= 4 * f + 3; ++h)
            if (brep.getStartVertex(h) == a && brep.getHalfEdge(h).vertex == b)
                return h;
    ADD_FAILURE() << "no half-edge " << a << " -> " << b;
    return 1;
}
}

using namespace brep_topology_test;

TEST(BrepTopology, ConstructionWeldsPointsAndRegistersBorderHalfEdges)
{
    // Every face of the octahedron with points of its own: welding makes one point per corner.
    Mesh separate;
    const Mesh shared = octahedron();
    for (const BrepTriangleInput& t : shared.triangles)
    {
        BrepTriangleInput copy = t;
        for (int j = 0; j < 3; ++j)
        {
            const uint16_t p = t.point[j];
            copy.point[j] = uint16_t(separate.positions.size() / 3);
            separate.positions.insert(separate.positions.end(), shared.positions.begin() + 3 * p,
                                      shared.positions.begin() + 3 * p + 3);
        }
        separate.triangles.push_back(copy);
    }
    auto welded = separate.build(true, true);
    EXPECT_EQ(welded->getNumPoints(), 6u);
    EXPECT_EQ(welded->getNumVertices(), 6u);
    ASSERT_EQ(welded->getNumTriangles(), 8u);
    EXPECT_EQ(welded->getNumTriangleBounds(), 8u);
    EXPECT_EQ(checkConsistency(*welded), "");
    for (uint32_t f = 0; f < 8; ++f)
    {
        EXPECT_EQ(welded->getTriangle(f).header.flags, 0); // one component, id 0
        EXPECT_EQ(welded->getTriangle(f).header.type, 100 + f);
        EXPECT_EQ(welded->getTriangle(f).header.convexPartMask, 1000 + f);
        for (const BrepHalfEdge& he : welded->getTriangle(f).halfEdges)
            EXPECT_NE(he.twin, -1); // closed
    }
    // Face 0 is (+x, +y, +z): its box, widened by 0.0005.
    EXPECT_NEAR(welded->getTriangleBounds(0).halfExtents[0], 0.5005f, 1e-6f);
    EXPECT_NEAR(welded->getTriangleBounds(0).center[1], 0.5f, 1e-6f);

    // Without welding the faces do not meet: every edge is a border.
    auto apart = separate.build(false, false);
    EXPECT_EQ(apart->getNumVertices(), 24u);
    EXPECT_EQ(checkConsistency(*apart), "");

    auto open = grid().build();
    EXPECT_EQ(checkConsistency(*open), "");
    EXPECT_NE(open->getHalfEdge(uint32_t(open->getVertex(4).halfEdge)).twin, -1); // interior
    for (uint16_t v : {0, 1, 2, 3, 5, 6, 7, 8})
        EXPECT_EQ(open->getHalfEdge(uint32_t(open->getVertex(v).halfEdge)).twin, -1) << v;
}

TEST(BrepTopology, MeshesItCannotRepresentGiveAnEmptyRepresentation)
{
    struct Case
    {
        const char* name;
        Mesh mesh;
        const char* message;
    };
    Mesh sameWinding;
    sameWinding.positions = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    sameWinding.add(0, 1, 2);
    sameWinding.add(0, 1, 3); // edge 0 -> 1 a second time
    Mesh missingPoint = grid();
    missingPoint.triangles[3].point[1] = 9;
    Mesh missingAttribute = grid();
    missingAttribute.addPointAttributes();
    missingAttribute.triangles[2].attribute[0] = 40;
    const Case cases[] = {{"repeated edge", sameWinding, "Topology: Mesh contains non-manifold edges\n"},
                          {"missing point", missingPoint, "Topology: Mesh references a missing point or attribute\n"},
                          {"missing attribute", missingAttribute,
                           "Topology: Mesh references a missing point or attribute\n"}};
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        auto brep = c.mesh.build(true, true);
        EXPECT_EQ(brep->getNumTriangles(), 0u) << c.name;
        EXPECT_EQ(brep->getNumVertices(), 0u) << c.name;
        EXPECT_EQ(brep->getNumTriangleBounds(), 0u) << c.name;
        EXPECT_TRUE(log.contains(c.message)) << c.name;
    }
}

TEST(BrepTopology, SplitEdgeAtMidpointAddsTwoFacesInsideAndOneOnTheBorder)
{
    struct Case
    {
        const char* name;
        Mesh mesh;
        uint16_t from, to;
        uint32_t newFaces;
    };
    const Case cases[] = {{"interior edge", octahedron(), 0, 2, 2},
                          {"inner edge of the grid", grid(), 3, 1, 2},
                          {"border edge", grid(), 1, 0, 1}};
    for (const Case& c : cases)
    {
        auto brep = c.mesh.build();
        const uint32_t h = findHalfEdge(*brep, c.from, c.to);
        const uint32_t faces = brep->getNumTriangles();
        const uint16_t o = brep->getHalfEdge(Brep::next(h)).vertex;
        const uint16_t n = brep->splitEdgeAtMidpoint(h, 77);
        EXPECT_EQ(n, c.mesh.positions.size() / 3) << c.name;
        EXPECT_EQ(brep->getNumTriangles(), faces + c.newFaces) << c.name;
        EXPECT_EQ(checkConsistency(*brep), "") << c.name;
        EXPECT_EQ(brep->getVertex(n).sourceIndex, 77) << c.name;
        const Vector3 a = position(*brep, c.from);
        const Vector3 b = position(*brep, c.to);
        const Vector3 m = position(*brep, n);
        EXPECT_EQ(m.x, a.x + (b.x - a.x) * 0.5f) << c.name;
        EXPECT_EQ(m.y, a.y + (b.y - a.y) * 0.5f) << c.name;
        EXPECT_EQ(m.z, a.z + (b.z - a.z) * 0.5f) << c.name;
        // h keeps its face, now (n, to, o), and runs from n; the first new face is (n, o, from).
        EXPECT_EQ(brep->getStartVertex(h), n) << c.name;
        EXPECT_EQ(brep->getHalfEdge(h).vertex, c.to) << c.name;
        EXPECT_EQ(brep->getHalfEdge(Brep::next(h)).vertex, o) << c.name;
        EXPECT_EQ(cornerVertices(*brep, faces), (std::vector<uint16_t>{n, o, c.from})) << c.name;
        EXPECT_EQ(brep->getTriangle(faces).header.flags, 0) << c.name;
    }
}

TEST(BrepTopology, SplitEdgeAtMidpointReusesAWeldedPointAtTheMidpoint)
{
    auto brep = grid().build(false, true);
    const uint16_t existing = brep->addPoint(Vector3(0.5f, 0.0f, 0.0f));
    const uint16_t n = brep->splitEdgeAtMidpoint(findHalfEdge(*brep, 1, 0), 0);
    EXPECT_EQ(brep->getVertex(n).point, existing);
    EXPECT_EQ(brep->getPoint(existing).firstVertex, n);
    EXPECT_EQ(brep->getNumPoints(), 10u);
    EXPECT_EQ(checkConsistency(*brep), "");

    auto apart = grid().build(false, false);
    const uint16_t other = apart->addPoint(Vector3(0.5f, 0.0f, 0.0f));
    const uint16_t m = apart->splitEdgeAtMidpoint(findHalfEdge(*apart, 1, 0), 0);
    EXPECT_NE(apart->getVertex(m).point, other); // without welding a point of its own
    EXPECT_EQ(apart->getNumPoints(), 11u);
}

TEST(BrepTopology, SplittingAnEdgeMakesOneAttributeForSharedCornersAndTwoAcrossASeam)
{
    Mesh shared = grid();
    shared.addPointAttributes();
    auto smooth = shared.build();
    const uint32_t attributes = smooth->getNumAttributes();
    smooth->splitEdgeAtMidpoint(findHalfEdge(*smooth, 3, 1), 0);
    EXPECT_EQ(smooth->getNumAttributes(), attributes + 1);
    EXPECT_EQ(smooth->getAttribute(attributes).useCount, 4);
    EXPECT_EQ(checkConsistency(*smooth), "");
    // The new corner lies between the two corners' values, its normal of unit length.
    const BrepCornerAttribute& mid = smooth->getAttribute(attributes);
    EXPECT_FLOAT_EQ(mid.u, 0.5f);
    EXPECT_FLOAT_EQ(mid.v, 0.5f);
    EXPECT_NEAR(std::sqrt(mid.normal[0] * mid.normal[0] + mid.normal[1] * mid.normal[1] +
                          mid.normal[2] * mid.normal[2]),
                1.0f, 1e-6f);

    // The triangle on the other side of edge 3-1 names attributes of its own there: a seam.
    Mesh seam = grid();
    seam.addPointAttributes();
    for (uint16_t p : {1, 3})
    {
        seam.attributes.insert(seam.attributes.end(), seam.attributes.begin() + 5 * p,
                               seam.attributes.begin() + 5 * p + 5);
        seam.attributes[seam.attributes.size() - 2] += 10.0f; // another u
    }
    for (uint16_t j = 0; j < 3; ++j)
    {
        BrepTriangleInput& t = seam.triangles[1]; // (1, 3, 4)
        if (t.point[j] == 1)
            t.attribute[j] = 9;
        if (t.point[j] == 3)
            t.attribute[j] = 10;
    }
    auto creased = seam.build();
    const uint32_t before = creased->getNumAttributes();
    creased->splitEdgeAtMidpoint(findHalfEdge(*creased, 3, 1), 0);
    EXPECT_EQ(creased->getNumAttributes(), before + 2);
    EXPECT_EQ(creased->getAttribute(before).useCount, 2);
    EXPECT_EQ(creased->getAttribute(before + 1).useCount, 2);
    EXPECT_EQ(checkConsistency(*creased), "");
}

TEST(BrepTopology, SplitVertexAtAnInteriorVertexAddsTwoZeroAreaFaces)
{
    auto brep = octahedron().build(false, true);
    const uint16_t v = 4; // +z, four faces
    const std::vector<uint32_t> around = outgoing(*brep, v);
    ASSERT_EQ(around.size(), 4u);
    const uint32_t faces = brep->getNumTriangles();
    const uint16_t n = brep->splitVertex(around[0], around[2], 5);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(brep->getNumVertices(), 7u);
    EXPECT_EQ(brep->getNumTriangles(), faces + 2);
    EXPECT_EQ(checkConsistency(*brep), "");
    EXPECT_EQ(doubleArea(*brep, faces), 0.0f);
    EXPECT_EQ(doubleArea(*brep, faces + 1), 0.0f);
    // Welded: one point, whose vertex list starts with the new vertex.
    EXPECT_EQ(brep->getVertex(n).point, brep->getVertex(v).point);
    EXPECT_EQ(brep->getPoint(brep->getVertex(v).point).firstVertex, n);
    EXPECT_EQ(brep->getVertex(n).nextAtPoint, v);
    // n took the faces from a up to b, v kept the others; each also has one of the new faces on
    // each side.
    EXPECT_EQ(outgoing(*brep, n).size(), 4u);
    EXPECT_EQ(outgoing(*brep, v).size(), 4u);

    // Without welding the new vertex stands on a new point at the same position.
    auto apart = octahedron().build(false, false);
    const std::vector<uint32_t> fan = outgoing(*apart, v);
    const uint16_t m = apart->splitVertex(fan[1], fan[3], 0);
    EXPECT_NE(apart->getVertex(m).point, apart->getVertex(v).point);
    EXPECT_EQ(position(*apart, m).z, 1.0f);
    EXPECT_EQ(checkConsistency(*apart), "");
}

TEST(BrepTopology, SplitVertexOnTheBorder)
{
    // Vertex 3 of the grid (x 0, z 1) lies on the border with three faces.
    {
        auto brep = grid().build();
        const std::vector<uint32_t> around = outgoing(*brep, 3);
        ASSERT_EQ(around.size(), 3u);
        ASSERT_EQ(brep->getHalfEdge(around[0]).twin, -1);
        // b without a twin: one face, and the edge from n to v stays a border.
        const uint32_t faces = brep->getNumTriangles();
        const uint16_t n = brep->splitVertex(around[1], around[0], 0);
        EXPECT_EQ(brep->getNumTriangles(), faces + 1);
        EXPECT_EQ(checkConsistency(*brep), "");
        const uint32_t nv = findHalfEdge(*brep, n, 3);
        EXPECT_EQ(brep->getHalfEdge(nv).twin, -1);
    }
    {
        // The run from a to b passes through the border gap.
        auto brep = grid().build();
        const std::vector<uint32_t> around = outgoing(*brep, 3);
        const uint32_t faces = brep->getNumTriangles();
        brep->splitVertex(around[2], around[1], 0);
        EXPECT_EQ(brep->getNumTriangles(), faces + 2);
        EXPECT_EQ(checkConsistency(*brep), "");
    }
}

TEST(BrepTopology, SplitVertexWithEqualHalfEdgesSplitsTheEdgeAtTheVertex)
{
    auto viaVertex = octahedron().build(true, true);
    auto viaEdge = octahedron().build(true, true);
    const uint32_t a = uint32_t(viaVertex->getVertex(2).halfEdge);
    const uint16_t n1 = viaVertex->splitVertex(a, a, 9);
    const BrepPoint& p = viaEdge->getPoint(viaEdge->getVertex(2).point);
    const float at[3] = {p.x, p.y, p.z};
    const uint16_t n2 = viaEdge->splitEdge(a, at, 9);
    EXPECT_EQ(n1, n2);
    ASSERT_EQ(viaVertex->getNumTriangles(), viaEdge->getNumTriangles());
    EXPECT_EQ(viaVertex->getNumTriangles(), 10u);
    for (uint32_t f = 0; f < viaVertex->getNumTriangles(); ++f)
    {
        EXPECT_EQ(cornerVertices(*viaVertex, f), cornerVertices(*viaEdge, f)) << f;
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(viaVertex->getTriangle(f).halfEdges[j].twin, viaEdge->getTriangle(f).halfEdges[j].twin) << f;
    }
    EXPECT_EQ(checkConsistency(*viaVertex), "");
}

TEST(BrepTopology, SplitEdgeKeepsTheStartHalfAndCopiesTheHeader)
{
    Mesh mesh = octahedron();
    mesh.addPointAttributes();
    auto brep = mesh.build(true, true);
    const uint32_t h = findHalfEdge(*brep, 0, 2);
    const uint32_t face = h >> 2;
    const uint32_t e = uint32_t(brep->getHalfEdge(h).twin);
    const uint32_t faces = brep->getNumTriangles();
    const float at[3] = {0.25f, 0.75f, 0.0f};
    const uint16_t n = brep->splitEdge(h, at, 3);
    EXPECT_EQ(checkConsistency(*brep), "");
    EXPECT_EQ(brep->getNumTriangles(), faces + 2);
    EXPECT_EQ(brep->getNumTriangleBounds(), faces + 2);
    // h now runs from 0 to n; the new faces carry their source faces' headers.
    EXPECT_EQ(brep->getStartVertex(h), 0);
    EXPECT_EQ(brep->getHalfEdge(h).vertex, n);
    EXPECT_EQ(brep->getTriangle(faces).header.type, brep->getTriangle(face).header.type);
    EXPECT_EQ(brep->getTriangle(faces + 1).header.convexPartMask, brep->getTriangle(e >> 2).header.convexPartMask);
    EXPECT_EQ(cornerVertices(*brep, faces)[0], 2);
    EXPECT_EQ(cornerVertices(*brep, faces)[2], n);
    // The new face (2, 4, n) spans y from 0 to 1, plus the margin.
    const BrepTriangleBounds& bounds = brep->getTriangleBounds(faces);
    EXPECT_NEAR(bounds.center[1] - bounds.halfExtents[1], 0.0f - 0.0005f, 1e-5f);
    EXPECT_NEAR(bounds.center[1] + bounds.halfExtents[1], 1.0f + 0.0005f, 1e-5f);
}

TEST(BrepTopology, FlipEdgeTurnsTheDiagonal)
{
    auto brep = grid().build();
    const uint32_t h = findHalfEdge(*brep, 3, 1);
    const uint32_t d = uint32_t(brep->getHalfEdge(h).twin);
    std::set<uint16_t> before;
    for (uint32_t f : {h >> 2, d >> 2})
        for (uint16_t v : cornerVertices(*brep, f))
            before.insert(v);
    brep->flipEdge(h);
    EXPECT_EQ(checkConsistency(*brep), "");
    EXPECT_EQ(brep->getHalfEdge(Brep::next(h)).twin, int32_t(Brep::next(d)));
    EXPECT_EQ(brep->getHalfEdge(Brep::next(d)).twin, int32_t(Brep::next(h)));
    std::set<uint16_t> after;
    for (uint32_t f : {h >> 2, d >> 2})
        for (uint16_t v : cornerVertices(*brep, f))
            after.insert(v);
    EXPECT_EQ(before, after);
    // The new diagonal joins the two corners that were opposite the old one: 0 and 4.
    const uint16_t s = brep->getStartVertex(Brep::next(h));
    const uint16_t t = brep->getHalfEdge(Brep::next(h)).vertex;
    EXPECT_EQ(std::set<uint16_t>({s, t}), std::set<uint16_t>({0, 4}));

    // Inside a closed mesh with attributes, use counts follow the corners.
    Mesh mesh = octahedron();
    mesh.addPointAttributes();
    auto closed = mesh.build();
    closed->flipEdge(findHalfEdge(*closed, 0, 2));
    EXPECT_EQ(checkConsistency(*closed), "");
}

TEST(BrepTopology, RemoveFaceMovesTheLastFaceOrDropsADeletedOne)
{
    {
        // The last face only shrinks the array.
        auto brep = octahedron().build();
        const BrepTriangle first = brep->getTriangle(0);
        brep->removeFace(7);
        EXPECT_EQ(brep->getNumTriangles(), 7u);
        EXPECT_EQ(brep->getTriangle(0).header.type, first.header.type);
    }
    {
        // A deleted last face is dropped; slot f stays as it was.
        auto brep = octahedron().build();
        brep->getTriangle(7).header.flags |= Brep::FLAG_DELETED;
        const BrepTriangle kept = brep->getTriangle(2);
        brep->removeFace(2);
        EXPECT_EQ(brep->getNumTriangles(), 7u);
        EXPECT_EQ(brep->getTriangle(2).header.type, kept.header.type);
        EXPECT_EQ(cornerVertices(*brep, 2), (std::vector<uint16_t>{kept.halfEdges[0].vertex, kept.halfEdges[1].vertex,
                                                                   kept.halfEdges[2].vertex}));
    }
    {
        // Otherwise the last face moves into the slot with its links renumbered.
        auto brep = octahedron().build();
        const BrepTriangle last = brep->getTriangle(7);
        brep->removeFace(2);
        ASSERT_EQ(brep->getNumTriangles(), 7u);
        EXPECT_EQ(brep->getTriangle(2).header.type, last.header.type);
        for (uint32_t h = 9; h <= 11; ++h)
        {
            const int32_t twin = brep->getHalfEdge(h).twin;
            ASSERT_NE(twin, -1);
            if ((uint32_t(twin) >> 2) != 2)
            {
                EXPECT_EQ(brep->getHalfEdge(uint32_t(twin)).twin, int32_t(h)) << h;
            }
        }
        for (uint32_t v = 0; v < brep->getNumVertices(); ++v)
            EXPECT_LT(uint32_t(brep->getVertex(v).halfEdge), 4u * 7u) << v;
    }
}

TEST(BrepTopology, ConstructionDropsUnusedPointsAndKeepsSourceIndices)
{
    for (const bool weld : {true, false})
    {
        // Input point 0 is used by no face: it is gone, and the vertex that took its slot still names
        // the input point it came from.
        Mesh mesh = octahedron();
        mesh.positions.insert(mesh.positions.begin(), {5.0f, 5.0f, 5.0f});
        for (BrepTriangleInput& t : mesh.triangles)
            for (uint16_t& p : t.point)
                ++p;
        mesh.attributes.clear();
        auto brep = mesh.build(false, weld);
        ASSERT_EQ(brep->getNumVertices(), 6u);
        ASSERT_EQ(brep->getNumPoints(), 6u);
        std::set<uint16_t> sources;
        for (uint32_t v = 0; v < 6; ++v)
        {
            const BrepVertex& vertex = brep->getVertex(v);
            ASSERT_GE(vertex.sourceIndex, 1);
            ASSERT_LE(vertex.sourceIndex, 6);
            sources.insert(vertex.sourceIndex);
            const BrepPoint& p = brep->getPoint(vertex.point);
            const float* input = &mesh.positions[3 * size_t(vertex.sourceIndex)];
            EXPECT_EQ(p.x, input[0]);
            EXPECT_EQ(p.y, input[1]);
            EXPECT_EQ(p.z, input[2]);
            EXPECT_EQ(outgoing(*brep, v).size(), 4u);
        }
        EXPECT_EQ(sources.size(), 6u);
        EXPECT_EQ(checkConsistency(*brep), "");
    }
}

TEST(BrepTopology, RandomEditSequencesKeepTheRepresentationConsistent)
{
    // Many edits in a row on a closed and on an open mesh, with attributes: every invariant holds
    // after each one.
    for (bool closed : {true, false})
    {
        Mesh mesh = closed ? octahedron() : grid();
        mesh.addPointAttributes();
        auto brep = mesh.build(true, true);
        uint32_t seed = 12345;
        auto random = [&seed](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int step = 0; step < 300; ++step)
        {
            const uint32_t faceCount = brep->getNumTriangles();
            const uint32_t h = 4 * random(faceCount) + 1 + random(3);
            const uint32_t kind = random(4);
            std::string what;
            if (kind == 0)
            {
                what = "midpoint split of " + std::to_string(h);
                brep->splitEdgeAtMidpoint(h, 0);
            }
            else if (kind == 1)
            {
                const int32_t d = brep->getHalfEdge(h).twin;
                if (d == -1)
                    continue;
                // The new diagonal must not exist already.
                const uint16_t a = brep->getHalfEdge(Brep::next(h)).vertex;
                const uint16_t b = brep->getHalfEdge(Brep::next(uint32_t(d))).vertex;
                bool exists = a == b;
                for (uint32_t out : outgoing(*brep, a))
                    exists = exists || brep->getHalfEdge(out).vertex == b;
                if (exists)
                    continue;
                what = "flip of " + std::to_string(h);
                brep->flipEdge(h);
            }
            else if (kind == 2)
            {
                const uint16_t v = uint16_t(random(brep->getNumVertices()));
                const std::vector<uint32_t> fan = outgoing(*brep, v);
                if (fan.size() < 2)
                    continue;
                const uint32_t i = random(uint32_t(fan.size()));
                uint32_t j = random(uint32_t(fan.size()));
                if (j == i)
                    j = (j + 1) % uint32_t(fan.size());
                what = "vertex split at " + std::to_string(v);
                brep->splitVertex(fan[i], fan[j], 0);
            }
            else
            {
                const float t = 0.25f;
                const uint16_t s = brep->getStartVertex(h);
                const Vector3 a = position(*brep, s);
                const Vector3 b = position(*brep, brep->getHalfEdge(h).vertex);
                const float at[3] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
                what = "split of " + std::to_string(h);
                brep->splitEdge(h, at, 0);
            }
            const std::string problems = checkConsistency(*brep);
            ASSERT_EQ(problems, "") << (closed ? "closed" : "open") << " step " << step << ": " << what;
            ASSERT_EQ(brep->getNumTriangleBounds(), brep->getNumTriangles());
        }
        EXPECT_GT(brep->getNumTriangles(), 300u); // the edits did happen
    }
}
