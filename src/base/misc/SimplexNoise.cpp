#include "base/misc/SimplexNoise.h"

namespace simplex_noise_detail
{
constexpr float SKEW = 0.3660254f;      // (sqrt 3 - 1) / 2
constexpr float UNSKEW = 0.21132487f;   // (3 - sqrt 3) / 6
constexpr float LAST_CORNER = 0.57735026f; // 1 - 2 x UNSKEW: the far corner (1, 1)

// Truncation that rounds values below 0 down, an exact negative integer included (it gives one
// less); the cell choice of the pattern depends on this.
inline int32_t floorToInt(float v)
{
    const int32_t t = static_cast<int32_t>(v);
    return v < 0.0f ? t - 1 : t;
}

inline float gradient(uint8_t hash, float dx, float dy)
{
    const bool swap = (hash & 4u) != 0;
    const float u = swap ? dy : dx;
    const float v = swap ? dx : dy;
    return ((hash & 1u) ? -u : u) + ((hash & 2u) ? -2.0f * v : 2.0f * v);
}

inline float corner(uint8_t hash, float dx, float dy)
{
    float r = 0.5f - dx * dx - dy * dy;
    if (r < 0.0f)
        return 0.0f;
    r *= r;
    return r * r * gradient(hash, dx, dy);
}
}

float simplexNoise2D(float x, float y, const uint8_t* perm)
{
    using namespace simplex_noise_detail;
    const float s = (x + y) * SKEW;
    const int32_t i = floorToInt(x + s);
    const int32_t j = floorToInt(y + s);
    const float t = static_cast<float>(i + j) * UNSKEW;
    const float x0 = x - (static_cast<float>(i) - t);
    const float y0 = y - (static_cast<float>(j) - t);

    const int32_t i1 = x0 > y0 ? 1 : 0;
    const int32_t j1 = 1 - i1;
    const float x1 = x0 - static_cast<float>(i1) + UNSKEW;
    const float y1 = y0 - static_cast<float>(j1) + UNSKEW;
    const float x2 = x0 - LAST_CORNER;
    const float y2 = y0 - LAST_CORNER;

    const uint32_t ii = static_cast<uint32_t>(i) & 255u;
    const uint32_t jj = static_cast<uint32_t>(j) & 255u;
    const uint8_t h0 = perm[ii + perm[jj]];
    const uint8_t h1 = perm[ii + i1 + perm[jj + j1]];
    const uint8_t h2 = perm[ii + 1 + perm[jj + 1]];

    return 40.0f * (corner(h0, x0, y0) + corner(h1, x1, y1) + corner(h2, x2, y2));
}
