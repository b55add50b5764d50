#pragma once
// The description of one environmental reverb. The reverb processor uses gain, gainHF, gainLF,
// decayTime, decayHFRatio, reflectionsGain, reflectionsDelay, lateReverbGain, lateReverbDelay,
// hfReference and lfReference; the other values are stored and reported only.
#include <cstdint>

struct ReverbProperties
{
    float density = 1.0f;
    float diffusion = 1.0f;
    float gain = 0.32f;
    float gainHF = 0.89f;
    float gainLF = 1.0f;
    // Seconds.
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    float decayLFRatio = 1.0f;
    float reflectionsGain = 0.05f;
    // Seconds.
    float reflectionsDelay = 0.007f;
    float reflectionsPan[3] = {0.0f, 0.0f, 0.0f};
    float lateReverbGain = 1.26f;
    // Seconds.
    float lateReverbDelay = 0.011f;
    float lateReverbPan[3] = {0.0f, 0.0f, 0.0f};
    float echoTime = 0.25f;
    float echoDepth = 0.0f;
    float modulationTime = 0.25f;
    float modulationDepth = 0.0f;
    float airAbsorptionGainHF = 0.9943f;
    // Hz.
    float hfReference = 5000.0f;
    float lfReference = 250.0f;
    float roomRolloffFactor = 0.0f;
    int32_t decayHFLimit = 1;
};
