#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/3d/geometry/Brep.h"
#include "base/3d/geometry/BrepSimplification.h"
#include "base/3d/geometry/QuadricSolvers.h"
#include "base/misc/BitStream.h"
#include "base/misc/IndexedTriangleSet.h"
#include "support/CaptureLogSink.h"
#include "support/HeightGridBrep.h"

namespace brep_operations_test
{
// Releases through the reference count, as every owner does.
struct BrepRef
{
    explicit BrepRef(Brep* b = nullptr) : brep(b)
    {
        if (brep != nullptr)
            brep->addRef();
    }
    ~BrepRef()
    {
        if (brep != nullptr)
            brep->release();
    }
    BrepRef(const BrepRef&) = delete;
    BrepRef& operator=(const BrepRef&) = delete;
    Brep* operator->() const { return brep; }
    Brep* brep;
};

struct Mesh
{
    std::vector<float> positions;
    std::vector<float> attributes;
    std::vector<BrepTriangleInput> triangles;

    void add(uint16_t a, uint16_t b, uint16_t c, uint16_t type = 0, uint32_t mask = 0)
    {
        BrepTriangleInput t;
        t.point[0] = a;
        t.point[1] = b;
        t.point[2] = c;
        t.attribute[0] = a;
        t.attribute[1] = b;
        t.attribute[2] = c;
        t.type = type;
        t.convexPartMask = mask;
        triangles.push_back(t);
    }
    Brep* build(bool bounds = false, bool weld = true) const
    {
        return new Brep(uint32_t(positions.size() / 3), positions.data(), uint32_t(attributes.size() / 5),
                        attributes.data(), uint32_t(triangles.size()), triangles.data(), bounds, weld);
    }
};

// A unit cube from (0, 0, 0) to (1, 1, 1), wound outward, offset by o.
void addCube(Mesh& m, float ox = 0.0f)
{
    const uint16_t base = uint16_t(m.positions.size() / 3);
    for (int i = 0; i < 8; ++i)
        m.positions.insert(m.positions.end(), {ox + float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    const uint16_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads)
    {
        m.add(uint16_t(base + q[0]), uint16_t(base + q[1]), uint16_t(base + q[2]), 0, 7);
        m.add(uint16_t(base + q[0]), uint16_t(base + q[2]), uint16_t(base + q[3]), 0, 7);
    }
}

// Twins are mutual and run the other way, registered half-edges start at their vertex (the border
// one when there is one), use counts match.
std::string checkTopology(const Brep& brep)
{
    std::string problems;
    std::vector<uint32_t> uses(brep.getNumAttributes(), 0);
    std::vector<bool> onBorder(brep.getNumVertices(), false);
    for (uint32_t t = 0; t < brep.getNumTriangles(); ++t)
    {
        for (uint32_t h = 4 * t + 1; h <= 4 * t + 3; ++h)
        {
            const BrepHalfEdge& he = brep.getHalfEdge(h);
            if (he.attribute != Brep::NONE && he.attribute < uses.size())
                ++uses[he.attribute];
            if (he.twin == -1)
            {
                onBorder[brep.getStartVertex(h)] = true;
                continue;
            }
            const BrepHalfEdge& tw = brep.getHalfEdge(uint32_t(he.twin));
            if (tw.twin != int32_t(h))
                problems += "twin of twin of " + std::to_string(h) + "\n";
            if (tw.vertex != brep.getStartVertex(h) || brep.getStartVertex(uint32_t(he.twin)) != he.vertex)
                problems += "twin direction at " + std::to_string(h) + "\n";
        }
    }
    for (uint32_t v = 0; v < brep.getNumVertices(); ++v)
    {
        const int32_t h = brep.getVertex(v).halfEdge;
        if (h == -1 || uint32_t(h) >= 4 * brep.getNumTriangles())
        {
            problems += "vertex " + std::to_string(v) + " without a valid half-edge\n";
            continue;
        }
        if (brep.getStartVertex(uint32_t(h)) != v)
            problems += "vertex " + std::to_string(v) + " registers a foreign half-edge\n";
        if (onBorder[v] && brep.getHalfEdge(uint32_t(h)).twin != -1)
            problems += "border vertex " + std::to_string(v) + " registers an inner half-edge\n";
    }
    for (uint32_t a = 0; a < uses.size(); ++a)
    {
        if (uses[a] != brep.getAttribute(a).useCount)
            problems += "use count of attribute " + std::to_string(a) + "\n";
    }
    return problems;
}

std::unique_ptr<IndexedTriangleSet> makeSet(const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                                            uint32_t flags)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    const uint32_t n = uint32_t(positions.size() / 3);
    set->allocateVertices(n, flags);
    std::memcpy(set->mPositions.get(), positions.data(), positions.size() * sizeof(float));
    for (uint32_t i = 0; i < n; ++i)
    {
        if (set->mNormals)
        {
            set->mNormals[3 * i] = 0.0f;
            set->mNormals[3 * i + 1] = 0.0f;
            set->mNormals[3 * i + 2] = 2.0f; // normalised on the way in
        }
        if (set->mUvs[0])
        {
            set->mUvs[0][2 * i] = positions[3 * i];
            set->mUvs[0][2 * i + 1] = positions[3 * i + 1];
        }
    }
    set->allocateIndices(uint32_t(indices.size()));
    for (uint32_t i = 0; i < indices.size(); ++i)
        set->setIndex(indices[i], i);
    return set;
}

size_t countErrors(const testutil::CaptureLogSink& log, const std::string& text)
{
    size_t n = 0;
    for (const auto& entry : log.entries())
        n += entry.channel == testutil::CaptureLogSink::Channel::Error && entry.text == text ? 1 : 0;
    return n;
}

const float NO_SCALE[2] = {1.0f, 1.0f};
const float NO_OFFSET[2] = {0.0f, 0.0f};

TEST(BrepOperations, WeldingMergesOnlyExactlyEqualPositions)
{
    Mesh m;
    const float x = 0.3f;
    const float nextX = std::nextafter(x, 1.0f);
    m.positions = {x, 0, 0, 1, 0, 0, 0, 1, 0, nextX, 0, 0, x, 0, 0};
    m.add(0, 1, 2);
    m.add(3, 2, 1); // shares the edge 1-2 the other way; point 3 differs from 0 in the last bit
    m.add(4, 2, 3); // point 4 is point 0 again
    BrepRef brep(m.build());
    ASSERT_EQ(brep->getNumTriangles(), 3u);
    EXPECT_EQ(brep->getNumPoints(), 4u);
    EXPECT_EQ(brep->getNumVertices(), 4u);
    EXPECT_EQ(checkTopology(*brep.brep), "");
}

TEST(BrepOperations, ConversionFromTriangleSets)
{
    // Two triangles forming a square, with a seam at the diagonal: the second triangle's copies of
    // the diagonal's corners carry other UVs.
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0};
    const std::vector<uint16_t> indices = {0, 1, 2, 4, 5, 3};
    {
        auto set = makeSet(positions, indices, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0);
        set->mUvs[0][8] = 5.0f; // vertex 4 (the seam copy of vertex 0) gets its own UV
        BrepRef brep(Brep::fromTriangleSet(*set, false));
        ASSERT_NE(brep.brep, nullptr);
        EXPECT_EQ(brep->getNumVertices(), 4u);
        EXPECT_TRUE(brep->hasAttributes());
        for (uint32_t a = 0; a < brep->getNumAttributes(); ++a)
        {
            EXPECT_NE(brep->getAttribute(a).useCount, 0) << a;
            EXPECT_FLOAT_EQ(brep->getAttribute(a).normal[2], 1.0f);
        }
        // Vertex at (0, 0, 0) has two attributes; at (1, 1, 0) the two copies are equal and merge.
        std::vector<uint16_t> sources;
        auto back = brep->toTriangleSet(TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0, NO_SCALE, NO_OFFSET, &sources);
        EXPECT_EQ(back->mNumVertices, 5u);
        EXPECT_EQ(back->mNumIndices, 6u);
        EXPECT_EQ(back->getNumSubsets(), 1u);
        ASSERT_EQ(sources.size(), 5u);
        std::set<std::pair<float, float>> cornerUvs;
        for (uint32_t i = 0; i < 5; ++i)
        {
            if (back->mPositions[3 * i] == 0.0f && back->mPositions[3 * i + 1] == 0.0f)
                cornerUvs.insert({back->mUvs[0][2 * i], back->mUvs[0][2 * i + 1]});
        }
        EXPECT_EQ(cornerUvs.size(), 2u); // the seam comes back as two output vertices
    }
    {
        // Normals but no UVs: attributes with zero UVs.
        auto set = makeSet(positions, indices, TriangleSet::ATTR_NORMAL);
        BrepRef brep(Brep::fromTriangleSet(*set, true));
        ASSERT_NE(brep.brep, nullptr);
        ASSERT_TRUE(brep->hasAttributes());
        for (uint32_t a = 0; a < brep->getNumAttributes(); ++a)
        {
            EXPECT_EQ(brep->getAttribute(a).u, 0.0f);
            EXPECT_EQ(brep->getAttribute(a).v, 0.0f);
        }
        EXPECT_EQ(brep->getNumTriangleBounds(), 2u);
    }
    {
        // Neither: no attributes, and the way back writes no normals or UVs.
        auto set = makeSet(positions, indices, 0);
        BrepRef brep(Brep::fromTriangleSet(*set, false));
        ASSERT_NE(brep.brep, nullptr);
        EXPECT_FALSE(brep->hasAttributes());
        EXPECT_EQ(brep->getNumAttributes(), 0u);
        auto back = brep->toTriangleSet(0, NO_SCALE, NO_OFFSET);
        EXPECT_EQ(back->mNumVertices, 4u);
        EXPECT_EQ(back->mNormals, nullptr);
        EXPECT_EQ(back->mUvs[0], nullptr);
    }
}

