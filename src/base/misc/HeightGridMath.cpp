#include "base/misc/HeightGridMath.h"

#include <cmath>

namespace height_grid_math_detail
{
inline float rawHeight(const uint16_t* grid, uint32_t size, uint32_t x, uint32_t z)
{
    return static_cast<float>(grid[x + size * z]);
}

// The containing triangle of (x, z): three corners with their interpolation weights.
struct TriangleCorners
{
    uint32_t x[3];
    uint32_t z[3];
    float weight[3];
    bool upper;
};

inline void getTriangleCorners(uint32_t size, float x, float z, TriangleCorners& out)
{
    uint32_t ix = static_cast<uint32_t>(std::floor(x));
    uint32_t iz = static_cast<uint32_t>(std::floor(z));
    uint32_t ix1 = ix + 1 < size - 1 ? ix + 1 : size - 1;
    uint32_t iz1 = iz + 1 < size - 1 ? iz + 1 : size - 1;
    float fx = x - static_cast<float>(ix);
    float fz = z - static_cast<float>(iz);
    if (fx + fz > 1.0f)
    {
        out = TriangleCorners{{ix1, ix1, ix}, {iz1, iz, iz1}, {fx + fz - 1.0f, 1.0f - fz, 1.0f - fx}, true};
    }
    else
    {
        out = TriangleCorners{{ix, ix, ix1}, {iz, iz1, iz}, {1.0f - fx - fz, fz, fx}, false};
    }
}

inline bool isOutside(uint32_t size, float x, float z)
{
    float last = static_cast<float>(size) - 1.0f;
    return size == 0 || !(x >= 0.0f) || !(z >= 0.0f) || x > last || z > last;
}

// The key of lattice point (ix, iy) for a seed, in wrapping 32-bit arithmetic.
inline uint32_t latticeKey(int32_t seed, int32_t ix, int32_t iy)
{
    return uint32_t(seed) * 97u + uint32_t(iy) * 57u + uint32_t(ix);
}

constexpr float TWO_POW_MINUS_30 = 9.31322574615478515625e-10f;
constexpr float TWO_POW_MINUS_31 = 4.656612873077392578125e-10f;
}

float MathUtil::sampleHeightU16(const uint16_t* grid, uint32_t size, float scale, float x, float z)
{
    using namespace height_grid_math_detail;
    if (isOutside(size, x, z))
        return 0.0f;
    TriangleCorners c;
    getTriangleCorners(size, x, z, c);
    float h0 = rawHeight(grid, size, c.x[0], c.z[0]);
    float h1 = rawHeight(grid, size, c.x[1], c.z[1]);
    float h2 = rawHeight(grid, size, c.x[2], c.z[2]);
    return (h0 * c.weight[0] + h1 * c.weight[1] + h2 * c.weight[2]) * scale;
}

void MathUtil::addHeightU16(uint16_t* grid, uint32_t size, float scale, float x, float z, float amount)
{
    using namespace height_grid_math_detail;
    // A zero scale has no raw equivalent of a world height; the grid stays as it is.
    if (scale == 0.0f || isOutside(size, x, z))
        return;
    TriangleCorners c;
    getTriangleCorners(size, x, z, c);
    for (int i = 0; i < 3; ++i)
    {
        uint16_t& raw = grid[c.x[i] + size * c.z[i]];
        float world = static_cast<float>(raw) * scale + amount * c.weight[i];
        float value = (world > 0.0f ? world : 0.0f) / scale;
        if (!(value > 0.0f))
            raw = 0;
        else if (value >= 65535.0f)
            raw = 65535;
        else
            raw = static_cast<uint16_t>(value);
    }
}

void MathUtil::getGridVertexNormalU16(const uint16_t* grid, uint32_t size, float heightFactor, float cellSize,
                                     uint32_t column, uint32_t row, Vector3& out)
{
    using height_grid_math_detail::rawHeight;
    uint32_t last = size - 1;
    uint32_t left = column > 0 ? column - 1 : 0;
    uint32_t right = column < last ? column + 1 : last;
    uint32_t up = row > 0 ? row - 1 : 0;
    uint32_t down = row < last ? row + 1 : last;
    float hLeft = rawHeight(grid, size, left, row);
    float hRight = rawHeight(grid, size, right, row);
    float hUp = rawHeight(grid, size, column, up);
    float hDown = rawHeight(grid, size, column, down);
    float hUpRight = rawHeight(grid, size, right, up);
    float hDownLeft = rawHeight(grid, size, left, down);
    out.x = heightFactor * (2.0f * (hLeft - hRight) + (hUp - hUpRight) + (hDownLeft - hDown));
    out.y = 6.0f * cellSize;
    out.z = heightFactor * (2.0f * (hUp - hDown) + (hUpRight - hRight) + (hLeft - hDownLeft));
}

void MathUtil::getHeightNormalU16(const uint16_t* grid, uint32_t size, float heightFactor, float cellSize, float x,
                                  float z, Vector3& out)
{
    using namespace height_grid_math_detail;
    if (isOutside(size, x, z))
    {
        out = Vector3(0.0f, 1.0f, 0.0f);
        return;
    }
    TriangleCorners c;
    getTriangleCorners(size, x, z, c);
    // Blend order of the corners: (ix + 1, iz) first, then (ix, iz + 1), then the triangle's own corner.
    static const int UPPER_ORDER[3] = {1, 2, 0};
    static const int LOWER_ORDER[3] = {2, 1, 0};
    const int* order = c.upper ? UPPER_ORDER : LOWER_ORDER;
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 3; ++k)
    {
        int i = order[k];
        Vector3 n;
        getGridVertexNormalU16(grid, size, heightFactor, cellSize, c.x[i], c.z[i], n);
        sum += n * c.weight[i];
    }
    out = sum;
}

