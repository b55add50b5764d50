#include "base/2d/BC7Encoder.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/2d/BC7Decoder.h"

namespace bc7_encoder_detail
{
constexpr uint64_t NO_SOLUTION = ~uint64_t(0);

struct BC7EncodeSettings
{
    uint32_t maxPartitions;
    uint32_t channelWeights[4];
    uint32_t refinementLevel;
    bool leastSquares;
    bool partitionFilter;
};

struct BC7CellParams
{
    uint32_t texelCount;
    const uint8_t* texels; // texelCount x RGBA8
    uint32_t indexCount;
    const uint32_t* indexWeights;
    const float (*indexWeightProducts)[4];
    uint32_t componentBits;
    uint32_t channelWeights[4];
    bool hasAlpha;
    bool hasPBits;
    bool sharedPBit;
};

struct BC7CellResult
{
    uint64_t bestError;
    uint8_t low[4];
    uint8_t high[4];
    uint32_t pBits[2];
    uint8_t* indices;
    uint8_t* scratchIndices;
};

struct BC7BlockChoice
{
    uint32_t mode;
    uint32_t partition;
    uint8_t indices[16];
    uint8_t low[2][4];
    uint8_t high[2][4];
    uint32_t pBits[2][2];
};

struct SingleColourEntry
{
    uint16_t error;
    uint8_t low;
    uint8_t high;
};

const uint32_t WEIGHTS3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const uint32_t WEIGHTS4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Per index with w = weight / 64: w squared, w(1 - w), (1 - w) squared (six decimals), w.
const float WEIGHT_PRODUCTS3[8][4] = {
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.019775f, 0.12085f, 0.738525f, 0.140625f},
    {0.079102f, 0.202148f, 0.516602f, 0.28125f},
    {0.177979f, 0.243896f, 0.334229f, 0.421875f},
    {0.334229f, 0.243896f, 0.177979f, 0.578125f},
    {0.516602f, 0.202148f, 0.079102f, 0.71875f},
    {0.738525f, 0.12085f, 0.019775f, 0.859375f},
    {1.0f, 0.0f, 0.0f, 1.0f},
};
const float WEIGHT_PRODUCTS4[16][4] = {
    {0.0f, 0.0f, 1.0f, 0.0f},
    {0.003906f, 0.058594f, 0.878906f, 0.0625f},
    {0.019775f, 0.12085f, 0.738525f, 0.140625f},
    {0.04126f, 0.161865f, 0.63501f, 0.203125f},
    {0.070557f, 0.195068f, 0.539307f, 0.265625f},
    {0.107666f, 0.220459f, 0.451416f, 0.328125f},
    {0.165039f, 0.241211f, 0.352539f, 0.40625f},
    {0.219727f, 0.249023f, 0.282227f, 0.46875f},
    {0.282227f, 0.249023f, 0.219727f, 0.53125f},
    {0.352539f, 0.241211f, 0.165039f, 0.59375f},
    {0.451416f, 0.220459f, 0.107666f, 0.671875f},
    {0.539307f, 0.195068f, 0.070557f, 0.734375f},
    {0.63501f, 0.161865f, 0.04126f, 0.796875f},
    {0.738525f, 0.12085f, 0.019775f, 0.859375f},
    {0.878906f, 0.058594f, 0.003906f, 0.9375f},
    {1.0f, 0.0f, 0.0f, 1.0f},
};

// Likely partitions first: the filter below relies on the first 14 entries.
const uint8_t partitionScanOrder[64] = {
    0,  13, 1,  2,  15, 14, 10, 16, 3,  23, 26, 6,  7,  21, 19, 29, 8,  4,  9,  20, 5,  31,
    22, 17, 18, 11, 12, 30, 24, 25, 28, 27, 32, 33, 34, 45, 46, 51, 49, 50, 48, 38, 39, 37,
    53, 52, 54, 36, 57, 58, 55, 41, 40, 42, 43, 59, 44, 56, 47, 35, 60, 63, 62, 61,
};

constexpr uint32_t maskOf(std::initializer_list<uint32_t> bestPartitions)
{
    uint32_t mask = 0;
    for (uint32_t b : bestPartitions)
        mask |= 1u << (b + 1);
    return mask;
}

// Bit b + 1: scan the partition when partition b is the best of the first 14 scanned. Only the
// partitions at scan positions 14 to 34 consult their mask.
const uint32_t partitionFilterMasks[64] = {
    ~0u, ~0u, ~0u, ~0u, ~0u, maskOf({0, 1, 7}), ~0u, ~0u, ~0u, maskOf({1, 7, 15}), ~0u, ~0u,
    maskOf({7, 13, 15}), ~0u, ~0u, ~0u, ~0u, ~0u, maskOf({13, 14}), maskOf({13, 15, 21}),
    maskOf({13, 16, 23}), ~0u, ~0u, ~0u, ~0u, maskOf({0, 1, 14, 16, 23}), ~0u, ~0u, ~0u, ~0u,
    maskOf({13, 14, 15, 16}), ~0u, ~0u, maskOf({0, 1, 2, 3, 23, 26}), maskOf({10, 13, 14, 15, 16, 26}),
    ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
    ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
};

