#pragma once
// Lookup tables between 8-bit sRGB values and linear light, for code that averages or converts
// colours in linear space without a power function per pixel. Filled once during static start-up,
// before any other static constructor of the program runs, and read-only afterwards.
#include <cstdint>

// Entry i: the linear value of sRGB byte i, scaled to 0..65535.
extern const uint16_t (&srgbToLinearTable)[256];
// Entry j: the sRGB byte of linear value j / 2047; index it with a 16-bit linear value >> 5.
extern const uint8_t (&linearToSrgbTable)[2048];
