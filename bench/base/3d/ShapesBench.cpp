#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/VertexEncoding.h"
#include "base/misc/IndexedTriangleSet.h"

namespace shapes_bench
{
// A million vertices on a wavy 1000 x 1000 grid with normals, tangents and one UV set: the common
// 20-byte vertex.
std::unique_ptr<IndexedTriangleSet> makeGrid(uint32_t side)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(side * side, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0 | TriangleSet::ATTR_TANGENT);
    for (uint32_t z = 0; z < side; ++z)
    {
        for (uint32_t x = 0; x < side; ++x)
        {
            uint32_t i = z * side + x;
            float fx = static_cast<float>(x) * 0.1f;
            float fz = static_cast<float>(z) * 0.1f;
            set->mPositions[3 * i] = fx;
            set->mPositions[3 * i + 1] = std::sin(fx) * std::cos(fz);
            set->mPositions[3 * i + 2] = fz;
            set->mNormals[3 * i] = 0.0f;
            set->mNormals[3 * i + 1] = 1.0f;
            set->mNormals[3 * i + 2] = 0.0f;
            set->mTangents[4 * i] = 1.0f;
            set->mTangents[4 * i + 1] = 0.0f;
            set->mTangents[4 * i + 2] = 0.0f;
            set->mTangents[4 * i + 3] = (x & 1) != 0 ? -1.0f : 1.0f;
            set->mUvs[0][2 * i] = static_cast<float>(x) / static_cast<float>(side);
            set->mUvs[0][2 * i + 1] = static_cast<float>(z) / static_cast<float>(side);
        }
    }
    return set;
}
}

// Quantising and interleaving 1,000,000 vertices into one compact stream.
static void BM_VertexEncodingMillionVertices(benchmark::State& state)
{
    std::unique_ptr<IndexedTriangleSet> set = shapes_bench::makeGrid(1000);
    const uint32_t format = computeVertexFormat(set->mAttributeFlags);
    const uint32_t stride = computeVertexStride(format, false);
    std::vector<uint8_t> out(static_cast<size_t>(set->mNumVertices) * stride);
    Vector3 bmin, bmax, centre;
    set->getBounds(bmin, bmax);
    float scale = 0.0f;
    computeQuantisation(bmin, bmax, false, 0.0f, centre, scale);
    const float uvScale = set->getUVScale();
    for (auto _ : state)
    {
        set->writeVertexStream(set->mPositions.get(), set->mNormals.get(), out.data(), format, false, centre, scale,
                               uvScale);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * set->mNumVertices);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_VertexEncodingMillionVertices)->Unit(benchmark::kMillisecond);

// Looking up shared materials among 1,000 cached ones by description, as scene loading does.
static void BM_MaterialLookup(benchmark::State& state)
{
    MaterialManager& manager = MaterialManager::getInstance();
    std::vector<MaterialDesc> descs(1000);
    std::vector<QsMaterial*> held;
    for (uint32_t i = 0; i < descs.size(); ++i)
    {
        descs[i].bumpDepth = 0.001f * static_cast<float>(i);
        descs[i].reflectionScaling = static_cast<float>(i % 7);
        held.push_back(manager.getMaterial(descs[i]));
    }
    uint32_t next = 0;
    for (auto _ : state)
    {
        QsMaterial* material = manager.getMaterial(descs[next]);
        benchmark::DoNotOptimize(material);
        material->release();
        next = (next + 617) % static_cast<uint32_t>(descs.size());
    }
    for (QsMaterial* material : held)
        material->release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MaterialLookup);
