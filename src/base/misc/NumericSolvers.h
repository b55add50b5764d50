#pragma once
// Small dense solvers for spline fitting and geometry. Matrices are float arrays in column-major
// order: element (row r, column c) of a matrix with n rows lies at index r + n * c. Polynomial
// coefficients are doubles, lowest degree first. No allocation, no lock, no log.
#include <cstdint>

namespace MathUtil
{
// Crout LU decomposition with implicit partial pivoting of an n x n matrix. outMatrix may be the
// input. A zero pivot is replaced by 1e-20, the decomposition completes and the result is false.
bool decomposeLU(uint32_t n, const float* input, float* outScales, float* outMatrix, uint32_t* outPermutation);
// Solves with a decomposition of decomposeLU; outSolution may be the right-hand side.
void solveLU(uint32_t n, const float* matrix, const uint32_t* permutation, const float* rhs, float* outSolution);

// Householder QR of an n x 6 matrix (no column pivoting). outMatrix may be the input. False when a
// column is zero (including every column from n on when n < 6).
bool decomposeQR(uint32_t n, const float* input, float* outMatrix, float* outDiagonal);
// Least-squares solution of the n x 6 system in outSolution[0..5]; outSolution holds n floats and
// may be the right-hand side.
void solveQR(uint32_t n, const float* matrix, const float* diagonal, const float* rhs, float* outSolution);

// Real roots of c0 + c1 x + c2 x^2 + c3 x^3 (c3 not 0); returns how many were written (1 to 3).
uint32_t solveCubic(const double coefficients[4], double outRoots[3]);
// Real roots of c0 + ... + c4 x^4 (c4 not 0); returns how many were written (0 to 4).
uint32_t solveQuartic(const double coefficients[5], double outRoots[4]);
}