struct SingleColourTable
{
    SingleColourEntry entries[256][2];

    SingleColourTable()
    {
        for (uint32_t v = 0; v < 256; ++v)
        {
            for (uint32_t p = 0; p < 2; ++p)
            {
                uint32_t best = 65535;
                SingleColourEntry entry = {65535, 0, 0};
                for (uint32_t low = 0; low < 64; ++low)
                {
                    uint32_t e = (low << 1) | p;
                    uint32_t low8 = (e << 1) | (e >> 6);
                    for (uint32_t high = 0; high < 64; ++high)
                    {
                        uint32_t f = (high << 1) | p;
                        uint32_t high8 = (f << 1) | (f >> 6);
                        int32_t colour = static_cast<int32_t>((46 * low8 + 18 * high8 + 32) / 64);
                        int32_t diff = colour - static_cast<int32_t>(v);
                        uint32_t error = static_cast<uint32_t>(diff * diff);
                        if (error < best)
                        {
                            best = error;
                            entry = {static_cast<uint16_t>(error), static_cast<uint8_t>(low), static_cast<uint8_t>(high)};
                        }
                    }
                }
                entries[v][p] = entry;
            }
        }
    }
};

// Built once on first use; the static's initialisation is thread-safe, so blocks encoded on
// several threads at the start share one build.
const SingleColourTable& singleColourTable()
{
    static const SingleColourTable table;
    return table;
}

inline uint32_t expandBits(uint32_t value, uint32_t bits)
{
    uint32_t v = value << (8 - bits);
    return (v | (v >> bits)) & 255;
}

// 8-bit value of an end-point channel with its p-bit below it.
inline uint32_t expandEndPoint(uint32_t stored, uint32_t pBit, uint32_t componentBits)
{
    return expandBits((stored << 1) | pBit, componentBits + 1);
}

uint32_t colourDistance(const uint8_t* a, const uint8_t* b, const uint32_t* channelWeights)
{
    int32_t dr = int32_t(a[0]) - int32_t(b[0]);
    int32_t dg = int32_t(a[1]) - int32_t(b[1]);
    int32_t db = int32_t(a[2]) - int32_t(b[2]);
    return channelWeights[0] * uint32_t(dr * dr) + channelWeights[1] * uint32_t(dg * dg) +
           channelWeights[2] * uint32_t(db * db);
}

uint64_t encodeSingleColourCell(const BC7CellParams& params, BC7CellResult& result, uint32_t r, uint32_t g,
                                uint32_t b, uint8_t* indices)
{
    const SingleColourTable& table = singleColourTable();
    uint32_t cost0 = uint32_t(table.entries[r][0].error) + table.entries[g][0].error + table.entries[b][0].error;
    uint32_t cost1 = uint32_t(table.entries[r][1].error) + table.entries[g][1].error + table.entries[b][1].error;
    uint32_t p = cost1 < cost0 ? 1 : 0;
    const uint32_t channels[3] = {r, g, b};
    uint8_t colour[4];
    for (uint32_t c = 0; c < 3; ++c)
    {
        const SingleColourEntry& entry = table.entries[channels[c]][p];
        result.low[c] = entry.low;
        result.high[c] = entry.high;
        uint32_t low8 = expandEndPoint(entry.low, p, 6);
        uint32_t high8 = expandEndPoint(entry.high, p, 6);
        colour[c] = static_cast<uint8_t>((low8 * (64 - WEIGHTS3[2]) + high8 * WEIGHTS3[2] + 32) >> 6);
    }
    result.low[3] = 0;
    result.high[3] = 0;
    colour[3] = 255;
    result.pBits[0] = p;
    result.pBits[1] = 0;
    uint64_t error = 0;
    for (uint32_t i = 0; i < params.texelCount; ++i)
    {
        indices[i] = 2;
        error += colourDistance(params.texels + 4 * i, colour, params.channelWeights);
    }
    result.bestError = error;
    return error;
}

