#pragma once
// Small meshes shared by the scene graph and scene file tests.
#include <cstdint>
#include <memory>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/misc/IndexedTriangleSet.h"

namespace testutil
{
// One triangle (-size,0,0) (size,0,0) (0,0,size) in a single subset, with the given vertex attribute
// flags and `size` as its bounding radius: equal arguments give equal content.
inline IndexedTriangleSetGeometry* makeTriangleGeometry(const char* name, float size = 1.0f, uint32_t flags = 0)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(3, flags);
    const float positions[9] = {-size, 0, 0, size, 0, 0, 0, 0, size};
    for (int i = 0; i < 9; ++i)
        set->mPositions[i] = positions[i];
    set->allocateIndices(3);
    for (uint32_t i = 0; i < 3; ++i)
        set->setIndex(i, i);
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, 3, 0, 3, 0.0f, 0.0f, 0.0f, 0.0f));
    return new IndexedTriangleSetGeometry(name, std::move(set), Vector3(), size, 0, nullptr);
}
} // namespace testutil