TEST(BrepOperations, CutFacesMapTheirUvs)
{
    Mesh m;
    m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    m.attributes = {0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0.25f, 0.25f};
    BrepTriangleInput cap;
    cap.point[0] = 0;
    cap.point[1] = 1;
    cap.point[2] = 2;
    cap.attribute[0] = 0;
    cap.attribute[1] = 1;
    cap.attribute[2] = 2;
    cap.type = 1;
    BrepTriangleInput other;
    other.point[0] = 2;
    other.point[1] = 1;
    other.point[2] = 3;
    other.attribute[0] = 2;
    other.attribute[1] = 1;
    other.attribute[2] = 3;
    other.type = 0xFFFF;
    m.triangles = {cap, other};
    BrepRef brep(m.build());
    const float scale[2] = {2.0f, 4.0f};
    const float offset[2] = {10.0f, 20.0f};
    auto set = brep->toTriangleSet(TriangleSet::ATTR_UV0, scale, offset);
    // Vertices first met in the type-1 triangle are mapped; the one first met in the 0xFFFF cap is not.
    ASSERT_EQ(set->mNumVertices, 4u);
    EXPECT_FLOAT_EQ(set->mUvs[0][0], 11.0f);
    EXPECT_FLOAT_EQ(set->mUvs[0][1], 22.0f);
    EXPECT_FLOAT_EQ(set->mUvs[0][6], 0.25f);
    EXPECT_FLOAT_EQ(set->mUvs[0][7], 0.25f);
}