// A quick two-subset estimate without quantisation; stops once the sum passes the bound.
uint64_t estimatePartitionError(uint32_t count, const uint8_t* texels, const uint32_t* channelWeights, uint64_t bound)
{
    int32_t minimum[3] = {255, 255, 255};
    int32_t maximum[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
    {
        for (uint32_t c = 0; c < 3; ++c)
        {
            int32_t v = texels[4 * i + c];
            minimum[c] = v < minimum[c] ? v : minimum[c];
            maximum[c] = v > maximum[c] ? v : maximum[c];
        }
    }
    uint8_t palette[8][4] = {};
    int32_t projections[8];
    int32_t d[3];
    for (uint32_t c = 0; c < 3; ++c)
        d[c] = maximum[c] - minimum[c];
    for (uint32_t k = 0; k < 8; ++k)
    {
        for (uint32_t c = 0; c < 3; ++c)
            palette[k][c] = static_cast<uint8_t>(
                (uint32_t(minimum[c]) * (64 - WEIGHTS3[k]) + uint32_t(maximum[c]) * WEIGHTS3[k] + 32) / 64);
        projections[k] = palette[k][0] * d[0] + palette[k][1] * d[1] + palette[k][2] * d[2];
    }
    int32_t thresholds[7];
    for (uint32_t k = 0; k < 7; ++k)
        thresholds[k] = (projections[k] + projections[k + 1] + 1) >> 1;
    uint64_t error = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* texel = texels + 4 * i;
        int32_t projection = texel[0] * d[0] + texel[1] * d[1] + texel[2] * d[2];
        uint32_t index = 0;
        for (uint32_t k = 0; k < 7; ++k)
            index += projection >= thresholds[k] ? 1 : 0;
        error += colourDistance(texel, palette[index], channelWeights);
        if (error > bound)
            return error;
    }
    return error;
}

// Bit t set: texel t lies in subset 1 of the two-subset partition (the partition scan asks for
// every partition of every block, so the shapes are kept at hand).
struct TwoSubsetMasks
{
    uint16_t masks[64];
    TwoSubsetMasks()
    {
        for (uint32_t p = 0; p < 64; ++p)
        {
            masks[p] = 0;
            for (uint32_t t = 0; t < 16; ++t)
                masks[p] = static_cast<uint16_t>(masks[p] | (getBC7PartitionSubset(2, p, t) << t));
        }
    }
};

// Gathers the texels of one subset of a two-subset partition, in raster order.
uint32_t gatherSubset(const uint8_t* texels, uint32_t partition, uint32_t subset, uint8_t* out, uint8_t* positions)
{
    static const TwoSubsetMasks shapes;
    const uint32_t mask = shapes.masks[partition & 63];
    uint32_t count = 0;
    for (uint32_t t = 0; t < 16; ++t)
    {
        if (((mask >> t) & 1) != subset)
            continue;
        std::memcpy(out + 4 * count, texels + 4 * t, 4);
        if (positions != nullptr)
            positions[count] = static_cast<uint8_t>(t);
        ++count;
    }
    return count;
}

uint32_t choosePartition(const uint8_t* texels, const BC7EncodeSettings& settings, const uint32_t* channelWeights)
{
    uint32_t total = settings.maxPartitions < 64 ? settings.maxPartitions : 64;
    if (total <= 1)
        return 0;
    uint64_t bestError = NO_SOLUTION;
    uint32_t bestPartition = 0;
    uint32_t filterKey = 0;
    for (uint32_t i = 0; i < total && bestError != 0; ++i)
    {
        uint32_t p = partitionScanOrder[i];
        if (settings.partitionFilter && i >= 14 && i <= 34 && ((partitionFilterMasks[p] >> (filterKey + 1)) & 1) == 0)
        {
            if (i == 34)
                break;
            continue;
        }
        uint8_t subsetTexels[64];
        uint32_t count0 = gatherSubset(texels, p, 0, subsetTexels, nullptr);
        uint64_t sum = estimatePartitionError(count0, subsetTexels, channelWeights, bestError);
        if (sum < bestError)
        {
            uint32_t count1 = gatherSubset(texels, p, 1, subsetTexels, nullptr);
            sum += estimatePartitionError(count1, subsetTexels, channelWeights, bestError);
            if (sum < bestError)
            {
                bestError = sum;
                bestPartition = p;
            }
        }
        if (p == 34 && bestPartition != 34)
            break;
        if (i == 13)
            filterKey = bestPartition;
    }
    return bestPartition;
}

