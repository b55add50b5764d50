#include "base/2d/MitchellCubic.h"

const float MITCHELL_CUBIC_COEFFICIENTS[4][4] = {
    {1.0f / 18.0f, 16.0f / 18.0f, 1.0f / 18.0f, 0.0f},
    {-1.0f / 2.0f, 0.0f, 1.0f / 2.0f, 0.0f},
    {5.0f / 6.0f, -2.0f, 3.0f / 2.0f, -1.0f / 3.0f},
    {-7.0f / 18.0f, 7.0f / 6.0f, -7.0f / 6.0f, 7.0f / 18.0f},
};

float evaluateMitchellCubic(float t, float p0, float p1, float p2, float p3, const float (&coefficients)[4][4])
{
    const float samples[4] = {p0, p1, p2, p3};
    // Summed in double so that samples all equal to a value give exactly that value back.
    double td = t;
    double t2 = td * td;
    double t3 = t2 * td;
    double sum = 0.0;
    for (int k = 0; k < 4; ++k)
        sum += (double(coefficients[0][k]) + double(coefficients[1][k]) * td + double(coefficients[2][k]) * t2 +
                double(coefficients[3][k]) * t3) *
               double(samples[k]);
    // The filter overshoots slightly at edges; colour values never leave 0 to 1.
    if (!(sum > 0.0))
        return 0.0f;
    return sum < 1.0 ? static_cast<float>(sum) : 1.0f;
}
