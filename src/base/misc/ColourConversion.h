#pragma once
// Colour-space conversions from CIE XYZ (Y = 1 for the reference white) and the Delta E 1976
// difference between two colour lists, as the material calibration compares rendered and measured
// colours angle by angle.
#include <cstdint>
#include <vector>

struct Vector3;

// One entry of a calibration colour list: the viewing angle in degrees and the colour in XYZ. A
// target entry whose angle is INT32_MAX has no colour yet.
struct AngleColour
{
    int32_t angle = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Linear sRGB through the IEC 61966-2-1 transfer curve.
Vector3 xyzToSrgb(const Vector3& xyz);
// CIE 1976 L*a*b* against the D65 white (0.95047, 1, 1.08883), in single precision.
void xyzToLab(const Vector3& xyz, float& outL, float& outA, float& outB);
// The root mean square of the Delta E 1976 of the pairs (a[i], b[i]) for i below a's length; b must
// be at least as long. 0 for an empty list a.
float rmsDeltaE(const std::vector<AngleColour>& a, const std::vector<AngleColour>& b);
// The same; outDistances is resized to a's length and receives each pair's Delta E.
float rmsDeltaEWithDistances(const std::vector<AngleColour>& a, const std::vector<AngleColour>& b,
                             std::vector<float>& outDistances);
