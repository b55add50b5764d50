#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "base/misc/Crc64.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Matrix4x4.h"
#include "support/CaptureLogSink.h"

namespace indexed_triangle_set_test
{
// A flat grid in the xz plane with normals, tangents and UV set 0, one subset, rows of quads.
std::unique_ptr<IndexedTriangleSet> makeGrid(uint32_t quadsX, uint32_t quadsZ)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    const uint32_t vertsX = quadsX + 1;
    set->allocateVertices(vertsX * (quadsZ + 1), TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0 | TriangleSet::ATTR_TANGENT);
    for (uint32_t v = 0; v < set->mNumVertices; ++v)
    {
        const float x = static_cast<float>(v % vertsX);
        const float z = static_cast<float>(v / vertsX);
        float* p = &set->mPositions[3 * v];
        p[0] = x;
        p[1] = 0.0f;
        p[2] = z;
        float* n = &set->mNormals[3 * v];
        n[0] = 0.0f;
        n[1] = 1.0f;
        n[2] = 0.0f;
        float* t = &set->mTangents[4 * v];
        t[0] = 1.0f;
        t[1] = 0.0f;
        t[2] = 0.0f;
        t[3] = -1.0f;
        set->mUvs[0][2 * v] = x * 0.5f;
        set->mUvs[0][2 * v + 1] = z * 0.5f;
    }
    set->allocateIndices(6 * quadsX * quadsZ);
    uint32_t i = 0;
    for (uint32_t z = 0; z < quadsZ; ++z)
    {
        for (uint32_t x = 0; x < quadsX; ++x)
        {
            const uint32_t v = z * vertsX + x;
            for (const uint32_t corner : {v, v + vertsX, v + 1, v + 1, v + vertsX, v + vertsX + 1})
                set->setIndex(corner, i++);
        }
    }
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, set->mNumVertices, 0, set->mNumIndices, 0.5f, 0.0f, 0.0f, 0.0f));
    return set;
}

uint64_t hashOf(const IndexedTriangleSet& set)
{
    ensureCrc64Table();
    uint64_t crc = 0xFFFFFFFFFFFFFFFFULL;
    set.computeHash(&crc);
    return crc;
}

// The triangles as position triples, in index order: survives any renumbering of vertices.
std::vector<std::vector<float>> trianglePositions(const IndexedTriangleSet& set)
{
    std::vector<std::vector<float>> triangles;
    for (uint32_t i = 0; i < set.mNumIndices; i += 3)
    {
        std::vector<float> corners;
        for (uint32_t c = 0; c < 3; ++c)
        {
            const float* p = &set.mPositions[3 * set.getIndex(i + c)];
            corners.insert(corners.end(), {p[0], p[1], p[2]});
        }
        triangles.push_back(corners);
    }
    return triangles;
}
}