uint64_t evaluateEndPoints(const uint8_t* low, const uint8_t* high, const uint32_t* pBits, const BC7CellParams& params,
                           BC7CellResult& result)
{
    const uint32_t channels = params.hasAlpha ? 4 : 3;
    const uint32_t n = params.indexCount;
    int32_t low8[4], high8[4];
    for (uint32_t c = 0; c < 4; ++c)
    {
        low8[c] = static_cast<int32_t>(expandEndPoint(low[c], pBits[0], params.componentBits));
        high8[c] = static_cast<int32_t>(expandEndPoint(high[c], pBits[1], params.componentBits));
    }
    int32_t palette[16][4];
    for (uint32_t i = 0; i < n; ++i)
    {
        uint32_t w = params.indexWeights[i];
        for (uint32_t c = 0; c < 4; ++c)
            palette[i][c] = static_cast<int32_t>((uint32_t(low8[c]) * (64 - w) + uint32_t(high8[c]) * w + 32) >> 6);
    }
    int32_t d[4] = {0, 0, 0, 0};
    int32_t lengthSquared = 0;
    for (uint32_t c = 0; c < channels; ++c)
    {
        d[c] = high8[c] - low8[c];
        lengthSquared += d[c] * d[c];
    }
    const float scale = static_cast<float>(n) / (static_cast<float>(lengthSquared) + 0.00000125f);
    uint64_t total = 0;
    for (uint32_t t = 0; t < params.texelCount; ++t)
    {
        const uint8_t* texel = params.texels + 4 * t;
        int32_t dot = 0;
        for (uint32_t c = 0; c < channels; ++c)
            dot += (int32_t(texel[c]) - low8[c]) * d[c];
        int32_t index = static_cast<int32_t>(static_cast<float>(dot) * scale + 0.5f);
        if (index < 1)
            index = 1;
        if (index > int32_t(n) - 1)
            index = int32_t(n) - 1;
        uint64_t errors[2];
        for (uint32_t k = 0; k < 2; ++k)
        {
            const int32_t* entry = palette[index - 1 + int32_t(k)];
            uint64_t error = 0;
            for (uint32_t c = 0; c < channels; ++c)
            {
                int32_t diff = int32_t(texel[c]) - entry[c];
                error += uint64_t(params.channelWeights[c]) * uint64_t(diff * diff);
            }
            errors[k] = error;
        }
        if (errors[0] < errors[1])
        {
            result.scratchIndices[t] = static_cast<uint8_t>(index - 1);
            total += errors[0];
        }
        else
        {
            result.scratchIndices[t] = static_cast<uint8_t>(index);
            total += errors[1];
        }
    }
    if (total < result.bestError)
    {
        result.bestError = total;
        std::memcpy(result.low, low, 4);
        std::memcpy(result.high, high, 4);
        result.pBits[0] = pBits[0];
        result.pBits[1] = pBits[1];
        std::memcpy(result.indices, result.scratchIndices, params.texelCount);
    }
    return result.bestError;
}

// Quantises one channel value in 0..1 with p-bit p to componentBits + 1 bits (p-bit included).
inline int32_t quantizeChannel(float x, int32_t s, int32_t p)
{
    int32_t q = static_cast<int32_t>((x * static_cast<float>(s) - static_cast<float>(p)) * 0.5f + 0.5f) * 2 + p;
    if (q < p)
        q = p;
    if (q > s - 1 + p)
        q = s - 1 + p;
    return q;
}

