#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/TriangleSetBuilder.h"

namespace triangle_set_builder_test
{
TriangleSetBuilder::Vertex zeroVertex()
{
    TriangleSetBuilder::Vertex v;
    std::memset(&v, 0, sizeof(v));
    v.tangent[0] = 1.0f;
    v.tangent[3] = 1.0f;
    return v;
}

// The sorted corner positions and colours of a subset's triangles.
std::vector<std::vector<float>> cornerData(const IndexedTriangleSet& set, uint32_t subset)
{
    const IndexedTriangleSet::Subset& s = *set.getSubset(subset);
    std::vector<std::vector<float>> triangles;
    for (uint32_t i = s.firstIndex; i < s.firstIndex + s.numIndices; i += 3)
    {
        std::vector<float> data;
        for (uint32_t c = 0; c < 3; ++c)
        {
            const uint32_t v = set.getIndex(i + c);
            data.insert(data.end(), &set.mPositions[3 * v], &set.mPositions[3 * v + 3]);
            data.insert(data.end(), &set.mColors[4 * v], &set.mColors[4 * v + 4]);
        }
        triangles.push_back(data);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

TriangleSetBuilder::Triangle triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t material = 0, bool keep = true)
{
    return TriangleSetBuilder::Triangle{{a, b, c}, material, keep};
}
}

TEST(TriangleSetBuilder, WeldsOnlyWithinEachFieldsTolerance)
{
    using triangle_set_builder_test::zeroVertex;
    struct Case
    {
        const char* what;
        std::function<void(TriangleSetBuilder::Vertex&)> change;
        bool welded;
    };
    const Case cases[] = {
        {"position 5e-5 apart", [](TriangleSetBuilder::Vertex& v) { v.position[0] += 5e-5f; }, true},
        {"position 2e-4 apart", [](TriangleSetBuilder::Vertex& v) { v.position[0] += 2e-4f; }, false},
        {"colour 5e-4 apart", [](TriangleSetBuilder::Vertex& v) { v.color[2] += 5e-4f; }, true},
        {"uv set 3 apart", [](TriangleSetBuilder::Vertex& v) { v.uv[3][1] += 1e-3f; }, false},
        {"opposite tangents", [](TriangleSetBuilder::Vertex& v) { v.tangent[0] = -1.0f; }, false},
        {"handedness", [](TriangleSetBuilder::Vertex& v) { v.tangent[3] = -1.0f; }, false},
        {"bone byte", [](TriangleSetBuilder::Vertex& v) { v.blendIndices[2] = 1; }, false},
        {"generic 5e-6 apart", [](TriangleSetBuilder::Vertex& v) { v.generic += 5e-6f; }, true},
    };
    for (const Case& c : cases)
    {
        TriangleSetBuilder builder;
        builder.mVertices = {zeroVertex(), zeroVertex(), zeroVertex(), zeroVertex()};
        builder.mVertices[1].position[1] = 1.0f;
        builder.mVertices[2].position[2] = 1.0f;
        builder.mVertices[3] = builder.mVertices[0];
        c.change(builder.mVertices[3]);
        builder.mTriangles = {triangle_set_builder_test::triangle(0, 1, 2), triangle_set_builder_test::triangle(3, 1, 2)};
        builder.mergeVertices();
        EXPECT_EQ(builder.mVertices.size(), c.welded ? 3u : 4u) << c.what;
        EXPECT_EQ(builder.mTriangles[1].indices[0] == builder.mTriangles[0].indices[0], c.welded) << c.what;
    }
}

TEST(TriangleSetBuilder, WeldSumsTangentsAndDropsUnkeptTriangles)
{
    TriangleSetBuilder builder;
    auto v = triangle_set_builder_test::zeroVertex();
    builder.mVertices.assign(6, v);
    for (uint32_t i = 0; i < 6; ++i)
        builder.mVertices[i].position[0] = static_cast<float>(i);
    // Vertex 4 sits on vertex 0 with its tangent turned by 60 degrees: welded, summed, normalised.
    builder.mVertices[4] = builder.mVertices[0];
    builder.mVertices[4].tangent[0] = 0.5f;
    builder.mVertices[4].tangent[1] = std::sqrt(3.0f) / 2.0f;
    builder.mTriangles = {triangle_set_builder_test::triangle(4, 1, 2), triangle_set_builder_test::triangle(2, 3, 5, 0, false),
                          triangle_set_builder_test::triangle(0, 3, 2)};
    builder.mergeVertices();

    // Vertex 5 was only used by the dropped triangle; vertex 4 merged into 0.
    ASSERT_EQ(builder.mVertices.size(), 4u);
    ASSERT_EQ(builder.mTriangles.size(), 2u);
    const uint32_t expected[2][3] = {{0, 1, 2}, {0, 3, 2}};
    for (uint32_t t = 0; t < 2; ++t)
    {
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(builder.mTriangles[t].indices[c], expected[t][c]) << t << " " << c;
    }
    const float* tangent = builder.mVertices[0].tangent;
    EXPECT_NEAR(tangent[0], std::cos(0.5235988f), 1e-5f);
    EXPECT_NEAR(tangent[1], std::sin(0.5235988f), 1e-5f);
    EXPECT_EQ(tangent[3], 1.0f);
    EXPECT_EQ(builder.mVertices[3].position[0], 3.0f);
}

TEST(TriangleSetBuilder, SubsetsFollowMaterialOrderAndWeightsAreNormalised)
{
    TriangleSetBuilder builder(TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_UV0);
    auto v = triangle_set_builder_test::zeroVertex();
    builder.mVertices.assign(6, v);
    const float weights[4] = {2, 1, 1, 0};
    std::memcpy(builder.mVertices[1].blendWeights, weights, sizeof(weights));
    builder.mVertices[1].blendIndices[0] = 7;
    for (uint32_t i = 0; i < 6; ++i)
    {
        builder.mVertices[i].position[0] = static_cast<float>(i % 2);
        builder.mVertices[i].position[2] = static_cast<float>(i / 2);
        builder.mVertices[i].uv[0][0] = static_cast<float>(i % 2) * 0.25f;
        builder.mVertices[i].uv[0][1] = static_cast<float>(i / 2) * 0.25f;
    }
    builder.mTriangles = {triangle_set_builder_test::triangle(2, 3, 4, 5), triangle_set_builder_test::triangle(0, 1, 2, 2),
                          triangle_set_builder_test::triangle(1, 3, 2, 5)};
    auto set = builder.createIndexedTriangleSet();

    ASSERT_EQ(set->getNumSubsets(), 2u);
    const IndexedTriangleSet::Subset& first = *set->getSubset(0);
    const IndexedTriangleSet::Subset& second = *set->getSubset(1);
    EXPECT_EQ(first.firstIndex, 0u);
    EXPECT_EQ(first.numIndices, 3u);
    EXPECT_EQ(first.firstVertex, 0u);
    EXPECT_EQ(first.numVertices, 3u);
    EXPECT_EQ(second.firstIndex, 3u);
    EXPECT_EQ(second.numIndices, 6u);
    EXPECT_EQ(second.firstVertex, 1u);
    EXPECT_EQ(second.numVertices, 4u);
    EXPECT_NEAR(first.uvDensity[0], 0.25f, 1e-6f);
    EXPECT_EQ(first.uvDensity[1], 0.0f);
    // Within a material the triangles are sorted by their indices.
    const uint32_t expectedIndices[9] = {0, 1, 2, 1, 3, 2, 2, 3, 4};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(set->getIndex(i), expectedIndices[i]) << i;

    EXPECT_FLOAT_EQ(set->mBlendWeights[4], 0.5f);
    EXPECT_FLOAT_EQ(set->mBlendWeights[5], 0.25f);
    EXPECT_FLOAT_EQ(set->mBlendWeights[6], 0.25f);
    EXPECT_EQ(set->mBlendWeights[7], 0.0f);
    EXPECT_EQ(set->mBlendWeights[0], 0.0f); // all-zero weights stay zero
    EXPECT_EQ(set->mBlendIndices[4], 7);
    EXPECT_FALSE(set->mIsOptimized);

    TriangleSetBuilder empty;
    auto nothing = empty.createIndexedTriangleSet();
    EXPECT_EQ(nothing->mNumVertices, 0u);
    EXPECT_EQ(nothing->mNumIndices, 0u);
    EXPECT_EQ(nothing->getNumSubsets(), 0u);
}

TEST(TriangleSetBuilder, RoundTripThroughSplitAndWeldRestoresTheMesh)
{
    // Two subsets of a small strip with normals and colours; built back unchanged apart from the
    // sorted triangle order within each subset.
    IndexedTriangleSet source;
    const uint32_t flags = TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_COLOR | TriangleSet::ATTR_UV0;
    source.allocateVertices(6, flags);
    for (uint32_t v = 0; v < 6; ++v)
    {
        const float p[3] = {static_cast<float>(v / 2), static_cast<float>(v % 2), 0.0f};
        std::memcpy(&source.mPositions[3 * v], p, sizeof(p));
        const float n[3] = {0, 0, 1};
        std::memcpy(&source.mNormals[3 * v], n, sizeof(n));
        const float c[4] = {0.1f * static_cast<float>(v), 0.5f, 0.5f, 1.0f};
        std::memcpy(&source.mColors[4 * v], c, sizeof(c));
        source.mUvs[0][2 * v] = p[0];
        source.mUvs[0][2 * v + 1] = p[1];
    }
    const uint32_t indices[12] = {2, 3, 4, 0, 1, 2, 1, 3, 2, 3, 5, 4};
    source.allocateIndices(12);
    for (uint32_t i = 0; i < 12; ++i)
        source.setIndex(indices[i], i);
    source.allocateSubsets(2);
    source.setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, 5, 0, 6, 0.0f, 0.0f, 0.0f, 0.0f));
    source.setSubset(1, std::make_unique<IndexedTriangleSet::Subset>(1, 5, 6, 6, 0.0f, 0.0f, 0.0f, 0.0f));

    for (const bool splitAndWeld : {false, true})
    {
        TriangleSetBuilder builder(flags);
        builder.addTriangleSet(source);
        if (splitAndWeld)
        {
            builder.splitVertices();
            EXPECT_EQ(builder.mVertices.size(), 12u);
            builder.mergeVertices();
        }
        auto built = builder.createIndexedTriangleSet();
        ASSERT_EQ(built->mNumVertices, 6u) << splitAndWeld;
        ASSERT_EQ(built->getNumSubsets(), 2u);
        if (!splitAndWeld)
        {
            EXPECT_EQ(std::memcmp(built->mPositions.get(), source.mPositions.get(), 18 * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(built->mColors.get(), source.mColors.get(), 24 * sizeof(float)), 0);
            const uint32_t sorted[12] = {0, 1, 2, 2, 3, 4, 1, 3, 2, 3, 5, 4};
            for (uint32_t i = 0; i < 12; ++i)
                EXPECT_EQ(built->getIndex(i), sorted[i]) << i;
        }
        // Either way each subset holds the same triangles (by corner positions and colours).
        for (uint32_t s = 0; s < 2; ++s)
        {
            EXPECT_EQ(triangle_set_builder_test::cornerData(*built, s), triangle_set_builder_test::cornerData(source, s))
                << splitAndWeld << " subset " << s;
        }
        EXPECT_NEAR(built->getSubset(1)->uvDensity[0], 1.0f, 1e-6f);
    }
}

TEST(TriangleSetBuilder, ComputeTangentsFollowsTheUvDirection)
{
    TriangleSetBuilder builder(TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0 | TriangleSet::ATTR_TANGENT);
    auto v = triangle_set_builder_test::zeroVertex();
    builder.mVertices.assign(3, v);
    const float positions[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        builder.mVertices[i].position[0] = positions[i][0];
        builder.mVertices[i].position[2] = positions[i][1];
        builder.mVertices[i].normal[1] = 1.0f;
        builder.mVertices[i].uv[0][0] = positions[i][0];
        builder.mVertices[i].uv[0][1] = positions[i][1];
        builder.mVertices[i].tangent[0] = 0.0f;
    }
    builder.mTriangles = {triangle_set_builder_test::triangle(0, 2, 1)};
    builder.computeTangents();
    auto set = builder.createIndexedTriangleSet();
    EXPECT_NEAR(set->mTangents[0], 1.0f, 1e-5f); // u runs along x
    EXPECT_NEAR(std::fabs(set->mTangents[3]), 1.0f, 1e-5f);
}