TEST(BrepOperations, BadMeshesGiveNothing)
{
    {
        testutil::CaptureLogSink log;
        Mesh m;
        m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        m.add(0, 1, 2);
        m.add(0, 1, 3); // the edge 0 -> 1 again, same winding
        BrepRef brep(m.build());
        EXPECT_EQ(brep->getNumTriangles(), 0u);
        EXPECT_EQ(brep->getNumPoints(), 0u);
        EXPECT_EQ(countErrors(log, "Topology: Mesh contains non-manifold edges\n"), 1u);

        std::vector<float> positions = m.positions;
        auto set = makeSet(positions, {0, 1, 2, 0, 1, 3}, 0);
        EXPECT_EQ(Brep::fromTriangleSet(*set, false), nullptr);
    }
    {
        std::vector<float> positions(65536 * 3, 0.0f);
        for (uint32_t i = 0; i < 65536; ++i)
            positions[3 * i] = float(i);
        auto set = makeSet(positions, {0, 1, 2}, 0);
        EXPECT_EQ(Brep::fromTriangleSet(*set, false), nullptr);
    }
}

TEST(BrepOperations, BitStreamsCarryTheMeshAndRefuseBadData)
{
    Mesh m;
    addCube(m);
    m.positions.insert(m.positions.end(), {0, 0, 0}); // point 8 duplicates point 0
    m.triangles[0].point[0] = 8;
    for (size_t i = 0; i < m.positions.size(); i += 3)
        m.attributes.insert(m.attributes.end(), {0, 0, 1, m.positions[i], m.positions[i + 1]});
    for (size_t t = 0; t < m.triangles.size(); ++t)
    {
        m.triangles[t].type = uint16_t(t);
        m.triangles[t].convexPartMask = 0x10000u + uint32_t(t);
    }
    BrepRef original(m.build(false, true));
    ASSERT_EQ(original->getNumTriangles(), 12u);
    BitStream stream(16);
    original->writeToStream(stream);
    const uint32_t bits = stream.getWriteOffset();
    EXPECT_EQ(bits, 64u + original->getNumPoints() * 96u + original->getNumAttributes() * 160u + 12u * 144u);

    bool invalid = true;
    BrepRef copy(Brep::readFromStream(stream, invalid));
    ASSERT_NE(copy.brep, nullptr);
    EXPECT_FALSE(invalid);
    ASSERT_EQ(copy->getNumPoints(), original->getNumPoints());
    ASSERT_EQ(copy->getNumVertices(), original->getNumPoints()); // one vertex per point again
    ASSERT_EQ(copy->getNumAttributes(), original->getNumAttributes());
    ASSERT_EQ(copy->getNumTriangles(), 12u);
    for (uint32_t p = 0; p < copy->getNumPoints(); ++p)
    {
        EXPECT_EQ(copy->getPoint(p).x, original->getPoint(p).x);
        EXPECT_EQ(copy->getPoint(p).z, original->getPoint(p).z);
    }
    for (uint32_t a = 0; a < copy->getNumAttributes(); ++a)
    {
        EXPECT_EQ(copy->getAttribute(a).u, original->getAttribute(a).u);
        EXPECT_EQ(copy->getAttribute(a).normal[2], original->getAttribute(a).normal[2]);
    }
    for (uint32_t t = 0; t < 12; ++t)
    {
        EXPECT_EQ(copy->getTriangle(t).header.type, original->getTriangle(t).header.type);
        EXPECT_EQ(copy->getTriangle(t).header.convexPartMask, original->getTriangle(t).header.convexPartMask);
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_EQ(copy->getVertex(copy->getTriangle(t).halfEdges[s].vertex).point,
                      original->getVertex(original->getTriangle(t).halfEdges[s].vertex).point);
            EXPECT_EQ(copy->getTriangle(t).halfEdges[s].attribute, original->getTriangle(t).halfEdges[s].attribute);
        }
    }
    EXPECT_TRUE(copy->isClosed());

    {
        // Cut inside the triangle blocks: short, not invalid.
        BitStream cut(stream.getData(), (bits - 100) / 8);
        bool cutInvalid = true;
        EXPECT_EQ(Brep::readFromStream(cut, cutInvalid), nullptr);
        EXPECT_FALSE(cutInvalid);
    }
    {
        // A point index past the count: invalid.
        BitStream bad(16);
        const uint16_t numPoints = 3, numAttributes = 0;
        const uint32_t numTriangles = 1;
        bad.writeBits(&numPoints, 16, true);
        bad.writeBits(&numAttributes, 16, true);
        bad.writeBits(&numTriangles, 32, true);
        const float zero = 0.0f;
        for (int i = 0; i < 9; ++i)
            bad.writeBits(&zero, 32, true);
        const uint32_t mask = 0;
        const uint16_t type = 0, none = 0xFFFF;
        bad.writeBits(&mask, 32, true);
        bad.writeBits(&type, 16, true);
        for (uint16_t p : {uint16_t(0), uint16_t(1), uint16_t(3)})
        {
            bad.writeBits(&p, 16, true);
            bad.writeBits(&none, 16, true);
        }
        bool badInvalid = false;
        EXPECT_EQ(Brep::readFromStream(bad, badInvalid), nullptr);
        EXPECT_TRUE(badInvalid);
    }
    {
        // A header claiming four billion triangles with 300 bits behind it.
        BitStream huge(16);
        const uint16_t zero16 = 0;
        const uint32_t numTriangles = 4000000000u;
        huge.writeBits(&zero16, 16, true);
        huge.writeBits(&zero16, 16, true);
        huge.writeBits(&numTriangles, 32, true);
        const uint8_t filler[38] = {};
        huge.writeBits(filler, 300, true);
        bool hugeInvalid = true;
        EXPECT_EQ(Brep::readFromStream(huge, hugeInvalid), nullptr);
        EXPECT_FALSE(hugeInvalid);
    }
}

