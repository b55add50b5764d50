#include "app/Texmonger/BC6HEncoder.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace bc6h_encoder_detail
{
const uint32_t BC6H_WEIGHTS4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
constexpr uint32_t LARGEST_FINITE_HALF = 0x7BFF;

// The decoder's 16-bit value of a 10-bit end point.
inline uint32_t unquantize10(uint32_t q)
{
    if (q == 0)
        return 0;
    if (q == 1023)
        return 0xFFFF;
    return ((q << 16) + 0x8000) >> 10;
}

// Half bits of a decoded 16-bit interpolation result.
inline uint32_t finishUnsigned(uint32_t v)
{
    return (v * 31) >> 6;
}

inline uint32_t clampHalf(uint16_t h)
{
    if ((h & 0x8000) != 0)
        return 0;
    if ((h & 0x7C00) == 0x7C00)
        return (h & 0x3FF) != 0 ? 0 : LARGEST_FINITE_HALF;
    return h;
}

// The 10-bit value whose decoded half is nearest to the wanted 16-bit value.
uint32_t quantize10(float v)
{
    float q = std::floor((v - 32.0f) / 64.0f);
    uint32_t best = 0;
    float bestError = 1e30f;
    for (float c : {q, q + 1.0f, 0.0f, 1023.0f})
    {
        if (c < 0.0f || c > 1023.0f)
            continue;
        uint32_t candidate = static_cast<uint32_t>(c);
        float error = std::fabs(static_cast<float>(unquantize10(candidate)) - v);
        if (error < bestError)
        {
            bestError = error;
            best = candidate;
        }
    }
    return best;
}

struct BC6HFit
{
    uint32_t low[3];
    uint32_t high[3];
    uint8_t indices[16];
    uint64_t error;
};

// Chooses every texel's nearest palette entry for the end points in fit; fills indices and error.
void assignIndices(const uint32_t (*target)[3], BC6HFit& fit)
{
    uint32_t palette[16][3];
    for (uint32_t i = 0; i < 16; ++i)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            uint32_t a = unquantize10(fit.low[c]);
            uint32_t b = unquantize10(fit.high[c]);
            uint32_t w = BC6H_WEIGHTS4[i];
            palette[i][c] = finishUnsigned((a * (64 - w) + b * w + 32) >> 6);
        }
    }
    fit.error = 0;
    for (uint32_t t = 0; t < 16; ++t)
    {
        uint64_t best = ~uint64_t(0);
        for (uint32_t i = 0; i < 16; ++i)
        {
            uint64_t error = 0;
            for (uint32_t c = 0; c < 3; ++c)
            {
                int64_t d = int64_t(palette[i][c]) - int64_t(target[t][c]);
                error += uint64_t(d * d);
            }
            if (error < best)
            {
                best = error;
                fit.indices[t] = static_cast<uint8_t>(i);
            }
        }
        fit.error += best;
    }
}

void quantizeEndPoints(const float* low, const float* high, BC6HFit& fit)
{
    for (uint32_t c = 0; c < 3; ++c)
    {
        fit.low[c] = quantize10(low[c]);
        fit.high[c] = quantize10(high[c]);
    }
}

// Least-squares end points (in the decoder's 16-bit domain) for the indices of fit.
bool refineEndPoints(const float (*wanted)[3], const BC6HFit& fit, float* low, float* high)
{
    float aa = 0.0f, ab = 0.0f, bb = 0.0f;
    float ax[3] = {0.0f, 0.0f, 0.0f};
    float bx[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t t = 0; t < 16; ++t)
    {
        float w = static_cast<float>(BC6H_WEIGHTS4[fit.indices[t]]) / 64.0f;
        float a = 1.0f - w;
        aa += a * a;
        ab += a * w;
        bb += w * w;
        for (uint32_t c = 0; c < 3; ++c)
        {
            ax[c] += a * wanted[t][c];
            bx[c] += w * wanted[t][c];
        }
    }
    float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-6f)
        return false;
    for (uint32_t c = 0; c < 3; ++c)
    {
        low[c] = std::fmin(65535.0f, std::fmax(0.0f, (ax[c] * bb - bx[c] * ab) / det));
        high[c] = std::fmin(65535.0f, std::fmax(0.0f, (bx[c] * aa - ax[c] * ab) / det));
    }
    return true;
}

class BlockWriter
{
public:
    explicit BlockWriter(uint8_t* block) : mBlock(block) { std::memset(block, 0, 16); }
    void put(uint32_t value, uint32_t bits)
    {
        for (uint32_t i = 0; i < bits; ++i, ++mPosition)
            mBlock[mPosition >> 3] = static_cast<uint8_t>(mBlock[mPosition >> 3] | (((value >> i) & 1) << (mPosition & 7)));
    }

private:
    uint8_t* mBlock;
    uint32_t mPosition = 0;
};
}

