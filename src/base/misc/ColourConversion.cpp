#include "base/misc/ColourConversion.h"

#include <cmath>

#include "base/misc/Vector3.h"

namespace colour_conversion_detail
{
inline float toSrgbChannel(float c)
{
    return c > 0.0031308f ? 1.055f * std::pow(c, 0.41666666f) - 0.055f : 12.92f * c;
}

inline float labCurve(float t)
{
    return t > 0.008856f ? std::pow(t, 0.33333334f) : 7.787069f * t + 0.13793103f;
}

float sumSquaredDeltaE(const std::vector<AngleColour>& a, const std::vector<AngleColour>& b,
                       std::vector<float>* outDistances)
{
    float sum = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        float l1, a1, b1, l2, a2, b2;
        xyzToLab(Vector3(a[i].x, a[i].y, a[i].z), l1, a1, b1);
        xyzToLab(Vector3(b[i].x, b[i].y, b[i].z), l2, a2, b2);
        const float d2 = (l1 - l2) * (l1 - l2) + (a1 - a2) * (a1 - a2) + (b1 - b2) * (b1 - b2);
        sum += d2;
        if (outDistances != nullptr)
            (*outDistances)[i] = std::sqrt(d2);
    }
    return sum;
}
}

Vector3 xyzToSrgb(const Vector3& xyz)
{
    using colour_conversion_detail::toSrgbChannel;
    const float r = 3.2404542f * xyz.x - 1.5371385f * xyz.y - 0.4985314f * xyz.z;
    const float g = -0.969266f * xyz.x + 1.8760108f * xyz.y + 0.041556f * xyz.z;
    const float b = 0.0556434f * xyz.x - 0.2040259f * xyz.y + 1.0572252f * xyz.z;
    return Vector3(toSrgbChannel(r), toSrgbChannel(g), toSrgbChannel(b));
}

void xyzToLab(const Vector3& xyz, float& outL, float& outA, float& outB)
{
    using colour_conversion_detail::labCurve;
    const float fx = labCurve(xyz.x * 1.0521111f);
    const float fy = labCurve(xyz.y);
    const float fz = labCurve(xyz.z * 0.91841704f);
    outL = 116.0f * fy - 16.0f;
    outA = 500.0f * (fx - fy);
    outB = 200.0f * (fy - fz);
}

float rmsDeltaE(const std::vector<AngleColour>& a, const std::vector<AngleColour>& b)
{
    // An empty list has no mean; it compares as no difference.
    if (a.empty())
        return 0.0f;
    return std::sqrt(colour_conversion_detail::sumSquaredDeltaE(a, b, nullptr) / float(a.size()));
}

float rmsDeltaEWithDistances(const std::vector<AngleColour>& a, const std::vector<AngleColour>& b,
                             std::vector<float>& outDistances)
{
    outDistances.assign(a.size(), 0.0f);
    if (a.empty())
        return 0.0f;
    return std::sqrt(colour_conversion_detail::sumSquaredDeltaE(a, b, &outDistances) / float(a.size()));
}