TEST(BrepOperations, ClosednessVolumeComponentsAndExtraction)
{
    Mesh m;
    addCube(m);
    addCube(m, 3.0f);
    BrepRef brep(m.build(true, true));
    ASSERT_EQ(brep->getNumTriangles(), 24u);
    EXPECT_TRUE(brep->isClosed());
    EXPECT_FLOAT_EQ(brep->computeVolume(), 2.0f);
    EXPECT_EQ(brep->getNumComponents(), 2u);
    Vector3 lo, hi;
    brep->computeBounds(lo, hi);
    EXPECT_EQ(lo.x, 0.0f);
    EXPECT_EQ(hi.x, 4.0f);

    BrepRef second(brep->extractComponent(1));
    ASSERT_EQ(second->getNumTriangles(), 12u);
    EXPECT_EQ(second->getNumComponents(), 1u);
    EXPECT_EQ(second->getNumPoints(), 8u);
    EXPECT_TRUE(second->isClosed());
    EXPECT_FLOAT_EQ(second->computeVolume(), 1.0f);
    EXPECT_EQ(second->getNumTriangleBounds(), 12u);
    for (uint32_t t = 0; t < 12; ++t)
    {
        EXPECT_EQ(second->getTriangle(t).header.flags & Brep::FLAG_COMPONENT_MASK, 0);
        EXPECT_EQ(second->getTriangle(t).header.convexPartMask, 7u);
    }
    for (uint32_t p = 0; p < 8; ++p)
        EXPECT_GE(second->getPoint(p).x, 3.0f);
    EXPECT_EQ(checkTopology(*second.brep), "");

    // A deep copy is independent and starts without references.
    Brep copy(*brep.brep);
    EXPECT_EQ(copy.getRefCount(), 0);
    copy.deleteTriangle(0);
    EXPECT_FALSE(copy.isClosed());
    EXPECT_TRUE(brep->isClosed());

    Brep empty;
    EXPECT_TRUE(empty.isClosed());
    EXPECT_EQ(empty.computeVolume(), 0.0f);
    empty.computeBounds(lo, hi);
    EXPECT_EQ(lo.x, 3.4028235e38f);
    EXPECT_EQ(hi.y, -3.4028235e38f);
}

TEST(BrepOperations, CompactionMovesBoundsAndLeavesNoUnusedRecords)
{
    Mesh m;
    addCube(m);
    for (size_t i = 0; i < m.positions.size(); i += 3)
        m.attributes.insert(m.attributes.end(), {0, 0, 1, float(i), 0});
    BrepRef brep(m.build(true, true));
    // Delete two triangles that are not last: the last ones move into their slots, bounds and all.
    brep->deleteTriangle(1);
    brep->deleteTriangle(4);
    EXPECT_FALSE(brep->isClosed());
    brep->compact();
    ASSERT_EQ(brep->getNumTriangles(), 10u);
    ASSERT_EQ(brep->getNumTriangleBounds(), 10u);
    for (uint32_t t = 0; t < 10; ++t)
    {
        const BrepTriangleBounds stored = brep->getTriangleBounds(t);
        brep->updateTriangleBounds(t);
        const BrepTriangleBounds fresh = brep->getTriangleBounds(t);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(stored.center[k], fresh.center[k]) << t;
            EXPECT_EQ(stored.halfExtents[k], fresh.halfExtents[k]) << t;
        }
    }
    for (uint32_t a = 0; a < brep->getNumAttributes(); ++a)
        EXPECT_NE(brep->getAttribute(a).useCount, 0) << a;
    EXPECT_EQ(checkTopology(*brep.brep), "");

    // Deleting every triangle leaves nothing behind, not vertices naming vanished triangles.
    for (uint32_t t = 0; t < brep->getNumTriangles(); ++t)
        brep->deleteTriangle(t);
    brep->compact();
    EXPECT_EQ(brep->getNumTriangles(), 0u);
    EXPECT_EQ(brep->getNumVertices(), 0u);
    EXPECT_EQ(brep->getNumPoints(), 0u);
    EXPECT_EQ(brep->getNumAttributes(), 0u);
}

