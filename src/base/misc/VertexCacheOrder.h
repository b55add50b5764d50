#pragma once
// Reorders the triangles of one subset so that the GPU's post-transform vertex cache is hit more
// often: a simulated least-recently-used cache of 64 vertices scores every vertex by its cache
// position and by how many triangles still wait for it, and the best-scoring triangle goes next.
// Each triangle keeps its three indices in their corner order; only the triangle order changes.
// Every index must lie in [firstVertex, firstVertex + vertexCount); output is a separate array of
// 3 x triangleCount entries. Roughly linear in the triangle count times the cache size.
#include <cstdint>

void reorderTrianglesForVertexCache16(uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                                      const uint16_t* indices, uint16_t* outIndices);
void reorderTrianglesForVertexCache32(uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount,
                                      const uint32_t* indices, uint32_t* outIndices);