uint64_t quantizeEndPoints(uint32_t mode, float* lowF, float* highF, const BC7CellParams& params, BC7CellResult& result)
{
    for (uint32_t c = 0; c < 4; ++c)
    {
        lowF[c] = lowF[c] < 0.0f ? 0.0f : (lowF[c] > 1.0f ? 1.0f : lowF[c]);
        highF[c] = highF[c] < 0.0f ? 0.0f : (highF[c] > 1.0f ? 1.0f : highF[c]);
    }
    const uint32_t n = params.componentBits + 1;
    const int32_t s = (1 << n) - 1;
    const uint32_t errorChannels = params.hasAlpha ? 4 : 3;
    uint8_t low[4], high[4];
    uint32_t pBits[2] = {0, 0};
    if (!params.sharedPBit)
    {
        float bestLow = 1e9f, bestHigh = 1e9f;
        for (int32_t p = 0; p < 2; ++p)
        {
            int32_t ql[4], qh[4];
            float errorLow = 0.0f, errorHigh = 0.0f;
            for (uint32_t c = 0; c < 4; ++c)
            {
                ql[c] = quantizeChannel(lowF[c], s, p);
                qh[c] = quantizeChannel(highF[c], s, p);
                if (c < errorChannels)
                {
                    float dl = static_cast<float>(expandBits(uint32_t(ql[c]), n)) - lowF[c] * 255.0f;
                    float dh = static_cast<float>(expandBits(uint32_t(qh[c]), n)) - highF[c] * 255.0f;
                    errorLow += dl * dl;
                    errorHigh += dh * dh;
                }
            }
            if (errorLow < bestLow)
            {
                bestLow = errorLow;
                pBits[0] = uint32_t(p);
                for (uint32_t c = 0; c < 4; ++c)
                    low[c] = static_cast<uint8_t>(ql[c] >> 1);
            }
            if (errorHigh < bestHigh)
            {
                bestHigh = errorHigh;
                pBits[1] = uint32_t(p);
                for (uint32_t c = 0; c < 4; ++c)
                    high[c] = static_cast<uint8_t>(qh[c] >> 1);
            }
        }
    }
    else
    {
        float best = 1e9f;
        for (int32_t p = 0; p < 2; ++p)
        {
            int32_t ql[4], qh[4];
            float error = 0.0f;
            for (uint32_t c = 0; c < 4; ++c)
            {
                ql[c] = quantizeChannel(lowF[c], s, p);
                qh[c] = quantizeChannel(highF[c], s, p);
                if (c < errorChannels)
                {
                    float dl = static_cast<float>(expandBits(uint32_t(ql[c]), n)) / 255.0f - lowF[c];
                    float dh = static_cast<float>(expandBits(uint32_t(qh[c]), n)) / 255.0f - highF[c];
                    error += dl * dl + dh * dh;
                }
            }
            if (error < best)
            {
                best = error;
                pBits[0] = pBits[1] = uint32_t(p);
                for (uint32_t c = 0; c < 4; ++c)
                {
                    low[c] = static_cast<uint8_t>(ql[c] >> 1);
                    high[c] = static_cast<uint8_t>(qh[c] >> 1);
                }
            }
        }
    }
    if (mode == 1)
    {
        // Equal end points waste the cell's index range on one colour when the fit wanted two.
        const uint32_t k = uint32_t(s) / 2;
        for (uint32_t c = 0; c < 3; ++c)
        {
            if (low[c] != high[c] || lowF[c] == highF[c])
                continue;
            if (low[c] > k / 2)
                --low[c];
            else if (high[c] < k)
                ++high[c];
            else if (low[c] > 0)
                --low[c];
        }
    }
    if (result.bestError != NO_SOLUTION && std::memcmp(low, result.low, 4) == 0 &&
        std::memcmp(high, result.high, 4) == 0 && pBits[0] == result.pBits[0] && pBits[1] == result.pBits[1])
        return result.bestError;
    return evaluateEndPoints(low, high, pBits, params, result);
}

// Least-squares end points (0..255 scale) for the given indices; the RGB variant leaves alpha at 255.
void fitEndPointsLeastSquares(uint32_t count, const uint8_t* indices, const float (*indexWeightProducts)[4],
                              float* highOut, float* lowOut, const uint8_t* texels, uint32_t channels)
{
    float a = 0.0f, b = 0.0f, c = 0.0f;
    float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float q1[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < count; ++i)
    {
        const float* products = indexWeightProducts[indices[i]];
        a += products[0];
        b += products[1];
        c += products[2];
        for (uint32_t ch = 0; ch < channels; ++ch)
        {
            float value = static_cast<float>(texels[4 * i + ch]);
            q1[ch] += products[3] * value;
            sums[ch] += value;
        }
    }
    float det = c * a - b * b;
    if (det != 0.0f)
        det = 1.0f / det;
    for (uint32_t ch = 0; ch < channels; ++ch)
    {
        float q0 = sums[ch] - q1[ch];
        highOut[ch] = (c * q1[ch] - b * q0) * det;
        lowOut[ch] = (a * q0 - b * q1[ch]) * det;
    }
    if (channels == 3)
        highOut[3] = lowOut[3] = 255.0f;
}

void fitEndPointsLeastSquares(uint32_t count, const uint8_t* indices, const float (*indexWeightProducts)[4],
                              float* highOut, float* lowOut, const uint8_t* texels)
{
    fitEndPointsLeastSquares(count, indices, indexWeightProducts, highOut, lowOut, texels, 4);
}

// Refits the end points to the given indices and tries the quantised pair.
uint64_t refitAndQuantize(uint32_t mode, const uint8_t* indices, const BC7CellParams& params, BC7CellResult& result)
{
    float high[4], low[4];
    fitEndPointsLeastSquares(params.texelCount, indices, params.indexWeightProducts, high, low, params.texels,
                             params.hasAlpha ? 4 : 3);
    for (uint32_t c = 0; c < 4; ++c)
    {
        high[c] *= 1.0f / 255.0f;
        low[c] *= 1.0f / 255.0f;
    }
    // The weight tables are symmetric and indices are chosen afresh, so the order only mirrors.
    return quantizeEndPoints(mode, high, low, params, result);
}

