#pragma once
// Two-dimensional simplex noise for the procedural placement masks: three corners per skewed cell,
// eight gradient directions, a kernel radius of 0.5 and a final scale of 40. The caller supplies
// the permutation, so every mask seed gives its own pattern.
#include <cstdint>

// perm: a permutation of 0 to 255 followed by a copy of itself (512 bytes). The result lies in
// about [-1, 1]; it is 0 at every lattice corner of the skewed grid, the origin included.
float simplexNoise2D(float x, float y, const uint8_t* perm);
