#include "base/misc/NumericSolvers.h"

#include <cmath>

namespace numeric_solvers_detail
{
constexpr double ZERO_TOLERANCE = 1e-9;
constexpr double PI = 3.14159265358979323846;

inline bool isZero(double v)
{
    return v > -ZERO_TOLERANCE && v < ZERO_TOLERANCE;
}

inline double signedCbrt(double v)
{
    return v < 0.0 ? -std::cbrt(-v) : std::cbrt(v);
}

// Roots of x^2 + (c1 / c2) x + c0 / c2.
inline uint32_t solveQuadratic(const double c[3], double* outRoots)
{
    const double p = c[1] / (2.0 * c[2]);
    const double q = c[0] / c[2];
    const double D = p * p - q;
    if (isZero(D))
    {
        outRoots[0] = -p;
        return 1;
    }
    if (D < 0.0)
        return 0;
    const double sqrtD = std::sqrt(D);
    outRoots[0] = sqrtD - p;
    outRoots[1] = -sqrtD - p;
    return 2;
}
}

namespace MathUtil
{
bool decomposeLU(uint32_t n, const float* input, float* outScales, float* a, uint32_t* outPermutation)
{
    if (a != input)
    {
        for (uint32_t i = 0; i < n * n; ++i)
            a[i] = input[i];
    }
    auto at = [a, n](uint32_t r, uint32_t c) -> float& { return a[r + n * c]; };

    for (uint32_t i = 0; i < n; ++i)
    {
        float largest = 0.0f;
        for (uint32_t j = 0; j < n; ++j)
            largest = std::fmax(largest, std::fabs(at(i, j)));
        outScales[i] = 1.0f / largest;
    }

    bool regular = true;
    for (uint32_t j = 0; j < n; ++j)
    {
        for (uint32_t k = 0; k < j; ++k)
        {
            float sum = at(k, j);
            for (uint32_t l = 0; l < k; ++l)
                sum -= at(k, l) * at(l, j);
            at(k, j) = sum;
        }
        float best = 0.0f;
        uint32_t pivot = j;
        for (uint32_t k = j; k < n; ++k)
        {
            float sum = at(k, j);
            for (uint32_t l = 0; l < j; ++l)
                sum -= at(k, l) * at(l, j);
            at(k, j) = sum;
            float weight = outScales[k] * std::fabs(sum);
            if (weight >= best)
            {
                best = weight;
                pivot = k;
            }
        }
        if (pivot != j)
        {
            for (uint32_t c = 0; c < n; ++c)
            {
                float t = at(pivot, c);
                at(pivot, c) = at(j, c);
                at(j, c) = t;
            }
            outScales[pivot] = outScales[j];
        }
        outPermutation[j] = pivot;
        if (!(at(j, j) != 0.0f) || at(j, j) != at(j, j))
        {
            at(j, j) = 1e-20f;
            regular = false;
        }
        for (uint32_t k = j + 1; k < n; ++k)
            at(k, j) /= at(j, j);
    }
    return regular;
}

void solveLU(uint32_t n, const float* a, const uint32_t* permutation, const float* rhs, float* x)
{
    if (x != rhs)
    {
        for (uint32_t i = 0; i < n; ++i)
            x[i] = rhs[i];
    }
    auto at = [a, n](uint32_t r, uint32_t c) { return a[r + n * c]; };
    // Forward substitution starts at the first non-zero value: the leading zeros contribute nothing.
    bool started = false;
    uint32_t first = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t ip = permutation[i];
        float sum = x[ip];
        x[ip] = x[i];
        if (started)
        {
            for (uint32_t j = first; j < i; ++j)
                sum -= at(i, j) * x[j];
        }
        else if (sum != 0.0f)
        {
            started = true;
            first = i;
        }
        x[i] = sum;
    }
    for (uint32_t i = n; i-- > 0;)
    {
        float sum = x[i];
        for (uint32_t j = i + 1; j < n; ++j)
            sum -= at(i, j) * x[j];
        x[i] = sum / at(i, i);
    }
}

bool decomposeQR(uint32_t n, const float* input, float* a, float* outDiagonal)
{
    if (a != input)
    {
        for (uint32_t i = 0; i < n * 6; ++i)
            a[i] = input[i];
    }
    auto at = [a, n](uint32_t r, uint32_t c) -> float& { return a[r + n * c]; };
    bool fullRank = true;
    for (uint32_t i = 0; i < 6; ++i)
    {
        // Column norm from row i down, scaled as it goes so that large values do not overflow.
        float norm = 0.0f;
        for (uint32_t k = i; k < n; ++k)
        {
            float v = at(k, i);
            if (norm == 0.0f)
                norm = std::fabs(v);
            else
                norm = std::fabs(norm) * std::sqrt((v / norm) * (v / norm) + 1.0f);
        }
        if (norm != 0.0f)
        {
            if (at(i, i) < 0.0f)
                norm = -norm;
            for (uint32_t k = i; k < n; ++k)
                at(k, i) /= norm;
            at(i, i) += 1.0f;
            for (uint32_t m = i + 1; m < 6; ++m)
            {
                float s = 0.0f;
                for (uint32_t k = i; k < n; ++k)
                    s += at(k, i) * at(k, m);
                s = -s / at(i, i);
                for (uint32_t k = i; k < n; ++k)
                    at(k, m) += s * at(k, i);
            }
        }
        else
        {
            fullRank = false;
        }
        outDiagonal[i] = -norm;
    }
    return fullRank;
}