uint64_t searchCellEndPoints(uint32_t mode, const BC7CellParams& params, BC7CellResult& result,
                             const BC7EncodeSettings& settings)
{
    result.bestError = NO_SOLUTION;
    const uint32_t count = params.texelCount;
    const uint8_t* texels = params.texels;

    if (mode == 1)
    {
        bool flat = true;
        for (uint32_t i = 1; i < count && flat; ++i)
            flat = std::memcmp(texels, texels + 4 * i, 3) == 0;
        if (flat)
            return encodeSingleColourCell(params, result, texels[0], texels[1], texels[2], result.indices);
    }

    float sums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            sums[c] += static_cast<float>(texels[4 * i + c]);
    const float inverseCount = 1.0f / static_cast<float>(count);
    const float scaledInverse = (1.0f / 255.0f) / static_cast<float>(count);
    float mean[4], scaledMean[4];
    for (uint32_t c = 0; c < 4; ++c)
    {
        mean[c] = sums[c] * inverseCount;
        float v = sums[c] * scaledInverse;
        scaledMean[c] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }

    float axis[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (params.hasAlpha)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            float d[4], n[4];
            for (uint32_t c = 0; c < 4; ++c)
                d[c] = static_cast<float>(texels[4 * i + c]) - mean[c];
            for (uint32_t c = 0; c < 4; ++c)
                n[c] = i == 0 ? d[c] : axis[c];
            float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3]);
            if (length != 0.0f)
                for (uint32_t c = 0; c < 4; ++c)
                    n[c] /= length;
            float dot = d[0] * n[0] + d[1] * n[1] + d[2] * n[2] + d[3] * n[3];
            for (uint32_t c = 0; c < 4; ++c)
                axis[c] += d[c] * dot;
        }
        float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + axis[3] * axis[3]);
        if (length != 0.0f)
            for (uint32_t c = 0; c < 4; ++c)
                axis[c] /= length;
    }
    else
    {
        float rr = 0, rg = 0, rb = 0, gg = 0, gb = 0, bb = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            float r = static_cast<float>(texels[4 * i]) - mean[0];
            float g = static_cast<float>(texels[4 * i + 1]) - mean[1];
            float b = static_cast<float>(texels[4 * i + 2]) - mean[2];
            rr += r * r;
            rg += r * g;
            rb += r * b;
            gg += g * g;
            gb += g * b;
            bb += b * b;
        }
        float v[3] = {0.9f, 1.0f, 0.7f};
        for (uint32_t step = 0; step < 3; ++step)
        {
            float x = rr * v[0] + rg * v[1] + rb * v[2];
            float y = rg * v[0] + gg * v[1] + gb * v[2];
            float z = rb * v[0] + gb * v[1] + bb * v[2];
            v[0] = x;
            v[1] = y;
            v[2] = z;
            float largest = std::fabs(x);
            largest = std::fabs(y) > largest ? std::fabs(y) : largest;
            largest = std::fabs(z) > largest ? std::fabs(z) : largest;
            if (largest > 1e-10f)
                for (float& component : v)
                    component /= largest;
        }
        float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (lengthSquared >= 1e-10f)
        {
            float length = std::sqrt(lengthSquared);
            for (uint32_t c = 0; c < 3; ++c)
                axis[c] = v[c] / length;
        }
    }
    if (axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2] + axis[3] * axis[3] < 0.5f)
    {
        float component = params.hasAlpha ? 0.5f : 1.0f / std::sqrt(3.0f);
        axis[0] = axis[1] = axis[2] = component;
        axis[3] = params.hasAlpha ? component : 0.0f;
    }

    float smallest = 1e9f, largest = -1e9f;
    for (uint32_t i = 0; i < count; ++i)
    {
        float dot = 0.0f;
        for (uint32_t c = 0; c < 4; ++c)
            dot += (static_cast<float>(texels[4 * i + c]) - mean[c]) * axis[c];
        smallest = dot < smallest ? dot : smallest;
        largest = dot > largest ? dot : largest;
    }
    smallest /= 255.0f;
    largest /= 255.0f;
    float first[4], second[4];
    float firstSum = 0.0f, secondSum = 0.0f;
    for (uint32_t c = 0; c < 4; ++c)
    {
        float a = scaledMean[c] + axis[c] * smallest;
        float b = scaledMean[c] + axis[c] * largest;
        first[c] = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
        second[c] = b < 0.0f ? 0.0f : (b > 1.0f ? 1.0f : b);
        firstSum += first[c];
        secondSum += second[c];
    }
    if (firstSum > secondSum)
        for (uint32_t c = 0; c < 4; ++c)
        {
            float swapped = first[c];
            first[c] = second[c];
            second[c] = swapped;
        }

    if (quantizeEndPoints(mode, first, second, params, result) == 0)
        return 0;

    if (settings.leastSquares)
    {
        if (refitAndQuantize(mode, result.indices, params, result) == 0)
            return 0;
    }

    const uint32_t maxIndex = params.indexCount - 1;
    uint8_t snapshot[16];
    std::memcpy(snapshot, result.indices, count);
    uint32_t lowest = 16, highest = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        lowest = snapshot[i] < lowest ? snapshot[i] : lowest;
        highest = snapshot[i] > highest ? snapshot[i] : highest;
    }
    if (settings.refinementLevel >= 1)
    {
        uint8_t nudged[16];
        for (uint32_t variant = 0; variant < 3; ++variant)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                uint32_t s = snapshot[i];
                bool raise = s == lowest && lowest < maxIndex;
                bool lower = s == highest && highest > 0;
                if (variant == 0)
                    nudged[i] = static_cast<uint8_t>(raise ? s + 1 : s);
                else if (variant == 1)
                    nudged[i] = static_cast<uint8_t>(lower ? s - 1 : s);
                else
                    nudged[i] = static_cast<uint8_t>(raise ? s + 1 : (lower ? s - 1 : s));
            }
            if (refitAndQuantize(mode, nudged, params, result) == 0)
                return 0;
        }
    }

    if (settings.refinementLevel >= 2 && result.bestError > (uint64_t(count) * 56) / 16)
    {
        const int32_t m = static_cast<int32_t>(maxIndex);
        const int32_t q = static_cast<int32_t>(settings.refinementLevel) - 2;
        uint8_t stretched[16];
        for (int32_t lo = -q; lo <= 1; ++lo)
        {
            for (int32_t hi = m - 1; hi <= m + q; ++hi)
            {
                if (lo == 0 && hi == m)
                    continue;
                const float factor = 1.0f / static_cast<float>(hi - lo);
                for (uint32_t i = 0; i < count; ++i)
                {
                    float mapped = std::floor(static_cast<float>(int32_t(snapshot[i]) - lo) * static_cast<float>(m) * factor + 0.5f);
                    int32_t index = static_cast<int32_t>(mapped);
                    stretched[i] = static_cast<uint8_t>(index < 0 ? 0 : (index > m ? m : index));
                }
                if (refitAndQuantize(mode, stretched, params, result) == 0)
                    return 0;
            }
        }
    }

    if (mode == 1)
    {
        uint8_t flatIndices[16];
        BC7CellResult flat = result;
        flat.indices = flatIndices;
        uint32_t rgb[3];
        for (uint32_t c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint32_t>(scaledMean[c] * 255.0f + 0.5f);
        if (encodeSingleColourCell(params, flat, rgb[0], rgb[1], rgb[2], flatIndices) < result.bestError)
        {
            uint8_t* indices = result.indices;
            uint8_t* scratch = result.scratchIndices;
            result = flat;
            result.indices = indices;
            result.scratchIndices = scratch;
            std::memcpy(indices, flatIndices, count);
        }
    }
    return result.bestError;
}

