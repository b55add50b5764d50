#include "base/3d/vulkan/ShelvingFilter.h"

#include <algorithm>
#include <cmath>

namespace shelving_filter_detail
{
struct ShelfSetup
{
    float A, c, h;
};

ShelfSetup setUpShelf(float sampleRate, float cornerFrequency, float gain)
{
    float w = std::max(cornerFrequency, 2.0f) * 6.2831855f / sampleRate;
    float A = std::sqrt(gain);
    if (std::isnan(A))
        A = 0.0f;
    float s = std::sin(w);
    float c = std::cos(w);
    return {A, c, s * std::sqrt(A) * 1.4142135f};
}
}

BiquadCoefficients& computeLowShelfCoefficients(BiquadCoefficients& out, float sampleRate, float cornerFrequency,
                                                float gain)
{
    auto [A, c, h] = shelving_filter_detail::setUpShelf(sampleRate, cornerFrequency, gain);
    float a0 = (A + 1.0f) + (A - 1.0f) * c + h;
    out.b0 = A * ((A + 1.0f) - (A - 1.0f) * c + h) / a0;
    out.b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0;
    out.b2 = A * ((A + 1.0f) - (A - 1.0f) * c - h) / a0;
    out.a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0;
    out.a2 = ((A + 1.0f) + (A - 1.0f) * c - h) / a0;
    return out;
}

BiquadCoefficients& computeHighShelfCoefficients(BiquadCoefficients& out, float sampleRate, float cornerFrequency,
                                                 float gain)
{
    auto [A, c, h] = shelving_filter_detail::setUpShelf(sampleRate, cornerFrequency, gain);
    float a0 = (A + 1.0f) - (A - 1.0f) * c + h;
    out.b0 = A * ((A + 1.0f) + (A - 1.0f) * c + h) / a0;
    out.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) / a0;
    out.b2 = A * ((A + 1.0f) + (A - 1.0f) * c - h) / a0;
    out.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c) / a0;
    out.a2 = ((A + 1.0f) - (A - 1.0f) * c - h) / a0;
    return out;
}