TEST(BrepOperations, ComponentIdsStopBeforeTheDeletedBit)
{
    // 16,384 separate triangles: one more component than ids exist.
    Mesh m;
    const uint32_t count = Brep::MAX_COMPONENTS + 1;
    for (uint32_t i = 0; i < count; ++i)
    {
        const float x = float(i) * 2.0f;
        m.positions.insert(m.positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        m.add(uint16_t(3 * i), uint16_t(3 * i + 1), uint16_t(3 * i + 2));
    }
    testutil::CaptureLogSink log;
    BrepRef brep(m.build(false, false));
    EXPECT_EQ(brep->getNumComponents(), Brep::MAX_COMPONENTS);
    EXPECT_EQ(countErrors(log, "Error: Brep has more than 16383 connected components.\n"), 1u);
    uint32_t unlabelled = 0;
    for (uint32_t t = 0; t < brep->getNumTriangles(); ++t)
    {
        const uint16_t flags = brep->getTriangle(t).header.flags;
        EXPECT_EQ(flags & Brep::FLAG_DELETED, 0);
        if ((flags & Brep::FLAG_COMPONENT_MASK) == Brep::FLAG_COMPONENT_MASK)
            ++unlabelled;
    }
    EXPECT_EQ(unlabelled, 1u);
}

TEST(BrepOperations, ManyVertexAttributePairsGetWideIndices)
{
    // A 200 x 200 grid whose triangles alternate between two attributes: about two output vertices
    // per grid point, more than 16-bit indices can address.
    Mesh m;
    const int n = 200;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m.positions.insert(m.positions.end(), {float(x), float(y), 0.0f});
    m.attributes = {0, 0, 1, 0, 0, 0, 0, 1, 1, 1};
    for (int y = 0; y + 1 < n; ++y)
    {
        for (int x = 0; x + 1 < n; ++x)
        {
            const uint16_t a = uint16_t(y * n + x);
            BrepTriangleInput t;
            t.point[0] = a;
            t.point[1] = uint16_t(a + 1);
            t.point[2] = uint16_t(a + n + 1);
            t.attribute[0] = t.attribute[1] = t.attribute[2] = 0;
            m.triangles.push_back(t);
            t.point[1] = uint16_t(a + n + 1);
            t.point[2] = uint16_t(a + n);
            t.attribute[0] = t.attribute[1] = t.attribute[2] = 1;
            m.triangles.push_back(t);
        }
    }
    BrepRef brep(m.build(false, false));
    ASSERT_EQ(brep->getNumTriangles(), m.triangles.size());
    auto set = brep->toTriangleSet(TriangleSet::ATTR_UV0, NO_SCALE, NO_OFFSET);
    ASSERT_GT(set->mNumVertices, 65536u);
    EXPECT_TRUE(set->uses32BitIndices());
    // Every index names the right position: compare each corner with the representation.
    for (uint32_t t = 0; t < brep->getNumTriangles(); t += 997)
    {
        for (int s = 0; s < 3; ++s)
        {
            const uint32_t index = set->getIndex(3 * t + s);
            ASSERT_LT(index, set->mNumVertices);
            const BrepPoint& p = brep->getPoint(brep->getVertex(brep->getTriangle(t).halfEdges[s].vertex).point);
            EXPECT_EQ(set->mPositions[3 * index], p.x);
            EXPECT_EQ(set->mPositions[3 * index + 1], p.y);
        }
    }
}

TEST(QuadricSolvers, MinimaIntersectionsAndBoundingQuadrics)
{
    const float px[4] = {1, 0, 0, -1};
    const float py[4] = {0, 1, 0, -2};
    const float pz[4] = {0, 0, 1, -3};
    Quadric three = Quadric::fromPlane(px);
    three += Quadric::fromPlane(py);
    three += Quadric::fromPlane(pz);
    Vector3 x;
    ASSERT_TRUE(minimizeQuadric(x, three, true));
    EXPECT_EQ(x.x, 1.0f);
    EXPECT_EQ(x.y, 2.0f);
    EXPECT_EQ(x.z, 3.0f);

    const Quadric single = Quadric::fromPlane(pz);
    EXPECT_FALSE(minimizeQuadric(x, single, true));
    x = Vector3(9, 9, 9);
    ASSERT_TRUE(minimizeQuadric(x, single, false));
    EXPECT_EQ(x.x, 0.0f);
    EXPECT_EQ(x.y, 0.0f);
    EXPECT_EQ(x.z, 0.0f);

    // Two parallel planes have no line: failure even when not strict.
    const float pz2[4] = {0, 0, 2, -1};
    float line[6];
    lineFromPlanes(line, pz, pz2);
    EXPECT_FALSE(minimizeQuadricOnLine(x, three, line, false));
    EXPECT_FALSE(minimizeQuadricOnLine(x, three, line, true));
    // The line x = 1, y = 2: the minimum of the three planes lies on it.
    lineFromPlanes(line, px, py);
    ASSERT_TRUE(minimizeQuadricOnLine(x, three, line, true));
    EXPECT_NEAR(x.z, 3.0f, 1e-5f);
    EXPECT_NEAR(x.x, 1.0f, 1e-5f);
    // On the plane z = 3 as well.
    ASSERT_TRUE(minimizeQuadricOnPlane(x, three, pz, true));
    EXPECT_NEAR(x.x, 1.0f, 1e-5f);
    EXPECT_NEAR(x.y, 2.0f, 1e-5f);
    EXPECT_NEAR(x.z, 3.0f, 1e-5f);
    // A quadric that only knows z cannot place a point on z = 3: strict fails, otherwise the point
    // of the plane nearest the origin.
    EXPECT_FALSE(minimizeQuadricOnPlane(x, single, pz, true));
    ASSERT_TRUE(minimizeQuadricOnPlane(x, single, pz, false));
    EXPECT_NEAR(x.z, 3.0f, 1e-6f);
    EXPECT_EQ(x.x, 0.0f);

    ASSERT_TRUE(intersectThreePlanes(x, px, py, pz));
    EXPECT_NEAR(x.x, 1.0f, 1e-6f);
    EXPECT_NEAR(x.y, 2.0f, 1e-6f);
    EXPECT_NEAR(x.z, 3.0f, 1e-6f);
    EXPECT_FALSE(intersectThreePlanes(x, px, pz, pz2));

    // A general quadric with itself: the centre stays, the constant is its value there, and the
    // weights are its row bounds in its singular frame.
    const float tilted[4] = {0.6f, 0.0f, 0.8f, -2.0f};
    Quadric q = three;
    q += Quadric::fromPlane(tilted, 3.0f);
    q.m[15] += 0.5f;
    Vector3 centre;
    ASSERT_TRUE(minimizeQuadric(centre, q, true));
    Quadric combined;
    combineBoundingQuadric(combined, q, q);
    Vector3 combinedCentre;
    ASSERT_TRUE(minimizeQuadric(combinedCentre, combined, true));
    EXPECT_NEAR(combinedCentre.x, centre.x, 1e-4f);
    EXPECT_NEAR(combinedCentre.y, centre.y, 1e-4f);
    EXPECT_NEAR(combinedCentre.z, centre.z, 1e-4f);
    EXPECT_NEAR(combined.evaluate(centre), q.evaluate(centre), 1e-4f);
    // It bounds the input: never below it.
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(5, -1, 2), Vector3(1, 2, 10)})
        EXPECT_GE(combined.evaluate(p) + 1e-3f, q.evaluate(p));
}

