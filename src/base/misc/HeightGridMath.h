#pragma once
// Numeric helpers of terrain sculpting, foliage and placement tools, density maps and brushes:
// square 16-bit height grids with triangle interpolation, hashed lattice noise, a Gaussian brush
// falloff and kernel, and the cell square under a brush. Pure functions of their arguments except
// where a line says that they write a grid or a weight array; results are stored in users' files,
// so the arithmetic follows the documented formulas exactly.
//
// A height grid is size x size raw heights, row-major with x as the column: (x, z) is at x + size*z.
// Cell (ix, iz) is split along the diagonal from (ix + 1, iz) to (ix, iz + 1); the lower triangle
// holds (ix, iz), the upper (ix + 1, iz + 1).
#include <cstdint>
#include <vector>

#include "base/misc/Vector3.h"

namespace MathUtil
{
// Raw height at (x, z) times scale, interpolated over the containing triangle; 0 outside
// [0, size - 1] in either direction.
float sampleHeightU16(const uint16_t* grid, uint32_t size, float scale, float x, float z);
// Adds amount (world units) at (x, z), spread over the containing triangle's corners with the
// sample weights; raw values stay within 0 to 65535. 0 <= x, z <= size - 1.
void addHeightU16(uint16_t* grid, uint32_t size, float scale, float x, float z, float amount);
// Unnormalised normal at a grid vertex: the sum of its six triangle normals, neighbours clamped
// to the grid.
void getGridVertexNormalU16(const uint16_t* grid, uint32_t size, float heightFactor, float cellSize, uint32_t column,
                            uint32_t row, Vector3& out);
// The corner normals of the containing triangle blended with the sample weights (not normalised);
// (0, 1, 0) outside the grid.
void getHeightNormalU16(const uint16_t* grid, uint32_t size, float heightFactor, float cellSize, float x, float z,
                        Vector3& out);

// Lattice hash of a key, in [0, 2^31).
uint32_t hashLattice(int32_t key);
// Bilinear value noise summed over octaves (amplitude times persistence, frequency doubled each
// octave); in (-1, 1]. octaves >= 1.
float fractalValueNoise2D(float x, float y, float persistence, uint32_t octaves, int32_t seed);
// Adds weight, split bilinearly over the four lattice corners of (x, y), to the variants the
// corners' hashes choose among 0 to maxIndex.
void addVariantVotes(float* weights, float x, float y, uint32_t maxIndex, float weight, int32_t seed);
// The variant (0 to count - 1) with the largest vote of three octaves at (x * scale, z * scale);
// weights is the caller's zeroed array of count floats. With fewer than two variants returns 0
// without touching it.
uint32_t pickVariantByNoise(float* weights, uint32_t count, uint32_t x, uint32_t z, float scale, int32_t seed);
// values[0] below two variants, else the value of the variant picked by noise (at most 4).
uint32_t pickVariantValue(uint32_t count, const uint32_t* values, uint32_t x, uint32_t z, float scale, int32_t seed);

// Brush weight at a normalised distance (0 centre, 1 radius): a flat core up to hardness, then a
// Gaussian falling to exactly 0 at the radius.
double gaussianFalloff(double hardness, double distance);
// n x n kernel (n = size, or size + 1 when even) of the 2D Gaussian, normalised to sum 1.
void createGaussianKernel2D(std::vector<std::vector<float>>& outRows, uint32_t size, float sigma);
// The square of whole cells covering the rectangle.
void getCoveringCellSquare(float minX, float minZ, float maxX, float maxZ, int32_t& outX0, int32_t& outZ0,
                           int32_t& outSize);
}