void solveQR(uint32_t n, const float* a, const float* diagonal, const float* rhs, float* x)
{
    if (x != rhs)
    {
        for (uint32_t i = 0; i < n; ++i)
            x[i] = rhs[i];
    }
    auto at = [a, n](uint32_t r, uint32_t c) { return a[r + n * c]; };
    for (uint32_t i = 0; i < 6; ++i)
    {
        float s = 0.0f;
        for (uint32_t k = i; k < n; ++k)
            s += at(k, i) * x[k];
        s = s * (-1.0f / at(i, i));
        for (uint32_t k = i; k < n; ++k)
            x[k] += s * at(k, i);
    }
    for (uint32_t j = 6; j-- > 0;)
    {
        x[j] /= diagonal[j];
        for (uint32_t k = 0; k < j; ++k)
            x[k] -= at(k, j) * x[j];
    }
}

uint32_t solveCubic(const double coefficients[4], double outRoots[3])
{
    using numeric_solvers_detail::isZero;
    const double A = coefficients[2] / coefficients[3];
    const double B = coefficients[1] / coefficients[3];
    const double C = coefficients[0] / coefficients[3];
    // Substitute x = y - A/3 to remove the quadratic term: y^3 + 3p y + 2q = 0.
    const double sqA = A * A;
    const double p = (B - sqA / 3.0) / 3.0;
    const double q = (2.0 * A * sqA / 27.0 - A * B / 3.0 + C) / 2.0;
    const double cbP = p * p * p;
    const double D = q * q + cbP;

    uint32_t count;
    if (isZero(D))
    {
        if (isZero(q))
        {
            outRoots[0] = 0.0;
            count = 1;
        }
        else
        {
            const double u = numeric_solvers_detail::signedCbrt(-q);
            outRoots[0] = 2.0 * u;
            outRoots[1] = -u;
            count = 2;
        }
    }
    else if (D < 0.0)
    {
        const double phi = std::acos(-q / std::sqrt(-cbP)) / 3.0;
        const double t = 2.0 * std::sqrt(-p);
        outRoots[0] = t * std::cos(phi);
        outRoots[1] = -t * std::cos(phi + numeric_solvers_detail::PI / 3.0);
        outRoots[2] = -t * std::cos(phi - numeric_solvers_detail::PI / 3.0);
        count = 3;
    }
    else
    {
        const double sqrtD = std::sqrt(D);
        outRoots[0] = numeric_solvers_detail::signedCbrt(sqrtD - q) - numeric_solvers_detail::signedCbrt(sqrtD + q);
        count = 1;
    }
    const double shift = A / 3.0;
    for (uint32_t i = 0; i < count; ++i)
        outRoots[i] -= shift;
    return count;
}

uint32_t solveQuartic(const double coefficients[5], double outRoots[4])
{
    using numeric_solvers_detail::isZero;
    const double A = coefficients[3] / coefficients[4];
    const double B = coefficients[2] / coefficients[4];
    const double C = coefficients[1] / coefficients[4];
    const double D = coefficients[0] / coefficients[4];
    // Substitute x = y - A/4 to remove the cubic term: y^4 + p y^2 + q y + r = 0.
    const double sqA = A * A;
    const double p = B - 3.0 * sqA / 8.0;
    const double q = sqA * A / 8.0 - A * B / 2.0 + C;
    const double r = sqA * B / 16.0 - 3.0 * sqA * sqA / 256.0 - A * C / 4.0 + D;

    uint32_t count;
    if (isZero(r))
    {
        const double cubic[4] = {q, p, 0.0, 1.0};
        count = solveCubic(cubic, outRoots);
        outRoots[count++] = 0.0;
    }
    else
    {
        const double resolvent[4] = {r * p / 2.0 - q * q / 8.0, -r, -p / 2.0, 1.0};
        double cubicRoots[3];
        solveCubic(resolvent, cubicRoots);
        const double z = cubicRoots[0];
        double u = z * z - r;
        double v = 2.0 * z - p;
        if (isZero(u))
            u = 0.0;
        else if (u > 0.0)
            u = std::sqrt(u);
        else
            return 0;
        if (isZero(v))
            v = 0.0;
        else if (v > 0.0)
            v = std::sqrt(v);
        else
            return 0;
        const double first[3] = {z - u, q < 0.0 ? -v : v, 1.0};
        count = numeric_solvers_detail::solveQuadratic(first, outRoots);
        const double second[3] = {z + u, q < 0.0 ? v : -v, 1.0};
        count += numeric_solvers_detail::solveQuadratic(second, outRoots + count);
    }
    const double shift = A / 4.0;
    for (uint32_t i = 0; i < count; ++i)
        outRoots[i] -= shift;
    return count;
}
}
