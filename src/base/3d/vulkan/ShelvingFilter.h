#pragma once
// Second-order shelving filters for the software mixer's reverb. Pure functions: no state, no
// failure, no allocation.

// Direct-form biquad coefficients already divided by a0:
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2].
struct BiquadCoefficients
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// gain is a linear amplitude factor (1 leaves the signal unchanged); frequencies in hertz, corner
// frequencies below 2 Hz count as 2 Hz, a negative gain silences.
BiquadCoefficients& computeLowShelfCoefficients(BiquadCoefficients& out, float sampleRate, float cornerFrequency,
                                                float gain);
BiquadCoefficients& computeHighShelfCoefficients(BiquadCoefficients& out, float sampleRate, float cornerFrequency,
                                                 float gain);