TEST(QuadricSolvers, SingularValueDecompositionRebuildsTheMatrix)
{
    const float cases[][9] = {
        {4, 1, 0, 1, 3, 1, 0, 1, 2},
        {1, 2, 3, 4, 5, 6, 7, 8, 10},
        {0, 0, 0, 0, 5, 0, 0, 0, 0},
        {-2, 0, 0, 0, 1, 0, 0, 0, 3},
    };
    for (const auto& m : cases)
    {
        float u[9], s[3], v[9];
        computeSvd3x3(m, u, s, v);
        EXPECT_GE(s[0], s[1]);
        EXPECT_GE(s[1], s[2]);
        EXPECT_GE(s[2], 0.0f);
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                float value = 0.0f;
                for (int k = 0; k < 3; ++k)
                    value += u[r * 3 + k] * s[k] * v[c * 3 + k];
                EXPECT_NEAR(value, m[r * 3 + c], 1e-4f) << r << "," << c;
            }
        }
    }
}

TEST(BrepSimplification, CollapsingAnEdgeRemovesOneOrTwoFaces)
{
    BrepRef grid(height_grid::build(3, [](int, int) { return 0.0f; }));
    ASSERT_EQ(grid->getNumTriangles(), 8u);
    // Find a border half-edge and an interior half-edge ending at the centre vertex (point 4).
    int32_t border = -1;
    int32_t interior = -1;
    for (uint32_t t = 0; t < grid->getNumTriangles(); ++t)
    {
        for (uint32_t h = 4 * t + 1; h <= 4 * t + 3; ++h)
        {
            if (grid->getHalfEdge(h).twin == -1 && border == -1)
                border = int32_t(h);
            if (grid->getHalfEdge(h).twin != -1 && grid->getVertex(grid->getHalfEdge(h).vertex).point == 4)
                interior = int32_t(h);
        }
    }
    ASSERT_NE(border, -1);
    ASSERT_NE(interior, -1);
    {
        Brep copy(*grid.brep);
        EXPECT_EQ(collapseEdge(copy, uint32_t(interior)), 2u);
        copy.compact();
        EXPECT_EQ(copy.getNumTriangles(), 6u);
        EXPECT_EQ(copy.getNumVertices(), 8u);
        EXPECT_EQ(checkTopology(copy), "");
    }
    {
        Brep copy(*grid.brep);
        EXPECT_EQ(collapseEdge(copy, uint32_t(border)), 1u);
        copy.compact();
        EXPECT_EQ(copy.getNumTriangles(), 7u);
        EXPECT_EQ(checkTopology(copy), "");
    }
}