TEST(IndexedTriangleSet, IndexWidthAndAllocationFollowTheVertexCount)
{
    struct Case
    {
        uint32_t vertices;
        uint32_t indices;
        bool wide;
        uint64_t bytes;
    };
    const Case cases[] = {
        {65536, 3, false, 12}, {65536, 4, false, 12}, {65536, 6, false, 16},
        {65537, 3, true, 12},  {65537, 6, true, 24},  {8, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        IndexedTriangleSet set;
        set.allocateVertices(c.vertices, 0);
        set.allocateIndices(c.indices);
        EXPECT_EQ(set.uses32BitIndices(), c.wide) << c.vertices;
        EXPECT_EQ(set.getIndexBufferSize(), c.bytes) << c.vertices << " " << c.indices;
        if (c.indices > 0)
        {
            set.setIndex(65535 + (c.wide ? 1 : 0), c.indices - 1);
            EXPECT_EQ(set.getIndex(c.indices - 1), 65535u + (c.wide ? 1 : 0));
        }
    }

    // A second allocation is ignored.
    IndexedTriangleSet set;
    set.allocateVertices(4, TriangleSet::ATTR_NORMAL);
    set.allocateVertices(9, TriangleSet::ATTR_COLOR);
    EXPECT_EQ(set.mNumVertices, 4u);
    EXPECT_EQ(set.mColors, nullptr);
    EXPECT_EQ(set.getMemorySize(), sizeof(TriangleSet) + 4u * 24u);
}

TEST(IndexedTriangleSet, Crc64TableAndUpdate)
{
    ensureCrc64Table();
    EXPECT_EQ(getCrc64TableEntry(1), 0x2B00000000000007ULL);
    EXPECT_EQ(getCrc64TableEntry(128), 0x800000000000001BULL);
    EXPECT_EQ(getCrc64TableEntry(255), 0x1900000000000002ULL);

    const uint32_t words[2] = {0x12345678u, 0x9ABCDEF0u};
    uint64_t unchanged = 0xFFFFFFFFFFFFFFFFULL;
    crc64Update(&unchanged, words, 0);
    EXPECT_EQ(unchanged, 0xFFFFFFFFFFFFFFFFULL);
    uint64_t whole = 0xFFFFFFFFFFFFFFFFULL;
    crc64Update(&whole, words, 2);
    uint64_t split = 0xFFFFFFFFFFFFFFFFULL;
    crc64Update(&split, words, 1);
    crc64Update(&split, words + 1, 1);
    EXPECT_EQ(whole, split);
    EXPECT_NE(whole, 0xFFFFFFFFFFFFFFFFULL);
}

TEST(IndexedTriangleSet, HashCoversContentOnly)
{
    auto original = indexed_triangle_set_test::makeGrid(3, 2);
    const uint64_t hash = indexed_triangle_set_test::hashOf(*original);
    EXPECT_EQ(indexed_triangle_set_test::hashOf(*original->clone()), hash);

    struct Change
    {
        const char* what;
        std::function<void(IndexedTriangleSet&)> apply;
        bool changesHash;
    };
    const Change changes[] = {
        {"uv density", [](IndexedTriangleSet& s) { s.getSubset(0)->uvDensity[0] = 7.0f; }, false},
        {"vertex range", [](IndexedTriangleSet& s) { s.getSubset(0)->firstVertex = 1; s.getSubset(0)->numVertices = 2; }, false},
        {"flags and caches", [](IndexedTriangleSet& s) {
             s.mIsOptimized = true;
             s.mMeshUsage = 5;
             Vector3 lo, hi;
             s.getBounds(lo, hi);
             s.getUVScale();
         }, false},
        {"one index", [](IndexedTriangleSet& s) { s.setIndex(s.getIndex(0) + 1, 0); }, true},
        {"subset index count", [](IndexedTriangleSet& s) { s.getSubset(0)->numIndices -= 3; }, true},
        {"one position", [](IndexedTriangleSet& s) { s.mPositions[4] += 1.0f; }, true},
        {"one tangent sign", [](IndexedTriangleSet& s) { s.mTangents[3] = 1.0f; }, true},
    };
    for (const Change& change : changes)
    {
        auto copy = original->clone();
        change.apply(*copy);
        EXPECT_EQ(indexed_triangle_set_test::hashOf(*copy) != hash, change.changesHash) << change.what;
    }
}

TEST(IndexedTriangleSet, CloneCopiesContentFlagsAndCachesButNotUsage)
{
    auto original = indexed_triangle_set_test::makeGrid(2, 2);
    original->mNoBindPose = true;
    original->mMeshUsage = 3;
    original->mVertexCompressionRange = 8.0f;
    Vector3 lo, hi;
    original->getBounds(lo, hi);
    auto copy = original->clone();
    EXPECT_TRUE(copy->mNoBindPose);
    EXPECT_EQ(copy->mMeshUsage, 0u);
    EXPECT_EQ(copy->mVertexCompressionRange, 0.0f);
    ASSERT_EQ(copy->getNumSubsets(), 1u);
    EXPECT_NE(copy->getSubset(0), original->getSubset(0));
    EXPECT_EQ(copy->getSubset(0)->uvDensity[0], 0.5f);
    // Independent arrays.
    copy->mPositions[0] = 99.0f;
    EXPECT_EQ(original->mPositions[0], 0.0f);
}

TEST(IndexedTriangleSet, UvDensity)
{
    auto grid = indexed_triangle_set_test::makeGrid(2, 1); // UV = position / 2: density 0.5
    EXPECT_NEAR(grid->computeTriangleUvDensity(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(grid->computeUvDensity(0, 0, grid->mNumIndices), 0.5f, 1e-6f);
    EXPECT_NEAR(grid->computeUvDensity(0, 3, 3), 0.5f, 1e-6f); // one accepted triangle
    EXPECT_EQ(grid->computeUvDensity(1, 0, grid->mNumIndices), 0.0f); // missing UV set
    EXPECT_EQ(grid->computeUvDensity(0, 0, 0), 0.0f);

    // Dense mapping is clamped to 1; tiny mapping (< 1/64) and zero-area triangles are ignored.
    auto dense = indexed_triangle_set_test::makeGrid(1, 1);
    for (uint32_t i = 0; i < 8; ++i)
        dense->mUvs[0][i] *= 20.0f;
    EXPECT_FLOAT_EQ(dense->computeUvDensity(0, 0, 6), 1.0f);
    for (uint32_t i = 0; i < 8; ++i)
        dense->mUvs[0][i] *= 0.0001f;
    EXPECT_EQ(dense->computeUvDensity(0, 0, 6), 0.0f);
    auto flat = indexed_triangle_set_test::makeGrid(1, 1);
    for (uint32_t v = 0; v < 4; ++v)
        flat->mPositions[3 * v + 2] = 0.0f;
    EXPECT_EQ(flat->computeUvDensity(0, 0, 6), 0.0f);
}

TEST(IndexedTriangleSet, VerticalBoxFacesOutward)
{
    // Also a box that does not straddle y = 0: every face still points away from its centre.
    auto raised = IndexedTriangleSet::createVerticalBox(2.0f, 3.0f);
    for (uint32_t i = 0; i < 36; i += 3)
    {
        auto at = [&](uint32_t k) {
            const float* p = &raised->mPositions[3 * raised->getIndex(i + k)];
            return Vector3(p[0], p[1], p[2]);
        };
        EXPECT_GT((at(1) - at(0)).cross(at(2) - at(0)).dot(at(0) - Vector3(0.0f, 2.5f, 0.0f)), 0.0f) << i / 3;
    }

    auto box = IndexedTriangleSet::createVerticalBox(0.0f, 1.0f);
    EXPECT_EQ(box->mNumVertices, 8u);
    EXPECT_EQ(box->mNumIndices, 36u);
    EXPECT_EQ(box->mAttributeFlags, TriangleSet::ATTR_UV0);
    ASSERT_EQ(box->getNumSubsets(), 1u);
    const IndexedTriangleSet::Subset& subset = *box->getSubset(0);
    EXPECT_EQ(subset.numVertices, 8u);
    EXPECT_EQ(subset.numIndices, 36u);
    EXPECT_EQ(subset.uvDensity[0], 1.0f);
    const Vector3 centre(0.0f, 0.5f, 0.0f);
    for (uint32_t i = 0; i < 36; i += 3)
    {
        auto at = [&](uint32_t k) {
            const float* p = &box->mPositions[3 * box->getIndex(i + k)];
            return Vector3(p[0], p[1], p[2]);
        };
        const Vector3 normal = (at(1) - at(0)).cross(at(2) - at(0));
        EXPECT_GT(normal.dot(at(0) - centre), 0.0f) << "triangle " << i / 3;
    }
    Vector3 lo, hi;
    box->getBounds(lo, hi);
    EXPECT_EQ(lo, Vector3(-0.05f, 0.0f, -0.05f));
    EXPECT_EQ(hi, Vector3(0.05f, 1.0f, 0.05f));
}

TEST(IndexedTriangleSet, BoundsAndUvScaleAreCachedUntilInvalidated)
{
    IndexedTriangleSet empty;
    Vector3 lo, hi;
    empty.getBounds(lo, hi);
    EXPECT_EQ(lo.x, 3.4028235e38f);
    EXPECT_EQ(hi.y, -3.4028235e38f);
    EXPECT_EQ(empty.getUVScale(), 1.0f); // largest UV 0.01 rounds up to 1

    auto grid = indexed_triangle_set_test::makeGrid(6, 2); // UVs up to 3
    EXPECT_EQ(grid->getUVScale(), 0.25f);
    grid->mUvs[0][0] = -100.0f;
    EXPECT_EQ(grid->getUVScale(), 0.25f); // cached
    grid->optimizeIndexOrder16();
    EXPECT_EQ(grid->getUVScale(), 1.0f / 32.0f); // optimisation drops the cache; 128 is capped at 32

    grid->getBounds(lo, hi);
    EXPECT_EQ(hi, Vector3(6.0f, 0.0f, 2.0f));
    Matrix4x4 m;
    m.setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    grid->transform(m);
    grid->getBounds(lo, hi);
    EXPECT_EQ(lo, Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(hi, Vector3(7.0f, 2.0f, 5.0f));
}

TEST(IndexedTriangleSet, TransformKeepsNormalsPerpendicularUnderNonUniformScale)
{
    // One triangle on the plane x + y = 1 with its normal; scaling y by 4 must keep the normal
    // perpendicular to the scaled triangle.
    IndexedTriangleSet set;
    set.allocateVertices(4, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_TANGENT);
    const float positions[12] = {1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0};
    std::copy(positions, positions + 12, set.mPositions.get());
    const float n = 1.0f / std::sqrt(2.0f);
    const float normals[12] = {n, n, 0, n, n, 0, n, n, 0, 0, 0, 0}; // the last vertex has no normal
    std::copy(normals, normals + 12, set.mNormals.get());
    for (uint32_t v = 0; v < 4; ++v)
    {
        const float tangent[4] = {0.0f, 0.0f, 1.0f, -1.0f};
        std::copy(tangent, tangent + 4, &set.mTangents[4 * v]);
    }

    struct Case
    {
        Vector3 scale;
        Vector3 rotation;
    };
    const Case cases[] = {
        {Vector3(1, 4, 1), Vector3(0, 0, 0)},
        {Vector3(2, 2, 2), Vector3(0.3f, 0.2f, 0.1f)},
        {Vector3(1000, 1000, 1000), Vector3(0, 0, 0)},
        {Vector3(-1, 3, 1), Vector3(0, 1.0f, 0)}, // mirrored
    };
    for (const Case& c : cases)
    {
        auto copy = set.clone();
        Matrix4x4 m;
        Matrix4x4::compose(m, c.rotation, c.scale, Vector3(5, 6, 7));
        copy->transform(m);
        const Vector3 p0(copy->mPositions[0], copy->mPositions[1], copy->mPositions[2]);
        const Vector3 p1(copy->mPositions[3], copy->mPositions[4], copy->mPositions[5]);
        const Vector3 p2(copy->mPositions[6], copy->mPositions[7], copy->mPositions[8]);
        const Vector3 normal(copy->mNormals[0], copy->mNormals[1], copy->mNormals[2]);
        EXPECT_NEAR(normal.length(), 1.0f, 1e-5f);
        EXPECT_NEAR(normal.dot((p1 - p0) * (1.0f / (p1 - p0).length())), 0.0f, 1e-5f);
        EXPECT_NEAR(normal.dot((p2 - p0) * (1.0f / (p2 - p0).length())), 0.0f, 1e-5f);
        // Still on the side the original normal pointed to (away from the origin's image).
        const Vector3 origin = m.transformPoint(Vector3());
        EXPECT_GT(normal.dot(p0 - origin), 0.0f);
        EXPECT_EQ(copy->mNormals[9], 0.0f);
        EXPECT_EQ(copy->mNormals[10], 0.0f);
        const Vector3 tangent(copy->mTangents[0], copy->mTangents[1], copy->mTangents[2]);
        EXPECT_NEAR(tangent.length(), 1.0f, 1e-5f);
        EXPECT_EQ(copy->mTangents[3], -1.0f);
    }
}

TEST(IndexedTriangleSet, OptimizeIndexOrderKeepsTrianglesAndNumbersVerticesByFirstUse)
{
    IndexedTriangleSet single;
    single.allocateVertices(5, TriangleSet::ATTR_GENERIC);
    for (uint32_t v = 0; v < 5; ++v)
    {
        single.mPositions[3 * v] = static_cast<float>(v);
        single.mPositions[3 * v + 1] = 0.0f;
        single.mPositions[3 * v + 2] = 0.0f;
        single.mGeneric[v] = static_cast<float>(v) * 10.0f;
    }
    single.allocateIndices(3);
    single.setIndex(4, 0);
    single.setIndex(1, 1);
    single.setIndex(3, 2);
    single.allocateSubsets(1);
    single.setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(1, 4, 0, 3, 0.0f, 0.0f, 0.0f, 0.0f));
    single.optimizeIndexOrder16();
    EXPECT_EQ(single.getIndex(0), 0u);
    EXPECT_EQ(single.getIndex(1), 1u);
    EXPECT_EQ(single.getIndex(2), 2u);
    // Vertex data follows; the unreferenced vertices 0 and 2 follow in their old order.
    const float expectedGeneric[5] = {40, 10, 30, 0, 20};
    for (uint32_t v = 0; v < 5; ++v)
        EXPECT_EQ(single.mGeneric[v], expectedGeneric[v]) << v;
    EXPECT_EQ(single.getSubset(0)->firstVertex, 0u);
    EXPECT_EQ(single.getSubset(0)->numVertices, 3u);

    auto grid = indexed_triangle_set_test::makeGrid(40, 40);
    const auto before = indexed_triangle_set_test::trianglePositions(*grid);
    grid->optimizeIndexOrder16();
    EXPECT_TRUE(grid->mIsOptimized);
    auto after = indexed_triangle_set_test::trianglePositions(*grid);
    EXPECT_NE(after, before);
    std::vector<std::vector<float>> sortedBefore = before;
    std::sort(sortedBefore.begin(), sortedBefore.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, sortedBefore);
    // First-use numbering: each index is at most one above the largest before it.
    uint32_t largest = 0;
    for (uint32_t i = 0; i < grid->mNumIndices; ++i)
    {
        ASSERT_LE(grid->getIndex(i), largest + 1) << i;
        largest = std::max(largest, grid->getIndex(i));
    }
    EXPECT_EQ(grid->getSubset(0)->numVertices, grid->mNumVertices);

    // A second call changes nothing.
    const uint64_t hash = indexed_triangle_set_test::hashOf(*grid);
    grid->optimizeIndexOrder16();
    EXPECT_EQ(indexed_triangle_set_test::hashOf(*grid), hash);
}

TEST(IndexedTriangleSet, OptimizeIndexOrderRefusesIndicesOutsideTheVertices)
{
    testutil::CaptureLogSink sink;
    auto grid = indexed_triangle_set_test::makeGrid(2, 2);
    grid->setIndex(50, 4);
    const uint64_t hash = indexed_triangle_set_test::hashOf(*grid);
    grid->optimizeIndexOrder16();
    EXPECT_FALSE(grid->mIsOptimized);
    EXPECT_EQ(indexed_triangle_set_test::hashOf(*grid), hash);
    EXPECT_EQ(sink.all(), "Error: Mesh index 50 at position 4 is outside the 9 vertices.\n");
}

TEST(IndexedTriangleSet, CopyVerticesTakesSharedAttributesWithinRange)
{
    auto source = indexed_triangle_set_test::makeGrid(2, 1);
    IndexedTriangleSet target;
    target.allocateVertices(4, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_COLOR);
    std::fill(target.mNormals.get(), target.mNormals.get() + 12, 0.0f);
    target.copyVertices(1, *source, 2, 3);
    EXPECT_EQ(target.mPositions[3], 2.0f); // source vertex 2 at x = 2
    EXPECT_EQ(target.mNormals[4], 1.0f);
    EXPECT_EQ(target.mNormals[1], 0.0f); // vertex 0 untouched

    testutil::CaptureLogSink sink;
    target.copyVertices(2, *source, 0, 3);
    EXPECT_TRUE(sink.contains("Error: Vertex copy"));
    EXPECT_EQ(target.mPositions[6], 0.0f); // x of source vertex 0 was not copied to vertex 2
}