uint32_t MathUtil::hashLattice(int32_t key)
{
    uint32_t m = static_cast<uint32_t>(key);
    uint32_t k = (m << 13) ^ m;
    return (k * (k * k * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
}

float MathUtil::fractalValueNoise2D(float x, float y, float persistence, uint32_t octaves, int32_t seed)
{
    using namespace height_grid_math_detail;
    float amplitude = 1.0f;
    float sum = 0.0f;
    float weightSum = 0.0f;
    for (uint32_t octave = 0; octave < octaves; ++octave)
    {
        float fx0 = std::floor(x);
        float fy0 = std::floor(y);
        int32_t ix = static_cast<int32_t>(fx0);
        int32_t iy = static_cast<int32_t>(fy0);
        float fx = x - fx0;
        float fy = y - fy0;
        uint32_t m = latticeKey(seed, ix, iy);
        auto value = [](uint32_t key) {
            return 1.0f - static_cast<float>(hashLattice(static_cast<int32_t>(key))) * TWO_POW_MINUS_30;
        };
        float v00 = value(m);
        float v10 = value(m + 1);
        float v01 = value(m + 57);
        float v11 = value(m + 58);
        float a = v00 + (v10 - v00) * fx;
        float b = v01 + (v11 - v01) * fx;
        sum += (a + (b - a) * fy) * amplitude;
        weightSum += amplitude;
        amplitude *= persistence;
        x *= 2.0f;
        y *= 2.0f;
    }
    return weightSum != 0.0f ? sum / weightSum : 0.0f;
}

void MathUtil::addVariantVotes(float* weights, float x, float y, uint32_t maxIndex, float weight, int32_t seed)
{
    using namespace height_grid_math_detail;
    float fx0 = std::floor(x);
    float fy0 = std::floor(y);
    float fx = x - fx0;
    float fy = y - fy0;
    uint32_t m = latticeKey(seed, static_cast<int32_t>(fx0), static_cast<int32_t>(fy0));
    const uint32_t keys[4] = {m, m + 57, m + 1, m + 58};
    const float cornerWeights[4] = {(1.0f - fx) * (1.0f - fy), (1.0f - fx) * fy, fx * (1.0f - fy), fx * fy};
    for (int i = 0; i < 4; ++i)
    {
        float u = 1.0f - static_cast<float>(hashLattice(static_cast<int32_t>(keys[i]))) * TWO_POW_MINUS_31;
        uint32_t index = static_cast<uint32_t>(u * static_cast<float>(maxIndex + 1));
        if (index > maxIndex)
            index = maxIndex;
        weights[index] += weight * cornerWeights[i];
    }
}

uint32_t MathUtil::pickVariantByNoise(float* weights, uint32_t count, uint32_t x, uint32_t z, float scale,
                                      int32_t seed)
{
    if (count < 2)
        return 0;
    float fx = static_cast<float>(x) * scale;
    float fz = static_cast<float>(z) * scale;
    addVariantVotes(weights, fx, fz, count - 1, 1.0f, seed);
    addVariantVotes(weights, 2.0f * fx, 2.0f * fz, count - 1, 0.6f, seed);
    addVariantVotes(weights, 4.0f * fx, 4.0f * fz, count - 1, 0.3f, seed);
    uint32_t best = 0;
    for (uint32_t i = 1; i < count; ++i)
        if (weights[i] > weights[best])
            best = i;
    return best;
}

uint32_t MathUtil::pickVariantValue(uint32_t count, const uint32_t* values, uint32_t x, uint32_t z, float scale,
                                    int32_t seed)
{
    if (count < 2)
        return values[0];
    // The local weight table holds 4 variants; more are never offered.
    if (count > 4)
        count = 4;
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return values[pickVariantByNoise(weights, count, x, z, scale, seed)];
}

double MathUtil::gaussianFalloff(double hardness, double distance)
{
    constexpr double PHI0 = 0.39894228040143265;
    static const double offset = PHI0 * std::exp(-4.5);
    if (distance <= hardness)
        return PHI0 - offset;
    if (distance >= 1.0)
        return 0.0;
    double c = (distance - hardness) / (1.0 - hardness);
    return PHI0 * std::exp(-4.5 * c * c) - offset;
}

void MathUtil::createGaussianKernel2D(std::vector<std::vector<float>>& outRows, uint32_t size, float sigma)
{
    uint32_t n = (size % 2 == 0) ? size + 1 : size;
    int32_t half = static_cast<int32_t>(n / 2);
    outRows.assign(n, std::vector<float>(n, 0.0f));
    float twoSigmaSq = 2.0f * sigma * sigma;
    float norm = 6.2831855f * sigma * sigma;
    float total = 0.0f;
    for (int32_t y = -half; y <= half; ++y)
    {
        for (int32_t x = -half; x <= half; ++x)
        {
            float v = std::exp(-static_cast<float>(x * x + y * y) / twoSigmaSq) / norm;
            outRows[y + half][x + half] = v;
            total += v;
        }
    }
    if (total > 0.0f)
        for (std::vector<float>& row : outRows)
            for (float& v : row)
                v /= total;
}

void MathUtil::getCoveringCellSquare(float minX, float minZ, float maxX, float maxZ, int32_t& outX0, int32_t& outZ0,
                                     int32_t& outSize)
{
    outX0 = static_cast<int32_t>(std::floor(minX));
    outZ0 = static_cast<int32_t>(std::floor(minZ));
    int32_t spanX = static_cast<int32_t>(std::ceil(maxX)) - outX0;
    int32_t spanZ = static_cast<int32_t>(std::ceil(maxZ)) - outZ0;
    outSize = (spanX > spanZ ? spanX : spanZ) + 1;
}