TEST(BrepSimplification, AFlatGridKeepsItsBordersAndCorners)
{
    BrepRef brep(height_grid::build(9, [](int, int) { return 0.0f; }));
    ASSERT_EQ(brep->getNumTriangles(), 128u);
    // Thresholds of 0: only collapses without error are made.
    simplifyBrep(*brep.brep, 0, 0.0f, 0.0f, 0.5f, 100);
    EXPECT_LT(brep->getNumTriangles(), 40u);
    EXPECT_GE(brep->getNumTriangles(), 2u);
    EXPECT_EQ(checkTopology(*brep.brep), "");
    std::set<std::pair<float, float>> corners;
    const auto& bits = brep->getPayloadC();
    ASSERT_EQ(bits.size(), brep->getNumPoints());
    for (uint32_t p = 0; p < brep->getNumPoints(); ++p)
    {
        const BrepPoint& point = brep->getPoint(p);
        EXPECT_EQ(point.z, 0.0f);
        if (bits[p] & 1)
            EXPECT_EQ(point.x, 8.0f);
        if (bits[p] & 2)
            EXPECT_EQ(point.x, 0.0f);
        if (bits[p] & 4)
            EXPECT_EQ(point.y, 8.0f);
        if (bits[p] & 8)
            EXPECT_EQ(point.y, 0.0f);
        if ((point.x == 0.0f || point.x == 8.0f) && (point.y == 0.0f || point.y == 8.0f))
            corners.insert({point.x, point.y});
    }
    EXPECT_EQ(corners.size(), 4u);
    for (uint32_t t = 0; t < brep->getNumTriangles(); ++t)
    {
        const BrepTriangle& tri = brep->getTriangle(t);
        const BrepPoint& a = brep->getPoint(brep->getVertex(tri.halfEdges[0].vertex).point);
        const BrepPoint& b = brep->getPoint(brep->getVertex(tri.halfEdges[1].vertex).point);
        const BrepPoint& c = brep->getPoint(brep->getVertex(tri.halfEdges[2].vertex).point);
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f) << t;
    }
}

TEST(BrepSimplification, InnerEdgesBetweenBorderVerticesAndLockedHalfEdgesStay)
{
    // A strip one cell high: every vertex is on the border, so its inner edges never collapse and
    // only its outline could. With the outline locked nothing changes; unlocked, the outline
    // collapses.
    Mesh m;
    for (int x = 0; x < 5; ++x)
        m.positions.insert(m.positions.end(), {float(x), 0.0f, 0.0f, float(x), 1.0f, 0.0f});
    for (uint16_t x = 0; x < 4; ++x)
    {
        m.add(uint16_t(2 * x), uint16_t(2 * x + 2), uint16_t(2 * x + 3));
        m.add(uint16_t(2 * x), uint16_t(2 * x + 3), uint16_t(2 * x + 1));
    }
    std::vector<BrepPointPayload> payload(10);
    for (auto& p : payload)
        p.values[0] = p.values[5] = p.values[10] = 1.0f;
    for (const bool lock : {true, false})
    {
        BrepRef brep(new Brep(10, m.positions.data(), 0, nullptr, uint32_t(m.triangles.size()), m.triangles.data(),
                              false, false, payload.data(), payload.data(), nullptr));
        if (lock)
        {
            for (uint32_t t = 0; t < brep->getNumTriangles(); ++t)
                for (BrepHalfEdge& he : brep->getTriangle(t).halfEdges)
                    if (he.twin == -1)
                        he.attribute = LOCKED_HALF_EDGE;
        }
        simplifyBrep(*brep.brep, 0, 100.0f, 100.0f, 0.0f, 100);
        if (lock)
            EXPECT_EQ(brep->getNumTriangles(), 8u);
        else
            EXPECT_LT(brep->getNumTriangles(), 8u);
        EXPECT_EQ(checkTopology(*brep.brep), "");
        for (uint32_t t = 0; t < brep->getNumTriangles(); ++t)
            for (const BrepHalfEdge& he : brep->getTriangle(t).halfEdges)
                EXPECT_TRUE(he.attribute == 0xFFFF || he.attribute == LOCKED_HALF_EDGE);
    }
}

TEST(BrepSimplification, ANoiseGridSimplifiesToASoundUpwardMesh)
{
    BrepRef brep(height_grid::build(129, height_grid::terrainNoise));
    ASSERT_EQ(brep->getNumTriangles(), 2u * 128u * 128u);
    // The terrain's settings: 100 faces, errors 10, distance 1, valence 100.
    simplifyBrep(*brep.brep, 100, 10.0f, 10.0f, 1.0f, 100);
    EXPECT_LT(brep->getNumTriangles(), 2u * 128u * 128u / 4);
    EXPECT_GT(brep->getNumTriangles(), 0u);
    EXPECT_EQ(checkTopology(*brep.brep), "");
    for (uint32_t t = 0; t < brep->getNumTriangles(); ++t)
    {
        const BrepTriangle& tri = brep->getTriangle(t);
        EXPECT_EQ(tri.header.flags & Brep::FLAG_DELETED, 0);
        const BrepPoint& a = brep->getPoint(brep->getVertex(tri.halfEdges[0].vertex).point);
        const BrepPoint& b = brep->getPoint(brep->getVertex(tri.halfEdges[1].vertex).point);
        const BrepPoint& c = brep->getPoint(brep->getVertex(tri.halfEdges[2].vertex).point);
        EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f) << t;
        for (const BrepHalfEdge& he : tri.halfEdges)
            EXPECT_TRUE(he.attribute == 0xFFFF || he.attribute == LOCKED_HALF_EDGE);
    }
}

