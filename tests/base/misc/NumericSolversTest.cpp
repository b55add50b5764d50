#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/misc/NumericSolvers.h"

TEST(NumericSolvers, CubicRootsInBranchOrder)
{
    struct Case
    {
        double coefficients[4];
        std::vector<double> roots;
    };
    const Case cases[] = {
        {{-6, 11, -6, 1}, {3, 2, 1}},       // three distinct roots, trigonometric branch
        {{0, 0, 0, 1}, {0}},                // triple root
        {{-2, 0, 0, 2}, {1}},               // one real root
        {{2, -3, 0, 1}, {-2, 1}},           // (x - 1)^2 (x + 2): a double root
        {{-24, 26, -9, 1}, {4, 3, 2}},
    };
    for (const Case& c : cases)
    {
        double roots[3] = {};
        const uint32_t count = MathUtil::solveCubic(c.coefficients, roots);
        ASSERT_EQ(count, c.roots.size()) << c.coefficients[0];
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_NEAR(roots[i], c.roots[i], 1e-7) << c.coefficients[0] << " root " << i;
    }
}

TEST(NumericSolvers, QuarticRootsInBranchOrder)
{
    struct Case
    {
        double coefficients[5];
        std::vector<double> roots;
    };
    const Case cases[] = {
        {{24, -50, 35, -10, 1}, {2, 1, 4, 3}},
        {{1, 0, -2, 0, 1}, {-1, 1}},  // double roots: u is 0
        {{-1, 0, 0, 0, 1}, {1, -1}},
        {{4, 0, -5, 0, 1}, {-1, -2, 2, 1}},
        {{1, 0, 0, 0, 1}, {}},        // no real roots
        {{0, -1, 0, 0, 1}, {1, 0}},   // r = 0: the roots of the cubic, then 0
    };
    for (const Case& c : cases)
    {
        double roots[4] = {};
        const uint32_t count = MathUtil::solveQuartic(c.coefficients, roots);
        ASSERT_EQ(count, c.roots.size()) << c.coefficients[0];
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_NEAR(roots[i], c.roots[i], 1e-6) << c.coefficients[0] << " root " << i;
    }
}

TEST(NumericSolvers, LuSolvesAndReportsSingularMatrices)
{
    // Column-major 3x3: rows (2, 1, 1), (4, -6, 0), (-2, 7, 2); the solution of A x = (5, -2, 9)
    // is (1, 1, 2).
    const float a[9] = {2, 4, -2, 1, -6, 7, 1, 0, 2};
    float lu[9];
    float scales[3];
    uint32_t permutation[3];
    ASSERT_TRUE(MathUtil::decomposeLU(3, a, scales, lu, permutation));
    float x[3] = {5, -2, 9};
    MathUtil::solveLU(3, lu, permutation, x, x);
    EXPECT_NEAR(x[0], 1.0f, 1e-5f);
    EXPECT_NEAR(x[1], 1.0f, 1e-5f);
    EXPECT_NEAR(x[2], 2.0f, 1e-5f);

    // A right-hand side with leading zeros takes the skipping path of the forward substitution.
    float zeros[3] = {0, 0, 4};
    float solution[3];
    MathUtil::solveLU(3, lu, permutation, zeros, solution);
    const float check0 = 2 * solution[0] + 1 * solution[1] + 1 * solution[2];
    const float check2 = -2 * solution[0] + 7 * solution[1] + 2 * solution[2];
    EXPECT_NEAR(check0, 0.0f, 1e-5f);
    EXPECT_NEAR(check2, 4.0f, 1e-5f);

    float singular[4] = {1, 2, 2, 4};
    ASSERT_FALSE(MathUtil::decomposeLU(2, singular, scales, singular, permutation));
    EXPECT_EQ(singular[1 + 2 * 1], 1e-20f);
    float rhs[2] = {1, 3};
    MathUtil::solveLU(2, singular, permutation, rhs, rhs);
    EXPECT_GT(std::fabs(rhs[1]), 1e10f);
}

TEST(NumericSolvers, QrLeastSquares)
{
    // Eight rows, six unknowns; the system is consistent, so least squares recovers it exactly.
    const uint32_t n = 8;
    const float expected[6] = {1, -2, 0.5f, 3, -1, 2};
    std::vector<float> a(n * 6);
    std::vector<float> b(n, 0.0f);
    for (uint32_t r = 0; r < n; ++r)
    {
        for (uint32_t c = 0; c < 6; ++c)
        {
            const float v = static_cast<float>(((r + 1) * (c + 2) * 7) % 11) - 5.0f + (r == c ? 4.0f : 0.0f);
            a[r + n * c] = v;
            b[r] += v * expected[c];
        }
    }
    std::vector<float> qr(n * 6);
    float diagonal[6];
    ASSERT_TRUE(MathUtil::decomposeQR(n, a.data(), qr.data(), diagonal));
    std::vector<float> x(n);
    MathUtil::solveQR(n, qr.data(), diagonal, b.data(), x.data());
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(x[i], expected[i], 1e-4f) << i;

    // In place, too.
    ASSERT_TRUE(MathUtil::decomposeQR(n, a.data(), a.data(), diagonal));
    MathUtil::solveQR(n, a.data(), diagonal, b.data(), b.data());
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(b[i], expected[i], 1e-4f) << i;

    std::vector<float> zeroColumn(n * 6, 1.0f);
    for (uint32_t r = 0; r < n; ++r)
        zeroColumn[r + n * 0] = static_cast<float>(r);
    for (uint32_t r = 0; r < n; ++r)
        zeroColumn[r + n * 3] = 0.0f;
    EXPECT_FALSE(MathUtil::decomposeQR(n, zeroColumn.data(), zeroColumn.data(), diagonal));

    // Fewer rows than columns: the columns past the rows have no norm.
    std::vector<float> wide(4 * 6, 1.0f);
    EXPECT_FALSE(MathUtil::decomposeQR(4, wide.data(), wide.data(), diagonal));
}