void encodeBC6HBlock(const uint16_t* texels, uint8_t* block)
{
    using namespace bc6h_encoder_detail;
    uint32_t target[16][3];
    float wanted[16][3];
    float mean[3] = {0.0f, 0.0f, 0.0f};
    for (uint32_t t = 0; t < 16; ++t)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            target[t][c] = clampHalf(texels[4 * t + c]);
            // The 16-bit value that finishes to this half.
            wanted[t][c] = std::fmin(65535.0f, static_cast<float>(target[t][c]) * 64.0f / 31.0f);
            mean[c] += wanted[t][c] / 16.0f;
        }
    }
    // Principal axis by power iteration on the covariance.
    float cov[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t t = 0; t < 16; ++t)
    {
        float d[3] = {wanted[t][0] - mean[0], wanted[t][1] - mean[1], wanted[t][2] - mean[2]};
        cov[0] += d[0] * d[0];
        cov[1] += d[0] * d[1];
        cov[2] += d[0] * d[2];
        cov[3] += d[1] * d[1];
        cov[4] += d[1] * d[2];
        cov[5] += d[2] * d[2];
    }
    float axis[3] = {1.0f, 1.0f, 1.0f};
    for (int iteration = 0; iteration < 8; ++iteration)
    {
        float next[3] = {cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2],
                         cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2],
                         cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2]};
        float length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        if (length < 1e-12f)
            break;
        for (uint32_t c = 0; c < 3; ++c)
            axis[c] = next[c] / length;
    }
    float minProjection = 1e30f, maxProjection = -1e30f;
    for (uint32_t t = 0; t < 16; ++t)
    {
        float p = (wanted[t][0] - mean[0]) * axis[0] + (wanted[t][1] - mean[1]) * axis[1] +
                  (wanted[t][2] - mean[2]) * axis[2];
        minProjection = std::fmin(minProjection, p);
        maxProjection = std::fmax(maxProjection, p);
    }
    float low[3], high[3];
    for (uint32_t c = 0; c < 3; ++c)
    {
        low[c] = std::fmin(65535.0f, std::fmax(0.0f, mean[c] + axis[c] * minProjection));
        high[c] = std::fmin(65535.0f, std::fmax(0.0f, mean[c] + axis[c] * maxProjection));
    }
    BC6HFit best;
    quantizeEndPoints(low, high, best);
    assignIndices(target, best);
    for (int iteration = 0; iteration < 2 && best.error != 0; ++iteration)
    {
        if (!refineEndPoints(wanted, best, low, high))
            break;
        BC6HFit candidate;
        quantizeEndPoints(low, high, candidate);
        assignIndices(target, candidate);
        if (candidate.error >= best.error)
            break;
        best = candidate;
    }
    // Nudging single end-point channels by one step reaches the palette values between the
    // quantisation steps (a flat block needs two neighbouring end points).
    for (int pass = 0; pass < 2 && best.error != 0; ++pass)
    {
        bool improved = false;
        for (uint32_t c = 0; c < 3; ++c)
        {
            for (uint32_t* endPoint : {&best.low[c], &best.high[c]})
            {
                for (int32_t step : {-1, 1})
                {
                    int32_t moved = static_cast<int32_t>(*endPoint) + step;
                    if (moved < 0 || moved > 1023)
                        continue;
                    BC6HFit candidate = best;
                    (endPoint == &best.low[c] ? candidate.low[c] : candidate.high[c]) = static_cast<uint32_t>(moved);
                    assignIndices(target, candidate);
                    if (candidate.error < best.error)
                    {
                        best = candidate;
                        improved = true;
                    }
                }
            }
        }
        if (!improved)
            break;
    }
    // The first texel's index has no top bit: swap the end points when it would need one.
    if (best.indices[0] >= 8)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            uint32_t swap = best.low[c];
            best.low[c] = best.high[c];
            best.high[c] = swap;
        }
        for (uint32_t t = 0; t < 16; ++t)
            best.indices[t] = static_cast<uint8_t>(15 - best.indices[t]);
    }
    BlockWriter writer(block);
    writer.put(0x03, 5);
    for (uint32_t c = 0; c < 3; ++c)
        writer.put(best.low[c], 10);
    for (uint32_t c = 0; c < 3; ++c)
        writer.put(best.high[c], 10);
    writer.put(best.indices[0], 3);
    for (uint32_t t = 1; t < 16; ++t)
        writer.put(best.indices[t], 4);
}

void encodeBC6HImage(const uint16_t* texels, uint32_t width, uint32_t height, uint8_t* blocks)
{
    const uint32_t blocksWide = (width + 3) / 4;
    const uint32_t blocksHigh = (height + 3) / 4;
    uint16_t tile[64];
    for (uint32_t by = 0; by < blocksHigh; ++by)
    {
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            for (uint32_t y = 0; y < 4; ++y)
            {
                uint32_t sy = by * 4 + y < height ? by * 4 + y : height - 1;
                for (uint32_t x = 0; x < 4; ++x)
                {
                    uint32_t sx = bx * 4 + x < width ? bx * 4 + x : width - 1;
                    std::memcpy(tile + 4 * (4 * y + x), texels + 4 * (size_t(sy) * width + sx), 8);
                }
            }
            encodeBC6HBlock(tile, blocks + 16 * (size_t(by) * blocksWide + bx));
        }
    }
}