TEST(BrepSimplification, ExcludedFacesShapeTheResultAndAreRemovedAfterwards)
{
    // A 6 x 6 grid whose outer ring of cells is excluded and locked.
    BrepRef brep(height_grid::build(6, [](int x, int y) { return 0.2f * float(x * y % 3); }));
    const auto outer = [&](const BrepTriangle& t) {
        for (const BrepHalfEdge& he : t.halfEdges)
        {
            const BrepPoint& p = brep->getPoint(brep->getVertex(he.vertex).point);
            if (p.x == 0.0f || p.y == 0.0f || p.x == 5.0f || p.y == 5.0f)
                return true;
        }
        return false;
    };
    uint32_t inner = 0;
    for (uint32_t t = 0; t < brep->getNumTriangles(); ++t)
    {
        BrepTriangle& tri = brep->getTriangle(t);
        if (outer(tri))
        {
            tri.header.flags |= Brep::FLAG_EXCLUDED;
            for (BrepHalfEdge& he : tri.halfEdges)
                he.attribute = LOCKED_HALF_EDGE;
        }
        else
        {
            ++inner;
        }
    }
    ASSERT_EQ(inner, 18u);
    simplifyBrep(*brep.brep, 0, 0.01f, 0.01f, 0.0f, 100);
    removeExcludedFaces(*brep.brep);
    EXPECT_GT(brep->getNumTriangles(), 0u);
    EXPECT_LE(brep->getNumTriangles(), inner);
    EXPECT_EQ(checkTopology(*brep.brep), "");
    for (uint32_t t = 0; t < brep->getNumTriangles(); ++t)
        EXPECT_EQ(brep->getTriangle(t).header.flags & Brep::FLAG_EXCLUDED, 0);
    for (uint32_t p = 0; p < brep->getNumPoints(); ++p)
    {
        EXPECT_GE(brep->getPoint(p).x, 1.0f);
        EXPECT_LE(brep->getPoint(p).x, 4.0f);
    }
}

TEST(BrepSimplification, PositionChecks)
{
    using BrepSimplifierSteps::isCollapsePositionValid;
    // A fan around the origin in the plane z = 0, counter-clockwise seen from above.
    const std::vector<Vector3> ring = {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, -1, 0),
                                       Vector3(1, 0, 0)};
    const std::vector<float> plane = {0, 0, 1, 0};
    EXPECT_TRUE(isCollapsePositionValid(Vector3(0, 0, 0), plane, ring, 0.25f));
    EXPECT_FALSE(isCollapsePositionValid(Vector3(0, 0, 0.001f), plane, ring, 0.25f)); // above a face
    EXPECT_TRUE(isCollapsePositionValid(Vector3(0, 0, -0.5f), plane, ring, 0.25f));
    EXPECT_FALSE(isCollapsePositionValid(Vector3(0.9f, 0, 0), plane, ring, 0.25f));   // too close
    EXPECT_FALSE(isCollapsePositionValid(Vector3(3, 0, 0), plane, ring, 0.0f));       // folds over
    const std::vector<Vector3> reversed(ring.rbegin(), ring.rend());
    EXPECT_FALSE(isCollapsePositionValid(Vector3(0, 0, 0), plane, reversed, 0.0f));   // faces down

    std::vector<float> planes;
    EXPECT_EQ(BrepSimplifierSteps::addBorderConstraintPlanes(planes, 1 | 8, Vector3(4, 2, 7)), 2u);
    EXPECT_EQ(planes, (std::vector<float>{1, 0, 0, -4, 0, -1, 0, 2}));
}

TEST(CollapseHeap, OrdersByCostThenHalfEdgeAndRemovesAnyEntry)
{
    CollapseHeap heap;
    heap.reset(64);
    const float costs[] = {5, 1, 3, 1, 8, 2, 3, 0.5f};
    for (uint32_t i = 0; i < 8; ++i)
        heap.push(costs[i], 4 * i + 1);
    heap.remove(4 * 6 + 1); // one of the two threes
    heap.remove(4 * 6 + 1); // not queued any more: nothing
    EXPECT_FALSE(heap.contains(4 * 6 + 1));
    std::vector<uint32_t> order;
    while (!heap.empty())
    {
        order.push_back(heap.top().halfEdge);
        heap.popTop();
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{29, 5, 13, 21, 9, 1, 17}));
    // Far more than 32,767 candidates stay addressable.
    heap.reset(200000);
    for (uint32_t i = 0; i < 50000; ++i)
        heap.push(float((i * 7919) % 50000), i);
    for (uint32_t i = 0; i < 50000; i += 2)
        heap.remove(i);
    float last = -1.0f;
    size_t count = 0;
    while (!heap.empty())
    {
        EXPECT_GE(heap.top().cost, last);
        EXPECT_EQ(heap.top().halfEdge % 2, 1u);
        last = heap.top().cost;
        heap.popTop();
        ++count;
    }
    EXPECT_EQ(count, 25000u);
}
}