uint32_t emitBC7Block(uint8_t* block, const BC7BlockChoice& input)
{
    BC7BlockChoice choice = input;
    const uint32_t numSubsets = choice.mode == 1 ? 2 : 1;
    const uint32_t indexBits = choice.mode == 1 ? 3 : 4;
    const uint32_t maxIndex = (1u << indexBits) - 1;
    for (uint32_t s = 0; s < numSubsets; ++s)
    {
        uint32_t anchor = getBC7AnchorTexel(numSubsets, choice.partition, s);
        if ((choice.indices[anchor] >> (indexBits - 1)) == 0)
            continue;
        for (uint32_t t = 0; t < 16; ++t)
            if (getBC7PartitionSubset(numSubsets, choice.partition, t) == s)
                choice.indices[t] = static_cast<uint8_t>(maxIndex - choice.indices[t]);
        uint8_t swapped[4];
        std::memcpy(swapped, choice.low[s], 4);
        std::memcpy(choice.low[s], choice.high[s], 4);
        std::memcpy(choice.high[s], swapped, 4);
        if (choice.mode == 6)
        {
            uint32_t p = choice.pBits[s][0];
            choice.pBits[s][0] = choice.pBits[s][1];
            choice.pBits[s][1] = p;
        }
    }

    BC7BlockFields fields;
    std::memset(&fields, 0, sizeof(fields));
    fields.mode = static_cast<uint8_t>(choice.mode);
    fields.partition = static_cast<uint8_t>(choice.partition);
    for (uint32_t s = 0; s < numSubsets; ++s)
    {
        std::memcpy(fields.endPoints[2 * s], choice.low[s], 4);
        std::memcpy(fields.endPoints[2 * s + 1], choice.high[s], 4);
    }
    if (choice.mode == 6)
    {
        fields.pBits[0] = static_cast<uint8_t>(choice.pBits[0][0]);
        fields.pBits[1] = static_cast<uint8_t>(choice.pBits[0][1]);
    }
    else
    {
        fields.pBits[0] = static_cast<uint8_t>(choice.pBits[0][0]);
        fields.pBits[1] = static_cast<uint8_t>(choice.pBits[1][0]);
    }
    std::memcpy(fields.primaryIndices, choice.indices, 16);
    packBC7Block(block, fields);
    return 128;
}

