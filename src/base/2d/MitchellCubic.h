#pragma once
// The Mitchell-Netravali cubic (B = C = 1/3) used by the engine's float image resampling.

// Rows are the coefficients of 1, t, t^2 and t^3; column k weights sample k.
extern const float MITCHELL_CUBIC_COEFFICIENTS[4][4];

// The cubic through the four samples at t (0 to 1), clamped to 0 to 1.
float evaluateMitchellCubic(float t, float p0, float p1, float p2, float p3, const float (&coefficients)[4][4]);