void fillMode6Params(BC7CellParams& params, const uint8_t* texels, const BC7EncodeSettings& settings, bool hasAlpha)
{
    params.texelCount = 16;
    params.texels = texels;
    params.indexCount = 16;
    params.indexWeights = WEIGHTS4;
    params.indexWeightProducts = WEIGHT_PRODUCTS4;
    params.componentBits = 7;
    std::memcpy(params.channelWeights, settings.channelWeights, sizeof(params.channelWeights));
    params.hasAlpha = hasAlpha;
    params.hasPBits = true;
    params.sharedPBit = false;
}

void chooseMode6(BC7BlockChoice& choice, const BC7CellResult& result)
{
    std::memset(&choice, 0, sizeof(choice));
    choice.mode = 6;
    std::memcpy(choice.indices, result.indices, 16);
    std::memcpy(choice.low[0], result.low, 4);
    std::memcpy(choice.high[0], result.high, 4);
    choice.pBits[0][0] = result.pBits[0];
    choice.pBits[0][1] = result.pBits[1];
}

void encodeOpaqueBlock(uint8_t* block, const uint8_t* texels, const BC7EncodeSettings& settings, BC7CellParams& params)
{
    uint8_t indices6[16], scratch[16];
    BC7CellResult result6 = {};
    result6.indices = indices6;
    result6.scratchIndices = scratch;
    fillMode6Params(params, texels, settings, false);
    const uint64_t error6 = searchCellEndPoints(6, params, result6, settings);

    BC7BlockChoice choice;
    chooseMode6(choice, result6);
    if (error6 != 0)
    {
        const uint32_t partition = choosePartition(texels, settings, settings.channelWeights);
        params.indexCount = 8;
        params.indexWeights = WEIGHTS3;
        params.indexWeightProducts = WEIGHT_PRODUCTS3;
        params.componentBits = 6;
        params.hasAlpha = false;
        params.hasPBits = true;
        params.sharedPBit = true;

        BC7BlockChoice choice1;
        std::memset(&choice1, 0, sizeof(choice1));
        choice1.mode = 1;
        choice1.partition = partition;
        uint64_t total = 0;
        bool complete = true;
        for (uint32_t s = 0; s < 2; ++s)
        {
            uint8_t subsetTexels[64], positions[16], subsetIndices[16];
            params.texelCount = gatherSubset(texels, partition, s, subsetTexels, positions);
            params.texels = subsetTexels;
            BC7CellResult result = {};
            result.indices = subsetIndices;
            result.scratchIndices = scratch;
            total += searchCellEndPoints(1, params, result, settings);
            for (uint32_t i = 0; i < params.texelCount; ++i)
                choice1.indices[positions[i]] = subsetIndices[i];
            std::memcpy(choice1.low[s], result.low, 4);
            std::memcpy(choice1.high[s], result.high, 4);
            choice1.pBits[s][0] = result.pBits[0];
            choice1.pBits[s][1] = result.pBits[1];
            if (s == 0 && total > error6)
            {
                complete = false;
                break;
            }
        }
        if (complete && total < error6)
            choice = choice1;
    }
    emitBC7Block(block, choice);
}
}

void encodeBC7Block(const uint8_t* texels, uint8_t* block)
{
    encodeBC7Block(texels, block, BC7EncodeProfile());
}

void encodeBC7Block(const uint8_t* texels, uint8_t* block, const BC7EncodeProfile& profile)
{
    using namespace bc7_encoder_detail;
    singleColourTable();
    BC7EncodeSettings settings;
    settings.maxPartitions = profile.mode1Partitions < 64 ? profile.mode1Partitions : 64;
    for (uint32_t& weight : settings.channelWeights)
        weight = 1;
    settings.refinementLevel = profile.refinement;
    settings.leastSquares = true;
    settings.partitionFilter = true;

    bool opaque = true;
    for (uint32_t i = 0; i < 16 && opaque; ++i)
        opaque = texels[4 * i + 3] == 255;
    BC7CellParams params;
    if (opaque && profile.tryMode1 && settings.maxPartitions > 0)
    {
        encodeOpaqueBlock(block, texels, settings, params);
        return;
    }
    uint8_t indices[16], scratch[16];
    BC7CellResult result = {};
    result.indices = indices;
    result.scratchIndices = scratch;
    fillMode6Params(params, texels, settings, !opaque);
    searchCellEndPoints(6, params, result, settings);
    BC7BlockChoice choice;
    chooseMode6(choice, result);
    emitBC7Block(block, choice);
}
